// The CPU half of the OBJ import: parsing, vertex de-duplication and the material runs. It
// needs no GL context, so it is tested and fuzzed on its own.
//
// After the loader, the passes are: classing the positions by their floats, the made normals
// (the face sums, each class's normal, the creases), numbering the corners into vertices, and
// gathering the vertices' floats. Work that is the same element by element (hashes, a face's
// normal and angles, a class's normal, finding the faces at creases, the gather) is cut
// between the threads of a Workers (ImportKernels.h); whatever depends on the order of the
// file stays on one thread: the classes and vertices are numbered in first-seen order, and
// the sums are added in face order, so that their rounding is the same on any machine.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tiny_obj_loader.h>

#include "scene/ImportKernels.h"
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

// A face's unit normal and, for each corner, the cotangent of its angle (the dot product of
// the corner's two edges over twice the area), in double precision up to there: no finite
// position overflows it. Zero area for no area, or for positions that are not finite.
struct FaceGeometry {
  glm::vec3 normal{0.0f};
  float cotangents[3] = {0.0f, 0.0f, 0.0f};
  bool hasArea = false;
};

[[gnu::always_inline]] inline FaceGeometry faceGeometry(const float* a, const float* b,
                                                        const float* c) {
  const glm::dvec3 p0(a[0], a[1], a[2]), p1(b[0], b[1], b[2]), p2(c[0], c[1], c[2]);
  const glm::dvec3 e01 = p1 - p0, e02 = p2 - p0, e12 = p2 - p1;
  const glm::dvec3 n = glm::cross(e01, e02);
  const double length2 = glm::dot(n, n);
  FaceGeometry out;
  // Zero for no area, infinite or NaN for positions that are not finite.
  if (!(length2 > 0.0) || !std::isfinite(length2)) return out;
  const double twiceArea = std::sqrt(length2), inverse = 1.0 / twiceArea;
  out.normal = glm::vec3(n / twiceArea);
  out.cotangents[0] = static_cast<float>(glm::dot(e01, e02) * inverse);
  out.cotangents[1] = static_cast<float>(-glm::dot(e01, e12) * inverse);
  out.cotangents[2] = static_cast<float>(glm::dot(e02, e12) * inverse);
  out.hasArea = true;
  return out;
}

// Four floats at once, in GCC's vector extension: vector instructions on every target that
// has them (SSE2 on the x86-64 baseline), plain ones elsewhere.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// The angles with cotangents c, each the arctangent of the smaller of |c| and 1 over the
// larger by a minimax polynomial (error below 1e-5), folded into [0, pi]. Four at a time
// and without a branch: the library's atan2 cost more than all the rest of the normals.
// Never below the smallest float, so that a thin face's own normal still counts at its
// sharpest corner.
inline Float4 anglesOfCotangents(Float4 c) {
  constexpr float HALF_PI = 1.57079632679f, PI = 3.14159265359f;
  const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {};
  const Float4 ac = reinterpret_cast<Float4>(reinterpret_cast<Int4>(c) & 0x7fffffff);
  const Int4 steep = ac < one;
  const Float4 t = (steep ? ac : one) / (steep ? one : ac), s = t * t;
  Float4 r = (((((-0.01172120f * s + 0.05265332f) * s - 0.11643287f) * s + 0.19354346f) * s -
               0.33262347f) *
                  s +
              0.99997726f) *
             t;
  r = steep ? HALF_PI - r : r;
  r = c < zero ? PI - r : r;
  return r < FLT_MIN ? Float4{} + FLT_MIN : r;
}

}  // namespace

FaceShape faceShape(const float* a, const float* b, const float* c) {
  const FaceGeometry g = faceGeometry(a, b, c);
  FaceShape out;
  if (!g.hasArea) return out;
  out.normal = g.normal;
  const Float4 angles =
      anglesOfCotangents(Float4{g.cotangents[0], g.cotangents[1], g.cotangents[2], 0.0f});
  for (int j = 0; j < 3; ++j) out.angle[j] = angles[j];
  return out;
}

