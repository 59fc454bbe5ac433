#pragma once
// GL's cube-map faces, for the tests that look into the sky cube or the light cubes from a
// chosen direction.
#include <glm/glm.hpp>

// The direction that GL's cube-map selection sends to face coordinates (sc, tc) in [-1, 1] of
// `face` (in GL's order +X, -X, +Y, -Y, +Z, -Z): OpenGL's cube-map face-selection table,
// inverted.
inline glm::vec3 cubeDirection(int face, float sc, float tc) {
  switch (face) {
    case 0:
      return {1.0f, -tc, -sc};
    case 1:
      return {-1.0f, -tc, sc};
    case 2:
      return {sc, 1.0f, tc};
    case 3:
      return {sc, -1.0f, -tc};
    case 4:
      return {sc, -tc, 1.0f};
    default:
      return {-sc, -tc, -1.0f};
  }
}
