#include "view/Camera.h"

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

const float camera_cascade_distances[5] = {0.1f, 2.0f, 10.0f, 100.0f / 3.0f, 100.0f};

Camera* Camera::p_current = nullptr;

Camera::Camera(const glm::vec3& position, const glm::vec3& rotation) : Node(nullptr) {
  this->position = position;
  // The yaw is negated so that a positive angle turns the camera to the right.
  this->rotation = glm::angleAxis(glm::radians(rotation.x), glm::vec3(1.0f, 0.0f, 0.0f)) *
                   glm::angleAxis(-glm::radians(rotation.y), glm::vec3(0.0f, 1.0f, 0.0f)) *
                   glm::angleAxis(glm::radians(rotation.z), glm::vec3(0.0f, 0.0f, 1.0f));
  changed = true;
}

Camera::Camera(float aspect, const glm::vec3& position, const glm::vec3& rotation, float fov)
    : Camera(position, rotation) {
  setPerspective(fov, aspect);
}

Camera::Camera(float width, float height, const glm::vec3& position, const glm::vec3& rotation)
    : Camera(position, rotation) {
  setOrtho(width, height);
}

Camera::Camera(const Camera& other) : Node(other) {
  copyCameraFields(other);
}

Camera& Camera::operator=(const Camera& other) {
  if (this != &other) {
    Node::operator=(other);
    copyCameraFields(other);
  }
  return *this;
}

// A copy never takes over the source's derived matrices: view, vp and the corners are
// recomputed from the copy's own node (whose parent may since have been re-targeted by a
// Scene copy) and projection on the next read. Only the projections themselves are copied.
void Camera::copyCameraFields(const Camera& other) {
  projection = other.projection;
  for (int i = 0; i < 4; ++i) cascade_proj[i] = other.cascade_proj[i];
  sensitivity = other.sensitivity;
  changed = true;
  invalidateParent();
  requiredRecalcVP = true;
  requiredRecalcCoords = true;
}

Camera::~Camera() {
  if (p_current == this) p_current = nullptr;
}

const glm::mat4& Camera::getView() {
  recalcMatrices();
  return view;
}

const glm::mat4& Camera::getVP() {
  recalcMatrices();
  return vp;
}

void Camera::setPerspective(float fov, float aspect) {
  projection = glm::perspective(glm::radians(fov), aspect, 0.1f, 100.0f);
  for (int i = 0; i < 4; ++i)
    cascade_proj[i] = glm::perspective(glm::radians(fov), aspect, camera_cascade_distances[i],
                                       camera_cascade_distances[i + 1]);
  requiredRecalcVP = true;
}

void Camera::setOrtho(float width, float height) {
  // Only the ratio matters: the volume is always 2 units wide.
  const float aspect = width / height;
  projection = glm::ortho(-1.0f, 1.0f, -1.0f / aspect, 1.0f / aspect, 0.1f, 100.0f);
  for (int i = 0; i < 4; ++i)
    cascade_proj[i] = glm::ortho(-1.0f, 1.0f, -1.0f / aspect, 1.0f / aspect,
                                 camera_cascade_distances[i], camera_cascade_distances[i + 1]);
  requiredRecalcVP = true;
}

void Camera::recalcMatrices() {
  if (changed || parent_changed) {
    glm::vec3 p = position;
    glm::quat q = rotation;
    if (parent) {
      glm::mat4 m = parent->getTransformMatrix();
      // Strip the parent's scale: it must move neither the eye nor its orientation.
      for (int c = 0; c < 3; ++c) {
        const glm::vec3 axis = glm::normalize(glm::vec3(m[c]));
        m[c] = glm::vec4(axis, m[c].w);
      }
      const glm::vec4 world = m * glm::vec4(p, 1.0f);
      p = glm::vec3(world) / world.w;
      q = glm::quat_cast(m) * q;
    }
    view = glm::mat4_cast(glm::conjugate(q)) * glm::translate(glm::mat4(1.0f), -p);
    eye = p;
    requiredRecalcVP = true;
  }
  Node::recalcMatrices();
  if (requiredRecalcVP) {
    vp = projection * view;
    requiredRecalcCoords = true;
    requiredRecalcVP = false;
  }
}

void Camera::rotate(const glm::vec2& delta) {
  const float s = sensitivity;
  const glm::quat yaw = glm::angleAxis(-delta.x * s, glm::vec3(0.0f, 1.0f, 0.0f));
  const glm::quat pitch = glm::angleAxis(delta.y * s, glm::vec3(1.0f, 0.0f, 0.0f));
  // Yaw on the left turns about world up; pitch on the right about the camera's own x axis.
  rotation = (yaw * rotation) * pitch;
  changed = true;
  invalidateParent();
}

void Camera::use() {
  p_current = this;
}

Camera* Camera::current() {
  // Built on the first call whether or not a camera was chosen, so it outlives every user.
  static Camera default_cam(1.3333334f, glm::vec3(0.0f), glm::vec3(0.0f, 180.0f, 0.0f), 60.0f);
  return p_current ? p_current : &default_cam;
}

const CameraData* Camera::getData() {
  static CameraData data;
  data.projection = getProjection();
  data.view = getView();
  // The eye the view was built from: the lighting's view vector must start where the view
  // does, also for a camera under a moved parent. Without a parent it is the node's position.
  data.position = eye;
  return &data;
}

std::pair<bool, const glm::vec4 (*)[8]> Camera::getProjCoords() {
  getVP();
  if (!requiredRecalcCoords) return {false, coords};
  for (int i = 0; i < 4; ++i) {
    const glm::mat4 inv = glm::inverse(cascade_proj[i] * view);
    for (int j = 0; j < 8; ++j) {
      // Corner order: x = -1 for j >= 4, y = -1 for j % 4 >= 2, z = -1 (near) for odd j.
      const glm::vec4 ndc(j >= 4 ? -1.0f : 1.0f, j % 4 >= 2 ? -1.0f : 1.0f,
                          j % 2 == 1 ? -1.0f : 1.0f, 1.0f);
      const glm::vec4 world = inv * ndc;
      coords[i][j] = world / world.w;
    }
  }
  requiredRecalcCoords = false;
  return {true, coords};
}
