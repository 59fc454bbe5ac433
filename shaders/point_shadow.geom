#version 460 core
// Point-light shadow pass: every triangle goes to the six faces of light light_i's cube,
// layer-faces 6 light_i to 6 light_i + 5. One loop over the faces is cheaper here than six
// geometry-shader invocations. The faces store the ordinary depth of their own projection
// (near 0.1, far at the light's radius); lighting.frag turns it back into a distance along the
// face's axis. Leaving the depth to the rasteriser lets it test depth before shading. Both
// sides of a triangle cast: a surface seen from its back (an open mesh, a light inside a
// closed one) shadows like any other.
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
// texel-centre tests below on the safe side of that.
const float SNAP_MARGIN = 1.0 / 64.0;
// The outermost texel centres lie half a texel inside a face's edges, at this fraction of the
// way from its axis to its edge, less the snapping margin.
const float EDGE = 1.0 - (0.5 - SNAP_MARGIN) / HALF_SIZE;
// Near plane of the faces' projection (Light::recalcVP); the far plane is the radius.
const float NEAR = 0.1;
// How far, per unit of the numbers involved, the clip coordinates that the face matrices give
// the rasteriser may lie from the offsets to the light used here: the matrices were made in
// float from the light's position and round the corner's coordinates again, so the difference
// grows with the distance from the origin. A few times float's unit roundoff (2^-24), which
// keeps every test on the safe side also thousands of units away.
const float ROUNDING = 5e-7;

float min3(vec3 v) { return min(min(v.x, v.y), v.z); }
float max3(vec3 v) { return max(max(v.x, v.y), v.z); }

// The faces of one cube axis that the triangle may leave depth on (bit 0 the face looking along
// the axis, bit 1 the opposite one), from its corners' offsets from the light along the axis
// (`along`) and across it (`across1`, `across2`). `slack` bounds how far each offset may lie
// from the rasteriser's clip coordinate.
uint axisFaces(vec3 along, vec3 across1, vec3 across2, float slack) {
  bool ahead = all(greaterThan(along, vec3(2.0 * slack)));
  bool behind = all(lessThan(along, vec3(-2.0 * slack)));
  if (ahead || behind) {
    // Wholly on one side of the light's plane, the triangle shows on that side's face as the
    // triangle of its corners' projections. The face's texel grid is symmetric about its axis,
    // so the offsets across, divided by the distance along, place the corners on either face
    // up to sign. A corner's place may be off by slack (1 + |u|) / (distance - slack) in clip
    // units, which is below twice slack (1 + |u|) / distance.
    vec3 inverse = 1.0 / abs(along);
    vec3 u = across1 * inverse, v = across2 * inverse;
    float shift = 2.0 * slack * (1.0 + max(max3(abs(u)), max3(abs(v)))) * max3(inverse);
    float margin = shift * HALF_SIZE + SNAP_MARGIN;
    // In texels, with the texel centres on the whole numbers 0 to 499.
    vec2 lo = vec2(min3(u), min3(v)) * HALF_SIZE + HALF_SIZE - 0.5;
    vec2 hi = vec2(max3(u), max3(v)) * HALF_SIZE + HALF_SIZE - 0.5;
    // Outside the face, or with its bounding box between two rows or columns of texel centres,
    // it covers no sample there. (The rasteriser clips what lies nearer than the near plane;
    // the cube test in main dropped what lies wholly beyond the radius.)
    bvec2 spansCentre =
        lessThanEqual(ceil(max(lo - margin, 0.0)), min(hi + margin, 2.0 * HALF_SIZE - 1.0));
    return all(spansCentre) ? (ahead ? 1u : 2u) : 0u;
  }
  // Across the light's plane. A face's side planes are linear in clip space, so a triangle
  // whose three corners lie past one of them lies past it wholly. Past a plane through the
  // outermost texel centres of one side of both faces at once (the same side: the offset
  // across beyond 0.998 times the distance along, either way along), it covers no sample of
  // either. Each test mixes two offsets, so it may be off by twice the slack. (Testing the two
  // faces apart would drop little more on llvmpipe, where every lane pays for every test.)
  vec3 edge = EDGE * abs(along);
  vec4 nearest = vec4(min3(across1 - edge), min3(across2 - edge), min3(-across1 - edge),
                      min3(-across2 - edge));
  return any(greaterThan(nearest, vec4(2.0 * slack))) ? 0u : 3u;
}

void main() {
  vec3 light = pool.lights[light_i].position;
  float radius = pool.lights[light_i].attenuation.x;
  vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position, c = gl_in[2].gl_Position;
  vec3 da = a.xyz - light, db = b.xyz - light, dc = c.xyz - light;

  // The size of the numbers the face matrices round: the corners', the light's and the
  // offsets'. The tiny floor keeps the divisions below finite at the light itself.
  vec3 corners = max(max(abs(a.xyz), abs(b.xyz)), abs(c.xyz));
  vec3 offsets = max(max(abs(da), abs(db)), abs(dc));
  float slack = ROUNDING * (max3(corners) + max3(abs(light)) + max3(offsets)) + 1e-20;

  // The faces see along their axis no further than the radius (or the near plane, when the
  // radius is the nearer; without a far plane when it is not positive). The depth planes come
  // from the projection's third row, where rounding moves them by up to the radius over the
  // near distance times the error of a coordinate. Every face's view lies within `reach` of
  // the light along all three axes (a side plane keeps the offset across below the distance
  // along), so a triangle wholly beyond it on one side of an axis stays off the whole cube.
  float range = max(abs(radius), NEAR);
  float depthSlack = (3.0 * slack + ROUNDING * range) * (1.0 + range / NEAR);
  float reach = radius > 0.0 ? range + depthSlack + 3.0 * slack : 3.0e38;
  vec3 lowest = min(min(da, db), dc), highest = max(max(da, db), dc);
  if (any(greaterThan(lowest, vec3(reach))) || any(lessThan(highest, vec3(-reach)))) return;

  vec3 x = vec3(da.x, db.x, dc.x), y = vec3(da.y, db.y, dc.y), z = vec3(da.z, db.z, dc.z);
  uint faces = axisFaces(x, y, z, slack) | axisFaces(y, x, z, slack) << 2 |
               axisFaces(z, x, y, slack) << 4;

  // Faces in increasing order.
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
