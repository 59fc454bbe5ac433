#pragma once
// What each pass of the demo's first frame leaves in its targets, read back and mapped to 8-bit
// images. The pass-image tool writes them out; the GL test compares them with the committed
// references. Both go through capturePassImages, so they always see the very same images.
#include <cstdint>
#include <string>
#include <vector>

struct Renderer;

struct PassImage {
  std::string name;    // file name without ".png"
  std::string legend;  // what the colours or grey levels stand for
  int width = 0;
  int height = 0;
  int channels = 0;             // 1 grey, 3 RGB
  std::vector<uint8_t> pixels;  // top row first, rows packed
};

// Runs the passes of one frame with `r` and reads back, after each pass, what it drew: the
// G-buffer targets, the raw and blurred occlusion, the sun's cascade layers, the six faces of the
// first two light cubes, and after the last pass the picture in the window's back buffer (before
// any swap). Each is box-filtered down by a whole factor. It shows the demo's first frame when
// `r` is the process's first renderer and nothing has turned the camera yet.
std::vector<PassImage> capturePassImages(Renderer& r);

// False, writing nothing, for an image without pixels or whose pixels do not fill its size.
bool writePng(const std::string& path, const PassImage& image);
// Fills pixels, size and channels; false when the file is missing or not an image.
bool readPng(const std::string& path, PassImage& image);
