// Copies and assignments of the texture and program wrappers, and what a later use of the
// copy shows: the counts, whether GL still knows the object, and what use() binds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "gl_fixture.h"
#include "gpu/Buffers.h"
#include "gpu/ShaderProgram.h"
#include "gpu/Textures.h"

namespace {

// Render-target forms of every texture kind; each is made with a framebuffer bound (they
// attach themselves), and each use() must bind it to its own target on its own unit.
struct TextureKind {
  using Type = Texture;
  static Texture make(unsigned unit) {
    return Texture(4, 4, GL_COLOR_ATTACHMENT0, unit, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
  }
  static constexpr GLenum binding = GL_TEXTURE_BINDING_2D;
};
struct TextureArrayKind {
  using Type = TextureArray;
  static TextureArray make(unsigned unit) {
    return TextureArray(2, 4, 4, GL_DEPTH_ATTACHMENT, unit, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT,
                        GL_FLOAT);
  }
  static constexpr GLenum binding = GL_TEXTURE_BINDING_2D_ARRAY;
};
struct TextureCubeKind {
  using Type = TextureCube;
  static TextureCube make(unsigned unit) {
    return TextureCube(4, 4, GL_DEPTH_ATTACHMENT, unit, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT,
                       GL_FLOAT);
  }
  static constexpr GLenum binding = GL_TEXTURE_BINDING_CUBE_MAP;
};
struct TextureCubeArrayKind {
  using Type = TextureCubeArray;
  static TextureCubeArray make(unsigned unit) {
    return TextureCubeArray(2, 4, 4, GL_DEPTH_ATTACHMENT, unit, GL_DEPTH_COMPONENT,
                            GL_DEPTH_COMPONENT, GL_FLOAT);
  }
  static constexpr GLenum binding = GL_TEXTURE_BINDING_CUBE_MAP_ARRAY;
};

template <typename Kind>
class TextureLifetimeTest : public GLTest {
 protected:
  using Obj = typename Kind::Type;
  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;
    framebuffer = std::make_unique<FBO>(nullptr, 0);
  }
  void TearDown() override {
    framebuffer.reset();
    glActiveTexture(GL_TEXTURE0);
  }
  static int count(unsigned name) {
    auto it = BaseTexture::handler_count.find(static_cast<int>(name));
    return it == BaseTexture::handler_count.end() ? 0 : it->second;
  }
  // What use() of `texture` leaves bound: the active unit and the name on the kind's target.
  static void expectUseBinds(Obj& texture, unsigned name, unsigned unit) {
    texture.use();
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), static_cast<int>(GL_TEXTURE0 + unit));
    EXPECT_EQ(getInt(Kind::binding), static_cast<int>(name));
  }
  std::unique_ptr<FBO> framebuffer;
};
using TextureKinds =
    ::testing::Types<TextureKind, TextureArrayKind, TextureCubeKind, TextureCubeArrayKind>;
TYPED_TEST_SUITE(TextureLifetimeTest, TextureKinds);

TYPED_TEST(TextureLifetimeTest, CopiesShareTheTextureWhicheverHolderGoesFirst) {
  using Obj = typename TestFixture::Obj;
  for (const bool originalFirst : {true, false}) {
    SCOPED_TRACE(originalFirst ? "original destroyed first" : "copy destroyed first");
    auto original = std::make_unique<Obj>(TypeParam::make(2));
    const unsigned name = original->getHandler();
    ASSERT_EQ(this->count(name), 1);
    auto copy = std::make_unique<Obj>(*original);
    EXPECT_EQ(copy->getHandler(), name);
    EXPECT_EQ(copy->getType(), 2u);
    EXPECT_EQ(this->count(name), 2);
    (originalFirst ? original : copy).reset();
    EXPECT_TRUE(glIsTexture(name));
    EXPECT_EQ(this->count(name), 1);
    Obj& survivor = originalFirst ? *copy : *original;
    this->expectUseBinds(survivor, name, 2);
    (originalFirst ? copy : original).reset();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(this->count(name), 0);
  }
}

