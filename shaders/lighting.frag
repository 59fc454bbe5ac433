#version 460 core
// Lighting pass: shades every G-buffer pixel with the sun (cascaded shadow map), the point and
// spot lights (cube shadow maps) and an ambient term darkened by the blurred occlusion.
// G-buffer encoding: see gshader.frag.

out vec4 fragColor;

// block:camera begin
layout(std140, binding = 0) uniform Camera {
  mat4 projection;
  mat4 view;
  vec3 position;
} camera;
// block:camera end

// block:lights begin
struct LightRecord {
  vec3 position;
  vec3 color;
  vec3 attenuation;  // radius, linear and quadratic factors
  vec3 direction;    // unit cone axis
  float angle;       // half the cone angle in degrees; 180 or more: no cone
  mat4 vp[6];        // cube faces +X, -X, +Y, -Y, +Z, -Z
};
layout(std140, binding = 2) uniform Lights {
  LightRecord lights[64];
  int count;
} pool;
// block:lights end

// block:sun begin
layout(std140, binding = 3) uniform Sun {
  vec3 direction;  // towards the sun, not necessarily unit length
  vec3 color;
  mat4 vp[4];      // one per cascade
} sun;
// block:sun end

uniform sampler2D gPosition;
uniform sampler2D gNormal;
uniform sampler2D gDiffuseP;
uniform sampler2D gAmbientSpecular;
uniform sampler2DArray sunShadowDepth;     // raw depth, border 1.0 outside the map
uniform samplerCubeArray pointShadowDepth;  // face-projection depth, per cube
uniform sampler2D ssao;

// Far view distance of each sun cascade; the first one starts at the near plane.
uniform float camera_cascade_distances[4];

const float CAMERA_NEAR = 0.1;
const float PI = 3.14159265;

// Fraction of a cascade's depth range, at its far end, over which it fades into the next one
// so the change of shadow resolution leaves no seam.
const float CASCADE_BLEND = 0.15;

// Soft edge of spot cones, in degrees inside the cone.
const float CONE_SOFT_EDGE = 10.0;

// Sky and ground colours of the hemispherical ambient light.
const vec3 AMBIENT_SKY = vec3(0.42, 0.46, 0.55);
const vec3 AMBIENT_GROUND = vec3(0.22, 0.2, 0.18);

// ---- Shadow receivers ------------------------------------------------------------------

// Both kinds of shadow size their corrections by `texelWorld`, the world-space footprint of one
// map texel at the receiver, and by the angle between the normal and the light (its cosine).

// The receiver moved off its surface along the normal: half a texel facing the light, up to two
// at grazing light, so that the surface's own texels do not shadow it.
vec3 offsetReceiver(vec3 worldPos, vec3 normal, float texelWorld, float cosTheta) {
  float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
  return worldPos + normal * texelWorld * (0.5 + 1.5 * sinTheta);
}

// The slope-scaled depth bias as a world length: one texel facing the light, growing with the
// tangent of the angle (capped, so grazing light does not push shadows off their casters).
float slopeBias(float texelWorld, float cosTheta) {
  float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
  float tanTheta = min(sinTheta / max(cosTheta, 0.05), 8.0);
  return texelWorld * (1.0 + 1.5 * tanTheta);
}

// ---- Sun shadows -----------------------------------------------------------------------

// Sun map texels from an edge within which the filter footprint no longer fits, and over how
// many more a cascade's weight fades in from there.
const float SUN_FILTER_MARGIN = 2.0;
const float SUN_EDGE_FADE = 8.0;

vec4 gatherSun(vec2 base, vec2 offset, float size, float layer) {
  return textureGather(sunShadowDepth, vec3((base + offset) / size, layer));
}

