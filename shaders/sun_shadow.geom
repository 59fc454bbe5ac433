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

// False only when the triangle whose corners land at x, y (clip units) can leave nothing in its
// layer: all three corners beyond one side of the map, or its bounding box between two rows or
// columns of texel centres, where it covers no sample. The cascades are orthographic (w stays
// 1), and the pass clamps depth instead of clipping it, so x and y alone decide.
bool mayCover(vec2 a, vec2 b, vec2 c) {
  // In texels, with the texel centres on whole numbers.
  vec2 lo = min(min(a, b), c) * HALF_SIZE + HALF_SIZE - 0.5;
  vec2 hi = max(max(a, b), c) * HALF_SIZE + HALF_SIZE - 0.5;
  bool overlapsMap = all(greaterThanEqual(hi, vec2(-0.5))) &&
                     all(lessThanEqual(lo, vec2(2.0 * HALF_SIZE - 0.5)));
  return overlapsMap && all(lessThanEqual(ceil(lo - SNAP_MARGIN), hi + SNAP_MARGIN));
}

void main() {
  mat4 vp0 = sun.vp[0], vp1 = sun.vp[1], vp2 = sun.vp[2], vp3 = sun.vp[3];
  vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position, c = gl_in[2].gl_Position;
  // The x and y that are emitted, and tested: computed once, the test sees the corners where
  // the rasteriser does, however far from the origin the scene lies.
  vec2 a0 = (vp0 * a).xy, b0 = (vp0 * b).xy, c0 = (vp0 * c).xy;
  vec2 a1 = (vp1 * a).xy, b1 = (vp1 * b).xy, c1 = (vp1 * c).xy;
  vec2 a2 = (vp2 * a).xy, b2 = (vp2 * b).xy, c2 = (vp2 * c).xy;
  vec2 a3 = (vp3 * a).xy, b3 = (vp3 * b).xy, c3 = (vp3 * c).xy;

  uint layers = (mayCover(a0, b0, c0) ? 1u : 0u) | (mayCover(a1, b1, c1) ? 2u : 0u) |
                (mayCover(a2, b2, c2) ? 4u : 0u) | (mayCover(a3, b3, c3) ? 8u : 0u);

  // Layers in increasing order; depth and w only for the layers a triangle goes to.
  while (layers != 0u) {
    int cascade = findLSB(layers);
    layers &= layers - 1u;
    mat4 vp = cascade == 0 ? vp0 : cascade == 1 ? vp1 : cascade == 2 ? vp2 : vp3;
    gl_Layer = cascade;
    gl_Position = vec4(cascade == 0 ? a0 : cascade == 1 ? a1 : cascade == 2 ? a2 : a3, (vp * a).zw);
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = vec4(cascade == 0 ? b0 : cascade == 1 ? b1 : cascade == 2 ? b2 : b3, (vp * b).zw);
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = vec4(cascade == 0 ? c0 : cascade == 1 ? c1 : cascade == 2 ? c2 : c3, (vp * c).zw);
    EmitVertex();
    EndPrimitive();
  }
}
