// stage_model [--up AXIS] [--front AXIS] [--turn DEGREES] MODEL.obj STAGE_DIR: lays out
// STAGE_DIR as the demo's run folder expects it (STAGE_DIR/run for the shaders, left empty
// here, beside STAGE_DIR/resources), with MODEL.obj turned and fitted into the blob's place,
// its MTL libraries and textures, and the demo's other resources. A missing library or texture
// gives one warning line each on standard error; anything that leaves nothing to show ends it
// with one line on standard error and status 1.
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/ModelOptions.h"
#include "support/ModelStage.h"

int main(int argc, char** argv) {
  Facing facing;
  std::vector<std::string> paths;
  try {
    for (int i = 1; i < argc; ++i)
      if (!takeFacingOption(argc, argv, i, facing)) paths.emplace_back(argv[i]);
    checkFacing(facing);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "view-model: %s\n", e.what());
    return 1;
  }
  if (paths.size() != 2) {
    std::fprintf(stderr,
                 "usage: %s [--up AXIS] [--front AXIS] [--turn DEGREES] MODEL.obj STAGE_DIR\n%s",
                 argv[0], FACING_USAGE);
    return 2;
  }
  try {
    const StagedModel staged = stageModel(paths[0], paths[1], STAGE_DEMO_RUN_DIR, facing);
    for (const std::string& warning : staged.warnings)
      std::fprintf(stderr, "view-model: warning: %s\n", warning.c_str());
    std::printf("view-model: %s staged in the blob's place (%zu files in %s)\n", paths[0].c_str(),
                staged.files.size(), paths[1].c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "view-model: %s\n", e.what());
    return 1;
  }
}
