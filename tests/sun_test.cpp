// The sun's cascade fit and when its block is sent, without a GL context.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>

#include "demo_values.h"
#include "view/BlockSink.h"
#include "view/Camera.h"
#include "view/Sun.h"

namespace {

struct RecordingSink : BlockSink {
  struct Call {
    const void* data;
    int size, offset;
  };
  std::vector<Call> calls;
  void loadSub(const void* data, int size, int offset) override {
    calls.push_back({data, size, offset});
  }
};

int sends() {
  RecordingSink sink;
  Sun::upload(sink);
  for (const auto& call : sink.calls) {
    EXPECT_EQ(call.data, Sun::get());
    EXPECT_EQ(call.size, 288);
    EXPECT_EQ(call.offset, 0);
  }
  return static_cast<int>(sink.calls.size());
}

// The sun is process-wide: each test works with its own current camera and puts the sun's
// fields back afterwards.
class SunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_direction = Sun::get()->c_direction();
    saved_color = Sun::get()->c_color();
    cam.use();
  }
  void TearDown() override {
    Sun::get()->e_direction() = saved_direction;
    Sun::get()->e_color() = saved_color;
  }

  Camera cam{1.3333334f, glm::vec3(1, 2, 3), glm::vec3(-15, 30, 0), 60};
  glm::vec3 saved_direction, saved_color;
};

TEST_F(SunTest, BlockIsSentOnlyWhenTheSunOrTheCameraChanged) {
  EXPECT_EQ(sends(), 1) << "a new camera's corners are new";
  EXPECT_EQ(sends(), 0);
  Sun::get()->e_color() = glm::vec3(1, 0.9f, 0.8f);
  EXPECT_EQ(sends(), 1);
  EXPECT_EQ(sends(), 0);
  cam.e_position().z += 1;
  EXPECT_EQ(sends(), 1);
  cam.rotate(glm::vec2(3, 0));
  EXPECT_EQ(sends(), 1);
  Sun::get()->e_direction().x = 0.5f;
  EXPECT_EQ(sends(), 1);
  EXPECT_EQ(sends(), 0);
}

TEST_F(SunTest, CarriesTheDirectionAsStored) {
  Sun::get()->e_direction() = glm::vec3(0, 1, -1);
  sends();
  EXPECT_EQ(Sun::get()->c_direction(), glm::vec3(0, 1, -1));
}

// Each cascade matrix must map its slice exactly onto the shadow map in x and y and hold it
// whole in depth; directions along world up would break lookAt's fixed up vector. The depth
// range runs from the far side of the slice to past it towards the sun: the eye stands one
// unit from the slice's centre towards the sun, the near plane as far behind the eye as the
// farthest corner lies in front of it (or at the slice's end where that reaches further
// sunwards), and the far plane at the larger of the corners' two distances from the eye.
TEST_F(SunTest, EachCascadeFitsItsSliceExactly) {
  const glm::vec3 directions[] = {
      DEMO_SUN_DIRECTION, {0, 1, 0},  // the initial one, straight overhead
      {0, -2, 0},                     // straight below, not unit length
      {1e-6f, 1, 0},                  // nearly overhead
      {3, 1, 2},
  };
  for (const glm::vec3& dir : directions) {
    SCOPED_TRACE(testing::Message() << "direction " << dir.x << " " << dir.y << " " << dir.z);
    Sun::get()->e_direction() = dir;
    ASSERT_EQ(sends(), 1);
    const glm::vec4(*corners)[8] = cam.getProjCoords().second;
    for (int i = 0; i < 4; ++i) {
      const glm::mat4& vp = Sun::get()->c_vp(i);
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) ASSERT_TRUE(std::isfinite(vp[c][r])) << "cascade " << i;
      const glm::vec3 toSun = glm::normalize(dir);
      glm::vec3 centre(0.0f);
      for (int j = 0; j < 8; ++j) centre += glm::vec3(corners[i][j]) / 8.0f;
      const glm::vec3 eye = centre + toSun;
      glm::vec2 lo(1e9f), hi(-1e9f);
      float lowest = 1e9f, highest = -1e9f;  // corners' distances from the eye towards the sun
      for (int j = 0; j < 8; ++j) {
        const glm::vec4 p = vp * corners[i][j];
        const glm::vec2 xy = glm::vec2(p) / p.w;
        lo = glm::min(lo, xy);
        hi = glm::max(hi, xy);
        EXPECT_GE(p.z / p.w, -1 - 1e-5) << "cascade " << i << " corner " << j;
        EXPECT_LE(p.z / p.w, 1 + 1e-5) << "cascade " << i << " corner " << j;
        const float along = glm::dot(glm::vec3(corners[i][j]) - eye, toSun);
        lowest = std::min(lowest, along);
        highest = std::max(highest, along);
      }
      EXPECT_NEAR(lo.x, -1, 1e-4) << "cascade " << i;
      EXPECT_NEAR(lo.y, -1, 1e-4) << "cascade " << i;
      EXPECT_NEAR(hi.x, 1, 1e-4) << "cascade " << i;
      EXPECT_NEAR(hi.y, 1, 1e-4) << "cascade " << i;
      const float far = std::max(std::fabs(lowest), std::fabs(highest));
      const glm::vec4 nearPlane = vp * glm::vec4(eye + std::max(-lowest, highest) * toSun, 1);
      const glm::vec4 farPlane = vp * glm::vec4(eye - far * toSun, 1);
      EXPECT_NEAR(nearPlane.z / nearPlane.w, -1, 1e-4) << "cascade " << i;
      EXPECT_NEAR(farPlane.z / farPlane.w, 1, 1e-4) << "cascade " << i;
    }
  }
}

TEST_F(SunTest, FollowsTheCurrentCamera) {
  sends();
  const glm::mat4 before = Sun::get()->c_vp(3);
  Camera other(1.3333334f, glm::vec3(-20, 5, 0), glm::vec3(0, 90, 0), 60);
  other.use();
  EXPECT_EQ(sends(), 1);
  EXPECT_NE(Sun::get()->c_vp(3), before);
}

}  // namespace
