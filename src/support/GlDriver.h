#pragma once
// The check of a run pinned to one OpenGL driver: scripts/test.sh and scripts/test-zink.sh set
// EXPECT_GL_RENDERER, and every GL test and the gl_driver tool then refuse any other driver, so
// that a verdict drawn on the wrong driver cannot pass unnoticed.
#include <string>

// GL_RENDERER of the current context ("" when the driver gives none).
std::string glRenderer();

// Empty when EXPECT_GL_RENDERER is unset or the current context's GL_RENDERER starts with it;
// otherwise a sentence naming both. A prefix, since "llvmpipe" also occurs in the name zink
// reports when it runs over lavapipe.
std::string pinnedDriverMismatch();
