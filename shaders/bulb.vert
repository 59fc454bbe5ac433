#version 460 core
// Light markers: the bulb model and the wireframe range sphere, drawn forward.

layout(location = 0) in vec3 inPosition;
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
flat out vec3 markerCentre;  // the light's position: the model's origin

void main() {
  vec4 world = model * vec4(inPosition, 1.0);
  worldPosition = world.xyz;
  worldNormal = transpose(inverse(mat3(model))) * inNormal;
  markerCentre = model[3].xyz;
  gl_Position = camera.projection * camera.view * world;
}
