#version 460 core
// Light markers. The ambient colour carries the light's colour (set per light by the caller)
// and is shown as emission: a glowing body with a hot, whitish core where it faces the
// viewer. The diffuse colour adds a little view-lit shading, so the parts that do not glow
// (the bulb's metal base) still read as solid.
// For the range sphere an angle below 180 degrees is the spot cone's half angle: the wires
// inside the cone are drawn bright, the rest faint.

in vec3 worldPosition;
in vec3 worldNormal;
flat in vec3 markerCentre;

out vec4 fragColor;

// block:camera begin
layout(std140, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
  vec3 position;
} camera;
// block:camera end

// block:material begin
layout(std140, binding = 1) uniform Material {
  vec3 ka;
  vec3 kd;
  vec3 ks;
  float p;
} material;
// block:material end

uniform float angle;     // half cone angle in degrees; 180 or more: the whole marker
uniform vec3 direction;  // unit cone axis

// How much of the cone-less part of a spot light's sphere still shows.
const float OUTSIDE_CONE = 0.15;
// Brightness of surfaces seen from behind: the inside of a range sphere around the camera.
const float INSIDE_SPHERE = 0.3;
// Seen from inside, the range sphere's wires cross the whole picture. Blending stays off, so
// a dim wire would still be a dark line over the sky; a screen door that keeps one pixel in
// three, hashed so no wire direction lines up with it, makes them read as faint dotted lines.
const uint INSIDE_DOOR = 3u;

void main() {
  uvec2 pixel = uvec2(gl_FragCoord.xy);
  uint door = (pixel.x * 73856093u) ^ (pixel.y * 19349663u);
  if (!gl_FrontFacing && (door >> 4) % INSIDE_DOOR != 0u) discard;
  vec3 toCamera = normalize(camera.position - worldPosition);
  vec3 n = dot(worldNormal, worldNormal) > 1e-12 ? normalize(worldNormal) : toCamera;
  float towards = dot(n, toCamera);
  float facing = abs(towards);

  vec3 color = material.ka * (0.6 + 0.4 * facing) + material.kd * 0.2 * facing;
  // Only a full-strength emitter seen from outside gets the hot core; the inside of the range
  // sphere (whose normals point away from a camera within it) keeps its pure colour.
  float emitter = step(0.99, max(material.ka.r, max(material.ka.g, material.ka.b)));
  color = mix(color, vec3(1.0), emitter * 0.6 * pow(max(towards, 0.0), 6.0));
  // Seen from inside, the range sphere surrounds the whole view; dimmer wires keep it from
  // drowning the picture.
  color *= towards < 0.0 ? INSIDE_SPHERE : 1.0;

  if (angle < 180.0) {
    vec3 fromCentre = worldPosition - markerCentre;
    float len = length(fromCentre);
    float inside = len > 1e-6 ? dot(fromCentre / len, direction) : 1.0;
    float cosCone = cos(radians(angle));
    color *= mix(OUTSIDE_CONE, 1.0, smoothstep(cosCone - 0.02, cosCone + 0.02, inside));
  }
  // The exact sRGB encoding: the markers cover few pixels, so the lit picture's fitted curve
  // would save nothing here.
  color = clamp(color, 0.0, 1.0);
  fragColor = vec4(mix(color * 12.92, 1.055 * pow(color, vec3(1.0 / 2.4)) - 0.055,
                       step(0.0031308, color)),
                   1.0);
}
