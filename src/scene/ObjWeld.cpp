/*
 * Gives equal positions one class number and corners with equal floats one vertex number. The
 * classes are settled once, with the hashing spread over the workers and the numbering done
 * serially. Corners then arrive one by one, and weld takes those that do not repeat their class's
 * latest index triple, turning to the hash table only when the class already has a vertex.
 */
#include "scene/ObjWeld.h"

#include <stdexcept>
#include <string>

uint64_t hashCorner(const float (&c)[8]) {
  return inlineCornerHash(c);
}

PositionClasses::PositionClasses(const std::vector<float>& xyz, CornerHash hash, WeldStats& stats,
                                 const Workers& workers) {
  const size_t count = xyz.size() / 3;
  // All hashes first, on every thread, so that each insert's slot is fetched some positions
  // ahead, and then, once it has arrived, the position already there (a file written as
  // separate triangles repeats nearly every position). The classes are handed out in index
  // order, on one thread.
  ScratchVector<uint64_t> hashes(count);
  workers.run(count, 1, [&](unsigned, size_t begin, size_t end) {
    if (hash == hashCorner) {
      for (size_t i = begin; i < end; ++i) hashes[i] = positionHash(&xyz[3 * i]);
      return;
    }
    for (size_t i = begin; i < end; ++i) {
      const float c[8] = {xyz[3 * i], xyz[3 * i + 1], xyz[3 * i + 2]};
      hashes[i] = hash(c);
    }
  });
  // This table never grows, so it is sized for every position being distinct: 100 positions give
  // 256 slots and a shift of 56. At least half the slots stay empty, which ends the probe loop
  // below.
  const auto [capacity, shift] = tableSize(count);
  ScratchVector<uint32_t> slots(capacity, NO_VERTEX);  // first index of each class
  const size_t mask = capacity - 1;
  classes_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (i + 2 * ahead::POSITIONS < count)
      __builtin_prefetch(&slots[slotOf(hashes[i + 2 * ahead::POSITIONS], shift)]);
    if (i + ahead::POSITIONS < count) {
      // Only a hint: the home slot may hold a colliding class or be filled later, and the result
      // is the same.
      const size_t j = slots[slotOf(hashes[i + ahead::POSITIONS], shift)];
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
      // A slot holds a position index, not a class number. For positions A, A, B, B the slots hold
      // 0 and 2 while the classes are 0, 0, 1, 1.
      classes_[i] = classes_[slots[s]];
    }
  }
  // An empty list is what repeats() tests, and the swap also releases the memory, which clear()
  // would keep.
  if (classCount_ == count) std::vector<uint32_t>().swap(classes_);
}

uint32_t VertexTable::insert(const float (&c)[8], uint32_t vertex) {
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
  // With 16 slots the ninth vertex triggers growth, so a probe finds an empty slot to stop at.
  if (++size_ * 2 > slots_.size()) grow();
  return vertex;
}

void VertexTable::grow() {
  std::vector<Slot> old(slots_.size() * 2, Slot{0, NO_VERTEX});
  old.swap(slots_);
  --shift_;
  const size_t mask = slots_.size() - 1;
  for (const Slot& s : old) {
    if (s.vertex == NO_VERTEX) continue;
    // The stored hash is enough: entries are already distinct, and the newest vertex may not be in
    // firstCorners_ yet, so its floats could not be read here.
    size_t i = slotOf(s.hash, shift_);
    while (slots_[i].vertex != NO_VERTEX) i = (i + 1) & mask;
    slots_[i] = s;
  }
}

VertexWeld::VertexWeld(const CornerReader& reader, size_t classes, CornerHash hash,
                       WeldStats& stats, size_t expected)
    : reader_(reader), table_(reader, firstCorners_, hash, stats), latest_(classes) {
  firstCorners_.reserve(expected);
}

uint32_t VertexWeld::weld(const tinyobj::index_t& corner, Latest& last) {
  reader_.check(corner);
  if (firstCorners_.size() >= NO_VERTEX)
    throw std::runtime_error("More distinct vertices than 32-bit indices can number in [" +
                             std::string(reader_.filename()) + "]\n");
  const uint32_t fresh = static_cast<uint32_t>(firstCorners_.size());
  uint32_t vertex = fresh;
  if (last.vertex != NO_VERTEX) {
    float c[8], previous[8];
    reader_.read(corner, c);
    reader_.read(firstCorners_[last.vertex], previous);
    // Different indices can still read equal floats (-1 and an index into an empty array).
    if (sameCorner(c, previous)) return last.vertex;
    // The class's latest vertex joins the table as it stops being the latest.
    table_.insert(previous, last.vertex);
    // Either insert may find its vertex already stored. For corners X, Y, X at one position, X
    // becomes 0 without the table; Y stores 0, then itself as 1; the second X finds 1 stored and
    // gets 0 back.
    vertex = table_.insert(c, fresh);
  }
  if (vertex == fresh) firstCorners_.push_back(corner);
  last = Latest{vertex, corner.normal_index, corner.texcoord_index};
  return vertex;
}
