#version 460 core
// The sky faces are sRGB images and the lit picture is written gamma-encoded too, so the
// texels go out unchanged.

in vec3 skyDirection;

out vec4 fragColor;

uniform samplerCube skybox;

void main() { fragColor = vec4(texture(skybox, skyDirection).rgb, 1.0); }
