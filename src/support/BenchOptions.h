#pragma once
// The frame benchmark's command line, shared by its timing and counting builds.
#include <string>

#include "scene/ModelFit.h"

struct Options {
  int frames = 30;
  int warmup = 3;
  int soak = 0;    // frames of the soak run after the measured runs; 0: none
  int lights = 2;  // lights in use: the demo's two, or 1 to 64
  bool json_only = false;
  bool fit = false;     // the model (or the blob) scaled and moved to stand where the blob stands
  Facing facing;        // how the fit turns it; any of its options implies the fit
  std::string run_dir;  // the benchmark presets the build's run/ folder
  std::string model;    // an OBJ in place of the demo's blob; empty: the blob
  std::string screenshot;
};

// False on anything it does not take, a missing value, a light count outside 1 to 64 or a bad
// facing (with its one line in `error`, when given); the caller then prints the usage. Frame counts
// below their minimum are raised to it.
bool parseOptions(int argc, const char* const* argv, Options& options,
                  std::string* error = nullptr);
void printUsage(const char* program);
