// Test-only LD_PRELOAD library: leaks one block of a size nothing else allocates as soon as it
// is loaded, so that a run of the demo shows whether leak checking is in effect and whether
// the suppressions let a leak outside the GL driver through.
#include <stdlib.h>

#define CANARY_BYTES 4321

static void* volatile block;

__attribute__((constructor)) static void leak_canary(void) {
  block = malloc(CANARY_BYTES);
  block = NULL;
}
