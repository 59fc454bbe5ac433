#pragma once
// The shadow maps' sizes, the light cubes' near plane and the sun cascades' slices and fades,
// as the design fixes them, for the tests that place casters and receivers in the maps.
#include <algorithm>

constexpr int SUN_MAP = 1024;
constexpr int CUBE_MAP = 500;

// Near plane of every light cube face; the far plane is the light's radius.
constexpr float FACE_NEAR = 0.1f;

// View distances bounding the sun cascades: slice i runs from entry i to entry i + 1.
inline const float SLICES[5] = {0.1f, 2.0f, 10.0f, 100.0f / 3.0f, 100.0f};
// A slice fades into the next over the last 0.15 of its depth range, by a smoothstep.
constexpr float BLEND_BAND = 0.15f;

inline float smoothstepOf(float edge0, float edge1, float x) {
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}
