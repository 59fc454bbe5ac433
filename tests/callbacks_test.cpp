// Mouse look through the real cursor callback, without a window or context.
#include <cmath>

#include <gtest/gtest.h>
#include <glm/glm.hpp>

#include "app/Callbacks.h"
#include "view/Camera.h"

namespace {

// A cursor sequence and the camera's turn after each event: yaw to the right and pitch up,
// in radians, summed over the events so far. The camera turns 0.005 rad per unit of cursor
// motion; a yaw about the world's vertical and a pitch about the camera's own horizontal axis
// add up separately, so each total gives the view direction in closed form.
TEST(MouseLook, CursorEventsTurnTheCurrentCameraByTheirOffsets) {
  Camera cam(1, glm::vec3(0), glm::vec3(0), 60);  // looks along -Z
  cam.use();
  firstMouse = true;
  lastX = lastY = 0.0f;
  struct Step {
    double x, y;
    float yaw, pitch;
  } const steps[] = {
      {100, 100, 0.0f, 0.0f},               // the first event only sets the reference point
      {110, 95, 0.05f, 0.025f},             // offset (10, 5): right and up
      {90, 120, -0.05f, -0.1f},             // offset (-20, -25): back left and down past level
      {90, 120, -0.05f, -0.1f},             // no motion
      {90.25, 119.5, -0.04875f, -0.0975f},  // fractions of a unit count too
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "cursor at " << s.x << ", " << s.y);
    cam.getView();  // clears the changed flag
    mouse_callback(nullptr, s.x, s.y);
    EXPECT_TRUE(cam.isChanged()) << "every event turns the camera, by (0, 0) if need be";
    EXPECT_FALSE(firstMouse);
    EXPECT_EQ(lastX, static_cast<float>(s.x));
    EXPECT_EQ(lastY, static_cast<float>(s.y));
    const glm::mat4 toWorld = glm::inverse(cam.getView());
    const glm::vec3 forward(toWorld * glm::vec4(0, 0, -1, 0));
    const glm::vec3 right(toWorld * glm::vec4(1, 0, 0, 0));
    const glm::vec3 expected(std::cos(s.pitch) * std::sin(s.yaw), std::sin(s.pitch),
                             -std::cos(s.pitch) * std::cos(s.yaw));
    EXPECT_NEAR(forward.x, expected.x, 1e-6);
    EXPECT_NEAR(forward.y, expected.y, 1e-6);
    EXPECT_NEAR(forward.z, expected.z, 1e-6);
    EXPECT_NEAR(right.y, 0, 1e-6) << "the horizon tilted";
  }
  EXPECT_EQ(Camera::current(), &cam);
}

}  // namespace