namespace {

constexpr size_t XYZ = 3 * sizeof(float);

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
  size_t normalCount() const { return normalCount_; }
  const float* positionOf(size_t index) const { return &attrib_.vertices[3 * index]; }

  // Normals made at import, read by the normal indices from normalCount() on.
  void useGenerated(const std::vector<glm::vec3>& generated) {
    generated_ = &generated;
    normalLimit_ = normalCount_ + generated.size();
  }

  // Where a checked corner's normal is read from: the file's, or one made at import; null
  // for none.
  const float* normalOf(const tinyobj::index_t& corner) const {
    const size_t ni = static_cast<size_t>(corner.normal_index);
    if (corner.normal_index == -1) return nullptr;
    if (ni < normalCount_) return &attrib_.normals[3 * ni];
    return &(*generated_)[ni - normalCount_][0];
  }

  // The corner's position index, checked.
  size_t position(const tinyobj::index_t& corner) const {
    const int vi = corner.vertex_index;
    if (vi < 0 || static_cast<size_t>(vi) >= positionCount_)
      badIndex(filename_, "position", vi, positionCount_);
    return static_cast<size_t>(vi);
  }

  void checkNormal(const tinyobj::index_t& corner) const {
    const int ni = corner.normal_index;
    if (ni != -1 && normalCount_ != 0 && (ni < 0 || static_cast<size_t>(ni) >= normalLimit_))
      badIndex(filename_, "normal", ni, normalCount_);
  }

  // Whether the corner has no normal of the file's: the loader gives -1 for an absent index,
  // but an index into an empty array (as for "f 1//1" with no "vn" at all) has no data either.
  bool lacksNormal(const tinyobj::index_t& corner) const {
    return corner.normal_index == -1 || normalCount_ == 0;
  }

  // Throws, naming the file, if the corner's normal or texture coordinate index is past its
  // array; a texture coordinate the file lacks reads as zeros. The indices of generated
  // normals, given only to corners that lacked one, are past the file's normals.
  void check(const tinyobj::index_t& corner) const {
    checkNormal(corner);
    const int ti = corner.texcoord_index;
    if (ti != -1 && texCoordCount_ != 0 && (ti < 0 || static_cast<size_t>(ti) >= texCoordCount_))
      badIndex(filename_, "texture coordinate", ti, texCoordCount_);
  }

  // The eight floats of a checked corner: position, normal, texture coordinate as in the file,
  // or the normal made for it.
  void read(const tinyobj::index_t& corner, float (&c)[8]) const {
    std::memcpy(c, positionOf(static_cast<size_t>(corner.vertex_index)), 3 * sizeof(float));
    if (const float* n = normalOf(corner))
      std::memcpy(c + 3, n, 3 * sizeof(float));
    else
      c[3] = c[4] = c[5] = 0.0f;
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
  const std::vector<glm::vec3>* generated_ = nullptr;
  size_t normalLimit_ = normalCount_;  // past the generated normals
};

// Which position indices hold equal floats: classes are numbered in the order of their first
// index, so that what is kept per class is sized by the distinct positions. A file rarely
// repeats a position, and then every index is its own class and no list is kept. Positions
// are hashed as corners with a zero normal and coordinate, so a replaced corner hash forces
// collisions here too.
class PositionClasses {
 public:
  PositionClasses(const std::vector<float>& xyz, CornerHash hash, WeldStats& stats,
                  const Workers& workers) {
    const size_t count = xyz.size() / 3;
    // All hashes first, on every thread, so that each insert's slot is fetched some positions
    // ahead, and then, once it has arrived, the position already there (a file written as
    // separate triangles repeats nearly every position). The classes are handed out in index
    // order, on one thread.
    ScratchVector<uint64_t> hashes(count);
    workers.run(count, 1, [&](unsigned, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const float c[8] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
        hashes[i] = hashWith(hash, c);
      }
    });
    const auto [capacity, shift] = tableSize(count);
    ScratchVector<uint32_t> slots(capacity, NO_VERTEX);  // first index of each class
    const size_t mask = capacity - 1;
    constexpr size_t AHEAD = 32;
    classes_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      if (i + 2 * AHEAD < count) __builtin_prefetch(&slots[slotOf(hashes[i + 2 * AHEAD], shift)]);
      if (i + AHEAD < count) {
        const size_t j = slots[slotOf(hashes[i + AHEAD], shift)];
        if (j != NO_VERTEX) {
          __builtin_prefetch(&hashes[j]);
          fetch(&xyz[3 * j], XYZ);
          __builtin_prefetch(&classes_[j]);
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
      if (slots[s] == NO_VERTEX) {
        slots[s] = static_cast<uint32_t>(i);
        classes_[i] = static_cast<uint32_t>(classCount_++);
      } else {
        classes_[i] = classes_[slots[s]];
      }
    }
    if (classCount_ == count) std::vector<uint32_t>().swap(classes_);
  }

