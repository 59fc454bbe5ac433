// Feeds arbitrary bytes to parseOBJ. The bytes are written both as the OBJ file and as
// "fuzz.mtl" beside it, so an input that says "mtllib fuzz.mtl" has its own text parsed as
// the material library too; the fixtures' MTL files are found on the second search path,
// so the seed corpus (tests/fixtures/obj) keeps its materials. Any std::runtime_error is an
// accepted outcome; a crash, a sanitizer report, a leak or a result that breaks one of the
// checks below (an abort) is a finding.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>
#include <unistd.h>

#include "scene/ObjImport.h"

namespace {

// A corner's eight floats as bit patterns, both zeros as +0: the importer's idea of "equal".
using CornerBits = std::array<uint32_t, 8>;

uint32_t bitsOf(float x) {
  if (x == 0.0f) return 0;
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The floats a corner stands for, read from the loader's arrays on their own: an index of
// -1, or one into an empty array, reads as zeros (parseOBJ refused every other bad index).
CornerBits cornerOf(const tinyobj::attrib_t& a, const tinyobj::index_t& i) {
  CornerBits c{};
  for (int k = 0; k < 3; ++k) c[k] = bitsOf(a.vertices[3 * size_t(i.vertex_index) + k]);
  if (i.normal_index != -1 && !a.normals.empty())
    for (int k = 0; k < 3; ++k) c[3 + k] = bitsOf(a.normals[3 * size_t(i.normal_index) + k]);
  if (i.texcoord_index != -1 && !a.texcoords.empty())
    for (int k = 0; k < 2; ++k) c[6 + k] = bitsOf(a.texcoords[2 * size_t(i.texcoord_index) + k]);
  return c;
}

// De-duplication against a plain map over the loader's own output: corners with equal floats
// share one vertex, corners whose floats differ never do (even when their keys collide), the
// vertex holds the corner's floats (v flipped), and vertex numbers are handed out in
// first-seen order.
void checkWelding(const char* obj, const char* mtlDirs, const ObjMesh& mesh) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, obj, mtlDirs, true))
    std::abort();
  std::map<CornerBits, uint32_t> vertexOf;
  size_t k = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    for (const tinyobj::index_t& corner : shape.mesh.indices) {
      const CornerBits c = cornerOf(attrib, corner);
      const auto [it, isNew] = vertexOf.emplace(c, static_cast<uint32_t>(vertexOf.size()));
      if (k >= mesh.indices.size() || mesh.indices[k++] != it->second) std::abort();
      if (!isNew) continue;
      const uint32_t v = it->second;
      float fileV;
      std::memcpy(&fileV, &c[7], sizeof fileV);
      CornerBits expected = c;
      expected[7] = bitsOf(1.0f - fileV);
      const CornerBits stored = {bitsOf(mesh.positions[v].x), bitsOf(mesh.positions[v].y),
                                 bitsOf(mesh.positions[v].z), bitsOf(mesh.normals[v].x),
                                 bitsOf(mesh.normals[v].y),   bitsOf(mesh.normals[v].z),
                                 bitsOf(mesh.texCoords[v].x), bitsOf(mesh.texCoords[v].y)};
      if (stored != expected) std::abort();
    }
  }
  if (k != mesh.indices.size() || vertexOf.size() != mesh.positions.size()) std::abort();
}

std::string g_dir;

void removeFiles() {
  std::remove((g_dir + "input.obj").c_str());
  std::remove((g_dir + "fuzz.mtl").c_str());
  rmdir(g_dir.c_str());
}

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/obj_fuzz.XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  g_dir = std::string(pattern) + "/";
  std::atexit(removeFiles);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string obj = g_dir + "input.obj";
  if (!writeFile(obj, data, size) || !writeFile(g_dir + "fuzz.mtl", data, size)) std::abort();
  // The loader splits its material directory at ':' into search paths.
  const std::string mtlDirs = g_dir + ":" + OBJ_FIXTURE_DIR;
  try {
    ObjMesh mesh = parseOBJ(obj.c_str(), mtlDirs.c_str(), "tex/");
    // What the GPU upload relies on: every index names a stored vertex, runs tile the list.
    uint32_t next = 0;
    for (const ObjRun& run : mesh.runs) {
      if (run.first != next || run.count == 0) std::abort();
      if (run.material >= static_cast<int>(mesh.materials.size())) std::abort();
      next += run.count;
    }
    if (next != mesh.indices.size()) std::abort();
    for (uint32_t i : mesh.indices)
      if (i >= mesh.positions.size()) std::abort();
    if (mesh.normals.size() != mesh.positions.size() ||
        mesh.texCoords.size() != mesh.positions.size())
      std::abort();
    checkWelding(obj.c_str(), mtlDirs.c_str(), mesh);
  } catch (const std::runtime_error&) {
  }
  return 0;
}
