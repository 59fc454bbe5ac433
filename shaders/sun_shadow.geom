#version 460 core
// Sun shadow pass: every triangle goes to the four cascade layers at once, each with its own
// light matrix, so the scene is drawn only once for all cascades.
//
// On llvmpipe this stage runs on one thread for eight triangles at a time, and every statement
// costs all eight lanes whether or not a lane takes it; what is emitted then costs the draw
// module and the rasteriser per triangle. So the matrices are read through constant indices
// (a read through a loop counter costs one load per lane), the culling needs only two matrix
// rows, and the one emitting loop runs as often as the busiest lane has layers to fill.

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

// False only when the triangle can leave nothing in the cascade of `vp`: all three corners
// beyond one side of its x/y box, or its bounding box between two rows or columns of texel
// centres, where it covers no sample. The cascades are orthographic (w stays 1), so the x and y
// rows of the matrix decide it.
bool mayCover(vec4 a, vec4 b, vec4 c, mat4 vp) {
  vec4 rowX = vec4(vp[0][0], vp[1][0], vp[2][0], vp[3][0]);
  vec4 rowY = vec4(vp[0][1], vp[1][1], vp[2][1], vp[3][1]);
  vec3 x = vec3(dot(rowX, a), dot(rowX, b), dot(rowX, c));
  vec3 y = vec3(dot(rowY, a), dot(rowY, b), dot(rowY, c));
  // In texels, with the texel centres on whole numbers.
  vec2 lo = vec2(min(min(x.x, x.y), x.z), min(min(y.x, y.y), y.z)) * HALF_SIZE + HALF_SIZE - 0.5;
  vec2 hi = vec2(max(max(x.x, x.y), x.z), max(max(y.x, y.y), y.z)) * HALF_SIZE + HALF_SIZE - 0.5;
  bool overlapsMap = all(greaterThanEqual(hi, vec2(-0.5))) &&
                     all(lessThanEqual(lo, vec2(2.0 * HALF_SIZE - 0.5)));
  return overlapsMap && all(lessThanEqual(ceil(lo - SNAP_MARGIN), hi + SNAP_MARGIN));
}

void main() {
  mat4 vp0 = sun.vp[0], vp1 = sun.vp[1], vp2 = sun.vp[2], vp3 = sun.vp[3];
  vec3 towardsSun = sun.direction;
  vec4 a = gl_in[0].gl_Position, b = gl_in[1].gl_Position, c = gl_in[2].gl_Position;

  uint layers = (mayCover(a, b, c, vp0) ? 1u : 0u) | (mayCover(a, b, c, vp1) ? 2u : 0u) |
                (mayCover(a, b, c, vp2) ? 4u : 0u) | (mayCover(a, b, c, vp3) ? 8u : 0u);
  // Only the side facing the sun goes in: on a closed mesh the nearest surface seen from the
  // sun always faces it, so the depths stay the same while half the triangles are skipped.
  // Triangles wind counter-clockwise seen from the outside.
  vec3 normal = cross(b.xyz - a.xyz, c.xyz - a.xyz);
  if (dot(normal, towardsSun) <= 0.0) layers = 0u;

  // Layers in increasing order, as before.
  while (layers != 0u) {
    int cascade = findLSB(layers);
    layers &= layers - 1u;
    mat4 vp = cascade == 0 ? vp0 : cascade == 1 ? vp1 : cascade == 2 ? vp2 : vp3;
    gl_Layer = cascade;
    gl_Position = vp * a;
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = vp * b;
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = vp * c;
    EmitVertex();
    EndPrimitive();
  }
}
