// Every cull of the shadow programs' geometry stages against stages that cull nothing: the same
// casters go through the real programs and through reference programs whose geometry stage
// sends every triangle to every cascade layer or cube face (tests/fixtures/shaders), linked
// with the real vertex and fragment stages and drawn by the real pass functions, so the pass
// state is the same. A cull is exact when the depth layers come out bit for bit the same: a
// triangle it drops must be one the rasteriser would have left no sample of.
//
// The casters are the ones culling gets wrong: single-sided surfaces of both windings,
// a light inside a closed box, triangles across a light's planes, triangles larger than a
// face, sub-texel triangles on texel centres and between them, slivers just past and just
// short of a centre, zero-area triangles, a mirrored model, casters at a light's near and far
// planes and far sunward of a cascade, and a soup of every size. They are drawn near the
// origin and thousands of units away from it, where float rounding moves the corners by a
// sizeable part of a texel.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/Programs.h"
#include "app/Renderer.h"
#include "gl_fixture.h"
#include "renderer_fixture.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {

constexpr int SUN_MAP = 1024;
constexpr int CUBE_MAP = 500;
// Near plane of every light cube face; the far plane is the light's radius.
constexpr double FACE_NEAR = 0.1;
// View distances bounding the sun cascades.
const double SLICES[5] = {0.1, 2.0, 10.0, 100.0 / 3.0, 100.0};

using Triangle = std::array<glm::vec3, 3>;

// A point given in normalized device coordinates of `vp`, in the world, worked out in double
// so that only the final rounding to float moves it.
glm::vec3 unproject(const glm::mat4& vp, glm::dvec3 ndc) {
  const glm::dvec4 world = glm::inverse(glm::dmat4(vp)) * glm::dvec4(ndc, 1.0);
  return glm::vec3(glm::dvec3(world) / world.w);
}

// Texel coordinate t of a `size`-texel map (texel centres on whole numbers) in device units.
double ndcOf(double t, int size) {
  return (t + 0.5) * 2.0 / size - 1.0;
}

// Sub-texel triangles on and between the texel centres (columns and rows `places`) of the layer
// of `vp`, at device depth z, and slivers whose edge lies a fraction of a texel past or short
// of a centre, in x and in y.
std::vector<Triangle> texelTriangles(const glm::mat4& vp, int size, const std::vector<int>& places,
                                     double z) {
  auto at = [&](double tx, double ty) {
    return unproject(vp, {ndcOf(tx, size), ndcOf(ty, size), z});
  };
  std::vector<Triangle> out;
  for (int x : places)
    for (int y : places) {
      // A fifth of a texel round the centre, and as small round the corner between four.
      for (double d : {0.0, 0.5})
        out.push_back(
            {at(x + d - 0.1, y + d - 0.1), at(x + d + 0.1, y + d - 0.1), at(x + d, y + d + 0.1)});
      // An edge upright through x + e, the rest towards x - 0.4: it covers the centre for
      // e > 0 only; the same across y.
      for (double e : {-0.02, -0.005, 0.005, 0.02, 0.3}) {
        out.push_back({at(x + e, y - 0.3), at(x + e, y + 0.3), at(x - 0.4, y)});
        out.push_back({at(x - 0.3, y + e), at(x + 0.3, y + e), at(x, y - 0.4)});
      }
    }
  return out;
}

// Triangles of no area through texel centres: a repeated corner, three corners on a line, all
// three the same.
std::vector<Triangle> zeroAreaTriangles(const glm::mat4& vp, int size,
                                        const std::vector<int>& places, double z) {
  auto at = [&](double tx, double ty) {
    return unproject(vp, {ndcOf(tx, size), ndcOf(ty, size), z});
  };
  std::vector<Triangle> out;
  for (int x : places)
    for (int y : places) {
      out.push_back({at(x - 2, y), at(x + 2, y), at(x + 2, y)});
      out.push_back({at(x - 2, y - 1), at(x, y), at(x + 2, y + 1)});
      out.push_back({at(x, y), at(x, y), at(x, y)});
    }
  return out;
}