  size_t count() const { return classCount_; }

  // Whether any two positions are equal: only then is a list kept, and `entry` valid.
  bool repeats() const { return !classes_.empty(); }
  const uint32_t* entry(size_t index) const { return &classes_[index]; }

 private:
  std::vector<uint32_t> classes_;
  size_t classCount_ = 0;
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

// The position index of corner k, or NO_POSITION past the end or if it is out of range: what
// the passes fetch ahead, before the corner itself is checked.
size_t positionAhead(const std::vector<tinyobj::index_t>& corners, size_t k,
                     const CornerReader& reader) {
  if (k >= corners.size()) return NO_POSITION;
  // A negative index turns into one past every position.
  const size_t vi = static_cast<uint32_t>(corners[k].vertex_index);
  return vi < reader.positionCount() ? vi : NO_POSITION;
}

bool anyLacksNormal(const std::vector<tinyobj::shape_t>& shapes, const CornerReader& reader) {
  for (const tinyobj::shape_t& shape : shapes)
    for (const tinyobj::index_t& corner : shape.mesh.indices)
      if (reader.lacksNormal(corner)) return true;
  return false;
}

// Normals for the corners without one (ObjImport.h gives the rule). One pass over the faces
// adds each face's weighted normal to the classes of its three positions. Where a class's
// faces all lie close to their mean (their unit normals' sum is nearly as long as their
// count), every pair of them is within the crease angle, so each corner there sums them all
// and gets the class's normal: nearly every class of a smooth surface, which then needs no
// list of its faces. Only the classes at creases have their faces listed, and each of their
// corners sums the faces near its own. A corner that lacked a normal gets the index of a
// generated one, past the file's normals: its class's, or one of its own at a crease.
class NormalGenerator {
 public:
  NormalGenerator(std::vector<tinyobj::shape_t>& shapes, const CornerReader& reader,
                  const PositionClasses& classOf, const char* filename, const Workers& workers)
      : shapes_(shapes),
        reader_(reader),
        classOf_(classOf),
        filename_(filename),
        workers_(workers) {}

  std::vector<glm::vec3> run() {
    if (reader_.normalCount() + classOf_.count() > INT_MAX) tooManyNormals();
    sumFaces();
    classNormals();
    if (creasedCount_ != 0) splitCreases();
    return std::move(generated_);
  }

 private:
  // Within 60 degrees: the test of a face against a corner's own.
  static constexpr float COS_CREASE = 0.5f;
  // Beyond this many faces a position's corners take the sum over all of them, as testing
  // every pair would cost the square of the count.
  static constexpr float MAX_COMPARED_FACES = 256.0f;
  static constexpr size_t BLOCK = 32;  // faces

  // Per class: the sum of angle x unit normal (and of the angles), the sum of unit normals
  // (and the count of faces with area).
  struct alignas(32) Fan {
    Float4 weighted, unit;
  };
  struct Entry {  // a face at a crease, as the corner there weighs it
    glm::vec3 normal;
    float angle;
  };

  // A face as the sums take it: its unit normal with w = 1 (all zero for a face without
  // area), the angles at its corners and their classes.
  struct FaceTerm {
    Float4 normal;
    float angle[3];
    uint32_t fan[3];
  };

