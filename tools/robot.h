#pragma once
// A model authored as Z-up tools author them: z up, its front to -y. For the README's sheet of
// scripts/view-model.sh --up +z. Never committed.
#include <vector>

#include "meshes.h"

namespace gen {

// A robot of boxes, 125 units tall: a green visor and chest panel on its front, an orange pack
// on its back and a yellow lamp in its right hand (at -x), so each side shows which it is.
// Every face has positions of its own, so its normals are the face's.
Mesh makeRobot();
std::vector<MaterialDesc> robotMaterials();

}  // namespace gen
