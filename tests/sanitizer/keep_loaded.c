// Test-only LD_PRELOAD shim for leak checking: every library opened with dlopen() stays
// loaded until the process ends.
//
// The GL driver is loaded at run time (GLFW opens libGL, which opens Mesa's GLX library,
// which opens the DRI driver and with it LLVM) and unloaded again by glfwTerminate, before
// LeakSanitizer looks at the heap. Memory the driver still holds through its own globals then
// has no reference left that the checker could see, and the frames that allocated it belong
// to no module any more, so it can neither be found reachable nor be suppressed by library
// name. Kept loaded, the driver's globals are scanned like any other, and a real leak of the
// driver still names its library.
#define _GNU_SOURCE
#include <dlfcn.h>

void* dlopen(const char* file, int mode) {
  static void* (*real_dlopen)(const char*, int);
  if (!real_dlopen) real_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
  return real_dlopen(file, mode | RTLD_NODELETE);
}