  // Validates every corner, sums the faces into their classes and gives each corner that
  // lacks a normal its class's. The faces of a window are worked out on every thread, their
  // angles (a long chain of arithmetic each) in blocks, so that one short loop takes a block's
  // corners four at a time; then one thread adds them to their classes in face order, which
  // keeps every sum's rounding what it would be on one thread.
  void sumFaces() {
    fans_.assign(classOf_.count(), Fan{});
    const bool fileNormals = reader_.normalCount() != 0;
    if (classOf_.repeats())
      fileNormals ? sumFacesWith<true, true>() : sumFacesWith<true, false>();
    else
      fileNormals ? sumFacesWith<false, true>() : sumFacesWith<false, false>();
  }

  // Instantiated for files that repeat positions or not, and that have normals or not, so
  // that the common loop (a scan: no repeats, no normals) neither consults a class list nor
  // checks normal indices.
  template <bool Repeats, bool FileNormals>
  void sumFacesWith() {
    const uint32_t* const classList = Repeats ? classOf_.entry(0) : nullptr;
    const auto classAt = [classList](size_t vi) { return Repeats ? size_t{classList[vi]} : vi; };
    const int normalBase = static_cast<int>(reader_.normalCount());
    const size_t positionCount = reader_.positionCount();
    // The weld checks the texture coordinates; normals are checked here, before the indices
    // of generated ones, past the file's, are handed out. Returns the corner's class.
    const auto take = [&](tinyobj::index_t& corner) {
      const size_t c = classAt(reader_.position(corner));
      if (FileNormals) reader_.checkNormal(corner);
      // Without any normal in the file every corner lacks one.
      if (!FileNormals || reader_.lacksNormal(corner))
        corner.normal_index = normalBase + static_cast<int>(c);
      return c;
    };
    // The terms of faces [begin, end) of `faces`.
    const auto termsOf = [&](tinyobj::index_t* faces, size_t begin, size_t end, FaceTerm* terms) {
      Float4 normals[BLOCK];
      alignas(16) float cotangents[3 * BLOCK] = {}, angles[3 * BLOCK];
      size_t faceOf[BLOCK];
      size_t pending = 0;
      const auto flush = [&] {
        for (size_t i = 0; i < 3 * pending; i += 4) {
          Float4 c;
          std::memcpy(&c, &cotangents[i], sizeof c);
          const Float4 a = anglesOfCotangents(c);
          std::memcpy(&angles[i], &a, sizeof a);
        }
        for (size_t f = 0; f < pending; ++f) {
          FaceTerm& term = terms[faceOf[f]];
          term.normal = normals[f];
          for (size_t j = 0; j < 3; ++j) term.angle[j] = angles[3 * f + j];
        }
        pending = 0;
      };
      constexpr size_t AHEAD = 16;  // faces
      for (size_t f = begin; f < end; ++f) {
        tinyobj::index_t* corners = faces + 3 * f;
        // The positions of the face some way ahead, their indices checked.
        if (f + AHEAD < end)
          for (size_t j = 3 * AHEAD; j < 3 * AHEAD + 3; ++j)
            if (const size_t vi = static_cast<uint32_t>(corners[j].vertex_index);
                vi < positionCount)
              fetch(reader_.positionOf(vi), XYZ);
        if (Repeats && f + 2 * AHEAD < end)
          for (size_t j = 6 * AHEAD; j < 6 * AHEAD + 3; ++j)
            if (const size_t vi = static_cast<uint32_t>(corners[j].vertex_index);
                vi < positionCount)
              __builtin_prefetch(&classList[vi]);
        FaceTerm& term = terms[f];
        for (int j = 0; j < 3; ++j) term.fan[j] = static_cast<uint32_t>(take(corners[j]));
        const FaceGeometry face =
            faceGeometry(reader_.positionOf(static_cast<size_t>(corners[0].vertex_index)),
                         reader_.positionOf(static_cast<size_t>(corners[1].vertex_index)),
                         reader_.positionOf(static_cast<size_t>(corners[2].vertex_index)));
        if (!face.hasArea) {
          term.normal = Float4{};
          continue;
        }
        normals[pending] = Float4{face.normal.x, face.normal.y, face.normal.z, 1.0f};
        for (int j = 0; j < 3; ++j) cotangents[3 * pending + j] = face.cotangents[j];
        faceOf[pending] = f;
        if (++pending == BLOCK) flush();
      }
      flush();
    };
    // While the helpers work out one window, the calling thread adds the one before to the
    // sums.
    constexpr size_t WINDOW = size_t{1} << 16;  // faces
    ScratchVector<FaceTerm> terms[2];
    size_t window = 0, pendingCount = 0;
    for (tinyobj::shape_t& shape : shapes_) {
      std::vector<tinyobj::index_t>& corners = shape.mesh.indices;
      const size_t whole = corners.size() - corners.size() % 3;
      for (size_t first = 0; first < whole; first += 3 * WINDOW, ++window) {
        const size_t count = std::min(WINDOW, (whole - first) / 3);
        ScratchVector<FaceTerm>&these = terms[window % 2], &before = terms[(window + 1) % 2];
        if (these.size() < count) these.resize(count);
        workers_.runBeside(
            count, BLOCK,
            [&](unsigned, size_t begin, size_t end) {
              termsOf(&corners[first], begin, end, these.data());
            },
            [&] { addTerms(before.data(), pendingCount); });
        pendingCount = count;
      }
      for (size_t k = whole; k < corners.size(); ++k) take(corners[k]);
    }
    addTerms(terms[(window + 1) % 2].data(), pendingCount);
  }

