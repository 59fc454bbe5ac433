// The CPU half of the OBJ import: parsing, vertex de-duplication and the material runs. It
// needs no GL context, so it is tested and fuzzed on its own.
#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// The replaceable hash, inlined when it is the usual one.
uint64_t hashWith(CornerHash hash, const float (&c)[8]) {
  return hash == hashCorner ? inlineCornerHash(c) : hash(c);
}

constexpr uint32_t NO_VERTEX = 0xffffffffu;
constexpr size_t NO_POSITION = SIZE_MAX;

// Equal in the sense of std::hash<float>: +0 and -0 are one value, anything else (NaN
// included) compares by its bits, so equal corners always have equal keys.
bool sameFloat(float a, float b) {
  uint32_t ba, bb;
  std::memcpy(&ba, &a, sizeof ba);
  std::memcpy(&bb, &b, sizeof bb);
  return ba == bb || (a == 0.0f && b == 0.0f);
}

bool sameCorner(const float (&a)[8], const float (&b)[8]) {
  for (int i = 0; i < 8; ++i)
    if (!sameFloat(a[i], b[i])) return false;
  return true;
}

// The top bits of a multiply, which depend on every bit of the hash. The low bits of a
// product depend only on the low bits of its factor, and a file can make those agree for all
// its corners; it can make whole 32-bit keys agree nearly as cheaply, which is why a place
// comes from all 64 bits.
size_t slotOf(uint64_t h, int shift) {
  return static_cast<size_t>((h * 0x9e3779b97f4a7c15ull) >> shift);
}

// The smallest power of two of at least twice `count` slots (so a table stays at most half
// full), as that count and 64 minus its logarithm.
std::pair<size_t, int> tableSize(size_t count) {
  size_t capacity = 16;
  int shift = 60;
  for (; capacity < 2 * count; capacity *= 2) --shift;
  return {capacity, shift};
}

void countLookup(WeldStats& stats, uint64_t probes) {
  ++stats.lookups;
  stats.probes += probes;
  stats.longestProbe = std::max(stats.longestProbe, probes);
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

  // Starts fetching a checked corner's position.
  void prefetch(const tinyobj::index_t& corner) const {
    __builtin_prefetch(&attrib_.vertices[3 * static_cast<size_t>(corner.vertex_index)]);
  }

  // The corner's position index, checked.
  size_t position(const tinyobj::index_t& corner) const {
    const int vi = corner.vertex_index;
    if (vi < 0 || static_cast<size_t>(vi) >= positionCount_)
      badIndex(filename_, "position", vi, positionCount_);
    return static_cast<size_t>(vi);
  }

  // Throws, naming the file, if the corner's normal or texture coordinate index is past its
  // array. The loader gives -1 for an absent index, but an index into an empty array (as for
  // "f 1//1" with no "vn" at all) has no data either: both read as zeros.
  void check(const tinyobj::index_t& corner) const {
    const int ni = corner.normal_index;
    if (ni != -1 && normalCount_ != 0 && (ni < 0 || static_cast<size_t>(ni) >= normalCount_))
      badIndex(filename_, "normal", ni, normalCount_);
    const int ti = corner.texcoord_index;
    if (ti != -1 && texCoordCount_ != 0 && (ti < 0 || static_cast<size_t>(ti) >= texCoordCount_))
      badIndex(filename_, "texture coordinate", ti, texCoordCount_);
  }

  // The eight floats of a checked corner: position, normal, texture coordinate as in the file.
  void read(const tinyobj::index_t& corner, float (&c)[8]) const {
    std::memcpy(c, &attrib_.vertices[3 * static_cast<size_t>(corner.vertex_index)],
                3 * sizeof(float));
    if (corner.normal_index == -1 || normalCount_ == 0)
      c[3] = c[4] = c[5] = 0.0f;
    else
      std::memcpy(c + 3, &attrib_.normals[3 * static_cast<size_t>(corner.normal_index)],
                  3 * sizeof(float));
    if (corner.texcoord_index == -1 || texCoordCount_ == 0)
      c[6] = c[7] = 0.0f;
    else
      std::memcpy(c + 6, &attrib_.texcoords[2 * static_cast<size_t>(corner.texcoord_index)],
                  2 * sizeof(float));
  }

 private:
  const tinyobj::attrib_t& attrib_;
  const char* filename_;
  size_t positionCount_, normalCount_, texCoordCount_;
};

