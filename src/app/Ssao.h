#pragma once
// The ambient-occlusion inputs made on the CPU once at start-up: the uniform block record with
// its hemisphere kernel, and the 4 x 4 rotation noise. Both come from one fixed-seed generator,
// so every run sees the same kernel and noise, bit for bit.
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>

#include <glm/glm.hpp>

// Memory image of the ambient-occlusion block (800 bytes); must match the block declared in
// shaders/ssao.frag. The kernel is tightly packed at a 12-byte stride, which std140 would not
// produce, so the shader has to read it as plain floats.
struct alignas(16) SSAO_data {
  SSAO_data();  // radius, bias and kernel_size only; the rest is filled in afterwards

  float radius;
  float bias;
  int32_t kernel_size;
  alignas(8) glm::vec2 noise_scale;  // 800 / 4 and 600 / 4 noise tiles across the target
  glm::vec3 kernel[64];
};
static_assert(sizeof(SSAO_data) == 800, "ambient-occlusion block is 800 bytes");
static_assert(offsetof(SSAO_data, kernel_size) == 8, "kernel_size at 8");
static_assert(offsetof(SSAO_data, noise_scale) == 16, "noise_scale at 16");
static_assert(offsetof(SSAO_data, kernel) == 24, "kernel at 24, 12-byte stride");
static_assert(sizeof(glm::vec3) == 12, "kernel entries are three packed floats");

// One step of the minimal-standard engine as a float in [0, 1): (x - 1) / 2^31 in single
// precision, never 1.0. The same value std::uniform_real_distribution<float>(0, 1) yields on
// this engine, spelled out so the kernel does not depend on a library's choices.
float uniformFloat(std::minstd_rand0& engine);

// kernel[i] for i < kernel_size: four draws each (x, y, z, length), scaled towards the centre.
void generateSsaoKernel(SSAO_data& data, std::minstd_rand0& engine);

// 16 texels (x, y, 0), x and y in [-1, 1), continuing the generator after the kernel.
std::array<glm::vec3, 16> generateSsaoNoise(std::minstd_rand0& engine);
