#version 460 core
// Box blur over exactly one 4 x 4 noise tile, which removes both the rotation noise and the
// interleaving pattern of ssao.frag.

in vec2 screenUV;

out float occlusionOut;

uniform sampler2D ssaoInput;  // unit 0, left unassigned

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  ivec2 limit = textureSize(ssaoInput, 0) - 1;
  float sum = 0.0;
  for (int y = -2; y < 2; ++y)
    for (int x = -2; x < 2; ++x)
      sum += texelFetch(ssaoInput, clamp(pixel + ivec2(x, y), ivec2(0), limit), 0).r;
  occlusionOut = sum / 16.0;
}
