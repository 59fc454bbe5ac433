// stage_model MODEL.obj STAGE_DIR: lays out STAGE_DIR as the demo's run folder expects it
// (STAGE_DIR/run for the shaders, left empty here, beside STAGE_DIR/resources), with MODEL.obj
// fitted into the blob's place, its MTL libraries and textures, and the demo's other resources.
// Anything wrong with the model ends it with one line on standard error and status 1.
#include <cstdio>
#include <exception>
#include <string>

#include "support/ModelStage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s MODEL.obj STAGE_DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::vector<std::string> files = stageModel(argv[1], argv[2], STAGE_DEMO_RUN_DIR);
    std::printf("view-model: %s staged in the blob's place (%zu files in %s)\n", argv[1],
                files.size(), argv[2]);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "view-model: %s\n", e.what());
    return 1;
  }
}
