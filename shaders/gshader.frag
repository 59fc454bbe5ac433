#version 460 core
// Geometry pass: fills the four G-buffer targets. Encoding (lighting.frag decodes the same):
//   0 gPosition        rgb = world position
//   1 gNormal          rgb = unit world normal; length 0 only where nothing was drawn
//   2 gDiffuseP        rgb = linear diffuse albedo (kd x diffuse texture), a = specular power p
//   3 gAmbientSpecular rgb = linear ambient reflectance (ka x ambient texture),
//                      a = specular intensity (luminance of ks x specular texture)
// The target clear (0, 0, 0, 1) marks pixels without geometry.

in vec3 worldPosition;
in vec3 worldNormal;
in vec2 texCoord;

layout(location = 0) out vec3 gPosition;
layout(location = 1) out vec3 gNormal;
layout(location = 2) out vec4 gDiffuseP;
layout(location = 3) out vec4 gAmbientSpecular;

// block:material begin
layout(std140, binding = 1) uniform Material {
  vec3 ka;
  vec3 kd;
  vec3 ks;
  float p;
} material;
// block:material end

uniform sampler2D tex_diffuse;
uniform sampler2D tex_ambient;
uniform sampler2D tex_specular;

// Colour images are authored in sRGB; lighting is done on linear values. A cubic fit of the sRGB
// decoding, within 0.002 of the exact curve, costs three multiply-adds where pow costs a log and
// an exp.
vec3 srgbToLinear(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return c * (c * (c * 0.305306011 + 0.682171111) + 0.012522878);
}

// Largest finite half float: p goes into a 16-bit float target and must not become infinity.
const float MAX_HALF = 65504.0;

void main() {
  // The triangle's own plane, on the side the viewer sees: screen right x screen up points
  // towards the viewer. Every point of the triangle lies in its plane, so both differences do.
  vec3 facing = cross(dFdx(worldPosition), dFdy(worldPosition));
  vec3 n = worldNormal;
  // Surfaces shade two-sided, as the shadow passes cast from both sides: seen from its back,
  // a surface uses its normal turned towards the viewer. Asking the plane rather than the
  // winding holds under mirroring transforms and for files whose normals oppose their winding.
  if (dot(n, facing) < 0.0) n = -n;
  // A corner without a normal reads (0, 0, 0) for the attribute; fall back to the face normal
  // so such a surface is still lit and never taken for background.
  if (dot(n, n) < 1e-12) n = facing;
  gNormal = normalize(n);
  gPosition = worldPosition;

  vec3 albedo = material.kd * srgbToLinear(texture(tex_diffuse, texCoord).rgb);
  vec3 ambient = material.ka * srgbToLinear(texture(tex_ambient, texCoord).rgb);
  vec3 specular = material.ks * texture(tex_specular, texCoord).rgb;
  float specularIntensity = dot(specular, vec3(0.2126, 0.7152, 0.0722));

  gDiffuseP = vec4(albedo, clamp(material.p, 0.0, MAX_HALF));
  gAmbientSpecular = vec4(clamp(ambient, 0.0, 1.0), clamp(specularIntensity, 0.0, 1.0));
}
