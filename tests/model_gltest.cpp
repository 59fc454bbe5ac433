#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "gl_fixture.h"
#include "gpu/Slots.h"
#include "scene/Model.h"
#include "scene/Sphere.h"

namespace {

// No camera is involved: with an identity matrix the positions are already clip coordinates, so
// corners at -1 and 1 reach the edges of the target.
const char* FLAT_VERTEX = R"(#version 460 core
layout(location = 0) in vec3 position;
uniform mat4 model;
void main() { gl_Position = model * vec4(position, 1.0); }
)";
const char* WHITE_FRAGMENT = R"(#version 460 core
out vec4 color;
void main() { color = vec4(1.0); }
)";

// An 8 x 8 colour target to draw into, and a query that counts what a draw emits.
class ModelGL : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;  // no usable context: nothing to set up
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &rbo);
    glBindRenderbuffer(GL_RENDERBUFFER, rbo);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 8, 8);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rbo);
    glViewport(0, 0, 8, 8);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    // load() is given a path, so the source text goes through a temporary file first.
    program.load(GL_VERTEX_SHADER, writeTempFile("model_test.vert", FLAT_VERTEX).c_str());
    program.load(GL_FRAGMENT_SHADER, writeTempFile("model_test.frag", WHITE_FRAGMENT).c_str());
    // glUniformMatrix4fv writes to whichever program is current, so linking has to come first. A
    // mat4 uniform starts as all zeros, which would collapse every vertex of a bare draw.
    program.link();  // leaves it current
    // The bare draw sets no "model" uniform: give it the identity.
    glUniformMatrix4fv(program.getUniformLoc("model"), 1, GL_FALSE,
                       glm::value_ptr(glm::mat4(1.0f)));
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glDeleteRenderbuffers(1, &rbo);
    glEnable(GL_DEPTH_TEST);
  }

  // Window coordinates, with the origin at the lower left: (6, 1) lies in the quad's lower-right
  // triangle and (1, 6) in its upper-left one, both clear of the diagonal. White gives 1, the
  // clear colour 0.
  float redAt(int x, int y) { return readPixels(x, y, 1, 1)[0]; }

  // Full-target quad: indices 0-2 cover the lower-right half, 3-5 the upper-left half.
  void loadQuad(Model& model) {
    glm::vec3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    model.load_verteces(corners, 4);
    model.load_indices(indices, 6);
  }

  GLuint fbo = 0, rbo = 0;
  ShaderProgram program;
};

// For state that is a single integer only: a name such as GL_VIEWPORT would write four values over
// this one.
GLint integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

}  // namespace

TEST_F(ModelGL, NewModelHasDefaultsAndDrawsNothing) {
  Model model;
  // The constructor leaves its vertex array bound with the index buffer recorded in it.
  GLint vao = integer(GL_VERTEX_ARRAY_BINDING);
  GLint elements = integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
  EXPECT_NE(vao, 0);
  EXPECT_NE(elements, 0);
  // The element buffer binding belongs to the vertex array, so it comes back with the rebind only
  // if it was recorded there.
  glBindVertexArray(0);
  glBindVertexArray(vao);
  EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), elements);

  EXPECT_EQ(model.material.ka, glm::vec3(0.2f));
  EXPECT_EQ(model.material.kd, glm::vec3(0.2f));
  EXPECT_EQ(model.material.ks, glm::vec3(0.2f));
  EXPECT_EQ(model.material.p, 1.0f);
  EXPECT_EQ(model.getVertecesCount(), 0u);
  EXPECT_EQ(model.getIndicesCount(), 0u);
  EXPECT_EQ(model.getFirstIndexByteOffset(), 0u);
  const int placeholder = BaseTexture::filename_handler.at("");
  for (unsigned slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(model.getTexture(slot).getType(), UNIT_EMPTY_SLOT);
    EXPECT_EQ(static_cast<int>(model.getTexture(slot).getHandler()), placeholder);
  }
  EXPECT_EQ(primitivesOf([&] { model.render(); }), 0u);
}