// Which position indices hold equal floats: each index's class is the first index with its
// three floats. A file rarely repeats a position, and then every index is its own class and
// no list is kept. Positions are hashed as corners with a zero normal and coordinate, so a
// replaced corner hash forces collisions here too.
class PositionClasses {
 public:
  PositionClasses(const std::vector<float>& xyz, CornerHash hash, WeldStats& stats) {
    const size_t count = xyz.size() / 3;
    // All hashes first, so that each insert's slot is fetched some positions ahead, and then,
    // once it has arrived, the position already there (a file written as separate triangles
    // repeats nearly every position).
    std::vector<uint64_t> hashes(count);
    for (size_t i = 0; i < count; ++i) {
      const float c[8] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
      hashes[i] = hashWith(hash, c);
    }
    const auto [capacity, shift] = tableSize(count);
    std::vector<uint32_t> slots(capacity, NO_VERTEX);  // first index of each class
    const size_t mask = capacity - 1;
    constexpr size_t AHEAD = 32;
    classes_.resize(count);
    bool repeats = false;
    for (size_t i = 0; i < count; ++i) {
      if (i + 2 * AHEAD < count) __builtin_prefetch(&slots[slotOf(hashes[i + 2 * AHEAD], shift)]);
      if (i + AHEAD < count) {
        const size_t j = slots[slotOf(hashes[i + AHEAD], shift)];
        if (j != NO_VERTEX) {
          __builtin_prefetch(&hashes[j]);
          __builtin_prefetch(&xyz[3 * j]);
        }
      }
      size_t s = slotOf(hashes[i], shift);
      uint64_t probes = 1;
      for (; slots[s] != NO_VERTEX; ++probes, s = (s + 1) & mask) {
        const size_t j = slots[s];
        if (hashes[j] == hashes[i] && sameFloat(xyz[3 * j], xyz[3 * i]) &&
            sameFloat(xyz[3 * j + 1], xyz[3 * i + 1]) && sameFloat(xyz[3 * j + 2], xyz[3 * i + 2]))
          break;
      }
      countLookup(stats, probes);
      if (slots[s] == NO_VERTEX) slots[s] = static_cast<uint32_t>(i);
      classes_[i] = slots[s];
      repeats = repeats || slots[s] != i;
    }
    if (!repeats) std::vector<uint32_t>().swap(classes_);
  }

  size_t operator()(size_t index) const { return classes_.empty() ? index : classes_[index]; }

  // Whether any two positions are equal: only then is a list kept, and `entry` valid.
  bool repeats() const { return !classes_.empty(); }
  const uint32_t* entry(size_t index) const { return &classes_[index]; }

 private:
  std::vector<uint32_t> classes_;
};

// The vertices of positions that have more than one (at a seam, say), once they are no longer
// their position's latest: a flat open-addressing table placed by a vertex's whole 64-bit
// hash. Corners are merged only when all eight floats agree, so two different vertices whose
// hashes collide stay apart, each in a slot of its own. The floats are read through each
// vertex's first corner; the table grows by doubling.
class VertexTable {
 public:
  VertexTable(const CornerReader& reader, const std::vector<tinyobj::index_t>& firstCorners,
              CornerHash hash, WeldStats& stats)
      : reader_(reader), firstCorners_(firstCorners), hash_(hash), stats_(stats) {
    const auto [capacity, shift] = tableSize(0);
    slots_.assign(capacity, Slot{0, NO_VERTEX});
    shift_ = shift;
  }

  // The vertex with the floats `c`; if there is none, `vertex` becomes it.
  uint32_t insert(const float (&c)[8], uint32_t vertex) {
    const uint64_t h = hashWith(hash_, c);
    const size_t mask = slots_.size() - 1;
    size_t i = slotOf(h, shift_);
    uint64_t probes = 1;
    for (; slots_[i].vertex != NO_VERTEX; ++probes, i = (i + 1) & mask) {
      if (slots_[i].hash != h) continue;
      float stored[8];
      reader_.read(firstCorners_[slots_[i].vertex], stored);
      if (sameCorner(stored, c)) break;
    }
    countLookup(stats_, probes);
    if (slots_[i].vertex != NO_VERTEX) return slots_[i].vertex;
    slots_[i] = Slot{h, vertex};
    if (++size_ * 2 > slots_.size()) grow();
    return vertex;
  }

 private:
  struct Slot {
    uint64_t hash;
    uint32_t vertex;  // NO_VERTEX: empty
  };

  void grow() {
    std::vector<Slot> old(slots_.size() * 2, Slot{0, NO_VERTEX});
    old.swap(slots_);
    --shift_;
    const size_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.vertex == NO_VERTEX) continue;
      size_t i = slotOf(s.hash, shift_);
      while (slots_[i].vertex != NO_VERTEX) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  const CornerReader& reader_;
  const std::vector<tinyobj::index_t>& firstCorners_;
  CornerHash hash_;
  WeldStats& stats_;
  std::vector<Slot> slots_;
  int shift_;  // 64 - log2(slot count)
  size_t size_ = 0;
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
  size_t cornerCount = 0;
  for (const tinyobj::shape_t& shape : shapes) cornerCount += shape.mesh.indices.size();
  // Corner numbers, run starts and lengths are 32-bit, as the index list is.
  if (cornerCount > UINT32_MAX)
    throw std::runtime_error("More face corners than 32-bit indices can count in [" +
                             std::string(filename) + "]\n");
  mesh.indices.reserve(cornerCount);

