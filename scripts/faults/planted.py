"""The table of planted faults scripts/plant-faults.py tries: each a name and a list of edits
(file, exact text, replacement), made in turn in a scratch copy of the tree. The text must occur
exactly once in the file as the edits before it leave it; `scripts/plant-faults.py
--check-table` lists the entries whose text is no longer found, without building anything, so
an entry is re-pointed when the code it names moves."""

DEMO = "src/app/DemoScene.cpp"
DEMO_H = "src/app/DemoScene.h"
RENDERER = "src/app/Renderer.cpp"
CALLBACKS = "src/app/Callbacks.cpp"
SSAO = "src/app/Ssao.cpp"
CAMERA = "src/view/Camera.cpp"
CAMERA_H = "src/view/Camera.h"
LIGHT = "src/view/Light.cpp"
LIGHT_H = "src/view/Light.h"
SUN = "src/view/Sun.cpp"
MODEL_H = "src/scene/Model.h"
LIGHTING_FRAG = "shaders/lighting.frag"
SKYBOX_VERT = "shaders/skybox.vert"
SSAO_FRAG = "shaders/ssao.frag"
BULB_FRAG = "shaders/bulb.frag"
NODE = "src/scene/Node.cpp"
BUFFERS = "src/gpu/Buffers.cpp"
TEXTURES = "src/gpu/Textures.cpp"
PROGRAM = "src/gpu/ShaderProgram.cpp"

