#pragma once
// Smooth normals for the corners that lack one, as scans and many exports carry positions
// only. Faces meet where their corners hold equal positions (equal floats, whatever their
// index). A corner's normal is the sum, over the faces at its position whose normal lies within
// 60 degrees of its own face's (cos >= 0.5, its own face included), of each face's unit normal
// times the face's angle at that position, made unit length. Faces meeting at more than 60
// degrees keep a crease: scanner noise and the facets of curved surfaces modelled with seven or
// more sides stay below it (a hexagonal prism's 60 degrees is on the boundary, where rounding
// decides), the corners of boxes and other machined edges (90 degrees) are above. Weighting by
// angle makes the normal independent of how the surface around a position is cut into
// triangles. The corners of a face without area, and every corner at a position shared by more
// than 256 faces (comparing them costs the square of their number), take the sum over all faces
// there. A corner whose sum is still zero (only faces without area around it) keeps a zero
// normal. Corners with a normal index keep the file's normal; their faces still count for the
// corners around them that have none.
#include <vector>

#include <tiny_obj_loader.h>

#include <glm/glm.hpp>

#include "scene/ImportKernels.h"
#include "scene/ObjCorners.h"
#include "scene/ObjWeld.h"

// A triangle's unit normal (counter-clockwise corners face it) and its angles in radians at
// its three corners, worked out in double precision so that no finite position overflows;
// the angles come from a polynomial arctangent within 1e-5 of the true one. A triangle
// without area, or with a position that is not finite, has a zero normal and zero angles.
struct FaceShape {
  glm::vec3 normal{0.0f};
  float angle[3] = {0.0f, 0.0f, 0.0f};
  bool hasArea() const { return normal != glm::vec3(0.0f); }
};
FaceShape faceShape(const float* p0, const float* p1, const float* p2);

bool anyLacksNormal(const std::vector<tinyobj::shape_t>& shapes, const CornerReader& reader);

// Checks every corner's position and normal index and gives each corner that lacks a normal
// the index of a generated one, past the file's normals: its position's, or one of its own
// at a crease. Returns the generated normals, in the order of those indices.
std::vector<glm::vec3> generateNormals(std::vector<tinyobj::shape_t>& shapes,
                                       const CornerReader& reader, const PositionClasses& classOf,
                                       const Workers& workers);
