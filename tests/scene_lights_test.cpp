// The benchmark's extra lights on the light pool, without a GL context.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/DemoScene.h"
#include "app/SceneLights.h"
#include "demo_values.h"
#include "view/Light.h"

namespace {

struct Seen {
  glm::vec3 position, color;
  float radius, angle;
};

std::vector<Seen> lightsInUse() {
  std::vector<Seen> out;
  for (int i = 0; i < Light::getCount(); ++i) {
    Light* light = Light::findByIndex(static_cast<unsigned>(i));
    out.push_back({light->c_position(), light->c_color(), light->c_radius(), light->c_angle()});
  }
  return out;
}

// The demo's own lights, each field against its written value.
void expectDemoLight(const Seen& light, int index) {
  const DemoLight& want = DEMO_LIGHTS[index];
  EXPECT_EQ(light.color, want.colour) << "light " << index;
  EXPECT_EQ(light.position, want.position) << "light " << index;
  EXPECT_EQ(light.angle, want.angle) << "light " << index;
  EXPECT_EQ(light.radius, want.radius) << "light " << index;
}

// The pool as makeDemoScene leaves it: the red spot light and the blue point light.
class SceneLights : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    addDemoLights();
  }
  void TearDown() override { clear(); }
  static void clear() {
    while (Light::getCount() > 0) Light::findByIndex(0)->destroy();
  }
};

TEST_F(SceneLights, AFullPoolKeepsTheDemoLightsAndSpreadsTheRestRoundTheModel) {
  useLightCount(64);
  const std::vector<Seen> lights = lightsInUse();
  ASSERT_EQ(lights.size(), 64u);
  expectDemoLight(lights[0], 0);
  expectDemoLight(lights[1], 1);

  for (size_t i = 2; i < lights.size(); ++i) {
    SCOPED_TRACE("light " + std::to_string(i));
    const Seen& l = lights[i];
    EXPECT_EQ(l.radius, 10.0f);
    EXPECT_EQ(l.angle, 360.0f);
    // Light i stands at golden-angle steps round the cylinder, at heights stepping by the
    // fraction of (k + 1/2) sqrt 2 over -0.8 to 0.4, k = i - 2: the same place for any count.
    const double k = static_cast<double>(i) - 2.0;
    const double azimuth = k * M_PI * (3.0 - std::sqrt(5.0));
    const double step = (k + 0.5) * std::sqrt(2.0);
    EXPECT_NEAR(l.position.x, 0.45 * std::cos(azimuth), 1e-4);
    EXPECT_NEAR(l.position.y, -0.8 + 1.2 * (step - std::floor(step)), 1e-4);
    EXPECT_NEAR(l.position.z, 1.0 + 0.45 * std::sin(azimuth), 1e-4);
    // On the cylinder of radius 0.45 about the model's axis (x 0, z 1), above the floor.
    EXPECT_NEAR(std::hypot(l.position.x, l.position.z - 1.0f), 0.45f, 1e-5f);
    EXPECT_GE(l.position.y, -0.8f);
    EXPECT_LE(l.position.y, 0.4f);
    // Outside the blob's box as the demo places it: x +-0.25, z 0.76 to 1.24.
    EXPECT_TRUE(std::fabs(l.position.x) > 0.25f || std::fabs(l.position.z - 1.0f) > 0.24f);
    for (int c = 0; c < 3; ++c) {
      EXPECT_GE(l.color[c], 0.25f);
      EXPECT_LE(l.color[c], 1.0f);
    }
    // Neighbours in index order are told apart at a glance, and no two lights coincide.
    if (i > 2) {
      EXPECT_GT(glm::length(l.color - lights[i - 1].color), 0.5f);
    }
    for (size_t j = 2; j < i; ++j) {
      EXPECT_GT(glm::length(l.position - lights[j].position), 0.1f) << "and light " << j;
      EXPECT_NE(l.color, lights[j].color) << "and light " << j;
    }
  }
}

TEST_F(SceneLights, ALightStaysInItsPlaceWhateverTheCount) {
  useLightCount(9);
  const std::vector<Seen> nine = lightsInUse();
  useLightCount(2);
  useLightCount(64);
  const std::vector<Seen> all = lightsInUse();
  for (size_t i = 0; i < nine.size(); ++i) {
    EXPECT_EQ(all[i].position, nine[i].position) << "light " << i;
    EXPECT_EQ(all[i].color, nine[i].color) << "light " << i;
  }
}

TEST_F(SceneLights, OneLightLeavesOnlyTheRedOneAndCountsOutsideThePoolAreRefused) {
  for (int bad : {0, -1, 65}) {
    EXPECT_THROW(useLightCount(bad), std::out_of_range) << bad;
    EXPECT_EQ(Light::getCount(), 2) << bad;
  }
  useLightCount(1);
  const std::vector<Seen> lights = lightsInUse();
  ASSERT_EQ(lights.size(), 1u);
  expectDemoLight(lights[0], 0);
}

}  // namespace