// Lit fraction from one cascade, and in `weight` how far the point lies inside that cascade's
// map: 1 well inside, falling smoothly to 0 where the filter footprint stops fitting. A 3 x 3
// tent-filtered PCF built from four gathers of 2 x 2 texels, with the receiver moved along its
// normal and a slope-scaled depth bias, both sized by the cascade's texel footprint.
float sunShadowCascade(int cascade, vec3 worldPos, vec3 normal, float cosTheta, out float weight) {
  mat4 vp = sun.vp[cascade];
  // Rows of the orthographic light matrix: their lengths are clip units per world unit.
  float xyScale = length(vec3(vp[0][0], vp[1][0], vp[2][0]));
  float zScale = length(vec3(vp[0][2], vp[1][2], vp[2][2]));
  float size = float(textureSize(sunShadowDepth, 0).x);
  float texelWorld = 2.0 / (xyScale * size);

  vec3 offsetPos = offsetReceiver(worldPos, normal, texelWorld, cosTheta);
  vec3 coord = (vp * vec4(offsetPos, 1.0)).xyz * 0.5 + 0.5;
  // The cascades fit their frustum slices exactly, so a point near a slice's edge may lie
  // outside the map, and the filter footprint (two texels) must fit as well. A hard cut there
  // would show as a seam where the coarser cascade takes over, so the weight fades out over
  // the last texels instead.
  vec2 inside = min(coord.xy, 1.0 - coord.xy) * size;
  float fromEdge = min(inside.x, inside.y);
  weight = smoothstep(SUN_FILTER_MARGIN, SUN_FILTER_MARGIN + SUN_EDGE_FADE, fromEdge);

  // In the map's depth: zScale turns world lengths into clip units, and depth is half of those.
  // A receiver beyond the far plane is compared as if on it: what was drawn still shadows it
  // and an empty texel leaves it lit, with no jump where it crosses the plane.
  float receiver = min(coord.z - slopeBias(texelWorld, cosTheta) * zScale * 0.5, 1.0);

  vec2 t = coord.xy * size - 0.5;
  vec2 base = floor(t);
  vec2 f = t - base;
  float layer = float(cascade);
  // Gathering at the corner between texels base+d and base+d+1, for d = -1 and +1, covers the
  // 4 x 4 texels around the point.
  vec4 l00 = step(vec4(receiver), gatherSun(base, vec2(0.0, 0.0), size, layer));
  vec4 l10 = step(vec4(receiver), gatherSun(base, vec2(2.0, 0.0), size, layer));
  vec4 l01 = step(vec4(receiver), gatherSun(base, vec2(0.0, 2.0), size, layer));
  vec4 l11 = step(vec4(receiver), gatherSun(base, vec2(2.0, 2.0), size, layer));
  // Gather order is (x0, y1), (x1, y1), (x1, y0), (x0, y0). Tent weights over the 4 x 4 texels:
  // 1 - f, 1, 1, f in each axis, 9 in all.
  vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);
  vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);
  float lit = wy.x * dot(wx, vec4(l00.w, l00.z, l10.w, l10.z)) +
              wy.y * dot(wx, vec4(l00.x, l00.y, l10.x, l10.y)) +
              wy.z * dot(wx, vec4(l01.w, l01.z, l11.w, l11.z)) +
              wy.w * dot(wx, vec4(l01.x, l01.y, l11.x, l11.y));
  return lit / 9.0;
}

// The shadow term is defined through the chain of cascades from a slice's own one outwards:
// for a point of slice c, value(k) = mix(value(k + 1), S(k), weight(k)) for k = c to 3, and
// where none of those maps reaches, value(4) = mix(1, S(c - 1), weight(c - 1)): the finer map
// before it, whose box holds the start of slice c, or else lit. In the blend band of slice c
// the result is mix(value(c), next, blend), with next the chain of slice c + 1 (lit after the
// last slice). Every weight is continuous, and at the band's far end the result is exactly
// the next slice's own term, so there is no seam at band ends, at map edges, or where a map
// does not reach the band.
float sunShadow(vec3 worldPos, vec3 normal, float cosTheta) {
  float viewDepth = -(camera.view * vec4(worldPos, 1.0)).z;
  int cascade = 0;
  while (cascade < 4 && viewDepth >= camera_cascade_distances[cascade]) cascade++;
  if (cascade == 4) return 1.0;  // beyond the last cascade everything is lit

  // Towards the far end of its slice, the point fades into the next cascade (or into no
  // shadow after the last one) so the change of resolution leaves no seam.
  float start = cascade == 0 ? CAMERA_NEAR : camera_cascade_distances[cascade - 1];
  float end = camera_cascade_distances[cascade];
  float blend = smoothstep(end - (end - start) * CASCADE_BLEND, end, viewDepth);

  // The chains unrolled front to back: the own cascade takes its share (1 - blend) x weight,
  // each coarser one its weight of what is left, and what no map took goes to the chains'
  // ends. llvmpipe runs both sides of a branch for every pixel of a block, but a loop stops as
  // soon as no pixel of the block asks for another round. So one filter per round: the own
  // cascade; the coarser ones only where a share is left, in the blend band or near a map's
  // edge; the finer one last, only where no map reached.
  float ownLit = 1.0, ownWeight = 0.0;
  float lit = 0.0;
  float left = 1.0;    // the share the coarser cascades read so far left
  float finer = 1.0;   // the own chain's end: the finer cascade's term, or lit
  int used = cascade;
  bool again;
  do {
    float weight;
    float value = sunShadowCascade(used, worldPos, normal, cosTheta, weight);
    again = false;
    if (used < cascade) {
      finer = mix(1.0, value, weight);
    } else {
      if (used == cascade) {
        ownLit = value;
        ownWeight = weight;
        lit = (1.0 - blend) * weight * value;
      } else {
        lit += (1.0 - (1.0 - blend) * ownWeight) * left * weight * value;
        left *= 1.0 - weight;
      }
      if (used < 3 && (1.0 - (1.0 - blend) * ownWeight) * left > 0.0) {
        ++used;
        again = true;
      } else if (cascade > 0 && (1.0 - blend) * (1.0 - ownWeight) * left > 0.0) {
        used = cascade - 1;
        again = true;
      }
    }
  } while (again);
  // The next slice's chain ends in this slice's own cascade; the last one's in lit.
  float nextEnd = cascade < 3 ? mix(1.0, ownLit, ownWeight) : 1.0;
  return lit + left * (blend * nextEnd + (1.0 - blend) * (1.0 - ownWeight) * finer);
}

