#pragma once
// A user's OBJ in the demo without touching the checkout: a staging folder laid out as the
// demo's run folder expects (run/ for the shaders, beside resources/), holding the demo's own
// resources but for the blob's, and in the blob's place a copy of the user's file whose
// positions are fitted to stand where the blob stands, with the MTL libraries and textures
// the demo will read for it.
//
// The copy changes nothing but the numbers of the position ("v") and normal ("vn") lines, so
// faces, materials and texture coordinates import as the user's file has them. Its libraries
// are named relative to the user's OBJ (the folder the frame benchmark and the pass-image tool
// read them from), its textures the same or, failing that, relative to a textures/ folder
// beside the OBJ's folder; absolute names from where they point. Each is copied where the demo
// looks for it under its name, and a name that would lead a write out of the staged resources/
// folder, or onto a file staged from elsewhere, is refused.
#include <string>
#include <vector>

#include "scene/ModelFit.h"

// `text` (an OBJ file) with its position ("v") lines moved by `map` and its normal ("vn")
// lines turned by `map.rotation`: the x, y and z of the k-th position line replaced by
// map(vertices[3k], vertices[3k + 1], vertices[3k + 2]), those of the k-th normal line by the
// rotation of normals[3k..3k + 2], where `vertices` and `normals` are as the loader read those
// lines. Lines are found as the loader finds them (ended by LF, CRLF or CR; the keyword then a
// space or tab after leading blanks); everything else on a line (a w, vertex colours, a
// comment, the spacing, the line ending) stays as it was. A line with fewer than three numbers
// gets the missing ones appended. Throws std::runtime_error when `vertices` or `normals` does
// not hold one triple per line found.
std::string refitObjText(const std::string& text, const std::vector<float>& vertices,
                         const std::vector<float>& normals, const UniformMap& map);

// The file names an "mtllib" statement gives (the rest of the line after "mtllib" and one
// blank), split at spaces as the loader splits them: a backslash keeps the next character,
// so "my\ lib.mtl" is one name.
std::vector<std::string> mtllibNames(const std::string& statement);

struct StagedModel {
  std::vector<std::string> files;     // written, relative to the stage folder
  std::vector<std::string> warnings;  // one line per missing library or texture
};
// Stages `objPath` into `stageDir` (made if missing; resources/ below it must not exist yet),
// turned as `facing` says, taking the demo's other resources from `demoRunDir`/../resources.
// A missing MTL library or texture is left out with a warning: the demo then draws those faces
// as it draws any such file, in its default grey or with white in the texture's place. Throws
// std::runtime_error with one line naming the file and what is wrong with it: a file that
// can't be read or isn't an OBJ, a model without positions or faces, of zero height, or whose
// positions are not finite, a name that can't be staged safely.
StagedModel stageModel(const std::string& objPath, const std::string& stageDir,
                       const std::string& demoRunDir, const Facing& facing = {});
