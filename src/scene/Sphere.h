#pragma once
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

#include "scene/Model.h"

// UV sphere about the z axis, `detail` stacks and sectors, built on the CPU.
struct SphereMesh {
  std::vector<glm::vec3> positions, normals;
  std::vector<uint32_t> indices;
};
SphereMesh sphereMesh(float radius, int detail);

// The same mesh as a model under `parent`.
Model genShpere(float radius, int detail, Node* parent);