// ---- Point-light shadows ---------------------------------------------------------------

// The fourth coordinate selects the cube, not the layer-face.
vec4 gatherPoint(vec3 direction, float cube) {
  return textureGather(pointShadowDepth, vec4(direction, cube));
}

// Near plane of the cube faces' projection (Light::recalcVP); the far plane is the radius.
const float POINT_NEAR = 0.1;

// A cube face stores the depth of its perspective projection, compared here with the
// receiver's distance Z along the face's axis: depth = f (Z - n) / (Z (f - n)) with n the near
// plane and f the radius, so a texel at depth d is nearer than the receiver unless
// receiver * (f - d (f - n)) <= n f, a test without division. Lit fraction of one gather.
vec4 litTexels(vec4 depth, float receiver, float radius) {
  vec4 scaled = vec4(receiver) * (radius - depth * (radius - POINT_NEAR));
  return step(scaled, vec4(POINT_NEAR * radius));
}

// Texel coordinates (x right, y down the face, in texels from the face's corner) of a
// direction on its cube face, with the face's axis distance of `fromLight`: the major axis
// picks the face, the other two components project onto it as GL's cube-map rules lay out.
vec3 cubeFaceTexel(vec3 dir, vec3 fromLight, float size) {
  vec3 a = abs(dir);
  vec3 d = abs(fromLight);
  vec2 st;
  float ma, axis;
  if (a.x >= a.y && a.x >= a.z) {
    ma = a.x;
    axis = d.x;
    st = vec2(dir.x > 0.0 ? -dir.z : dir.z, -dir.y);
  } else if (a.y >= a.z) {
    ma = a.y;
    axis = d.y;
    st = vec2(dir.x, dir.y > 0.0 ? dir.z : -dir.z);
  } else {
    ma = a.z;
    axis = d.z;
    st = vec2(dir.z > 0.0 ? dir.x : -dir.x, -dir.y);
  }
  return vec3((st / ma * 0.5 + 0.5) * size - 0.5, axis);
}

// Lit fraction for light `index`: the 2 x 2 texels around the lookup direction in one gather,
// weighted bilinearly by where the direction falls between their centres.
float pointShadow(int index, vec3 worldPos, vec3 normal, float distance, float radius,
                  float cosTheta) {
  float size = float(textureSize(pointShadowDepth, 0).x);
  // A cube texel spans about 2 / size of the distance in each direction.
  float texelWorld = distance * 2.0 / size;
  vec3 offsetPos = offsetReceiver(worldPos, normal, texelWorld, cosTheta);
  vec3 fromLight = offsetPos - pool.lights[index].position;
  float current = length(fromLight);
  // The bias is a length along the ray; along a face's axis it shrinks with the ray's slant.
  float keep = 1.0 - slopeBias(texelWorld, cosTheta) / current;

  vec3 dir = fromLight / current;
  vec3 texel = cubeFaceTexel(dir, fromLight, size);
  vec2 f = fract(texel.xy);
  vec4 lit = litTexels(gatherPoint(dir, float(index)), texel.z * keep, radius);
  // Gather order is (x0, y1), (x1, y1), (x1, y0), (x0, y0).
  return mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);
}

// ---- Shading ---------------------------------------------------------------------------

// The stored power p is the inverse of the material's shininess (p = 1000 / shininess), so the
// Blinn-Phong exponent is 1000 / p, kept in a range where the highlight stays visible.
float specularExponent(float p) { return clamp(1000.0 / max(p, 1e-3), 1.0, 1000.0); }

