#include "view/Sun.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "view/BlockSink.h"
#include "view/Camera.h"

Sun Sun::instance(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.4f));
bool Sun::uploadReq = true;

Sun::Sun(const glm::vec3& direction, const glm::vec3& color) : direction(direction), color(color) {}

glm::vec3& Sun::e_direction() {
  uploadReq = true;
  return instance.direction;
}

glm::vec3& Sun::e_color() {
  uploadReq = true;
  return instance.color;
}

void Sun::upload(UBO& ubo) {
  UBOSink sink(ubo);
  upload(sink);
}

void Sun::upload(BlockSink& sink) {
  instance.recalcVP();
  if (uploadReq) {
    sink.loadSub(&instance, sizeof(Sun), 0);
    uploadReq = false;
  }
}

void Sun::recalcVP() {
  // Asked every time, so the camera is brought up to date even when the sun is still.
  const auto [updated, corners] = Camera::current()->getProjCoords();
  if (!uploadReq && !updated) return;
  uploadReq = true;

  const glm::vec3 toSun = glm::normalize(instance.direction);
  // lookAt has no valid basis when looking along its up vector; a sun straight overhead
  // (the initial direction) takes +Z as up instead.
  glm::vec3 up(0.0f, 1.0f, 0.0f);
  if (glm::length(glm::cross(toSun, up)) < 1e-3f) up = glm::vec3(0.0f, 0.0f, 1.0f);

  for (int i = 0; i < 4; ++i) {
    glm::vec3 centre(0.0f);
    for (int j = 0; j < 8; ++j) centre += glm::vec3(corners[i][j]);
    centre /= 8.0f;
    const glm::mat4 view = glm::lookAt(centre + toSun, centre, up);
    glm::vec3 lo(view * corners[i][0]);
    glm::vec3 hi = lo;
    for (int j = 1; j < 8; ++j) {
      const glm::vec3 c(view * corners[i][j]);
      lo = glm::min(lo, c);
      hi = glm::max(hi, c);
    }
    // Near is lo.z (behind the eye, towards the sun), so occluders between the sun and the
    // slice still cast into it. A slice reaching further towards the sun than that (a camera
    // looking sunwards) moves it out to the slice's end, so no part of the slice is clipped.
    const float near = std::min(lo.z, -hi.z);
    const float far = std::max(std::fabs(lo.z), std::fabs(hi.z));
    instance.vp[i] = glm::ortho(lo.x, hi.x, lo.y, hi.y, near, far) * view;
  }
}
