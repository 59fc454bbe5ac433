#include "app/Ssao.h"

#include <cmath>

SSAO_data::SSAO_data() : radius(0.05f), bias(0.025f), kernel_size(64) {}

float uniformFloat(std::minstd_rand0& engine) {
  const auto x = engine();
  // The engine's range size 2147483646 becomes exactly 2^31 as a float.
  const float range = static_cast<float>(std::minstd_rand0::max() - std::minstd_rand0::min() + 1);
  const float u = static_cast<float>(x - std::minstd_rand0::min()) / range;
  return u >= 1.0f ? std::nextafter(1.0f, 0.0f) : u;
}

namespace {
// 2u - 1 in double precision, rounded once to float.
float signedUnit(float u) {
  return static_cast<float>(2.0 * static_cast<double>(u) - 1.0);
}
}  // namespace

void generateSsaoKernel(SSAO_data& data, std::minstd_rand0& engine) {
  for (int i = 0; i < data.kernel_size; ++i) {
    // Separate statements: the draw order is part of the result.
    const float x = signedUnit(uniformFloat(engine));
    const float y = signedUnit(uniformFloat(engine));
    const float z = uniformFloat(engine);  // +z hemisphere around the surface normal
    glm::vec3 v = glm::normalize(glm::vec3(x, y, z));
    const float length = uniformFloat(engine);
    v *= length;
    // Crowd the early samples near the centre: s runs from 0.1 to 0.1 + 0.9 (63/64)^2.
    const float t = static_cast<float>(i) / static_cast<float>(data.kernel_size);
    const double td = t;
    const float s = static_cast<float>((td * 0.9) * td + 0.1);
    v *= s;
    data.kernel[i] = v;
  }
}

std::array<glm::vec3, 16> generateSsaoNoise(std::minstd_rand0& engine) {
  std::array<glm::vec3, 16> noise;
  for (glm::vec3& texel : noise) {
    const float x = signedUnit(uniformFloat(engine));
    const float y = signedUnit(uniformFloat(engine));
    texel = glm::vec3(x, y, 0.0f);
  }
  return noise;
}
