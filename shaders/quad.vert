#version 460 core
// Full-screen passes: the quad's corners are already in clip space.

layout(location = 0) in vec3 inPosition;

out vec2 screenUV;

void main() {
  screenUV = inPosition.xy * 0.5 + 0.5;
  gl_Position = vec4(inPosition.xy, 0.0, 1.0);
}
