#pragma once
// De-duplication written the plain way, to hold the importer against: the loader's corners
// in file order, a map from each corner's eight floats to its vertex, vertices numbered in
// first-seen order. Shared by the unit tests and the fuzz target.
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "scene/ObjImport.h"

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

// What the importer should make of a file the loader reads: an index of -1, or one into an
// empty array, reads as zeros. Throws std::runtime_error where the loader fails; the file's
// other indices must be in range (the importer refuses the rest).
inline Weld expectedWeld(const char* obj, const char* mtlDirs) {
  tinyobj::attrib_t a;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  if (!tinyobj::LoadObj(&a, &shapes, &materials, &warn, &err, obj, mtlDirs, true))
    throw std::runtime_error(err);
  Weld w;
  std::map<VertexBits, uint32_t> vertexOf;
  for (const tinyobj::shape_t& shape : shapes) {
    for (const tinyobj::index_t& i : shape.mesh.indices) {
      VertexBits key{};
      float c[8] = {};
      for (int k = 0; k < 3; ++k) c[k] = a.vertices[3 * size_t(i.vertex_index) + k];
      if (i.normal_index != -1 && !a.normals.empty())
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
