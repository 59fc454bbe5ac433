// The ambient-occlusion block record and its kernel and noise, without a context.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "app/Ssao.h"

namespace {
// The minimal-standard recurrence by hand, so the engine the code uses is checked, not trusted.
struct ParkMiller {
  // Starts at 1, the seed of a default-constructed std::minstd_rand0, so both run through the same
  // states.
  uint64_t state = 1;
  float next() {
    // The product stays below 2^46, so 64 bits hold it; in 32 bits it would wrap.
    state = (16807u * state) % 2147483647u;
    const float u = static_cast<float>(state - 1) / 2147483648.0f;
    // A state near the top rounds to 2^31 as a float and would give exactly 1; the clamp keeps the
    // range half-open.
    return u < 1.0f ? u : std::nextafter(1.0f, 0.0f);
  }
};

float signedUnit(float u) {
  return static_cast<float>(2.0 * u - 1.0);
}

struct Reference {
  glm::vec3 kernel[64];
  glm::vec3 noise[16];
};

// Draws x, y, z and a length for each of 64 samples, then x and y for each of 16 texels: 256 + 32
// draws from one generator. The separate statements fix the order of the draws, which C++ leaves
// open between function arguments.
Reference reference() {
  Reference r;
  ParkMiller pm;
  for (int i = 0; i < 64; ++i) {
    const float x = signedUnit(pm.next());
    const float y = signedUnit(pm.next());
    const float z = pm.next();
    const float inv = 1.0f / std::sqrt((x * x + y * y) + z * z);
    const float length = pm.next();
    const double t = static_cast<float>(i) / 64.0f;
    // The scale grows with the square of the index: 0.1 at i = 0, 0.325 at i = 32 and about 0.972
    // at i = 63.
    const float s = static_cast<float>(t * 0.9 * t + 0.1);
    r.kernel[i] = glm::vec3(x * inv * length * s, y * inv * length * s, z * inv * length * s);
  }
  for (glm::vec3& texel : r.noise) {
    const float x = signedUnit(pm.next());
    const float y = signedUnit(pm.next());
    texel = glm::vec3(x, y, 0.0f);
  }
  return r;
}

struct Generated {
  SSAO_data data;
  std::array<glm::vec3, 16> noise;
};

Generated generate() {
  Generated g;
  std::minstd_rand0 engine;
  generateSsaoKernel(g.data, engine);
  // Takes over the engine where the kernel left it; drawing the noise first would change both
  // results.
  g.noise = generateSsaoNoise(engine);
  return g;
}

bool sameBits(const glm::vec3& a, const glm::vec3& b) {
  // Compares the three floats as bytes, so 0 and -0 differ here, though == would call them equal.
  return std::memcmp(&a, &b, 12) == 0;
}
}  // namespace

TEST(SsaoData, BlockLayout) {
  // The kernel runs from byte 24 to 24 + 64 * 12 = 792, and the 16-byte alignment pads the record
  // to 800.
  EXPECT_EQ(sizeof(SSAO_data), 800u);
  EXPECT_EQ(alignof(SSAO_data), 16u);
  EXPECT_EQ(offsetof(SSAO_data, radius), 0u);
  EXPECT_EQ(offsetof(SSAO_data, bias), 4u);
  EXPECT_EQ(offsetof(SSAO_data, kernel_size), 8u);
  EXPECT_EQ(offsetof(SSAO_data, noise_scale), 16u);
  SSAO_data data;
  const char* base = reinterpret_cast<const char*>(&data);
  for (int i = 0; i < 64; ++i)
    EXPECT_EQ(reinterpret_cast<const char*>(&data.kernel[i]) - base, 24 + 12 * i) << i;
  EXPECT_EQ(data.radius, 0.05f);
  EXPECT_EQ(data.bias, 0.025f);
  EXPECT_EQ(data.kernel_size, 64);
}

