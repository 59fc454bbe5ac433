#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gl_fixture.h"
#include "gpu/Buffers.h"
#include "gpu/Textures.h"

namespace {

GLint texLevelInt(GLenum target, GLenum name) {
  GLint value = 0;
  glGetTexLevelParameteriv(target, 0, name, &value);
  return value;
}

GLint texInt(GLenum target, GLenum name) {
  GLint value = 0;
  glGetTexParameteriv(target, name, &value);
  return value;
}

// Level 0 of the texture (or cube face) bound at `target`, as RGBA bytes.
std::vector<unsigned char> texelsOf(GLenum target, int width, int height) {
  std::vector<unsigned char> texels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(target, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return texels;
}

// Distinct bytes, so a skewed row or a swapped channel shows.
std::vector<unsigned char> pattern(int width, int height, int channels, int seed) {
  std::vector<unsigned char> bytes(static_cast<size_t>(width) * height * channels);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(seed + i * 37);
  return bytes;
}

// What a shader reads from an image of `channels` channels: grey replicated, alpha 1 unless
// the image has one.
std::vector<unsigned char> asSampled(const std::vector<unsigned char>& bytes, int channels) {
  const size_t texels = bytes.size() / channels;
  std::vector<unsigned char> rgba(texels * 4);
  for (size_t i = 0; i < texels; ++i) {
    const unsigned char* p = &bytes[i * channels];
    const bool grey = channels < 3;
    rgba[i * 4 + 0] = p[0];
    rgba[i * 4 + 1] = grey ? p[0] : p[1];
    rgba[i * 4 + 2] = grey ? p[0] : p[2];
    rgba[i * 4 + 3] = channels == 4 ? p[3] : channels == 2 ? p[1] : 255;
  }
  return rgba;
}

class TexturesTest : public GLTest {
 protected:
  static void SetUpTestSuite() {
    GLTest::SetUpTestSuite();
    char templ[] = "/tmp/textures_gltest_XXXXXX";
    dir_ = mkdtemp(templ) ? std::string(templ) + "/" : std::string();
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    GLTest::SetUp();
    ASSERT_FALSE(dir_.empty()) << "no temporary directory";
  }

  static std::string writePng(const std::string& name, int width, int height, int channels,
                              const std::vector<unsigned char>& bytes) {
    const std::string path = dir_ + name;
    EXPECT_NE(stbi_write_png(path.c_str(), width, height, channels, bytes.data(), width * channels),
              0);
    return path;
  }
  static std::string writeSolid(const std::string& name, unsigned char r, unsigned char g,
                                unsigned char b) {
    const std::vector<unsigned char> bytes = {r, g, b, r, g, b, r, g, b, r, g, b};
    return writePng(name, 2, 2, 3, bytes);
  }
  static std::string missing(const std::string& name) { return dir_ + "missing_" + name; }

  // Placeholder rules depend on there being none yet; an earlier test in the same process
  // that still holds one (a function-local static, say) would make them meaningless.
  static bool placeholderExists() { return BaseTexture::filename_handler.count("") != 0; }

  // Every texel of level 0 as a shader sees it (texelFetch), swizzle included.
  static std::vector<unsigned char> sampled(Texture& texture, int width, int height) {
    static const unsigned program = buildProgram(
        "#version 460 core\n"
        "void main() {\n"
        "  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
        "  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
        "}\n",
        "#version 460 core\n"
        "uniform sampler2D image;\n"
        "out vec4 color;\n"
        "void main() { color = texelFetch(image, ivec2(gl_FragCoord.xy), 0); }\n");
    unsigned attachment = GL_COLOR_ATTACHMENT0;
    FBO target(&attachment, 1);
    Texture colour(width, height, GL_COLOR_ATTACHMENT0, 7, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE);
    VAO triangle;
    glUseProgram(program);
    texture.use();
    glUniform1i(glGetUniformLocation(program, "image"), static_cast<GLint>(texture.getType()));
    glViewport(0, 0, width, height);
    glDisable(GL_DEPTH_TEST);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glEnable(GL_DEPTH_TEST);
    glViewport(0, 0, 800, 600);
    glUseProgram(0);
    FBO::useDefault(GL_FRAMEBUFFER);
    return pixels;
  }

  static std::string dir_;
};
std::string TexturesTest::dir_;

TEST_F(TexturesTest, ImagesOfEveryChannelCountAndOddWidthsSampleTexelExact) {
  struct Case {
    int width, height, channels;
    const char* fault;
  };
  const Case cases[] = {
      {3, 2, 3, "RGB row of 9 bytes read with 4-byte alignment comes out skewed"},
      {5, 3, 3, "same, 15-byte rows"},
      {1, 4, 3, "single-texel rows"},
      {4, 2, 3, "aligned RGB rows (the case that always worked)"},
      {3, 3, 4, "RGBA: alpha kept, channels in order"},
      {3, 2, 1, "grey image left without data (and odd 3-byte rows)"},
      {5, 2, 2, "grey with alpha left without data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    const auto bytes = pattern(c.width, c.height, c.channels, c.width * 10 + c.channels);
    const std::string path =
        writePng("image_" + std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
                     std::to_string(c.channels) + ".png",
                 c.width, c.height, c.channels, bytes);
    Texture texture(2, path);
    texture.use();
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_WIDTH), c.width);
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), c.height);
    // The first decoded row (the top of the picture) is texture row 0: no flip.
    EXPECT_EQ(sampled(texture, c.width, c.height), asSampled(bytes, c.channels));
    EXPECT_EQ(getInt(GL_UNPACK_ALIGNMENT), 4) << "unpack alignment not restored";
  }
}

