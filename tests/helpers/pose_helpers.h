#pragma once
// Written-out transforms for the tests without a context: a view matrix from an eye and its
// axes, and chains of parent nodes that are posed after a first use.
#include <memory>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "scene/Node.h"

struct Pose {
  glm::vec3 position{0.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 scale{1.0f};
};

// The view from `eye` along the unit `dir` with the unit `up` perpendicular to it: rows right,
// up and back, then the eye moved to the origin. No scale.
inline glm::mat4 viewFrom(glm::vec3 eye, glm::vec3 dir, glm::vec3 up) {
  const glm::vec3 right = glm::cross(dir, up);
  glm::mat4 m(1.0f);
  for (int k = 0; k < 3; ++k) {
    m[k][0] = right[k];
    m[k][1] = up[k];
    m[k][2] = -dir[k];
  }
  m[3] = glm::vec4(-glm::dot(right, eye), -glm::dot(up, eye), glm::dot(dir, eye), 1);
  return m;
}

// `n` nodes at rest, each the parent of the next; things hang under the last one.
inline std::vector<std::unique_ptr<Node>> nodeChain(size_t n) {
  std::vector<std::unique_ptr<Node>> chain;
  for (size_t i = 0; i < n; ++i)
    chain.push_back(std::make_unique<Node>(i ? chain.back().get() : nullptr));
  return chain;
}

// Moves, turns and scales every node of the chain through its e_ accessors.
inline void poseChain(const std::vector<std::unique_ptr<Node>>& chain,
                      const std::vector<Pose>& poses) {
  for (size_t i = 0; i < chain.size(); ++i) {
    chain[i]->e_position() = poses[i].position;
    chain[i]->e_rotation() = poses[i].rotation;
    chain[i]->e_scale() = poses[i].scale;
  }
}
