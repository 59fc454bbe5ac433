// The driver's own report of the real frame: a debug callback watches a renderer being built,
// drawing frames with the camera still and then turned by mouse look, and being torn down.
// The program never reads GL errors itself, so this is where a bad call shows up.
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>

#include "app/Callbacks.h"
#include "app/Renderer.h"
#include "gl_fixture.h"
#include "gpu/ShaderProgram.h"
#include "view/Camera.h"
#include "view/Light.h"

namespace {
struct Message {
  std::string phase;  // what the test was doing when the message arrived
  GLenum source, type, severity;
  GLuint id;
  std::string text;
};

const char* typeName(GLenum type) {
  switch (type) {
    case GL_DEBUG_TYPE_ERROR:
      return "error";
    case GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR:
      return "undefined behaviour";
    case GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR:
      return "deprecated";
    case GL_DEBUG_TYPE_PORTABILITY:
      return "portability";
    case GL_DEBUG_TYPE_PERFORMANCE:
      return "performance";
    default:
      return "other";
  }
}

// Errors and undefined behaviour fail a test; performance notes and the like are advice.
bool isFault(const Message& m) {
  return m.type == GL_DEBUG_TYPE_ERROR || m.type == GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR;
}

std::string describe(const Message& m) {
  return "[" + m.phase + "] " + typeName(m.type) + " " + std::to_string(m.id) + ": " + m.text;
}

// Collects every message while it lives. Synchronous output delivers a message inside the
// call that caused it, so the phase current at that moment is the one to blame.
class DebugLog {
 public:
  DebugLog()
      : wasOn(glIsEnabled(GL_DEBUG_OUTPUT)),
        wasSynchronous(glIsEnabled(GL_DEBUG_OUTPUT_SYNCHRONOUS)) {
    glEnable(GL_DEBUG_OUTPUT);
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    // Low-severity messages start disabled; nothing is filtered here.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
    glDebugMessageCallback(&DebugLog::receive, this);
  }
  DebugLog(const DebugLog&) = delete;
  DebugLog& operator=(const DebugLog&) = delete;
  ~DebugLog() {
    glDebugMessageCallback(nullptr, nullptr);
    if (!wasSynchronous) glDisable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    if (!wasOn) glDisable(GL_DEBUG_OUTPUT);
  }

  void setPhase(std::string name) { phase = std::move(name); }
  const std::vector<Message>& messages() const { return log; }

  std::vector<Message> faults() const {
    std::vector<Message> found;
    for (const Message& m : log)
      if (isFault(m)) found.push_back(m);
    return found;
  }

  // The advice, each distinct text once (ids are the driver's and may differ between runs),
  // for whoever reads the test output.
  void printAdvice() const {
    std::set<std::string> seen;
    for (const Message& m : log)
      if (!isFault(m) && seen.insert(m.text).second)
        std::printf("GL debug note (not a failure) %s\n", describe(m).c_str());
  }

 private:
  static void GLAD_API_PTR receive(GLenum source, GLenum type, GLuint id, GLenum severity,
                                   GLsizei length, const GLchar* text, const void* self) {
    auto* log = static_cast<DebugLog*>(const_cast<void*>(self));
    std::string message = length < 0 ? std::string(text) : std::string(text, length);
    log->log.push_back({log->phase, source, type, severity, id, std::move(message)});
  }

  const bool wasOn, wasSynchronous;
  std::string phase = "set-up";
  std::vector<Message> log;
};

// Camera, lights and mouse-look state are process-wide, and the demo scene adds its two
// lights to the pool; other suites in this process expect them as they were.
class SharedStateGuard {
 public:
  SharedStateGuard()
      : cameraRotation(Camera::current()->c_rotation()),
        lights(Light::getCount()),
        mouse{firstMouse, lastX, lastY} {}
  SharedStateGuard(const SharedStateGuard&) = delete;
  SharedStateGuard& operator=(const SharedStateGuard&) = delete;
  ~SharedStateGuard() {
    Camera::current()->e_rotation() = cameraRotation;
    while (Light::getCount() > lights) Light::findByIndex(Light::getCount() - 1)->destroy();
    firstMouse = mouse.first;
    lastX = mouse.x;
    lastY = mouse.y;
  }

