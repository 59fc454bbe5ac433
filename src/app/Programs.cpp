#include "app/Programs.h"

#include "view/Camera.h"

namespace {
// Only the far bounds of the four cascades: the first near bound is the camera's near plane.
void setCascadeDistances(ShaderProgram& program) {
  glUniform1fv(static_cast<GLint>(program.getUniformLoc("camera_cascade_distances")), 4,
               &camera_cascade_distances[1]);
}

// In ProgramId order.
const ProgramRecipe RECIPES[] = {
    {"gShader",
     "shaders/gshader.vert",
     nullptr,
     "shaders/gshader.frag",
     {"tex_diffuse", "tex_ambient", "tex_specular"}},
    {"lightingShader",
     "shaders/quad.vert",
     nullptr,
     "shaders/lighting.frag",
     {"gPosition", "gNormal", "gDiffuseP", "gAmbientSpecular", "sunShadowDepth", "pointShadowDepth",
      "ssao"},
     setCascadeDistances},
    {"sunShadowShader",
     "shaders/sun_shadow.vert",
     "shaders/sun_shadow.geom",
     "shaders/empty.frag",
     {}},
    {"pointShadowShader",
     "shaders/sun_shadow.vert",
     "shaders/point_shadow.geom",
     "shaders/point_shadow.frag",
     {}},
    {"ssaoShader",
     "shaders/quad.vert",
     nullptr,
     "shaders/ssao.frag",
     {"gPosition", "gNormal", "noise"}},
    // No sampler assignment: its input stays on unit 0, where the blur pass binds ssaoRaw.
    {"ssaoBlurShader", "shaders/quad.vert", nullptr, "shaders/ssaoBlur.frag", {}},
    {"bulbShader", "shaders/bulb.vert", nullptr, "shaders/bulb.frag", {}},
    {"skyboxShader", "shaders/skybox.vert", nullptr, "shaders/skybox.frag", {"skybox"}},
};
}  // namespace

// Binds only to an array of exactly PROGRAM_COUNT rows: a missing or extra one does not compile.
const ProgramRecipe (&PROGRAM_RECIPES)[PROGRAM_COUNT] = RECIPES;

ShaderProgram makeProgram(const ProgramRecipe& recipe) {
  ShaderProgram program;
  program.load(GL_VERTEX_SHADER, recipe.vertex);
  if (recipe.geometry) program.load(GL_GEOMETRY_SHADER, recipe.geometry);
  program.load(GL_FRAGMENT_SHADER, recipe.fragment);
  program.link();
  program.bindTextures(recipe.samplers.data(), static_cast<int>(recipe.samplers.size()));
  if (recipe.setUp) recipe.setUp(program);
  return program;
}
