#include "gpu/ShaderProgram.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

std::map<int, int> ShaderProgram::handler_count;

std::string readFile(const char* path) {
  std::string result;
  std::ifstream file(path);
  if (!file.is_open()) return result;
  std::stringstream content;
  content << file.rdbuf();
  result = content.str();
  file.close();
  return result;
}

namespace {
// Driver logs go out verbatim, warnings of a good compile included: they are the only
// report of a shader problem the program ever gives. Shaders and programs differ only in the
// two query functions.
void printInfoLog(GLuint object, PFNGLGETSHADERIVPROC getLength, PFNGLGETSHADERINFOLOGPROC getLog) {
  GLint length = 0;
  getLength(object, GL_INFO_LOG_LENGTH, &length);
  if (length <= 0) return;
  std::vector<char> log(static_cast<size_t>(length) + 1, '\0');
  GLsizei written = 0;
  getLog(object, length, &written, log.data());
  std::fwrite(log.data(), 1, static_cast<size_t>(written), stdout);
  std::fflush(stdout);
}
}  // namespace

ShaderProgram::ShaderProgram() : handler(glCreateProgram()) {
  handler_count[static_cast<int>(handler)] = 1;
}

ShaderProgram::ShaderProgram(const ShaderProgram& other) : handler(other.handler) {
  ++handler_count[static_cast<int>(handler)];
}

ShaderProgram& ShaderProgram::operator=(const ShaderProgram& other) {
  if (handler != other.handler) {
    release();
    uniformLocations.clear();
    handler = other.handler;
    ++handler_count[static_cast<int>(handler)];
  }
  return *this;
}

ShaderProgram::~ShaderProgram() {
  release();
}

void ShaderProgram::release() {
  // The entry stays at 0: a name GL reuses is set to 1 again on creation.
  if (--handler_count[static_cast<int>(handler)] == 0) glDeleteProgram(handler);
}

void ShaderProgram::use() const {
  glUseProgram(handler);
}

void ShaderProgram::load(unsigned type, const char* file) {
  GLuint shader = glCreateShader(type);
  // A missing file compiles as empty source on purpose: the driver's logs then say what is
  // wrong and the program keeps running without that stage.
  std::string source = readFile(file);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  printInfoLog(shader, glGetShaderiv, glGetShaderInfoLog);
  // Attached even when it failed; deleting it now leaves it alive only as long as the
  // program holds it.
  glAttachShader(handler, shader);
  glDeleteShader(shader);
}

void ShaderProgram::link() {
  glLinkProgram(handler);
  printInfoLog(handler, glGetProgramiv, glGetProgramInfoLog);
  // Made current straight away because sampler and uniform set-up follow right after.
  // Called even when linking failed: GL then refuses it (GL_INVALID_OPERATION, unread) and
  // keeps the previous program, so the broken one never draws.
  use();
}

unsigned ShaderProgram::getUniformLoc(const char* name) {
  auto it = uniformLocations.find(name);
  if (it != uniformLocations.end()) return it->second;
  // -1 for a missing uniform is kept as all ones, which GL's uniform calls ignore.
  unsigned location = static_cast<unsigned>(glGetUniformLocation(handler, name));
  uniformLocations.emplace(name, location);
  return location;
}

void ShaderProgram::bindUniformBlock(const char* name, int binding) {
  glUniformBlockBinding(handler, glGetUniformBlockIndex(handler, name), binding);
}

void ShaderProgram::bindTextures(const char* const* names, int count) {
  for (int i = 0; i < count; ++i) glUniform1i(static_cast<GLint>(getUniformLoc(names[i])), i);
}
