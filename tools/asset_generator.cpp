// Writes the demo's models, textures and sky faces. The output is committed, so the program
// must produce byte-identical files on every run: all randomness comes from fixed hashes.
//
// Usage: asset_generator RESOURCES_DIR   (the repository's resources/ folder)
//        asset_generator --large DIR TRIANGLES   (the import benchmark's model, large.obj)
//        asset_generator --scanned DIR TRIANGLES (the same as a scan, scanned.obj)
//        asset_generator --rangescan DIR TRIANGLES (range images in scan order, rangescan.obj)
//        asset_generator --showcase DIR          (the README's model as users bring them)
//        asset_generator --vase DIR              (a textured vase in millimetres, vase.obj)
//        asset_generator --robot DIR             (a Z-up model with its front to -y, robot.obj)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "images.h"
#include "meshes.h"
#include "robot.h"

namespace {

bool writeModel(const std::string& modelDir, const std::string& name, const gen::Mesh& mesh,
                const std::vector<gen::MaterialDesc>& materials, int positionDecimals) {
  const bool ok = gen::writeObj(modelDir + name + ".obj", name + ".mtl", name, mesh, materials,
                                positionDecimals) &&
                  gen::writeMtl(modelDir + name + ".mtl", materials);
  if (ok)
    std::printf("%s: %zu positions, %zu triangles, %zu materials\n", name.c_str(),
                mesh.positions.size(), mesh.faces.size(), materials.size());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--large") {
    const std::string dir = std::string(argv[2]) + "/";
    return writeModel(dir, "large", gen::makeLarge(std::atoi(argv[3])), gen::largeMaterials(), 5)
               ? 0
               : 1;
  }
  if (argc == 4 && std::string(argv[1]) == "--scanned") {
    const std::string dir = std::string(argv[2]) + "/";
    const gen::Mesh mesh = gen::makeLarge(std::atoi(argv[3]));
    if (!gen::writeScannedObj(dir + "scanned.obj", "scanned", mesh, 8, 17)) return 1;
    std::printf("scanned: %zu positions, %zu triangles in 8 objects\n", mesh.positions.size(),
                mesh.faces.size());
    return 0;
  }
  if (argc == 4 && std::string(argv[1]) == "--rangescan")
    return gen::writeRangeScanObj(std::string(argv[2]) + "/rangescan.obj", std::atoi(argv[3])) ? 0
                                                                                               : 1;
  if (argc == 3 && std::string(argv[1]) == "--showcase") {
    const std::string path = std::string(argv[2]) + "/showcase.obj";
    // One object: the demo gives only the first model its grey.
    return gen::writeScannedObj(path, "showcase", gen::makeShowcase(), 1, 5) ? 0 : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--vase") {
    const std::string dir = std::string(argv[2]) + "/";
    std::error_code error;
    std::filesystem::create_directories(dir + "vase textures/specular", error);
    return !error && writeModel(dir, "vase", gen::makeVase(), gen::vaseMaterials(), 3) &&
                   gen::writeTextures(dir + "vase textures/")
               ? 0
               : 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--robot") {
    const std::string dir = std::string(argv[2]) + "/";
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return !error && writeModel(dir, "robot", gen::makeRobot(), gen::robotMaterials(), 2) ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: %s RESOURCES_DIR | --large DIR TRIANGLES | --scanned DIR TRIANGLES | "
                 "--rangescan DIR TRIANGLES | --showcase DIR | --vase DIR | --robot DIR\n",
                 argv[0]);
    return 2;
  }
  const std::string root = std::string(argv[1]) + "/";
  const std::string models = root + "models/";
  const std::string textures = root + "textures/";
  const std::string skybox = textures + "skybox/";
  const std::string specular = textures + "specular/";
  std::error_code error;
  for (const std::string& dir : {models, textures, skybox, specular}) {
    std::filesystem::create_directories(dir, error);
    if (error) {
      std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), error.message().c_str());
      return 1;
    }
  }

  // The blob is some 50 units across, the bulb a few centimetres in metres: both get about
  // five significant digits.
  if (!writeModel(models, "blob", gen::makeBlob(), gen::blobMaterials(), 4) ||
      !writeModel(models, "bulb", gen::makeBulb(), gen::bulbMaterials(), 6)) {
    std::fprintf(stderr, "cannot write the models under %s\n", models.c_str());
    return 1;
  }
  if (!gen::writeTextures(textures)) {
    std::fprintf(stderr, "cannot write the textures under %s\n", textures.c_str());
    return 1;
  }
  if (!gen::writeSkybox(skybox, 512)) {
    std::fprintf(stderr, "cannot write the sky faces under %s\n", skybox.c_str());
    return 1;
  }
  return 0;
}