TEST_F(TexturesTest, FileTexturesKeepGLDefaultSamplingWithMipmaps) {
  const std::string path = writePng("defaults.png", 4, 4, 3, pattern(4, 4, 3, 1));
  Texture texture(0, path);
  texture.use();
  EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST_MIPMAP_LINEAR);
  EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
  GLint smallest = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 2, GL_TEXTURE_WIDTH, &smallest);
  EXPECT_EQ(smallest, 1) << "mipmaps not generated";
}

TEST_F(TexturesTest, CacheSharesOneTexturePerPathWithAUnitPerHolder) {
  const std::string path = writePng("shared.png", 2, 2, 4, pattern(2, 2, 4, 5));
  unsigned name = 0;
  {
    Texture first(0, path);
    name = first.getHandler();
    ASSERT_EQ(BaseTexture::filename_handler.count(path), 1u);
    EXPECT_EQ(BaseTexture::filename_handler[path], static_cast<int>(name));
    EXPECT_EQ(BaseTexture::handler_count[name], 1);

    glActiveTexture(GL_TEXTURE6);
    Texture second(1, path);
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE6) << "a cache hit makes no GL call";
    EXPECT_EQ(second.getHandler(), name);
    EXPECT_EQ(BaseTexture::handler_count[name], 2);

    second.use();
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));
    first.use();
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));

    // Keys are taken as text: another spelling of the same file is a second texture.
    Texture respelled(0, dir_ + "./shared.png");
    EXPECT_NE(respelled.getHandler(), name);
  }
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(BaseTexture::filename_handler.count(path), 0u);
  EXPECT_EQ(BaseTexture::handler_count[name], 0) << "entries stay at 0";

  // After the last holder the path is decoded anew into a live texture.
  Texture again(0, path);
  EXPECT_TRUE(glIsTexture(again.getHandler()));
  EXPECT_EQ(BaseTexture::filename_handler[path], static_cast<int>(again.getHandler()));
  EXPECT_EQ(BaseTexture::handler_count[again.getHandler()], 1);
}

