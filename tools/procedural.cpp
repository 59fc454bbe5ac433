/*
 * Builds repeatable noise, cell patterns and small shaping helpers from a stateless integer hash,
 * so a result depends only on the arguments. Lattice coordinates and a seed go through the hash,
 * which picks a gradient per corner or a jittered point per cell. The noise functions blend corner
 * gradients, and the fractal sums stack several noise calls with a different seed for each octave.
 * Periodic variants wrap coordinates only for hashing and keep the geometry unwrapped, which makes
 * opposite edges match.
 */
#include "procedural.h"

#include <algorithm>
#include <cmath>

namespace gen {

uint32_t hash32(uint32_t x) {
  // A well-mixing 32-bit finaliser (xor-shift-multiply); any fixed mix would do, but weak ones
  // leave visible lattice patterns in the noise.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Hashing between coordinates makes their order count, so (1, 2, 0) and (2, 1, 0) are mixed
// differently. The unsigned casts give negative coordinates well-defined wrapping arithmetic.
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed) {
  uint32_t h = hash32(seed ^ 0x9e3779b9U);
  h = hash32(h ^ static_cast<uint32_t>(x));
  h = hash32(h ^ static_cast<uint32_t>(y) * 0x85ebca6bU);
  h = hash32(h ^ static_cast<uint32_t>(z) * 0xc2b2ae35U);
  return h;
}

namespace {

// Rises from 0 to 1 with zero first and second derivatives at both ends, so neighbouring cells
// join without creases.
double fade(double t) {
  return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

double lerp(double a, double b, double t) {
  return a + (b - a) * t;
}

// The twelve cube-edge directions of improved gradient noise.
double grad3(uint32_t h, double x, double y, double z) {
  switch (h % 12U) {
    case 0:
      return x + y;
    case 1:
      return -x + y;
    case 2:
      return x - y;
    case 3:
      return -x - y;
    case 4:
      return x + z;
    case 5:
      return -x + z;
    case 6:
      return x - z;
    case 7:
      return -x - z;
    case 8:
      return y + z;
    case 9:
      return -y + z;
    case 10:
      return y - z;
    default:
      return -y - z;
  }
}

double grad2(uint32_t h, double x, double y) {
  constexpr double d = 0.70710678118654752;
  switch (h % 8U) {
    case 0:
      return x;
    case 1:
      return -x;
    case 2:
      return y;
    case 3:
      return -y;
    case 4:
      return d * (x + y);
    case 5:
      return d * (x - y);
    case 6:
      return d * (-x + y);
    default:
      return d * (-x - y);
  }
}

int wrap(int i, int period) {
  // The % operator keeps the dividend's sign: with period 4, -1 gives -1 and becomes 3. The period
  // must be positive.
  int m = i % period;
  return m < 0 ? m + period : m;
}

}  // namespace

double noise3(const glm::dvec3& p, uint32_t seed) {
  // Floor, unlike a plain cast, rounds negatives down: -0.25 lies in cell -1 with fraction 0.75.
  const glm::dvec3 cell = glm::floor(p);
  const int x0 = static_cast<int>(cell.x);
  const int y0 = static_cast<int>(cell.y);
  const int z0 = static_cast<int>(cell.z);
  const glm::dvec3 f = p - cell;
  const double u = fade(f.x), v = fade(f.y), w = fade(f.z);
  double corners[8];
  for (int i = 0; i < 8; ++i) {
    // The bits of i select the corner: i = 5 gives dx 1, dy 0, dz 1. The interpolation below
    // relies on this order.
    const int dx = i & 1, dy = (i >> 1) & 1, dz = (i >> 2) & 1;
    corners[i] = grad3(hash3(x0 + dx, y0 + dy, z0 + dz, seed), f.x - dx, f.y - dy, f.z - dz);
  }
  const double x00 = lerp(corners[0], corners[1], u);
  const double x10 = lerp(corners[2], corners[3], u);
  const double x01 = lerp(corners[4], corners[5], u);
  const double x11 = lerp(corners[6], corners[7], u);
  return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

double noise2Periodic(double x, double y, int period, uint32_t seed) {
  const double cx = std::floor(x), cy = std::floor(y);
  const int x0 = static_cast<int>(cx), y0 = static_cast<int>(cy);
  const double fx = x - cx, fy = y - cy;
  double corners[4];
  for (int i = 0; i < 4; ++i) {
    const int dx = i & 1, dy = (i >> 1) & 1;
    const uint32_t h = hash3(wrap(x0 + dx, period), wrap(y0 + dy, period), 0, seed);
    corners[i] = grad2(h, fx - dx, fy - dy);
  }
  const double u = fade(fx), v = fade(fy);
  // The 2D lattice peaks near +-0.7; scale it to the same range as the 3D noise.
  return 1.4 * lerp(lerp(corners[0], corners[1], u), lerp(corners[2], corners[3], u), v);
}

// Needs at least one octave, since the sum is divided by the total amplitude (1.75 for three
// octaves).
double fbm3(const glm::dvec3& p, int octaves, uint32_t seed) {
  double sum = 0.0, amplitude = 1.0, total = 0.0;
  glm::dvec3 q = p;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * noise3(q, seed + static_cast<uint32_t>(i) * 131U);
    total += amplitude;
    amplitude *= 0.5;
    q *= 2.0;
  }
  return sum / total * 1.6;  // sums of octaves rarely reach the single-octave extremes
}

double fbm2Periodic(double x, double y, int period, int octaves, uint32_t seed) {
  double sum = 0.0, amplitude = 1.0, total = 0.0;
  for (int i = 0; i < octaves; ++i) {
    sum += amplitude * noise2Periodic(x, y, period, seed + static_cast<uint32_t>(i) * 131U);
    total += amplitude;
    amplitude *= 0.5;
    x *= 2.0;
    y *= 2.0;
    // The period must double with the coordinates: from period 4, the second octave spans 8 cells
    // and still repeats when the caller's x advances by 4.
    period *= 2;
  }
  return sum / total * 1.6;
}

Cells cellsPeriodic(double x, double y, int cells, uint32_t seed) {
  const int cx = static_cast<int>(std::floor(x)), cy = static_cast<int>(std::floor(y));
  // Two cells out: the second-nearest point and the nearest border can lie beyond the
  // immediate neighbours.
  glm::dvec2 points[25];
  uint32_t hashes[25];
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      // Hashes use wrapped cells but positions below do not, so a point across the seam keeps its
      // true distance from the sample.
      const uint32_t h = hash3(wrap(cx + i, cells), wrap(cy + j, cells), 7, seed);
      const int k = (j + 2) * 5 + (i + 2);
      points[k] = {cx + i + (h & 0xffffU) / 65535.0, cy + j + (h >> 16) / 65535.0};
      hashes[k] = h;
    }
  }
  const glm::dvec2 at(x, y);
  Cells result{1e9, 1e9, 1e9, 0};
  int nearest = 0;
  for (int k = 0; k < 25; ++k) {
    const double d = glm::length(points[k] - at);
    if (d < result.f1) {
      // The old nearest moves down to second: distances 0.6, 0.3, 0.5 end with f1 0.3 and f2 0.5.
      result.f2 = result.f1;
      result.f1 = d;
      nearest = k;
    } else if (d < result.f2) {
      result.f2 = d;
    }
  }
  result.id = hash32(hashes[nearest]);
  for (int k = 0; k < 25; ++k) {
    if (k == nearest) continue;
    // Projects the vector from the sample to the midpoint onto the line joining both points,
    // giving the distance to their bisector. It needs the final nearest point, hence a second
    // pass.
    const glm::dvec2 across = glm::normalize(points[k] - points[nearest]);
    result.edge = std::min(result.edge, glm::dot(0.5 * (points[k] + points[nearest]) - at, across));
  }
  return result;
}

double smoothstep(double edge0, double edge1, double x) {
  // Clamping comes first because the cubic leaves [0, 1] outside that range. The edges must
  // differ; swapping them gives a falling ramp.
  const double t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0 - 2.0 * t);
}

double clamp01(double x) {
  return std::min(1.0, std::max(0.0, x));
}

glm::dvec3 mix(const glm::dvec3& a, const glm::dvec3& b, double t) {
  return a + (b - a) * t;
}

uint8_t toByte(double x) {
  // Clamping before the narrowing cast keeps the value within 0 to 255, so 1.2 gives 255 instead
  // of wrapping.
  return static_cast<uint8_t>(std::lround(clamp01(x) * 255.0));
}

}  // namespace gen
