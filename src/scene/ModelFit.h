#pragma once
// Standing a model somewhere at a given size: the box of its positions and the one rotation,
// uniform scale and offset that put that box in place. A rotation and a uniform scale, so the
// model keeps its proportions and its normals only turn; worked out in double precision, as
// the maps are composed before any position is rounded to a float again.
#include <limits>
#include <vector>

#include <glm/glm.hpp>

struct Box {
  glm::dvec3 min{0.0}, max{0.0};
};

// The box of the positions, each turned by `rotation` first. Throws std::invalid_argument when
// there is none or one is not finite (such a model has no size to fit).
Box boundingBox(const std::vector<glm::vec3>& positions,
                const glm::dmat3& rotation = glm::dmat3(1.0));

// p -> scale * rotation * p + offset.
struct UniformMap {
  double scale = 1.0;
  glm::dvec3 offset{0.0};
  glm::dmat3 rotation{1.0};
  glm::dvec3 operator()(const glm::dvec3& p) const { return scale * (rotation * p) + offset; }
};
// The map that applies `second` after `first`.
UniformMap then(const UniformMap& first, const UniformMap& second);
// Throws std::invalid_argument for a scale of 0.
UniformMap inverse(const UniformMap& map);

// Which way a model was authored: the axis of its own that is up, the one its front faces
// (each a signed unit axis), and how far it is to be turned further about up, in degrees.
// A front of 0 is the usual one: +z, or -y for a model whose up is z, as Z-up tools have it.
struct Facing {
  glm::ivec3 up{0, 1, 0};
  glm::ivec3 front{0};
  double turn = 0.0;
};
// The front `facing` means, its default settled.
glm::ivec3 frontOf(const Facing& facing);
// The rotation that stands such a model upright (its up to +y) with its front to -z, the side
// a camera looking along +z sees, then turns it by `turn` counter-clockwise seen from above, so
// that 90 brings its right side round to -z. Multiples of 90 turn exactly. Throws
// std::invalid_argument when up and front are not two perpendicular unit axes.
glm::dmat3 rotationOf(const Facing& facing);

// Where a box is to stand and how large it may be: the middle of its base (the centre of its
// footprint, at the height it stands on), its height, the rectangle in x and z its footprint
// must stay on, and the least z any of it may reach.
struct Stand {
  glm::dvec3 baseCentre{0.0};
  double height = 1.0;
  glm::dvec2 floorMin{-std::numeric_limits<double>::infinity()};
  glm::dvec2 floorMax{std::numeric_limits<double>::infinity()};
  double nearestZ = -std::numeric_limits<double>::infinity();
};

// The map that stands `box` with the middle of its base on `stand.baseCentre`, scaled
// uniformly to `stand.height`, or less where that would take its footprint off the floor's
// rectangle or any of it nearer than `stand.nearestZ`. Throws std::invalid_argument for a box
// of zero height (a level model would lie in the floor's plane).
UniformMap standOn(const Box& box, const Stand& stand);
