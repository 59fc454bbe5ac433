#version 460 core
// Point-light shadow pass: every triangle goes to the six faces of light light_i's cube,
// layer-faces 6 light_i to 6 light_i + 5. One loop over the faces is cheaper here than six
// geometry-shader invocations. The faces store the ordinary depth of their own projection
// (near 0.1, far at the light's radius); lighting.frag turns it back into a distance along the
// face's axis. Leaving the depth to the rasteriser lets it test depth before shading.
//
// On llvmpipe this stage runs on one thread for eight triangles at a time, and every statement
// costs all eight lanes whether or not a lane takes it; what is emitted then costs the draw
// module and the rasteriser per triangle. A read of the record through light_i costs one load
// per lane, so the culling needs only the light's position and radius, a face's matrix is read
// only when a lane has a triangle for that face, and the one emitting loop runs as often as the
// busiest lane has faces to fill.

layout(triangles) in;
layout(triangle_strip, max_vertices = 18) out;

// block:lights begin
struct LightRecord {
  vec3 position;
  vec3 color;
  vec3 attenuation;  // radius, linear and quadratic factors
  vec3 direction;    // unit cone axis
  float angle;       // half the cone angle in degrees; 180 or more: no cone
  mat4 vp[6];        // cube faces +X, -X, +Y, -Y, +Z, -Z
};
layout(std140, binding = 2) uniform Lights {
  LightRecord lights[64];
  int count;
} pool;
// block:lights end

uniform int light_i;

// Half the cube faces' width and height in texels (500 x 500).
const float HALF_SIZE = 250.0;
// Vertices are snapped to 1/256 texel before coverage is tested; this margin keeps the
// texel-centre test below on the safe side of that.
const float SNAP_MARGIN = 1.0 / 64.0;
// Near plane of the faces' projection (Light::recalcVP); the far plane is the radius.
const float NEAR = 0.1;
// Keeps the near and far tests on the safe side of the face matrices' rounding.
const float DEPTH_MARGIN = 1e-5;

float min3(vec3 v) { return min(min(v.x, v.y), v.z); }
float max3(vec3 v) { return max(max(v.x, v.y), v.z); }

// The faces of one cube axis that the triangle may leave depth on (bit 0 the face looking along
// the axis, bit 1 the opposite one), from its corners' offsets from the light along the axis
// (`along`) and across it (`across1`, `across2`). A face's view is the 90-degree pyramid
// around its axis, and its texel grid is symmetric about the axis, so the offsets across,
// divided by the offset along, give the corners' places on either face up to sign.
uint axisFaces(vec3 along, vec3 across1, vec3 across2, float radius) {
  bool ahead = all(greaterThan(along, vec3(0.0)));
  bool behind = all(lessThan(along, vec3(0.0)));
  // Across the plane through the light, either face may see it; the rasteriser clips it.
  if (!ahead && !behind) return 3u;
  vec3 distance = abs(along);
  if (max3(distance) < NEAR * (1.0 - DEPTH_MARGIN) ||
      min3(distance) > radius * (1.0 + DEPTH_MARGIN))
    return 0u;
  vec3 u = across1 / along, v = across2 / along;
  // In texels, with the texel centres on the whole numbers 0 to 499.
  vec2 lo = vec2(min3(u), min3(v)) * HALF_SIZE + HALF_SIZE - 0.5;
  vec2 hi = vec2(max3(u), max3(v)) * HALF_SIZE + HALF_SIZE - 0.5;
  // Outside the face, or with its bounding box between two rows or columns of texel centres,
  // it covers no sample there.
  bvec2 spansCentre = lessThanEqual(ceil(max(lo - SNAP_MARGIN, 0.0)),
                                    min(hi + SNAP_MARGIN, 2.0 * HALF_SIZE - 1.0));
  if (!all(spansCentre)) return 0u;
  return ahead ? 1u : 2u;
}

void main() {
  vec3 light = pool.lights[light_i].position;
  float radius = pool.lights[light_i].attenuation.x;
  vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position, c = gl_in[2].gl_Position;

  vec3 da = a.xyz - light, db = b.xyz - light, dc = c.xyz - light;
  vec3 x = vec3(da.x, db.x, dc.x), y = vec3(da.y, db.y, dc.y), z = vec3(da.z, db.z, dc.z);
  uint faces = axisFaces(x, y, z, radius) | axisFaces(y, x, z, radius) << 2 |
               axisFaces(z, x, y, radius) << 4;
  // Only the side facing the light goes in: on a closed mesh the nearest surface seen from the
  // light always faces it, so the depths stay the same while half the triangles are skipped.
  // Triangles wind counter-clockwise seen from the outside.
  vec3 normal = cross(b.xyz - a.xyz, c.xyz - a.xyz);
  if (dot(normal, -da) <= 0.0) faces = 0u;

  // Faces in increasing order, as before.
  while (faces != 0u) {
    int face = findLSB(faces);
    faces &= faces - 1u;
    mat4 vp = pool.lights[light_i].vp[face];
    vec4 pa = vp * a, pb = vp * b, pc = vp * c;
    gl_Layer = 6 * light_i + face;
    gl_Position = pa;
    EmitVertex();
    gl_Layer = 6 * light_i + face;
    gl_Position = pb;
    EmitVertex();
    gl_Layer = 6 * light_i + face;
    gl_Position = pc;
    EmitVertex();
    EndPrimitive();
  }
}
