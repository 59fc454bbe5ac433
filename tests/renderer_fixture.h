#pragma once
// A whole renderer in the shared test context, made by the first test of a suite that needs
// one and kept for the suite's other tests. Camera, sun and lights are process-wide, so one
// renderer serves them all; it goes at the end of the suite, while the context is current.
#include <memory>
#include <string>

#include "app/Renderer.h"
#include "gl_fixture.h"

class RendererTest : public GLTest {
 protected:
  static void TearDownTestSuite() { renderer.reset(); }

  void SetUp() override {
    GLTest::SetUp();
    if (HasFatalFailure()) return;  // no usable context: nothing to set up
    if (!renderer && !failure.empty()) FAIL() << failure;
    if (!renderer) {
      try {
        renderer = std::make_unique<Renderer>();
      } catch (const std::exception& e) {
        failure = std::string("renderer set-up failed: ") + e.what();
        FAIL() << failure;
      }
    }
  }

  inline static std::unique_ptr<Renderer> renderer;
  inline static std::string failure;
};
