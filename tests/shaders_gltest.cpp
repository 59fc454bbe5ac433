// The stage files under shaders/ against the C++ side: every program, built from the renderer's
// own recipes, links, reads the uniform blocks it should at their bindings within the buffers
// the renderer creates, and names the samplers and uniforms the renderer sets; and each block
// declaration reads back exactly the bytes of its C++ record.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "app/Programs.h"
#include "app/Ssao.h"
#include "gl_fixture.h"
#include "gpu/ShaderProgram.h"
#include "gpu/Slots.h"
#include "scene/Model.h"
#include "view/Camera.h"
#include "view/Light.h"
#include "view/Sun.h"

namespace {

std::string shaderPath(const std::string& name) {
  return std::string(SHADER_DIR) + "/" + name;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Each block: its GLSL block name, the marker name around its declaration, the binding the
// renderer uploads it to and the size of the buffer it creates there.
struct BlockInfo {
  const char* glslName;
  const char* marker;
  int binding;
  int bufferSize;
};
const std::vector<BlockInfo>& blocks() {
  static const std::vector<BlockInfo> table = {
      {"Camera", "camera", BINDING_CAMERA, CAMERA_BUFFER_SIZE},
      {"Material", "material", BINDING_MATERIAL, static_cast<int>(sizeof(Material))},
      {"Lights", "lights", BINDING_LIGHTS, Light::getUBOsize()},
      {"Sun", "sun", BINDING_SUN, static_cast<int>(sizeof(Sun))},
      {"SSAO", "ssao", BINDING_SSAO, static_cast<int>(sizeof(SSAO_data))},
  };
  return table;
}

// The text between "// block:NAME begin" and "// block:NAME end", or "" without markers.
std::string extractBlock(const std::string& source, const std::string& marker) {
  const std::string begin = "// block:" + marker + " begin";
  const std::string end = "// block:" + marker + " end";
  size_t from = source.find(begin);
  if (from == std::string::npos) return "";
  from += begin.size();
  size_t to = source.find(end, from);
  if (to == std::string::npos) return "";
  return source.substr(from, to - from);
}

struct UniformExpectation {
  const char* name;  // as glGetActiveUniform reports it
  GLenum type;
  int size;
};

// What the renderer relies on in each program it builds, by recipe name.
struct ProgramExpectation {
  std::set<std::string> blocks;  // GLSL block names that must be active
  std::vector<UniformExpectation> uniforms;
};

const std::map<std::string, ProgramExpectation>& expectations() {
  static const std::map<std::string, ProgramExpectation> table = {
      {"gShader",
       {{"Camera", "Material"},
        {{"tex_diffuse", GL_SAMPLER_2D, 1},
         {"tex_ambient", GL_SAMPLER_2D, 1},
         {"tex_specular", GL_SAMPLER_2D, 1},
         {"model", GL_FLOAT_MAT4, 1}}}},
      {"lightingShader",
       {{"Camera", "Lights", "Sun"},
        {{"gPosition", GL_SAMPLER_2D, 1},
         {"gNormal", GL_SAMPLER_2D, 1},
         {"gDiffuseP", GL_SAMPLER_2D, 1},
         {"gAmbientSpecular", GL_SAMPLER_2D, 1},
         // Raw depth reads: a shadow sampler type would need a comparison mode the maps lack.
         {"sunShadowDepth", GL_SAMPLER_2D_ARRAY, 1},
         {"pointShadowDepth", GL_SAMPLER_CUBE_MAP_ARRAY, 1},
         {"ssao", GL_SAMPLER_2D, 1},
         {"camera_cascade_distances[0]", GL_FLOAT, 4}}}},
      {"sunShadowShader", {{"Sun"}, {{"model", GL_FLOAT_MAT4, 1}}}},
      {"pointShadowShader", {{"Lights"}, {{"model", GL_FLOAT_MAT4, 1}, {"light_i", GL_INT, 1}}}},
      {"ssaoShader",
       {{"Camera", "SSAO"},
        {{"gPosition", GL_SAMPLER_2D, 1},
         {"gNormal", GL_SAMPLER_2D, 1},
         {"noise", GL_SAMPLER_2D, 1}}}},
      // Its one sampler is never assigned and must read unit 0.
      {"ssaoBlurShader", {{}, {}}},
      {"bulbShader",
       {{"Camera", "Material"},
        {{"model", GL_FLOAT_MAT4, 1}, {"angle", GL_FLOAT, 1}, {"direction", GL_FLOAT_VEC3, 1}}}},
      {"skyboxShader", {{"Camera"}, {{"skybox", GL_SAMPLER_CUBE, 1}}}},
  };
  return table;
}

// The stage files the recipes name, each once, as the renderer loads them (from the run folder).
std::vector<std::string> stageFiles() {
  std::set<std::string> files;
  for (const ProgramRecipe& recipe : PROGRAM_RECIPES)
    for (const char* file : {recipe.vertex, recipe.geometry, recipe.fragment})
      if (file) files.insert(file);
  return {files.begin(), files.end()};
}

class ShaderFilesTest : public GLTest {
 protected:
  static const ProgramExpectation& expected(const ProgramRecipe& recipe) {
    static const ProgramExpectation none;
    auto found = expectations().find(recipe.name);
    if (found != expectations().end()) return found->second;
    ADD_FAILURE() << "no expectations for " << recipe.name;
    return none;
  }
};

TEST_F(ShaderFilesTest, EveryProgramLinksFromTheStageFiles) {
  for (const ProgramRecipe& recipe : PROGRAM_RECIPES) {
    SCOPED_TRACE(recipe.name);
    ShaderProgram built = makeProgram(recipe);
    GLint linked = GL_FALSE;
    glGetProgramiv(built.getHandler(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(linked, GL_TRUE) << "the driver's log is on standard output";
  }
  std::set<std::string> recipes;
  for (const ProgramRecipe& recipe : PROGRAM_RECIPES) recipes.insert(recipe.name);
  for (const auto& entry : expectations())
    EXPECT_EQ(recipes.count(entry.first), 1u) << entry.first << " is no recipe of the renderer";
}

// A block the renderer never fills, a wrong binding or a declaration larger than the buffer
// behind it all read garbage without any GL error.
TEST_F(ShaderFilesTest, BlocksAreTheExpectedOnesAtTheirBindingsWithinTheirBuffers) {
  std::map<std::string, BlockInfo> known;
  for (const BlockInfo& block : blocks()) known.emplace(block.glslName, block);

  for (const ProgramRecipe& recipe : PROGRAM_RECIPES) {
    SCOPED_TRACE(recipe.name);
    ShaderProgram built = makeProgram(recipe);
    GLuint handle = built.getHandler();
    GLint count = 0;
    glGetProgramiv(handle, GL_ACTIVE_UNIFORM_BLOCKS, &count);
    std::set<std::string> active;
    for (GLint i = 0; i < count; ++i) {
      char name[128] = {};
      glGetActiveUniformBlockName(handle, static_cast<GLuint>(i), sizeof name, nullptr, name);
      active.insert(name);
      auto found = known.find(name);
      if (found == known.end()) {
        ADD_FAILURE() << "unknown uniform block " << name;
        continue;
      }
      GLint size = 0;
      GLint binding = -1;
      glGetActiveUniformBlockiv(handle, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_DATA_SIZE, &size);
      glGetActiveUniformBlockiv(handle, static_cast<GLuint>(i), GL_UNIFORM_BLOCK_BINDING, &binding);
      EXPECT_EQ(binding, found->second.binding) << name;
      EXPECT_LE(size, found->second.bufferSize) << name;
    }
    EXPECT_EQ(active, expected(recipe).blocks);
  }
}

// The renderer sets these by name; a misspelt or retyped one is silently ignored by GL. Every
// sampler a recipe assigns must be among them.
TEST_F(ShaderFilesTest, ProgramsDeclareTheUniformsTheRendererSets) {
  for (const ProgramRecipe& recipe : PROGRAM_RECIPES) {
    SCOPED_TRACE(recipe.name);
    ShaderProgram built = makeProgram(recipe);
    GLuint handle = built.getHandler();
    GLint count = 0;
    glGetProgramiv(handle, GL_ACTIVE_UNIFORMS, &count);
    std::map<std::string, std::pair<GLenum, int>> active;
    for (GLint i = 0; i < count; ++i) {
      char name[128] = {};
      GLint size = 0;
      GLenum type = 0;
      glGetActiveUniform(handle, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
      active[name] = {type, size};
    }
    std::set<std::string> listed;
    for (const UniformExpectation& uniform : expected(recipe).uniforms) {
      listed.insert(uniform.name);
      auto found = active.find(uniform.name);
      if (found == active.end()) {
        ADD_FAILURE() << "no active uniform " << uniform.name;
        continue;
      }
      EXPECT_EQ(found->second.first, uniform.type) << uniform.name;
      EXPECT_EQ(found->second.second, uniform.size) << uniform.name;
    }
    for (const char* sampler : recipe.samplers)
      EXPECT_EQ(listed.count(sampler), 1u) << "the recipe assigns " << sampler;
  }
}

// The layout tests paste a block's declaration out of the stage files; that is only worth
// something if every stage declaring the block uses that one text. The same holds for the
// shadow-cull tests' reference stages, which read the blocks the real ones read.
TEST_F(ShaderFilesTest, EveryStageDeclaresABlockWithTheSameMarkedText) {
  std::vector<std::string> files = stageFiles();
  files.push_back(FIXTURE_DIR "/shaders/sun_shadow_every_layer.geom");
  files.push_back(FIXTURE_DIR "/shaders/point_shadow_every_face.geom");
  for (const BlockInfo& block : blocks()) {
    SCOPED_TRACE(block.glslName);
    std::string reference;
    int declaring = 0;
    for (const std::string& file : files) {
      std::string source = slurp(file);
      ASSERT_FALSE(source.empty()) << file;
      bool declares =
          source.find(std::string("uniform ") + block.glslName + " {") != std::string::npos;
      std::string text = extractBlock(source, block.marker);
      if (!declares) continue;
      ++declaring;
      EXPECT_FALSE(text.empty()) << file << " declares the block outside the markers";
      if (reference.empty()) reference = text;
      EXPECT_EQ(text, reference) << file << " differs from the first declaration";
    }
    EXPECT_GT(declaring, 0);
  }
}

// The text of the function that starts with `signature`, up to its closing brace at the start
// of a line, or "" when the file has no such function.
std::string extractFunction(const std::string& source, const std::string& signature) {
  const size_t first = source.find(signature);
  if (first == std::string::npos) return "";
  const size_t last = source.find("\n}\n", first);
  return last == std::string::npos ? "" : source.substr(first, last + 3 - first);
}

// Renders one float per texel, k = y * WIDTH + x, from `float fetch(int k)` in `fetchSource`
// placed after `declarations`. Leaves the default framebuffer bound and the viewport 800 x 600.
std::vector<float> renderFloats(const std::string& declarations, const std::string& fetchSource,
                                int count) {
  constexpr int WIDTH = 128;
  const int height = (count + WIDTH - 1) / WIDTH;
  const std::string vertex =
      "#version 460 core\n"
      "void main() {\n"
      "  vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
      "  gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
      "}\n";
  const std::string fragment = "#version 460 core\n" + declarations + "\n" + fetchSource +
                               "\nout vec4 result;\n"
                               "void main() {\n"
                               "  int k = int(gl_FragCoord.y) * " +
                               std::to_string(WIDTH) +
                               " + int(gl_FragCoord.x);\n"
                               "  result = vec4(fetch(k), 0.0, 0.0, 1.0);\n"
                               "}\n";
  GLuint program = buildProgram(vertex, fragment);

  GLuint target = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, WIDTH, height, 0, GL_RGBA, GL_FLOAT, nullptr);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  GLuint vao = 0;
  glGenVertexArrays(1, &vao);
  glBindVertexArray(vao);

  glViewport(0, 0, WIDTH, height);
  glClearColor(-1.0f, -1.0f, -1.0f, -1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  std::vector<float> rgba = readPixels(0, 0, WIDTH, height);
  std::vector<float> values(static_cast<size_t>(count));
  for (int k = 0; k < count; ++k) values[static_cast<size_t>(k)] = rgba[static_cast<size_t>(k) * 4];

  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, 800, 600);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glBindVertexArray(0);
  glDeleteVertexArrays(1, &vao);
  glDeleteFramebuffers(1, &framebuffer);
  glDeleteTextures(1, &target);
  glUseProgram(0);
  glDeleteProgram(program);
  return values;
}

// renderFloats after the marked declaration of `marker` taken from `file`, with the given
// bytes in a buffer of `bufferSize` at `binding`.
std::vector<float> readBack(const char* file, const char* marker, const std::string& fetchSource,
                            int count, const std::vector<std::pair<const void*, int>>& pieces,
                            const std::vector<int>& offsets, int bufferSize, int binding) {
  std::string declaration = extractBlock(slurp(shaderPath(file)), marker);
  EXPECT_FALSE(declaration.empty()) << "no marked " << marker << " block in " << file;

  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glBindBuffer(GL_UNIFORM_BUFFER, buffer);
  std::vector<unsigned char> zeros(static_cast<size_t>(bufferSize), 0);
  glBufferData(GL_UNIFORM_BUFFER, bufferSize, zeros.data(), GL_STATIC_DRAW);
  for (size_t i = 0; i < pieces.size(); ++i)
    glBufferSubData(GL_UNIFORM_BUFFER, offsets[i], pieces[i].second, pieces[i].first);
  glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer);

  std::vector<float> values = renderFloats(declaration, fetchSource, count);
  glDeleteBuffers(1, &buffer);
  return values;
}

// Distinct, exactly representable values in the order the fetch functions read them.
class Values {
 public:
  float next() {
    current += 0.25f;
    expected.push_back(current);
    return current;
  }
  void fill(float* data, int n) {
    for (int i = 0; i < n; ++i) data[i] = next();
  }
  void fill(glm::vec3& v) { fill(&v.x, 3); }
  void fill(glm::vec2& v) { fill(&v.x, 2); }
  void fill(glm::mat4& m) {
    for (int column = 0; column < 4; ++column) fill(&m[column].x, 4);
  }
  void expectInt(int value) { expected.push_back(static_cast<float>(value)); }
  std::vector<float> expected;

 private:
  float current = 1.0f;
};

void expectValues(const std::vector<float>& actual, const std::vector<float>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  int mismatches = 0;
  for (size_t k = 0; k < expected.size(); ++k)
    if (actual[k] != expected[k] && ++mismatches <= 10)
      ADD_FAILURE() << "value " << k << ": shader read " << actual[k] << ", record holds "
                    << expected[k];
  EXPECT_EQ(mismatches, 0);
}

TEST_F(ShaderFilesTest, CameraBlockReadsTheCameraRecord) {
  Values values;
  CameraData record;
  values.fill(record.projection);
  values.fill(record.view);
  values.fill(record.position);
  // The renderer writes the record into a buffer rounded up to the std140 size.
  std::vector<float> read =
      readBack("lighting.frag", "camera",
               "float fetch(int k) {\n"
               "  if (k < 16) return camera.projection[k / 4][k % 4];\n"
               "  if (k < 32) return camera.view[(k - 16) / 4][(k - 16) % 4];\n"
               "  return camera.position[k - 32];\n"
               "}\n",
               35, {{&record, sizeof record}}, {0}, CAMERA_BUFFER_SIZE, BINDING_CAMERA);
  expectValues(read, values.expected);
}

TEST_F(ShaderFilesTest, MaterialBlockReadsTheMaterialRecord) {
  Values values;
  Material record;
  values.fill(record.ka);
  values.fill(record.kd);
  values.fill(record.ks);
  record.p = values.next();
  std::vector<float> read =
      readBack("gshader.frag", "material",
               "float fetch(int k) {\n"
               "  if (k < 3) return material.ka[k];\n"
               "  if (k < 6) return material.kd[k - 3];\n"
               "  if (k < 9) return material.ks[k - 6];\n"
               "  return material.p;\n"
               "}\n",
               10, {{&record, sizeof record}}, {0}, sizeof record, BINDING_MATERIAL);
  expectValues(read, values.expected);
}

TEST_F(ShaderFilesTest, LightsBlockReadsEveryRecordAndTheCount) {
  constexpr int FLOATS_PER_RECORD = 3 * 4 + 1 + 6 * 16;
  Values values;
  std::vector<LightData> records(Light::MAX_LIGHTS);
  for (LightData& record : records) {
    values.fill(record.position);
    values.fill(record.color);
    values.fill(record.attenuation);
    values.fill(record.direction);
    record.angle = values.next();
    for (glm::mat4& face : record.vp) values.fill(face);
  }
  const int count = 53;
  values.expectInt(count);
  const std::string fetch =
      "float fetch(int k) {\n"
      "  if (k == 64 * " +
      std::to_string(FLOATS_PER_RECORD) +
      ") return float(pool.count);\n"
      "  int i = k / " +
      std::to_string(FLOATS_PER_RECORD) +
      ";\n"
      "  int j = k % " +
      std::to_string(FLOATS_PER_RECORD) +
      ";\n"
      "  if (j < 3) return pool.lights[i].position[j];\n"
      "  if (j < 6) return pool.lights[i].color[j - 3];\n"
      "  if (j < 9) return pool.lights[i].attenuation[j - 6];\n"
      "  if (j < 12) return pool.lights[i].direction[j - 9];\n"
      "  if (j == 12) return pool.lights[i].angle;\n"
      "  int m = j - 13;\n"
      "  return pool.lights[i].vp[m / 16][(m % 16) / 4][m % 4];\n"
      "}\n";
  // Uploaded the way Light::upload does: the records from offset 0, the count after them.
  std::vector<float> read =
      readBack("lighting.frag", "lights", fetch, Light::MAX_LIGHTS * FLOATS_PER_RECORD + 1,
               {{records.data(), static_cast<int>(records.size() * sizeof(LightData))},
                {&count, sizeof count}},
               {0, Light::COUNT_OFFSET}, Light::getUBOsize(), BINDING_LIGHTS);
  expectValues(read, values.expected);
}

// Sun keeps its fields private; their offsets come from the accessors on Sun::instance, and
// the test writes a separate image at those offsets instead of touching the real sun.
TEST_F(ShaderFilesTest, SunBlockReadsTheSunRecord) {
  const Sun* sun = Sun::get();
  auto offsetOf = [sun](const void* field) {
    return static_cast<size_t>(static_cast<const char*>(field) -
                               reinterpret_cast<const char*>(sun));
  };
  std::vector<unsigned char> image(sizeof(Sun), 0);
  Values values;
  auto put = [&image](size_t offset, const float* data, size_t n) {
    std::memcpy(image.data() + offset, data, n * sizeof(float));
  };
  glm::vec3 direction, color;
  values.fill(direction);
  values.fill(color);
  put(offsetOf(&sun->c_direction()), &direction.x, 3);
  put(offsetOf(&sun->c_color()), &color.x, 3);
  for (int cascade = 0; cascade < 4; ++cascade) {
    glm::mat4 vp;
    values.fill(vp);
    put(offsetOf(&sun->c_vp(cascade)), &vp[0].x, 16);
  }
  std::vector<float> read = readBack("lighting.frag", "sun",
                                     "float fetch(int k) {\n"
                                     "  if (k < 3) return sun.direction[k];\n"
                                     "  if (k < 6) return sun.color[k - 3];\n"
                                     "  int m = k - 6;\n"
                                     "  return sun.vp[m / 16][(m % 16) / 4][m % 4];\n"
                                     "}\n",
                                     6 + 4 * 16, {{image.data(), static_cast<int>(image.size())}},
                                     {0}, sizeof(Sun), BINDING_SUN);
  expectValues(read, values.expected);
}

// The kernel's 12-byte stride has no std140 form; this reads it through the stage's own
// accessor, so a wrong index split in kernelSample() shows up here.
TEST_F(ShaderFilesTest, SsaoBlockReadsTheRecordWithItsPackedKernel) {
  Values values;
  SSAO_data record;
  record.radius = values.next();
  record.bias = values.next();
  record.kernel_size = 37;
  values.expectInt(record.kernel_size);
  values.fill(record.noise_scale);
  for (glm::vec3& sample : record.kernel) values.fill(sample);
  std::vector<float> read =
      readBack("ssao.frag", "ssao",
               "float fetch(int k) {\n"
               "  if (k == 0) return ssaoRadius();\n"
               "  if (k == 1) return ssaoBias();\n"
               "  if (k == 2) return float(ssaoKernelSize());\n"
               "  if (k < 5) return ssaoNoiseScale()[k - 3];\n"
               "  int m = k - 5;\n"
               "  return kernelSample(m / 3)[m % 3];\n"
               "}\n",
               5 + 64 * 3, {{&record, sizeof record}}, {0}, sizeof record, BINDING_SSAO);
  expectValues(read, values.expected);
}

// The G-buffer stage decodes colour images and the lighting stage encodes the picture with fits
// of the sRGB curve; both must stay close to it, and an 8-bit value decoded and encoded again
// must come back within a step or two.
TEST_F(ShaderFilesTest, ColourCurvesFollowSrgb) {
  const std::string decode =
      extractFunction(slurp(shaderPath("gshader.frag")), "vec3 srgbToLinear(vec3 c)");
  const std::string encode =
      extractFunction(slurp(shaderPath("lighting.frag")), "vec3 linearToSrgb(vec3 c)");
  ASSERT_FALSE(decode.empty());
  ASSERT_FALSE(encode.empty());
  auto exactDecode = [](double s) {
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  // k < 256: the decoded 8-bit value k; from 256: the encoding of the exact decoding of k - 256.
  std::vector<float> exact(256);
  for (int k = 0; k < 256; ++k) exact[static_cast<size_t>(k)] = float(exactDecode(k / 255.0));
  std::string table = "const float EXACT[256] = float[256](";
  for (int k = 0; k < 256; ++k) table += (k ? ", " : "") + std::to_string(exact[size_t(k)]);
  table += ");\n";
  std::vector<float> read = renderFloats(decode + encode + table,
                                         "float fetch(int k) {\n"
                                         "  if (k < 256) return srgbToLinear(vec3(k / 255.0)).g;\n"
                                         "  return linearToSrgb(vec3(EXACT[k - 256])).g;\n"
                                         "}\n",
                                         512);
  for (int k = 0; k < 256; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(read[size_t(k)], exactDecode(k / 255.0), 0.002);
    EXPECT_NEAR(read[size_t(256 + k)] * 255.0f, float(k), k < 5 ? 2.0f : 1.0f);
  }
}

}  // namespace
