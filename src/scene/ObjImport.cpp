// The CPU half of the OBJ import: parsing, vertex de-duplication and the material runs. It
// needs no GL context, so it is tested and fuzzed on its own.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

#include <tiny_obj_loader.h>

#include "scene/ObjImport.h"

namespace {

// std::hash<float> of libstdc++, written out so that it inlines: 0 for both zeros, otherwise
// its 64-bit byte hash (_Hash_bytes) of the four bytes with seed 0xc70f6907. A test holds it
// equal to the library's over many values.
inline uint64_t floatHash(float x) {
  if (x == 0.0f) return 0;
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  constexpr uint64_t mul = (uint64_t{0xc6a4a793u} << 32) + 0x5bd1e995u;
  uint64_t h = uint64_t{0xc70f6907u} ^ (4 * mul);
  h = (h ^ bits) * mul;
  h = (h ^ (h >> 47)) * mul;
  return h ^ (h >> 47);
}

inline uint64_t inlineCornerHash(const float (&c)[8]) {
  uint64_t seed = 0;
  for (int i = 0; i < 8; ++i) seed ^= floatHash(c[i]) + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
  return seed;
}

}  // namespace

uint64_t hashCorner(const float (&c)[8]) {
  return inlineCornerHash(c);
}

namespace {

constexpr uint32_t NO_VERTEX = 0xffffffffu;
constexpr uint32_t CORNER_BLOCK = 32;
// Numbers from here up are never vertices: while a block of corners waits to be welded, they
// stand for its waiting corners.
constexpr uint32_t WAITING = NO_VERTEX - CORNER_BLOCK;

// Equal in the sense of std::hash<float>: +0 and -0 are one value, anything else (NaN
// included) compares by its bits, so equal corners always have equal keys.
bool sameFloat(float a, float b) {
  uint32_t ba, bb;
  std::memcpy(&ba, &a, sizeof ba);
  std::memcpy(&bb, &b, sizeof bb);
  return ba == bb || (a == 0.0f && b == 0.0f);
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

  size_t positionCount() const { return positionCount_; }

  // Starts fetching the corner's position, if its index is valid.
  void prefetch(const tinyobj::index_t& corner) const {
    const int vi = corner.vertex_index;
    if (vi >= 0 && static_cast<size_t>(vi) < positionCount_)
      __builtin_prefetch(&attrib_.vertices[3 * static_cast<size_t>(vi)]);
  }

  // The corner's position index, checked.
  size_t position(const tinyobj::index_t& corner) const {
    const int vi = corner.vertex_index;
    if (vi < 0 || static_cast<size_t>(vi) >= positionCount_)
      badIndex(filename_, "position", vi, positionCount_);
    return static_cast<size_t>(vi);
  }

  // The eight floats of a corner: position, normal, texture coordinate as in the file. An
  // index past its array throws, naming the file.
  void read(const tinyobj::index_t& corner, float (&c)[8]) const {
    const size_t vi = position(corner);
    std::memcpy(c, &attrib_.vertices[3 * vi], 3 * sizeof(float));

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
// lists. A flat open-addressing table holds one slot per vertex, placed by the corner's whole
// 64-bit hash and tagged with its key (the hash's low 32 bits). Corners are merged only when
// all eight floats agree, so two different vertices whose keys collide stay apart, each in a
// slot of its own. Nothing is allocated per corner: the table grows by doubling.
class Welder {
 public:
  // `expected`: a guess at the number of distinct vertices, to size everything up front.
  Welder(ObjMesh& mesh, CornerHash hash, const char* filename, size_t expected)
      : mesh_(mesh), hash_(hash), filename_(filename) {
    size_t capacity = 16;
    shift_ = 60;
    while (capacity < 2 * expected) {
      capacity *= 2;
      --shift_;
    }
    slots_.assign(capacity, Slot{0, NO_VERTEX});
    mesh_.positions.reserve(expected);
    mesh_.normals.reserve(expected);
    mesh_.texCoords.reserve(expected);
    fileV_.reserve(expected);
  }

  uint64_t hash(const float (&c)[8]) const {
    return hash_ == hashCorner ? inlineCornerHash(c) : hash_(c);
  }

  // Starts fetching the slot a later weld() of this hash looks at first.
  void prefetch(uint64_t h) const { __builtin_prefetch(&slots_[home(h)]); }

  // `h` is hash(c).
  uint32_t weld(const float (&c)[8], uint64_t h) {
    const uint32_t key = static_cast<uint32_t>(h);
    const size_t mask = slots_.size() - 1;
    size_t i = home(h);
    uint64_t probes = 1;
    for (; slots_[i].vertex != NO_VERTEX; ++probes, i = (i + 1) & mask) {
      if (slots_[i].key == key && sameVertex(slots_[i].vertex, c)) break;
    }
    ++stats_.lookups;
    stats_.probes += probes;
    stats_.longestProbe = std::max(stats_.longestProbe, probes);
    if (slots_[i].vertex != NO_VERTEX) return slots_[i].vertex;

    if (mesh_.positions.size() >= WAITING)
      throw std::runtime_error("More distinct vertices than 32-bit indices can number in [" +
                               std::string(filename_) + "]\n");
    const uint32_t vertex = static_cast<uint32_t>(mesh_.positions.size());
    slots_[i] = Slot{key, vertex};
    fileV_.push_back(c[7]);
    mesh_.positions.emplace_back(c[0], c[1], c[2]);
    mesh_.normals.emplace_back(c[3], c[4], c[5]);
    mesh_.texCoords.emplace_back(c[6], 1.0f - c[7]);
    if (mesh_.positions.size() * 2 > slots_.size()) grow();
    return vertex;
  }

  const WeldStats& stats() const { return stats_; }

 private:
  struct Slot {
    uint32_t key;     // the low 32 bits of the hash: most different vertices differ here
    uint32_t vertex;  // NO_VERTEX: empty
  };

  // The top bits of a multiply, which depend on every bit of the hash. The low bits of a
  // product depend only on the low bits of its factor, and a file can make those agree for
  // all its corners; it can make whole keys agree nearly as cheaply, which is why the place
  // comes from all 64 bits and not from the key.
  size_t home(uint64_t h) const {
    return static_cast<size_t>((h * 0x9e3779b97f4a7c15ull) >> shift_);
  }

  // Rare (the table is sized from the file's attribute counts): the slots keep no hash, so
  // each vertex's is computed again from its floats.
  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{0, NO_VERTEX});
    old.swap(slots_);
    --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.vertex == NO_VERTEX) continue;
      const glm::vec3& p = mesh_.positions[s.vertex];
      const glm::vec3& n = mesh_.normals[s.vertex];
      const float c[8] = {
          p.x, p.y, p.z, n.x, n.y, n.z, mesh_.texCoords[s.vertex].x, fileV_[s.vertex]};
      size_t i = home(hash(c));
      while (slots_[i].vertex != NO_VERTEX) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  // The floats as read: the stored texture v is flipped, so the file's v is kept beside it.
  bool sameVertex(uint32_t v, const float (&c)[8]) const {
    const glm::vec3& p = mesh_.positions[v];
    const glm::vec3& n = mesh_.normals[v];
    return sameFloat(p.x, c[0]) && sameFloat(p.y, c[1]) && sameFloat(p.z, c[2]) &&
           sameFloat(n.x, c[3]) && sameFloat(n.y, c[4]) && sameFloat(n.z, c[5]) &&
           sameFloat(mesh_.texCoords[v].x, c[6]) && sameFloat(fileV_[v], c[7]);
  }

  ObjMesh& mesh_;
  CornerHash hash_;
  const char* filename_;
  std::vector<Slot> slots_;
  int shift_;  // 64 - log2(slot count)
  std::vector<float> fileV_;
  WeldStats stats_;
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
                 CornerHash hash, WeldStats* stats) {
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
  size_t corners = 0;
  for (const tinyobj::shape_t& shape : shapes) corners += shape.mesh.indices.size();
  // Corner numbers, run starts and lengths are 32-bit, as the index list is.
  if (corners > UINT32_MAX)
    throw std::runtime_error("More face corners than 32-bit indices can count in [" +
                             std::string(filename) + "]\n");
  mesh.indices.reserve(corners);
  // Nearly every vertex of a mesh is a position with one normal and one coordinate, plus a
  // few more at seams; the lists grow past the guess if need be.
  const size_t attributes = std::max(
      {attrib.vertices.size() / 3, attrib.normals.size() / 3, attrib.texcoords.size() / 2});
  Welder welder(mesh, hash, filename, std::min(corners, attributes + attributes / 8));
  // One index triple always reads the same eight floats, so it always welds to the same
  // vertex. The last vertex welded for each position index is kept with the corner's normal
  // and coordinate indices: most corners repeat a triple already seen and skip the hash and
  // the table. A triple seen before was checked then.
  struct Recent {
    uint32_t vertex = NO_VERTEX;
    int normal = 0, texCoord = 0;
  };
  std::vector<Recent> recent(reader.positionCount());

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
    // A scattered file misses the caches on nearly every lookup of `recent`, the attribute
    // arrays and the table, which are all far larger than the caches. So corners go in
    // blocks: the first pass tries each corner's shortcut and reads and hashes the rest,
    // fetching their table slots; the second welds those in order. The shortcut and the
    // positions are fetched a block ahead. A corner repeating a triple that waits in the same
    // block (as in a grid, whose corners of one position come close together) takes that
    // corner's mark, WAITING + its place in the block, instead of being hashed again; marks
    // in `recent` and the index list become vertex numbers when the block is welded. New
    // vertices are still numbered in corner order.
    struct Pending {
      size_t position;
      int normal, texCoord;
      uint64_t hash;
      float c[8];
    };
    Pending pending[CORNER_BLOCK];
    uint32_t welded[CORNER_BLOCK];
    for (size_t first = 0; first < corners.size(); first += CORNER_BLOCK) {
      const size_t end = std::min(corners.size(), first + CORNER_BLOCK);
      const size_t blockIndices = mesh.indices.size();
      uint32_t waiting = 0;
      for (size_t k = first; k < end; ++k) {
        if (k + CORNER_BLOCK < corners.size()) {
          const tinyobj::index_t& ahead = corners[k + CORNER_BLOCK];
          reader.prefetch(ahead);
          if (ahead.vertex_index >= 0 && static_cast<size_t>(ahead.vertex_index) < recent.size())
            __builtin_prefetch(&recent[static_cast<size_t>(ahead.vertex_index)]);
        }
        const tinyobj::index_t& corner = corners[k];
        const size_t position = reader.position(corner);
        Recent& last = recent[position];
        if (last.vertex != NO_VERTEX && last.normal == corner.normal_index &&
            last.texCoord == corner.texcoord_index) {
          mesh.indices.push_back(last.vertex);
        } else {
          Pending& p = pending[waiting];
          p.position = position;
          p.normal = corner.normal_index;
          p.texCoord = corner.texcoord_index;
          reader.read(corner, p.c);
          p.hash = welder.hash(p.c);
          welder.prefetch(p.hash);
          last = Recent{WAITING + waiting, p.normal, p.texCoord};
          mesh.indices.push_back(WAITING + waiting);
          ++waiting;
        }

        const int material = materialOf((counter - shapeStart) / 3);
        if (material != current) {
          starts.push_back(counter);
          runMaterials.push_back(current);
          current = material;
        }
        ++counter;
      }
      if (waiting == 0) continue;
      // In corner order; a triple that waited twice (its position's shortcut went to another
      // triple in between) finds its first vertex in the table.
      for (uint32_t i = 0; i < waiting; ++i) {
        const Pending& p = pending[i];
        welded[i] = welder.weld(p.c, p.hash);
        recent[p.position] = Recent{welded[i], p.normal, p.texCoord};
      }
      for (size_t k = blockIndices; k < mesh.indices.size(); ++k)
        if (mesh.indices[k] >= WAITING) mesh.indices[k] = welded[mesh.indices[k] - WAITING];
    }
    // Every shape boundary ends a run, even when the next shape goes on with the same material.
    if (starts.back() != counter) {
      starts.push_back(counter);
      runMaterials.push_back(current);
    }
  }

  for (size_t i = 0; i + 1 < starts.size(); ++i)
    mesh.runs.push_back(ObjRun{starts[i], starts[i + 1] - starts[i], runMaterials[i]});
  if (stats) *stats = welder.stats();
  return mesh;
}
