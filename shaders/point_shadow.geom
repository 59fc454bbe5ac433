#version 460 core
// Point-light shadow pass: every triangle goes to the six faces of light light_i's cube,
// layer-faces 6 light_i to 6 light_i + 5. One loop over the faces is cheaper here than six
// geometry-shader invocations. The faces store the ordinary depth of their own projection
// (near 0.1, far at the light's radius); lighting.frag turns it back into a distance along the
// face's axis. Leaving the depth to the rasteriser lets it test depth before shading.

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

// True when all three clip-space corners lie beyond one plane of the face's frustum.
bool outside(vec4 a, vec4 b, vec4 c) {
  return (a.x > a.w && b.x > b.w && c.x > c.w) || (a.x < -a.w && b.x < -b.w && c.x < -c.w) ||
         (a.y > a.w && b.y > b.w && c.y > c.w) || (a.y < -a.w && b.y < -b.w && c.y < -c.w) ||
         (a.z > a.w && b.z > b.w && c.z > c.w) || (a.z < -a.w && b.z < -b.w && c.z < -c.w);
}

void main() {
  // Only the side facing the light goes in: on a closed mesh the nearest surface seen from the
  // light always faces it, so the depths stay the same while half the triangles (and their
  // six face transforms) are skipped. Triangles wind counter-clockwise seen from the outside.
  vec3 a = gl_in[0].gl_Position.xyz;
  vec3 normal = cross(gl_in[1].gl_Position.xyz - a, gl_in[2].gl_Position.xyz - a);
  if (dot(normal, pool.lights[light_i].position - a) <= 0.0) return;
  for (int face = 0; face < 6; ++face) {
    mat4 vp = pool.lights[light_i].vp[face];
    vec4 p[3];
    for (int v = 0; v < 3; ++v) p[v] = vp * gl_in[v].gl_Position;
    if (outside(p[0], p[1], p[2])) continue;
    for (int v = 0; v < 3; ++v) {
      gl_Layer = 6 * light_i + face;
      gl_Position = p[v];
      EmitVertex();
    }
    EndPrimitive();
  }
}
