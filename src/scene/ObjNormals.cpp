#include "scene/ObjNormals.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// A face's unit normal and, for each corner, the cotangent of its angle (the dot product of
// the corner's two edges over twice the area), in double precision up to there: no finite
// position overflows it. Zero area for no area, or for positions that are not finite. Asked
// for the normal only, the cotangents stay zero.
struct FaceGeometry {
  glm::vec3 normal{0.0f};
  float cotangents[3] = {0.0f, 0.0f, 0.0f};
  bool hasArea = false;
};

[[gnu::always_inline]] inline FaceGeometry faceGeometry(const float* a, const float* b,
                                                        const float* c, bool normalOnly = false) {
  const glm::dvec3 p0(a[0], a[1], a[2]), p1(b[0], b[1], b[2]), p2(c[0], c[1], c[2]);
  const glm::dvec3 e01 = p1 - p0, e02 = p2 - p0, e12 = p2 - p1;
  const glm::dvec3 n = glm::cross(e01, e02);
  const double length2 = glm::dot(n, n);
  FaceGeometry out;
  // Zero for no area, infinite or NaN for positions that are not finite.
  if (!(length2 > 0.0) || !std::isfinite(length2)) return out;
  const double twiceArea = std::sqrt(length2), inverse = 1.0 / twiceArea;
  out.normal = glm::vec3(n / twiceArea);
  out.hasArea = true;
  if (normalOnly) return out;
  out.cotangents[0] = static_cast<float>(glm::dot(e01, e02) * inverse);
  out.cotangents[1] = static_cast<float>(-glm::dot(e01, e12) * inverse);
  out.cotangents[2] = static_cast<float>(glm::dot(e02, e12) * inverse);
  return out;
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

bool anyLacksNormal(const std::vector<tinyobj::shape_t>& shapes, const CornerReader& reader) {
  for (const tinyobj::shape_t& shape : shapes)
    for (const tinyobj::index_t& corner : shape.mesh.indices)
      if (reader.lacksNormal(corner)) return true;
  return false;
}

namespace {

// One pass over the faces adds each face's weighted normal to the classes of its three
// positions. Where a class's faces all lie close to their mean (their unit normals' sum is
// nearly as long as their count, or else each face within half the crease angle of it), every
// pair of them is within the crease angle, so each corner there sums them all and gets the
// class's normal: nearly every class of a smooth or a noisy surface, which then needs no list
// of its faces. Only the classes at creases have their faces listed, and each of their corners
// sums the faces near its own.
class NormalGenerator {
 public:
  NormalGenerator(std::vector<tinyobj::shape_t>& shapes, const CornerReader& reader,
                  const PositionClasses& classOf, const Workers& workers)
      : shapes_(shapes), reader_(reader), classOf_(classOf), workers_(workers) {}

  std::vector<glm::vec3> run() {
    if (reader_.normalCount() + classOf_.count() > INT_MAX) tooManyNormals();
    sumFaces();
    classNormals();
    if (creasedCount_ != 0) narrowCreases();
    ScratchVector<Fan>().swap(fans_);
    if (creasedCount_ != 0) splitCreases();
    return std::move(generated_);
  }

 private:
  // Within 60 degrees: the test of a face against a corner's own.
  static constexpr float COS_CREASE = 0.5f;
  // Beyond this many faces a position's corners take the sum over all of them, as testing
  // every pair would cost the square of the count.
  static constexpr float MAX_COMPARED_FACES = 256.0f;
  static constexpr size_t BLOCK = 32;                // faces
  static constexpr size_t WINDOW = size_t{1} << 16;  // faces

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
  // Faces with area whose angles are still to be worked out, a block at a time, so that one
  // short loop takes the block's corners four at a time.
  struct PendingFaces {
    Float4 normals[BLOCK];
    alignas(16) float cotangents[3 * BLOCK] = {}, angles[3 * BLOCK];
    size_t faceOf[BLOCK];
    size_t count = 0;

    // Whether the block is full.
    bool add(size_t f, const FaceGeometry& face) {
      normals[count] = Float4{face.normal.x, face.normal.y, face.normal.z, 1.0f};
      for (int j = 0; j < 3; ++j) cotangents[3 * count + j] = face.cotangents[j];
      faceOf[count] = f;
      return ++count == BLOCK;
    }
    void flush(FaceTerm* terms) {
      anglesOfCotangents(cotangents, angles, 3 * count);
      for (size_t f = 0; f < count; ++f) {
        FaceTerm& term = terms[faceOf[f]];
        term.normal = normals[f];
        for (size_t j = 0; j < 3; ++j) term.angle[j] = angles[3 * f + j];
      }
      count = 0;
    }
  };
  // A corner at a crease, with its face's shape.
  struct Corner {
    tinyobj::index_t* face;  // its face's first corner
    FaceShape shape;
    uint32_t rank;  // of its class
    uint8_t slot;   // in its face
  };

  // Validates every corner, sums the faces into their classes and gives each corner that
  // lacks a normal its class's.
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
  // checks normal indices. The faces of a window are worked out on every thread; then one
  // thread adds them to their classes in face order, which keeps every sum's rounding what
  // it would be on one thread.
  template <bool Repeats, bool FileNormals>
  void sumFacesWith() {
    Windows<FaceTerm> windows(workers_);
    const auto add = [this](const FaceTerm* terms, size_t count) { addTerms(terms, count); };
    for (tinyobj::shape_t& shape : shapes_) {
      std::vector<tinyobj::index_t>& corners = shape.mesh.indices;
      const size_t whole = corners.size() / 3;
      windows.run(
          whole, WINDOW, BLOCK,
          [&](size_t first, size_t begin, size_t end, FaceTerm* terms) {
            termsOf<Repeats, FileNormals>(&corners[3 * first], begin, end, terms);
          },
          add);
      for (size_t k = 3 * whole; k < corners.size(); ++k) take<Repeats, FileNormals>(corners[k]);
    }
    windows.finish(add);
  }

  template <bool Repeats>
  size_t classAt(size_t vi) const {
    return Repeats ? size_t{*classOf_.entry(vi)} : vi;
  }

  // The corner's class. The weld checks the texture coordinates; normals are checked here,
  // before the indices of generated ones, past the file's, are handed out.
  template <bool Repeats, bool FileNormals>
  size_t take(tinyobj::index_t& corner) const {
    const size_t c = classAt<Repeats>(reader_.position(corner));
    if (FileNormals) reader_.checkNormal(corner);
    // Without any normal in the file every corner lacks one.
    if (!FileNormals || reader_.lacksNormal(corner))
      corner.normal_index = static_cast<int>(reader_.normalCount()) + static_cast<int>(c);
    return c;
  }

  // Starts fetching the positions of face `f`, and its classes twice as far ahead, their
  // indices checked.
  template <bool Repeats>
  void fetchFaces(const tinyobj::index_t* faces, size_t f, size_t end) const {
    const size_t positionCount = reader_.positionCount();
    for (size_t j = 0; j < 3 && f + ahead::FACES < end; ++j)
      if (const size_t vi = static_cast<uint32_t>(faces[3 * (f + ahead::FACES) + j].vertex_index);
          vi < positionCount)
        fetch(reader_.positionOf(vi), XYZ);
    for (size_t j = 0; Repeats && j < 3 && f + 2 * ahead::FACES < end; ++j)
      if (const size_t vi =
              static_cast<uint32_t>(faces[3 * (f + 2 * ahead::FACES) + j].vertex_index);
          vi < positionCount)
        __builtin_prefetch(classOf_.entry(vi));
  }

  // The terms of faces [begin, end) of `faces`.
  template <bool Repeats, bool FileNormals>
  void termsOf(tinyobj::index_t* faces, size_t begin, size_t end, FaceTerm* terms) const {
    PendingFaces pending;
    for (size_t f = begin; f < end; ++f) {
      fetchFaces<Repeats>(faces, f, end);
      tinyobj::index_t* corners = faces + 3 * f;
      FaceTerm& term = terms[f];
      for (int j = 0; j < 3; ++j)
        term.fan[j] = static_cast<uint32_t>(take<Repeats, FileNormals>(corners[j]));
      const FaceGeometry face =
          faceGeometry(reader_.positionOf(static_cast<size_t>(corners[0].vertex_index)),
                       reader_.positionOf(static_cast<size_t>(corners[1].vertex_index)),
                       reader_.positionOf(static_cast<size_t>(corners[2].vertex_index)));
      if (!face.hasArea)
        term.normal = Float4{};
      else if (pending.add(f, face))
        pending.flush(terms);
    }
    pending.flush(terms);
  }

  // Adds the faces' terms to their classes, in face order.
  void addTerms(const FaceTerm* terms, size_t count) {
    for (size_t f = 0; f < count; ++f) {
      if (f + ahead::TERMS < count)
        for (int j = 0; j < 3; ++j) __builtin_prefetch(&fans_[terms[f + ahead::TERMS].fan[j]], 1);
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
  }

  // A class the bound above leaves creased may still have every face within half the crease
  // angle of their mean direction (with the same allowance), and then every pair of them
  // within the crease angle: each corner there sums every face, which is its class's normal to
  // the bit. One more look at the faces of those classes clears the ones whose faces all lie
  // that close. Scanner noise leaves many such classes.
  void narrowCreases() {
    const size_t count = fans_.size();
    std::vector<glm::vec3> means(count);  // of the creased classes, zero where there is none
    forEachBit(creased_, [&](size_t c) {
      const glm::vec3 sum(fans_[c].unit[0], fans_[c].unit[1], fans_[c].unit[2]);
      const float length = glm::length(sum);
      means[c] = length > 0.0f ? sum / length : glm::vec3(0.0f);
    });
    std::unique_ptr<std::atomic<uint8_t>[]> far(new std::atomic<uint8_t>[count]());
    if (classOf_.repeats())
      markFarFaces<true>(means, far.get());
    else
      markFarFaces<false>(means, far.get());
    forEachBit(creased_, [&](size_t c) {
      if (far[c].load(std::memory_order_relaxed)) return;
      creased_[c / 64] &= ~(uint64_t{1} << (c % 64));
      --creasedCount_;
    });
  }

  // Marks the creased classes that have a face with area further than half the crease angle
  // from their mean direction.
  template <bool Repeats>
  void markFarFaces(const std::vector<glm::vec3>& means, std::atomic<uint8_t>* far) const {
    const float nearMean = std::sqrt((1.0f + COS_CREASE + 1e-4f) / 2.0f);
    const uint64_t* bits = creased_.data();
    const auto bit = [bits](size_t c) { return bits[c / 64] >> (c % 64); };
    for (tinyobj::shape_t& shape : shapes_) {
      const tinyobj::index_t* corners = shape.mesh.indices.data();
      workers_.run(shape.mesh.indices.size() / 3, 1, [&](unsigned, size_t begin, size_t end) {
        for (size_t k = 3 * begin; k < 3 * end; k += 3) {
          const size_t c[3] = {classAt<Repeats>(static_cast<size_t>(corners[k].vertex_index)),
                               classAt<Repeats>(static_cast<size_t>(corners[k + 1].vertex_index)),
                               classAt<Repeats>(static_cast<size_t>(corners[k + 2].vertex_index))};
          if (((bit(c[0]) | bit(c[1]) | bit(c[2])) & 1) == 0) continue;
          const FaceGeometry face = normalOf(&corners[k]);
          if (!face.hasArea) continue;
          for (const size_t j : c)
            if ((bit(j) & 1) && !(glm::dot(face.normal, means[j]) >= nearMean))
              far[j].store(1, std::memory_order_relaxed);
        }
      });
    }
  }

  // At the creased classes: their faces listed in face order, then a normal of its own for
  // each corner there that lacked one and whose face has area.
  void splitCreases() {
    const std::vector<Corner> found = cornersAtCreases(BitRanks(creased_));
    // Counting sort by class, which keeps the face order within each.
    std::vector<uint32_t> offsets(creasedCount_ + 1, 0);
    for (const Corner& f : found) ++offsets[f.rank + 1];
    for (size_t i = 0; i < creasedCount_; ++i) offsets[i + 1] += offsets[i];
    std::vector<Entry> entries(found.size());
    std::vector<uint32_t> cursor(offsets.begin(), offsets.end() - 1);
    for (const Corner& f : found)
      entries[cursor[f.rank]++] = Entry{f.shape.normal, f.shape.angle[f.slot]};
    giveOwnNormals(found, offsets, entries);
  }

  // The corners at creased classes, in face order. Two loops, so that the common one has no
  // class list to consult.
  std::vector<Corner> cornersAtCreases(const BitRanks& creased) const {
    std::vector<Corner> found;
    if (classOf_.repeats())
      findCorners<true>(creased, found);
    else
      findCorners<false>(creased, found);
    return found;
  }

  // One test for the three corners of a face, as nearly every face has none at a crease.
  // Each chunk of a shape's faces lists its own, joined in face order.
  template <bool Repeats>
  void findCorners(const BitRanks& creased, std::vector<Corner>& found) const {
    for (tinyobj::shape_t& shape : shapes_) {
      tinyobj::index_t* corners = shape.mesh.indices.data();
      const size_t faces = shape.mesh.indices.size() / 3;
      std::vector<std::vector<Corner>> foundIn(workers_.chunksFor(faces));
      workers_.run(faces, 1, [&](unsigned chunk, size_t begin, size_t end) {
        std::vector<Corner>& out = foundIn[chunk];
        for (size_t k = 3 * begin; k < 3 * end; k += 3) {
          const size_t c[3] = {classAt<Repeats>(static_cast<size_t>(corners[k].vertex_index)),
                               classAt<Repeats>(static_cast<size_t>(corners[k + 1].vertex_index)),
                               classAt<Repeats>(static_cast<size_t>(corners[k + 2].vertex_index))};
          if (((creased.bit(c[0]) | creased.bit(c[1]) | creased.bit(c[2])) & 1) == 0) continue;
          const FaceShape shape = shapeOf(&corners[k]);
          for (uint8_t j = 0; j < 3; ++j)
            if (creased.bit(c[j]) & 1)
              out.push_back(Corner{&corners[k], shape, creased.rankOf(c[j]), j});
        }
      });
      for (const std::vector<Corner>& part : foundIn)
        found.insert(found.end(), part.begin(), part.end());
    }
  }

  // The normals of the corners at creases, worked out on every thread; their numbers are
  // handed out in the corners' order.
  void giveOwnNormals(const std::vector<Corner>& found, const std::vector<uint32_t>& offsets,
                      const std::vector<Entry>& entries) {
    const size_t normalBase = reader_.normalCount();
    std::vector<glm::vec3> own(found.size());
    std::vector<uint8_t> made(found.size(), 0);
    workers_.run(found.size(), 1, [&](unsigned, size_t begin, size_t end) {
      for (size_t i = begin; i < end; ++i) {
        const Corner& f = found[i];
        if (static_cast<size_t>(f.face[f.slot].normal_index) < normalBase) continue;  // the file's
        const FaceShape& face = f.shape;
        if (!face.hasArea()) continue;  // keeps its class's normal
        glm::vec3 sum(0.0f);
        bool all = true;
        for (uint32_t e = offsets[f.rank]; e < offsets[f.rank + 1]; ++e)
          if (glm::dot(face.normal, entries[e].normal) >= COS_CREASE)
            sum += entries[e].angle * entries[e].normal;
          else
            all = entries[e].angle == 0.0f && all;
        // Summed over every face there with area, in face order, it is its class's normal,
        // to the bit: the corner keeps that one.
        if (all) continue;
        own[i] = unitOrZero(sum);
        made[i] = 1;
      }
    });
    for (size_t i = 0; i < found.size(); ++i) {
      if (!made[i]) continue;
      if (normalBase + generated_.size() >= INT_MAX) tooManyNormals();
      found[i].face[found[i].slot].normal_index = static_cast<int>(normalBase + generated_.size());
      generated_.push_back(own[i]);
    }
  }

  FaceGeometry normalOf(const tinyobj::index_t* face) const {
    return faceGeometry(reader_.positionOf(static_cast<size_t>(face[0].vertex_index)),
                        reader_.positionOf(static_cast<size_t>(face[1].vertex_index)),
                        reader_.positionOf(static_cast<size_t>(face[2].vertex_index)), true);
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
                             std::string(reader_.filename()) + "]\n");
  }

  std::vector<tinyobj::shape_t>& shapes_;
  const CornerReader& reader_;
  const PositionClasses& classOf_;
  const Workers& workers_;
  ScratchVector<Fan> fans_;
  std::vector<glm::vec3> generated_;  // a normal per class, then those made at creases
  std::vector<uint64_t> creased_;     // a bit per class
  size_t creasedCount_ = 0;
};

}  // namespace

std::vector<glm::vec3> generateNormals(std::vector<tinyobj::shape_t>& shapes,
                                       const CornerReader& reader, const PositionClasses& classOf,
                                       const Workers& workers) {
  return NormalGenerator(shapes, reader, classOf, workers).run();
}
