// Which sun cascade a receiver reads, and how far it has faded into the next one, under cameras
// moved off the origin and turned every way: by their Euler angles, and by mouse look from the
// demo's start. Every layer of the cascade map holds a pattern of its own whose lit fraction
// does not depend on where in the map a receiver falls, so the value a receiver shows names
// the cascade it read and its blend. The receivers lie along rays from the pose's eye at known
// view depths: the eye and the view's axes are worked out from the pose by hand, not taken
// from the camera, so a depth measured from the wrong place or along the wrong axis shows.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "app/Renderer.h"
#include "demo_values.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "shadow_maps.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {

// Every camera here has the demo's projection: 60 degrees high, 4:3.
constexpr float ASPECT = 4.0f / 3.0f, FOV = 60.0f;
const float TAN_HALF_FOV = std::tan(glm::radians(FOV / 2.0f));

// Mouse look turns the camera by 0.005 radians per unit of cursor motion.
constexpr float SENSITIVITY = 0.005f;

// A map's weight is 1 from 10 texels inside its edges (2 for the filter's footprint, 8 for the
// fade); one more keeps the receiver's half-texel offset along its normal inside as well.
constexpr float FULL_WEIGHT_TEXELS = 11.0f;

constexpr float SUN = 0.75f;

// Lit fraction of each cascade's layer: a pattern repeating every three texels, lit (depth 1)
// in its first COLUMNS[k] columns and ROWS[k] rows and in shadow (depth 0) elsewhere. The 3 x 3
// tent weighs four neighbouring texels of each axis by (1 - f, 1, 1, f), and the first and last
// of them hold the same, so the lit fraction is COLUMNS * ROWS / 9 wherever a receiver falls.
// The fractions rise by 2/9 from cascade to cascade and to 1 (no shadow) after the last, so a
// value names one cascade and one blend into the next.
const int COLUMNS[4] = {0, 2, 2, 2}, ROWS[4] = {3, 1, 2, 3};
float layerLit(int k) {
  return k == 4 ? 1.0f : static_cast<float>(COLUMNS[k] * ROWS[k]) / 9.0f;
}

// The cascade a view depth picks (4 past the last) and its blend into the next one.
struct Reading {
  int cascade;
  float blend;
};
Reading readingAt(float depth) {
  int c = 0;
  while (c < 4 && depth >= SLICES[c + 1]) ++c;
  if (c == 4) return {4, 0.0f};
  const float end = SLICES[c + 1], band = BLEND_BAND * (end - SLICES[c]);
  return {c, smoothstepOf(end - band, end, depth)};
}
float litOf(Reading r) {
  return r.cascade == 4 ? 1.0f : glm::mix(layerLit(r.cascade), layerLit(r.cascade + 1), r.blend);
}
// The reading a lit fraction names: the fractions rise along the cascades, so it is one point
// on the path from the first cascade to no shadow (a value within 1 % of a cascade's own
// fraction counts as that cascade unblended).
Reading readingOf(float lit) {
  for (int c = 0; c < 4; ++c) {
    const float step = layerLit(c + 1) - layerLit(c);
    if (lit < layerLit(c + 1) - 0.01f * step) return {c, std::max(lit - layerLit(c), 0.0f) / step};
  }
  return {4, 0.0f};
}
std::string describe(Reading r) {
  std::ostringstream s;
  if (r.cascade == 4)
    s << "no cascade";
  else
    s << "cascade " << r.cascade << " blended " << r.blend << " into the next";
  return s.str();
}

// A camera's axes in the world: along the view, and up the picture.
struct Axes {
  glm::vec3 forward, up;
};

// The camera's constructor takes Euler angles (x, y, z) in degrees and turns the camera, which
// looks along its own -Z with +Y up, first by z about that view axis (roll), then by y to the
// right about the vertical, then by x about world X. Written out:
Axes eulerAxes(glm::vec3 degrees) {
  const glm::vec3 a = glm::radians(degrees);
  const float sx = std::sin(a.x), cx = std::cos(a.x), sy = std::sin(a.y), cy = std::cos(a.y),
              sz = std::sin(a.z), cz = std::cos(a.z);
  return {{sy, sx * cy, -cy * cx}, {-sz * cy, cz * cx + sz * sy * sx, cz * sx - sz * sy * cx}};
}

