#pragma once
// The viewpoint. One camera at a time is current; Camera::current() falls back to a built-in
// default camera (at the origin, looking along +Z) when none was chosen or the chosen one died.
#include <utility>

#include <glm/glm.hpp>

#include "scene/Node.h"

// View distances bounding the four shadow cascades; slice i runs from entry i to i + 1.
extern const float camera_cascade_distances[5];

// Memory image of the camera block: its 140 bytes are written whole every frame.
struct CameraData {
  glm::mat4 projection;
  glm::mat4 view;
  glm::vec3 position;
};
static_assert(sizeof(CameraData) == 140, "camera block is 140 bytes");
// The shaders declare the block as `Camera` in std140, which rounds it up to 16 bytes; a buffer
// smaller than the declared block may not be bound to it, so the buffer is made that large.
constexpr int CAMERA_BUFFER_SIZE = (sizeof(CameraData) + 15) / 16 * 16;
static_assert(CAMERA_BUFFER_SIZE == 144, "camera buffer is 144 bytes");

class Camera : public Node {
 public:
  Camera(float aspect, const glm::vec3& position, const glm::vec3& rotation, float fov);
  Camera(float width, float height, const glm::vec3& position, const glm::vec3& rotation);
  Camera(const Camera& other);
  Camera& operator=(const Camera& other);
  ~Camera() override;

  const glm::mat4& getProjection() const { return projection; }
  const glm::mat4& getView();
  const glm::mat4& getVP();
  void setPerspective(float fov, float aspect);
  void setOrtho(float width, float height);
  void setSensitivity(float value) { sensitivity = value; }
  const float& getSensitivity() const { return sensitivity; }
  void recalcMatrices() override;
  // Mouse look: x turns about world up (positive to the right), y pitches about the camera's
  // own horizontal axis (positive upwards).
  void rotate(const glm::vec2& delta);

  void use();
  static Camera* current();
  const CameraData* getData();
  // (true when recomputed by this call, the 4 x 8 world-space slice corners).
  std::pair<bool, const glm::vec4 (*)[8]> getProjCoords();

  static Camera* p_current;

 private:
  // Common initialisation, no projection.
  Camera(const glm::vec3& position, const glm::vec3& rotation);
  void copyCameraFields(const Camera& other);

  glm::mat4 view{1.0f};
  glm::mat4 projection{1.0f};
  glm::mat4 vp{1.0f};
  bool requiredRecalcVP = true;
  bool requiredRecalcCoords = true;
  glm::vec4 coords[4][8];
  glm::mat4 cascade_proj[4];
  float sensitivity = 0.005f;
  glm::vec3 eye{0.0f};  // the world position `view` was built from
};
