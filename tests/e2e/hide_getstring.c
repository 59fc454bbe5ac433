// Test-only LD_PRELOAD shim: a GL library whose entry-point lookup cannot find glGetString,
// the first function glad resolves and the one it gives up on when missing.
//
// GLFW does not link libGL; it dlopen()s "libGL.so.1" and dlsym()s glXGetProcAddress from
// that handle, which a preloaded definition alone would not interpose. So this library also
// wraps dlopen: asked for libGL, it hands out its own handle. Symbol lookups through that
// handle find the two wrappers below first and everything else in the real libGL, which this
// library links.
//
// GLFW itself looks glGetString up once while it creates the window (to read the context
// version); answering that lookup keeps window creation intact, and every later lookup (the
// loader's) gets NULL.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>

typedef void (*GLproc)(void);
typedef GLproc (*GetProcFn)(const unsigned char*);

static int getstring_lookups;

static GLproc lookup(const char* real_name, const unsigned char* name) {
  GetProcFn real = (GetProcFn)dlsym(RTLD_NEXT, real_name);
  if (strcmp((const char*)name, "glGetString") == 0 && getstring_lookups++ > 0) return NULL;
  return real ? real(name) : NULL;
}

GLproc glXGetProcAddress(const unsigned char* name) {
  return lookup("glXGetProcAddress", name);
}

GLproc glXGetProcAddressARB(const unsigned char* name) {
  return lookup("glXGetProcAddressARB", name);
}

void* dlopen(const char* file, int mode) {
  static void* (*real_dlopen)(const char*, int);
  if (!real_dlopen) real_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  if (file && (strcmp(file, "libGL.so.1") == 0 || strcmp(file, "libGL.so") == 0)) {
    Dl_info self;
    if (dladdr((void*)&glXGetProcAddress, &self) && self.dli_fname) file = self.dli_fname;
  }
  return real_dlopen(file, mode);
}