 private:
  glm::quat cameraRotation;
  int lights;
  struct {
    bool first;
    float x, y;
  } mouse;
};

std::string listed(const std::vector<Message>& messages) {
  std::string out;
  for (const Message& m : messages) out += "\n  " + describe(m);
  return out;
}

class DebugOutput : public GLTest {};

// The callback is live and synchronous: each deliberately wrong call is reported as an API
// error before it returns, so the frame test below cannot pass by hearing nothing.
TEST_F(DebugOutput, WrongCallsAreReportedAsTheyHappen) {
  EXPECT_NE(getInt(GL_CONTEXT_FLAGS) & GL_CONTEXT_FLAG_DEBUG_BIT, 0) << "not a debug context";
  const GLint previousProgram = getInt(GL_CURRENT_PROGRAM);
  struct Case {
    const char* name;
    std::function<void()> call;
  } cases[] = {
      {"buffer bound to a bogus target", [] { glBindBuffer(0x1234, 0); }},
      // link() makes even a failed program current, which GL refuses; the frame would hear
      // the same if one of its stage files went bad.
      {"program that failed to link made current",
       [] {
         ShaderProgram broken;
         testing::internal::CaptureStdout();  // the driver's compile log, expected here
         broken.load(GL_VERTEX_SHADER, "shaders/no_such_stage.vert");
         broken.link();
         testing::internal::GetCapturedStdout();
       }},
  };
  for (const Case& c : cases) {
    std::vector<Message> apiErrors, all;
    {
      DebugLog log;
      c.call();
      all = log.messages();
    }
    for (const Message& m : all)
      if (m.source == GL_DEBUG_SOURCE_API && m.type == GL_DEBUG_TYPE_ERROR) apiErrors.push_back(m);
    EXPECT_EQ(apiErrors.size(), 1u) << c.name << listed(all);
    // The error flag is set as well; later tests that read it start clean.
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  glUseProgram(static_cast<GLuint>(previousProgram));
}

// The demo's whole life under the callback: the renderer's set-up, frames as the window loop
// draws them (two still, three turning as the cursor callback turns the camera), and its
// destruction. None of it may raise an error or undefined behaviour.
TEST_F(DebugOutput, RealFrameRaisesNoErrors) {
  SharedStateGuard guard;
  DebugLog log;
  std::unique_ptr<Renderer> renderer;
  try {
    renderer = std::make_unique<Renderer>();
  } catch (const std::exception& e) {
    FAIL() << "renderer set-up failed: " << e.what() << listed(log.messages());
  }
  // The first cursor event only sets the reference, the second stands still, then it moves.
  firstMouse = true;
  const double cursor[5][2] = {{400, 300}, {400, 300}, {406, 300}, {412, 297}, {418, 294}};
  glm::quat stillRotation;
  for (int frame = 0; frame < 5; ++frame) {
    log.setPhase("frame " + std::to_string(frame + 1));
    mouse_callback(window(), cursor[frame][0], cursor[frame][1]);
    if (frame == 1) stillRotation = Camera::current()->c_rotation();
    renderFrame(*renderer);
    glfwSwapBuffers(window());
  }
  EXPECT_NE(Camera::current()->c_rotation(), stillRotation) << "the camera never turned";
  log.setPhase("destruction");
  renderer.reset();
  glFinish();

  log.printAdvice();
  const std::vector<Message> faults = log.faults();
  EXPECT_TRUE(faults.empty()) << faults.size() << " GL fault(s):" << listed(faults);
}
}  // namespace
