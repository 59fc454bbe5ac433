/*
 * Turns command-line arguments into an Options value and prints the usage text. The parsing loop
 * tries each argument as a facing option first and then hands it to takeOption, which moves the
 * shared index past any value it uses. The facing check and the lower limits follow once all
 * arguments are read, so a failed parse can leave the options partly filled.
 */
#include "support/BenchOptions.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/ModelOptions.h"

namespace {
// The whole argument must be a decimal number in `int`'s range.
bool readInt(const char* text, int& value) {
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  // No digits leaves end at text, and a tail as in "12x" leaves it on the x. The explicit limits
  // matter where long is wider than int.
  if (end == text || *end != '\0' || errno == ERANGE || parsed < -2147483647L - 1 ||
      parsed > 2147483647L)
    return false;
  value = static_cast<int>(parsed);
  return true;
}

// Takes argv[i] and the value it needs; false for anything else.
bool takeOption(int argc, const char* const* argv, int& i, Options& options) {
  const std::string arg = argv[i];
  const bool hasValue = i + 1 < argc;
  if ((arg == "--frames" || arg == "--warmup" || arg == "--soak") && hasValue) {
    // Text without a number gives 0 here, so "--warmup abc" ends up as 1 once parseOptions applies
    // its minimum.
    const int value = std::atoi(argv[++i]);
    if (arg == "--frames")
      options.frames = value;
    else if (arg == "--warmup")
      options.warmup = value;
    else
      options.soak = value;
  } else if (arg == "--lights" && hasValue) {
    // The number is stored before the range test, so a refused 65 stays in options.lights.
    return readInt(argv[++i], options.lights) && options.lights >= 1 && options.lights <= 64;
  } else if (arg == "--model" && hasValue && argv[i + 1][0] != '\0') {
    options.model = argv[++i];
  } else if (arg == "--screenshot" && hasValue) {
    options.screenshot = argv[++i];
  } else if (arg == "--run-dir" && hasValue) {
    options.run_dir = argv[++i];
  } else if (arg == "--fit") {
    options.fit = true;
  } else if (arg == "--json-only") {
    options.json_only = true;
  } else {
    // Known options land here too when their value is missing, as does --model with an empty one.
    return false;
  }
  return true;
}
}  // namespace

bool parseOptions(int argc, const char* const* argv, Options& options, std::string* error) {
  try {
    for (int i = 1; i < argc; ++i) {
      if (takeFacingOption(argc, argv, i, options.facing))
        options.fit = true;
      else if (!takeOption(argc, argv, i, options))
        return false;
    }
    checkFacing(options.facing);
  } catch (const std::invalid_argument& e) {
    // Only this path fills error. An unknown argument or a refused light count returns false and
    // leaves the string as it was.
    if (error) *error = e.what();
    return false;
  }
  // Low counts are raised, not refused: "--frames 0" measures 1 frame and "--soak -5" becomes 0.
  options.frames = std::max(options.frames, 1);
  options.warmup = std::max(options.warmup, 1);
  options.soak = std::max(options.soak, 0);
  return true;
}

void printUsage(const char* program) {
  // The literals join into one format string, so a percent sign added to the text must be doubled.
  // The two %s take program and FACING_USAGE in that order.
  std::fprintf(stderr,
               "usage: %s [--frames N] [--warmup N] [--soak N] [--lights N] [--model OBJ] [--fit]\n"
               "          [--up AXIS] [--front AXIS] [--turn DEGREES] [--run-dir DIR]\n"
               "          [--screenshot PNG] [--json-only]\n"
               "  --frames N   measured frames per run (default 30)\n"
               "  --warmup N   frames drawn before measuring (default 3, at least 1: the\n"
               "               first frame builds the marker meshes)\n"
               "  --soak N     then N more frames with the camera turning, RSS at frame 100\n"
               "               and at frame N (default 0: no soak run)\n"
               "  --lights N   lights in use, 1 to 64 (default 2: the demo's); the first two\n"
               "               are the demo's, the others stand round the model\n"
               "  --model OBJ  this OBJ in place of the demo's model, under the same transforms;\n"
               "               its MTL library and textures are read from the OBJ's folder\n"
               "  --fit        turn the model as the next three options say, scale it uniformly\n"
               "               and move it so that its box stands on the floor where the\n"
               "               blob's does, as tall as the blob's where the floor and the\n"
               "               camera leave room\n"
               "%s"
               "               (each of these three implies --fit)\n"
               "  --run-dir D  folder holding shaders/ below ../resources/ (default: the\n"
               "               repository's run/ folder)\n"
               "  --screenshot F  save the frame after the warm-up as a PNG (timing build)\n"
               "  --json-only  print only the BENCH_JSON line\n",
               program, FACING_USAGE);
}