// A quad as two triangles, wound counter-clockwise seen from `viewer` when `towards`, else
// clockwise.
void addQuad(std::vector<Triangle>& out, const std::array<glm::vec3, 4>& q, glm::vec3 viewer,
             bool towards) {
  Triangle t0 = {q[0], q[1], q[2]}, t1 = {q[0], q[2], q[3]};
  const bool ccw = glm::dot(glm::cross(q[1] - q[0], q[2] - q[0]), viewer - q[0]) > 0.0f;
  if (ccw != towards) {
    std::swap(t0[1], t0[2]);
    std::swap(t1[1], t1[2]);
  }
  out.push_back(t0);
  out.push_back(t1);
}

// An axis-aligned box of half-size h round `centre`, every face wound outwards.
std::vector<Triangle> closedBox(glm::vec3 centre, float h) {
  std::vector<Triangle> out;
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-1.0f, 1.0f}) {
      glm::vec3 n(0.0f), u(0.0f), v(0.0f);
      n[axis] = side;
      u[(axis + 1) % 3] = 1.0f;
      v[(axis + 2) % 3] = 1.0f;
      const glm::vec3 c = centre + h * n;
      addQuad(out, {c - h * u - h * v, c + h * u - h * v, c + h * u + h * v, c - h * u + h * v},
              centre + 2.0f * h * n, true);
    }
  return out;
}

// A fixed-seed generator's value in [lo, hi).
double uniform(std::minstd_rand& random, double lo, double hi) {
  return lo + (hi - lo) * static_cast<double>(random() - random.min()) /
                  static_cast<double>(random.max() - random.min() + 1);
}

glm::dvec3 randomDirection(std::minstd_rand& random) {
  const double z = uniform(random, -1.0, 1.0), phi = uniform(random, 0.0, 2.0 * M_PI);
  const double r = std::sqrt(1.0 - z * z);
  return {r * std::cos(phi), r * std::sin(phi), z};
}

// `count` triangles round `centre`: each one's middle within `spread`, and its corners a
// distance of 10^[lowSize, highSize] from it in random directions.
std::vector<Triangle> soup(glm::dvec3 centre, double spread, double lowSize, double highSize,
                           int count, unsigned seed) {
  std::minstd_rand random(seed);
  std::vector<Triangle> out;
  for (int i = 0; i < count; ++i) {
    // Cubed, so that many lie close to the centre.
    const double reach = spread * std::pow(uniform(random, 0.0, 1.0), 3.0);
    const glm::dvec3 middle = centre + reach * randomDirection(random);
    const double size = std::pow(10.0, uniform(random, lowSize, highSize));
    Triangle t;
    for (glm::vec3& corner : t) corner = glm::vec3(middle + size * randomDirection(random));
    out.push_back(t);
  }
  return out;
}

Model meshOf(std::vector<Triangle> triangles) {
  Model mesh;
  if (!triangles.empty())
    mesh.load_verteces(triangles[0].data(), static_cast<uint32_t>(3 * triangles.size()));
  return mesh;
}

// One model of the triangles `make` places on each of the layers of the matrices `vps`.
template <typename Make>
std::vector<Model> onEachLayer(const glm::mat4* vps, int layers, Make make) {
  std::vector<Triangle> all;
  for (int i = 0; i < layers; ++i) {
    const std::vector<Triangle> one = make(vps[i]);
    all.insert(all.end(), one.begin(), one.end());
  }
  return {meshOf(all)};
}

// The same triangles, given round the origin, under a model matrix that mirrors them (a
// negative scale) and moves them to `position`: the stage sees them after the vertex stage
// applied "model", wound the other way round.
Model mirroredMeshOf(const std::vector<Triangle>& local, glm::vec3 position, glm::vec3 scale) {
  Model mesh = meshOf(local);
  mesh.e_position() = position;
  mesh.e_scale() = scale;
  return mesh;
}

