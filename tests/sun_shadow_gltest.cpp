// The sun's shadow as receivers see it through the lighting pass, where the demo's viewpoint
// never looks: casters in the middle of every cascade's slice (the far ones where the demo has
// none) and far sunward of it, the 3 x 3 tent filter's weights at known sub-texel positions,
// and the hand-over from one cascade to the next and from a map's edge to the coarser maps,
// along lines across the whole view and for three sun directions. Casters are drawn by the real
// sun pass or the maps are filled by hand; receivers are G-buffer texels written directly, and
// each value is worked out from the cascades' projections and the filter's weights.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/Renderer.h"
#include "demo_values.h"
#include "renderer_fixture.h"
#include "shadow_fixture.h"
#include "shadow_maps.h"
#include "view/Camera.h"
#include "view/Sun.h"

namespace {

// The sun's edge fades: a map's weight rises by a smoothstep from 0 at 2 texels from an edge
// (closer in, the 3 x 3 tent's 4 x 4 footprint leaves the map) to 1 at 10. A cascade hands
// over to the next through a smoothstep over the last BLEND_BAND of its slice's depth range.
constexpr float FOOTPRINT_MARGIN = 2.0f, EDGE_FADE = 8.0f;

// The steepest slope of smoothstep(e0, e1, x) is 1.5 / (e1 - e0), at the middle.
constexpr float SMOOTHSTEP_SLOPE = 1.5f;

float bandWidth(int cascade) {
  return BLEND_BAND * (SLICES[cascade + 1] - SLICES[cascade]);
}

// Where a world point falls in cascade k's map: x and y across it in [0, 1], z its depth.
glm::vec3 mapCoord(int k, glm::vec3 world) {
  const glm::vec4 clip = Sun::get()->c_vp(k) * glm::vec4(world, 1.0f);
  return glm::vec3(clip) * 0.5f + 0.5f;
}

float texelsFromEdge(glm::vec3 coord) {
  return std::min({coord.x, 1.0f - coord.x, coord.y, 1.0f - coord.y}) * SUN_MAP;
}

float mapWeight(glm::vec3 coord) {
  return smoothstepOf(FOOTPRINT_MARGIN, FOOTPRINT_MARGIN + EDGE_FADE, texelsFromEdge(coord));
}

class SunShadowTest : public ShadowTest {
 protected:
  // Only the sun shines, at `strength`; the unit direction towards it and two unit axes across
  // its light, one of them across the camera's view.
  struct SunAxes {
    glm::vec3 toSun, across, along;
  };
  static SunAxes sunAxesOnly(float strength) {
    const glm::vec3 toSun = sunOnly(strength);
    const glm::vec3 across = glm::normalize(glm::cross(toSun, forward()));
    return {toSun, across, glm::cross(across, toSun)};
  }

  // A square of half-width `half` around `middle`, square to the sun's light and facing it.
  static Model squareFacingTheSun(const SunAxes& sun, glm::vec3 middle, float half) {
    const glm::vec3 u = half * sun.across, v = half * sun.along;
    const glm::vec3 corners[4] = {middle - u - v, middle + u - v, middle + u + v, middle - u + v};
    return quadFacing(corners, middle + sun.toSun);
  }

  // The depth cascade `layer` holds at the texel under map coordinates `coord` (x, y in [0, 1]).
  static float sunDepthAt(int layer, glm::vec3 coord) {
    const std::vector<float> depth = sunLayer(layer);
    const int column = static_cast<int>(coord.x * SUN_MAP),
              row = static_cast<int>(coord.y * SUN_MAP);
    return depth[row * SUN_MAP + column];
  }

  static std::vector<float> sunLayer(int layer) {
    std::vector<float> depth(SUN_MAP * SUN_MAP);
    glGetTextureSubImage(renderer->sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, layer, SUN_MAP,
                         SUN_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT,
                         static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
    return depth;
  }
};

// A caster in the middle of every cascade's slice, the far ones where the demo has none: each
// lands in its own layer at the depth of that cascade's projection, and the receiver behind it
// (further from the sun) is shadowed while its neighbour beside the caster is lit.
TEST_F(SunShadowTest, SunCascadesHoldCastersInEverySlice) {
  Renderer& r = *renderer;
  const float sun = 0.75f;
  const SunAxes axes = sunAxesOnly(sun);
  const glm::vec3 toSun = axes.toSun, across = axes.across;

  Scene scene;
  scene.models.reserve(4);
  glm::vec3 centres[4];
  for (int c = 0; c < 4; ++c) {
    const float viewDepth = SLICES[c] + 0.4f * (SLICES[c + 1] - SLICES[c]);
    centres[c] = eye() + viewDepth * forward();
    scene.models.push_back(squareFacingTheSun(axes, centres[c], 0.02f * viewDepth));
  }
  Model nothing;
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, scene, nothing, r.materialUBO);

