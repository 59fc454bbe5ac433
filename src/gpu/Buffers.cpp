/*
 * Ties GL objects to C++ lifetimes. VAO and BO copies raise a count stored under the GL name, and
 * release lowers it, deleting the object at zero; FBO and RBO delete theirs directly in the
 * destructor. Constructors rely on GL's bind-to-edit state: they bind first, then allocate storage
 * or set draw buffers on what is bound.
 */
#include "gpu/Buffers.h"

std::map<unsigned, unsigned> VAO::handler_count;
std::map<unsigned, unsigned> BO::handler_count;

// VAO

VAO::VAO() {
  glGenVertexArrays(1, &handler);
  glBindVertexArray(handler);
  // Assigned, not incremented: GL may hand out a name whose stale entry is still here.
  handler_count[handler] = 1;
}

VAO::VAO(const VAO& other) : handler(other.handler) {
  ++handler_count[handler];
}

VAO& VAO::operator=(const VAO& other) {
  if (handler != other.handler) {
    release();
    handler = other.handler;
    ++handler_count[handler];
  }
  return *this;
}

VAO::~VAO() {
  release();
}

void VAO::release() {
  // Looked up with find because operator[] would insert a zero count, and lowering that would wrap
  // the unsigned value round.
  auto it = handler_count.find(handler);
  if (it == handler_count.end()) return;
  if (--it->second == 0) {
    glDeleteVertexArrays(1, &handler);
    handler_count.erase(it);
  }
}

void VAO::use() const {
  glBindVertexArray(handler);
}

void VAO::disable() {
  glBindVertexArray(0);
}

// BO

BO::BO(BUFFER_TYPE type) : type(type) {
  glGenBuffers(1, &handler);
  handler_count[handler] = 1;
  use();
}

BO::BO(BUFFER_TYPE type, const void* data, int size) : BO(type) {
  load(data, size, GL_STATIC_DRAW);
}

BO::BO(const BO& other) : handler(other.handler), type(other.type) {
  if (handler != 0) ++handler_count[handler];
}

// Holding name 5 (count 1) and assigned a holder of name 7 (count 2), this deletes 5, drops its
// entry and raises 7 to 3. Equal names skip that, so self-assignment cannot delete the buffer.
BO& BO::operator=(const BO& other) {
  if (handler != other.handler) {
    release();
    handler = other.handler;
    if (handler != 0) ++handler_count[handler];
  }
  type = other.type;
  return *this;
}

BO::~BO() {
  release();
}

void BO::release() {
  // A released buffer (name 0) holds nothing and must not disturb the map.
  if (handler == 0) return;
  auto it = handler_count.find(handler);
  if (it != handler_count.end() && --it->second == 0) {
    glDeleteBuffers(1, &handler);
    handler_count.erase(it);
  }
  // With the name cleared, a second release stops at the zero check instead of lowering another
  // holder's count.
  handler = 0;
}

void BO::load(const void* data, GLsizeiptr size, unsigned usage) {
  use();
  glBufferData(type, size, data, usage);
}

void BO::use() const {
  glBindBuffer(type, handler);
}

// UBO

// GL_STATIC_DRAW even for blocks rewritten every frame: the hint is left as it always was,
// drivers treat it as advice only.
UBO::UBO(int size, int binding) : BO(UNIFORM, nullptr, size) {
  rebind(binding);
}

UBO::UBO(const void* data, int size, int binding) : BO(UNIFORM, data, size) {
  rebind(binding);
}

void UBO::rebind(int binding) const {
  glBindBufferBase(type, binding, handler);
}

void UBO::loadSub(const void* data, int size, int offset) {
  use();
  // The range must lie inside the store already allocated; otherwise GL raises an error and
  // changes nothing.
  glBufferSubData(type, offset, size, data);
}

// FBO

FBO::FBO(unsigned* attachments, int count) {
  glGenFramebuffers(1, &handler);
  use(GL_FRAMEBUFFER);
  glDrawBuffers(count, attachments);
}

FBO::~FBO() {
  glDeleteFramebuffers(1, &handler);
}

void FBO::use(unsigned target) const {
  glBindFramebuffer(target, handler);
}

void FBO::useDefault(unsigned target) {
  glBindFramebuffer(target, 0);
}

// The parameter hides the member: here handler is the renderbuffer's name.
void FBO::assignRenderBuffer(unsigned handler, unsigned attachment) {
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, handler);
}

// RBO

RBO::RBO(int width, int height, unsigned internalFormat) {
  glGenRenderbuffers(1, &handler);
  glBindRenderbuffer(GL_RENDERBUFFER, handler);
  glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
}

RBO::~RBO() {
  glDeleteRenderbuffers(1, &handler);
}
