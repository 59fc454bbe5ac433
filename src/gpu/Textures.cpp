#include "gpu/Textures.h"

#include <stb_image.h>

#include <vector>

std::map<int, int> BaseTexture::handler_count;
std::map<std::string, int> BaseTexture::filename_handler;

namespace {
const unsigned char WHITE[3] = {255, 255, 255};

// stb_image packs 8-bit rows tightly, while GL's default unpack alignment of 4 would read a
// row of an odd-width RGB image skewed and run past the end of the buffer. The alignment is
// put back so raw-pixel and render-target uploads elsewhere see the usual state.
void uploadTight(GLenum target, GLint internalFormat, int width, int height, GLenum format,
                 const void* pixels) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(target, 0, internalFormat, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

// Cube faces share one swizzle, so a grey face cannot be fixed up by swizzling like a 2D
// texture; it is widened to RGB (grey) or RGBA (grey with alpha) instead, which keeps a
// grey sky face sampling as grey beside coloured faces.
void uploadCubeFace(GLenum face, const unsigned char* pixels, int width, int height, int channels) {
  if (channels == 3) {
    uploadTight(face, GL_RGB, width, height, GL_RGB, pixels);
  } else if (channels == 4) {
    uploadTight(face, GL_RGBA, width, height, GL_RGBA, pixels);
  } else if (channels == 1 || channels == 2) {
    const int out = channels == 1 ? 3 : 4;
    const size_t texels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<unsigned char> wide(texels * out);
    for (size_t i = 0; i < texels; ++i) {
      unsigned char grey = pixels[i * channels];
      wide[i * out] = wide[i * out + 1] = wide[i * out + 2] = grey;
      if (out == 4) wide[i * out + 3] = pixels[i * channels + 1];
    }
    GLenum format = out == 3 ? GL_RGB : GL_RGBA;
    uploadTight(face, static_cast<GLint>(format), width, height, format, wide.data());
  }
}

void nearestFilters(GLenum target) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// The layered render targets: a new texture bound to `target` on whichever unit is active (they
// are made while building a framebuffer), its level-0 storage made by `allocate`, nearest
// filtering, and every layer attached to the framebuffer bound to GL_FRAMEBUFFER, so that a
// geometry shader picks the layer of each primitive. Stays bound; returns the texture's name.
template <typename Allocate>
unsigned makeLayeredTarget(GLenum target, unsigned attachment, Allocate allocate) {
  unsigned name = 0;
  glGenTextures(1, &name);
  glBindTexture(target, name);
  allocate();
  nearestFilters(target);
  glFramebufferTexture(GL_FRAMEBUFFER, attachment, name, 0);
  return name;
}
}  // namespace

// BaseTexture

BaseTexture::BaseTexture(const BaseTexture& other) : handler(other.handler), type(other.type) {
  ++handler_count[static_cast<int>(handler)];
}

BaseTexture::~BaseTexture() {
  release();
}

void BaseTexture::release() {
  // The count entry stays at 0; every creation sets it again by assignment.
  if (--handler_count[static_cast<int>(handler)] != 0) return;
  glDeleteTextures(1, &handler);
  // Several keys (a path and the empty placeholder key) may name one texture.
  for (auto it = filename_handler.begin(); it != filename_handler.end();) {
    if (it->second == static_cast<int>(handler))
      it = filename_handler.erase(it);
    else
      ++it;
  }
}

void BaseTexture::assign(const BaseTexture& other) {
  if (handler != other.handler) {
    release();
    handler = other.handler;
    ++handler_count[static_cast<int>(handler)];
  }
  type = other.type;
}

void BaseTexture::disable(unsigned unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, 0);
}

// Texture

Texture::Texture(unsigned texType, const std::string& filename) {
  type = texType;
  auto cached = filename_handler.find(filename);
  if (cached != filename_handler.end()) {
    handler = static_cast<unsigned>(cached->second);
    ++handler_count[cached->second];
    return;
  }

  int width = 0, height = 0, channels = 0;
  unsigned char* pixels = stbi_load(filename.c_str(), &width, &height, &channels, 0);
  if (!pixels) {
    // While a placeholder lives, failing paths share it without being registered, so they
    // are tried again on the next request.
    auto placeholder = filename_handler.find("");
    if (placeholder != filename_handler.end()) {
      handler = static_cast<unsigned>(placeholder->second);
      ++handler_count[placeholder->second];
      return;
    }
  }

  glActiveTexture(GL_TEXTURE0 + type);
  glGenTextures(1, &handler);
  glBindTexture(GL_TEXTURE_2D, handler);
  filename_handler[filename] = static_cast<int>(handler);
  handler_count[static_cast<int>(handler)] = 0;

  if (pixels) {
    if (channels == 3) {
      uploadTight(GL_TEXTURE_2D, GL_RGB, width, height, GL_RGB, pixels);
    } else if (channels == 4) {
      uploadTight(GL_TEXTURE_2D, GL_RGBA, width, height, GL_RGBA, pixels);
    } else if (channels == 1) {
      // Grey images would otherwise be left without data; one channel stored and swizzled
      // so shaders read (g, g, g, 1) as they would from an RGB image.
      uploadTight(GL_TEXTURE_2D, GL_R8, width, height, GL_RED, pixels);
      const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_ONE};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    } else if (channels == 2) {
      // Grey with alpha: read as (g, g, g, a).
      uploadTight(GL_TEXTURE_2D, GL_RG8, width, height, GL_RG, pixels);
      const GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, GL_GREEN};
      glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    stbi_image_free(pixels);
  } else {
    // The placeholder: registered under the failed path and under the empty key that
    // models use for their empty slots. It stays bound.
    uploadTight(GL_TEXTURE_2D, GL_RGB, 1, 1, GL_RGB, WHITE);
    filename_handler[""] = static_cast<int>(handler);
  }
  ++handler_count[static_cast<int>(handler)];
}

