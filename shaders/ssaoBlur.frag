#version 460 core
// Box blur over exactly one 4 x 4 noise tile, which removes both the rotation noise and the
// interleaving pattern of ssao.frag.

out float occlusionOut;

uniform sampler2D ssaoInput;  // unit 0, left unassigned

void main() {
  // The 4 x 4 texels from pixel - 2 to pixel + 1 in four gathers of 2 x 2: a gather at a texel
  // corner returns the four texels that meet there. At the screen's edges the window slides
  // inwards rather than wrapping around to the far side.
  vec2 size = vec2(textureSize(ssaoInput, 0));
  vec2 corner = floor(gl_FragCoord.xy);
  vec2 lo = clamp(corner - 1.0, vec2(1.0), size - 3.0) / size;
  vec2 hi = lo + 2.0 / size;
  vec4 sum = textureGather(ssaoInput, lo) + textureGather(ssaoInput, vec2(hi.x, lo.y)) +
             textureGather(ssaoInput, vec2(lo.x, hi.y)) + textureGather(ssaoInput, hi);
  occlusionOut = dot(sum, vec4(1.0 / 16.0));
}