  // Adds the faces' terms to their classes, in face order.
  void addTerms(const FaceTerm* terms, size_t count) {
    constexpr size_t AHEAD = 32;  // faces
    for (size_t f = 0; f < count; ++f) {
      if (f + AHEAD < count)
        for (int j = 0; j < 3; ++j) __builtin_prefetch(&fans_[terms[f + AHEAD].fan[j]], 1);
      const FaceTerm& term = terms[f];
      if (term.normal[3] == 0.0f) continue;
      for (int j = 0; j < 3; ++j) {
        Fan& fan = fans_[term.fan[j]];
        fan.weighted += term.angle[j] * term.normal;
        fan.unit += term.normal;
      }
    }
  }

  // Each class's normal, and which classes need their faces compared. The faces' unit normals
  // n sum to u, of length |u|, over k faces: then the sum of 1 - dot(n, u / |u|) is k - |u|,
  // so no face is further from the mean than acos(1 - (k - |u|)), and no two are further
  // apart than twice that. Up to the bound below, twice that is 1e-4 (in cosine) inside the
  // crease angle, far more than the floats' rounding in the comparison; the allowance for the
  // sums' own rounding grows with k squared.
  void classNormals() {
    const float spread = 1.0f - std::sqrt((1.0f + COS_CREASE + 1e-4f) / 2.0f);
    const size_t count = fans_.size();
    // Room for the normals made at creases, which on smooth surfaces are few; the list grows
    // past the guess if need be.
    generated_.reserve(count + count / 64 + 64);
    generated_.resize(count);
    creased_.assign((count + 63) / 64, 0);
    // Each chunk whole words of the bits.
    std::vector<size_t> creasedIn(workers_.chunksFor(count), 0);
    workers_.run(count, 64, [&](unsigned chunk, size_t begin, size_t end) {
      for (size_t c = begin; c < end; ++c) {
        const Fan& fan = fans_[c];
        generated_[c] = unitOrZero(glm::vec3(fan.weighted[0], fan.weighted[1], fan.weighted[2]));
        const float k = fan.unit[3];
        if (k > 1.0f && k <= MAX_COMPARED_FACES &&
            k - glm::length(glm::vec3(fan.unit[0], fan.unit[1], fan.unit[2])) + k * k * 1e-6f >
                spread) {
          creased_[c / 64] |= uint64_t{1} << (c % 64);
          ++creasedIn[chunk];
        }
      }
    });
    for (size_t n : creasedIn) creasedCount_ += n;
    ScratchVector<Fan>().swap(fans_);
  }

