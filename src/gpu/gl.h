#pragma once
// The one place the GL entry points come from: glad's loader, generated at configure time.
#include <glad/gl.h>