TEST(SsaoData, UniformDrawIsTheLibraryDistribution) {
  ParkMiller pm;
  std::minstd_rand0 engine, libraryEngine;
  std::uniform_real_distribution<float> library(0.0f, 1.0f);
  EXPECT_EQ(uniformFloat(engine), 16806.0f / 2147483648.0f);  // first state is 16807
  // Back to the default seed, as the draw above has moved this engine on while pm and
  // libraryEngine still stand at their start.
  engine.seed();
  for (int i = 0; i < 10000; ++i) {
    const float u = uniformFloat(engine);
    ASSERT_EQ(u, pm.next()) << "draw " << i;
    ASSERT_EQ(u, library(libraryEngine)) << "draw " << i;
  }
  EXPECT_EQ(pm.state, 1043618065u);  // the engine's 10000th state, as the standard fixes it
}

TEST(SsaoData, KernelAndNoiseMatchIndependentDerivation) {
  const Generated g = generate();
  const Reference r = reference();
  for (int i = 0; i < 64; ++i)
    EXPECT_TRUE(sameBits(g.data.kernel[i], r.kernel[i])) << "kernel " << i;
  for (int j = 0; j < 16; ++j) EXPECT_TRUE(sameBits(g.noise[j], r.noise[j])) << "noise " << j;

  // Exact values worked out separately: first and last kernel sample, first and last texel.
  struct Case {
    const char* what;
    glm::vec3 actual, expected;
  } cases[] = {
      {"kernel[0]", g.data.kernel[0], {-0x1.0269fp-5f, -0x1.7cde6ep-6f, 0x1.86861cp-6f}},
      {"kernel[63]", g.data.kernel[63], {0x1.23a9eap-2f, 0x1.e520c6p-3f, 0x1.548f2p-3f}},
      {"noise[0]", g.noise[0], {0x1.75bf88p-2f, 0x1.71ca78p-2f, 0.0f}},
      {"noise[15]", g.noise[15], {-0x1.744528p-1f, -0x1.a13418p-3f, 0.0f}},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(sameBits(c.actual, c.expected))
        << c.what << " = (" << c.actual.x << ", " << c.actual.y << ", " << c.actual.z << ")";
  }
}

TEST(SsaoData, SamplesLieInTheScaledHemisphere) {
  const Generated g = generate();
  for (int i = 0; i < 64; ++i) {
    const glm::vec3 v = g.data.kernel[i];
    const float t = i / 64.0f;
    const float s = 0.1f + 0.9f * t * t;
    EXPECT_GE(v.z, 0.0f) << i;
    // The direction has length 1 and the drawn length is below 1, so s bounds the sample; the
    // small factor allows for rounding.
    EXPECT_LE(glm::length(v), s * (1.0f + 1e-6f)) << i;
  }
  for (const glm::vec3& texel : g.noise) {
    EXPECT_EQ(texel.z, 0.0f);
    EXPECT_GE(texel.x, -1.0f);
    EXPECT_LT(texel.x, 1.0f);
    EXPECT_GE(texel.y, -1.0f);
    EXPECT_LT(texel.y, 1.0f);
  }
}

TEST(SsaoData, RunsAreIdentical) {
  const Generated a = generate();
  const Generated b = generate();
  EXPECT_EQ(std::memcmp(a.data.kernel, b.data.kernel, sizeof a.data.kernel), 0);
  EXPECT_EQ(std::memcmp(a.noise.data(), b.noise.data(), sizeof(glm::vec3) * 16), 0);
}

TEST(SsaoData, KernelLengthFollowsKernelSize) {
  // The loop reads kernel_size from the record: a shorter kernel leaves the rest untouched and
  // leaves the generator where the noise then starts.
  SSAO_data data;
  data.kernel_size = 2;
  // Lies outside the range of generated samples, whose components stay within 1, so an overwritten
  // entry shows.
  const glm::vec3 marker(7.0f);
  for (glm::vec3& v : data.kernel) v = marker;
  std::minstd_rand0 engine;
  generateSsaoKernel(data, engine);
  EXPECT_TRUE(sameBits(data.kernel[2], marker));
  std::minstd_rand0 expected;
  // Two samples at four draws each.
  expected.discard(8);
  EXPECT_EQ(engine, expected);
}