// Bit patterns of the depths of `layers` layers of `texture` from layer 0.
std::vector<uint32_t> readLayers(unsigned texture, int size, int layers) {
  std::vector<float> depth(static_cast<size_t>(size) * size * layers);
  glGetTextureSubImage(texture, 0, 0, 0, 0, size, size, layers, GL_DEPTH_COMPONENT, GL_FLOAT,
                       static_cast<GLsizei>(depth.size() * sizeof(float)), depth.data());
  std::vector<uint32_t> bits(depth.size());
  std::memcpy(bits.data(), depth.data(), depth.size() * sizeof(float));
  return bits;
}

// The culled depths equal the reference's bit for bit, and the reference wrote something unless
// `mayWriteNothing` (a case that leaves the layers clear would otherwise test nothing).
void expectSameDepths(const std::vector<uint32_t>& reference, const std::vector<uint32_t>& culled,
                      int size, bool mayWriteNothing) {
  uint32_t clear;
  const float one = 1.0f;
  std::memcpy(&clear, &one, sizeof clear);
  int written = 0, differing = 0;
  std::ostringstream first;
  for (size_t i = 0; i < reference.size(); ++i) {
    written += reference[i] != clear ? 1 : 0;
    if (reference[i] == culled[i]) continue;
    if (++differing <= 5) {
      float r, c;
      std::memcpy(&r, &reference[i], sizeof r);
      std::memcpy(&c, &culled[i], sizeof c);
      const size_t texel = i % (static_cast<size_t>(size) * size);
      first << "\n  layer " << i / (static_cast<size_t>(size) * size) << " texel " << texel % size
            << ", " << texel / size << ": reference " << r << ", culled " << c;
    }
  }
  EXPECT_TRUE(mayWriteNothing || written > 0)
      << "the reference wrote nothing: the case tests nothing";
  EXPECT_EQ(differing, 0) << differing
                          << " texels differ from the reference, the first:" << first.str();
}

// ---- Point lights ----------------------------------------------------------------------

const std::vector<int> FACE_PLACES = {0, 1, 93, 249, 250, 388, 498, 499};

// One kind of caster round a light, from its record (position, radius and face matrices).
struct PointCasters {
  const char* kind;
  std::function<std::vector<Model>(const LightData&)> make;
  bool mayWriteNothing = false;  // zero-area triangles near the origin leave nothing
};

glm::vec3 axisVector(int axis, float length) {
  glm::vec3 v(0.0f);
  v[axis] = length;
  return v;
}

// Single-sided quads 0.7 from `light` on both sides of every axis, wound towards it or not.
std::vector<Model> quadsRound(glm::vec3 light, bool towards) {
  std::vector<Triangle> t;
  for (int axis = 0; axis < 3; ++axis)
    for (float side : {-0.7f, 0.7f}) {
      const glm::vec3 c = light + axisVector(axis, side);
      const glm::vec3 u = axisVector((axis + 1) % 3, 0.4f), v = axisVector((axis + 2) % 3, 0.4f);
      addQuad(t, {c - u - v, c + u - v, c + u + v, c - u + v}, light, towards);
    }
  return {meshOf(t)};
}