TEST_F(TexturesTest, UnreadableFilesShareOneWhitePlaceholder) {
  if (placeholderExists()) GTEST_SKIP() << "a placeholder is still held by an earlier test";
  const std::string firstMissing = missing("a.png");
  const std::string laterMissing = missing("b.png");
  const std::string notAnImage = dir_ + "not_an_image.png";
  std::FILE* file = std::fopen(notAnImage.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("plain text", file);
  std::fclose(file);

  unsigned name = 0;
  {
    Texture first(1, firstMissing);
    name = first.getHandler();
    // The first failure makes the placeholder and registers it under its path and "".
    EXPECT_EQ(BaseTexture::filename_handler[firstMissing], static_cast<int>(name));
    ASSERT_TRUE(placeholderExists());
    EXPECT_EQ(BaseTexture::filename_handler[""], static_cast<int>(name));
    first.use();
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), 1);
    EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 1, 1), (std::vector<unsigned char>{255, 255, 255, 255}));

    // Later failures share it and are not registered; the empty path (empty model slots)
    // and the registered path are cache hits.
    Texture later(2, laterMissing);
    Texture garbage(0, notAnImage);
    Texture empty(3, "");
    Texture repeated(0, firstMissing);
    for (const Texture* t : {&later, &garbage, &empty, &repeated}) EXPECT_EQ(t->getHandler(), name);
    EXPECT_EQ(BaseTexture::handler_count[name], 5);
    EXPECT_EQ(BaseTexture::filename_handler.count(laterMissing), 0u);
    EXPECT_EQ(BaseTexture::filename_handler.count(notAnImage), 0u);
    EXPECT_EQ(later.getType(), 2u);
  }
  // Its deletion removes every key naming it.
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(BaseTexture::filename_handler.count(firstMissing), 0u);
  EXPECT_FALSE(placeholderExists());
}

TEST_F(TexturesTest, EmptyPathCreatesThePlaceholderWhenNoneExists) {
  if (placeholderExists()) GTEST_SKIP() << "a placeholder is still held by an earlier test";
  Texture empty(3, "");
  ASSERT_TRUE(placeholderExists());
  EXPECT_EQ(BaseTexture::filename_handler[""], static_cast<int>(empty.getHandler()));
  EXPECT_EQ(BaseTexture::handler_count[empty.getHandler()], 1);
  empty.use();
  EXPECT_EQ(texelsOf(GL_TEXTURE_2D, 1, 1), (std::vector<unsigned char>{255, 255, 255, 255}));
}

TEST_F(TexturesTest, AssignmentMovesTheHolderAndCopiesTheUnit) {
  if (placeholderExists()) GTEST_SKIP() << "a placeholder is still held by an earlier test";
  const std::string path = writeSolid("assigned.png", 10, 20, 30);
  Texture holder(3, missing("assign.png"));
  const unsigned placeholder = holder.getHandler();
  Texture file(1, path);
  const unsigned name = file.getHandler();

  // The holder was the placeholder's last one: it goes, with both of its keys.
  holder = file;
  EXPECT_EQ(holder.getHandler(), name);
  EXPECT_EQ(holder.getType(), 1u);
  EXPECT_EQ(BaseTexture::handler_count[name], 2);
  EXPECT_FALSE(glIsTexture(placeholder));
  EXPECT_FALSE(placeholderExists());

  // Equal names: the count is untouched and only the unit is copied.
  Texture other(0, path);
  holder = other;
  EXPECT_EQ(BaseTexture::handler_count[name], 3);
  EXPECT_EQ(holder.getType(), 0u);
  Texture& self = holder;
  holder = self;
  EXPECT_EQ(BaseTexture::handler_count[name], 3);
  EXPECT_TRUE(glIsTexture(name));
}

TEST_F(TexturesTest, RenderTargetAttachesToTheBoundFramebufferAndStaysOnTheActiveUnit) {
  const size_t keys = BaseTexture::filename_handler.size();
  unsigned name = 0;
  {
    FBO framebuffer(nullptr, 0);
    glActiveTexture(GL_TEXTURE5);
    Texture target(32, 16, GL_COLOR_ATTACHMENT0, 2, GL_RGBA16F, GL_RGBA, GL_FLOAT);
    name = target.getHandler();
    EXPECT_EQ(target.getType(), 2u);
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE5);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(name));
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_WIDTH), 32);
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_HEIGHT), 16);
    EXPECT_EQ(texLevelInt(GL_TEXTURE_2D, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA16F);
    EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
    EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
    GLint attached = 0, level = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
    EXPECT_EQ(attached, static_cast<GLint>(name));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(BaseTexture::filename_handler.size(), keys) << "render targets are not cached";
    EXPECT_EQ(BaseTexture::handler_count[name], 1);
  }
  EXPECT_FALSE(glIsTexture(name));
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(TexturesTest, RawPixelsAreUploadedAndRepeat) {
  // The noise tile's shape: 16 three-float texels stored as RGBA32F.
  float noise[16 * 3];
  for (int i = 0; i < 48; ++i) noise[i] = static_cast<float>(i) / 48.0f - 0.5f;
  glActiveTexture(GL_TEXTURE4);
  Texture tile(4, 4, noise, 2, GL_RGBA32F, GL_RGB, GL_FLOAT);
  EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE4);
  EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), static_cast<GLint>(tile.getHandler()));
  EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T), GL_REPEAT);
  EXPECT_EQ(texInt(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  std::vector<float> back(48);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_FLOAT, back.data());
  EXPECT_EQ(back, std::vector<float>(noise, noise + 48));

  // disable picks its unit itself, whichever unit is active before it.
  glActiveTexture(GL_TEXTURE0);
  BaseTexture::disable(4);
  EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE4);
  EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), 0);
  glActiveTexture(GL_TEXTURE0);
}

