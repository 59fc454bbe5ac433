#version 460 core
// Geometry pass: world-space position, normal and texture coordinate for the G-buffer.

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec3 inNormal;

// block:camera begin
layout(std140, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
  vec3 position;
} camera;
// block:camera end

uniform mat4 model;

out vec3 worldPosition;
out vec3 worldNormal;
out vec2 texCoord;

void main() {
  vec4 world = model * vec4(inPosition, 1.0);
  worldPosition = world.xyz;
  // The inverse transpose keeps normals perpendicular under the non-uniform scales a scene
  // node may carry.
  worldNormal = transpose(inverse(mat3(model))) * inNormal;
  texCoord = inTexCoord;
  gl_Position = camera.projection * camera.view * world;
}
