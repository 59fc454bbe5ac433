#include "images.h"

#include <cmath>
#include <functional>

#include <stb_image_write.h>
#include <glm/glm.hpp>

#include "procedural.h"

namespace gen {

namespace {

constexpr double TWO_PI = 6.28318530717958647692;

using ColourFn = std::function<glm::dvec3(double u, double v)>;
using GreyFn = std::function<double(double u, double v)>;

// Samples at texel centres; (u, v) cover [0, 1) once, so tiling functions tile the image.
Image renderRgb(int width, int height, const ColourFn& fn) {
  Image image{width, height, 3, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const glm::dvec3 c = fn((x + 0.5) / width, (y + 0.5) / height);
      uint8_t* p = &image.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = toByte(c.r);
      p[1] = toByte(c.g);
      p[2] = toByte(c.b);
    }
  }
  return image;
}

Image renderGrey(int width, int height, const GreyFn& fn) {
  Image image{width, height, 1, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.pixels[static_cast<size_t>(y) * width + x] =
          toByte(fn((x + 0.5) / width, (y + 0.5) / height));
  return image;
}

bool writePng(const std::string& path, const Image& image) {
  return stbi_write_png(path.c_str(), image.width, image.height, image.channels,
                        image.pixels.data(), image.width * image.channels) != 0;
}

// --- blob mantle: coral marble with soft wine-coloured veins --------------------------------

double mantleVein(double u, double v) {
  const double warp = fbm2Periodic(u * 2.0 + 5.2, v * 2.0 + 1.3, 2, 3, 202U);
  const double fine = fbm2Periodic(u * 8.0, v * 8.0, 8, 2, 206U);
  // |sin| of half the angle still tiles, with every other vein left out.
  const double across = std::fabs(std::sin(0.5 * TWO_PI * (2.0 * u - v) + 1.6 * warp + 0.3 * fine));
  return 1.0 - smoothstep(0.0, 0.3, across);
}

glm::dvec3 mantleDiffuse(double u, double v) {
  const double warp = fbm2Periodic(u * 4.0, v * 4.0, 4, 5, 201U);
  const double t = 0.5 + 0.5 * std::sin(TWO_PI * (u + 2.0 * v) + 2.5 * warp);
  glm::dvec3 c = t < 0.5 ? mix({0.78, 0.30, 0.22}, {0.93, 0.52, 0.36}, 2.0 * t)
                         : mix({0.93, 0.52, 0.36}, {0.99, 0.74, 0.52}, 2.0 * t - 1.0);
  c = mix(c, {0.50, 0.13, 0.17}, 0.6 * mantleVein(u, v));
  return c * (0.94 + 0.06 * fbm2Periodic(u * 16.0, v * 16.0, 16, 3, 204U));
}

double mantleSpecular(double u, double v) {
  // Wet sheen, duller along the veins.
  return 0.45 + 0.3 * fbm2Periodic(u * 8.0, v * 8.0, 8, 3, 205U) - 0.3 * mantleVein(u, v);
}

// --- shared ambient map: soft cellular crevices --------------------------------------------

glm::dvec3 ambientMap(double u, double v) {
  const Cells c = cellsPeriodic(u * 6.0, v * 6.0, 6, 301U);
  const double crevice = smoothstep(0.0, 0.07, c.edge);
  const double dome = 0.85 + 0.15 * (1.0 - smoothstep(0.0, 0.8, c.f1));
  const double ao =
      (0.7 + 0.3 * crevice * dome) * (0.9 + 0.1 * fbm2Periodic(u * 4, v * 4, 4, 3, 302U));
  return glm::dvec3(1.0, 0.95, 0.9) * ao;
}

// --- blob underside: cream skin with pink spots --------------------------------------------

double undersideSpot(double u, double v) {
  const Cells c = cellsPeriodic(u * 10.0, v * 10.0, 10, 401U);
  const double size = 0.22 + 0.14 * ((c.id & 0xffU) / 255.0);
  return 1.0 - smoothstep(size - 0.06, size, c.f1);
}

glm::dvec3 undersideDiffuse(double u, double v) {
  const double n = fbm2Periodic(u * 6.0, v * 6.0, 6, 4, 402U);
  glm::dvec3 c = mix({0.90, 0.80, 0.64}, {0.97, 0.90, 0.76}, 0.5 + 0.5 * n);
  const double spot = undersideSpot(u, v);
  return mix(c, {0.86, 0.47, 0.44}, 0.85 * spot);
}

double undersideSpecular(double u, double v) {
  return 0.22 + 0.4 * undersideSpot(u, v) + 0.08 * fbm2Periodic(u * 16, v * 16, 16, 2, 403U);
}

// --- bulb ----------------------------------------------------------------------------------
// Image row 0 is the top of the bulb (v = 1 in the model), since the importer flips v.

glm::dvec3 bulbGlass(double u, double v) {
  const double frost = 0.03 * fbm2Periodic(u * 8.0, v * 8.0, 8, 3, 501U);
  return glm::dvec3(0.97 - 0.12 * v + frost);
}

double brushed(double u, double v) {
  return fbm2Periodic(u * 2.0, v * 48.0, 2, 3, 502U);
}

glm::dvec3 bulbMetal(double u, double v) {
  // Darker grooves between the thread ridges, which the base's texture v crosses evenly.
  const double grooves = 0.5 + 0.5 * std::cos(TWO_PI * v * 4.5);
  const glm::dvec3 brass(0.80, 0.68, 0.44);
  return brass * (0.75 + 0.15 * grooves + 0.1 * brushed(u, v));
}

double bulbMetalSpecular(double u, double v) {
  return 0.7 + 0.25 * brushed(u, v);
}

}  // namespace

bool writeTextures(const std::string& dir) {
  // The grey specular maps live in specular/ (created by the caller). blob_ambient.png is 255
  // texels wide on purpose: its RGB rows are not a multiple of four bytes long, which
  // exercises the loader's row alignment.
  return writePng(dir + "blob_mantle_diffuse.png", renderRgb(256, 256, mantleDiffuse)) &&
         writePng(dir + "specular/blob_mantle.png", renderGrey(256, 256, mantleSpecular)) &&
         writePng(dir + "blob_ambient.png", renderRgb(255, 256, ambientMap)) &&
         writePng(dir + "blob_underside_diffuse.png", renderRgb(256, 256, undersideDiffuse)) &&
         writePng(dir + "specular/blob_underside.png", renderGrey(256, 256, undersideSpecular)) &&
         writePng(dir + "bulb_glass.png", renderRgb(64, 64, bulbGlass)) &&
         writePng(dir + "bulb_metal.png", renderRgb(64, 64, bulbMetal)) &&
         writePng(dir + "specular/bulb_metal.png", renderGrey(64, 64, bulbMetalSpecular));
}

// --- sky -----------------------------------------------------------------------------------

namespace {

// Towards the sun, matching the demo's sun direction.
const glm::dvec3 SUN = glm::normalize(glm::dvec3(0.0, 1.0, -1.0));

glm::dvec3 skyColour(const glm::dvec3& dir) {
  const glm::dvec3 d = glm::normalize(dir);
  const double sunCos = std::max(0.0, glm::dot(d, SUN));
  const glm::dvec3 horizon(0.78, 0.85, 0.93);
  glm::dvec3 c;
  if (d.y >= 0.0) {
    c = mix(horizon, {0.17, 0.37, 0.74}, std::pow(d.y, 0.45));
    // Clouds on a virtual plane above the viewer, faded out towards the horizon where they
    // would shrink to noise.
    const double lift = d.y + 0.12;
    const glm::dvec3 plane(d.x / lift * 0.9, d.z / lift * 0.9, 0.37);
    const double n = fbm3(plane, 5, 601U);
    const double cover = smoothstep(0.05, 0.6, n) * smoothstep(0.02, 0.3, d.y);
    const double shade = 0.5 + 0.5 * fbm3(plane * 2.0 + glm::dvec3(9.0), 3, 602U);
    const glm::dvec3 cloud = mix({0.72, 0.75, 0.82}, {1.0, 0.99, 0.97}, shade) +
                             glm::dvec3(0.25, 0.18, 0.08) * std::pow(sunCos, 8.0);
    c = mix(c, cloud, 0.9 * cover);
  } else {
    const double down = -d.y;
    const glm::dvec3 ground =
        mix({0.40, 0.37, 0.31}, {0.22, 0.21, 0.18}, smoothstep(0.1, 0.8, down)) *
        (0.9 + 0.1 * fbm3(d * 8.0, 3, 603U));
    c = mix(horizon, ground, smoothstep(0.0, 0.1, down));
  }
  c += glm::dvec3(1.0, 0.80, 0.52) * 0.30 * std::pow(sunCos, 6.0);
  c += glm::dvec3(1.0, 0.92, 0.75) * 0.55 * std::pow(sunCos, 90.0);
  c = mix(c, {1.0, 0.99, 0.94}, smoothstep(0.99955, 0.99975, sunCos));
  return c;
}

// Direction of texel (s, t) of a cube face in OpenGL's face order +X, -X, +Y, -Y, +Z, -Z;
// t = 0 is the first image row, which the loader uploads first.
glm::dvec3 faceDirection(int face, double s, double t) {
  const double sc = 2.0 * s - 1.0, tc = 2.0 * t - 1.0;
  switch (face) {
    case 0:
      return {1.0, -tc, -sc};
    case 1:
      return {-1.0, -tc, sc};
    case 2:
      return {sc, 1.0, tc};
    case 3:
      return {sc, -1.0, -tc};
    case 4:
      return {sc, -tc, 1.0};
    default:
      return {-sc, -tc, -1.0};
  }
}

}  // namespace

bool writeSkybox(const std::string& dir, int size) {
  static const char* const names[6] = {"px.jpg", "nx.jpg", "py.jpg", "ny.jpg", "pz.jpg", "nz.jpg"};
  for (int face = 0; face < 6; ++face) {
    const Image image = renderRgb(
        size, size, [face](double s, double t) { return skyColour(faceDirection(face, s, t)); });
    if (!stbi_write_jpg((dir + names[face]).c_str(), size, size, 3, image.pixels.data(), 90))
      return false;
  }
  return true;
}

}  // namespace gen
