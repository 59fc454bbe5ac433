// pass_images [--fit] [--up AXIS] [--front AXIS] [--turn DEGREES] DIR [MODEL.obj]: renders the
// demo's first frame in a hidden window and writes each pass's output into DIR as a PNG, with
// legend.txt saying what each image's values stand for. MODEL.obj, with its library and
// textures beside it, takes the blob's place, as it would in the demo; with --fit it is turned,
// scaled and moved to stand where the blob stands, as scripts/view-model.sh stands it. Each of
// --up, --front and --turn implies --fit.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Renderer.h"
#include "app/Window.h"
#include "support/ModelOptions.h"
#include "support/PassImages.h"

namespace {
struct Arguments {
  bool fit = false;
  Facing facing;
  std::vector<std::string> paths;
};

// False, with the usage or the one line saying what is wrong printed, for arguments it can't
// take.
bool parseArguments(int argc, char** argv, Arguments& args) {
  try {
    for (int i = 1; i < argc; ++i) {
      if (takeFacingOption(argc, argv, i, args.facing))
        args.fit = true;
      else if (std::strcmp(argv[i], "--fit") == 0)
        args.fit = true;
      else
        args.paths.emplace_back(argv[i]);
    }
    checkFacing(args.facing);
  } catch (const std::invalid_argument& e) {
    std::fprintf(stderr, "pass_images: %s\n", e.what());
    return false;
  }
  if (args.paths.size() == 1 || args.paths.size() == 2) return true;
  std::fprintf(stderr,
               "usage: %s [--fit] [--up AXIS] [--front AXIS] [--turn DEGREES] OUTPUT_DIR "
               "[MODEL.obj]\n%s",
               argv[0], FACING_USAGE);
  return false;
}

int writeAll(const std::filesystem::path& dir, const ModelFiles& model, const Arguments& args) {
  std::vector<PassImage> images;
  {
    // Destroyed while the context is current, as in the demo.
    Renderer renderer(model);
    if (args.fit) fitIntoBlobPlace(renderer.scene, model, args.facing);
    images = capturePassImages(renderer);
  }
  std::ofstream legend(dir / "legend.txt");
  for (const PassImage& image : images) {
    const std::filesystem::path path = dir / (image.name + ".png");
    if (!writePng(path.string(), image)) {
      std::fprintf(stderr, "pass_images: cannot write %s (%d x %d x %d)\n", path.c_str(),
                   image.width, image.height, image.channels);
      return 1;
    }
    legend << image.name << ".png\t" << image.width << "x" << image.height << "\t" << image.legend
           << "\n";
  }
  return legend ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!parseArguments(argc, argv, args)) return 2;
  // Named from here, before the tool moves into the demo's folder.
  const ModelFiles model = args.paths.size() == 2
                               ? filesBeside(std::filesystem::absolute(args.paths[1]).string())
                               : demoModelFiles();
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::absolute(args.paths[0]);
  if (!std::filesystem::create_directories(dir, error) && error) {
    std::fprintf(stderr, "pass_images: cannot make %s: %s\n", dir.c_str(), error.message().c_str());
    return 1;
  }
  // The frame finds "shaders/..." and "../resources/..." from the demo's folder.
  if (chdir(PASS_IMAGES_RUN_DIR) != 0) {
    std::fprintf(stderr, "pass_images: cannot enter %s\n", PASS_IMAGES_RUN_DIR);
    return 1;
  }
  if (!openHiddenWindow("pass_images")) return 1;
  try {
    return writeAll(dir, model, args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pass_images: %s\n", e.what());
    return 1;
  }
}
