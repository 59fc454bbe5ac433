#version 460 core
// Point-light shadow pass: every triangle goes to the six faces of light light_i's cube,
// layer-faces 6 light_i to 6 light_i + 5. One loop over the faces is cheaper here than six
// geometry-shader invocations.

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

out vec3 fragWorldPos;
flat out vec4 lightPosRadius;  // the light's position and radius, for the linear depth

// True when all three clip-space corners lie beyond one plane of the face's frustum.
bool outside(vec4 a, vec4 b, vec4 c) {
  return (a.x > a.w && b.x > b.w && c.x > c.w) || (a.x < -a.w && b.x < -b.w && c.x < -c.w) ||
         (a.y > a.w && b.y > b.w && c.y > c.w) || (a.y < -a.w && b.y < -b.w && c.y < -c.w) ||
         (a.z > a.w && b.z > b.w && c.z > c.w) || (a.z < -a.w && b.z < -b.w && c.z < -c.w);
}

void main() {
  vec4 light = vec4(pool.lights[light_i].position, pool.lights[light_i].attenuation.x);
  for (int face = 0; face < 6; ++face) {
    mat4 vp = pool.lights[light_i].vp[face];
    vec4 p[3];
    for (int v = 0; v < 3; ++v) p[v] = vp * gl_in[v].gl_Position;
    if (outside(p[0], p[1], p[2])) continue;
    for (int v = 0; v < 3; ++v) {
      gl_Layer = 6 * light_i + face;
      gl_Position = p[v];
      fragWorldPos = gl_in[v].gl_Position.xyz;
      lightPosRadius = light;
      EmitVertex();
    }
    EndPrimitive();
  }
}