  // At the creased classes: their faces listed in face order, then a normal of its own for
  // each corner there that lacked one and whose face has area.
  void splitCreases() {
    std::vector<uint32_t> ranks(creased_.size());  // creased classes before each word of bits
    uint32_t rank = 0;
    for (size_t w = 0; w < creased_.size(); ++w) {
      ranks[w] = rank;
      rank += static_cast<uint32_t>(__builtin_popcountll(creased_[w]));
    }
    const auto rankOf = [&](size_t c) {
      const uint64_t below = creased_[c / 64] & ((uint64_t{1} << (c % 64)) - 1);
      return ranks[c / 64] + static_cast<uint32_t>(__builtin_popcountll(below));
    };
    struct Corner {
      tinyobj::index_t* face;  // its face's first corner
      uint32_t rank;           // of its class
      uint8_t slot;            // in its face
    };
    std::vector<Corner> found;
    const uint64_t* bits = creased_.data();
    const auto bit = [bits](size_t c) { return bits[c / 64] >> (c % 64); };
    // One test for the three corners of a face, as nearly every face has none at a crease.
    // Each chunk of a shape's faces lists its own, joined in face order.
    const auto look = [&](auto classAt) {
      for (tinyobj::shape_t& shape : shapes_) {
        tinyobj::index_t* corners = shape.mesh.indices.data();
        const size_t faces = shape.mesh.indices.size() / 3;
        std::vector<std::vector<Corner>> foundIn(workers_.chunksFor(faces));
        workers_.run(faces, 1, [&](unsigned chunk, size_t begin, size_t end) {
          std::vector<Corner>& out = foundIn[chunk];
          for (size_t k = 3 * begin; k < 3 * end; k += 3) {
            const size_t c[3] = {classAt(corners[k]), classAt(corners[k + 1]),
                                 classAt(corners[k + 2])};
            if (((bit(c[0]) | bit(c[1]) | bit(c[2])) & 1) == 0) continue;
            for (uint8_t j = 0; j < 3; ++j)
              if (bit(c[j]) & 1) out.push_back(Corner{&corners[k], rankOf(c[j]), j});
          }
        });
        for (const std::vector<Corner>& part : foundIn)
          found.insert(found.end(), part.begin(), part.end());
      }
    };
    // Two loops, so that the common one has no class list to consult.
    if (classOf_.repeats()) {
      const uint32_t* classes = classOf_.entry(0);
      look([classes](const tinyobj::index_t& i) { return size_t{classes[i.vertex_index]}; });
    } else {
      look([](const tinyobj::index_t& i) { return static_cast<size_t>(i.vertex_index); });
    }
    // Counting sort by class, which keeps the face order within each.
    std::vector<uint32_t> offsets(creasedCount_ + 1, 0);
    for (const Corner& f : found) ++offsets[f.rank + 1];
    for (size_t i = 0; i < creasedCount_; ++i) offsets[i + 1] += offsets[i];
    std::vector<Entry> entries(found.size());
    std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    for (const Corner& f : found) {
      const FaceShape face = shapeOf(f.face);
      entries[cursor[f.rank]++] = Entry{face.normal, face.angle[f.slot]};
    }
    const size_t normalBase = reader_.normalCount();
    for (const Corner& f : found) {
      tinyobj::index_t& corner = f.face[f.slot];
      if (static_cast<size_t>(corner.normal_index) < normalBase) continue;  // the file's
      const FaceShape face = shapeOf(f.face);
      if (!face.hasArea()) continue;  // keeps its class's normal
      glm::vec3 sum(0.0f);
      for (uint32_t e = offsets[f.rank]; e < offsets[f.rank + 1]; ++e)
        if (glm::dot(face.normal, entries[e].normal) >= COS_CREASE)
          sum += entries[e].angle * entries[e].normal;
      if (normalBase + generated_.size() >= INT_MAX) tooManyNormals();
      corner.normal_index = static_cast<int>(normalBase + generated_.size());
      generated_.push_back(unitOrZero(sum));
    }
  }

  FaceShape shapeOf(const tinyobj::index_t* face) const {
    return faceShape(reader_.positionOf(static_cast<size_t>(face[0].vertex_index)),
                     reader_.positionOf(static_cast<size_t>(face[1].vertex_index)),
                     reader_.positionOf(static_cast<size_t>(face[2].vertex_index)));
  }