const PointCasters POINT_CASTERS[] = {
    {"single-sided quads wound towards the light, above, below and beside it",
     [](const LightData& l) { return quadsRound(l.position, true); }},
    {"the same quads wound away from the light",
     [](const LightData& l) { return quadsRound(l.position, false); }},
    {"a closed box round the light, off centre",
     [](const LightData& l) {
       return std::vector<Model>{
           meshOf(closedBox(l.position + glm::vec3(0.1f, -0.2f, 0.15f), 0.6f))};
     }},
    {"triangles across the light's planes and its near plane",
     [](const LightData& l) {
       std::vector<Triangle> t;
       const glm::vec3 p = l.position;
       for (int axis = 0; axis < 3; ++axis) {
         const glm::vec3 a = axisVector(axis, 1.0f), b = axisVector((axis + 1) % 3, 1.0f),
                         c = axisVector((axis + 2) % 3, 1.0f);
         for (float off : {0.0f, 0.03f, 0.09f, 0.3f, 1.5f}) {
           // Across the plane through the light perpendicular to `a`, at `off` along b.
           t.push_back({p - 0.5f * a + off * b - 0.2f * c, p + 0.5f * a + off * b - 0.2f * c,
                        p + off * b + 0.4f * c});
           // Across the diagonal planes between two faces.
           t.push_back({p + off * a + 0.8f * b + 0.6f * a, p + 0.8f * b + 0.1f * c,
                        p + 0.8f * a + off * c + 0.9f * b});
         }
         // Through the light itself, and grazing it.
         t.push_back({p - a - b, p + a + b, p + 0.3f * c});
         t.push_back({p - 0.05f * a, p + 0.05f * b, p + 0.05f * c});
         t.push_back(
             {p + 0.06f * a - 0.02f * b, p + 0.06f * a + 0.02f * b, p - 0.04f * a + 0.08f * c});
       }
       return std::vector<Model>{meshOf(t)};
     }},
    {"triangles across the light's planes, reaching into a face only at its outermost texel "
     "centres",
     [](const LightData& l) {
       std::vector<Triangle> t;
       const glm::vec3 p = l.position;
       // Within the faces' depth range, whatever the radius.
       const float radius = l.attenuation.x;
       const float scale = radius > 0.0f ? std::min(1.3f, 0.6f * std::max(radius, 0.15f)) : 1.3f;
       int k = 0;
       for (int axis = 0; axis < 3; ++axis) {
         const glm::vec3 a = axisVector(axis, 1.0f), b = axisVector((axis + 1) % 3, 1.0f),
                         c = axisVector((axis + 2) % 3, 1.0f);
         // Along one side of the faces of `a`, 0.9975 of the way from the axis to the edge:
         // just short of their outermost texel centres there (0.998), so the triangle covers
         // those and no others, one corner ahead of the light and one behind it. Each
         // triangle reaches its faces in a band of its own along that side, so none hides
         // another.
         for (const glm::vec3& side : {b, -b, c, -c}) {
           const glm::vec3 other = side == b || side == -b ? c : b;
           const float band = -0.6f + 0.1f * static_cast<float>(k++);
           t.push_back({p + scale * (a + 0.9975f * side + (band - 0.01f) * other),
                        p + scale * (a + 0.9975f * side + (band + 0.01f) * other),
                        p + scale * (-a + 0.9975f * side + band * other)});
         }
       }
       return std::vector<Model>{meshOf(t)};
     }},
    {"triangles larger than a face",
     [](const LightData& l) {
       const glm::vec3 p = l.position;
       std::vector<Triangle> t = {
           {p + glm::vec3(-50, -1, -50), p + glm::vec3(50, -1, -50), p + glm::vec3(0, -1, 80)},
           {p + glm::vec3(-40, -30, 2), p + glm::vec3(40, -30, 2.5), p + glm::vec3(0, 60, 1.7)},
           {p + glm::vec3(3, -20, -20), p + glm::vec3(-3, 20, -20), p + glm::vec3(0.5, 0, 40)}};
       return std::vector<Model>{meshOf(t)};
     }},
    {"sub-texel triangles and slivers on and between texel centres of every face",
     [](const LightData& l) {
       return onEachLayer(l.vp, 6, [](const glm::mat4& vp) {
         return texelTriangles(vp, CUBE_MAP, FACE_PLACES, 0.5);
       });
     }},
    {"zero-area triangles through texel centres of every face",
     [](const LightData& l) {
       return onEachLayer(l.vp, 6, [](const glm::mat4& vp) {
         return zeroAreaTriangles(vp, CUBE_MAP, FACE_PLACES, 0.3);
       });
     },
     true},
    {"small triangles just inside and outside the near plane and the radius",
     [](const LightData& l) {
       std::vector<Triangle> t;
       const float radius = l.attenuation.x;
       for (int face = 0; face < 6; ++face) {
         const glm::dmat4 inverse = glm::inverse(glm::dmat4(l.vp[face]));
         // The face's axis and two directions across it, from its inverse matrix.
         const glm::dvec3 centre(l.position);
         auto direction = [&](double sx, double sy) {
           const glm::dvec4 w = inverse * glm::dvec4(sx, sy, 0.5, 1.0);
           return glm::normalize(glm::dvec3(w) / w.w - centre);
         };
         int k = 0;
         for (double distance : {FACE_NEAR, static_cast<double>(radius)})
           for (double step : {-1e-2, -1e-4, -1e-6, -1e-7, -3e-8, -1e-8, 0.0, 1e-8, 3e-8, 1e-7,
                               1e-6, 1e-4, 1e-2}) {
             // Two texels wide, at a place of the face of its own, its corners all at the
             // same distance along the face's axis.
             const double sx = -0.9 + 0.1 * (k % 19), sy = -0.8 + 0.09 * (k / 19 * 7 % 17);
             ++k;
             const double along = distance + step * std::max(distance, 1.0);
             Triangle tri;
             const double spread = 2.0 / CUBE_MAP;
             const double offsets[3][2] = {{-spread, -spread}, {spread, -spread}, {0.0, spread}};
             for (int i = 0; i < 3; ++i) {
               const glm::dvec3 d = direction(sx + offsets[i][0], sy + offsets[i][1]);
               const glm::dvec3 axis = direction(0.0, 0.0);
               tri[i] = glm::vec3(centre + d * (along / glm::dot(d, axis)));
             }
             t.push_back(tri);
           }
       }
       return std::vector<Model>{meshOf(t)};
     }},
    {"a mirrored model: a box and single-sided quads under negative scales",
     [](const LightData& l) {
       std::vector<Triangle> local = closedBox(glm::vec3(0.0f), 0.2f);
       addQuad(local,
               {glm::vec3(-0.3, 0.5, -0.3), glm::vec3(0.3, 0.5, -0.3), glm::vec3(0.3, 0.5, 0.3),
                glm::vec3(-0.3, 0.5, 0.3)},
               glm::vec3(0.0f), true);
       return std::vector<Model>{
           mirroredMeshOf(local, l.position + glm::vec3(0.8f, 0.1f, -0.2f), glm::vec3(-1, 1, 1)),
           mirroredMeshOf(local, l.position + glm::vec3(-0.3f, 0.9f, 0.4f), glm::vec3(1, -1.5f, 1)),
           mirroredMeshOf(local, l.position + glm::vec3(0.2f, -0.3f, -1.1f),
                          glm::vec3(-0.7f, -1, -2))};
     }},
    {"a soup of triangles of every size round the light",
     [](const LightData& l) {
       const double radius = std::abs(l.attenuation.x);
       return std::vector<Model>{meshOf(soup(glm::dvec3(l.position), 1.3 * std::max(radius, 1.0),
                                             -4.0, std::log10(std::max(radius, 1.0)), 3000, 7))};
     }},
};

