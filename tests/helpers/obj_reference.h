#pragma once
// De-duplication written the plain way, to hold the importer against: the loader's corners
// in file order, a map from each corner's eight floats to its vertex, vertices numbered in
// first-seen order; and the normals of corners without one, from a map of each position's
// faces, each corner comparing its own face with every other there. Only a face's normal
// and angles come from the importer (faceShape, tested on its own). Shared by the unit tests
// and the fuzz target.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "scene/ObjImport.h"
#include "scene/ObjNormals.h"

namespace obj_reference {

// A vertex's eight floats as bit patterns, both zeros as +0: the importer's idea of "equal".
using VertexBits = std::array<uint32_t, 8>;

inline uint32_t bitsOf(float x) {
  if (x == 0.0f) return 0;
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

struct Weld {
  std::vector<uint32_t> indices;
  std::vector<VertexBits> vertices;  // as stored: v flipped to 1 - v
  bool operator==(const Weld& o) const { return indices == o.indices && vertices == o.vertices; }
  bool operator!=(const Weld& o) const { return !(*this == o); }
};

// What the importer made of a file, in the same form.
inline Weld weldOf(const ObjMesh& mesh) {
  Weld w{mesh.indices, {}};
  for (size_t v = 0; v < mesh.positions.size(); ++v) {
    const glm::vec3 &p = mesh.positions[v], &n = mesh.normals[v];
    const glm::vec2& t = mesh.texCoords[v];
    w.vertices.push_back({bitsOf(p.x), bitsOf(p.y), bitsOf(p.z), bitsOf(n.x), bitsOf(n.y),
                          bitsOf(n.z), bitsOf(t.x), bitsOf(t.y)});
  }
  return w;
}

inline bool lacksNormal(const tinyobj::attrib_t& a, const tinyobj::index_t& i) {
  return i.normal_index == -1 || a.normals.empty();
}

// The normal made for every corner that lacks one, by corner in file order (zero for the
// others): the faces at the corner's position (equal floats, whatever the index) whose normal
// is within 60 degrees of its own face's (cos >= 0.5, as floats), each normal times the
// face's angle there, summed in face order; over all faces there if its own face has no area
// or more than 256 faces with area share the position (or the corner is in no whole
// triangle). Made unit length after dividing by the largest component; zero stays zero.
inline std::vector<glm::vec3> expectedNormals(const tinyobj::attrib_t& a,
                                              const std::vector<tinyobj::shape_t>& shapes) {
  using Position = std::array<uint32_t, 3>;
  const auto positionOf = [&](const tinyobj::index_t& i) {
    const float* p = &a.vertices[3 * size_t(i.vertex_index)];
    return Position{bitsOf(p[0]), bitsOf(p[1]), bitsOf(p[2])};
  };
  struct Face {
    FaceShape shape;
    Position corners[3];
  };
  std::vector<Face> faces;
  std::map<Position, std::vector<std::pair<size_t, int>>> facesAt;  // faces with area, slot
  for (const tinyobj::shape_t& shape : shapes) {
    const std::vector<tinyobj::index_t>& c = shape.mesh.indices;
    for (size_t k = 0; k + 3 <= c.size(); k += 3) {
      const float* p[3];
      Face face;
      for (int j = 0; j < 3; ++j) {
        p[j] = &a.vertices[3 * size_t(c[k + j].vertex_index)];
        face.corners[j] = positionOf(c[k + j]);
      }
      face.shape = faceShape(p[0], p[1], p[2]);
      if (face.shape.hasArea())
        for (int j = 0; j < 3; ++j) facesAt[face.corners[j]].push_back({faces.size(), j});
      faces.push_back(face);
    }
  }
  std::vector<glm::vec3> normals;
  size_t firstFace = 0;  // of the shape
  for (const tinyobj::shape_t& shape : shapes) {
    const std::vector<tinyobj::index_t>& c = shape.mesh.indices;
    for (size_t k = 0; k < c.size(); ++k) {
      normals.emplace_back(0.0f);
      if (!lacksNormal(a, c[k])) continue;
      const bool whole = k < c.size() - c.size() % 3;
      const FaceShape own = whole ? faces[firstFace + k / 3].shape : FaceShape{};
      const std::vector<std::pair<size_t, int>>& around = facesAt[positionOf(c[k])];
      const bool all = !own.hasArea() || around.size() > 256;
      glm::vec3 sum(0.0f);
      for (const auto& [g, slot] : around) {
        const FaceShape& other = faces[g].shape;
        if (all || glm::dot(own.normal, other.normal) >= 0.5f)
          sum += other.angle[slot] * other.normal;
      }
      const float largest = std::max({std::fabs(sum.x), std::fabs(sum.y), std::fabs(sum.z)});
      if (largest > 0.0f) {
        sum /= largest;
        normals.back() = sum * (1.0f / std::sqrt(glm::dot(sum, sum)));
      }
    }
    firstFace += c.size() / 3;
  }
  return normals;
}

// What the importer should make of a file the loader reads: an index of -1, or one into an
// empty array, reads as no normal (expectedNormals gives it) or a zero texture coordinate.
// Throws std::runtime_error where the loader fails; the file's other indices must be in range
// (the importer refuses the rest).
inline Weld expectedWeld(const char* obj, const char* mtlDirs) {
  tinyobj::attrib_t a;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  if (!tinyobj::LoadObj(&a, &shapes, &materials, &warn, &err, obj, mtlDirs, true))
    throw std::runtime_error(err);
  const std::vector<glm::vec3> generated = expectedNormals(a, shapes);
  Weld w;
  std::map<VertexBits, uint32_t> vertexOf;
  size_t cornerNumber = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    for (const tinyobj::index_t& i : shape.mesh.indices) {
      VertexBits key{};
      float c[8] = {};
      for (int k = 0; k < 3; ++k) c[k] = a.vertices[3 * size_t(i.vertex_index) + k];
      const glm::vec3& made = generated[cornerNumber++];
      if (lacksNormal(a, i))
        for (int k = 0; k < 3; ++k) c[3 + k] = made[k];
      else
        for (int k = 0; k < 3; ++k) c[3 + k] = a.normals[3 * size_t(i.normal_index) + k];
      if (i.texcoord_index != -1 && !a.texcoords.empty())
        for (int k = 0; k < 2; ++k) c[6 + k] = a.texcoords[2 * size_t(i.texcoord_index) + k];
      for (int k = 0; k < 8; ++k) key[k] = bitsOf(c[k]);
      const auto [it, isNew] = vertexOf.emplace(key, static_cast<uint32_t>(vertexOf.size()));
      w.indices.push_back(it->second);
      if (!isNew) continue;
      key[7] = bitsOf(1.0f - c[7]);
      w.vertices.push_back(key);
    }
  }
  return w;
}

}  // namespace obj_reference
