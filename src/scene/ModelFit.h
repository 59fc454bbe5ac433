#pragma once
// Standing a model somewhere at a given size: the box of its positions and the one uniform
// scale and offset that put that box in place. Uniform, so the model keeps its proportions and
// its normals; worked out in double precision, as the maps are composed before any position is
// rounded to a float again.
#include <vector>

#include <glm/glm.hpp>

struct Box {
  glm::dvec3 min{0.0}, max{0.0};
};

// The box of the positions. Throws std::invalid_argument when there is none or one is not
// finite (such a model has no size to fit).
Box boundingBox(const std::vector<glm::vec3>& positions);

// p -> scale * p + offset.
struct UniformMap {
  double scale = 1.0;
  glm::dvec3 offset{0.0};
  glm::dvec3 operator()(const glm::dvec3& p) const { return scale * p + offset; }
};
// The map that applies `second` after `first`.
UniformMap then(const UniformMap& first, const UniformMap& second);
// Throws std::invalid_argument for a scale of 0.
UniformMap inverse(const UniformMap& map);

// Where a box is to stand: the middle of its base (the centre of its footprint, at the height
// it stands on) and its height.
struct Stand {
  glm::dvec3 baseCentre{0.0};
  double height = 1.0;
};

// The map that makes `box` as tall as `stand.height` with the middle of its base on
// `stand.baseCentre`. Throws std::invalid_argument for a box of zero height (a flat model has
// no scale that makes it tall).
UniformMap standOn(const Box& box, const Stand& stand);