// Layered depth targets: count argument first, every layer attached.
struct LayeredCase {
  const char* what;
  GLenum target, binding;
  int width, height, layers;
  unsigned unit;
};

template <typename T>
void checkLayered(T& texture, const LayeredCase& c) {
  const unsigned name = texture.getHandler();
  EXPECT_EQ(texture.getType(), c.unit);
  // Bound on the unit that was active, not on its own unit.
  EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE2);
  EXPECT_EQ(getInt(c.binding), static_cast<GLint>(name));
  const GLenum levelTarget =
      c.target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_NEGATIVE_Z : c.target;
  EXPECT_EQ(texLevelInt(levelTarget, GL_TEXTURE_WIDTH), c.width);
  EXPECT_EQ(texLevelInt(levelTarget, GL_TEXTURE_HEIGHT), c.height);
  EXPECT_EQ(texLevelInt(levelTarget, GL_TEXTURE_DEPTH), c.layers);
  EXPECT_EQ(texInt(c.target, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(texInt(c.target, GL_TEXTURE_MAG_FILTER), GL_NEAREST);
  GLint attached = 0, layered = GL_FALSE;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &attached);
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                        GL_FRAMEBUFFER_ATTACHMENT_LAYERED, &layered);
  EXPECT_EQ(attached, static_cast<GLint>(name));
  EXPECT_EQ(layered, GL_TRUE);
  EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
  EXPECT_EQ(BaseTexture::handler_count[name], 1);

  texture.use();
  EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), static_cast<GLint>(GL_TEXTURE0 + c.unit));
  EXPECT_EQ(getInt(c.binding), static_cast<GLint>(name));
}

TEST_F(TexturesTest, LayeredDepthTargets) {
  const LayeredCase cases[] = {
      {"sun cascades: 4 layers, not the third argument", GL_TEXTURE_2D_ARRAY,
       GL_TEXTURE_BINDING_2D_ARRAY, 16, 8, 4, 4},
      {"one cube per light slot: 64 cubes are 384 layer-faces", GL_TEXTURE_CUBE_MAP_ARRAY,
       GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, 4, 4, 384, 5},
      {"a single cube in an array is 6 layer-faces", GL_TEXTURE_CUBE_MAP_ARRAY,
       GL_TEXTURE_BINDING_CUBE_MAP_ARRAY, 8, 8, 6, 5},
      {"cube render target: six faces", GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, 8, 8, 1,
       1},
  };
  for (const LayeredCase& c : cases) {
    SCOPED_TRACE(c.what);
    FBO framebuffer(nullptr, 0);
    glActiveTexture(GL_TEXTURE2);
    const unsigned cw = static_cast<unsigned>(c.width), ch = static_cast<unsigned>(c.height);
    if (c.target == GL_TEXTURE_2D_ARRAY) {
      TextureArray t(static_cast<unsigned>(c.layers), cw, ch, GL_DEPTH_ATTACHMENT, c.unit,
                     GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT);
      checkLayered(t, c);
    } else if (c.target == GL_TEXTURE_CUBE_MAP_ARRAY) {
      TextureCubeArray t(static_cast<unsigned>(c.layers / 6), cw, ch, GL_DEPTH_ATTACHMENT, c.unit,
                         GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT);
      checkLayered(t, c);
    } else {
      TextureCube t(cw, ch, GL_DEPTH_ATTACHMENT, c.unit, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT,
                    GL_FLOAT);
      checkLayered(t, c);
      for (int face = 0; face < 6; ++face)
        EXPECT_EQ(texLevelInt(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, GL_TEXTURE_WIDTH), c.width);
    }
  }
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(TexturesTest, AssigningOverTheLastHolderOfALayeredTextureDeletesIt) {
  FBO framebuffer(nullptr, 0);
  TextureArray a(2, 4, 4, GL_DEPTH_ATTACHMENT, 4, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT);
  TextureArray b(3, 4, 4, GL_DEPTH_ATTACHMENT, 6, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_FLOAT);
  const unsigned old = a.getHandler();
  a = b;
  EXPECT_FALSE(glIsTexture(old));
  EXPECT_EQ(a.getHandler(), b.getHandler());
  EXPECT_EQ(BaseTexture::handler_count[b.getHandler()], 2);
  // It stays an array texture on the copied unit.
  a.use();
  EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE6);
  EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D_ARRAY), static_cast<GLint>(b.getHandler()));
  glActiveTexture(GL_TEXTURE0);
}

