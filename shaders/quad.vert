#version 460 core
// Full-screen passes: the quad's corners are already in clip space. The passes read their
// targets texel for texel at gl_FragCoord, so nothing else is passed on.

layout(location = 0) in vec3 inPosition;

void main() {
  gl_Position = vec4(inPosition.xy, 0.0, 1.0);
}
