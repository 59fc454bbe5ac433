#pragma once
// Scenes with more lights than the demo's two, for measuring the frame at the pool's scale.
// Everything here is CPU work on the light pool; no GL context is needed.
#include <glm/glm.hpp>

struct LightPlacement {
  glm::vec3 position;
  glm::vec3 color;
};

// Where the light with block index `index` (2 or more) goes and its colour. The lights wind
// round the demo model's vertical axis on a cylinder of radius 0.45 about (0, y, 1), which
// clears the model's bounds, at heights from -0.8 to 0.4 above the floor; azimuths step by
// the golden angle and heights by fractions of sqrt 2, so any number of them spreads round
// the model and light i is in the same place whatever the count.
LightPlacement extraLightPlacement(int index);

// Leaves `count` lights in use (1 to Light::MAX_LIGHTS; std::out_of_range otherwise): lights
// past `count` are destroyed from the last index down, missing ones are added at
// extraLightPlacement with the pool's default radius and no cone. After makeDemoScene the
// first two are the demo's red and blue lights.
void useLightCount(int count);
