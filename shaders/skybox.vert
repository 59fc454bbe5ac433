#version 460 core
// Sky cube around the camera: only the view's rotation applies, so the sky never comes closer.

layout(location = 0) in vec3 inPosition;

// block:camera begin
layout(std140, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
  vec3 position;
} camera;
// block:camera end

out vec3 skyDirection;

// The sky sits just in front of the far plane: the depth test is less-than against the 1.0
// left where no geometry was drawn, so a depth of exactly 1.0 would never pass, while anything
// the scene drew is nearer than this.
const float SKY_DEPTH = 0.999999;

void main() {
  // The sky is infinitely far, so a pixel shows it along its ray's direction. The projection's
  // w row tells the rays apart: a perspective camera's (w = -z) run from the eye through the
  // vertex, an orthographic camera's (w = 1) all along the view direction, its third row
  // negated.
  vec4 wRow = vec4(camera.projection[0][3], camera.projection[1][3], camera.projection[2][3],
                   camera.projection[3][3]);
  vec3 back = vec3(camera.view[0][2], camera.view[1][2], camera.view[2][2]);
  skyDirection = inPosition * -wRow.z - back * wRow.w;
  // An orthographic volume reaches beyond the unit cube's outline, its corners up to the
  // length of its half extents from the view axis, while the cube's outline only surely holds
  // the unit circle: the cube is scaled to enclose the volume. The scale stays 1 under a
  // perspective projection, which no scale would change.
  vec2 halfExtent = (1.0 + abs(camera.projection[3].xy)) /
                    abs(vec2(camera.projection[0][0], camera.projection[1][1]));
  float scale = max(1.0, wRow.w * length(halfExtent));
  vec4 clip = camera.projection * mat4(mat3(camera.view)) * vec4(inPosition * scale, 1.0);
  gl_Position = vec4(clip.xy, clip.w * SKY_DEPTH, clip.w);
}
