// The import's flow: the loader's call, the corners numbered into vertices and cut into
// material runs, and the gather of each vertex's floats. Which positions and corners are equal
// is ObjWeld's, the normals made for corners without one are ObjNormals', and what is tuned
// for speed (fetching ahead, vector lanes, threads, large pages) is ImportKernels'.
//
// Work that is the same element by element is cut between the threads of a Workers; whatever
// depends on the order of the file stays on one thread: the classes and vertices are numbered
// in first-seen order, and the normals' sums are added in face order, so that their rounding
// is the same on any machine.
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tiny_obj_loader.h>

#include "scene/ImportKernels.h"
#include "scene/ObjCorners.h"
#include "scene/ObjImport.h"
#include "scene/ObjNormals.h"
#include "scene/ObjWeld.h"

namespace {

struct LoadedObj {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
};

LoadedObj loadObj(const char* filename, const char* mtl_directory) {
  LoadedObj obj;
  std::string warn, err;
  // Warnings (a missing MTL file, say) never stop the import.
  if (!tinyobj::LoadObj(&obj.attrib, &obj.shapes, &obj.materials, &warn, &err, filename,
                        mtl_directory, true))
    throw std::runtime_error(err);
  return obj;
}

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

// Corner numbers, run starts and lengths are 32-bit, as the index list is.
size_t countCorners(const std::vector<tinyobj::shape_t>& shapes, const char* filename) {
  size_t cornerCount = 0;
  for (const tinyobj::shape_t& shape : shapes) cornerCount += shape.mesh.indices.size();
  if (cornerCount > UINT32_MAX)
    throw std::runtime_error("More face corners than 32-bit indices can count in [" +
                             std::string(filename) + "]\n");
  return cornerCount;
}

// Nearly every vertex of a mesh is a position with one normal and one coordinate, plus a few
// more at seams.
size_t expectedVertices(const tinyobj::attrib_t& attrib, size_t cornerCount) {
  const size_t attributes = std::max(
      {attrib.vertices.size() / 3, attrib.normals.size() / 3, attrib.texcoords.size() / 2});
  return std::min(cornerCount, attributes + attributes / 8);
}

// The material runs: a run starts at the first corner of the first triangle with another
// material than the run before, and every shape boundary ends one, even when the next shape
// goes on with the same material.
class RunSplitter {
 public:
  void startShape(int material) { current_ = material; }
  void face(int material, uint32_t corner) {
    if (material == current_) return;
    close(corner);
    current_ = material;
  }
  void endShape(uint32_t corner) {
    if (starts_.back() != corner) close(corner);
  }

  std::vector<ObjRun> runs() const {
    std::vector<ObjRun> out;
    for (size_t i = 0; i + 1 < starts_.size(); ++i)
      out.push_back(ObjRun{starts_[i], starts_[i + 1] - starts_[i], materials_[i]});
    return out;
  }

 private:
  void close(uint32_t corner) {
    starts_.push_back(corner);
    materials_.push_back(current_);
  }

