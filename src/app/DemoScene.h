#pragma once
// The fixed demonstration content: the imported blob with its edits, the sun, the camera
// position, the two lights, and the floor.
#include "scene/Model.h"
#include "scene/Scene.h"

// Imports the blob and applies the demonstration edits to it and to the process-wide camera,
// sun and light pool (two lights, block indices 0 and 1); also sets the clear colour. Needs a
// current context. Models of the scene point at its root: keep the returned scene where it is
// initialised (copies go through Scene's copy constructor, which re-targets the links).
Scene makeDemoScene();

// The 4 x 4 floor square in the plane y = -1, centred on (0, -1, 2), without parent.
Model makeFloorQuad();
