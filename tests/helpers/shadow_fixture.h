#pragma once
// Shadows of casters made for the test, seen through the real lighting pass: one light or the
// sun shines alone on receivers written straight into the G-buffer (Probe, shadeProbes).
#include <utility>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/Renderer.h"
#include "renderer_fixture.h"
#include "scene/Model.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

// A flat quad as two triangles wound counter-clockwise seen from `viewer`, or clockwise when
// not `towards` it.
inline Model quadFacing(const glm::vec3 (&corners)[4], const glm::vec3& viewer,
                        bool towards = true) {
  glm::vec3 v[6] = {corners[0], corners[1], corners[2], corners[0], corners[2], corners[3]};
  const glm::vec3 normal = glm::cross(v[1] - v[0], v[2] - v[0]);
  if ((glm::dot(normal, viewer - v[0]) > 0.0f) != towards) {
    std::swap(v[1], v[2]);
    std::swap(v[4], v[5]);
  }
  Model quad;
  quad.load_verteces(v, 6);
  return quad;
}

class ShadowTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    // Camera, sun and lights are process-wide: what a test changes goes back afterwards.
    rotation = Camera::current()->c_rotation();
    sunColour = Sun::get()->c_color();
    sunDirection = Sun::get()->c_direction();
    for (int i = 0; i < Light::getCount(); ++i) {
      const Light* light = Light::findByIndex(static_cast<unsigned>(i));
      saved.push_back({light->c_position(), light->c_color(), light->c_radius(), light->c_angle()});
    }
  }

  void TearDown() override {
    if (!renderer) return;
    Camera::current()->e_rotation() = rotation;
    Sun::get()->e_color() = sunColour;
    Sun::get()->e_direction() = sunDirection;
    for (int i = 0; i < static_cast<int>(saved.size()); ++i) {
      Light* light = Light::findByIndex(static_cast<unsigned>(i));
      light->e_position() = saved[i].position;
      light->e_color() = saved[i].colour;
      light->e_radius() = saved[i].radius;
      light->e_angle() = saved[i].angle;
    }
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  // Only light 0 shines, white at `strength`, without a cone; the sun gives `sun`.
  static void isolateLight(glm::vec3 position, float radius, float strength, float sun) {
    for (int i = 0; i < Light::getCount(); ++i)
      Light::findByIndex(static_cast<unsigned>(i))->e_color() = glm::vec3(0.0f);
    Light* light = Light::findByIndex(0);
    light->e_position() = position;
    light->e_radius() = radius;
    light->e_angle() = 360.0f;
    light->e_color() = glm::vec3(strength);
    Sun::get()->e_color() = glm::vec3(sun);
  }

  // Only the sun shines, at `strength`; returns the unit direction towards it.
  static glm::vec3 sunOnly(float strength) {
    isolateLight(glm::vec3(0.0f), 1.0f, 0.0f, strength);
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
    return glm::normalize(Sun::get()->c_direction());
  }

  static std::vector<float> shade(const std::vector<Probe>& probes) {
    Renderer& r = *renderer;
    uploadBlocks(r.cameraUBO, r.lightsUBO, r.sunUBO);
    return shadeProbes(r, probes);
  }

  // The camera's eye and viewing direction in the world.
  static glm::vec3 eye() { return Camera::current()->c_position(); }
  static glm::vec3 forward() {
    const glm::mat4& view = Camera::current()->getView();
    return -glm::vec3(view[0][2], view[1][2], view[2][2]);
  }

 private:
  struct SavedLight {
    glm::vec3 position, colour;
    float radius, angle;
  };
  glm::quat rotation;
  glm::vec3 sunColour, sunDirection;
  std::vector<SavedLight> saved;
};