// ---- The sun ---------------------------------------------------------------------------

const std::vector<int> SUN_PLACES = {0, 1, 137, 511, 512, 777, 1022, 1023};

// The camera and the cascades fitted round its slices, as the casters are placed by them.
struct SunView {
  glm::dvec3 eye, forward, toSun;
  std::array<glm::mat4, 4> vp;

  // A point 0.4 of the way through slice c, on the camera's axis.
  glm::dvec3 middle(int c) const {
    return eye + (SLICES[c] + 0.4 * (SLICES[c + 1] - SLICES[c])) * forward;
  }
  // The world size of a texel of cascade c: the matrix's x row holds clip units per world unit.
  double texel(int c) const {
    const glm::dvec3 row(vp[c][0][0], vp[c][1][0], vp[c][2][0]);
    return 2.0 / (glm::length(row) * SUN_MAP);
  }
  // Two directions across the sun's rays.
  glm::dvec3 across() const { return glm::normalize(glm::cross(toSun, forward)); }
  glm::dvec3 along() const { return glm::cross(across(), toSun); }
};

// A square of half-size h round `centre` spanned by u and v, wound towards `viewer` or not.
void addSquare(std::vector<Triangle>& out, glm::dvec3 centre, glm::dvec3 u, glm::dvec3 v, double h,
               glm::dvec3 viewer, bool towards) {
  auto at = [&](double a, double b) { return glm::vec3(centre + h * (a * u + b * v)); };
  addQuad(out, {at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)}, glm::vec3(viewer), towards);
}

