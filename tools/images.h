#pragma once
// Procedural images: the model textures (PNG) and the six sky faces (JPEG).
#include <cstdint>
#include <string>
#include <vector>

namespace gen {

struct Image {
  int width = 0;
  int height = 0;
  int channels = 0;  // 1 grey, 3 RGB
  std::vector<uint8_t> pixels;
};

// Writes every model texture into `textureDir` (ending in '/'); false on the first failure.
bool writeTextures(const std::string& textureDir);
// Writes px, nx, py, ny, pz, nz .jpg into `skyboxDir` (ending in '/').
bool writeSkybox(const std::string& skyboxDir, int size);

}  // namespace gen