# name: [(file, exact text, replacement), ...]
FAULTS = {
    # The demo's set-up values.
    "red light colour": [(DEMO, "red->e_color() = glm::vec3(1.0f, 0.0f, 0.0f)",
                          "red->e_color() = glm::vec3(1.0f, 0.3f, 0.0f)")],
    "red light position": [(DEMO, "glm::vec3(0.3f, 0.0f, 0.6f)", "glm::vec3(0.3f, 0.0f, 0.7f)")],
    "red light cone angle": [(DEMO, "e_angle() = 100.0f", "e_angle() = 110.0f")],
    "blue light colour": [(DEMO, "blue->e_color() = glm::vec3(0.0f, 0.0f, 1.0f)",
                           "blue->e_color() = glm::vec3(0.0f, 0.2f, 1.0f)")],
    "blue light position": [(DEMO, "glm::vec3(-0.3f, 0.3f, 0.5f)",
                             "glm::vec3(-0.3f, 0.3f, 0.4f)")],
    "lights made in the other order": [
        (DEMO, "  Light* blue = Light::getNew();\n", ""),
        (DEMO, "Light* red = Light::getNew();",
         "Light* blue = Light::getNew();\n  Light* red = Light::getNew();")],
    "root scale": [(DEMO_H, "DEMO_MODEL_SCALE = 0.01f", "DEMO_MODEL_SCALE = 0.012f")],
    "root position": [(DEMO_H, "DEMO_MODEL_POSITION(0.0f, 0.0f, 1.0f)",
                       "DEMO_MODEL_POSITION(0.0f, 0.0f, 1.1f)")],
    "first model kd": [(DEMO, "first.kd = glm::vec3(0.5f)", "first.kd = glm::vec3(0.6f)")],
    "first model ka": [(DEMO, "first.ka = glm::vec3(0.2f)", "first.ka = glm::vec3(0.3f)")],
    "floor kd": [(DEMO, "material.kd = glm::vec3(0.9f)", "material.kd = glm::vec3(0.8f)")],
    "floor ka": [(DEMO, "floorQuad.material.ka = glm::vec3(0.2f)",
                  "floorQuad.material.ka = glm::vec3(0.3f)")],
    "floor scale": [("src/app/DemoScene.h", "FLOOR_SIZE = 4.0f;", "FLOOR_SIZE = 3.5f;")],
    "floor position": [("src/app/DemoScene.h", "FLOOR_CENTRE_Z = 2.0f;", "FLOOR_CENTRE_Z = 2.2f;")],
    "floor normal flipped": [(DEMO, "{0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};",
                              "{0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}};")],
    "sun direction": [(DEMO, "e_direction().z = -1.0f", "e_direction().z = -0.8f")],
    "camera position": [("src/app/DemoScene.h", "DEMO_CAMERA_POSITION(0.3f,",
                         "DEMO_CAMERA_POSITION(0.35f,")],
    "clear colour": [(DEMO, "glClearColor(0.0f, 0.0f, 0.0f, 1.0f)",
                      "glClearColor(0.0f, 0.0f, 0.1f, 1.0f)")],
    # Defaults the demo relies on.
    "sun default colour": [(SUN, "glm::vec3(0.4f)", "glm::vec3(0.5f)")],
    "light default radius": [(LIGHT_H, "float radius = 10.0f", "float radius = 9.0f")],
    "material default ks": [(MODEL_H, "glm::vec3 ks{0.2f}", "glm::vec3 ks{0.3f}")],
    "camera field of view": [(CAMERA, "180.0f, 0.0f), 60.0f)", "180.0f, 0.0f), 65.0f)")],
    # Mouse look.
    "mouse sensitivity": [(CAMERA_H, "sensitivity = 0.005f", "sensitivity = 0.006f")],
    "mouse last position not kept": [
        (CALLBACKS, "  lastX = static_cast<float>(x);\n  lastY = static_cast<float>(y);\n"
         "  Camera::current()", "  Camera::current()")],
    "mouse first event not remembered": [(CALLBACKS, "firstMouse = false;", "")],
    "mouse vertical sign": [(CALLBACKS, "static_cast<double>(lastY) - y",
                             "y - static_cast<double>(lastY)")],
    "mouse yaw about the camera's axis": [(CAMERA, "rotation = (yaw * rotation) * pitch",
                                           "rotation = rotation * (yaw * pitch)")],
    # Window resize.
    "resize callback does nothing": [(CALLBACKS, "glViewport(0, 0, width, height);",
                                      "(void)width, (void)height;")],
    "lighting pass keeps the inherited viewport": [
        (RENDERER, "glViewport(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);\n  FBO::useDefault",
         "FBO::useDefault")],
    # Ambient occlusion.
    "occlusion inverted": [("shaders/ssao.frag", "1.0 - occluded / float(used)",
                            "occluded / float(used)")],
    "occlusion blur is a copy": [
        ("shaders/ssaoBlur.frag", "occlusionOut = dot(sum, vec4(1.0 / 16.0));",
         "occlusionOut = texelFetch(ssaoInput, ivec2(gl_FragCoord.xy), 0).r;")],
    "blurred occlusion not bound for lighting": [(RENDERER, "ssaoBlurred.use();",
                                                  "(void)ssaoBlurred;")],
    "blurred occlusion on another unit": [(RENDERER, "ssaoBlur(UNIT_OCCLUSION)",
                                           "ssaoBlur(UNIT_G_NORMAL)")],
    "lighting reads the raw occlusion": [(RENDERER, "pointShadowDepth, r.ssaoBlur.texture",
                                          "pointShadowDepth, r.ssao.texture")],
    "noise tiling": [(RENDERER, "SCREEN_WIDTH / 4.0f, SCREEN_HEIGHT / 4.0f",
                      "SCREEN_WIDTH / 8.0f, SCREEN_HEIGHT / 8.0f")],
    "noise generator order": [(SSAO, "texel = glm::vec3(x, y, 0.0f)",
                               "texel = glm::vec3(y, x, 0.0f)")],
    "noise texture unit": [(RENDERER, "ssaoNoise.data(), UNIT_NOISE,",
                            "ssaoNoise.data(), UNIT_EMPTY_SLOT,")],
    "occlusion radius": [("src/app/Ssao.cpp", "radius(0.05f)", "radius(0.1f)")],
    "occlusion ignores the lighting pass": [(LIGHTING_FRAG, "ambientLight * occlusion",
                                             "ambientLight")],
    # Shadow projections.
    "sun cascade near plane tight": [(SUN, "near = std::min(lo.z, -hi.z)", "near = -hi.z")],
    "sun cascade clips a sunward slice": [(SUN, "near = std::min(lo.z, -hi.z)", "near = lo.z")],
    "sun cascade far plane": [(SUN, "std::max(std::fabs(lo.z), std::fabs(hi.z))",
                               "std::fabs(hi.z)")],
    "sun cascade centre": [(SUN, "centre /= 8.0f;", "centre /= 7.0f;")],
    "cascade distance": [(CAMERA, "2.0f, 10.0f, 100.0f / 3.0f", "2.0f, 12.0f, 100.0f / 3.0f")],
    "sun shadow viewport": [(RENDERER, "glViewport(0, 0, 1024, 1024)",
                             "glViewport(0, 0, 1024, 512)")],
    "sun shadow border": [(RENDERER, "border[4] = {1.0f, 1.0f, 1.0f, 1.0f}",
                           "border[4] = {0.0f, 0.0f, 0.0f, 0.0f}")],
    "light face field of view": [(LIGHT, "glm::radians(90.0f), 1.0f", "glm::radians(80.0f), 1.0f")],
    "light face near plane": [(LIGHT, "1.0f, 0.1f, radius)", "1.0f, 0.2f, radius)")],
    "light face up vector": [(LIGHT, "{{0, 1, 0}, {0, 0, 1}}", "{{0, 1, 0}, {0, 0, -1}}")],
    "light faces in another order": [(LIGHT, "{{1, 0, 0}, {0, -1, 0}},  {{-1, 0, 0}, {0, -1, 0}}",
                                      "{{-1, 0, 0}, {0, -1, 0}},  {{1, 0, 0}, {0, -1, 0}}")],
    "point shadow viewport": [(RENDERER, "glViewport(0, 0, 500, 500)",
                               "glViewport(0, 0, 400, 400)")],
    "light_i always 0": [(RENDERER, "getUniformLoc(\"light_i\")), i)",
                          "getUniformLoc(\"light_i\")), 0)")],
    # The light records.
    "light attenuation": [(LIGHT, "const float y = 4.5f / radius",
                           "const float y = 5.0f / radius")],
    "light record full angle": [(LIGHT, "record.angle = angle / 2.0f", "record.angle = angle")],
    "light direction axis": [(LIGHT, "glm::vec4(0, 0, 1, 0)", "glm::vec4(0, 0, -1, 0)")],
    # Markers.
    "marker sphere scale": [(LIGHT, "glm::vec3(record.attenuation.x)",
                             "glm::vec3(record.attenuation.x * 0.5f)")],
    "marker sphere detail": [(LIGHT, "genShpere(1, 16,", "genShpere(1, 12,")],
    "marker bulb angle": [(LIGHT, "glUniform1f(angleLoc, 180.0f)", "glUniform1f(angleLoc, 90.0f)")],
    "marker tint": [(LIGHT, "sphere.material.ka = record.color;", "")],
    # The markers as a function of their inputs: the marker table's fragments and wires.
    "marker glow exponent": [(BULB_FRAG, "pow(max(towards, 0.0), 6.0)",
                              "pow(max(towards, 0.0), 5.0)")],
    "marker glow strength": [(BULB_FRAG, "emitter * 0.6 * pow", "emitter * 0.5 * pow")],
    "marker glow threshold": [(BULB_FRAG, "step(0.99, max(", "step(0.98, max(")],
    "marker body shading by facing": [(BULB_FRAG, "material.ka * (0.6 + 0.4 * facing)",
                                       "material.ka * (0.5 + 0.5 * facing)")],
    "marker diffuse term": [(BULB_FRAG, "material.kd * 0.2 * facing",
                             "material.kd * 0.25 * facing")],
    "marker dimming from behind": [(BULB_FRAG, "INSIDE_SPHERE = 0.3;", "INSIDE_SPHERE = 0.35;")],
    "marker dimmed by facing, not by the normal": [
        (BULB_FRAG, "color *= towards < 0.0 ? INSIDE_SPHERE : 1.0;",
         "color *= gl_FrontFacing ? 1.0 : INSIDE_SPHERE;")],
    "marker screen door keeps one pixel in two": [(BULB_FRAG, "INSIDE_DOOR = 3u;",
                                                   "INSIDE_DOOR = 2u;")],
    "marker cone at a half turn": [(BULB_FRAG, "if (angle < 180.0) {", "if (angle <= 180.0) {")],
    "marker cone edge moved below a half turn": [(BULB_FRAG, "if (angle < 180.0) {",
                                                  "if (angle < 179.5) {")],
    "marker cone edge moved above a half turn": [(BULB_FRAG, "if (angle < 180.0) {",
                                                  "if (angle < 180.5) {")],
    "marker outside the cone too bright": [(BULB_FRAG, "OUTSIDE_CONE = 0.15;",
                                            "OUTSIDE_CONE = 0.2;")],
    "marker cone edge widened": [(BULB_FRAG, "smoothstep(cosCone - 0.02, cosCone + 0.02,",
                                  "smoothstep(cosCone - 0.03, cosCone + 0.03,")],
    "marker encoded with a plain power": [
        (BULB_FRAG, "1.055 * pow(color, vec3(1.0 / 2.4)) - 0.055", "pow(color, vec3(1.0 / 2.2))")],
    "marker cone seen from the world origin": [
        ("shaders/bulb.vert", "markerCentre = model[3].xyz;", "markerCentre = vec3(0.0);")],
    "range sphere drawn without its cone": [(LIGHT, "glUniform1f(angleLoc, record.angle);",
                                             "glUniform1f(angleLoc, 180.0f);")],
    "range sphere filled": [(LIGHT, "    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);\n", "")],
    "marker cone axis not sent": [(LIGHT, "glUniform3fv(directionLoc, 1, &record.direction.x);",
                                   "glUniform3fv(directionLoc, 0, &record.direction.x);")],
    "bulb with a cone just under a half turn": [(LIGHT, "glUniform1f(angleLoc, 180.0f)",
                                                 "glUniform1f(angleLoc, 179.0f)")],
    "bulb beside its light": [(LIGHT, "bulb.root.e_position() = record.position;",
                               "bulb.root.e_position() = record.position + glm::vec3(0.02f, 0, 0);")],
    # Shading.
    "spot cone ignored": [(LIGHTING_FRAG, "attenuate(attenuation, d) * spotCone(i, l)",
                           "attenuate(attenuation, d)")],
    "sun shadow ignored": [(LIGHTING_FRAG, "float lit = sunShadow(worldPos, normal, sunCos);",
                            "float lit = 1.0;")],
    "light shadow ignored": [(LIGHTING_FRAG, "strength *= pointShadow(",
                              "strength += 0.0 * pointShadow(")],
    "sky cube on another unit": [(RENDERER, "skyboxTexture(UNIT_SKY,",
                                  "skyboxTexture(UNIT_G_NORMAL,")],
    # Uniform buffers.
    "camera buffer 140 bytes": [(RENDERER, "cameraUBO(CAMERA_BUFFER_SIZE,",
                                 "cameraUBO(sizeof(CameraData),")],
    "camera upload short": [(RENDERER, "getData(), sizeof(CameraData), 0)",
                             "getData(), 128, 0)")],
    "lights buffer 28676 bytes": [(LIGHT, "COUNT_OFFSET + 16", "COUNT_OFFSET + 4")],
    # The frame's passes.
    "depth hand-over missing": [(RENDERER, "GL_DEPTH_BUFFER_BIT, GL_NEAREST", "0, GL_NEAREST")],
    "sky writes depth": [(RENDERER, "glDepthMask(GL_FALSE);", "")],
    "G-buffer position at half precision": [(RENDERER, "UNIT_G_POSITION, GL_RGB32F",
                                             "UNIT_G_POSITION, GL_RGB16F")],
    # The sky in every direction.
    "sky faces +X and -X swapped": [
        (RENDERER, '"../resources/textures/skybox/px.jpg", "../resources/textures/skybox/nx.jpg"',
         '"../resources/textures/skybox/nx.jpg", "../resources/textures/skybox/px.jpg"')],
    "sky mirrored front to back": [
        (SKYBOX_VERT, "skyDirection = inPosition * -wRow.z",
         "skyDirection = vec3(inPosition.xy, -inPosition.z) * -wRow.z")],
    "sky colour channels swapped": [("shaders/skybox.frag", "texture(skybox, skyDirection).rgb",
                                     "texture(skybox, skyDirection).bgr")],
    "cube faces loaded in reverse": [
        (TEXTURES, "const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X + i;",
         "const GLenum face = GL_TEXTURE_CUBE_MAP_NEGATIVE_Z - i;")],
    # Light cube faces, with casters on every axis.
    "light cube faces routed to their twins": [
        ("shaders/point_shadow.geom", "gl_Layer = 6 * light_i + face;\n    gl_Position = p" + v,
         "gl_Layer = 6 * light_i + (face ^ 1);\n    gl_Position = p" + v) for v in "abc"],
    # Shadow culls, each against stages that cull nothing and against the picture.
    "light stage drops the faces turned away": [
        ("shaders/point_shadow.geom", "  vec3 x = vec3(da.x, db.x, dc.x),",
         "  if (dot(cross(b.xyz - a.xyz, c.xyz - a.xyz), -da) <= 0.0) return;\n"
         "  vec3 x = vec3(da.x, db.x, dc.x),")],
    "light stage bounding box half a texel off": [
        ("shaders/point_shadow.geom",
         "vec2 lo = vec2(min3(u), min3(v)) * HALF_SIZE + HALF_SIZE - 0.5;",
         "vec2 lo = vec2(min3(u), min3(v)) * HALF_SIZE + HALF_SIZE;")],
    "light stage side planes through the wrong texel centres": [
        ("shaders/point_shadow.geom", "const float EDGE = 1.0 - (0.5 - SNAP_MARGIN) / HALF_SIZE;",
         "const float EDGE = 1.0 - (1.0 - SNAP_MARGIN) / HALF_SIZE;")],
    "light stage reach without margin": [
        ("shaders/point_shadow.geom", "float reach = radius > 0.0 ? range + depthSlack + 3.0 * slack",
         "float reach = radius > 0.0 ? radius")],
    "light stage ignores rounding": [
        ("shaders/point_shadow.geom", "const float ROUNDING = 5e-7;", "const float ROUNDING = 0.0;")],
    "sun stage drops the faces turned away": [
        ("shaders/sun_shadow.geom", "  // Layers in increasing order;",
         "  if (dot(cross(b.xyz - a.xyz, c.xyz - a.xyz), sun.direction) <= 0.0) layers = 0u;\n"
         "  // Layers in increasing order;")],
    "sun stage coverage half a texel off": [
        ("shaders/sun_shadow.geom", "vec2 lo = min(min(a, b), c) * HALF_SIZE + HALF_SIZE - 0.5;",
         "vec2 lo = min(min(a, b), c) * HALF_SIZE + HALF_SIZE;")],
    "sun stage tests coverage on positions rounded apart from the emitted ones": [
        ("shaders/sun_shadow.geom", "  vec2 a0 = (vp0 * a).xy, b0 = (vp0 * b).xy, c0 = (vp0 * c).xy;",
         "  #define ROWS(m, p) vec2(dot(vec4(m[0][0], m[1][0], m[2][0], m[3][0]), p), "
         "dot(vec4(m[0][1], m[1][1], m[2][1], m[3][1]), p))\n"
         "  vec2 a0 = ROWS(vp0, a), b0 = ROWS(vp0, b), c0 = ROWS(vp0, c);"),
        ("shaders/sun_shadow.geom",
         "(cascade == 0 ? a0 : cascade == 1 ? a1 : cascade == 2 ? a2 : a3, (vp * a).zw)",
         "((vp * a).xy, (vp * a).zw)"),
        ("shaders/sun_shadow.geom",
         "(cascade == 0 ? b0 : cascade == 1 ? b1 : cascade == 2 ? b2 : b3, (vp * b).zw)",
         "((vp * b).xy, (vp * b).zw)"),
        ("shaders/sun_shadow.geom",
         "(cascade == 0 ? c0 : cascade == 1 ? c1 : cascade == 2 ? c2 : c3, (vp * c).zw)",
         "((vp * c).xy, (vp * c).zw)")],
    "sun pass clips casters sunward of its cascades": [
        (RENDERER, "  glEnable(GL_DEPTH_CLAMP);\n", "")],
    "sun pass leaves depth clamping on": [(RENDERER, "  glDisable(GL_DEPTH_CLAMP);\n", "")],
    "light stage culls for a wrong face size": [
        ("shaders/point_shadow.geom", "const float HALF_SIZE = 250.0;",
         "const float HALF_SIZE = 256.0;")],
    "sun stage culls for a wrong map size": [
        ("shaders/sun_shadow.geom", "const float HALF_SIZE = 512.0;",
         "const float HALF_SIZE = 500.0;")],
    "light shadow fragments discarded": [("shaders/point_shadow.frag", "void main() {}",
                                          "void main() { discard; }")],
    "cube lookup +Y face mirrored": [
        (LIGHTING_FRAG, "st = vec2(dir.x, dir.y > 0.0 ? dir.z : -dir.z);",
         "st = vec2(dir.x, dir.y > 0.0 ? -dir.z : dir.z);")],
    "cube lookup weights across": [
        (LIGHTING_FRAG, "return mix(mix(lit.w, lit.z, f.x), mix(lit.x, lit.y, f.x), f.y);",
         "return mix(mix(lit.w, lit.z, f.y), mix(lit.x, lit.y, f.y), f.x);")],
    "light shadow test inverted": [
        (LIGHTING_FRAG, "return step(scaled, vec4(POINT_NEAR * radius));",
         "return step(vec4(POINT_NEAR * radius), scaled);")],
    # Sun cascades, with casters where the demo has none, and the filter's weights.
    "sun shadow emits two cascades only": [
        ("shaders/sun_shadow.geom", "max_vertices = 12", "max_vertices = 6")],
    "shadow vertex stage ignores the model matrix": [
        ("shaders/sun_shadow.vert", "gl_Position = model * vec4(inPosition, 1.0);",
         "gl_Position = vec4(inPosition, 1.0);")],
    "depth-only fragments discarded": [("shaders/empty.frag", "void main() {}",
                                        "void main() { discard; }")],
    "sun lookup skips the first cascade": [(LIGHTING_FRAG, "int cascade = 0;\n  while",
                                            "int cascade = 1;\n  while")],
    "sun filter weights mirrored": [(LIGHTING_FRAG, "vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);",
                                     "vec4 wx = vec4(f.x, 1.0, 1.0, 1.0 - f.x);")],
    "sun filter rows weighted by the column fraction": [
        (LIGHTING_FRAG, "vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);",
         "vec4 wy = vec4(1.0 - f.x, 1.0, 1.0, f.x);")],
    "sun filter gather order": [(LIGHTING_FRAG, "dot(wx, vec4(l00.w, l00.z, l10.w, l10.z))",
                                 "dot(wx, vec4(l00.z, l00.w, l10.z, l10.w))")],
    # The lighting terms over their ranges (the lighting table).
    "spot cones' soft edge halved": [(LIGHTING_FRAG, "const float CONE_SOFT_EDGE = 10.0;",
                                      "const float CONE_SOFT_EDGE = 5.0;")],
    "spot cones narrower than the soft edge go negative": [
        (LIGHTING_FRAG, "cos(radians(max(angle - CONE_SOFT_EDGE, 0.0)))",
         "cos(radians(angle - CONE_SOFT_EDGE))")],
    "tone curve's shoulder reaches further": [
        (LIGHTING_FRAG, "over / (1.0 + over / (1.0 - KNEE))", "over / (1.0 + over / (1.2 - KNEE))")],
    "ambient sky colour greener": [(LIGHTING_FRAG, "vec3(0.42, 0.46, 0.55)", "vec3(0.42, 0.48, 0.55)")],
    "ambient hemisphere blend squeezed": [(LIGHTING_FRAG, "normal.y * 0.5 + 0.5",
                                           "normal.y * 0.4 + 0.5")],
    "light window squared instead of to the fourth": [
        (LIGHTING_FRAG, "1.0 - ratio * ratio * ratio * ratio", "1.0 - ratio * ratio")],
    "highlight normalisation capped lower": [
        (LIGHTING_FRAG, "(exponent + 8.0) / (8.0 * PI), 4.0)", "(exponent + 8.0) / (8.0 * PI), 3.0)")],
    "occlusion applied as its square root": [(LIGHTING_FRAG, "ambientLight * occlusion",
                                              "ambientLight * sqrt(occlusion)")],
    "slope bias grows too slowly towards grazing light": [
        (LIGHTING_FRAG, "return texelWorld * (1.0 + 1.5 * tanTheta);",
         "return texelWorld * (1.0 + 0.5 * tanTheta);")],
    "slope bias capped at a lower tangent": [
        (LIGHTING_FRAG, "min(sinTheta / max(cosTheta, 0.05), 8.0)",
         "min(sinTheta / max(cosTheta, 0.05), 4.0)")],
    "receiver offset does not grow towards grazing light": [
        (LIGHTING_FRAG, "normal * texelWorld * (0.5 + 1.5 * sinTheta)", "normal * texelWorld * 0.5")],
    "sun depth bias doubled": [
        (LIGHTING_FRAG, "slopeBias(texelWorld, cosTheta) * zScale * 0.5, 1.0)",
         "slopeBias(texelWorld, cosTheta) * zScale, 1.0)")],
    "light cube texel footprint halved": [(LIGHTING_FRAG, "float texelWorld = distance * 2.0 / size;",
                                           "float texelWorld = distance * 1.0 / size;")],
    # The sun's blend bands and map edges.
    "sun blend band narrowed": [(LIGHTING_FRAG, "CASCADE_BLEND = 0.15;", "CASCADE_BLEND = 0.1;")],
    "sun map edge cut hard": [
        (LIGHTING_FRAG,
         "weight = smoothstep(SUN_FILTER_MARGIN, SUN_FILTER_MARGIN + SUN_EDGE_FADE, fromEdge);",
         "weight = step(SUN_FILTER_MARGIN, fromEdge);")],
    "sun blend never reads the next cascade": [
        (LIGHTING_FRAG, "if (used < 3 && (1.0 - (1.0 - blend) * ownWeight) * left > 0.0) {",
         "if (used < cascade && (1.0 - (1.0 - blend) * ownWeight) * left > 0.0) {")],
    "sun band fades to lit where the next map does not reach": [
        (LIGHTING_FRAG, "float nextEnd = cascade < 3 ? mix(1.0, ownLit, ownWeight) : 1.0;",
         "float nextEnd = 1.0;")],
    "last sun band does not fade into no shadow": [
        (LIGHTING_FRAG, "float nextEnd = cascade < 3 ? mix(1.0, ownLit, ownWeight) : 1.0;",
         "float nextEnd = mix(1.0, ownLit, ownWeight);")],
    "sun term never falls back to the finer cascade": [
        (LIGHTING_FRAG, "finer = mix(1.0, value, weight);", "finer = 1.0;")],
    "sun receiver beyond the far plane not clamped": [
        (LIGHTING_FRAG, "min(coord.z - slopeBias(texelWorld, cosTheta) * zScale * 0.5, 1.0);",
         "coord.z - slopeBias(texelWorld, cosTheta) * zScale * 0.5;")],
    "sun highlights ignore the sun's shadow": [
        (LIGHTING_FRAG, "specularLight += sun.color * sunCos * lit * blinnPhong",
         "specularLight += sun.color * sunCos * blinnPhong")],
    "lights behind a surface subtract light": [
        (LIGHTING_FRAG, "    if (cosTheta <= 0.0) continue;\n", "")],
    "albedo decoded with a steeper sRGB fit": [
        ("shaders/gshader.frag", "c * 0.305306011 + 0.682171111", "c * 0.305306011 + 0.702171111")],
    "specular intensity weights green less": [
        ("shaders/gshader.frag", "vec3(0.2126, 0.7152, 0.0722)", "vec3(0.2126, 0.6152, 0.0722)")],
    "ambient reflectance clamped lower": [
        ("shaders/gshader.frag", "vec4(clamp(ambient, 0.0, 1.0),", "vec4(clamp(ambient, 0.0, 0.5),")],
    "occlusion blur window off by one texel": [
        ("shaders/ssaoBlur.frag", "vec2 lo = clamp(corner - 1.0, vec2(1.0), size - 3.0) / size;",
         "vec2 lo = clamp(corner, vec2(1.0), size - 3.0) / size;")],
    "camera far plane pulled in": [
        (CAMERA, "glm::radians(fov), aspect, 0.1f, 100.0f);", "glm::radians(fov), aspect, 0.1f, 90.0f);")],
    # Sun cascades under cameras moved off the origin and turned: the demo's start has its eye
    # in the plane through the origin across the view, where world z is the view depth.
    "sun cascade depth measured from the origin": [
        (LIGHTING_FRAG, "-(camera.view * vec4(worldPos, 1.0)).z", "-(camera.view * vec4(worldPos, 0.0)).z")],
    "sun cascade depth is world z": [
        (LIGHTING_FRAG, "-(camera.view * vec4(worldPos, 1.0)).z", "worldPos.z")],
    "sun cascade depth is the distance to the eye": [
        (LIGHTING_FRAG, "-(camera.view * vec4(worldPos, 1.0)).z", "length(worldPos - camera.position)")],
    "sun cascade depth through the transposed view": [
        (LIGHTING_FRAG, "-(camera.view * vec4(worldPos, 1.0)).z", "-(vec4(worldPos, 1.0) * camera.view).z")],
    "first sun band measured from depth 0": [
        (LIGHTING_FRAG, "const float CAMERA_NEAR = 0.1;", "const float CAMERA_NEAR = 0.0;")],
    "second sun band measured from the near plane": [
        (LIGHTING_FRAG, "float start = cascade == 0 ? CAMERA_NEAR", "float start = cascade <= 1 ? CAMERA_NEAR")],
    "sun band a share of its slice's far distance": [
        (LIGHTING_FRAG, "smoothstep(end - (end - start) * CASCADE_BLEND, end, viewDepth)",
         "smoothstep(end - end * CASCADE_BLEND, end, viewDepth)")],
    "sun cascades' far distances from the near plane on": [
        ("src/app/Programs.cpp", "&camera_cascade_distances[1]", "&camera_cascade_distances[0]")],
    "last sun cascade's far distance not passed": [
        ("src/app/Programs.cpp", "\"camera_cascade_distances\")), 4,",
         "\"camera_cascade_distances\")), 3,")],
    "camera view ignores the eye's z": [
        (CAMERA, "glm::translate(glm::mat4(1.0f), -p);",
         "glm::translate(glm::mat4(1.0f), glm::vec3(-p.x, -p.y, 0.0f));")],
    "camera view moves the eye before turning": [
        (CAMERA, "view = glm::mat4_cast(glm::conjugate(q)) * glm::translate(glm::mat4(1.0f), -p);",
         "view = glm::translate(glm::mat4(1.0f), -p) * glm::mat4_cast(glm::conjugate(q));")],
    "camera's cascade slices end short of their far distances": [
        (CAMERA, "aspect, camera_cascade_distances[i],\n                                       camera_cascade_distances[i + 1]);",
         "aspect, camera_cascade_distances[i],\n                                       camera_cascade_distances[i + 1] * 0.9f);")],
    # The other stages.
    "full-screen quad shrunk": [
        ("shaders/quad.vert", "gl_Position = vec4(inPosition.xy, 0.0, 1.0);",
         "gl_Position = vec4(inPosition.xy * 0.5, 0.0, 1.0);")],
    "texture coordinates swapped": [("shaders/gshader.vert", "texCoord = inTexCoord;",
                                     "texCoord = inTexCoord.yx;")],
    "ambient term from the diffuse texture": [
        ("shaders/gshader.frag", "srgbToLinear(texture(tex_ambient, texCoord).rgb)",
         "srgbToLinear(texture(tex_diffuse, texCoord).rgb)")],
    "surfaces seen from their back keep the front's normal": [
        ("shaders/gshader.frag", "if (dot(n, facing) < 0.0) n = -n;", "")],
    "two-sided normal turned by the winding": [
        ("shaders/gshader.frag", "if (dot(n, facing) < 0.0) n = -n;",
         "if (!gl_FrontFacing) n = -n;")],
    "normals transformed by the model matrix itself": [
        ("shaders/gshader.vert", "transpose(inverse(mat3(model))) * inNormal",
         "mat3(model) * inNormal")],
    "unset texture slots bound on the placeholder's unit": [
        ("src/scene/Model.cpp", "texture_diffuse.useOn(UNIT_DIFFUSE);", "texture_diffuse.use();"),
        ("src/scene/Model.cpp", "texture_ambient.useOn(UNIT_AMBIENT);", "texture_ambient.use();"),
        ("src/scene/Model.cpp", "texture_specular.useOn(UNIT_SPECULAR);",
         "texture_specular.use();")],
    "markers drawn without their model matrix": [
        ("shaders/bulb.vert", "gl_Position = camera.projection * camera.view * world;",
         "gl_Position = camera.projection * camera.view * vec4(inPosition, 1.0);")],
    "marker colour from the diffuse term": [
        ("shaders/bulb.frag", "vec3 color = material.ka * (0.6 + 0.4 * facing) + material.kd",
         "vec3 color = material.kd * (0.6 + 0.4 * facing) + material.ka")],
    # Scene graph and import.
    "texture coordinates read as three floats": [
        ("src/scene/Model.cpp", "glVertexAttribPointer(1, 2, GL_FLOAT",
         "glVertexAttribPointer(1, 3, GL_FLOAT")],
    "model matrix transposed": [("src/scene/Model.cpp", 'getUniformLoc("model")), 1, GL_FALSE,',
                                 'getUniformLoc("model")), 1, GL_TRUE,')],
    "imported v coordinate not flipped": [("src/scene/ObjImport.cpp", "(c[6], 1.0f - c[7])",
                                           "(c[6], c[7])")],
    "a position's earlier vertex forgotten at a seam": [
        ("src/scene/ObjWeld.cpp", "    table_.insert(previous, last.vertex);\n", "")],
    "equal positions under different indices kept apart": [
        ("src/scene/ObjWeld.cpp", "      classes_[i] = classes_[slots[s]];",
         "      classes_[i] = static_cast<uint32_t>(classCount_++);")],
    "generated normals smoothed across creases up to 120 degrees": [
        ("src/scene/ObjNormals.cpp", "glm::dot(face.normal, entries[e].normal) >= COS_CREASE",
         "glm::dot(face.normal, entries[e].normal) >= -COS_CREASE")],
    "every position's faces taken as within the crease angle": [
        ("src/scene/ObjNormals.cpp", "k - glm::length(glm::vec3(fan.unit[0]",
         "k - k * glm::length(glm::vec3(fan.unit[0]")],
    "generated normals not made unit length": [
        ("src/scene/ObjNormals.cpp", "    return v * (1.0f / std::sqrt(glm::dot(v, v)));", "    return v;")],
    "generated normals weighted alike, not by angle": [
        ("src/scene/ObjNormals.cpp", "fan.weighted += term.angle[j] * term.normal;",
         "fan.weighted += term.normal;")],
    "the faces at creases joined out of face order across threads' chunks": [
        ("src/scene/ObjNormals.cpp",
         "      for (const std::vector<Corner>& part : foundIn)\n"
         "        found.insert(found.end(), part.begin(), part.end());",
         "      for (auto part = foundIn.rbegin(); part != foundIn.rend(); ++part)\n"
         "        found.insert(found.end(), part->begin(), part->end());")],
    "a later chunk's error reported before the first's": [
        ("src/scene/ImportKernels.cpp",
         "  for (const std::exception_ptr& e : job.errors)\n    if (e) std::rethrow_exception(e);",
         "  for (auto e = job.errors.rbegin(); e != job.errors.rend(); ++e)\n"
         "    if (*e) std::rethrow_exception(*e);")],
    "a corner with a normal index given a generated normal": [
        ("src/scene/ObjNormals.cpp",
         "if (!FileNormals || reader_.lacksNormal(corner))", "if (true)")],
    "grandchildren miss a parent's change": [
        (NODE, "    child->parent_changed = true;\n    child->invalidateParent();\n  }\n}",
         "    child->parent_changed = true;\n  }\n}")],
    # Every edit of a node reaches every descendant, also once their matrices were built.
    "e_position does not flag the descendants": [
        (NODE, "Node::e_position() {\n  changed = true;\n  invalidateParent();",
         "Node::e_position() {\n  changed = true;")],
    "e_rotation does not flag the descendants": [
        (NODE, "Node::e_rotation() {\n  changed = true;\n  invalidateParent();",
         "Node::e_rotation() {\n  changed = true;")],
    "e_scale does not flag the descendants": [
        (NODE, "Node::e_scale() {\n  changed = true;\n  invalidateParent();",
         "Node::e_scale() {\n  changed = true;")],
    "re-parenting does not flag the descendants": [
        (NODE, "  parent_changed = true;\n  invalidateParent();\n}", "  parent_changed = true;\n}")],
    "assignment does not flag the children": [
        (NODE, "  invalidateParent();\n  return *this;", "  return *this;")],
    "a destroyed parent's grandchildren keep their world matrices": [
        (NODE, "    child->invalidateParent();\n  }\n  children.clear();",
         "  }\n  children.clear();")],
    "scene copy keeps links into the source's models": [
        ("src/scene/Scene.cpp", "if (move_pointer(element, src.models, models)) continue;",
         "if (&src == this) continue;")],
    # Scenes the demo does not build: parents that move, turn and scale, copied scenes,
    # other projections.
    "light record keeps the light's own position": [
        (LIGHT, "const glm::vec3 world(result_transform[3]);", "const glm::vec3 world(position);")],
    "light under a moved parent not sent again": [
        (LIGHT, "if (changed || parent_changed) uploadReq = true;",
         "if (changed) uploadReq = true;")],
    "spot axis ignores a turned parent": [
        (LIGHT, "glm::vec3(result_transform * glm::vec4(0, 0, 1, 0))",
         "glm::vec3(transform * glm::vec4(0, 0, 1, 0))")],
    "light faces centred on the light's own position": [
        (LIGHT, "const glm::vec3 p = record.position;", "const glm::vec3 p = position;")],
    "camera view ignores a parent's turn": [(CAMERA, "      q = glm::quat_cast(m) * q;\n", "")],
    "camera block carries the camera's own position": [
        (CAMERA, "data.position = eye;", "data.position = position;")],
    "copied scene's cameras keep their parents in the source": [
        ("src/scene/Scene.cpp", "  rebuild_Nodes_vector(cameras, src);\n", "")],
    "sky cube's far face with a corner moved in": [
        (RENDERER, "{1, 1, -1}, {-1, 1, -1},  // z = -1",
         "{0.9f, 0.9f, -1}, {-1, 1, -1},  // z = -1")],
    "occlusion samples projected by dividing by -z": [
        ("shaders/ssao.frag", "vec2 sampleUV = clip.xy / clip.w * 0.5 + 0.5;",
         "vec2 sampleUV = clip.xy / -samplePos.z * 0.5 + 0.5;")],
    "occlusion bias grows with an orthographic camera's distance": [
        ("shaders/ssao.frag", "float footprint = 2.0 * fragW /",
         "float footprint = 2.0 * -fragPos.z /")],
    # The sky in every direction mouse look reaches, pixel by pixel, and how often each pixel
    # is drawn: sky-cube corners moved along a face, off it inwards, outwards over a
    # neighbour and out along their own ray; the orthographic sky.
    "sky cube's top face with a corner moved along an edge": [
        (RENDERER, "{-1, 1, 1}, {-1, 1, -1},        // y = +1",
         "{-1, 1, 0.95f}, {-1, 1, -1},        // y = +1")],
    "sky cube's bottom face with a corner moved off it inwards": [
        (RENDERER, "{-1, -1, 1}, {1, -1, 1}}; // y = -1", "{-1, -1, 1}, {1, -1.05f, 1}}; // y = -1")],
    "sky cube's side face with a corner moved out over its neighbour": [
        (RENDERER, "{1, 1, -1}, {1, -1, -1},        // x = +1",
         "{0.95f, 1, -1}, {1, -1, -1},        // x = +1")],
    "sky cube's near face with a corner pulled out along its ray": [
        (RENDERER, "{1, -1, 1}, {-1, -1, 1},        // z = +1",
         "{1.1f, -1.1f, 1.1f}, {-1, -1, 1},        // z = +1")],
    "orthographic sky along each vertex's position": [
        (SKYBOX_VERT, "skyDirection = inPosition * -wRow.z - back * wRow.w;",
         "skyDirection = inPosition;")],
    "orthographic sky cube not enlarged to the view volume": [
        (SKYBOX_VERT, "float scale = max(1.0, wRow.w * length(halfExtent));", "float scale = 1.0;")],
    # Occlusion by value under orthographic cameras (and one perspective one): every pixel of
    # the raw and the blurred term against the formula, each of its terms changed.
    "occlusion view ray of an orthographic camera turns infinite": [
        (SSAO_FRAG, "vec3 viewRay = fragPos * -wRow.z - vec3(0.0, 0.0, wRow.w);",
         "vec3 viewRay = fragPos / -wRow.z;")],
    "occlusion view ray from the eye under an orthographic camera": [
        (SSAO_FRAG, "vec3 viewRay = fragPos * -wRow.z - vec3(0.0, 0.0, wRow.w);",
         "vec3 viewRay = fragPos;")],
    "occlusion footprint of half a pixel": [
        (SSAO_FRAG, "float footprint = 2.0 * fragW /", "float footprint = 1.0 * fragW /")],
    "occlusion slope taken as its sine": [
        (SSAO_FRAG, "sqrt(1.0 - cosView * cosView) / cosView;", "sqrt(1.0 - cosView * cosView);")],
    "occlusion grazing limit lowered": [
        (SSAO_FRAG, "normalize(viewRay))), 0.2);", "normalize(viewRay))), 0.1);")],
    "occlusion bias not relative to the radius": [
        (SSAO_FRAG, "float bias = ssaoBias() * ssaoRadius() +", "float bias = ssaoBias() +")],
    "occlusion bias a tenth larger": [
        (SSAO_FRAG, "float bias = ssaoBias() * ssaoRadius() +",
         "float bias = 1.1 * ssaoBias() * ssaoRadius() +")],
    "occlusion range weight dropped": [
        (SSAO_FRAG, "float range = smoothstep(0.0, 1.0, ssaoRadius() / abs(fragPos.z - sceneDepth));",
         "float range = 1.0;")],
    "occlusion range over twice the radius": [
        (SSAO_FRAG, "smoothstep(0.0, 1.0, ssaoRadius() / abs(",
         "smoothstep(0.0, 1.0, 2.0 * ssaoRadius() / abs(")],
    "occlusion samples a tenth farther out": [
        (SSAO_FRAG, "tbn * kernelSample(i) * ssaoRadius();",
         "tbn * kernelSample(i) * ssaoRadius() * 1.1;")],
    "occlusion tangent ignores the noise": [
        (SSAO_FRAG, "  if (dot(tangent, tangent) < 1e-6)\n", "  if (true)\n")],
    "occlusion dither order with two entries swapped": [
        (SSAO_FRAG, "int[16](0, 8, 2, 10,", "int[16](8, 0, 2, 10,")],
    "occlusion samples beyond the top and right edges wrap around": [
        (SSAO_FRAG, "clamp(sampleUV, halfTexel, 1.0 - halfTexel)", "clamp(sampleUV, 0.0, 1.0)")],
    "occlusion depth from the view's column": [
        (SSAO_FRAG, "vec4 depthRow = vec4(camera.view[0][2], camera.view[1][2], camera.view[2][2],",
         "vec4 depthRow = vec4(camera.view[2][0], camera.view[2][1], camera.view[2][2],")],
    "occlusion from background texels": [
        (SSAO_FRAG, "    if (dot(sceneWorld, sceneWorld) == 0.0) continue;\n", "")],
    "occlusion blur over fifteen texels": [
        ("shaders/ssaoBlur.frag", "occlusionOut = dot(sum, vec4(1.0 / 16.0));",
         "occlusionOut = dot(sum, vec4(1.0 / 15.0));")],
    # GPU wrappers: state that only a later use shows.
    "vertex array copy not counted": [
        (BUFFERS, "VAO::VAO(const VAO& other) : handler(other.handler) {\n"
         "  ++handler_count[handler];", "VAO::VAO(const VAO& other) : handler(other.handler) {")],
    "uniform buffer bound one point off": [(BUFFERS, "glBindBufferBase(type, binding, handler);",
                                            "glBindBufferBase(type, binding + 1, handler);")],
    "texture copy not counted": [
        (TEXTURES, "type(other.type) {\n  ++handler_count[static_cast<int>(handler)];\n}",
         "type(other.type) {\n}")],
    "texture assignment keeps its own unit": [(TEXTURES, "  type = other.type;\n}", "}")],
    "cube-map array bound as a cube map": [
        (TEXTURES, "glBindTexture(GL_TEXTURE_CUBE_MAP_ARRAY, handler);",
         "glBindTexture(GL_TEXTURE_CUBE_MAP, handler);")],
    "assigned program keeps the old locations": [(PROGRAM, "    uniformLocations.clear();\n", "")],
    "samplers numbered from 1": [(PROGRAM, "getUniformLoc(names[i])), i);",
                                  "getUniformLoc(names[i])), i + 1);")],
    "sun shadow unit shared with the light cubes": [
        ("src/gpu/Slots.h", "UNIT_SUN_SHADOW = 4;", "UNIT_SUN_SHADOW = 5;")],
    # Gaps a random sample found: a limit no test reached, a table's growth, an empty image that
    # crashed the writer instead of failing the comparison, the ends of the lights' upload span.
    "a position of 257 to 384 faces still compared for creases": [
        ("src/scene/ObjNormals.cpp", "MAX_COMPARED_FACES = 256.0f;", "MAX_COMPARED_FACES = 384.0f;")],
    "the seam table's vertices dropped when it grows": [
        ("src/scene/ObjWeld.cpp", "    slots_[i] = s;\n", "")],
    "pass images sized from a texture level that does not exist": [
        ("src/support/PassImages.cpp",
         "glGetTextureLevelParameteriv(view.texture, 0, GL_TEXTURE_WIDTH",
         "glGetTextureLevelParameteriv(view.texture, 1, GL_TEXTURE_WIDTH")],
    "a span of changed lights ending at light 0 not sent": [
        (LIGHT, "    if (last >= 0)", "    if (last > 0)")],
    # Ends of ranges only grazing light and extreme materials reach: the slope bias's cap past
    # 83 degrees off the normal (casters facing the light), specular powers past the G-buffer's
    # half-float range.
    "slope bias uncapped at grazing light": [
        (LIGHTING_FRAG, "min(sinTheta / max(cosTheta, 0.05), 8.0)", "sinTheta / max(cosTheta, 0.05)")],
    "slope bias capped a little lower": [
        (LIGHTING_FRAG, "min(sinTheta / max(cosTheta, 0.05), 8.0)",
         "min(sinTheta / max(cosTheta, 0.05), 6.0)")],
    "slope bias capped a little higher": [
        (LIGHTING_FRAG, "min(sinTheta / max(cosTheta, 0.05), 8.0)",
         "min(sinTheta / max(cosTheta, 0.05), 12.0)")],
    "specular power stored unclamped": [
        ("shaders/gshader.frag", "clamp(material.p, 0.0, MAX_HALF)", "material.p")],
    "negative specular power stored": [
        ("shaders/gshader.frag", "clamp(material.p, 0.0, MAX_HALF)", "min(material.p, MAX_HALF)")],
    "specular power clamped short of the half-float maximum": [
        ("shaders/gshader.frag", "const float MAX_HALF = 65504.0;", "const float MAX_HALF = 65000.0;")],
    # Gaps a second random sample found: the record a destroyed light leaves past the count, a
    # target that leaves its framebuffer bound, a model's folder, a child's last short read,
    # faces exactly at the crease angle, creases counted past the first 64 classes, the cull's
    # rounding slack on the negative side of the axes, a texture that is a folder, a pass image
    # left out, an import that never uses its threads.
    "the light past the count shines": [
        (LIGHTING_FRAG, "for (int i = 0; i < pool.count; ++i)", "for (int i = 0; i <= pool.count; ++i)")],
    "the G-buffer leaves its framebuffer bound": [
        (RENDERER, "  gbuffer.assignRenderBuffer(gbufferDepth.getHandler(), GL_DEPTH_ATTACHMENT);\n"
         "  FBO::useDefault(GL_FRAMEBUFFER);\n",
         "  gbuffer.assignRenderBuffer(gbufferDepth.getHandler(), GL_DEPTH_ATTACHMENT);\n")],
    "a model's folder cut at its first character": [
        (DEMO, "objPath.substr(0, slash + 1)", "objPath.substr(0, 1)")],
    "a child's one-byte read dropped": [
        ("src/support/Process.cpp", "if (n > 0)", "if (n > 1)")],
    "faces exactly 60 degrees apart creased": [
        ("src/scene/ObjNormals.cpp", "entries[e].normal) >= COS_CREASE)",
         "entries[e].normal) > COS_CREASE)")],
    "the first word of crease bits left out of the ranks": [
        ("src/scene/ImportKernels.h", "for (size_t w = 0; w < bits.size(); ++w) {\n      ranks_[w]",
         "for (size_t w = 1; w < bits.size(); ++w) {\n      ranks_[w]")],
    "the light cubes' rounding slack taken from signed coordinates": [
        ("shaders/point_shadow.geom", "max(max(abs(a.xyz), abs(b.xyz)), abs(c.xyz))",
         "max(max(a.xyz, b.xyz), c.xyz)"),
        ("shaders/point_shadow.geom", "max3(abs(light))", "max3(light)")],
    "a texture that is a folder staged as one": [
        ("src/support/ModelStage.cpp", "return fs::is_regular_file(path, error) && std::ifstream(path).is_open();",
         "return fs::is_regular_file(path, error) || std::ifstream(path).is_open();")],
    "the final picture left out of the pass images": [
        ("src/support/PassImages.cpp",
         "  views.push_back(\n      {Pass::MARKERS, \"final\"", "  if (false) views.push_back(\n      {Pass::MARKERS, \"final\"")],
    "a machine's threads never used": [
        ("src/scene/ImportKernels.cpp", "if (threads_ == 1) return 1;", "if (threads_ != 0) return 1;")],
}
