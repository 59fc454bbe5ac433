#include "support/PassImages.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <stb_image.h>
#include <stb_image_write.h>

#include "app/Renderer.h"

namespace {
// A value `lo` becomes 0, `hi` becomes 255; beyond them the ends are held.
struct Range {
  float lo, hi;
};

// One image: the pass after which it is read, which texture (0: the window's back buffer),
// which layer of it (-1: a plain 2D texture), which of the read components go into the image's
// channels and how they map.
struct View {
  Pass pass;
  std::string name;
  std::string legend;
  unsigned texture;
  int layer;
  unsigned format;  // GL_RGBA for colour targets, GL_DEPTH_COMPONENT for depth
  int first;        // the image's channels are components first to first + channels - 1
  int channels;     // 1 or 3
  std::array<Range, 3> ranges;
  // Box-filter factor: small enough that the 4 x 4 noise of the raw occlusion survives, so the
  // blur's work still shows; large enough to keep the references small.
  int factor;
};

constexpr Range UNIT{0.0f, 1.0f};
constexpr Range SIGNED{-1.0f, 1.0f};
constexpr std::array<Range, 3> UNIT_RGB{UNIT, UNIT, UNIT};

// `channels` components from `first` on of a screen-sized colour target, at half size.
View colour(Pass pass, const char* name, const char* legend, const BaseTexture& texture, int first,
            int channels, std::array<Range, 3> ranges) {
  return {pass, name, legend, texture.getHandler(), -1, GL_RGBA, first, channels, ranges, 2};
}

// One layer of a layered depth target, depth 0 to 1 as black to white, at a quarter size.
View depth(Pass pass, const std::string& name, const std::string& legend,
           const BaseTexture& texture, int layer) {
  const std::string text = legend + ", depth 0 to 1";
  return {pass, name, text, texture.getHandler(), layer, GL_DEPTH_COMPONENT, 0, 1, {UNIT}, 4};
}

std::vector<View> viewsOf(const Renderer& r) {
  const GBuffer& g = r.gbuffer;
  std::vector<View> views = {
      colour(Pass::GEOMETRY, "gbuffer_position",
             "gPosition, world x and y from -2 to 2, z from 0 to 4", g.gPosition, 0, 3,
             {{{-2, 2}, {-2, 2}, {0, 4}}}),
      colour(Pass::GEOMETRY, "gbuffer_normal", "gNormal, world normal from -1 to 1", g.gNormal, 0,
             3, {SIGNED, SIGNED, SIGNED}),
      colour(Pass::GEOMETRY, "gbuffer_diffuse", "gDiffuseP rgb, linear diffuse albedo 0 to 1",
             g.gDiffuseP, 0, 3, UNIT_RGB),
      colour(Pass::GEOMETRY, "gbuffer_power", "gDiffuseP a, specular power 0 to 32", g.gDiffuseP, 3,
             1, {{{0, 32}}}),
      colour(Pass::GEOMETRY, "gbuffer_ambient",
             "gAmbientSpecular rgb, linear ambient reflectance 0 to 1", g.gAmbientSpecular, 0, 3,
             UNIT_RGB),
      colour(Pass::GEOMETRY, "gbuffer_highlight", "gAmbientSpecular a, specular intensity 0 to 1",
             g.gAmbientSpecular, 3, 1, {UNIT}),
      colour(Pass::OCCLUSION, "occlusion_raw", "raw occlusion term, 0 occluded to 1 open",
             r.ssao.texture, 0, 1, {UNIT}),
      colour(Pass::BLUR, "occlusion_blurred", "blurred occlusion term, 0 occluded to 1 open",
             r.ssaoBlur.texture, 0, 1, {UNIT}),
  };
  for (int cascade = 0; cascade < 4; ++cascade)
    views.push_back(depth(Pass::SUN_SHADOWS, "sun_cascade_" + std::to_string(cascade),
                          "cascade " + std::to_string(cascade), r.sunShadow.sunShadowDepth,
                          cascade));
  static const char* faces[6] = {"px", "nx", "py", "ny", "pz", "nz"};
  for (int light = 0; light < 2; ++light)
    for (int face = 0; face < 6; ++face)
      views.push_back(depth(Pass::POINT_SHADOWS,
                            "light_cube_" + std::to_string(light) + "_" + faces[face],
                            "light " + std::to_string(light) + " cube face " + faces[face],
                            r.pointShadow.pointShadowDepth, 6 * light + face));
  // The window twice: lit only, and with the sky and the markers.
  views.push_back(
      {Pass::LIGHTING, "lit", "the lit picture in the window", 0, -1, GL_RGBA, 0, 3, UNIT_RGB, 2});
  views.push_back(
      {Pass::MARKERS, "final", "the picture in the window", 0, -1, GL_RGBA, 0, 3, UNIT_RGB, 2});
  return views;
}

// Level 0 of `view`'s texture or layer, or the window's back buffer, bottom row first.
std::vector<float> readBack(const View& view, int& width, int& height) {
  if (view.texture == 0) {
    width = SCREEN_WIDTH;
    height = SCREEN_HEIGHT;
  } else {
    glGetTextureLevelParameteriv(view.texture, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(view.texture, 0, GL_TEXTURE_HEIGHT, &height);
  }
  const int components = view.format == GL_RGBA ? 4 : 1;
  std::vector<float> data(static_cast<size_t>(width) * height * components);
  const GLsizei bytes = static_cast<GLsizei>(data.size() * sizeof(float));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  if (view.texture == 0) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, view.format, GL_FLOAT, data.data());
  } else if (view.layer < 0) {
    glGetTextureImage(view.texture, 0, view.format, GL_FLOAT, bytes, data.data());
  } else {
    // One layer only: the light cubes' array holds 384 of them.
    glGetTextureSubImage(view.texture, 0, 0, 0, view.layer, width, height, 1, view.format, GL_FLOAT,
                         bytes, data.data());
  }
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return data;
}

