#pragma once
// The loader's arrays as the importer's passes read them: a corner at a time, its indices
// checked against the arrays, with the normals made at import after the file's own.
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include <glm/glm.hpp>

constexpr size_t XYZ = 3 * sizeof(float);
constexpr size_t NO_POSITION = SIZE_MAX;

[[noreturn]] inline void badIndex(const char* filename, const char* what, int index, size_t size) {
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

  const char* filename() const { return filename_; }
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

// The position index of corner k, or NO_POSITION past the end or if it is out of range: what
// the passes fetch ahead, before the corner itself is checked.
inline size_t positionAhead(const std::vector<tinyobj::index_t>& corners, size_t k,
                            const CornerReader& reader) {
  if (k >= corners.size()) return NO_POSITION;
  // A negative index turns into one past every position.
  const size_t vi = static_cast<uint32_t>(corners[k].vertex_index);
  return vi < reader.positionCount() ? vi : NO_POSITION;
}
