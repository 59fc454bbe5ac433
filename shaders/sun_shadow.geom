#version 460 core
// Sun shadow pass: every triangle goes to the four cascade layers at once, each with its own
// light matrix, so the scene is drawn only once for all cascades.

layout(triangles) in;
layout(triangle_strip, max_vertices = 12) out;

// block:sun begin
layout(std140, binding = 3) uniform Sun {
  vec3 direction;  // towards the sun, not necessarily unit length
  vec3 color;
  mat4 vp[4];      // one per cascade
} sun;
// block:sun end

// True when all three clip-space corners lie beyond one side of the x/y box: the triangle
// cannot touch that layer, and skipping it saves the rasteriser the clipping work.
bool outsideXY(vec4 a, vec4 b, vec4 c) {
  return (a.x > a.w && b.x > b.w && c.x > c.w) || (a.x < -a.w && b.x < -b.w && c.x < -c.w) ||
         (a.y > a.w && b.y > b.w && c.y > c.w) || (a.y < -a.w && b.y < -b.w && c.y < -c.w);
}

void main() {
  // Only the side facing the sun goes in: on a closed mesh the nearest surface seen from the
  // sun always faces it, so the depths stay the same while half the triangles (and their four
  // cascade transforms) are skipped. Triangles wind counter-clockwise seen from the outside.
  vec3 a = gl_in[0].gl_Position.xyz;
  vec3 normal = cross(gl_in[1].gl_Position.xyz - a, gl_in[2].gl_Position.xyz - a);
  if (dot(normal, sun.direction) <= 0.0) return;
  for (int cascade = 0; cascade < 4; ++cascade) {
    vec4 p0 = sun.vp[cascade] * gl_in[0].gl_Position;
    vec4 p1 = sun.vp[cascade] * gl_in[1].gl_Position;
    vec4 p2 = sun.vp[cascade] * gl_in[2].gl_Position;
    if (outsideXY(p0, p1, p2)) continue;
    gl_Layer = cascade;
    gl_Position = p0;
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = p1;
    EmitVertex();
    gl_Layer = cascade;
    gl_Position = p2;
    EmitVertex();
    EndPrimitive();
  }
}
