/*
 * Brings the light pool to a requested size, trimming from the highest index or adding lights one
 * by one. Position and colour of an added light are computed from its index alone, so growing in
 * steps or at once gives the same lights.
 */
#include "app/SceneLights.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "view/Light.h"

namespace {
constexpr float GOLDEN_ANGLE = 2.39996323f;  // radians: pi (3 - sqrt 5)
constexpr float SQRT2 = 1.41421356f;
constexpr float RING_RADIUS = 0.45f;
constexpr float LOWEST = -0.8f, HEIGHT_RANGE = 1.2f;

float fraction(float x) {
  return x - std::floor(x);
}

// Fully bright and saturated at three quarters: every light is as strong as the demo's.
glm::vec3 hueToRgb(float hue) {
  // For hue 0 the ramps give (1, 0, 0), and the mix with white makes it (1, 0.25, 0.25).
  const glm::vec3 shifted = glm::vec3(hue) + glm::vec3(0.0f, 2.0f / 3.0f, 1.0f / 3.0f);
  glm::vec3 rgb;
  for (int c = 0; c < 3; ++c) {
    const float ramp = std::fabs(fraction(shifted[c]) * 6.0f - 3.0f) - 1.0f;
    rgb[c] = glm::clamp(ramp, 0.0f, 1.0f);
  }
  return glm::mix(glm::vec3(1.0f), rgb, 0.75f);
}
}  // namespace

LightPlacement extraLightPlacement(int index) {
  // The first extra light, index 2, has k = 0: azimuth 0 and height -0.8 + 1.2 x 0.707, about
  // 0.05.
  const float k = static_cast<float>(index - 2);
  const float azimuth = k * GOLDEN_ANGLE;
  const float height = LOWEST + HEIGHT_RANGE * fraction((k + 0.5f) * SQRT2);
  LightPlacement placement;
  placement.position =
      glm::vec3(RING_RADIUS * std::cos(azimuth), height, 1.0f + RING_RADIUS * std::sin(azimuth));
  placement.color = hueToRgb(fraction(k * 0.618034f + 0.1f));
  return placement;
}

void useLightCount(int count) {
  if (count < 1 || count > Light::MAX_LIGHTS)
    throw std::out_of_range("light count must be 1 to 64, not " + std::to_string(count));
  while (Light::getCount() > count)
    Light::findByIndex(static_cast<unsigned>(Light::getCount() - 1))->destroy();
  while (Light::getCount() < count) {
    // The count before getNew is the index the new light will have, so the placement is computed
    // first.
    const LightPlacement placement = extraLightPlacement(Light::getCount());
    Light* light = Light::getNew();
    light->e_position() = placement.position;
    light->e_color() = placement.color;
    light->e_radius() = 10.0f;
    light->e_angle() = 360.0f;
  }
}
