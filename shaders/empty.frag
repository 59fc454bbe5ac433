#version 460 core
// Depth-only passes: the rasteriser writes the depth, there is no colour to produce.

void main() {}
