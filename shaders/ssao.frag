#version 460 core
// Screen-space ambient occlusion in view space: hemisphere samples around each pixel, turned
// by the tiling rotation noise, tested against the G-buffer's depth. Output in red: 1 = open,
// 0 = fully occluded.
//
// Interleaved sampling: each of the 16 pixels of a 4 x 4 noise tile takes a sixteenth of the
// kernel, samples s, s + 16, s + 32, s + 48 with s fixed per pixel, so every tile as a whole
// uses each sample exactly once; the 4 x 4 blur that follows (ssaoBlur.frag) averages exactly
// one tile and so integrates the whole kernel.

out float occlusionOut;

// block:camera begin
layout(std140, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
  vec3 position;
} camera;
// block:camera end

// block:ssao begin
// The record packs the kernel as 64 vec3 at a 12-byte stride from byte 24, a layout std140
// cannot express. So the block is declared as the record's 50 vec4 words and each value is
// picked out of them by its byte offset.
layout(std140, binding = 4) uniform SSAO {
  vec4 words[50];
} ssao;

float ssaoRadius() { return ssao.words[0].x; }
float ssaoBias() { return ssao.words[0].y; }
int ssaoKernelSize() { return floatBitsToInt(ssao.words[0].z); }
vec2 ssaoNoiseScale() { return ssao.words[1].xy; }

// Kernel vector i: three floats from byte 24 + 12 i, spread over at most two words. Each float
// is read on its own by its word and component: the index differs from pixel to pixel, and a
// read of a whole word per pixel would fetch eight floats and select among four layouts.
vec3 kernelSample(int i) {
  int first = 6 + 3 * i;  // index of its first float
  return vec3(ssao.words[first >> 2][first & 3], ssao.words[(first + 1) >> 2][(first + 1) & 3],
              ssao.words[(first + 2) >> 2][(first + 2) & 3]);
}
// block:ssao end

uniform sampler2D gPosition;
uniform sampler2D gNormal;
uniform sampler2D noise;

const int INTERLEAVE = 16;

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec3 worldNormal = texelFetch(gNormal, pixel, 0).xyz;
  if (dot(worldNormal, worldNormal) < 1e-6) {  // nothing drawn: nothing to occlude
    occlusionOut = 1.0;
    return;
  }
  vec3 worldPos = texelFetch(gPosition, pixel, 0).xyz;
  vec3 fragPos = (camera.view * vec4(worldPos, 1.0)).xyz;
  // The view matrix is rigid, so its rotation part carries normals.
  vec3 normal = normalize(mat3(camera.view) * worldNormal);

  vec2 uv = (vec2(pixel) + 0.5) / vec2(textureSize(gPosition, 0));
  vec3 randomVec = texture(noise, uv * ssaoNoiseScale()).xyz;
  vec3 tangent = randomVec - normal * dot(randomVec, normal);
  // A noise vector parallel to the normal leaves no tangent; any perpendicular one will do.
  if (dot(tangent, tangent) < 1e-6)
    tangent = cross(normal, abs(normal.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0));
  tangent = normalize(tangent);
  vec3 bitangent = cross(normal, tangent);
  mat3 tbn = mat3(tangent, bitangent, normal);

  // The first sample follows the 4 x 4 ordered-dither matrix: consecutive kernel indices,
  // which lie at similar distances, land far apart within the tile.
  const int ORDER[16] = int[16](0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5);
  ivec2 inTile = pixel & 3;
  int first = ORDER[inTile.y * 4 + inTile.x];

  // View-space depth of a world point: the third row of the view matrix.
  vec4 depthRow = vec4(camera.view[0][2], camera.view[1][2], camera.view[2][2], camera.view[3][2]);

  // The block's bias is taken relative to the sampling radius, so it keeps its meaning at any
  // radius. On top of it comes the error of comparing against the G-buffer at texel centres:
  // about one pixel's footprint times the surface's slope as seen from the camera.
  // Both follow the projection's w row: for a perspective camera w is -z and the view ray
  // runs from the eye; for an orthographic one w is 1 and every ray runs along -z.
  vec4 wRow = vec4(camera.projection[0][3], camera.projection[1][3], camera.projection[2][3],
                   camera.projection[3][3]);
  float fragW = dot(wRow, vec4(fragPos, 1.0));
  vec3 viewRay = fragPos * -wRow.z - vec3(0.0, 0.0, wRow.w);
  float footprint = 2.0 * fragW / (camera.projection[1][1] * float(textureSize(gPosition, 0).y));
  float cosView = max(abs(dot(normal, normalize(viewRay))), 0.2);
  float bias = ssaoBias() * ssaoRadius() + footprint * sqrt(1.0 - cosView * cosView) / cosView;

  float occluded = 0.0;
  int used = 0;
  for (int i = first; i < min(ssaoKernelSize(), 64); i += INTERLEAVE) {
    vec3 samplePos = fragPos + tbn * kernelSample(i) * ssaoRadius();
    // The whole projection and its w: w is -z for a perspective camera but 1 for an
    // orthographic one.
    vec4 clip = camera.projection * vec4(samplePos, 1.0);
    vec2 sampleUV = clip.xy / clip.w * 0.5 + 0.5;
    ++used;
    // The target repeats outside the screen; a sample beyond its edge reads the edge texel
    // rather than the far side of the picture. The clamp stops at the edge texels' centres:
    // a coordinate of exactly 1.0 would repeat onto the first texel.
    vec2 halfTexel = 0.5 / vec2(textureSize(gPosition, 0));
    vec3 sceneWorld = texture(gPosition, clamp(sampleUV, halfTexel, 1.0 - halfTexel)).xyz;
    // Background texels hold the clear value (0, 0, 0); they occlude nothing.
    if (dot(sceneWorld, sceneWorld) == 0.0) continue;
    float sceneDepth = dot(depthRow, vec4(sceneWorld, 1.0));
    // Geometry far in front of the sample (another object) must not darken this one.
    float range = smoothstep(0.0, 1.0, ssaoRadius() / abs(fragPos.z - sceneDepth));
    occluded += (sceneDepth >= samplePos.z + bias ? 1.0 : 0.0) * range;
  }
  occlusionOut = used > 0 ? 1.0 - occluded / float(used) : 1.0;
}
