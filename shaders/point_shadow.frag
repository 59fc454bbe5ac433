#version 460 core
// Point-light shadow pass: stores the distance to the light as a fraction of its radius, a
// linear encoding the lighting pass compares directly with its own distance.

in vec3 fragWorldPos;
flat in vec4 lightPosRadius;

void main() { gl_FragDepth = distance(fragWorldPos, lightPosRadius.xyz) / lightPosRadius.w; }
