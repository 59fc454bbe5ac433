#pragma once
// A fingerprint of everything the import hands to the GPU: the vertex lists in their order,
// the index list and the material runs. The importer's output must not change when its
// implementation does; tests and the import benchmark compare against digests recorded
// from the original implementation.
#include <cstdint>
#include <cstring>
#include <vector>

#include "scene/ObjImport.h"

inline uint64_t objDigest(const ObjMesh& mesh) {
  uint64_t h = 0xcbf29ce484222325ull;  // FNV-1a, 64 bits
  const auto bytes = [&h](const void* data, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  };
  const auto sized = [&bytes](const auto& list) {
    const uint64_t n = list.size();
    bytes(&n, sizeof n);
    if (n) bytes(list.data(), n * sizeof list[0]);
  };
  sized(mesh.positions);
  sized(mesh.normals);
  sized(mesh.texCoords);
  sized(mesh.indices);
  for (const ObjRun& run : mesh.runs) {
    const int32_t fields[3] = {static_cast<int32_t>(run.first), static_cast<int32_t>(run.count),
                               run.material};
    bytes(fields, sizeof fields);
  }
  return h;
}