Texture::Texture(unsigned width, unsigned height, unsigned attachment, unsigned texType,
                 int internalFormat, int format, unsigned dataType) {
  type = texType;
  // Bound on whichever unit is active: render targets are made while building a framebuffer.
  glGenTextures(1, &handler);
  glBindTexture(GL_TEXTURE_2D, handler);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, static_cast<GLenum>(format), dataType, nullptr);
  nearestFilters(GL_TEXTURE_2D);
  glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, handler, 0);
  handler_count[static_cast<int>(handler)] = 1;
}

Texture::Texture(unsigned width, unsigned height, void* data, unsigned texType, int internalFormat,
                 int format, unsigned dataType) {
  type = texType;
  glGenTextures(1, &handler);
  glBindTexture(GL_TEXTURE_2D, handler);
  glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, static_cast<GLenum>(format), dataType, data);
  // Wrap modes stay GL_REPEAT so the small noise tile repeats across the screen.
  nearestFilters(GL_TEXTURE_2D);
  handler_count[static_cast<int>(handler)] = 1;
}

Texture& Texture::operator=(const Texture& other) {
  assign(other);
  return *this;
}

void Texture::use() {
  useOn(type);
}

void Texture::useOn(unsigned unit) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, handler);
}

// TextureArray

TextureArray::TextureArray(unsigned layers, unsigned width, unsigned height, unsigned attachment,
                           unsigned texType, int internalFormat, int format, unsigned dataType) {
  type = texType;
  handler = makeLayeredTarget(GL_TEXTURE_2D_ARRAY, attachment, [&] {
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, internalFormat, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), static_cast<GLsizei>(layers), 0,
                 static_cast<GLenum>(format), dataType, nullptr);
  });
  handler_count[static_cast<int>(handler)] = 1;
}

TextureArray& TextureArray::operator=(const TextureArray& other) {
  assign(other);
  return *this;
}

void TextureArray::use() {
  glActiveTexture(GL_TEXTURE0 + type);
  glBindTexture(GL_TEXTURE_2D_ARRAY, handler);
}

// TextureCube

TextureCube::TextureCube(unsigned texType, const std::string (&files)[6]) {
  type = texType;
  std::string key;
  for (const std::string& file : files) key += file;
  auto cached = filename_handler.find(key);
  if (cached != filename_handler.end()) {
    handler = static_cast<unsigned>(cached->second);
    ++handler_count[cached->second];
    return;
  }

  glActiveTexture(GL_TEXTURE0 + type);
  glGenTextures(1, &handler);
  glBindTexture(GL_TEXTURE_CUBE_MAP, handler);
  filename_handler[key] = static_cast<int>(handler);
  handler_count[static_cast<int>(handler)] = 0;

  for (unsigned i = 0; i < 6; ++i) {
    const GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X + i;
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels = stbi_load(files[i].c_str(), &width, &height, &channels, 0);
    if (pixels) {
      uploadCubeFace(face, pixels, width, height, channels);
      stbi_image_free(pixels);
    } else {
      // A face of its own, not the 2D placeholder: faces cannot share a texture.
      uploadTight(face, GL_RGB, 1, 1, GL_RGB, WHITE);
    }
  }
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  ++handler_count[static_cast<int>(handler)];
}

TextureCube::TextureCube(unsigned width, unsigned height, unsigned attachment, unsigned texType,
                         int internalFormat, int format, unsigned dataType) {
  type = texType;
  handler = makeLayeredTarget(GL_TEXTURE_CUBE_MAP, attachment, [&] {
    for (unsigned i = 0; i < 6; ++i)
      glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i, 0, internalFormat,
                   static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                   static_cast<GLenum>(format), dataType, nullptr);
  });
  handler_count[static_cast<int>(handler)] = 1;
}

TextureCube& TextureCube::operator=(const TextureCube& other) {
  assign(other);
  return *this;
}

void TextureCube::use() {
  glActiveTexture(GL_TEXTURE0 + type);
  glBindTexture(GL_TEXTURE_CUBE_MAP, handler);
}

// TextureCubeArray

TextureCubeArray::TextureCubeArray(unsigned count, unsigned width, unsigned height,
                                   unsigned attachment, unsigned texType, int internalFormat,
                                   int format, unsigned dataType) {
  type = texType;
  handler = makeLayeredTarget(GL_TEXTURE_CUBE_MAP_ARRAY, attachment, [&] {
    // Layer-face 6k + f is face f of cube k.
    glTexImage3D(GL_TEXTURE_CUBE_MAP_ARRAY, 0, internalFormat, static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), static_cast<GLsizei>(6 * count), 0,
                 static_cast<GLenum>(format), dataType, nullptr);
  });
  handler_count[static_cast<int>(handler)] = 1;
}

TextureCubeArray& TextureCubeArray::operator=(const TextureCubeArray& other) {
  assign(other);
  return *this;
}

void TextureCubeArray::use() {
  glActiveTexture(GL_TEXTURE0 + type);
  glBindTexture(GL_TEXTURE_CUBE_MAP_ARRAY, handler);
}
