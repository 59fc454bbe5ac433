#include "scene/ModelFit.h"

#include <cmath>
#include <stdexcept>

Box boundingBox(const std::vector<glm::vec3>& positions) {
  if (positions.empty()) throw std::invalid_argument("has no positions");
  Box box{glm::dvec3(positions[0]), glm::dvec3(positions[0])};
  for (const glm::vec3& p : positions) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
      throw std::invalid_argument("has positions that are not finite numbers");
    box.min = glm::min(box.min, glm::dvec3(p));
    box.max = glm::max(box.max, glm::dvec3(p));
  }
  return box;
}

UniformMap then(const UniformMap& first, const UniformMap& second) {
  return {second.scale * first.scale, second.scale * first.offset + second.offset};
}

UniformMap inverse(const UniformMap& map) {
  if (map.scale == 0.0) throw std::invalid_argument("a scale of 0 has no inverse");
  return {1.0 / map.scale, -map.offset / map.scale};
}

UniformMap standOn(const Box& box, const Stand& stand) {
  const double height = box.max.y - box.min.y;
  if (!(height > 0.0))
    throw std::invalid_argument("has zero height (all its positions lie in one level plane)");
  const double scale = stand.height / height;
  const glm::dvec3 base(0.5 * (box.min.x + box.max.x), box.min.y, 0.5 * (box.min.z + box.max.z));
  return {scale, stand.baseCentre - scale * base};
}
