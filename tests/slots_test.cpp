// The texture units and block bindings of the slot header against the renderer's published
// tables; every other test reads the constants, so a slot moved here must fail here.
#include <gtest/gtest.h>

#include "gpu/Slots.h"

TEST(Slots, TextureUnitsAreTheFixedOnes) {
  struct Case {
    const char* what;
    unsigned unit, expected;
  } cases[] = {
      {"model diffuse", UNIT_DIFFUSE, 0},       {"model ambient", UNIT_AMBIENT, 1},
      {"model specular", UNIT_SPECULAR, 2},     {"empty model slot", UNIT_EMPTY_SLOT, 3},
      {"gPosition", UNIT_G_POSITION, 0},        {"gNormal", UNIT_G_NORMAL, 1},
      {"gDiffuseP", UNIT_G_DIFFUSE_P, 2},       {"gAmbientSpecular", UNIT_G_AMBIENT_SPECULAR, 3},
      {"sun cascades", UNIT_SUN_SHADOW, 4},     {"light cubes", UNIT_POINT_SHADOW, 5},
      {"blurred occlusion", UNIT_OCCLUSION, 6}, {"raw occlusion", UNIT_OCCLUSION_RAW, 0},
      {"occlusion noise", UNIT_NOISE, 2},       {"sky", UNIT_SKY, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.unit, c.expected) << c.what;
}

TEST(Slots, BlockBindingsAreTheFixedOnes) {
  EXPECT_EQ(BINDING_CAMERA, 0);
  EXPECT_EQ(BINDING_MATERIAL, 1);
  EXPECT_EQ(BINDING_LIGHTS, 2);
  EXPECT_EQ(BINDING_SUN, 3);
  EXPECT_EQ(BINDING_SSAO, 4);
}