  std::vector<Probe> probes;
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE("cascade " + std::to_string(c));
    const glm::vec4 clip = Sun::get()->c_vp(c) * glm::vec4(centres[c], 1.0f);
    const glm::vec3 coord = glm::vec3(clip) * 0.5f + 0.5f;
    ASSERT_TRUE(coord.x > 0 && coord.x < 1 && coord.y > 0 && coord.y < 1);
    EXPECT_NEAR(sunDepthAt(c, coord), coord.z, 1e-4f);

    const float viewDepth = glm::dot(centres[c] - eye(), forward());
    const float h = 0.02f * viewDepth;
    // Behind the caster by a few of its half-widths, and as far beside it.
    probes.push_back({10 + 20 * c, 10, centres[c] - 3.0f * h * toSun, toSun});
    probes.push_back({10 + 20 * c, 30, centres[c] - 3.0f * h * toSun + 3.0f * h * across, toSun});
  }
  const std::vector<float> red = shade(probes);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_NEAR(red[i], i % 2 == 0 ? 0.0f : srgb(sun), ENCODED_TOLERANCE)
        << "cascade " << i / 2 << (i % 2 == 0 ? ": behind the caster" : ": beside it");

  // One wide caster facing the sun through the first slice reaches into every cascade's map
  // at once: each of its triangles must land in all four layers.
  Scene wideScene;
  wideScene.models.push_back(squareFacingTheSun(axes, centres[0], 200.0f));
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, wideScene, nothing, r.materialUBO);
  for (int c = 0; c < 4; ++c) {
    // The point of the caster that the sun sees in front of this slice's centre.
    const glm::vec3 onCaster = centres[c] + toSun * glm::dot(centres[0] - centres[c], toSun);
    const glm::vec3 coord =
        glm::vec3(Sun::get()->c_vp(c) * glm::vec4(onCaster, 1.0f)) * 0.5f + 0.5f;
    EXPECT_NEAR(sunDepthAt(c, coord), coord.z, 1e-4f) << "wide caster, cascade " << c;
  }
}

// Casters beyond the near plane of their cascade's box, 300 units towards the sun: each
// still lands in its layer, at depth 0 (clamped, in front of everything in the slice), and
// shadows the receiver behind it while the one beside it stays lit.
TEST_F(SunShadowTest, CastersFarSunwardOfTheirSliceStillCast) {
  Renderer& r = *renderer;
  const float sun = 0.75f, sunward = 300.0f;
  const SunAxes axes = sunAxesOnly(sun);
  const glm::vec3 toSun = axes.toSun, across = axes.across;

  Scene scene;
  scene.models.reserve(4);
  glm::vec3 middles[4];
  float halves[4];
  for (int c = 0; c < 4; ++c) {
    const float viewDepth = SLICES[c] + 0.4f * (SLICES[c + 1] - SLICES[c]);
    middles[c] = eye() + viewDepth * forward();
    halves[c] = 0.02f * viewDepth;
    scene.models.push_back(squareFacingTheSun(axes, middles[c] + sunward * toSun, halves[c]));
  }
  Model nothing;
  sunShadowPass(r.sunShadow.sunShadowFBO, r.sunShadowShader, scene, nothing, r.materialUBO);
  // The light cubes clip at their near plane; the passes after this one draw unclamped.
  EXPECT_FALSE(glIsEnabled(GL_DEPTH_CLAMP)) << "the sun pass leaves depth clamping on";

  std::vector<Probe> probes;
  for (int c = 0; c < 4; ++c) {
    const glm::mat4& vp = Sun::get()->c_vp(c);
    ASSERT_LT((vp * glm::vec4(middles[c] + sunward * toSun, 1.0f)).z, -1.0f)
        << "cascade " << c << ": the caster lies within the box";
    const glm::vec3 coord = glm::vec3(vp * glm::vec4(middles[c], 1.0f)) * 0.5f + 0.5f;
    EXPECT_EQ(sunDepthAt(c, coord), 0.0f) << "cascade " << c;
    probes.push_back({10 + 20 * c, 10, middles[c], toSun});
    probes.push_back({10 + 20 * c, 30, middles[c] + 3.0f * halves[c] * across, toSun});
  }
  const std::vector<float> red = shade(probes);
  for (size_t i = 0; i < probes.size(); ++i)
    EXPECT_NEAR(red[i], i % 2 == 0 ? 0.0f : srgb(sun), ENCODED_TOLERANCE)
        << "cascade " << i / 2 << (i % 2 == 0 ? ": behind the caster" : ": beside it");
}

