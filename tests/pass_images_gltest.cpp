// The demo's first frame, pass by pass, against the committed references in tests/pass_images/.
// The references change only by hand (scripts/pass-images.sh) and in review: this test never
// writes them. On a mismatch it writes the actual, expected and difference images into the build
// tree and names them, with the list in differences.txt beside them. The tolerances hold for the
// Mesa drivers they were measured on; with PASS_IMAGES_REPORT_ONLY=1 (scripts/test-native.sh, on
// whatever driver the machine has) a mismatch is reported the same way but does not fail.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/Renderer.h"
#include "gl_fixture.h"
#include "support/GlDriver.h"
#include "support/PassImages.h"
#include "view/Light.h"

namespace {
// Tolerances, from the demo's first frame measured with pass_images (Mesa 22.3, Debian 12):
// - run to run: byte-identical images, three runs on llvmpipe and two on zink over lavapipe;
//   llvmpipe also gives the same bytes with 1 or 2 threads and with 128-bit vectors (as on a
//   CPU without AVX);
// - llvmpipe against zink: every G-buffer, occlusion and shadow image and the lit picture within
//   1 level per channel (66 pixels of the specular image, 7 of the blurred occlusion and 2 of
//   the lit picture differ by 1, the rest not at all); the final picture differs in 293 pixels
//   (0.24 %), 290 of them by more than 32 levels (up to 105), all on the horizon row, where the
//   range sphere's equator is seen edge on and the two rasterise that line differently.
// A pixel is over when a channel differs by more than CHANNEL_TOLERANCE, well above the 1 level
// between the drivers. An image fails when more than its allowed share of pixels is over: a
// little room for the pass images, where nothing measured is over; about twice the measured
// share for the final picture. Planted faults (inverted or unblurred occlusion, a light's colour,
// a cascade's depth range, a light face's field of view, ...) put 0.5 % to 40 % of the
// pixels of some image over. Too small for it: a change seen only in a few dozen pixels of the
// final picture, such as the bulb markers' tint (78 pixels, 0.07 %).
constexpr int CHANNEL_TOLERANCE = 8;
constexpr double PASS_OVER_FRACTION = 0.001;
constexpr double FINAL_OVER_FRACTION = 0.005;

struct Comparison {
  int maxDifference = 0;
  long over = 0;
  PassImage difference;  // over pixels red on a faded grey copy of the expected image
};

Comparison compare(const PassImage& actual, const PassImage& expected) {
  Comparison result;
  result.difference = {actual.name, "", actual.width, actual.height, 3, {}};
  const size_t pixels = static_cast<size_t>(actual.width) * actual.height;
  result.difference.pixels.reserve(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    int difference = 0, sum = 0;
    for (int c = 0; c < actual.channels; ++c) {
      const int e = expected.pixels[i * expected.channels + c];
      difference = std::max(difference, std::abs(actual.pixels[i * actual.channels + c] - e));
      sum += e;
    }
    result.maxDifference = std::max(result.maxDifference, difference);
    const bool over = difference > CHANNEL_TOLERANCE;
    result.over += over;
    const auto grey = static_cast<uint8_t>(64 + sum / actual.channels / 4);
    const uint8_t shown[3] = {over ? uint8_t(255) : grey, over ? uint8_t(0) : grey,
                              over ? uint8_t(0) : grey};
    result.difference.pixels.insert(result.difference.pixels.end(), shown, shown + 3);
  }
  return result;
}

// The failure images go into a folder per driver, so that a run on a second driver does not
// overwrite the first one's.
std::filesystem::path failureDir() {
  const std::string renderer = glRenderer();
  return std::filesystem::path(PASS_IMAGE_FAILURE_DIR) / renderer.substr(0, renderer.find(' '));
}

std::string save(const PassImage& image, const std::string& suffix) {
  std::filesystem::create_directories(failureDir());
  const std::string path = (failureDir() / (image.name + suffix + ".png")).string();
  return writePng(path, image) ? path : "(could not write " + path + ")";
}

std::string shape(const PassImage& image) {
  return std::to_string(image.width) + " x " + std::to_string(image.height) + " x " +
         std::to_string(image.channels);
}
}  // namespace

class PassImages : public GLTest {};

TEST_F(PassImages, FirstFrameMatchesTheReferences) {
  // The demo's scene edits add to the process-wide light pool and camera.
  if (Light::getCount() != 0) GTEST_SKIP() << "needs a process of its own (ctest gives one)";
  std::vector<PassImage> images;
  {
    Renderer renderer;
    images = capturePassImages(renderer);
  }
  ASSERT_FALSE(images.empty());
  // What an earlier failing run left there would pass for this run's.
  std::filesystem::remove_all(failureDir());
  std::ostringstream failures;
  for (const PassImage& actual : images) {
    const std::string referencePath =
        std::string(PASS_IMAGE_REFERENCE_DIR) + "/" + actual.name + ".png";
    PassImage expected;
    const bool read = readPng(referencePath, expected);
    expected.name = actual.name;  // a file read back carries no name; the copy goes beside it
    if (!read || shape(expected) != shape(actual)) {
      failures << "\n"
               << actual.name << ": "
               << (read ? "reference " + referencePath + " is " + shape(expected)
                        : "no reference " + referencePath)
               << "; actual " << shape(actual) << ", written to " << save(actual, "_actual");
      continue;
    }
    const Comparison c = compare(actual, expected);
    const double fraction = static_cast<double>(c.over) / (actual.width * actual.height);
    const double allowed = actual.name == "final" ? FINAL_OVER_FRACTION : PASS_OVER_FRACTION;
    if (fraction <= allowed) continue;
    failures << "\n"
             << actual.name << " (" << actual.legend << "): " << c.over << " pixels ("
             << fraction * 100 << " %, allowed " << allowed * 100 << " %) differ by more than "
             << CHANNEL_TOLERANCE << ", at most " << c.maxDifference << "\n  actual "
             << save(actual, "_actual") << "\n  expected " << save(expected, "_expected")
             << "\n  difference " << save(c.difference, "_difference");
  }
  // Every reference is still drawn: a view left out of the capture must not pass unseen.
  std::set<std::string> drawn;
  for (const PassImage& image : images) drawn.insert(image.name);
  for (const auto& entry : std::filesystem::directory_iterator(PASS_IMAGE_REFERENCE_DIR))
    if (entry.path().extension() == ".png" && !drawn.count(entry.path().stem().string()))
      failures << "\n" << entry.path().filename().string() << ": a reference that no view draws";
  if (failures.str().empty()) return;
  const std::string report =
      "pass images differ from their references (if the change is intended, run "
      "scripts/pass-images.sh and review the new images):" +
      failures.str();
  std::ofstream(failureDir() / "differences.txt") << report << "\n";
  const char* reportOnly = std::getenv("PASS_IMAGES_REPORT_ONLY");
  if (reportOnly && std::string(reportOnly) == "1")
    std::cout << "reported, not failed (PASS_IMAGES_REPORT_ONLY=1): " << report << "\n";
  else
    ADD_FAILURE() << report;
}
