#pragma once
// Point/spot lights in a fixed static pool of 64 slots. Lights in use hold ids 0..count-1
// without gaps; id i owns record i of the lights block. Lights mark themselves
// dirty when edited and Light::upload sends one contiguous range of changed records.
#include <glm/glm.hpp>

#include "gpu/Buffers.h"
#include "gpu/ShaderProgram.h"
#include "scene/Node.h"

class BlockSink;

// One record of the lights block, 448 bytes (std140 of the `LightRecord` struct declared in
// shaders/lighting.frag and shaders/point_shadow.geom).
struct LightData {
  alignas(16) glm::vec3 position;
  alignas(16) glm::vec3 color;
  alignas(16) glm::vec3 attenuation;  // radius, 4.5 / radius, 81 / radius^2
  alignas(16) glm::vec3 direction;    // unit cone axis
  float angle;                        // half the cone angle, degrees; 180 means no cone
  glm::mat4 vp[6];                    // cube faces +X, -X, +Y, -Y, +Z, -Z
};
static_assert(sizeof(LightData) == 448, "light record is 448 bytes");

class Light : public Node {
 public:
  static constexpr int MAX_LIGHTS = 64;
  static constexpr int COUNT_OFFSET = MAX_LIGHTS * static_cast<int>(sizeof(LightData));

  Light();
  Light& operator=(const Light& other);
  ~Light() override = default;

  static Light* getNew();
  void destroy();
  // The light holding block index `index`; the all-ones index finds the first free slot.
  static Light* findByIndex(unsigned index);
  void check_id() const;
  static int getCount() { return count; }
  // The size the lights buffer is created with: the block's std140 size, the 64 records and the
  // count at COUNT_OFFSET (28676 bytes of data) rounded up to the 16-byte block alignment,
  // 28688. A buffer smaller than the declared block may not be bound to it.
  static int getUBOsize();
  static void upload(UBO& ubo);
  static void upload(BlockSink& sink);  // the same, into any sink (tests record the ranges)
  void recalcMatrices() override;
  void toData();
  void recalcVP();

  const glm::vec3& c_color() const { return color; }
  const float& c_radius() const { return radius; }
  const float& c_angle() const { return angle; }
  glm::vec3& e_color();
  float& e_radius();
  float& e_angle();
  int getId() const { return id; }

  // Draws a bulb and a wireframe range sphere at every light; `markerShader` is current.
  static void render(ShaderProgram& markerShader, UBO& material_buffer);

  static Light lights[MAX_LIGHTS];
  static LightData data[MAX_LIGHTS];

 private:
  static int count;

  glm::vec3 color{1.0f};
  float radius = 10.0f;
  float angle = 360.0f;
  int id = -1;
  bool uploadReq = false;
};