// The sun filter is a 3 x 3 tent over the texels around the receiver: with t the map
// coordinate in texels minus a half, base = floor(t) and f = t - base, the four texels
// base - 1 .. base + 2 of each axis weigh (1 - f, 1, 1, f), 9 in all over both axes. A caster
// covering every texel before an edge E (all rows, or all columns) leaves the lit fraction
// (sum of the weights of the texels at or past E) / 3. The other cascades' layers are wholly
// in shadow, so a lookup in the wrong layer shows too.
TEST_F(SunShadowTest, SunFilterWeighsTexelsByTheirSubTexelDistance) {
  Renderer& r = *renderer;
  const float sun = 0.75f;
  const glm::vec3 toSun = sunOnly(sun);

  struct Case {
    int cascade;
    bool columns;  // the edge runs between columns (true) or rows
    int edge;      // E - base
    float f;
    float lit;
  } cases[] = {
      {0, true, 1, 0.25f, (1.0f + 0.25f) / 3.0f},  // texels base-1, base in shadow
      {0, true, 1, 0.75f, (1.0f + 0.75f) / 3.0f},  // the same edge, the receiver further on
      {1, true, 2, 0.5f, 0.5f / 3.0f},             // only the far texel lit
      {1, false, 0, 0.3f, (2.0f + 0.3f) / 3.0f},   // only the near texel shadowed
      {2, false, 1, 0.2f, (1.0f + 0.2f) / 3.0f},
      {2, true, 3, 0.6f, 0.0f},  // the whole footprint in shadow
      {3, false, 2, 0.7f, 0.7f / 3.0f},
      {3, true, -1, 0.4f, 1.0f},  // the whole footprint lit
  };
  std::vector<float> layer(SUN_MAP * SUN_MAP);
  for (const Case& c : cases) {
    SCOPED_TRACE("cascade " + std::to_string(c.cascade) + (c.columns ? ", columns" : ", rows") +
                 ", edge " + std::to_string(c.edge) + ", f " + std::to_string(c.f));
    const glm::mat4& vp = Sun::get()->c_vp(c.cascade);
    const float viewDepth = SLICES[c.cascade] + 0.4f * (SLICES[c.cascade + 1] - SLICES[c.cascade]);
    const glm::vec4 clip = vp * glm::vec4(eye() + viewDepth * forward(), 1.0f);
    glm::vec3 coord = glm::vec3(clip) * 0.5f + 0.5f;
    float& along = c.columns ? coord.x : coord.y;
    const float base = std::floor(along * SUN_MAP - 0.5f);
    along = (base + c.f + 0.5f) / SUN_MAP;
    const glm::vec4 world = glm::inverse(vp) * glm::vec4(coord * 2.0f - 1.0f, 1.0f);

    const int edge = static_cast<int>(base) + c.edge;
    for (int l = 0; l < 4; ++l) {
      for (int y = 0; y < SUN_MAP; ++y)
        for (int x = 0; x < SUN_MAP; ++x)
          layer[y * SUN_MAP + x] = l != c.cascade || (c.columns ? x : y) < edge ? 0.0f : 1.0f;
      glTextureSubImage3D(r.sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, l, SUN_MAP, SUN_MAP, 1,
                          GL_DEPTH_COMPONENT, GL_FLOAT, layer.data());
    }
    const float red = shade({{400, 300, glm::vec3(world) / world.w, toSun}})[0];
    EXPECT_NEAR(red, srgb(sun * c.lit), ENCODED_TOLERANCE);
  }
}

