#pragma once
// A root node and three containers held by value. Copying re-targets every parent link that
// points into the source scene to the matching element of the copy.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "scene/Model.h"
#include "scene/Node.h"
#include "view/Camera.h"

class Scene {
 public:
  Scene();
  Scene(const Scene& src);
  Scene& operator=(const Scene& src);
  ~Scene();

  // Full draw of every model, in order; the program must be current.
  void render(ShaderProgram& shaderProgram, UBO& material_buffer);

  Node root;
  std::vector<Node> nodes;
  std::vector<Model> models;
  std::vector<Camera> cameras;

 private:
  void rebuld_tree(const Scene& src);
  template <typename T>
  void rebuild_Nodes_vector(std::vector<T>& container, const Scene& src);
  template <typename T>
  static bool move_pointer(Node& node, const std::vector<T>& from, std::vector<T>& to);
};

// Seed-mixing hash over the values in order, starting from 0.
inline void hash_combine_into(uint64_t&) {}
template <typename T, typename... Rest>
void hash_combine_into(uint64_t& seed, const T& v, const Rest&... rest) {
  seed ^= static_cast<uint64_t>(std::hash<T>{}(v)) + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
  hash_combine_into(seed, rest...);
}
template <typename... T>
uint64_t hash_combine(const T&... values) {
  uint64_t seed = 0;
  hash_combine_into(seed, values...);
  return seed;
}

// What an OBJ file becomes on the CPU before any GL object exists: de-duplicated vertex
// lists, one index list, and the material runs. Tested and fuzzed without a context.
struct ObjMaterial {
  glm::vec3 ka{0.2f}, kd{0.2f}, ks{0.2f};
  float p = 1.0f;
  // Full paths (texture directory + MTL name); empty when the face has no material.
  std::string diffuse, ambient, specular;
};
struct ObjRun {
  uint32_t first = 0;  // index number of the run's first index
  uint32_t count = 0;
  int material = -1;  // into ObjMesh::materials, -1 for faces without a material
};
struct ObjMesh {
  std::vector<glm::vec3> positions, normals;
  std::vector<glm::vec2> texCoords;
  std::vector<uint32_t> indices;
  std::vector<ObjRun> runs;
  std::vector<ObjMaterial> materials;
};

using CornerHash = uint64_t (*)(const float (&corner)[8]);
uint64_t hashCorner(const float (&corner)[8]);

// Parses and de-duplicates; throws std::runtime_error on loader failure or bad indices.
// `hash` is replaceable so tests can force key collisions.
ObjMesh parseOBJ(const char* filename, const char* mtl_directory, const char* texture_directory,
                 CornerHash hash = hashCorner);

// Builds the scene: one shared buffer set, one model per material run, all under root.
Scene loadOBJtoScene(const char* filename, const char* mtl_directory,
                     const char* texture_directory);
