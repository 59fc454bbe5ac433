/*
 * Checks the sphere mesh by its numbers: vertex and index counts, pole positions, the order of the
 * first triangles, normals and winding. Meshes are built from a radius and a detail and no state
 * is shared, so the tests can run in any order.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "scene/Sphere.h"

TEST(Sphere, CountsAndPoles) {
  // Detail 16 gives 17 levels of 17 vertices, 289 in all. The two stacks at the poles take one
  // triangle per sector and the 14 between them two, so 3 * 16 * (2 * 14 + 2) = 1440 indices.
  SphereMesh mesh = sphereMesh(1.0f, 16);
  EXPECT_EQ(mesh.positions.size(), 289u);
  EXPECT_EQ(mesh.normals.size(), 289u);
  EXPECT_EQ(mesh.indices.size(), 1440u);
  for (uint32_t i : mesh.indices) EXPECT_LT(i, 289u);
  const float eps = 1e-6f;
  EXPECT_NEAR(glm::distance(mesh.positions[0], glm::vec3(0, 0, 1)), 0.0f, eps);
  EXPECT_NEAR(glm::distance(mesh.positions[288], glm::vec3(0, 0, -1)), 0.0f, eps);
  for (int detail : {2, 3, 8})
    EXPECT_EQ(sphereMesh(1.0f, detail).indices.size(),
              static_cast<size_t>(6 * detail * (detail - 1)));
}

TEST(Sphere, FirstTrianglesAndVertexOrder) {
  SphereMesh mesh = sphereMesh(1.0f, 4);
  ASSERT_GE(mesh.indices.size(), 6u);
  // With 5 vertices to a row, vertex 5 lies below vertex 0; the flat triangle 0, 5, 1 at the pole
  // is left out.
  EXPECT_EQ(std::vector<uint32_t>(mesh.indices.begin(), mesh.indices.begin() + 6),
            (std::vector<uint32_t>{1, 5, 6, 2, 6, 7}));
  // Vertex 5 is stack 1, sector 0: 45 degrees down from +z, on +x.
  const float h = std::sqrt(0.5f);
  EXPECT_NEAR(mesh.positions[5].x, h, 1e-6f);
  EXPECT_NEAR(mesh.positions[5].y, 0.0f, 1e-6f);
  EXPECT_NEAR(mesh.positions[5].z, h, 1e-6f);
  // Sector angles run from +x towards +y.
  EXPECT_GT(mesh.positions[6].y, 0.5f);
}

TEST(Sphere, NormalsAreUnitAndOutward) {
  SphereMesh one = sphereMesh(1.0f, 16);
  SphereMesh two = sphereMesh(2.0f, 16);
  ASSERT_EQ(one.positions.size(), two.positions.size());
  for (size_t i = 0; i < one.positions.size(); ++i) {
    EXPECT_NEAR(glm::length(two.normals[i]), 1.0f, 1e-5f) << i;
    EXPECT_NEAR(glm::distance(two.normals[i], two.positions[i] / 2.0f), 0.0f, 1e-6f) << i;
    EXPECT_NEAR(glm::distance(two.positions[i], one.positions[i] * 2.0f), 0.0f, 1e-5f) << i;
    EXPECT_NEAR(glm::distance(two.normals[i], one.normals[i]), 0.0f, 1e-6f) << i;
  }
  // Counter-clockwise from outside: every face normal points away from the centre.
  for (size_t t = 0; t < one.indices.size(); t += 3) {
    glm::vec3 a = one.positions[one.indices[t]], b = one.positions[one.indices[t + 1]],
              c = one.positions[one.indices[t + 2]];
    // The sphere is centred on the origin, so a + b + c points outwards; a triangle without area
    // gives 0 and fails too.
    EXPECT_GT(glm::dot(glm::cross(b - a, c - a), a + b + c), 0.0f) << "triangle " << t / 3;
  }
}

TEST(Sphere, DetailOneHasNoIndices) {
  SphereMesh mesh = sphereMesh(1.0f, 1);
  EXPECT_EQ(mesh.positions.size(), 4u);
  EXPECT_TRUE(mesh.indices.empty());
}
