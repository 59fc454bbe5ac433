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
  skyDirection = inPosition;
  vec4 clip = camera.projection * mat4(mat3(camera.view)) * vec4(inPosition, 1.0);
  gl_Position = vec4(clip.xy, clip.w * SKY_DEPTH, clip.w);
}