// Single-sided squares in every slice, one level and one across the sun's rays, wound
// towards the sun or away from it.
std::vector<Model> sunSquares(const SunView& s, bool towards) {
  std::vector<Triangle> t;
  for (int c = 0; c < 4; ++c) {
    const glm::dvec3 m = s.middle(c), sunward = m + 10.0 * s.toSun;
    const double h = 40.0 * s.texel(c);
    addSquare(t, m, {1, 0, 0}, {0, 0, 1}, h, sunward, towards);
    addSquare(t, m + 3.0 * h * s.across(), s.across(), s.along(), h, sunward, towards);
  }
  return {meshOf(t)};
}

struct SunCasters {
  const char* kind;
  std::function<std::vector<Model>(const SunView&)> make;
  bool mayWriteNothing = false;
};

const SunCasters SUN_CASTERS[] = {
    {"single-sided squares wound towards the sun",
     [](const SunView& s) { return sunSquares(s, true); }},
    {"the same squares wound away from the sun",
     [](const SunView& s) { return sunSquares(s, false); }},
    {"sub-texel triangles and slivers on and between texel centres of every layer",
     [](const SunView& s) {
       return onEachLayer(s.vp.data(), 4, [](const glm::mat4& vp) {
         return texelTriangles(vp, SUN_MAP, SUN_PLACES, 0.0);
       });
     }},
    {"zero-area triangles through texel centres of every layer",
     [](const SunView& s) {
       return onEachLayer(s.vp.data(), 4, [](const glm::mat4& vp) {
         return zeroAreaTriangles(vp, SUN_MAP, SUN_PLACES, 0.2);
       });
     },
     true},
    {"triangles larger than every layer",
     [](const SunView& s) {
       const glm::dvec3 e = s.eye;
       auto at = [&](double x, double y, double z) { return glm::vec3(e + glm::dvec3(x, y, z)); };
       std::vector<Triangle> t = {{at(-500, -1.5, -500), at(500, -1.5, -500), at(0, -1.7, 800)},
                                  {at(-300, -200, 7), at(300, -200, 8), at(0, 400, 6.5)}};
       return std::vector<Model>{meshOf(t)};
     }},
    {"a mirrored model: a box and single-sided squares under negative scales",
     [](const SunView& s) {
       std::vector<Model> models;
       const glm::vec3 scales[4] = {{-1, 1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, 1, -1}};
       for (int c = 0; c < 4; ++c) {
         const float h = static_cast<float>(30.0 * s.texel(c));
         std::vector<Triangle> local = closedBox(glm::vec3(0.0f), h);
         addQuad(local,
                 {glm::vec3(-2 * h, 2 * h, -2 * h), glm::vec3(2 * h, 2 * h, -2 * h),
                  glm::vec3(2 * h, 2 * h, 2 * h), glm::vec3(-2 * h, 2 * h, 2 * h)},
                 glm::vec3(0.0f, 10.0f * h, 0.0f), true);
         models.push_back(mirroredMeshOf(local, glm::vec3(s.middle(c)), scales[c]));
       }
       return models;
     }},
    {"casters far sunward of every slice",
     [](const SunView& s) {
       std::vector<Triangle> t;
       for (int c = 0; c < 4; ++c)
         for (double k : {3.0, 30.0, 300.0}) {
           const glm::dvec3 m = s.middle(c) + k * s.toSun + 5.0 * k * s.texel(c) * s.across();
           addSquare(t, m, s.across(), s.along(), 20.0 * s.texel(c), m + s.toSun, k < 30.0);
         }
       return std::vector<Model>{meshOf(t)};
     }},
    {"a soup of triangles of every size in every slice",
     [](const SunView& s) {
       std::vector<Triangle> t;
       for (int c = 0; c < 4; ++c) {
         const double texel = s.texel(c), slice = SLICES[c + 1] - SLICES[c];
         const std::vector<Triangle> l = soup(s.middle(c), 0.6 * slice, std::log10(texel) - 1.5,
                                              std::log10(texel) + 2.0, 1500, 11 + c);
         t.insert(t.end(), l.begin(), l.end());
       }
       return std::vector<Model>{meshOf(t)};
     }},
};