TEST_F(TexturesTest, CubeFromFilesKeepsFaceOrderAndIsCachedUnderTheJoinedPaths) {
  // Faces of every channel count, 3 x 3 so RGB rows are 9 bytes.
  const int channels[6] = {3, 4, 1, 2, 3, 3};
  std::string files[6];
  std::vector<unsigned char> expected[6];
  std::string key;
  for (int i = 0; i < 6; ++i) {
    const auto bytes = pattern(3, 3, channels[i], 40 * i + 3);
    files[i] = writePng("face" + std::to_string(i) + ".png", 3, 3, channels[i], bytes);
    expected[i] = asSampled(bytes, channels[i]);
    key += files[i];
  }
  unsigned name = 0;
  {
    TextureCube sky(3, files);
    name = sky.getHandler();
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(name));
    ASSERT_EQ(BaseTexture::filename_handler.count(key), 1u);
    EXPECT_EQ(BaseTexture::filename_handler[key], static_cast<int>(name));
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(texelsOf(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 3, 3), expected[i]);
    }
    EXPECT_EQ(texInt(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(texInt(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    for (GLenum wrap : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
      EXPECT_EQ(texInt(GL_TEXTURE_CUBE_MAP, wrap), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(getInt(GL_UNPACK_ALIGNMENT), 4);

    glActiveTexture(GL_TEXTURE0);
    TextureCube same(0, files);
    EXPECT_EQ(same.getHandler(), name);
    EXPECT_EQ(BaseTexture::handler_count[name], 2);
    EXPECT_EQ(getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE0) << "a cache hit makes no GL call";
    same.use();
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_CUBE_MAP), static_cast<GLint>(name));

    std::string reordered[6] = {files[1], files[0], files[2], files[3], files[4], files[5]};
    TextureCube other(0, reordered);
    EXPECT_NE(other.getHandler(), name);
  }
  EXPECT_FALSE(glIsTexture(name));
  EXPECT_EQ(BaseTexture::filename_handler.count(key), 0u);
}

TEST_F(TexturesTest, MissingCubeFaceBecomesOneWhiteTexel) {
  const bool hadPlaceholder = placeholderExists();
  std::string files[6];
  for (int i = 0; i < 6; ++i)
    files[i] =
        writeSolid("solid" + std::to_string(i) + ".png", static_cast<unsigned char>(i), 50, 100);
  files[2] = missing("face.png");
  TextureCube sky(0, files);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X + i;
    const int size = i == 2 ? 1 : 2;
    EXPECT_EQ(texLevelInt(face, GL_TEXTURE_WIDTH), size);
    const auto texels = texelsOf(face, size, size);
    const std::vector<unsigned char> first(texels.begin(), texels.begin() + 4);
    const std::vector<unsigned char> white = {255, 255, 255, 255};
    const std::vector<unsigned char> solid = {static_cast<unsigned char>(i), 50, 100, 255};
    EXPECT_EQ(first, i == 2 ? white : solid);
  }
  // Nothing is registered for the failed face and the 2D placeholder is not involved.
  EXPECT_EQ(BaseTexture::filename_handler.count(files[2]), 0u);
  EXPECT_EQ(placeholderExists(), hadPlaceholder);
}

}  // namespace
