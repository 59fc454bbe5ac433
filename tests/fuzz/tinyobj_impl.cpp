// The loader's implementation, from the packaged header, built into the fuzz target only.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