// Mouse look from the demo's orientation (along +Z, world up): each move turns the camera about
// world up by its x motion and pitches it about its own horizontal axis by its y motion. The
// turns about world up all sit before the start and the pitches all after it, so only the sums
// count: with A = s * (sum of y) upwards and B = s * (sum of x) to the right,
Axes mouseLookAxes(glm::vec2 total) {
  const float a = SENSITIVITY * total.y, b = SENSITIVITY * total.x;
  return {{-std::cos(a) * std::sin(b), std::sin(a), std::cos(a) * std::cos(b)},
          {std::sin(a) * std::sin(b), std::cos(a), -std::sin(a) * std::cos(b)}};
}

class CascadePoseTest : public RendererTest {
 protected:
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    // Camera, sun and lights are process-wide: what a test changes goes back afterwards.
    Camera* demo = Camera::current();
    demoRotation = demo->c_rotation();
    demoPosition = demo->c_position();
    sunColour = Sun::get()->c_color();
    sunDirection = Sun::get()->c_direction();
    for (int i = 0; i < Light::getCount(); ++i) {
      Light* light = Light::findByIndex(static_cast<unsigned>(i));
      lightColours.push_back(light->c_color());
      light->e_color() = glm::vec3(0.0f);  // only the sun shines
    }
    Sun::get()->e_color() = glm::vec3(SUN);
    fillSunLayers();
  }

  void TearDown() override {
    if (!renderer) return;
    Camera::current()->e_rotation() = demoRotation;
    Camera::current()->e_position() = demoPosition;
    Sun::get()->e_color() = sunColour;
    Sun::get()->e_direction() = sunDirection;
    for (int i = 0; i < static_cast<int>(lightColours.size()); ++i)
      Light::findByIndex(static_cast<unsigned>(i))->e_color() = lightColours[i];
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  static void fillSunLayers() {
    std::vector<float> layer(SUN_MAP * SUN_MAP);
    for (int k = 0; k < 4; ++k) {
      for (int y = 0; y < SUN_MAP; ++y)
        for (int x = 0; x < SUN_MAP; ++x)
          layer[y * SUN_MAP + x] = x % 3 < COLUMNS[k] && y % 3 < ROWS[k] ? 1.0f : 0.0f;
      glTextureSubImage3D(renderer->sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, k, SUN_MAP,
                          SUN_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT, layer.data());
    }
  }

  // Receivers facing `toSun` at `points`, one per window pixel in order, in a G-buffer of
  // background texels otherwise (white albedo, no ambient or specular term, nothing occluded),
  // shaded by the real lighting pass; returns each receiver's red value.
  static std::vector<float> shade(const std::vector<glm::vec3>& points, glm::vec3 toSun) {
    std::vector<Probe> probes;
    for (size_t i = 0; i < points.size(); ++i) {
      const int pixel = static_cast<int>(i);
      probes.push_back({pixel % SCREEN_WIDTH, pixel / SCREEN_WIDTH, points[i], toSun});
    }
    return shadeProbes(*renderer, probes);
  }

  // The current camera stands at `eye` with `axes`: receivers along rays through the view,
  // swept in depth across every slice's blend band, must each show the cascade and blend their
  // view depth picks. The sun is put ahead of the camera, a little above and to the right of
  // the view: a receiver in a band then lies beyond the next cascade's box on the side away from
  // the sun, where that map compares it as on its far plane, and never before a map's near
  // plane, where even the texels in shadow would leave it lit.
  static void expectCascadesByDepth(glm::vec3 eye, Axes axes, bool orthographic = false) {
    const glm::vec3 forward = glm::normalize(axes.forward), up = glm::normalize(axes.up);
    ASSERT_NEAR(glm::dot(forward, up), 0.0f, 1e-5f) << "the hand-made axes are not square";
    const glm::vec3 right = glm::cross(forward, up);
    const glm::vec3 toSun = glm::normalize(forward + 0.05f * up + 0.03f * right);
    Sun::get()->e_direction() = toSun;
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);

    // The view's centre, its corners and two edges, 0.6 of the way out: off the axis a depth
    // differs from the distance to the eye by up to 15 % in perspective, and by up to 0.6
    // units in an orthographic view, which is 2 units wide and 1.5 high.
    const glm::vec2 rays[] = {{0, 0},         {0.6f, 0.6f}, {-0.6f, 0.6f}, {0.6f, -0.6f},
                              {-0.6f, -0.6f}, {0.6f, 0},    {0, -0.6f}};
    // Each band from one and a half of its widths before its end to a quarter past it.
    constexpr int SAMPLES = 24;
    struct Receiver {
      glm::vec2 ray;
      float depth;
      glm::vec3 point;
    };
    std::vector<Receiver> receivers;
    for (const glm::vec2& ray : rays) {
      const glm::vec3 across = ray.x * right + ray.y / ASPECT * up;
      for (int band = 0; band < 4; ++band) {
        const float end = SLICES[band + 1], width = BLEND_BAND * (end - SLICES[band]);
        for (int i = 0; i < SAMPLES; ++i) {
          const float depth = end - 1.5f * width + 1.75f * width * i / (SAMPLES - 1);
          // Only `forward` has a part along the view, so the view depth is `depth` itself.
          const glm::vec3 side = orthographic ? across : depth * TAN_HALF_FOV * ASPECT * across;
          receivers.push_back({ray, depth, eye + depth * forward + side});
        }
      }
    }

    // The fixture holds only where the cascades a receiver reads reach it fully: the maps'
    // patterns then give the values above, whatever their edges do.
    int outside = 0;
    std::string firstOutside;
    for (const Receiver& r : receivers) {
      const Reading want = readingAt(r.depth);
      for (int k = want.cascade; k < 4 && k <= want.cascade + (want.blend > 0.0f ? 1 : 0); ++k) {
        const glm::vec4 clip = Sun::get()->c_vp(k) * glm::vec4(r.point, 1.0f);
        const glm::vec3 coord = glm::vec3(clip) * 0.5f + 0.5f;
        const float fromEdge =
            std::min({coord.x, 1.0f - coord.x, coord.y, 1.0f - coord.y}) * SUN_MAP;
        if (fromEdge >= FULL_WEIGHT_TEXELS && coord.z > 0.003f) continue;
        if (outside++ == 0) {
          std::ostringstream s;
          s << "cascade " << k << " at depth " << r.depth << " on the ray " << r.ray.x << ", "
            << r.ray.y << ": " << fromEdge << " texels from its map's edge, map depth " << coord.z;
          firstOutside = s.str();
        }
      }
    }
    EXPECT_EQ(outside, 0) << "receivers not wholly inside the maps they read, first "
                          << firstOutside;

    std::vector<glm::vec3> points;
    for (const Receiver& r : receivers) points.push_back(r.point);
    const std::vector<float> red = shade(points, toSun);
    float worst = 0.0f;
    size_t at = 0;
    for (size_t i = 0; i < receivers.size(); ++i) {
      const float off =
          std::abs(red[i] - srgb(SUN * litOf(readingAt(receivers[i].depth)))) - ENCODED_TOLERANCE;
      if (off > worst) worst = off, at = i;
    }
    const Receiver& r = receivers[at];
    EXPECT_LE(worst, 0.0f) << "at view depth " << r.depth << " on the ray " << r.ray.x << ", "
                           << r.ray.y << " the receiver reads "
                           << describe(readingOf(linearOf(red[at]) / SUN)) << ", want "
                           << describe(readingAt(r.depth)) << " (" << red[at] * 255.0f
                           << " of 255, want " << srgb(SUN * litOf(readingAt(r.depth))) * 255.0f
                           << ")";
  }

 private:
  glm::quat demoRotation;
  glm::vec3 demoPosition, sunColour, sunDirection;
  std::vector<glm::vec3> lightColours;
};

