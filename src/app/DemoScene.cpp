/*
 * Sets up the demonstration scene and works out how another OBJ can take the blob's place in it.
 * makeDemoScene imports a model and also changes process-wide state: the clear colour, the sun,
 * the current camera and the light pool. fitIntoBlobPlace works on that scene afterwards and
 * overwrites its root transform. The fit measures the turned positions and stands their box in the
 * space blobStand derives from the blob and the floor.
 */
#include "app/DemoScene.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "gpu/gl.h"
#include "scene/ObjImport.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

ModelFiles demoModelFiles() {
  return {"../resources/models/blob.obj", "../resources/models/", "../resources/textures/"};
}

ModelFiles filesBeside(const std::string& objPath) {
  // The slash stays in the folder: "models/a.obj" gives "models/". A bare "a.obj" has no slash and
  // gives "./".
  const size_t slash = objPath.rfind('/');
  const std::string folder = slash == std::string::npos ? "./" : objPath.substr(0, slash + 1);
  return {objPath, folder, folder};
}

namespace {
UniformMap demoRootMap() {
  return {DEMO_MODEL_SCALE, glm::dvec3(DEMO_MODEL_POSITION), glm::dmat3(1.0)};
}
}  // namespace

Stand blobStand() {
  const UniformMap root = demoRootMap();
  const glm::dvec3 footprint = root(0.5 * (BLOB_BOX.min + BLOB_BOX.max));
  Stand stand;
  // The base takes the floor's height because the blob's own sole lies at -101 * 0.01 = -1.01,
  // just below it. The height is still that of the whole box: 119.4225 * 0.01 = 1.194.
  stand.baseCentre = {footprint.x, FLOOR_HEIGHT, footprint.z};
  stand.height = root.scale * (BLOB_BOX.max.y - BLOB_BOX.min.y);
  const double half = 0.5 * FLOOR_SIZE;
  stand.floorMin = {-half, FLOOR_CENTRE_Z - half};
  stand.floorMax = {half, FLOOR_CENTRE_Z + half};
  // The camera's near plane, where its first cascade starts: with the box beyond it the camera
  // is outside the box and none of the model is cut away.
  stand.nearestZ = DEMO_CAMERA_POSITION.z + camera_cascade_distances[0];
  return stand;
}

UniformMap fitToBlob(const std::vector<glm::vec3>& positions, const Facing& facing) {
  const glm::dmat3 turn = rotationOf(facing);
  // The box is measured on the turned positions, so the turn must come first in the composition
  // and the stand second.
  return then({1.0, glm::dvec3(0.0), turn}, standOn(boundingBox(positions, turn), blobStand()));
}

UniformMap fitToBlobInModelUnits(const std::vector<glm::vec3>& positions, const Facing& facing) {
  // Cancels the root transform in advance: root(inverse(root)(fit(p))) is fit(p) again.
  return then(fitToBlob(positions, facing), inverse(demoRootMap()));
}

void fitIntoBlobPlace(Scene& scene, const ModelFiles& files, const Facing& facing) {
  const ObjMesh mesh =
      parseOBJ(files.obj.c_str(), files.mtlDirectory.c_str(), files.textureDirectory.c_str());
  UniformMap fit;
  // The parse stays outside the try, so its errors keep their own type. The root is written only
  // after the fit succeeds, so a failed fit leaves it unchanged.
  try {
    fit = fitToBlob(mesh.positions, facing);
  } catch (const std::invalid_argument& e) {
    throw std::runtime_error(files.obj + " " + e.what() + ": nothing to fit");
  }
  scene.root.e_scale() = glm::vec3(static_cast<float>(fit.scale));
  scene.root.e_rotation() = glm::quat_cast(glm::mat3(fit.rotation));
  scene.root.e_position() = glm::vec3(fit.offset);
}

void addDemoLights() {
  Light* red = Light::getNew();
  red->e_color() = glm::vec3(1.0f, 0.0f, 0.0f);
  red->e_position() = glm::vec3(0.3f, 0.0f, 0.6f);
  red->e_angle() = 100.0f;
  Light* blue = Light::getNew();
  blue->e_color() = glm::vec3(0.0f, 0.0f, 1.0f);
  blue->e_position() = glm::vec3(-0.3f, 0.3f, 0.5f);
}

Scene makeDemoScene(const ModelFiles& model) {
  const char* modelPath = model.obj.c_str();
  Scene scene =
      loadOBJtoScene(modelPath, model.mtlDirectory.c_str(), model.textureDirectory.c_str());
  scene.root.e_scale() = glm::vec3(DEMO_MODEL_SCALE);
  scene.root.e_position().z = DEMO_MODEL_POSITION.z;
  // A file without faces yields no model. The rest of the scene still makes a picture, so the
  // demo goes on without it, but says why the model is not there.
  if (scene.models.empty()) {
    std::fprintf(stderr, "%s holds no model (no faces): running without it\n", modelPath);
  } else {
    Material& first = scene.models[0].material;
    first.kd = glm::vec3(0.5f);
    first.ka = glm::vec3(0.2f);
  }

  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  Sun::get()->e_direction().z = -1.0f;
  // No camera has been made current, so this moves the default camera.
  Camera::current()->e_position().x = DEMO_CAMERA_POSITION.x;

  addDemoLights();
  return scene;
}

// The square is modelled 1 across at y = 0 and sized by its scale: 0.5 * 4 = 2, so x runs from -2
// to 2 and z, moved by 2, from 0 to 4. blobStand gives the same bounds as floorMin and floorMax.
Model makeFloorQuad() {
  glm::vec3 positions[4] = {
      {-0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, -0.5f}, {0.5f, 0.0f, 0.5f}, {-0.5f, 0.0f, 0.5f}};
  uint32_t indices[6] = {0, 1, 2, 2, 3, 0};
  glm::vec3 normals[4] = {
      {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};

  Model floorQuad;
  floorQuad.load_verteces(positions, 4);
  floorQuad.load_indices(indices, 6);
  floorQuad.load_normals(normals, 4);
  floorQuad.e_position().y = FLOOR_HEIGHT;
  floorQuad.e_position().z = FLOOR_CENTRE_Z;
  floorQuad.e_scale() = glm::vec3(FLOOR_SIZE);
  floorQuad.material.ka = glm::vec3(0.2f);
  floorQuad.material.kd = glm::vec3(0.9f);
  return floorQuad;
}