// Blinn-Phong with the normalisation that keeps a highlight's energy roughly constant across
// exponents, damped so very sharp materials do not turn into white pin-points.
float blinnPhong(vec3 n, vec3 l, vec3 v, float exponent) {
  vec3 h = normalize(l + v);
  float norm = min((exponent + 8.0) / (8.0 * PI), 4.0);
  return norm * pow(max(dot(n, h), 0.0), exponent);
}

// 1 / (1 + y d + z d^2), brought smoothly to exactly zero at the light's radius.
float attenuate(vec3 attenuation, float d) {
  float falloff = 1.0 / (1.0 + attenuation.y * d + attenuation.z * d * d);
  float ratio = d / attenuation.x;
  float window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
  return falloff * window * window;
}

float spotCone(int index, vec3 toLightDir) {
  float angle = pool.lights[index].angle;
  if (angle >= 180.0) return 1.0;
  float cosOuter = cos(radians(angle));
  float cosInner = cos(radians(max(angle - CONE_SOFT_EDGE, 0.0)));
  return smoothstep(cosOuter, cosInner, dot(-toLightDir, pool.lights[index].direction));
}

// Keeps highlights from clipping harshly: identity below the knee, a rational shoulder above it
// that approaches 1 (as smooth as an exponential one, without the exponential).
vec3 softClip(vec3 c) {
  const float KNEE = 0.8;
  vec3 over = max(c - KNEE, 0.0);
  vec3 shoulder = KNEE + over / (1.0 + over / (1.0 - KNEE));
  return mix(c, shoulder, step(KNEE, c));
}

// The sRGB encoding, fitted from three square roots (cheap, where pow costs a log and an exp);
// it stays within two 8-bit steps of the exact curve, and within one above the darkest tones.
vec3 linearToSrgb(vec3 c) {
  vec3 s1 = sqrt(c);
  vec3 s2 = sqrt(s1);
  vec3 s3 = sqrt(s2);
  vec3 encoded = 0.662002687 * s1 + 0.684122060 * s2 - 0.323583601 * s3 - 0.0225411470 * c;
  return clamp(encoded, 0.0, 1.0);
}

void main() {
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  vec3 normal = texelFetch(gNormal, pixel, 0).xyz;
  // Nothing was drawn here; the sky fills these pixels later.
  if (dot(normal, normal) < 1e-6) {
    fragColor = vec4(0.0, 0.0, 0.0, 1.0);
    return;
  }
  normal = normalize(normal);
  vec3 worldPos = texelFetch(gPosition, pixel, 0).xyz;
  vec4 diffuseP = texelFetch(gDiffuseP, pixel, 0);
  vec4 ambientSpecular = texelFetch(gAmbientSpecular, pixel, 0);
  vec3 albedo = diffuseP.rgb;
  float exponent = specularExponent(diffuseP.a);
  vec3 ambientRefl = ambientSpecular.rgb;
  float specIntensity = ambientSpecular.a;
  float occlusion = texelFetch(ssao, pixel, 0).r;

  vec3 toCamera = normalize(camera.position - worldPos);
  vec3 diffuseLight = vec3(0.0);
  vec3 specularLight = vec3(0.0);

  // The sun.
  vec3 sunDir = normalize(sun.direction);
  float sunCos = dot(normal, sunDir);
  if (sunCos > 0.0) {
    float lit = sunShadow(worldPos, normal, sunCos);
    diffuseLight += sun.color * sunCos * lit;
    specularLight += sun.color * sunCos * lit * blinnPhong(normal, sunDir, toCamera, exponent);
  }

  // Point and spot lights in use.
  for (int i = 0; i < pool.count; ++i) {
    vec3 attenuation = pool.lights[i].attenuation;
    vec3 toLight = pool.lights[i].position - worldPos;
    float d = length(toLight);
    if (d >= attenuation.x || d < 1e-5) continue;
    vec3 l = toLight / d;
    float cosTheta = dot(normal, l);
    if (cosTheta <= 0.0) continue;
    float strength = attenuate(attenuation, d) * spotCone(i, l);
    if (strength <= 1e-4) continue;
    strength *= pointShadow(i, worldPos, normal, d, attenuation.x, cosTheta);
    vec3 radiance = pool.lights[i].color * strength * cosTheta;
    diffuseLight += radiance;
    specularLight += radiance * blinnPhong(normal, l, toCamera, exponent);
  }

  // Hemispherical ambient, darkened where the surroundings occlude it.
  vec3 ambientLight = mix(AMBIENT_GROUND, AMBIENT_SKY, normal.y * 0.5 + 0.5);
  vec3 color = ambientRefl * ambientLight * occlusion + albedo * diffuseLight +
               specIntensity * specularLight;

  fragColor = vec4(linearToSrgb(softClip(max(color, 0.0))), 1.0);
}
