#include "support/ModelOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

const char* const FACING_USAGE =
    "  --up AXIS       the model's axis that is up: +x -x +y -y +z -z (default +y)\n"
    "  --front AXIS    the model's axis its front faces, perpendicular to up (default +z;\n"
    "                  -y when up is +z or -z): that side faces the camera\n"
    "  --turn DEGREES  turn it further about up, counter-clockwise seen from above (90: its\n"
    "                  right side to the camera); turns add up\n";

namespace {
bool parseAxis(const std::string& text, glm::ivec3& axis) {
  if (text.size() != 2 || (text[0] != '+' && text[0] != '-') || text[1] < 'x' || text[1] > 'z')
    return false;
  axis = glm::ivec3(0);
  axis[text[1] - 'x'] = text[0] == '+' ? 1 : -1;
  return true;
}
}  // namespace

bool takeFacingOption(int argc, const char* const* argv, int& i, Facing& facing) {
  const std::string option = argv[i];
  if (option != "--up" && option != "--front" && option != "--turn") return false;
  if (i + 1 >= argc) throw std::invalid_argument(option + " needs a value");
  const std::string value = argv[++i];
  if (option == "--turn") {
    char* end = nullptr;
    const double degrees = std::strtod(value.c_str(), &end);
    if (value.empty() || *end != '\0' || !std::isfinite(degrees))
      throw std::invalid_argument("--turn takes a number of degrees, not '" + value + "'");
    facing.turn += degrees;
  } else if (!parseAxis(value, option == "--up" ? facing.up : facing.front)) {
    throw std::invalid_argument(option + " takes one of +x -x +y -y +z -z, not '" + value + "'");
  }
  return true;
}

void checkFacing(const Facing& facing) {
  if (!std::isfinite(facing.turn)) throw std::invalid_argument("--turn adds up to no number");
  if (glm::dot(glm::dvec3(facing.up), glm::dvec3(frontOf(facing))) != 0.0)
    throw std::invalid_argument("--front " + axisName(frontOf(facing)) +
                                " is not perpendicular to --up " + axisName(facing.up) +
                                ": a model's front is one of the four axes across its up");
}

std::string axisName(const glm::ivec3& axis) {
  for (int a = 0; a < 3; ++a)
    if (axis[a] != 0) return std::string(axis[a] > 0 ? "+" : "-") + static_cast<char>('x' + a);
  return "?";
}

std::vector<std::string> facingArguments(const Facing& facing) {
  const Facing defaults;
  std::vector<std::string> args;
  if (facing.up != defaults.up) args.insert(args.end(), {"--up", axisName(facing.up)});
  if (facing.front != defaults.front) args.insert(args.end(), {"--front", axisName(facing.front)});
  if (facing.turn != defaults.turn) {
    char degrees[32];
    std::snprintf(degrees, sizeof degrees, "%.17g", facing.turn);
    args.insert(args.end(), {"--turn", degrees});
  }
  return args;
}
