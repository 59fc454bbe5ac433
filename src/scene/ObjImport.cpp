// The CPU half of the OBJ import: parsing, vertex de-duplication and the material runs. It
// needs no GL context, so it is tested and fuzzed on its own.
#include <array>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include <tiny_obj_loader.h>

#include "scene/ObjImport.h"

uint64_t hashCorner(const float (&c)[8]) {
  return hash_combine(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
}

namespace {

constexpr uint32_t kNoVertex = 0xffffffffu;

// Equal in the sense of std::hash<float>: +0 and -0 are one value, anything else (NaN
// included) compares by its bits, so equal corners always have equal keys.
bool sameFloat(float a, float b) {
  uint32_t ba, bb;
  std::memcpy(&ba, &a, sizeof ba);
  std::memcpy(&bb, &b, sizeof bb);
  return ba == bb || (a == 0.0f && b == 0.0f);
}

bool sameCorner(const std::array<float, 8>& a, const float (&b)[8]) {
  for (int i = 0; i < 8; ++i)
    if (!sameFloat(a[i], b[i])) return false;
  return true;
}

[[noreturn]] void badIndex(const char* filename, const char* what, int index, size_t size) {
  throw std::runtime_error(std::string("Index out of range in [") + filename + "]: " + what + " " +
                           std::to_string(index) + " of " + std::to_string(size) + "\n");
}

// The loader's attribute arrays, read one corner at a time.
class CornerReader {
 public:
  CornerReader(const tinyobj::attrib_t& attrib, const char* filename)
      : attrib_(attrib),
        filename_(filename),
        positionCount_(attrib.vertices.size() / 3),
        normalCount_(attrib.normals.size() / 3),
        texCoordCount_(attrib.texcoords.size() / 2) {}

  // The eight floats of a corner: position, normal, texture coordinate as in the file. An
  // index past its array throws, naming the file.
  void read(const tinyobj::index_t& corner, float (&c)[8]) const {
    const int vi = corner.vertex_index;
    if (vi < 0 || static_cast<size_t>(vi) >= positionCount_)
      badIndex(filename_, "position", vi, positionCount_);
    std::memcpy(c, &attrib_.vertices[3 * static_cast<size_t>(vi)], 3 * sizeof(float));

    // The loader gives -1 for an absent index, but an index into an empty array (as for
    // "f 1//1" with no "vn" at all) has no data either: both read as zeros.
    const int ni = corner.normal_index;
    if (ni == -1 || normalCount_ == 0) {
      c[3] = c[4] = c[5] = 0.0f;
    } else if (ni < 0 || static_cast<size_t>(ni) >= normalCount_) {
      badIndex(filename_, "normal", ni, normalCount_);
    } else {
      std::memcpy(c + 3, &attrib_.normals[3 * static_cast<size_t>(ni)], 3 * sizeof(float));
    }
    const int ti = corner.texcoord_index;
    if (ti == -1 || texCoordCount_ == 0) {
      c[6] = c[7] = 0.0f;
    } else if (ti < 0 || static_cast<size_t>(ti) >= texCoordCount_) {
      badIndex(filename_, "texture coordinate", ti, texCoordCount_);
    } else {
      std::memcpy(c + 6, &attrib_.texcoords[2 * static_cast<size_t>(ti)], 2 * sizeof(float));
    }
  }

 private:
  const tinyobj::attrib_t& attrib_;
  const char* filename_;
  size_t positionCount_, normalCount_, texCoordCount_;
};

// Hands out vertex numbers in first-seen order, appending each new vertex to the mesh's
// lists. Key -> first vertex with that key; sameKeyNext chains the later ones. Corners are
// merged only when all eight floats agree, so two different vertices whose keys collide stay
// apart; without collisions this is a plain one-vertex-per-key table.
class Welder {
 public:
  Welder(ObjMesh& mesh, CornerHash hash) : mesh_(mesh), hash_(hash) {}

  uint32_t weld(const float (&c)[8]) {
    const int32_t key = static_cast<int32_t>(static_cast<uint32_t>(hash_(c)));
    uint32_t last = kNoVertex;
    auto found = firstByKey_.find(key);
    if (found != firstByKey_.end()) {
      for (uint32_t v = found->second; v != kNoVertex; v = sameKeyNext_[v]) {
        if (sameCorner(cornerOf_[v], c)) return v;
        last = v;
      }
    }
    const uint32_t vertex = static_cast<uint32_t>(mesh_.positions.size());
    if (found == firstByKey_.end())
      firstByKey_.emplace(key, vertex);
    else
      sameKeyNext_[last] = vertex;
    sameKeyNext_.push_back(kNoVertex);
    cornerOf_.push_back({c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]});
    mesh_.positions.emplace_back(c[0], c[1], c[2]);
    mesh_.normals.emplace_back(c[3], c[4], c[5]);
    mesh_.texCoords.emplace_back(c[6], 1.0f - c[7]);
    return vertex;
  }

 private:
  ObjMesh& mesh_;
  CornerHash hash_;
  std::unordered_map<int32_t, uint32_t> firstByKey_;
  std::vector<uint32_t> sameKeyNext_;
  std::vector<std::array<float, 8>> cornerOf_;  // as read, before the v flip
};

ObjMaterial convertMaterial(const tinyobj::material_t& m, const std::string& texture_directory) {
  ObjMaterial out;
  out.ka = glm::vec3(m.ambient[0], m.ambient[1], m.ambient[2]);
  out.kd = glm::vec3(m.diffuse[0], m.diffuse[1], m.diffuse[2]);
  out.ks = glm::vec3(m.specular[0], m.specular[1], m.specular[2]);
  out.p = m.shininess > 0.0f ? 1000.0f / m.shininess : 1000.0f;
  // An empty name leaves just the directory, which fails to load and so gives the white
  // placeholder on the slot's own unit.
  out.diffuse = texture_directory + m.diffuse_texname;
  out.ambient = texture_directory + m.ambient_texname;
  out.specular = texture_directory + m.specular_texname;
  return out;
}

}  // namespace