// A layer pattern repeating every three texels, lit (depth 1) where column % 3 < columns and
// row % 3 < rows and in shadow (depth 0) elsewhere. The tent weighs four neighbouring texels
// of each axis by (1 - f, 1, 1, f), and the first and the last of them hold the same here, so
// the lit fraction is columns * rows / 9 wherever the point lies.
struct Pattern {
  int columns, rows;
  float lit() const { return static_cast<float>(columns * rows) / 9.0f; }
};

// What the four cascades' maps give alone. The first gives each cascade a value of its own,
// none of them "lit" (what lies past the last one), so a point that reads the wrong cascade
// shows; the other two light and shadow every cascade in turn.
struct Fill {
  Pattern cascades[4];
  const char* name;
};
const Fill FILLS[] = {
    {{{0, 3}, {2, 3}, {1, 3}, {1, 1}}, "0, 2/3, 1/3, 1/9"},
    {{{3, 3}, {0, 3}, {3, 3}, {0, 3}}, "lit, shadow, lit, shadow"},
    {{{0, 3}, {3, 3}, {0, 3}, {3, 3}}, "shadow, lit, shadow, lit"},
};

class SunCascadeBlendTest : public SunShadowTest {
 protected:
  static void fillSunLayers(const Fill& fill) {
    std::vector<float> layer(SUN_MAP * SUN_MAP);
    for (int l = 0; l < 4; ++l) {
      const Pattern& p = fill.cascades[l];
      for (int y = 0; y < SUN_MAP; ++y)
        for (int x = 0; x < SUN_MAP; ++x)
          layer[y * SUN_MAP + x] = x % 3 < p.columns && y % 3 < p.rows ? 1.0f : 0.0f;
      glTextureSubImage3D(renderer->sunShadow.sunShadowDepth.getHandler(), 0, 0, 0, l, SUN_MAP,
                          SUN_MAP, 1, GL_DEPTH_COMPONENT, GL_FLOAT, layer.data());
    }
  }

  static float viewDepth(glm::vec3 world) { return glm::dot(world - eye(), forward()); }

  static int cascadeOf(float depth) {
    int c = 0;
    while (c < 4 && depth >= SLICES[c + 1]) ++c;
    return c;
  }

  // value(k) of the chain of cascades that slice `slice` reads at `world`: with w(k) the
  // point's weight in cascade k's map, value(k) = mix(value(k + 1), lit(k), w(k)), and where no
  // map from k on reaches, value(4) = mix(1, lit(slice - 1), w(slice - 1)): the finer map before
  // the slice, whose box holds the slice's start, or lit for the first slice and past the last.
  static float chained(const Fill& fill, glm::vec3 world, int k, int slice) {
    if (k == 4)
      return slice <= 0 || slice >= 4 ? 1.0f
                                      : glm::mix(1.0f, fill.cascades[slice - 1].lit(),
                                                 mapWeight(mapCoord(slice - 1, world)));
    return glm::mix(chained(fill, world, k + 1, slice), fill.cascades[k].lit(),
                    mapWeight(mapCoord(k, world)));
  }

  // The lit fraction the sun shadow must give at `world`: in its own slice c,
  // mix(value(c), next, blend) with next the chain of slice c + 1 from c + 1 on (lit after the
  // last slice), blend rising by a smoothstep over the band at the slice's far end.
  static float expectedLit(const Fill& fill, glm::vec3 world) {
    const float depth = viewDepth(world);
    const int c = cascadeOf(depth);
    if (c == 4) return 1.0f;
    const float blend = smoothstepOf(SLICES[c + 1] - bandWidth(c), SLICES[c + 1], depth);
    return glm::mix(chained(fill, world, c, c), chained(fill, world, c + 1, c + 1), blend);
  }

  // Probes at the window's pixels in order, every one facing the sun, so the receiver's offset
  // along its normal moves it only in the maps' depth.
  static std::vector<Probe> probesAt(const std::vector<glm::vec3>& points, glm::vec3 toSun) {
    std::vector<Probe> probes;
    for (size_t i = 0; i < points.size(); ++i)
      probes.push_back({static_cast<int>(i % SCREEN_WIDTH), static_cast<int>(i / SCREEN_WIDTH),
                        points[i], toSun});
    return probes;
  }
};

