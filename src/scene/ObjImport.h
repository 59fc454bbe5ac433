#pragma once
// What an OBJ file becomes on the CPU before any GL object exists: one list of distinct
// vertices (position, normal, texture coordinate with v flipped), one index list over every
// face corner in file order, the material runs cut from it, and the file's materials. No GL
// header is reached from here, so the import is tested and fuzzed without a context.
//
// Promises: corners are merged into one vertex exactly when all eight of their floats agree
// (+0 and -0 alike), whatever their indices, numbered in first-seen order; a corner without a
// normal gets a smooth one made at import, kept apart at creases (ObjNormals.h gives the
// rule); bad indices and files too large for 32-bit numbers are refused with a message naming
// the file; and the output is the same, bit for bit, whatever the number of threads.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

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

// How hard the de-duplication tables worked: a crafted file must not turn its lookups into
// long scans, and a count shows that where a timing could not.
struct WeldStats {
  uint64_t lookups = 0;       // positions and corners looked up in the tables
  uint64_t probes = 0;        // slots inspected by those lookups
  uint64_t longestProbe = 0;  // most slots one lookup inspected
};

// Parses and de-duplicates; throws std::runtime_error on loader failure, bad indices or a
// file too large for 32-bit vertex numbers. `hash` is replaceable so tests can force key
// collisions (it may be called from several threads at once); `stats`, if given, receives the
// table's work. After the loader, the passes may run on up to `threads` threads (0: as many
// as suit the machine and the file, one for a small file); the output is the same, bit for
// bit, whatever the count.
ObjMesh parseOBJ(const char* filename, const char* mtl_directory, const char* texture_directory,
                 CornerHash hash = hashCorner, WeldStats* stats = nullptr, unsigned threads = 0);