  // Unit length, scaled first so that a sum of tiny components keeps its direction and an
  // axis comes out exact; zero stays zero.
  static glm::vec3 unitOrZero(glm::vec3 v) {
    const float largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    if (!(largest > 0.0f)) return glm::vec3(0.0f);
    v /= largest;
    return v * (1.0f / std::sqrt(glm::dot(v, v)));
  }

  [[noreturn]] void tooManyNormals() const {
    throw std::runtime_error("More normals than 32-bit indices can number in [" +
                             std::string(filename_) + "]\n");
  }

  std::vector<tinyobj::shape_t>& shapes_;
  const CornerReader& reader_;
  const PositionClasses& classOf_;
  const char* filename_;
  const Workers& workers_;
  ScratchVector<Fan> fans_;
  std::vector<glm::vec3> generated_;  // a normal per class, then those made at creases
  std::vector<uint64_t> creased_;     // a bit per class
  size_t creasedCount_ = 0;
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
                 CornerHash hash, WeldStats* stats, unsigned threads) {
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
  CornerReader reader(attrib, filename);
  size_t cornerCount = 0;
  for (const tinyobj::shape_t& shape : shapes) cornerCount += shape.mesh.indices.size();
  // Corner numbers, run starts and lengths are 32-bit, as the index list is.
  if (cornerCount > UINT32_MAX)
    throw std::runtime_error("More face corners than 32-bit indices can count in [" +
                             std::string(filename) + "]\n");
  mesh.indices.reserve(cornerCount);

  const Workers workers(threads);
  WeldStats weldStats;
  const PositionClasses classOf(attrib.vertices, hash, weldStats, workers);
  std::vector<glm::vec3> generated;
  if (anyLacksNormal(shapes, reader)) {
    generated = NormalGenerator(shapes, reader, classOf, filename, workers).run();
    reader.useGenerated(generated);
  }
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
  ScratchVector<Latest> latest(classOf.count());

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
    // Instantiated with and without a class list, so that the common loop consults none.
    const auto numberCorners = [&](auto repeats) {
      constexpr bool Repeats = decltype(repeats)::value;
      const uint32_t* const classList = Repeats ? classOf.entry(0) : nullptr;
      const auto classAt = [classList](size_t vi) { return Repeats ? size_t{classList[vi]} : vi; };
      for (size_t k = 0; k < corners.size();) {
        const int material = materialOf(k / 3);
        if (material != current) {
          starts.push_back(counter);
          runMaterials.push_back(current);
          current = material;
        }
        for (const size_t end = std::min(k + 3, corners.size()); k < end; ++k) {
          if (const size_t vi = positionAhead(corners, k + AHEAD, reader); vi != NO_POSITION)
            fetch(&latest[classAt(vi)], sizeof(Latest));
          if (Repeats)
            if (const size_t vi = positionAhead(corners, k + 2 * AHEAD, reader); vi != NO_POSITION)
              __builtin_prefetch(&classList[vi]);
          const tinyobj::index_t& corner = corners[k];
          Latest& last = latest[classAt(reader.position(corner))];
          if (last.vertex != NO_VERTEX && last.normal == corner.normal_index &&
              last.texCoord == corner.texcoord_index)
            mesh.indices.push_back(last.vertex);
          else
            mesh.indices.push_back(weld(corner, last));
          ++counter;
        }
      }
    };
    if (classOf.repeats())
      numberCorners(std::true_type{});
    else
      numberCorners(std::false_type{});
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
  mesh.positions.resize(vertexCount);
  mesh.normals.resize(vertexCount);
  mesh.texCoords.resize(vertexCount);
  // Both reads are at random on a scan.
  workers.run(vertexCount, 1, [&](unsigned, size_t begin, size_t end) {
    constexpr size_t AHEAD = 64;
    for (size_t v = begin; v < end; ++v) {
      if (v + AHEAD < end) {
        const tinyobj::index_t& ahead = firstCorners[v + AHEAD];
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

  for (size_t i = 0; i + 1 < starts.size(); ++i)
    mesh.runs.push_back(ObjRun{starts[i], starts[i + 1] - starts[i], runMaterials[i]});
  if (stats) *stats = weldStats;
  return mesh;
}
