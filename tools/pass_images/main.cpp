// pass_images [--fit] DIR [MODEL.obj]: renders the demo's first frame in a hidden window and
// writes each pass's output into DIR as a PNG, with legend.txt saying what each image's values
// stand for. MODEL.obj, with its library and textures beside it, takes the blob's place, as it
// would in the demo; with --fit it is scaled and moved to stand where the blob stands, as tall.
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Renderer.h"
#include "app/Window.h"
#include "support/PassImages.h"

namespace {
int writeAll(const std::filesystem::path& dir, const ModelFiles& model, bool fit) {
  std::vector<PassImage> images;
  {
    // Destroyed while the context is current, as in the demo.
    Renderer renderer(model);
    if (fit) fitIntoBlobPlace(renderer.scene, model);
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
  const bool fit = argc > 1 && std::strcmp(argv[1], "--fit") == 0;
  const int first = fit ? 2 : 1;
  if (argc - first != 1 && argc - first != 2) {
    std::fprintf(stderr, "usage: %s [--fit] OUTPUT_DIR [MODEL.obj]\n", argv[0]);
    return 2;
  }
  // Named from here, before the tool moves into the demo's folder.
  const ModelFiles model = argc - first == 2
                               ? filesBeside(std::filesystem::absolute(argv[first + 1]).string())
                               : demoModelFiles();
  std::error_code error;
  const std::filesystem::path dir = std::filesystem::absolute(argv[first]);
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
    return writeAll(dir, model, fit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pass_images: %s\n", e.what());
    return 1;
  }
}