TEST_F(ModelGL, IndexRangeSelectsWhatIsDrawn) {
  Model model;
  loadQuad(model);
  EXPECT_EQ(model.getVertecesCount(), 4u);
  EXPECT_EQ(primitivesOf([&] { model.render(); }), 2u);
  EXPECT_EQ(redAt(1, 6), 1.0f);
  EXPECT_EQ(redAt(6, 1), 1.0f);

  // From the fourth index on: only the upper-left triangle.
  glClear(GL_COLOR_BUFFER_BIT);
  // The range is a byte offset and a count of indices: 12 bytes are three 32-bit indices, leaving
  // 0, 2, 3.
  model.set_index_range(12, 3);
  EXPECT_EQ(primitivesOf([&] { model.render(); }), 1u);
  EXPECT_EQ(redAt(1, 6), 1.0f);
  EXPECT_EQ(redAt(6, 1), 0.0f);

  // render() binds the index buffer itself, so a stray element binding does not matter.
  glClear(GL_COLOR_BUFFER_BIT);
  model.set_index_range(0, 3);
  GLuint stray = 0;
  glGenBuffers(1, &stray);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, stray);  // recorded in the model's vertex array
  EXPECT_EQ(primitivesOf([&] { model.render(); }), 1u);
  EXPECT_EQ(redAt(6, 1), 1.0f);
  EXPECT_EQ(redAt(1, 6), 0.0f);
  glDeleteBuffers(1, &stray);
}

// Every load goes into the model's own vertex array, whichever one is bound when it is
// called (here another model's, as the importer's loop over runs leaves it): positions,
// texture coordinates and normals each reach the draw, as the colour (u, v, n.z) shows.
TEST_F(ModelGL, EveryLoadGoesIntoTheModelsOwnVertexArray) {
  ShaderProgram attributes;
  attributes.load(GL_VERTEX_SHADER, writeTempFile("model_loads.vert", R"(#version 460 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec3 normal;
out vec3 colour;
void main() { colour = vec3(uv, normal.z); gl_Position = vec4(position, 1.0); }
)")
                                        .c_str());
  attributes.load(GL_FRAGMENT_SHADER, writeTempFile("model_loads.frag", R"(#version 460 core
in vec3 colour;
out vec4 color;
void main() { color = vec4(colour, 1.0); }
)")
                                          .c_str());
  attributes.link();

  glm::vec3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
  glm::vec2 uv[4] = {{0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}, {0.25f, 0.5f}};
  glm::vec3 normals[4] = {{0, 0, 0.75f}, {0, 0, 0.75f}, {0, 0, 0.75f}, {0, 0, 0.75f}};
  Model model;
  // Each load right after another model's constructor, which leaves that model's vertex array
  // bound: it must go into the model's own array and leave the other's element buffer alone.
  const std::function<void()> loads[] = {
      [&] { model.load_verteces(corners, 4); },
      [&] { model.load_indices(indices, 6); },
      [&] { model.load_texCoords(uv, 4); },
      [&] { model.load_normals(normals, 4); },
  };
  std::vector<std::unique_ptr<Model>> others;
  for (const auto& load : loads) {
    others.push_back(std::make_unique<Model>());
    const GLint array = integer(GL_VERTEX_ARRAY_BINDING);
    const GLint elements = integer(GL_ELEMENT_ARRAY_BUFFER_BINDING);
    load();
    glBindVertexArray(static_cast<GLuint>(array));
    EXPECT_EQ(integer(GL_ELEMENT_ARRAY_BUFFER_BINDING), elements) << others.size();
  }
  // The generic values an attribute not enabled would read instead.
  glVertexAttrib4f(1, 0.0f, 0.0f, 0.0f, 1.0f);
  glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);

  attributes.use();
  EXPECT_EQ(primitivesOf([&] { model.render(); }), 2u);
  const std::vector<float> rgba = readPixels(4, 4, 1, 1);
  EXPECT_NEAR(rgba[0], 0.25f, 1.0f / 255.0f);
  EXPECT_NEAR(rgba[1], 0.5f, 1.0f / 255.0f);
  EXPECT_NEAR(rgba[2], 0.75f, 1.0f / 255.0f);
  program.use();
}

