#pragma once
// The generated sky's six face images as the loader decodes them, and the colour GL_LINEAR
// filtering gives at a point of a face, for the tests that hold the sky against its images.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <stb_image.h>
#include <glm/glm.hpp>

// In GL's face order +X, -X, +Y, -Y, +Z, -Z, first image row first (the row GL takes as t = 0).
struct SkyFaces {
  struct Face {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;

    // The bilinear filter at (s, t) in [0, 1], each face clamped to its edges (the cube map is
    // not seamless), in 8-bit levels.
    glm::dvec3 bilinear(double s, double t) const {
      const double u = s * width - 0.5, v = t * height - 0.5;
      const int i0 = static_cast<int>(std::floor(u)), j0 = static_cast<int>(std::floor(v));
      const double a = u - i0, b = v - j0;
      glm::dvec3 colour(0.0);
      for (int dj = 0; dj < 2; ++dj)
        for (int di = 0; di < 2; ++di) {
          const int i = std::clamp(i0 + di, 0, width - 1);
          const int j = std::clamp(j0 + dj, 0, height - 1);
          const unsigned char* p = &rgb[(j * width + i) * 3];
          colour += (di ? a : 1 - a) * (dj ? b : 1 - b) * glm::dvec3(p[0], p[1], p[2]);
        }
      return colour;
    }
  } face[6];
  std::string error;  // empty when all six were read

  SkyFaces() {
    const char* const names[6] = {"px", "nx", "py", "ny", "pz", "nz"};
    for (int f = 0; f < 6; ++f) {
      const std::string path =
          std::string(SOURCE_DIR "/resources/textures/skybox/") + names[f] + ".jpg";
      int channels = 0;
      unsigned char* pixels =
          stbi_load(path.c_str(), &face[f].width, &face[f].height, &channels, 3);
      if (!pixels) {
        error = "cannot read " + path;
        return;
      }
      face[f].rgb.assign(pixels, pixels + face[f].width * face[f].height * 3);
      stbi_image_free(pixels);
    }
  }
};
