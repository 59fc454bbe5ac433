#include "scene/Sphere.h"

#include <cmath>

SphereMesh sphereMesh(float radius, int detail) {
  const float pi = 3.1415927f;
  const float step = pi / static_cast<float>(detail);
  const float inverseLength = 1.0f / radius;
  SphereMesh mesh;

  // Angles stay single precision; sine and cosine run in double on them, and each product
  // with the radius is rounded back to float.
  for (int i = 0; i <= detail; ++i) {
    float stackAngle = pi / 2 - static_cast<float>(i) * step;
    float ringRadius = static_cast<float>(radius * std::cos(static_cast<double>(stackAngle)));
    float z = static_cast<float>(radius * std::sin(static_cast<double>(stackAngle)));
    for (int j = 0; j <= detail; ++j) {  // the last column repeats the first
      float sectorAngle = static_cast<float>(2 * j) * step;
      float x = static_cast<float>(ringRadius * std::cos(static_cast<double>(sectorAngle)));
      float y = static_cast<float>(ringRadius * std::sin(static_cast<double>(sectorAngle)));
      mesh.positions.emplace_back(x, y, z);
      mesh.normals.push_back(glm::vec3(x, y, z) * inverseLength);
    }
  }

  // The quad half touching a pole would be degenerate, so the top and bottom bands get one
  // triangle per sector. Counter-clockwise seen from outside.
  for (int i = 0; i < detail; ++i) {
    uint32_t k1 = static_cast<uint32_t>(i * (detail + 1));
    uint32_t k2 = k1 + static_cast<uint32_t>(detail) + 1;
    for (int j = 0; j < detail; ++j, ++k1, ++k2) {
      if (i != 0) mesh.indices.insert(mesh.indices.end(), {k1, k2, k1 + 1});
      if (i != detail - 1) mesh.indices.insert(mesh.indices.end(), {k1 + 1, k2, k2 + 1});
    }
  }
  return mesh;
}

Model genShpere(float radius, int detail, Node* parent) {
  Model model(parent);
  SphereMesh mesh = sphereMesh(radius, detail);
  model.load_verteces(mesh.positions.data(), static_cast<uint32_t>(mesh.positions.size()));
  model.load_normals(mesh.normals.data(), static_cast<uint32_t>(mesh.normals.size()));
  model.load_indices(mesh.indices.data(), static_cast<uint32_t>(mesh.indices.size()));
  return model;
}
