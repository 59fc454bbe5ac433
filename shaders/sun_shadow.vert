#version 460 core
// Shared by both shadow programs: hands the world position on in gl_Position; the geometry
// stage applies the light's matrices, one per layer it writes.

layout(location = 0) in vec3 inPosition;

uniform mat4 model;

void main() { gl_Position = model * vec4(inPosition, 1.0); }
