// Feeds arbitrary bytes to parseOBJ. The bytes are written both as the OBJ file and as
// "fuzz.mtl" beside it, so an input that says "mtllib fuzz.mtl" has its own text parsed as
// the material library too; the fixtures' MTL files are found on the second search path,
// so the seed corpus (tests/fixtures/obj) keeps its materials. Any std::runtime_error is an
// accepted outcome; a crash, a sanitizer report, a leak or a result that breaks one of the
// checks below (an abort) is a finding. Each input is imported on one thread and again cut
// between three, which must give the same mesh or the same error.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include "obj_reference.h"
#include "scene/ObjImport.h"
#include "support/ObjDigest.h"

namespace {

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
  std::string error;  // what the import on one thread threw
  uint64_t digest = 0;
  try {
    ObjMesh mesh = parseOBJ(obj.c_str(), mtlDirs.c_str(), "tex/", hashCorner, nullptr, 1);
    digest = objDigest(mesh);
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
    // De-duplication against a plain map over the loader's own output: corners with equal
    // floats share one vertex, corners whose floats differ never do (even when their keys
    // collide), the vertex holds the corner's floats (v flipped), and vertex numbers are
    // handed out in first-seen order.
    obj_reference::Weld expected;
    try {
      expected = obj_reference::expectedWeld(obj.c_str(), mtlDirs.c_str());
    } catch (const std::runtime_error&) {
      std::abort();  // the loader read this file a moment ago
    }
    if (obj_reference::weldOf(mesh) != expected) std::abort();
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  // The same file cut between three threads, however small: the same mesh, bit for bit, or
  // the same error.
  try {
    const ObjMesh again = parseOBJ(obj.c_str(), mtlDirs.c_str(), "tex/", hashCorner, nullptr, 3);
    if (!error.empty() || objDigest(again) != digest) std::abort();
  } catch (const std::runtime_error& e) {
    if (error != e.what()) std::abort();
  }
  return 0;
}