// Where the demo's two lights stand, and their radii.
struct LightPlacement {
  const char* where;
  std::array<glm::vec3, 2> positions;
  std::array<float, 2> radii;
};

class ShadowCullTest : public RendererTest {
 protected:
  static void TearDownTestSuite() {
    sunReference.reset();
    pointReference.reset();
    RendererTest::TearDownTestSuite();
  }

  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    if (!sunReference) {
      sunReference = std::make_unique<ShaderProgram>(
          referenceOf(ProgramId::SUN_SHADOW, FIXTURE_DIR "/shaders/sun_shadow_every_layer.geom"));
      pointReference = std::make_unique<ShaderProgram>(referenceOf(
          ProgramId::POINT_SHADOW, FIXTURE_DIR "/shaders/point_shadow_every_face.geom"));
    }
    // Camera and lights are process-wide: what a test changes goes back afterwards.
    cameraPosition = Camera::current()->c_position();
    for (int i = 0; i < Light::getCount(); ++i) {
      const Light* light = Light::findByIndex(static_cast<unsigned>(i));
      saved.push_back({light->c_position(), light->c_radius()});
    }
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  void TearDown() override {
    if (!renderer) return;
    Camera::current()->e_position() = cameraPosition;
    for (int i = 0; i < static_cast<int>(saved.size()); ++i) {
      Light* light = Light::findByIndex(static_cast<unsigned>(i));
      light->e_position() = saved[i].position;
      light->e_radius() = saved[i].radius;
    }
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
    glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
    FBO::useDefault(GL_FRAMEBUFFER);
  }

  // The real recipe with the geometry stage swapped for `geometry`.
  static ShaderProgram referenceOf(ProgramId id, const char* geometry) {
    ProgramRecipe recipe = programRecipe(id);
    recipe.geometry = geometry;
    return makeProgram(recipe);
  }

  // All four sun layers after the sun pass of `scene` with `program`.
  static std::vector<uint32_t> sunDepths(ShaderProgram& program, Scene& scene) {
    Model nothing;
    sunShadowPass(renderer->sunShadow.sunShadowFBO, program, scene, nothing, renderer->materialUBO);
    return readLayers(renderer->sunShadow.sunShadowDepth.getHandler(), SUN_MAP, 4);
  }

  // The cubes of the lights in use after the point pass of `scene` with `program`.
  static std::vector<uint32_t> pointDepths(ShaderProgram& program, Scene& scene) {
    Model nothing;
    pointShadowPass(renderer->pointShadow.pointShadowFBO, program, scene, nothing,
                    renderer->materialUBO);
    return readLayers(renderer->pointShadow.pointShadowDepth.getHandler(), CUBE_MAP,
                      6 * Light::getCount());
  }

