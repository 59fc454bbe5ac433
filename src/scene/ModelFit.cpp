#include "scene/ModelFit.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

Box boundingBox(const std::vector<glm::vec3>& positions, const glm::dmat3& rotation) {
  if (positions.empty()) throw std::invalid_argument("has no positions");
  Box box{glm::dvec3(std::numeric_limits<double>::infinity()),
          glm::dvec3(-std::numeric_limits<double>::infinity())};
  for (const glm::vec3& p : positions) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      throw std::invalid_argument("has positions that are not finite numbers");
    const glm::dvec3 turned = rotation * glm::dvec3(p);
    box.min = glm::min(box.min, turned);
    box.max = glm::max(box.max, turned);
  }
  return box;
}

UniformMap then(const UniformMap& first, const UniformMap& second) {
  return {second.scale * first.scale, second(first.offset), second.rotation * first.rotation};
}

UniformMap inverse(const UniformMap& map) {
  if (map.scale == 0.0) throw std::invalid_argument("a scale of 0 has no inverse");
  const glm::dmat3 back = glm::transpose(map.rotation);
  return {1.0 / map.scale, -(back * map.offset) / map.scale, back};
}

namespace {
// cos and sin of `degrees`, exact at multiples of 90 so that quarter turns move no number.
glm::dvec2 cosSin(double degrees) {
  const double quarters = degrees / 90.0;
  if (quarters == std::round(quarters)) {
    static const double COS[4] = {1.0, 0.0, -1.0, 0.0};
    const int q = static_cast<int>(std::fmod(std::fmod(quarters, 4.0) + 4.0, 4.0));
    return {COS[q], COS[(q + 3) % 4]};
  }
  const double radians = degrees * std::acos(-1.0) / 180.0;
  return {std::cos(radians), std::sin(radians)};
}
}  // namespace

glm::ivec3 frontOf(const Facing& facing) {
  if (facing.front != glm::ivec3(0)) return facing.front;
  return facing.up.z != 0 ? glm::ivec3(0, -1, 0) : glm::ivec3(0, 0, 1);
}

glm::dmat3 rotationOf(const Facing& facing) {
  const glm::dvec3 up(facing.up), front(frontOf(facing));
  if (glm::dot(up, up) != 1.0 || glm::dot(front, front) != 1.0 || glm::dot(up, front) != 0.0)
    throw std::invalid_argument("the front is not perpendicular to the up axis");
  // Rows: the model's axes that become the scene's x, y and z.
  const glm::dmat3 upright = glm::transpose(glm::dmat3(-glm::cross(up, front), up, -front));
  const glm::dvec2 cs = cosSin(facing.turn);
  // Columns: where the scene's x, y and z go under the turn about y.
  const glm::dmat3 turn(cs.x, 0.0, -cs.y, 0.0, 1.0, 0.0, cs.y, 0.0, cs.x);
  return turn * upright;
}

UniformMap standOn(const Box& box, const Stand& stand) {
  const glm::dvec3 size = box.max - box.min;
  if (!(size.y > 0.0))
    throw std::invalid_argument("has zero height (all its positions lie in one level plane)");
  const glm::dvec3& c = stand.baseCentre;
  // How far the footprint may reach from its centre, across (x) and along the view (z).
  const double roomX = std::min(c.x - stand.floorMin.x, stand.floorMax.x - c.x);
  const double roomZ =
      std::min(c.z - std::max(stand.floorMin.y, stand.nearestZ), stand.floorMax.y - c.z);
  double scale = stand.height / size.y;
  if (size.x > 0.0) scale = std::min(scale, 2.0 * roomX / size.x);
  if (size.z > 0.0) scale = std::min(scale, 2.0 * roomZ / size.z);
  const glm::dvec3 base(0.5 * (box.min.x + box.max.x), box.min.y, 0.5 * (box.min.z + box.max.z));
  return {scale, c - scale * base};
}
