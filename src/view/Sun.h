#pragma once
// The one directional light. Its fields are the memory image of the sun block (288 bytes,
// std140 `Sun` block in shaders/lighting.frag and shaders/sun_shadow.geom).
#include <glm/glm.hpp>

#include "gpu/Buffers.h"

class BlockSink;

class Sun {
 public:
  Sun(const glm::vec3& direction, const glm::vec3& color);

  static Sun* get() { return &instance; }
  // These act on Sun::instance whatever object they are called on: there is one sun, whose
  // bytes are the block, and a copy made by mistake must not take edits the upload never sees.
  const glm::vec3& c_direction() const { return instance.direction; }
  const glm::vec3& c_color() const { return instance.color; }
  glm::vec3& e_direction();
  glm::vec3& e_color();
  const glm::mat4& c_vp(int cascade) const { return instance.vp[cascade]; }

  // Refits the cascades when the sun or the camera changed, and sends the 288 bytes then.
  static void upload(UBO& ubo);
  static void upload(BlockSink& sink);  // the same, into any sink (tests record the ranges)
  void recalcVP();

  static Sun instance;
  static bool uploadReq;

 private:
  alignas(16) glm::vec3 direction;
  alignas(16) glm::vec3 color;
  alignas(16) glm::mat4 vp[4];
};
static_assert(sizeof(Sun) == 288, "sun block is 288 bytes");
