#pragma once
// The fixed demonstration content: the imported blob with its edits, the sun, the camera
// position, the two lights, and the floor.
#include <string>

#include <glm/glm.hpp>

#include "scene/Model.h"
#include "scene/ModelFit.h"
#include "scene/Scene.h"

// An OBJ file and the folders its MTL library and the library's texture names are read from
// (each with its trailing '/').
struct ModelFiles {
  std::string obj;
  std::string mtlDirectory;
  std::string textureDirectory;
};

// The blob from the demo's run folder: the library beside it, the textures in their own
// folder.
ModelFiles demoModelFiles();
// Any other OBJ, with its library and textures in the OBJ's own folder.
ModelFiles filesBeside(const std::string& objPath);

// The transform the demo gives the imported model's root: scale 0.01, then 1 along z. The blob
// was authored at 100 times the scene's units (its head some 50 across, for a scene whose
// floor is 4 across), so a model authored in the scene's own units, or in any other, shows at
// 1/100 of its size.
constexpr float DEMO_MODEL_SCALE = 0.01f;
const glm::vec3 DEMO_MODEL_POSITION(0.0f, 0.0f, 1.0f);
// The floor: a square in the plane y = FLOOR_HEIGHT, FLOOR_SIZE across, centred on x = 0 and
// z = FLOOR_CENTRE_Z.
constexpr float FLOOR_HEIGHT = -1.0f;
constexpr float FLOOR_CENTRE_Z = 2.0f;
constexpr float FLOOR_SIZE = 4.0f;
// Where the demo puts the default camera (which looks along +z): only x moves from the origin.
const glm::vec3 DEMO_CAMERA_POSITION(0.3f, 0.0f, 0.0f);

// The box of blob.obj's positions in its own units (the unit tests check it against the file).
// Its sole sinks one unit below the floor so no gap shows at the contact.
const Box BLOB_BOX{{-25.0378, -101.0, -24.3548}, {24.9665, 18.4225, 24.3597}};

// Where a model fitted into the blob's place stands, in the scene's units: its base on the
// floor, centred under the blob's footprint, as tall as the blob's box unless its footprint
// would then leave the floor or its box reach the camera's near plane.
Stand blobStand();
// The map, in the scene's units, that turns a model with these positions as `facing` says and
// stands it where the blob stands. Throws std::invalid_argument with the reason for a model
// that has no size, or for a facing whose front is not perpendicular to its up.
UniformMap fitToBlob(const std::vector<glm::vec3>& positions, const Facing& facing = {});
// The same fit in the model's own units: what its positions must become so that, under the
// demo's root transform, the model stands where the blob stands.
UniformMap fitToBlobInModelUnits(const std::vector<glm::vec3>& positions,
                                 const Facing& facing = {});
// Stands the model of `files`, as makeDemoScene imported it into `scene`, where the blob
// stands: its root transform becomes the fit. Reads the OBJ again for its positions; throws
// std::runtime_error naming the file when it has no size to fit.
void fitIntoBlobPlace(Scene& scene, const ModelFiles& files, const Facing& facing = {});

// The demo's red spot light and blue point light, taken from the light pool in that order (block
// indices 0 and 1 in an empty pool). Needs no context.
void addDemoLights();

// Imports the blob (or `model` in its place) and applies the demonstration edits to it and to the
// process-wide camera, sun and light pool (two lights, block indices 0 and 1); also sets the clear
// colour. Needs a current context. Models of the scene point at its root: keep the returned scene
// where it is initialised (copies go through Scene's copy constructor, which re-targets the links).
Scene makeDemoScene(const ModelFiles& model = demoModelFiles());

// The 4 x 4 floor square in the plane y = -1, centred on (0, -1, 2), without parent.
Model makeFloorQuad();
