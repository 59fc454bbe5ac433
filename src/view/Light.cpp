#include "view/Light.h"

#include <cstring>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>

#include "scene/Scene.h"
#include "scene/Sphere.h"
#include "view/BlockSink.h"

Light Light::lights[Light::MAX_LIGHTS];
LightData Light::data[Light::MAX_LIGHTS];
int Light::count = 0;

namespace {

// glm's constructors (GLM_FORCE_CTOR_INIT) make the records' matrices identities; the block
// must start as all zero bytes, padding included. Runs right after `data` is constructed
// (same translation unit, later definition).
const bool records_zeroed = [] {
  std::memset(static_cast<void*>(Light::data), 0, sizeof(Light::data));
  return true;
}();

constexpr int RECORD_SIZE = static_cast<int>(sizeof(LightData));

const char* const INVALID_LIGHT = "Попытка использовать ссылку на пустой или некорректный источник";
const char* const LIGHT_NOT_FOUND =
    "Запрашиваемый источник освещения не найден, либо достигнут лимит";

}  // namespace

Light::Light() : Node(nullptr) {}

Light& Light::operator=(const Light& other) {
  if (this != &other) {
    id = other.id;
    uploadReq = other.uploadReq;
    color = other.color;
    radius = other.radius;
    angle = other.angle;
    Node::operator=(other);
  }
  return *this;
}

Light* Light::getNew() {
  Light* slot = findByIndex(static_cast<unsigned>(-1));  // throws, changing nothing, when full
  slot->id = count++;
  slot->uploadReq = true;
  return slot;
}

void Light::destroy() {
  check_id();
  --count;
  if (id != count) {
    // The light holding the last index moves into the freed one, keeping the ids gapless.
    Light* last = findByIndex(static_cast<unsigned>(count));
    last->id = id;
    last->uploadReq = true;
  }
  *this = Light();
}

Light* Light::findByIndex(unsigned index) {
  // With no light in use every slot is free and slot 0 is the one getNew() takes, so any index
  // answers with it rather than throwing: a caller gets a free light, never one in use.
  if (count == 0) return &lights[0];
  for (Light& light : lights)
    if (static_cast<unsigned>(light.id) == index) return &light;
  throw std::runtime_error(LIGHT_NOT_FOUND);
}

void Light::check_id() const {
  if (id < 0 || id >= count) throw std::runtime_error(INVALID_LIGHT);
}

int Light::getUBOsize() {
  return COUNT_OFFSET + 16;
}

void Light::upload(UBO& ubo) {
  UBOSink sink(ubo);
  upload(sink);
}

void Light::upload(BlockSink& sink) {
  static int prev_count = -1;
  if (count != 0) {
    int first = MAX_LIGHTS;
    int last = -1;
    // Free slots are visited too: a stale pointer edited after destroy() throws in toData.
    for (Light& light : lights) {
      light.recalcMatrices();
      if (!light.uploadReq) continue;
      light.toData();
      if (light.id < first) first = light.id;
      if (light.id > last) last = light.id;
      light.uploadReq = false;
    }
    if (last >= 0)
      sink.loadSub(&data[first], (last - first + 1) * RECORD_SIZE, first * RECORD_SIZE);
  }
  if (prev_count != count) {
    prev_count = count;
    sink.loadSub(&count, sizeof(count), COUNT_OFFSET);
  }
}

void Light::recalcMatrices() {
  if (changed || parent_changed) uploadReq = true;
  Node::recalcMatrices();
}

void Light::toData() {
  check_id();
  LightData& record = data[id];
  const glm::vec3 world(result_transform[3]);
  // Written as "not equal" so that a NaN position counts as moved.
  const bool moved = !(record.position.x == world.x) || !(record.position.y == world.y) ||
                     !(record.position.z == world.z);
  // The faces also depend on the radius (far plane), and a record never written still holds
  // zero matrices even when the light stands where the zeroed record says it is.
  const bool never_written = record.vp[0] == glm::mat4(0.0f);
  const bool radius_changed = !(record.attenuation.x == radius);
  if (moved || radius_changed || never_written) {
    record.position = world;
    recalcVP();
  }
  record.color = color;
  if (radius_changed) {
    const float y = 4.5f / radius;
    record.attenuation = glm::vec3(radius, y, y * (y * 4.0f));
  }
  record.direction = glm::normalize(glm::vec3(result_transform * glm::vec4(0, 0, 1, 0)));
  record.angle = angle / 2.0f;
}

void Light::recalcVP() {
  struct Face {
    glm::vec3 dir, up;
  };
  // OpenGL cube-map face order and orientations, the layer order of the shadow cube.
  static const Face faces[6] = {
      {{1, 0, 0}, {0, -1, 0}},  {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}},
      {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}},  {{0, 0, -1}, {0, -1, 0}},
  };
  LightData& record = data[id];
  const glm::mat4 proj = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, radius);
  // Centred on the world position the record carries, so a parented light's faces and its
  // lighting agree.
  const glm::vec3 p = record.position;
  for (int f = 0; f < 6; ++f) record.vp[f] = proj * glm::lookAt(p, p + faces[f].dir, faces[f].up);
}

glm::vec3& Light::e_color() {
  uploadReq = true;
  return color;
}

float& Light::e_radius() {
  uploadReq = true;
  return radius;
}

float& Light::e_angle() {
  uploadReq = true;
  return angle;
}

// Leaves polygon mode GL_FILL; the program and material block binding stay as the last model
// draw left them.
void Light::render(ShaderProgram& markerShader, UBO& material_buffer) {
  static Scene bulb = loadOBJtoScene("../resources/models/bulb.obj", "../resources/models/",
                                     "../resources/textures/");
  static Model sphere = genShpere(1, 16, &bulb.root);

  const int angleLoc = static_cast<int>(markerShader.getUniformLoc("angle"));
  const int directionLoc = static_cast<int>(markerShader.getUniformLoc("direction"));
  for (int i = 0; i < count; ++i) {
    const LightData& record = data[i];
    glUniform3fv(directionLoc, 1, &record.direction.x);
    glUniform1f(angleLoc, 180.0f);
    bulb.root.e_position() = record.position;
    sphere.e_scale() = glm::vec3(record.attenuation.x);
    sphere.material.ka = record.color;
    // A bulb file without faces has no model to tint; its range sphere is still drawn.
    if (!bulb.models.empty()) bulb.models[0].material.ka = record.color;
    bulb.render(markerShader, material_buffer);

    glUniform1f(angleLoc, record.angle);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    sphere.render(markerShader, material_buffer);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  }
}
