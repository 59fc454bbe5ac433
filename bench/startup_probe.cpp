// Preloaded into the unchanged demo by startup_bench: stamps the library calls that start-up
// is made of (GLFW set-up, the GL loader's look-ups, each program from its creation to its link,
// the OBJ loader, image decoding, mipmap generation) and, when the first frame has been presented,
// writes the stamps to $STARTUP_PROBE_OUT and ends the process. The demo itself carries no
// timing code; every figure comes from the calls it makes anyway.
#include <GLFW/glfw3.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <stb_image.h>
#include <tiny_obj_loader.h>

#include "gpu/gl.h"

namespace {

struct Stamp {
  const char* kind;
  long long begin, end;
  char detail[96];
};
Stamp g_stamps[512];
int g_count = 0;

long long nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

void record(const char* kind, long long begin, const char* detail = "") {
  if (g_count == static_cast<int>(sizeof g_stamps / sizeof g_stamps[0])) return;
  Stamp& s = g_stamps[g_count++];
  s.kind = kind;
  s.begin = begin;
  s.end = nowNs();
  std::snprintf(s.detail, sizeof s.detail, "%s", detail);
}

// The library's own function behind the stamp; a name that is not there (another library
// version) ends the run with a message rather than a crash.
template <typename F>
F next(const char* name) {
  void* real = dlsym(RTLD_NEXT, name);
  if (!real) {
    std::fprintf(stderr, "startup_probe: %s not found\n", name);
    _exit(4);
  }
  return reinterpret_cast<F>(real);
}

__attribute__((constructor)) void loaded() {
  record("loaded", nowNs());
}

PFNGLCREATEPROGRAMPROC realCreateProgram;
PFNGLLINKPROGRAMPROC realLinkProgram;
PFNGLGENERATEMIPMAPPROC realGenerateMipmap;

GLuint APIENTRY createProgram() {
  const long long t = nowNs();
  const GLuint program = realCreateProgram();
  record("program", t);
  return program;
}
void APIENTRY linkProgram(GLuint program) {
  const long long t = nowNs();
  realLinkProgram(program);
  record("link", t);
}
void APIENTRY generateMipmap(GLenum target) {
  const long long t = nowNs();
  realGenerateMipmap(target);
  record("mipmap", t);
}

}  // namespace

extern "C" {

int glfwInit() {
  static auto real = next<int (*)()>("glfwInit");
  const long long t = nowNs();
  const int ok = real();
  record("glfwInit", t);
  return ok;
}

GLFWwindow* glfwCreateWindow(int w, int h, const char* title, GLFWmonitor* m, GLFWwindow* s) {
  static auto real =
      next<GLFWwindow* (*)(int, int, const char*, GLFWmonitor*, GLFWwindow*)>("glfwCreateWindow");
  const long long t = nowNs();
  GLFWwindow* window = real(w, h, title, m, s);
  record("window", t);
  return window;
}

GLFWglproc glfwGetProcAddress(const char* name) {
  static auto real = next<GLFWglproc (*)(const char*)>("glfwGetProcAddress");
  const long long t = nowNs();
  GLFWglproc proc = real(name);
  record("lookup", t);
  if (g_count > 1 && std::strcmp(g_stamps[g_count - 2].kind, "lookup") == 0) {
    g_stamps[g_count - 2].end = g_stamps[g_count - 1].end;  // one stamp for the whole loader
    --g_count;
  }
  struct Wrap {
    const char* name;
    void** real;
    GLFWglproc wrapper;
  } wraps[] = {
      {"glCreateProgram", reinterpret_cast<void**>(&realCreateProgram),
       reinterpret_cast<GLFWglproc>(createProgram)},
      {"glLinkProgram", reinterpret_cast<void**>(&realLinkProgram),
       reinterpret_cast<GLFWglproc>(linkProgram)},
      {"glGenerateMipmap", reinterpret_cast<void**>(&realGenerateMipmap),
       reinterpret_cast<GLFWglproc>(generateMipmap)},
  };
  for (const Wrap& w : wraps) {
    if (proc && std::strcmp(name, w.name) == 0) {
      *w.real = reinterpret_cast<void*>(proc);
      return w.wrapper;
    }
  }
  return proc;
}

stbi_uc* stbi_load(const char* file, int* x, int* y, int* channels, int desired) {
  static auto real = next<stbi_uc* (*)(const char*, int*, int*, int*, int)>("stbi_load");
  const long long t = nowNs();
  stbi_uc* pixels = real(file, x, y, channels, desired);
  const char* slash = std::strrchr(file, '/');
  record("decode", t, slash ? slash + 1 : file);
  return pixels;
}

void glfwSwapBuffers(GLFWwindow* window) {
  static auto real = next<void (*)(GLFWwindow*)>("glfwSwapBuffers");
  const long long t = nowNs();
  real(window);
  record("swap", t);
  const char* path = std::getenv("STARTUP_PROBE_OUT");
  FILE* out = path ? std::fopen(path, "w") : nullptr;
  if (!out) _exit(3);
  std::fprintf(out, "exec %s %s -\n", std::getenv("STARTUP_EXEC_NS"),
               std::getenv("STARTUP_EXEC_NS"));
  for (int i = 0; i < g_count; ++i)
    std::fprintf(out, "%s %lld %lld %s\n", g_stamps[i].kind, g_stamps[i].begin, g_stamps[i].end,
                 g_stamps[i].detail[0] ? g_stamps[i].detail : "-");
  std::fclose(out);
  _exit(0);  // only the way to the first frame is measured
}

}  // extern "C"

namespace tinyobj {
bool LoadObj(attrib_t* attrib, std::vector<shape_t>* shapes, std::vector<material_t>* materials,
             std::string* warn, std::string* err, const char* filename, const char* mtl_basedir,
             bool triangulate, bool default_vcols_fallback) {
  using Real = bool (*)(attrib_t*, std::vector<shape_t>*, std::vector<material_t>*, std::string*,
                        std::string*, const char*, const char*, bool, bool);
  static auto real = next<Real>(
      "_ZN7tinyobj7LoadObjEPNS_8attrib_tEPSt6vectorINS_7shape_tESaIS3_EEPS2_INS_10material_"
      "tESaIS7_EEPNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESH_PKcSJ_bb");
  const long long t = nowNs();
  const bool ok = real(attrib, shapes, materials, warn, err, filename, mtl_basedir, triangulate,
                       default_vcols_fallback);
  const char* slash = std::strrchr(filename, '/');
  record("loadobj", t, slash ? slash + 1 : filename);
  return ok;
}
}  // namespace tinyobj
