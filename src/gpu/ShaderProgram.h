#pragma once
// A GL program built from stage files. Copies share the program through handler_count;
// an entry stays in the map at 0 when its last holder goes. Each object keeps its own cache
// of uniform locations keyed by the name's address, so names must be string literals.
#include <map>
#include <string>

#include "gpu/gl.h"

// Whole content of the file, or "" when it cannot be opened (nothing is printed).
std::string readFile(const char* path);

class ShaderProgram {
 public:
  ShaderProgram();
  ShaderProgram(const ShaderProgram& other);  // starts with an empty cache
  ShaderProgram& operator=(const ShaderProgram& other);
  ~ShaderProgram();

  void use() const;
  // Compiles `file` as a stage of kind `type` and attaches it, compiled or not; the driver's
  // log goes to standard output verbatim. A missing file compiles as empty source.
  void load(unsigned type, const char* file);
  // Links, prints the log if any, and makes the program current: sampler and uniform set-up
  // right after relies on it. GL itself refuses to make a program that failed to link current
  // (GL_INVALID_OPERATION, the previous program stays), so a failed program is never drawn with.
  void link();
  unsigned getUniformLoc(const char* name);
  void bindUniformBlock(const char* name, int binding);
  // Sampler names[i] reads texture unit i. Acts on the current program.
  void bindTextures(const char* const* names, int count);
  unsigned getHandler() const { return handler; }

  static std::map<int, int> handler_count;

 private:
  void release();
  unsigned handler;
  std::map<const char*, unsigned> uniformLocations;
};