TYPED_TEST(TextureLifetimeTest, AssignmentKeepsCountsAndTakesTheSourcesUnit) {
  using Obj = typename TestFixture::Obj;
  // Self-assignment: a release before the copy would delete the only holder's texture.
  {
    Obj a = TypeParam::make(1);
    const unsigned name = a.getHandler();
    Obj& self = a;
    a = self;
    EXPECT_EQ(this->count(name), 1);
    EXPECT_TRUE(glIsTexture(name));
    this->expectUseBinds(a, name, 1);
  }
  // Over a texture that has another holder: that texture lives on with one holder less.
  {
    Obj a = TypeParam::make(1);
    Obj keep(a);
    Obj b = TypeParam::make(5);
    const unsigned old = a.getHandler(), shared = b.getHandler();
    a = b;
    EXPECT_TRUE(glIsTexture(old));
    EXPECT_EQ(this->count(old), 1);
    EXPECT_EQ(this->count(shared), 2);
    this->expectUseBinds(a, shared, 5);
    this->expectUseBinds(keep, old, 1);
  }
  // Two holders of one texture assigned to each other: only the unit changes hands.
  {
    Obj a = TypeParam::make(3);
    Obj b(a);
    b.setType(6);
    a = b;
    EXPECT_EQ(this->count(a.getHandler()), 2);
    this->expectUseBinds(a, b.getHandler(), 6);
  }
}

class ProgramLifetimeTest : public GLTest {};

// The location cache is keyed by the name's address, so one literal serves both programs.
const char* const VALUE = "value";

// A linked program whose only uniform, "value", sits at `location`.
ShaderProgram programWithValueAt(int location) {
  const std::string tag = std::to_string(location);
  const std::string vertex = writeTempFile(
      "value" + tag + ".vert", "#version 460 core\nvoid main() { gl_Position = vec4(0.0); }\n");
  const std::string fragment =
      writeTempFile("value" + tag + ".frag", "#version 460 core\nlayout(location = " + tag +
                                                 ") uniform float value;\nout vec4 colour;\n"
                                                 "void main() { colour = vec4(value); }\n");
  ShaderProgram program;
  program.load(GL_VERTEX_SHADER, vertex.c_str());
  program.load(GL_FRAGMENT_SHADER, fragment.c_str());
  program.link();
  return program;
}

// A stale cache would hand the old program's location to uniform calls on the new one, which
// then set nothing (or the wrong uniform) without any GL error.
TEST_F(ProgramLifetimeTest, AssignedProgramForgetsTheLocationsOfItsOldOne) {
  ShaderProgram target = programWithValueAt(3);
  ASSERT_EQ(target.getUniformLoc(VALUE), 3u);
  ShaderProgram source = programWithValueAt(7);
  const unsigned old = target.getHandler();
  target = source;
  EXPECT_FALSE(glIsProgram(old));
  EXPECT_EQ(target.getUniformLoc(VALUE), 7u);
  EXPECT_EQ(ShaderProgram::handler_count[static_cast<int>(source.getHandler())], 2);

  // Over a program with another holder: it survives, and the holder's cache still serves it.
  ShaderProgram keep = programWithValueAt(5);
  ShaderProgram other(keep);
  ASSERT_EQ(other.getUniformLoc(VALUE), 5u);
  other = source;
  EXPECT_TRUE(glIsProgram(keep.getHandler()));
  EXPECT_EQ(ShaderProgram::handler_count[static_cast<int>(keep.getHandler())], 1);
  EXPECT_EQ(keep.getUniformLoc(VALUE), 5u);
  EXPECT_EQ(other.getUniformLoc(VALUE), 7u);
  EXPECT_EQ(ShaderProgram::handler_count[static_cast<int>(source.getHandler())], 3);
}

}  // namespace
