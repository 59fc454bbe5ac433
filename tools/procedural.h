#pragma once
// Noise and colour helpers shared by the mesh, texture and sky generators. Everything is built
// on an integer hash so that the committed assets come out byte-identical on every run and
// every machine; no standard random engine or distribution is used.
#include <cstdint>

#include <glm/glm.hpp>

namespace gen {

uint32_t hash32(uint32_t x);
uint32_t hash3(int32_t x, int32_t y, int32_t z, uint32_t seed);

// Gradient noise in roughly [-1, 1].
double noise3(const glm::dvec3& p, uint32_t seed);
// Gradient noise on a lattice that wraps every `period` cells in x and y, so a texture that
// samples one period per tile repeats without a seam.
double noise2Periodic(double x, double y, int period, uint32_t seed);

// Fractal sums: each octave doubles the frequency and halves the amplitude; the result is
// normalised back to roughly [-1, 1].
double fbm3(const glm::dvec3& p, int octaves, uint32_t seed);
double fbm2Periodic(double x, double y, int period, int octaves, uint32_t seed);

// Distances to the nearest and second-nearest feature point of a periodic cell pattern with
// `cells` x `cells` cells over the unit square; (u, v) in cell units wrap every `cells`.
struct Cells {
  double f1;
  double f2;
  double edge;  // distance to the border of the nearest cell: even-width crevices
  uint32_t id;  // hash of the nearest cell, for per-cell variation
};
Cells cellsPeriodic(double x, double y, int cells, uint32_t seed);

double smoothstep(double edge0, double edge1, double x);
double clamp01(double x);
glm::dvec3 mix(const glm::dvec3& a, const glm::dvec3& b, double t);
uint8_t toByte(double x);

}  // namespace gen
