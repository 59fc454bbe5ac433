#pragma once
// The options that turn a user's model before it is fitted into the blob's place, the same on
// every tool that fits one (stage_model, pass_images, the frame benchmark):
//   --up AXIS       the model's axis that is up: +x -x +y -y +z -z (default +y)
//   --front AXIS    the model's axis its front faces, perpendicular to up (default +z, or -y
//                   for an up of +z or -z)
//   --turn DEGREES  a further turn about up, counter-clockwise seen from above; turns add up
#include <string>
#include <vector>

#include "scene/ModelFit.h"

// The usage lines for the three options, each ending in a newline.
extern const char* const FACING_USAGE;

// When argv[i] is one of the options, takes it and its value into `facing`, leaves i on the
// value and returns true; returns false for any other argument. Throws std::invalid_argument
// with one line for a missing or bad value.
bool takeFacingOption(int argc, const char* const* argv, int& i, Facing& facing);
// Throws std::invalid_argument with one line naming both options when the front is not
// perpendicular to up.
void checkFacing(const Facing& facing);
// "+x" ... "-z".
std::string axisName(const glm::ivec3& axis);
// The options that give `facing` again, for a child process: none for the default.
std::vector<std::string> facingArguments(const Facing& facing);