// Averages factor x factor blocks, maps each channel by its range and turns the rows over.
PassImage mapped(const View& view, const std::vector<float>& data, int width, int height) {
  const int components = view.format == GL_RGBA ? 4 : 1;
  const int f = view.factor;
  const std::string pass = FRAME_PASSES[static_cast<int>(view.pass)].name;
  const std::string legend = "after the " + pass + " pass: " + view.legend;
  PassImage image{view.name, legend, width / f, height / f, view.channels, {}};
  image.pixels.resize(static_cast<size_t>(image.width) * image.height * image.channels);
  uint8_t* out = image.pixels.data();
  for (int y = image.height - 1; y >= 0; --y)
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < view.channels; ++c) {
        float sum = 0.0f;
        for (int dy = 0; dy < f; ++dy)
          for (int dx = 0; dx < f; ++dx) {
            const size_t texel = static_cast<size_t>(y * f + dy) * width + (x * f + dx);
            sum += data[texel * components + view.first + c];
          }
        const Range range = view.ranges[c];
        const float t = (sum / static_cast<float>(f * f) - range.lo) / (range.hi - range.lo);
        *out++ = static_cast<uint8_t>(std::lround(std::clamp(t, 0.0f, 1.0f) * 255.0f));
      }
  return image;
}
}  // namespace

std::vector<PassImage> capturePassImages(Renderer& r) {
  const std::vector<View> views = viewsOf(r);
  std::vector<PassImage> images;
  for (const PassInfo& step : FRAME_PASSES) {
    runPass(r, step.pass);
    for (const View& view : views) {
      if (view.pass != step.pass) continue;
      int width = 0, height = 0;
      const std::vector<float> data = readBack(view, width, height);
      images.push_back(mapped(view, data, width, height));
    }
  }
  return images;
}

bool writePng(const std::string& path, const PassImage& image) {
  // The writer reads width x height x channels bytes and has no use for an empty image (a view
  // box-filtered by more than its size is one); both are refused, not written.
  if (image.width <= 0 || image.height <= 0 || image.channels < 1 || image.channels > 4 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height * image.channels)
    return false;
  return stbi_write_png(path.c_str(), image.width, image.height, image.channels,
                        image.pixels.data(), image.width * image.channels) != 0;
}

bool readPng(const std::string& path, PassImage& image) {
  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &width, &height, &channels, 0);
  if (!pixels) return false;
  image.width = width;
  image.height = height;
  image.channels = channels;
  image.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * channels);
  stbi_image_free(pixels);
  return true;
}
