#pragma once
// Thin value wrappers around GL vertex arrays, buffers, framebuffers and renderbuffers.
//
// Ownership: copies of a VAO or BO (and so UBO) share one GL object; a static per-class
// handler_count map counts the holders and the last one to go deletes the object. FBO and
// RBO are sole owners and cannot be copied. Every constructor creates its GL object and
// leaves it bound: a mesh creates its VAO first so the element buffer made next is recorded
// in it, and a render target creates its FBO first so the attachments made next land in it.
#include <map>

#include "gpu/gl.h"

enum BUFFER_TYPE : unsigned {
  VERTEX = GL_ARRAY_BUFFER,
  ELEMENT = GL_ELEMENT_ARRAY_BUFFER,
  UNIFORM = GL_UNIFORM_BUFFER,
};

class VAO {
 public:
  VAO();  // leaves the new vertex array bound
  VAO(const VAO& other);
  VAO& operator=(const VAO& other);
  ~VAO();

  void use() const;
  static void disable();
  unsigned getHandler() const { return handler; }

  static std::map<unsigned, unsigned> handler_count;

 private:
  void release();
  unsigned handler;
};

class BO {
 public:
  explicit BO(BUFFER_TYPE type);  // leaves the new buffer bound to its target, no storage
  BO(BUFFER_TYPE type, const void* data, int size);
  BO(const BO& other);
  BO& operator=(const BO& other);
  ~BO();

  // Binds, then replaces the whole store with `size` bytes from `data`.
  void load(const void* data, GLsizeiptr size, unsigned usage);
  void use() const;
  unsigned getHandler() const { return handler; }
  BUFFER_TYPE getType() const { return type; }

  static std::map<unsigned, unsigned> handler_count;

 protected:
  void release();
  unsigned handler;
  BUFFER_TYPE type;
};

class UBO : public BO {
 public:
  UBO(int size, int binding);  // undefined content, GL_STATIC_DRAW, bound at `binding`
  UBO(const void* data, int size, int binding);

  void rebind(int binding) const;
  // Replaces bytes [offset, offset + size) only. Note the argument order: data, size, offset.
  void loadSub(const void* data, int size, int offset);
};

class FBO {
 public:
  // Leaves the new framebuffer bound to GL_FRAMEBUFFER with the given draw buffers; a
  // depth-only target passes nullptr and 0.
  FBO(unsigned* attachments, int count);
  FBO(const FBO&) = delete;
  FBO& operator=(const FBO&) = delete;
  ~FBO();

  void use(unsigned target) const;
  static void useDefault(unsigned target);
  // Deliberately acts on whichever framebuffer is bound to GL_FRAMEBUFFER, not on this one:
  // callers attach while building the bound target.
  void assignRenderBuffer(unsigned handler, unsigned attachment);
  unsigned getHandler() const { return handler; }

 private:
  unsigned handler;
};

class RBO {
 public:
  RBO(int width, int height, unsigned internalFormat);  // leaves it bound to GL_RENDERBUFFER
  RBO(const RBO&) = delete;
  RBO& operator=(const RBO&) = delete;
  ~RBO();

  unsigned getHandler() const { return handler; }

 private:
  unsigned handler;
};