  // Lights 0 and 1 (the demo's two) moved to `positions` with `radii`, the blocks sent.
  static void placeLights(const std::array<glm::vec3, 2>& positions,
                          const std::array<float, 2>& radii) {
    for (int i = 0; i < 2; ++i) {
      Light* light = Light::findByIndex(static_cast<unsigned>(i));
      light->e_position() = positions[i];
      light->e_radius() = radii[i];
    }
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  static void moveCamera(glm::vec3 position) {
    Camera::current()->e_position() = position;
    uploadBlocks(renderer->cameraUBO, renderer->lightsUBO, renderer->sunUBO);
  }

  static glm::dvec3 eye() {
    return glm::dvec3(glm::inverse(glm::dmat4(Camera::current()->getView()))[3]);
  }
  static glm::dvec3 forward() {
    const glm::mat4& view = Camera::current()->getView();
    return -glm::normalize(glm::dvec3(view[0][2], view[1][2], view[2][2]));
  }

  // Every kind of point caster round both lights at each placement.
  static void expectPointCullsExact(const std::vector<LightPlacement>& placements) {
    for (const LightPlacement& placement : placements) {
      placeLights(placement.positions, placement.radii);
      // Round one light at a time, so that casters round the other cannot hide a difference.
      for (int i = 0; i < 2; ++i)
        for (const PointCasters& casters : POINT_CASTERS) {
          SCOPED_TRACE(std::string(placement.where) + ", round light " + std::to_string(i) + ": " +
                       casters.kind);
          Scene scene;
          scene.models = casters.make(Light::data[i]);
          const std::vector<uint32_t> reference = pointDepths(*pointReference, scene);
          expectSameDepths(reference, pointDepths(renderer->pointShadowShader, scene), CUBE_MAP,
                           casters.mayWriteNothing);
        }
    }
  }

  // Every kind of sun caster with the camera moved by each offset.
  static void expectSunCullsExact(const std::vector<glm::vec3>& offsets) {
    const glm::vec3 start = Camera::current()->c_position();
    for (const glm::vec3& offset : offsets) {
      moveCamera(start + offset);
      SunView view{eye(), forward(), glm::normalize(glm::dvec3(Sun::get()->c_direction())), {}};
      for (int c = 0; c < 4; ++c) view.vp[c] = Sun::get()->c_vp(c);
      for (const SunCasters& casters : SUN_CASTERS) {
        SCOPED_TRACE("camera moved by (" + std::to_string(offset.x) + ", " +
                     std::to_string(offset.y) + ", " + std::to_string(offset.z) +
                     "): " + casters.kind);
        Scene scene;
        scene.models = casters.make(view);
        const std::vector<uint32_t> reference = sunDepths(*sunReference, scene);
        expectSameDepths(reference, sunDepths(renderer->sunShadowShader, scene), SUN_MAP,
                         casters.mayWriteNothing);
      }
    }
  }

  inline static std::unique_ptr<ShaderProgram> sunReference, pointReference;

 private:
  struct SavedLight {
    glm::vec3 position;
    float radius;
  };
  glm::vec3 cameraPosition{0.0f};
  std::vector<SavedLight> saved;
};

TEST_F(ShadowCullTest, PointStageDropsOnlyWhatLeavesNoDepthNearTheOrigin) {
  expectPointCullsExact({
      {"near the origin",
       {glm::vec3(0.4f, 0.9f, 1.3f), glm::vec3(-0.7f, 0.3f, 2.6f)},
       {6.0f, 10.0f}},
      {"a small and a large radius",
       {glm::vec3(0.37f, 0.21f, -0.8f), glm::vec3(-1.3f, 0.45f, 0.6f)},
       {0.8f, 1000.0f}},
      {"a radius inside the near plane and a negative one",
       {glm::vec3(0.37f, 0.21f, -0.8f), glm::vec3(-1.3f, 0.45f, 0.6f)},
       {0.08f, -4.0f}},
  });
}

TEST_F(ShadowCullTest, PointStageDropsOnlyWhatLeavesNoDepthFarFromTheOrigin) {
  expectPointCullsExact({
      {"thousands of units away",
       {glm::vec3(3000.37f, 1.23f, 2999.71f), glm::vec3(10000.13f, -0.61f, 9999.87f)},
       {6.0f, 10.0f}},
      {"far away with a small and a large radius",
       {glm::vec3(-2999.83f, 0.47f, 3000.29f), glm::vec3(-9999.91f, 2.19f, -10000.37f)},
       {0.8f, 1000.0f}},
      // Every coordinate negative: the rounding grows with their size, not their sign.
      {"far away on the negative side of every axis",
       {glm::vec3(-3000.37f, -2999.61f, -3000.29f), glm::vec3(-9999.87f, -10000.23f, -9999.71f)},
       {6.0f, 10.0f}},
  });
}

TEST_F(ShadowCullTest, SunStageDropsOnlyWhatLeavesNoDepthNearTheOrigin) {
  expectSunCullsExact({glm::vec3(0.0f), glm::vec3(1.3f, 0.2f, -2.1f)});
}

TEST_F(ShadowCullTest, SunStageDropsOnlyWhatLeavesNoDepthFarFromTheOrigin) {
  expectSunCullsExact({glm::vec3(3000.0f, 0.0f, 3000.0f), glm::vec3(-10000.0f, 5.0f, 10000.0f)});
}
}  // namespace