  std::vector<uint32_t> starts_{0};
  std::vector<int> materials_;
  int current_ = -1;
};

// A face without a material (loader id -1, or one past the list) draws with the default one.
int materialOf(const tinyobj::shape_t& shape, size_t triangle, int materialCount) {
  const std::vector<int>& ids = shape.mesh.material_ids;
  int id = triangle < ids.size() ? ids[triangle] : -1;
  return id >= 0 && id < materialCount ? id : -1;
}

// A shape's corners numbered into vertices, appended to `indices`, and its faces cut into
// runs. Corners of a scattered file jump across the position list, which is far larger than
// the caches, so what a corner needs is fetched while the corners before it are handled: its
// latest vertex, and before that its class if positions repeat. Instantiated with and without
// a class list, so that the common loop consults none.
template <bool Repeats>
void numberCorners(const tinyobj::shape_t& shape, int materialCount, const CornerReader& reader,
                   const PositionClasses& classOf, VertexWeld& weld, RunSplitter& runs,
                   std::vector<uint32_t>& indices) {
  const std::vector<tinyobj::index_t>& corners = shape.mesh.indices;
  const uint32_t* const classList = Repeats ? classOf.entry(0) : nullptr;
  const auto classAt = [classList](size_t vi) { return Repeats ? size_t{classList[vi]} : vi; };
  for (size_t k = 0; k < corners.size();) {
    runs.face(materialOf(shape, k / 3, materialCount), static_cast<uint32_t>(indices.size()));
    for (const size_t end = std::min(k + 3, corners.size()); k < end; ++k) {
      if (const size_t vi = positionAhead(corners, k + ahead::CORNERS, reader); vi != NO_POSITION)
        weld.fetchClass(classAt(vi));
      if (Repeats)
        if (const size_t vi = positionAhead(corners, k + 2 * ahead::CORNERS, reader);
            vi != NO_POSITION)
          __builtin_prefetch(&classList[vi]);
      const tinyobj::index_t& corner = corners[k];
      indices.push_back(weld.number(corner, classAt(reader.position(corner))));
    }
  }
}

// Each vertex's floats, read through its first corner. Both reads are at random on a scan.
void gather(const std::vector<tinyobj::index_t>& firstCorners, const CornerReader& reader,
            const Workers& workers, ObjMesh& mesh) {
  const size_t vertexCount = firstCorners.size();
  mesh.positions.resize(vertexCount);
  mesh.normals.resize(vertexCount);
  mesh.texCoords.resize(vertexCount);
  workers.run(vertexCount, 1, [&](unsigned, size_t begin, size_t end) {
    for (size_t v = begin; v < end; ++v) {
      if (v + ahead::VERTICES < end) {
        const tinyobj::index_t& ahead = firstCorners[v + ahead::VERTICES];
        fetch(reader.positionOf(static_cast<size_t>(ahead.vertex_index)), XYZ);
        if (const float* n = reader.normalOf(ahead)) fetch(n, XYZ);
      }
      float c[8];
      reader.read(firstCorners[v], c);
      mesh.positions[v] = glm::vec3(c[0], c[1], c[2]);
      mesh.normals[v] = glm::vec3(c[3], c[4], c[5]);
      mesh.texCoords[v] = glm::vec2(c[6], 1.0f - c[7]);
    }
  });
}

}  // namespace

ObjMesh parseOBJ(const char* filename, const char* mtl_directory, const char* texture_directory,
                 CornerHash hash, WeldStats* stats, unsigned threads) {
  LoadedObj obj = loadObj(filename, mtl_directory);
  ObjMesh mesh;
  for (const tinyobj::material_t& m : obj.materials)
    mesh.materials.push_back(convertMaterial(m, texture_directory));
  const int materialCount = static_cast<int>(mesh.materials.size());
  CornerReader reader(obj.attrib, filename);
  const size_t cornerCount = countCorners(obj.shapes, filename);
  mesh.indices.reserve(cornerCount);

  const Workers workers(threads);
  WeldStats weldStats;
  const PositionClasses classOf(obj.attrib.vertices, hash, weldStats, workers);
  std::vector<glm::vec3> generated;
  if (anyLacksNormal(obj.shapes, reader)) {
    generated = generateNormals(obj.shapes, reader, classOf, workers);
    reader.useGenerated(generated);
  }

  VertexWeld weld(reader, classOf.count(), hash, weldStats,
                  expectedVertices(obj.attrib, cornerCount));
  RunSplitter runs;
  for (const tinyobj::shape_t& shape : obj.shapes) {
    // A shape of lines or points only has no corners and must not open an empty run.
    if (shape.mesh.indices.empty()) continue;
    runs.startShape(materialOf(shape, 0, materialCount));
    if (classOf.repeats())
      numberCorners<true>(shape, materialCount, reader, classOf, weld, runs, mesh.indices);
    else
      numberCorners<false>(shape, materialCount, reader, classOf, weld, runs, mesh.indices);
    runs.endShape(static_cast<uint32_t>(mesh.indices.size()));
  }

  // The loader's corner lists are done with. Freed now, their memory takes the vertex lists
  // below instead of fresh pages, which on a large file cost as much as the reads.
  std::vector<tinyobj::shape_t>().swap(obj.shapes);
  gather(weld.firstCorners(), reader, workers, mesh);
  mesh.runs = runs.runs();
  if (stats) *stats = weldStats;
  return mesh;
}
