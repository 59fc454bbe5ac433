#version 460 core
// Sun shadow pass: every triangle goes to the four cascade layers at once, each with its own
// light matrix, so the scene is drawn only once for all cascades. Both sides of a triangle cast:
// a surface seen from its back (an open or single-sided mesh) shadows like any other.
//
// On llvmpipe this stage runs on one thread for eight triangles at a time, and every statement
// costs all eight lanes whether or not a lane takes it; what is emitted then costs the draw
// module and the rasteriser per triangle. So the matrices are read through constant indices
// (a read through a loop counter costs one load per lane), and the one emitting loop runs as
// often as the busiest lane has layers to fill.

layout(triangles) in;
layout(triangle_strip, max_vertices = 12) out;

// block:sun begin
layout(std140, binding = 3) uniform Sun {
  vec3 direction;  // towards the sun, not necessarily unit length
  vec3 color;
  mat4 vp[4];      // one per cascade
} sun;
// block:sun end

// Half the cascade maps' width and height in texels (1024 x 1024).
const float HALF_SIZE = 512.0;
// Vertices are snapped to 1/256 texel before coverage is tested; this margin keeps the
// texel-centre test below on the safe side of that.
const float SNAP_MARGIN = 1.0 / 64.0;

// False only when the triangle at the clip positions pa, pb, pc can leave nothing in its layer:
// all three corners beyond one side of the map, or its bounding box between two rows or columns
// of texel centres, where it covers no sample. The test reads the very positions that are
// emitted, so it sees the corners where the rasteriser does however far the scene lies from
// the origin. The cascades are orthographic (w stays 1), and the pass clamps depth instead of
// clipping it, so x and y alone decide.
bool mayCover(vec4 pa, vec4 pb, vec4 pc) {
  vec3 x = vec3(pa.x, pb.x, pc.x), y = vec3(pa.y, pb.y, pc.y);
  // In texels, with the texel centres on whole numbers.
  vec2 lo = vec2(min(min(x.x, x.y), x.z), min(min(y.x, y.y), y.z)) * HALF_SIZE + HALF_SIZE - 0.5;
  vec2 hi = vec2(max(max(x.x, x.y), x.z), max(max(y.x, y.y), y.z)) * HALF_SIZE + HALF_SIZE - 0.5;
  bool overlapsMap = all(greaterThanEqual(hi, vec2(-0.5))) &&
                     all(lessThanEqual(lo, vec2(2.0 * HALF_SIZE - 0.5)));
  return overlapsMap && all(lessThanEqual(ceil(lo - SNAP_MARGIN), hi + SNAP_MARGIN));
}

void main() {
  mat4 vp0 = sun.vp[0], vp1 = sun.vp[1], vp2 = sun.vp[2], vp3 = sun.vp[3];
  vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position, c = gl_in[2].gl_Position;
  vec4 a0 = vp0 * a, b0 = vp0 * b, c0 = vp0 * c;
  vec4 a1 = vp1 * a, b1 = vp1 * b, c1 = vp1 * c;
  vec4 a2 = vp2 * a, b2 = vp2 * b, c2 = vp2 * c;
  vec4 a3 = vp3 * a, b3 = vp3 * b, c3 = vp3 * c;

  uint layers = (mayCover(a0, b0, c0) ? 1u : 0u) | (mayCover(a1, b1, c1) ? 2u : 0u) |
                (mayCover(a2, b2, c2) ? 4u : 0u) | (mayCover(a3, b3, c3) ? 8u : 0u);

  // Layers in increasing order, as before.
  while (layers != 0u) {
    int cascade = findLSB(layers);
    layers &= layers - 1u;
    gl_Layer = cascade;
    gl_Position = cascade == 0 ? a0 : cascade == 1 ? a1 : cascade == 2 ? a2 : a3;
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = cascade == 0 ? b0 : cascade == 1 ? b1 : cascade == 2 ? b2 : b3;
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = cascade == 0 ? c0 : cascade == 1 ? c1 : cascade == 2 ? c2 : c3;
    EmitVertex();
    EndPrimitive();
  }
}