ObjMesh parseOBJ(const char* filename, const char* mtl_directory, const char* texture_directory,
                 CornerHash hash) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn, err;
  // Warnings (a missing MTL file, say) never stop the import.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, filename, mtl_directory, true))
    throw std::runtime_error(err);

  ObjMesh mesh;
  for (const tinyobj::material_t& m : materials)
    mesh.materials.push_back(convertMaterial(m, texture_directory));

  const int materialCount = static_cast<int>(mesh.materials.size());
  const CornerReader reader(attrib, filename);
  Welder welder(mesh, hash);

  std::vector<uint32_t> starts{0};
  std::vector<int> runMaterials;
  uint32_t counter = 0;

  for (const tinyobj::shape_t& shape : shapes) {
    const std::vector<tinyobj::index_t>& corners = shape.mesh.indices;
    const std::vector<int>& ids = shape.mesh.material_ids;
    // A shape of lines or points only has no corners and must not open an empty run.
    if (corners.empty()) continue;
    // A face without a material (loader id -1) draws with the default material.
    auto materialOf = [&](size_t triangle) {
      int id = triangle < ids.size() ? ids[triangle] : -1;
      return id >= 0 && id < materialCount ? id : -1;
    };

    const uint32_t shapeStart = counter;
    int current = materialOf(0);
    for (const tinyobj::index_t& corner : corners) {
      float c[8];
      reader.read(corner, c);
      mesh.indices.push_back(welder.weld(c));

      const int material = materialOf((counter - shapeStart) / 3);
      if (material != current) {
        starts.push_back(counter);
        runMaterials.push_back(current);
        current = material;
      }
      ++counter;
    }
    // Every shape boundary ends a run, even when the next shape goes on with the same material.
    if (starts.back() != counter) {
      starts.push_back(counter);
      runMaterials.push_back(current);
    }
  }

  for (size_t i = 0; i + 1 < starts.size(); ++i)
    mesh.runs.push_back(ObjRun{starts[i], starts[i + 1] - starts[i], runMaterials[i]});
  return mesh;
}