TEST_F(ModelGL, WithoutIndicesDrawsTheVertices) {
  Model model;
  // The points all coincide, so the triangles have no area and colour nothing. The count still
  // includes them: 36 / 3 = 12.
  std::vector<glm::vec3> vertices(36, glm::vec3(0.0f));
  model.load_verteces(vertices.data(), 36);
  EXPECT_EQ(primitivesOf([&] { model.render(); }), 12u);
}

TEST_F(ModelGL, SetTextureBySlotType) {
  const std::string red = FIXTURE_DIR "/obj/tex/red.png";
  Model model;
  // Type 5 belongs to none of the three slots, so set_texture must leave them all as they were.
  Texture stray(5, red);
  model.set_texture(stray);
  for (unsigned slot = 0; slot < 3; ++slot)
    EXPECT_EQ(model.getTexture(slot).getType(), UNIT_EMPTY_SLOT);

  Texture ambient(UNIT_AMBIENT, red);
  model.set_texture(ambient);
  EXPECT_EQ(model.getTexture(1).getHandler(), ambient.getHandler());
  EXPECT_EQ(model.getTexture(1).getType(), UNIT_AMBIENT);
  EXPECT_EQ(model.getTexture(0).getType(), UNIT_EMPTY_SLOT);
  EXPECT_EQ(model.getTexture(2).getType(), UNIT_EMPTY_SLOT);

  // What an earlier model's draw leaves on the slots' units: its own textures.
  UBO materials(sizeof(Material), BINDING_MATERIAL);
  loadQuad(model);
  Texture earlier(UNIT_DIFFUSE, red);
  for (unsigned unit : {UNIT_DIFFUSE, UNIT_AMBIENT, UNIT_SPECULAR}) earlier.useOn(unit);
  model.render(program, materials);
  // The set slot on its unit; the unset ones bind the white placeholder on theirs, so they
  // sample white instead of the earlier draw's images.
  const struct {
    unsigned unit;
    GLint expected;
  } bound[] = {
      {UNIT_DIFFUSE, BaseTexture::filename_handler.at("")},
      {UNIT_AMBIENT, static_cast<GLint>(ambient.getHandler())},
      {UNIT_SPECULAR, BaseTexture::filename_handler.at("")},
  };
  for (const auto& row : bound) {
    // GL_TEXTURE_BINDING_2D reports the active unit's binding, so the unit has to be selected
    // before the query.
    glActiveTexture(GL_TEXTURE0 + row.unit);
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), row.expected) << "unit " << row.unit;
  }
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + UNIT_SPECULAR))
      << "the specular slot's unit is left active";
}

