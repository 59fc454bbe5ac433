#pragma once
// Vertex de-duplication. PositionClasses says which position indices hold equal floats;
// VertexWeld numbers the corners into vertices, a corner joining an earlier one only when all
// eight floats agree, whatever its indices. Vertices are numbered in first-seen order.
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <tiny_obj_loader.h>

#include "scene/ImportKernels.h"
#include "scene/ObjCorners.h"
#include "scene/ObjImport.h"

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

// The usual hash of a position as a corner with a zero normal and coordinate: the zeros' hash
// is 0, which leaves their steps a mix of the seed alone.
inline uint64_t positionHash(const float* p) {
  uint64_t seed = 0;
  for (int i = 0; i < 3; ++i) seed ^= floatHash(p[i]) + 0x9e3779b9ull + (seed << 6) + (seed >> 2);
  for (int i = 3; i < 8; ++i) seed ^= 0x9e3779b9ull + (seed << 6) + (seed >> 2);
  return seed;
}

// The replaceable hash, inlined when it is the usual one.
inline uint64_t hashWith(CornerHash hash, const float (&c)[8]) {
  return hash == hashCorner ? inlineCornerHash(c) : hash(c);
}

constexpr uint32_t NO_VERTEX = 0xffffffffu;

// Equal in the sense of std::hash<float>: +0 and -0 are one value, anything else (NaN
// included) compares by its bits, so equal corners always have equal keys.
inline bool sameFloat(float a, float b) {
  uint32_t ba, bb;
  std::memcpy(&ba, &a, sizeof ba);
  std::memcpy(&bb, &b, sizeof bb);
  return ba == bb || (a == 0.0f && b == 0.0f);
}

inline bool sameCorner(const float (&a)[8], const float (&b)[8]) {
  for (int i = 0; i < 8; ++i)
    if (!sameFloat(a[i], b[i])) return false;
  return true;
}

// The top bits of a multiply, which depend on every bit of the hash. The low bits of a
// product depend only on the low bits of its factor, and a file can make those agree for all
// its corners; it can make whole 32-bit keys agree nearly as cheaply, which is why a place
// comes from all 64 bits.
inline size_t slotOf(uint64_t h, int shift) {
  return static_cast<size_t>((h * 0x9e3779b97f4a7c15ull) >> shift);
}

// The smallest power of two of at least twice `count` slots (so a table stays at most half
// full), as that count and 64 minus its logarithm.
inline std::pair<size_t, int> tableSize(size_t count) {
  size_t capacity = 16;
  int shift = 60;
  for (; capacity < 2 * count; capacity *= 2) --shift;
  return {capacity, shift};
}

inline void countLookup(WeldStats& stats, uint64_t probes) {
  ++stats.lookups;
  stats.probes += probes;
  stats.longestProbe = std::max(stats.longestProbe, probes);
}

// Which position indices hold equal floats: classes are numbered in the order of their first
// index, so that what is kept per class is sized by the distinct positions. A file rarely
// repeats a position, and then every index is its own class and no list is kept. Positions
// are hashed as corners with a zero normal and coordinate, so a replaced corner hash forces
// collisions here too.
class PositionClasses {
 public:
  PositionClasses(const std::vector<float>& xyz, CornerHash hash, WeldStats& stats,
                  const Workers& workers);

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
  uint32_t insert(const float (&c)[8], uint32_t vertex);

 private:
  struct Slot {
    uint64_t hash;
    uint32_t vertex;  // NO_VERTEX: empty
  };

  void grow();

  const CornerReader& reader_;
  const std::vector<tinyobj::index_t>& firstCorners_;
  CornerHash hash_;
  WeldStats& stats_;
  std::vector<Slot> slots_;
  int shift_;  // 64 - log2(slot count)
  size_t size_ = 0;
};

// Numbers the corners into vertices in the order they come. The vertex last used by each
// position class is kept with that corner's normal and coordinate indices. A class without one
// has no vertex yet, so a corner of it is new without any lookup: the table is only needed
// where one position has several vertices (seams), and it holds exactly those that are no
// longer a class's latest. One index triple always reads the same eight floats, so a corner
// repeating the latest triple is its vertex.
class VertexWeld {
 public:
  // `expected` vertices are made room for; the list grows past the guess if need be.
  VertexWeld(const CornerReader& reader, size_t classes, CornerHash hash, WeldStats& stats,
             size_t expected);

  // Starts fetching what numbering a corner of class `c` reads.
  void fetchClass(size_t c) const { fetch(&latest_[c], sizeof(Latest)); }

  // The vertex of a corner of class `c`, whose position index is checked.
  uint32_t number(const tinyobj::index_t& corner, size_t c) {
    Latest& last = latest_[c];
    if (last.vertex != NO_VERTEX && last.normal == corner.normal_index &&
        last.texCoord == corner.texcoord_index)
      return last.vertex;
    return weld(corner, last);
  }

  // Each vertex's first corner, which its floats are read through.
  const std::vector<tinyobj::index_t>& firstCorners() const { return firstCorners_; }

 private:
  struct Latest {
    uint32_t vertex = NO_VERTEX;
    int normal = 0, texCoord = 0;
  };
  uint32_t weld(const tinyobj::index_t& corner, Latest& last);

  const CornerReader& reader_;
  std::vector<tinyobj::index_t> firstCorners_;
  VertexTable table_;
  ScratchVector<Latest> latest_;
};
