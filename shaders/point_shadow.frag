#version 460 core
// Point-light shadow pass: depth only, written by the rasteriser (see point_shadow.geom).

void main() {}