TEST_F(ModelGL, FullDrawUploadsModelMatrixAndMaterialBytes) {
  Node parent;
  parent.e_position() = {0.5f, 0, 0};
  Model model(&parent);
  // Scaled and then moved by the parent, x becomes 0.5x + 0.5, from 0 to 1, which is columns 4 to
  // 7. y runs from -0.5 to 0.5, rows 2 to 5, so the pixels are sampled in row 4.
  model.e_scale() = glm::vec3(0.5f);
  loadQuad(model);
  UBO materials(sizeof(Material), BINDING_MATERIAL);
  model.render(program, materials);

  float uploaded[16];
  glGetUniformfv(program.getHandler(), program.getUniformLoc("model"), uploaded);
  EXPECT_EQ(0, std::memcmp(uploaded, glm::value_ptr(model.getTransformMatrix()), sizeof uploaded));
  // Matrices are stored by column, so element 12 is the x translation, here inherited from the
  // parent.
  EXPECT_EQ(uploaded[12], 0.5f);
  // The quad now covers the right half only.
  EXPECT_EQ(redAt(6, 4), 1.0f);
  EXPECT_EQ(redAt(1, 4), 0.0f);

  // Each colour starts on a 16-byte boundary, at 0, 16 and 32, as std140 aligns a vec3. The
  // exponent p fills the last one's fourth float, at byte 44 (float 11). Bytes 12 and 28 are
  // padding, so they are not compared.
  float bytes[12];
  glBindBuffer(GL_UNIFORM_BUFFER, materials.getHandler());
  glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 48, bytes);
  for (int offset : {0, 4, 8, 16, 20, 24, 32, 36, 40})
    EXPECT_EQ(bytes[offset / 4], 0.2f) << "offset " << offset;
  EXPECT_EQ(bytes[11], 1.0f);
  GLint bound = 0;
  // glBindBuffer above touched just the general binding, so the indexed one read here is not the
  // test's own doing.
  glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, BINDING_MATERIAL, &bound);
  EXPECT_EQ(bound, static_cast<GLint>(materials.getHandler()));

  // Material fields are plain data, changed without telling the model, so the next full draw has
  // to upload them again.
  model.material.kd = {1, 2, 3};
  model.material.p = 7;
  model.render(program, materials);
  glBindBuffer(GL_UNIFORM_BUFFER, materials.getHandler());
  glGetBufferSubData(GL_UNIFORM_BUFFER, 0, 48, bytes);
  EXPECT_EQ(glm::make_vec3(bytes + 4), glm::vec3(1, 2, 3));
  EXPECT_EQ(bytes[11], 7.0f);
}

TEST_F(ModelGL, CopySharesBuffersAndSourceSurvivesIt) {
  Model source;
  loadQuad(source);
  // A draw leaves the model's vertex array bound, which is how its name can be read.
  source.render();
  const GLint vao = integer(GL_VERTEX_ARRAY_BINDING);
  {
    Model copy(source);
    // The range belongs to each model although the buffers are shared: narrowing it here must not
    // change the two triangles that `source` draws below.
    copy.set_index_range(12, 3);
    EXPECT_EQ(primitivesOf([&] { copy.render(); }), 1u);
    EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), vao);  // one shared vertex array
    Model assigned;
    // `assigned` made its own vertex array when constructed; the assignment must replace that and
    // carry over the range.
    assigned = copy;
    EXPECT_EQ(assigned.getIndicesCount(), 3u);
    EXPECT_EQ(assigned.getFirstIndexByteOffset(), 12u);
  }
  // Both copies have been destroyed by now, and neither may take the shared vertex array with it.
  EXPECT_TRUE(glIsVertexArray(vao));
  // The first draw already turned pixel (6, 1) white, so without this clear the last check would
  // prove nothing.
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(primitivesOf([&] { source.render(); }), 2u);
  EXPECT_EQ(redAt(6, 1), 1.0f);
}

TEST_F(ModelGL, SphereModel) {
  Node parent;
  Model sphere = genShpere(1.0f, 16, &parent);
  // The parent keeps the child's address, so the entry must be `sphere` itself, not an object that
  // lived inside genShpere.
  EXPECT_EQ(parent.getChildren(), (std::vector<Node*>{&sphere}));
  // 289 is 17 x 17 vertices, and 1440 indices make 480 triangles.
  EXPECT_EQ(sphere.getVertecesCount(), 289u);
  EXPECT_EQ(sphere.getIndicesCount(), 1440u);
  EXPECT_EQ(primitivesOf([&] { sphere.render(); }), 480u);

  // The smallest sphere has no indices, so render() falls back to the vertices: four of them make
  // one whole triangle, and the one left over is dropped.
  Model flat = genShpere(1.0f, 1, nullptr);
  EXPECT_EQ(flat.getVertecesCount(), 4u);
  EXPECT_EQ(flat.getIndicesCount(), 0u);
  EXPECT_EQ(primitivesOf([&] { flat.render(); }), 1u);  // 4 vertices, no index list
}
