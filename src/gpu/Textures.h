#pragma once
// Textures. A texture's `type` is the unit use() binds it to. Copies share the GL texture
// through BaseTexture::handler_count (entries stay at 0); the last holder deletes it and
// removes every key of filename_handler that names it. Images loaded from files are cached
// by path there; the empty key names the shared 1 x 1 white placeholder. Destructors are not
// virtual: textures are always held and destroyed by their own type.
#include <map>
#include <string>

#include "gpu/gl.h"

class BaseTexture {
 public:
  virtual void use() = 0;
  static void disable(unsigned unit);
  unsigned getType() const { return type; }
  void setType(unsigned newType) { type = newType; }
  unsigned getHandler() const { return handler; }

  static std::map<int, int> handler_count;
  static std::map<std::string, int> filename_handler;

 protected:
  BaseTexture() = default;
  BaseTexture(const BaseTexture& other);
  ~BaseTexture();
  // Shared by every kind's assignment: swap names when they differ, always copy the unit.
  void assign(const BaseTexture& other);
  void release();

  unsigned handler = 0;
  unsigned type = 0;
};

class Texture : public BaseTexture {
 public:
  // From an image file through the cache; an unreadable file gives the white placeholder.
  Texture(unsigned texType, const std::string& filename);
  // Render target, attached at level 0 to the framebuffer bound to GL_FRAMEBUFFER; stays
  // bound on the active unit.
  Texture(unsigned width, unsigned height, unsigned attachment, unsigned texType,
          int internalFormat, int format, unsigned dataType);
  // From raw pixels; stays bound on the active unit.
  Texture(unsigned width, unsigned height, void* data, unsigned texType, int internalFormat,
          int format, unsigned dataType);
  Texture(const Texture& other) = default;
  Texture& operator=(const Texture& other);
  ~Texture() = default;

  void use() override;  // leaves unit `type` active
  // Binds on `unit` instead of the texture's own; leaves `unit` active.
  void useOn(unsigned unit);
};

class TextureArray : public BaseTexture {
 public:
  // Layered render target: all layers attached to the framebuffer bound to GL_FRAMEBUFFER;
  // stays bound to GL_TEXTURE_2D_ARRAY on the active unit. Layer count first.
  TextureArray(unsigned layers, unsigned width, unsigned height, unsigned attachment,
               unsigned texType, int internalFormat, int format, unsigned dataType);
  TextureArray(const TextureArray& other) = default;
  TextureArray& operator=(const TextureArray& other);
  ~TextureArray() = default;

  void use() override;
};

class TextureCube : public BaseTexture {
 public:
  // From six images in face order +X, -X, +Y, -Y, +Z, -Z, cached under their concatenation;
  // stays bound on unit `texType`. Unit first.
  TextureCube(unsigned texType, const std::string (&files)[6]);
  // Layered render target of six faces.
  TextureCube(unsigned width, unsigned height, unsigned attachment, unsigned texType,
              int internalFormat, int format, unsigned dataType);
  TextureCube(const TextureCube& other) = default;
  TextureCube& operator=(const TextureCube& other);
  ~TextureCube() = default;

  void use() override;
};

class TextureCubeArray : public BaseTexture {
 public:
  // `count` cubes, 6 x count layer-faces, all attached; cube count first.
  TextureCubeArray(unsigned count, unsigned width, unsigned height, unsigned attachment,
                   unsigned texType, int internalFormat, int format, unsigned dataType);
  TextureCubeArray(const TextureCubeArray& other) = default;
  TextureCubeArray& operator=(const TextureCubeArray& other);
  ~TextureCubeArray() = default;

  void use() override;
};