// Lines of receivers along view rays through each band (the last one fading into no shadow),
// at the view's centre and a few pixels inside its edges and corners, where the next cascade's
// map may not reach the band and the point's own map runs out: every receiver shows the
// chained value, the centre shows the own cascade at the band's start and the next one at its
// end, and no two neighbours differ by more than the fades' slopes allow over their spacing.
// The demo's sun lights from above and behind, so the next maps run out at the view's bottom;
// a sun to one side makes them run out at its left; with a sun ahead, the bands reach past
// the next maps' far planes.
TEST_F(SunCascadeBlendTest, BandsFadeWithoutASeamAcrossTheView) {
  const float sun = 0.75f;
  const glm::mat4 toWorld = glm::inverse(Camera::current()->getVP());
  struct Line {
    glm::vec2 ndc;
    const char* where;
  } lines[] = {
      {{0.0f, 0.0f}, "centre"},
      {{-0.99f, 0.0f}, "left edge"},
      {{0.99f, 0.0f}, "right edge"},
      {{0.0f, 0.99f}, "top edge"},
      {{0.0f, -0.99f}, "bottom edge"},
      {{-0.99f, 0.99f}, "top left corner"},
      {{0.99f, 0.99f}, "top right corner"},
      {{-0.99f, -0.99f}, "bottom left corner"},
      {{0.99f, -0.99f}, "bottom right corner"},
  };
  constexpr int LINES = sizeof(lines) / sizeof(lines[0]);
  // Each line runs from a quarter of the band's width before it to a quarter past its end.
  constexpr int SAMPLES = 400;
  auto depthAt = [](int band, int i) {
    const float w = bandWidth(band);
    return SLICES[band + 1] - 1.25f * w + 1.5f * w * static_cast<float>(i) / (SAMPLES - 1);
  };
  std::vector<glm::vec3> points;
  for (int band = 0; band < 4; ++band)
    for (const Line& line : lines) {
      const glm::vec4 far = toWorld * glm::vec4(line.ndc, 1.0f, 1.0f);
      const glm::vec3 ray = glm::vec3(far) / far.w - eye();
      for (int i = 0; i < SAMPLES; ++i)
        points.push_back(eye() + ray * (depthAt(band, i) / glm::dot(ray, forward())));
    }
  // The centre line's band start and end, checked against the fills alone.
  const int ends = static_cast<int>(points.size());
  for (int band = 0; band < 4; ++band) {
    const float end = SLICES[band + 1];
    for (float depth : {end - bandWidth(band), end - 1e-4f * bandWidth(band)})
      points.push_back(eye() + depth * forward());
  }
  // The encoded value is within the tolerance of the exact one, so the linear value within
  // the step of the curve over it.
  auto slack = [](float e) {
    return linearOf(std::min(e + ENCODED_TOLERANCE, 1.0f)) - linearOf(e);
  };

  struct Direction {
    glm::vec3 towards;
    const char* name;
    bool missing[LINES];  // lines along which the next map does not reach all of a band
    bool beyond;          // bands that reach past the next map's far plane
  } directions[] = {
      {DEMO_SUN_DIRECTION, "the demo's sun", {0, 0, 0, 0, 1, 0, 0, 1, 1}, false},
      {{1.0f, 1.0f, 0.5f}, "a sun to the side", {0, 1, 0, 0, 0, 1, 0, 1, 0}, false},
      {{0.0f, 0.5f, 1.0f}, "a sun ahead", {0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
  };
  for (const Direction& s : directions) {
    SCOPED_TRACE(s.name);
    Sun::get()->e_direction() = s.towards;
    const glm::vec3 toSun = sunOnly(sun);
    const std::vector<Probe> probes = probesAt(points, toSun);
    // A map's texels in shadow shadow a receiver only behind its near plane by more than the
    // receiver's offset and bias (under two texels' length, in these maps well under 0.002 of
    // the depth range); with the sun ahead, the far ends of the slices touch the near planes.
    std::vector<bool> shown(points.size(), true);
    for (size_t i = 0; i < points.size(); ++i)
      for (int k = 0; k < 4; ++k)
        if (mapWeight(mapCoord(k, points[i])) > 0.0f && mapCoord(k, points[i]).z < 0.003f)
          shown[i] = false;

    // The lines must reach where the maps run out, or they would not test it.
    int fadingLines[4] = {}, beyond = 0;
    for (int band = 0; band < 4; ++band)
      for (int l = 0; l < LINES; ++l) {
        int ownFading = 0, nextMissing = 0;
        for (int i = 0; i < SAMPLES; ++i) {
          const glm::vec3 p = points[(band * LINES + l) * SAMPLES + i];
          const float depth = viewDepth(p);
          if (cascadeOf(depth) != band || depth < SLICES[band + 1] - bandWidth(band)) continue;
          const float own = mapWeight(mapCoord(band, p));
          if (own > 0.0f && own < 1.0f) ++ownFading;
          if (band < 3 && mapWeight(mapCoord(band + 1, p)) == 0.0f) ++nextMissing;
          for (int k = band + 1; k < 4; ++k)
            if (mapWeight(mapCoord(k, p)) > 0.0f && mapCoord(k, p).z > 1.0f) ++beyond;
        }
        if (ownFading > 0) ++fadingLines[band];
        if (band < 3) {
          EXPECT_EQ(nextMissing > 0, s.missing[l])
              << "band " << band << ", " << lines[l].where << ": " << nextMissing
              << " receivers where the next map does not reach";
        }
      }
    for (int band = 0; band < 4; ++band)
      EXPECT_GE(fadingLines[band], 3) << "band " << band << ": its map fades along too few lines";
    EXPECT_EQ(beyond > 0, s.beyond) << beyond << " receivers beyond the next map's far plane";

    for (const Fill& fill : FILLS) {
      SCOPED_TRACE(std::string("cascades ") + fill.name);
      fillSunLayers(fill);
      const std::vector<float> red = shade(probes);
      for (int band = 0; band < 4; ++band) {
        const float next = band < 3 ? fill.cascades[band + 1].lit() : 1.0f;
        EXPECT_NEAR(red[ends + 2 * band], srgb(sun * fill.cascades[band].lit()), ENCODED_TOLERANCE)
            << "band " << band << " starts with its own cascade at the centre";
        EXPECT_NEAR(red[ends + 2 * band + 1], srgb(sun * next), ENCODED_TOLERANCE)
            << "band " << band << " ends with the next cascade at the centre";
      }
      for (int band = 0; band < 4; ++band)
        for (int l = 0; l < LINES; ++l) {
          const int first = (band * LINES + l) * SAMPLES;
          float worstValue = 0.0f, worstStep = 0.0f;
          int atValue = first, atStep = first + 1;
          for (int i = first; i < first + SAMPLES; ++i) {
            if (!shown[i]) continue;
            const float off =
                std::abs(red[i] - srgb(sun * expectedLit(fill, points[i]))) - ENCODED_TOLERANCE;
            if (off > worstValue) worstValue = off, atValue = i;
            if (i == first || !shown[i - 1]) continue;
            // A step changes the lit fraction by at most the blend's slope over the depth
            // moved plus, for each map whose weight is fading, the edge fade's slope over the
            // texels moved (the finer map before the slice included, where the chains end):
            // every value in the chain lies in [0, 1].
            const glm::vec3 a = points[i - 1], b = points[i];
            const int own = std::min(cascadeOf(viewDepth(a)), 3);
            float bound = SMOOTHSTEP_SLOPE * std::abs(viewDepth(b) - viewDepth(a)) / bandWidth(own);
            for (int k = std::max(own - 1, 0); k < 4; ++k) {
              const glm::vec3 ca = mapCoord(k, a), cb = mapCoord(k, b);
              const float wa = mapWeight(ca), wb = mapWeight(cb);
              if (wa == wb && (wa == 0.0f || wa == 1.0f)) continue;
              const glm::vec2 moved = glm::abs(glm::vec2(cb - ca)) * static_cast<float>(SUN_MAP);
              bound += SMOOTHSTEP_SLOPE / EDGE_FADE * std::max(moved.x, moved.y);
            }
            const float step = std::abs(linearOf(red[i]) - linearOf(red[i - 1])) - slack(red[i]) -
                               slack(red[i - 1]);
            if (step / sun - bound > worstStep) worstStep = step / sun - bound, atStep = i;
          }
          EXPECT_LE(worstValue, 0.0f)
              << "band " << band << ", " << lines[l].where << ": at depth "
              << viewDepth(points[atValue]) << " got " << red[atValue] * 255.0f << ", want "
              << srgb(sun * expectedLit(fill, points[atValue])) * 255.0f << " (of 255)";
          EXPECT_LE(worstStep, 0.0f)
              << "band " << band << ", " << lines[l].where << ": a jump at depth "
              << viewDepth(points[atStep]) << ", from " << red[atStep - 1] * 255.0f << " to "
              << red[atStep] * 255.0f << " (of 255)";
        }
    }
  }
}

// Receivers in each cascade's slice, before its band, placed by their point in its map: in the
// middle, and at each of the map's four edges at given distances in texels: past the end of
// the edge fade (the cascade alone), half-way through it, just inside the footprint margin
// and just outside it (the coarser cascades alone). Each cascade is lit and in shadow in turn.
TEST_F(SunCascadeBlendTest, EachMapIsReadUpToItsFootprintMargin) {
  const float sun = 0.75f;
  const glm::vec3 toSun = sunOnly(sun);
  struct Edge {
    glm::vec2 inward;  // from the edge into the map
    const char* where;
  } edges[] = {{{1, 0}, "left edge"},
               {{-1, 0}, "right edge"},
               {{0, 1}, "bottom edge"},
               {{0, -1}, "top edge"}};
  // smoothstep(2, 10, d): 1 from 10 texels on, 0.5 at 6, 3 t^2 - 2 t^3 with t = 1/32 at 2.25.
  struct Distance {
    float texels, weight;
  } distances[] = {{10.25f, 1.0f}, {6.0f, 0.5f}, {2.25f, 0.0028687f}, {1.75f, 0.0f}};
  struct Row {
    int cascade;
    std::string where;
    float weight;
  };
  std::vector<Row> rows;
  std::vector<glm::vec3> points;
  for (int k = 0; k < 4; ++k) {
    const glm::mat4 fromMap = glm::inverse(Sun::get()->c_vp(k));
    auto at = [&](glm::vec3 coord) {
      const glm::vec4 w = fromMap * glm::vec4(coord * 2.0f - 1.0f, 1.0f);
      return glm::vec3(w) / w.w;
    };
    // The point at map x and y whose view depth lies a fraction of the slice in, before the
    // band, with its depth in the map between 0.05 and 0.95.
    auto place = [&](glm::vec2 uv, const std::string& where, float weight) {
      for (float fraction : {0.4f, 0.6f, 0.8f, 0.2f}) {
        const float want = SLICES[k] + fraction * (SLICES[k + 1] - SLICES[k]);
        const float d0 = viewDepth(at({uv, 0.0f})), d1 = viewDepth(at({uv, 1.0f}));
        const float z = (want - d0) / (d1 - d0);
        if (z < 0.05f || z > 0.95f) continue;
        rows.push_back({k, where, weight});
        points.push_back(at({uv, z}));
        return;
      }
      ADD_FAILURE() << "cascade " << k << ", " << where << ": no such point in the slice";
    };
    place(glm::vec2(0.5f), "middle", 1.0f);
    for (const Edge& edge : edges)
      for (const Distance& d : distances) {
        glm::vec2 uv(0.5f);
        if (edge.inward.x != 0) uv.x = edge.inward.x > 0 ? 0.0f : 1.0f;
        if (edge.inward.y != 0) uv.y = edge.inward.y > 0 ? 0.0f : 1.0f;
        uv += edge.inward * d.texels / static_cast<float>(SUN_MAP);
        place(uv, edge.where + (", " + std::to_string(d.texels)) + " texels in", d.weight);
      }
  }
  const std::vector<Probe> probes = probesAt(points, toSun);
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE("cascade " + std::to_string(rows[i].cascade) + ", " + rows[i].where);
    ASSERT_NEAR(mapWeight(mapCoord(rows[i].cascade, points[i])), rows[i].weight, 1e-4f);
    ASSERT_EQ(cascadeOf(viewDepth(points[i])), rows[i].cascade);
  }

  for (const Fill& fill : FILLS) {
    SCOPED_TRACE(std::string("cascades ") + fill.name);
    fillSunLayers(fill);
    const std::vector<float> red = shade(probes);
    for (size_t i = 0; i < rows.size(); ++i) {
      const Row& row = rows[i];
      const float lit = glm::mix(chained(fill, points[i], row.cascade + 1, row.cascade),
                                 fill.cascades[row.cascade].lit(), row.weight);
      EXPECT_NEAR(red[i], srgb(sun * lit), ENCODED_TOLERANCE)
          << "cascade " << row.cascade << ", " << row.where;
    }
  }
}

}  // namespace
