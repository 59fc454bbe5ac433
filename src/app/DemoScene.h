#pragma once
// The fixed demonstration content: the imported blob with its edits, the sun, the camera
// position, the two lights, and the floor.
#include <string>

#include "scene/Model.h"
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

// Imports the blob (or `model` in its place) and applies the demonstration edits to it and to the
// process-wide camera, sun and light pool (two lights, block indices 0 and 1); also sets the clear
// colour. Needs a current context. Models of the scene point at its root: keep the returned scene
// where it is initialised (copies go through Scene's copy constructor, which re-targets the links).
Scene makeDemoScene(const ModelFiles& model = demoModelFiles());

// The 4 x 4 floor square in the plane y = -1, centred on (0, -1, 2), without parent.
Model makeFloorQuad();
