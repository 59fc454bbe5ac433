#pragma once
// The demo scene's lights, sun and camera as the design writes them, stated once for every
// test that holds the demo against them. The demo sets them in src/app/DemoScene.cpp; a test
// that needs the demo's scene takes it from there, not from a copy of that code.
#include <glm/glm.hpp>

struct DemoLight {
  glm::vec3 colour, position;
  float angle;  // the cone's full opening in degrees, 360 for none
  float radius;
};
// The red spot light and the blue point light, block indices 0 and 1; both keep the pool's
// default radius, and the blue one its default angle.
inline const DemoLight DEMO_LIGHTS[2] = {
    {{1.0f, 0.0f, 0.0f}, {0.3f, 0.0f, 0.6f}, 100.0f, 10.0f},
    {{0.0f, 0.0f, 1.0f}, {-0.3f, 0.3f, 0.5f}, 360.0f, 10.0f},
};

// The default (0, 1, 0) with its z set to -1: from above and behind the camera.
inline const glm::vec3 DEMO_SUN_DIRECTION(0.0f, 1.0f, -1.0f);

// The default camera's position with its x set to 0.3; it looks along +Z.
inline const glm::vec3 DEMO_EYE(0.3f, 0.0f, 0.0f);