  WeldStats weldStats;
  const PositionClasses classOf(attrib.vertices, hash, weldStats);
  // Each vertex's first corner: its floats are gathered once all corners are numbered, in
  // one pass whose reads do not wait on each other.
  std::vector<tinyobj::index_t> firstCorners;
  // Nearly every vertex of a mesh is a position with one normal and one coordinate, plus a
  // few more at seams; the list grows past the guess if need be.
  const size_t attributes = std::max(
      {attrib.vertices.size() / 3, attrib.normals.size() / 3, attrib.texcoords.size() / 2});
  firstCorners.reserve(std::min(cornerCount, attributes + attributes / 8));
  VertexTable table(reader, firstCorners, hash, weldStats);
  // The vertex last used by each position class, with that corner's normal and coordinate
  // indices. A class without one has no vertex yet, so a corner of it is new without any
  // lookup: a table is only needed where one position has several vertices (seams), and
  // it holds exactly those that are no longer a class's latest. One index triple always
  // reads the same eight floats, so a corner repeating the latest triple is its vertex.
  struct Latest {
    uint32_t vertex = NO_VERTEX;
    int normal = 0, texCoord = 0;
  };
  std::vector<Latest> latest(reader.positionCount());

  const auto weld = [&](const tinyobj::index_t& corner, Latest& last) -> uint32_t {
    reader.check(corner);
    if (firstCorners.size() >= NO_VERTEX)
      throw std::runtime_error("More distinct vertices than 32-bit indices can number in [" +
                               std::string(filename) + "]\n");
    const uint32_t fresh = static_cast<uint32_t>(firstCorners.size());
    uint32_t vertex = fresh;
    if (last.vertex != NO_VERTEX) {
      float c[8], previous[8];
      reader.read(corner, c);
      reader.read(firstCorners[last.vertex], previous);
      // Different indices can still read equal floats (-1 and an index into an empty array).
      if (sameCorner(c, previous)) return last.vertex;
      // The class's latest vertex joins the table as it stops being the latest.
      table.insert(previous, last.vertex);
      vertex = table.insert(c, fresh);
    }
    if (vertex == fresh) firstCorners.push_back(corner);
    last = Latest{vertex, corner.normal_index, corner.texcoord_index};
    return vertex;
  };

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

    int current = materialOf(0);
    // Corners of a scattered file jump across the position list, which is far larger than
    // the caches, so what a corner needs is fetched while the corners before it are handled:
    // its latest vertex, and before that its class if positions repeat.
    constexpr size_t AHEAD = 48;
    const auto positionAt = [&](size_t k) -> size_t {  // NO_POSITION past the end or if bad
      const int vi = k < corners.size() ? corners[k].vertex_index : -1;
      return vi >= 0 && static_cast<size_t>(vi) < latest.size() ? static_cast<size_t>(vi)
                                                                : NO_POSITION;
    };
    for (size_t k = 0; k < corners.size(); ++k) {
      if (k % 3 == 0) {
        const int material = materialOf(k / 3);
        if (material != current) {
          starts.push_back(counter);
          runMaterials.push_back(current);
          current = material;
        }
      }
      if (const size_t vi = positionAt(k + AHEAD); vi != NO_POSITION)
        __builtin_prefetch(&latest[classOf(vi)]);
      if (classOf.repeats())
        if (const size_t vi = positionAt(k + 2 * AHEAD); vi != NO_POSITION)
          __builtin_prefetch(classOf.entry(vi));
      const tinyobj::index_t& corner = corners[k];
      Latest& last = latest[classOf(reader.position(corner))];
      if (last.vertex != NO_VERTEX && last.normal == corner.normal_index &&
          last.texCoord == corner.texcoord_index)
        mesh.indices.push_back(last.vertex);
      else
        mesh.indices.push_back(weld(corner, last));
      ++counter;
    }
    // Every shape boundary ends a run, even when the next shape goes on with the same material.
    if (starts.back() != counter) {
      starts.push_back(counter);
      runMaterials.push_back(current);
    }
  }

  // The loader's corner lists are done with. Freed now, their memory takes the vertex lists
  // below instead of fresh pages, which on a large file cost as much as the reads.
  std::vector<tinyobj::shape_t>().swap(shapes);
  const size_t vertexCount = firstCorners.size();
  mesh.positions.reserve(vertexCount);
  mesh.normals.reserve(vertexCount);
  mesh.texCoords.reserve(vertexCount);
  constexpr size_t GATHER_AHEAD = 64;
  for (size_t v = 0; v < vertexCount; ++v) {
    if (v + GATHER_AHEAD < vertexCount) reader.prefetch(firstCorners[v + GATHER_AHEAD]);
    float c[8];
    reader.read(firstCorners[v], c);
    mesh.positions.emplace_back(c[0], c[1], c[2]);
    mesh.normals.emplace_back(c[3], c[4], c[5]);
    mesh.texCoords.emplace_back(c[6], 1.0f - c[7]);
  }

  for (size_t i = 0; i + 1 < starts.size(); ++i)
    mesh.runs.push_back(ObjRun{starts[i], starts[i + 1] - starts[i], runMaterials[i]});
  if (stats) *stats = weldStats;
  return mesh;
}
