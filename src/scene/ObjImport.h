#pragma once
// What an OBJ file becomes on the CPU before any GL object exists: de-duplicated vertex
// lists, one index list, and the material runs. No GL header is reached from here, so the
// import is tested and fuzzed without a context or a GL loader.
//
// Corners without a normal (no normal index, or no "vn" line in the file) get a smooth one at
// import, as scans and many exports carry positions only. Faces meet where their corners hold
// equal positions (equal floats, whatever their index). A corner's normal is the sum, over the
// faces at its position whose normal lies within 60 degrees of its own face's (cos >= 0.5, its
// own face included), of each face's unit normal times the face's angle at that position, made
// unit length. Faces meeting at more than 60 degrees keep a crease: scanner noise and the
// facets of curved surfaces modelled with seven or more sides stay below it (a hexagonal
// prism's 60 degrees is on the boundary, where rounding decides), the corners of boxes and
// other machined edges (90 degrees) are above. Weighting by angle makes the normal independent
// of how the surface around a position is cut into triangles: weighting by area would save 2.4
// per cent of the import's instructions on a 1.2 M-triangle scan, but had two to three times
// the mean error against the true normals of irregularly triangulated spheres, ellipsoids and
// tori (0.5 to 0.9 degrees against 0.2 to 0.3, on jittered 96 x 48 grids). The corners of a
// face without area, and every corner at a position shared by more than 256 faces (comparing
// them costs the square of their number), take the sum over all faces there. A corner whose sum
// is still zero (only faces without area around it) keeps a zero normal. Corners with a normal
// index keep the file's normal; their faces still count for the corners around them that have
// none. The generated normal is part of the corner's identity: at a crease one position gets a
// vertex for each side.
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

// A triangle's unit normal (counter-clockwise corners face it) and its angles in radians at
// its three corners, worked out in double precision so that no finite position overflows;
// the angles come from a polynomial arctangent within 1e-5 of the true one. A triangle
// without area, or with a position that is not finite, has a zero normal and zero angles.
struct FaceShape {
  glm::vec3 normal{0.0f};
  float angle[3] = {0.0f, 0.0f, 0.0f};
  bool hasArea() const { return normal != glm::vec3(0.0f); }
};
FaceShape faceShape(const float* p0, const float* p1, const float* p2);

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