// Cameras built at a place and with Euler angles: moved along and across the view, turned to
// either side, pitched up and down, rolled, and all of these at once; two of them orthographic.
TEST_F(CascadePoseTest, EveryPoseReadsTheCascadeOfItsViewDepth) {
  struct Case {
    const char* name;
    glm::vec3 eye, euler;
    bool orthographic = false;
  } cases[] = {
      {"moved off the origin, looking along -Z", {2.0f, 1.5f, -3.0f}, {0, 0, 0}},
      {"moved along its view, looking along +Z", {0.0f, 0.0f, 5.0f}, {0, 180, 0}},
      {"turned to the right, along +X", {-1.0f, 0.5f, 2.0f}, {0, 90, 0}},
      {"turned to the left and back", {4.0f, -1.0f, 1.0f}, {0, -135, 0}},
      {"pitched down from above", {0.5f, 4.0f, 1.0f}, {-35, 0, 0}},
      {"pitched up", {-2.0f, 0.0f, -1.0f}, {50, 20, 0}},
      {"rolled", {1.0f, -2.0f, 3.0f}, {0, 0, 40}},
      {"pitched, turned and rolled", {3.0f, -0.5f, 4.0f}, {25, -130, 60}},
      {"almost straight down", {0.0f, 10.0f, 0.0f}, {-80, 30, 0}},
      {"orthographic, moved and turned", {-3.0f, 2.0f, 1.0f}, {-20, 60, 0}, true},
      {"orthographic, pitched, turned and rolled", {1.0f, 0.5f, -2.0f}, {30, 160, -45}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Camera camera = c.orthographic
                        ? Camera(static_cast<float>(SCREEN_WIDTH), SCREEN_HEIGHT, c.eye, c.euler)
                        : Camera(ASPECT, c.eye, c.euler, FOV);
    const UseCamera chosen(camera);
    expectCascadesByDepth(c.eye, eulerAxes(c.euler), c.orthographic);
  }
}

// The demo's own camera turned by mouse look from its start (over in several moves, and
// beyond the vertical so that it looks backwards upside down), and a camera in the demo's
// orientation moved elsewhere and turned the same way.
TEST_F(CascadePoseTest, MouseLookReadsTheCascadeOfTheViewDepth) {
  Camera* demo = Camera::current();
  ASSERT_EQ(Camera::p_current, nullptr) << "the demo's camera is not the current one";
  ASSERT_EQ(demo->c_position(), DEMO_EYE);
  struct Case {
    const char* name;
    std::vector<glm::vec2> moves;
  } cases[] = {
      {"turned right", {{200, 0}}},
      {"up and to the left in three moves", {{-50, 30}, {-70, 40}, {10, 50}}},
      {"down and to the right", {{150, -90}}},
      {"up past the vertical", {{60, 200}, {0, 200}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glm::vec2 total(0.0f);
    {
      SCOPED_TRACE("the demo's camera");
      const glm::quat start = demo->c_rotation();
      for (const glm::vec2& move : c.moves) {
        demo->rotate(move);
        total += move;
      }
      expectCascadesByDepth(DEMO_EYE, mouseLookAxes(total));
      demo->e_rotation() = start;
    }
    {
      SCOPED_TRACE("a camera moved elsewhere");
      const glm::vec3 eye(-2.0f, 1.0f, -4.0f);
      Camera camera(ASPECT, eye, glm::vec3(0, 180, 0), FOV);
      const UseCamera chosen(camera);
      for (const glm::vec2& move : c.moves) camera.rotate(move);
      expectCascadesByDepth(eye, mouseLookAxes(total));
    }
  }
}

}  // namespace
