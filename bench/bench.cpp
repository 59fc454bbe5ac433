// Frame benchmark: builds the real renderer in a hidden 800 x 600 window and drives the real
// frame, first with the camera still, then turning as mouse look turns it.
//
// Built twice from this file:
//  - bench (BENCH_COUNTING 0), against the normal loader: per-pass and whole-frame wall
//    times, the floor frame (every draw call skipped, every clear and the blit kept), heap
//    allocations per frame and peak RSS. It then runs bench_counts and merges its figures.
//  - bench_counts (BENCH_COUNTING 1), against a renderer built with glad's debug loader,
//    whose pre-call hook sees every GL call: calls per frame and per pass, GL objects
//    created, bytes sent to buffers, GL errors.
//
// GPU timer queries are not trustworthy on a software rasteriser, so every timed span is
// bracketed by glFinish and measured on the wall clock.
#include <GLFW/glfw3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "alloc_count.h"
#include "app/DemoScene.h"
#include "app/Renderer.h"
#include "app/SceneLights.h"
#include "app/Window.h"
#include "gpu/gl.h"
#include "support/BenchOptions.h"
#include "support/JsonText.h"
#include "support/ModelOptions.h"
#include "support/Process.h"
#include "view/Camera.h"
#include "view/Light.h"

#ifndef BENCH_COUNTING
#define BENCH_COUNTING 0
#endif

namespace {

// The model the options name, or the demo's, with the files it reads.
ModelFiles sceneModel(const Options& options) {
  return options.model.empty() ? demoModelFiles() : filesBeside(options.model);
}

// The demo's renderer on that model, fitted into the blob's place if asked.
void placeModel(Renderer& r, const Options& options) {
  if (options.fit) fitIntoBlobPlace(r.scene, sceneModel(options), options.facing);
}

// Mouse look as the cursor callback does it: a horizontal offset in screen units. The turn
// swings back and forth so the scene stays in view however many frames are measured.
void turnCamera(int frame) {
  const float dx = (frame / 10) % 2 == 0 ? 4.0f : -4.0f;
  Camera::current()->rotate(glm::vec2(dx, 0.0f));
}

// Between frames, as the demo's loop does after renderFrame; never inside a timed span.
void endFrame(GLFWwindow* window) {
  glfwSwapBuffers(window);
  glfwPollEvents();
}

GLFWwindow* openWindow() {
  GLFWwindow* window = openHiddenWindow("bench");
  // Presentation is not part of what is measured: no waiting for a refresh.
  if (window) glfwSwapInterval(0);
  return window;
}

long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct MinMax {
  long min = 0, max = 0;
  bool seen = false;
  void add(long v) {
    if (!seen) min = max = v;
    min = std::min(min, v);
    max = std::max(max, v);
    seen = true;
  }
};

#if BENCH_COUNTING
// ---- Counting build ------------------------------------------------------------------

// Which buffer a glBufferData / glBufferSubData wrote, by the name bound to its target.
enum Sink { CAMERA, LIGHTS, SUN_BLOCK, MATERIAL, OTHER_BUFFER, SINK_COUNT };

struct Counters {
  long calls = 0;
  long objects = 0;
  long errors = 0;
  long bytes[SINK_COUNT] = {};
  long uploads[SINK_COUNT] = {};
};

struct Hook {
  bool on = false;
  Counters c;
  unsigned names[SINK_COUNT] = {};
  // Calls per entry point during the histogram frame, keyed by glad's name literal (one
  // pointer per function). A fixed table: the hook must not allocate while frames run.
  bool histogram = false;
  const char* fn[256] = {};
  long fnCalls[256] = {};
};
Hook hook;

GLenum bindingQuery(GLenum target) {
  switch (target) {
    case GL_UNIFORM_BUFFER:
      return GL_UNIFORM_BUFFER_BINDING;
    case GL_ARRAY_BUFFER:
      return GL_ARRAY_BUFFER_BINDING;
    case GL_ELEMENT_ARRAY_BUFFER:
      return GL_ELEMENT_ARRAY_BUFFER_BINDING;
    default:
      return 0;
  }
}

void countUpload(GLenum target, GLsizeiptr size) {
  GLint bound = 0;
  const GLenum query = bindingQuery(target);
  // The loader's own pointer: the query is the hook's, not the program's, and is not counted.
  if (query != 0) glad_glGetIntegerv(query, &bound);
  int sink = OTHER_BUFFER;
  for (int s = 0; s < OTHER_BUFFER; ++s)
    if (hook.names[s] != 0 && static_cast<GLint>(hook.names[s]) == bound) sink = s;
  hook.c.bytes[sink] += static_cast<long>(size);
  ++hook.c.uploads[sink];
}

void preCall(const char* name, GLADapiproc, int, ...) {
  if (!hook.on) return;
  ++hook.c.calls;
  if ((std::strncmp(name, "glGen", 5) == 0 && std::strcmp(name, "glGenerateMipmap") != 0 &&
       std::strcmp(name, "glGenerateTextureMipmap") != 0) ||
      std::strncmp(name, "glCreate", 8) == 0)
    ++hook.c.objects;
  if (hook.histogram) {
    for (int i = 0; i < 256; ++i) {
      if (hook.fn[i] == name || hook.fn[i] == nullptr) {
        hook.fn[i] = name;
        ++hook.fnCalls[i];
        break;
      }
    }
  }
}

// Sizes are read here rather than in the pre-call hook: both see the same arguments, and the
// post hook also checks for errors. The default hooks would call glGetError around every
// call; these replace them.
void postCall(void*, const char*, GLADapiproc, int, ...) {
  if (!hook.on) return;
  if (glad_glGetError() != GL_NO_ERROR) ++hook.c.errors;
}

// glBufferData and glBufferSubData are wrapped by pointer to see their sizes.
PFNGLBUFFERDATAPROC realBufferData = nullptr;
PFNGLBUFFERSUBDATAPROC realBufferSubData = nullptr;
void GLAD_API_PTR countingBufferData(GLenum target, GLsizeiptr size, const void* data,
                                     GLenum usage) {
  if (hook.on) countUpload(target, size);
  realBufferData(target, size, data, usage);
}
void GLAD_API_PTR countingBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size,
                                        const void* data) {
  if (hook.on) countUpload(target, size);
  realBufferSubData(target, offset, size, data);
}

struct FrameCounts {
  MinMax allocs, calls, objects, errors, bytes[SINK_COUNT], uploads[SINK_COUNT];
};

void addFrame(FrameCounts& f, long allocs) {
  f.allocs.add(allocs);
  f.calls.add(hook.c.calls);
  f.objects.add(hook.c.objects);
  f.errors.add(hook.c.errors);
  for (int s = 0; s < SINK_COUNT; ++s) {
    f.bytes[s].add(hook.c.bytes[s]);
    f.uploads[s].add(hook.c.uploads[s]);
  }
}

void countWholeFrames(GLFWwindow* window, Renderer& r, int frames, bool turning, FrameCounts& out) {
  for (int i = 0; i < frames; ++i) {
    if (turning) turnCamera(i);
    hook.c = Counters();
    hook.on = true;
    startAllocationCount();
    renderFrame(r);
    const long allocs = stopAllocationCount();
    hook.on = false;
    addFrame(out, allocs);
    endFrame(window);
  }
}

void printMinMax(FILE* out, const char* key, const MinMax& m) {
  std::fprintf(out, " %s=%ld %s.min=%ld", key, m.max, key, m.min);
}

int runCounting(const Options& options) {
  GLFWwindow* window = openWindow();
  if (!window) return 1;
  gladSetGLPreCallback(preCall);
  gladSetGLPostCallback(postCall);
  realBufferData = glad_glBufferData;
  realBufferSubData = glad_glBufferSubData;
  glad_glBufferData = countingBufferData;
  glad_glBufferSubData = countingBufferSubData;

  Renderer r(sceneModel(options));
  placeModel(r, options);
  useLightCount(options.lights);
  hook.names[CAMERA] = r.cameraUBO.getHandler();
  hook.names[LIGHTS] = r.lightsUBO.getHandler();
  hook.names[SUN_BLOCK] = r.sunUBO.getHandler();
  hook.names[MATERIAL] = r.materialUBO.getHandler();

  for (int i = 0; i < options.warmup; ++i) {
    renderFrame(r);
    endFrame(window);
  }

  // Calls per pass, still camera; one of these frames also fills the per-function table.
  MinMax passCalls[PASS_COUNT];
  for (int i = 0; i < options.frames; ++i) {
    hook.histogram = i == 0;
    for (int p = 0; p < PASS_COUNT; ++p) {
      hook.c = Counters();
      hook.on = true;
      runPass(r, FRAME_PASSES[p].pass);
      hook.on = false;
      passCalls[p].add(hook.c.calls);
    }
    hook.histogram = false;
    endFrame(window);
  }

  FrameCounts still, turning;
  countWholeFrames(window, r, options.frames, false, still);
  countWholeFrames(window, r, options.frames, true, turning);

  // Per-function calls of one still frame, most frequent first.
  std::vector<std::pair<long, const char*>> functions;
  for (int i = 0; i < 256 && hook.fn[i]; ++i) functions.emplace_back(hook.fnCalls[i], hook.fn[i]);
  std::sort(functions.begin(), functions.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  if (!options.json_only) {
    std::printf("GL calls of one still frame by entry point:\n");
    for (const auto& [calls, fn] : functions) std::printf("  %-28s %5ld\n", fn, calls);
  }

  std::printf("BENCH_COUNTS");
  const char* sinkKeys[SINK_COUNT] = {"camera", "lights", "sun", "material", "other"};
  for (int p = 0; p < PASS_COUNT; ++p) {
    const std::string key = std::string("pass.") + FRAME_PASSES[p].key + ".calls";
    printMinMax(stdout, key.c_str(), passCalls[p]);
  }
  for (int run = 0; run < 2; ++run) {
    const FrameCounts& f = run == 0 ? still : turning;
    const std::string prefix = run == 0 ? "still." : "turning.";
    printMinMax(stdout, (prefix + "allocs").c_str(), f.allocs);
    printMinMax(stdout, (prefix + "calls").c_str(), f.calls);
    printMinMax(stdout, (prefix + "objects").c_str(), f.objects);
    printMinMax(stdout, (prefix + "errors").c_str(), f.errors);
    for (int s = 0; s < SINK_COUNT; ++s) {
      printMinMax(stdout, (prefix + sinkKeys[s] + "_bytes").c_str(), f.bytes[s]);
      printMinMax(stdout, (prefix + sinkKeys[s] + "_uploads").c_str(), f.uploads[s]);
    }
  }
  std::printf(" rss_kib=%ld\n", peakRssKiB());
  std::fflush(stdout);
  return 0;
}

#else
// ---- Timing build ---------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of all the process's threads (the rasteriser's workers included), in ms. On a
// shared machine it moves less with other load than the wall clock does.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Stats {
  double median = 0, p90 = 0;
};

Stats stats(std::vector<double> samples) {
  Stats s;
  if (samples.empty()) return s;
  std::sort(samples.begin(), samples.end());
  const size_t n = samples.size();
  s.median = n % 2 ? samples[n / 2] : 0.5 * (samples[n / 2 - 1] + samples[n / 2]);
  // Nearest rank.
  size_t rank = (n * 9 + 9) / 10;
  s.p90 = samples[std::min(n, std::max<size_t>(rank, 1)) - 1];
  return s;
}

struct Timings {
  std::vector<double> pass[PASS_COUNT], passCpu[PASS_COUNT];
  std::vector<double> frame, frameCpu;
  MinMax allocs;
};

// One frame pass by pass, each pass in its own span between glFinish calls.
void timePasses(GLFWwindow* window, Renderer& r, Timings& t) {
  glFinish();
  for (int p = 0; p < PASS_COUNT; ++p) {
    const double cpu = cpuMs();
    const Clock::time_point start = Clock::now();
    runPass(r, FRAME_PASSES[p].pass);
    glFinish();
    t.pass[p].push_back(msSince(start));
    t.passCpu[p].push_back(cpuMs() - cpu);
  }
  endFrame(window);
}

// One whole frame in one span, glFinish only at its ends, so passes may overlap as they do in
// the demo.
void timeFrame(GLFWwindow* window, Renderer& r, Timings& t) {
  glFinish();
  const double cpu = cpuMs();
  startAllocationCount();
  const Clock::time_point start = Clock::now();
  renderFrame(r);
  glFinish();
  const double ms = msSince(start);
  const double cpuSpent = cpuMs() - cpu;
  t.allocs.add(stopAllocationCount());
  t.frame.push_back(ms);
  t.frameCpu.push_back(cpuSpent);
  endFrame(window);
}

// The floor frame: every draw entry point becomes a no-op for the span of the run, so what is
// left is the frame's fixed cost: the clears, the blit, state changes and uploads.
void GLAD_API_PTR noDrawArrays(GLenum, GLint, GLsizei) {}
void GLAD_API_PTR noDrawElements(GLenum, GLsizei, GLenum, const void*) {}
void GLAD_API_PTR noDrawArraysInstanced(GLenum, GLint, GLsizei, GLsizei) {}
void GLAD_API_PTR noDrawElementsInstanced(GLenum, GLsizei, GLenum, const void*, GLsizei) {}
void GLAD_API_PTR noDrawRangeElements(GLenum, GLuint, GLuint, GLsizei, GLenum, const void*) {}
void GLAD_API_PTR noDrawElementsBaseVertex(GLenum, GLsizei, GLenum, const void*, GLint) {}
void GLAD_API_PTR noMultiDrawArrays(GLenum, const GLint*, const GLsizei*, GLsizei) {}
void GLAD_API_PTR noMultiDrawElements(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei) {
}

struct DrawEntryPoints {
  PFNGLDRAWARRAYSPROC drawArrays = glad_glDrawArrays;
  PFNGLDRAWELEMENTSPROC drawElements = glad_glDrawElements;
  PFNGLDRAWARRAYSINSTANCEDPROC drawArraysInstanced = glad_glDrawArraysInstanced;
  PFNGLDRAWELEMENTSINSTANCEDPROC drawElementsInstanced = glad_glDrawElementsInstanced;
  PFNGLDRAWRANGEELEMENTSPROC drawRangeElements = glad_glDrawRangeElements;
  PFNGLDRAWELEMENTSBASEVERTEXPROC drawElementsBaseVertex = glad_glDrawElementsBaseVertex;
  PFNGLMULTIDRAWARRAYSPROC multiDrawArrays = glad_glMultiDrawArrays;
  PFNGLMULTIDRAWELEMENTSPROC multiDrawElements = glad_glMultiDrawElements;

  static void skip() {
    glad_glDrawArrays = noDrawArrays;
    glad_glDrawElements = noDrawElements;
    glad_glDrawArraysInstanced = noDrawArraysInstanced;
    glad_glDrawElementsInstanced = noDrawElementsInstanced;
    glad_glDrawRangeElements = noDrawRangeElements;
    glad_glDrawElementsBaseVertex = noDrawElementsBaseVertex;
    glad_glMultiDrawArrays = noMultiDrawArrays;
    glad_glMultiDrawElements = noMultiDrawElements;
  }
  void restore() const {
    glad_glDrawArrays = drawArrays;
    glad_glDrawElements = drawElements;
    glad_glDrawArraysInstanced = drawArraysInstanced;
    glad_glDrawElementsInstanced = drawElementsInstanced;
    glad_glDrawRangeElements = drawRangeElements;
    glad_glDrawElementsBaseVertex = drawElementsBaseVertex;
    glad_glMultiDrawArrays = multiDrawArrays;
    glad_glMultiDrawElements = multiDrawElements;
  }
};

// Resident set size now, from the second field of /proc/self/statm (in pages).
long currentRssKiB() {
  long pages = -1, resident = -1;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return -1;
  const int read = std::fscanf(statm, "%ld %ld", &pages, &resident);
  std::fclose(statm);
  return read == 2 ? resident * (sysconf(_SC_PAGESIZE) / 1024) : -1;
}

// The soak run: the demo's loop (whole frame, swap, events) for many frames with the camera
// turning, watching the resident set. Growth after the first hundred frames, beyond page-sized
// noise, means something accumulates per frame.
constexpr int SOAK_REFERENCE_FRAME = 100;
constexpr int SOAK_SAMPLE_EVERY = 100;

struct Soak {
  int frames = 0;
  int reference = 0;  // the frame the figures at the end are compared with
  long rss = 0, peak = 0, rssEnd = 0, peakEnd = 0;
  std::vector<long> samples;  // current RSS after every SOAK_SAMPLE_EVERY-th frame
};

Soak soak(GLFWwindow* window, Renderer& r, int frames) {
  Soak s;
  s.frames = frames;
  s.reference = std::min(SOAK_REFERENCE_FRAME, frames);
  s.samples.reserve(static_cast<size_t>(frames / SOAK_SAMPLE_EVERY));
  for (int i = 1; i <= frames; ++i) {
    turnCamera(i);
    renderFrame(r);
    endFrame(window);
    if (i == s.reference) {
      s.rss = currentRssKiB();
      s.peak = peakRssKiB();
    }
    if (i % SOAK_SAMPLE_EVERY == 0) s.samples.push_back(currentRssKiB());
  }
  s.rssEnd = currentRssKiB();
  s.peakEnd = peakRssKiB();
  return s;
}

std::string mib(long kib) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(kib) / 1024.0);
  return text;
}

std::string signedMib(long kib) {
  return (kib >= 0 ? "+" : "") + mib(kib);
}

// The default framebuffer's back buffer as drawn by the last frame, top row first.
void saveFrame(const std::string& path) {
  std::vector<unsigned char> pixels(SCREEN_WIDTH * SCREEN_HEIGHT * 3);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  const int stride = SCREEN_WIDTH * 3;
  if (!stbi_write_png(path.c_str(), SCREEN_WIDTH, SCREEN_HEIGHT, 3,
                      pixels.data() + (SCREEN_HEIGHT - 1) * stride, -stride))
    std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
}

// Figures of the counting run, "key=value" pairs after the BENCH_COUNTS marker.
using Counts = std::map<std::string, long>;

// The counting build runs as a child with an argument vector, never through a shell, so no
// path in it (the model's is the user's) is ever read as shell syntax.
Counts runCounter(const Options& options, bool& ok) {
  Counts values;
  ok = false;
  std::vector<std::string> args = {BENCH_COUNTS_EXE,
                                   "--frames",
                                   std::to_string(options.frames),
                                   "--warmup",
                                   std::to_string(options.warmup),
                                   "--lights",
                                   std::to_string(options.lights),
                                   "--run-dir",
                                   options.run_dir,
                                   "--json-only"};
  if (!options.model.empty()) {
    args.emplace_back("--model");
    args.push_back(options.model);
  }
  if (options.fit) args.emplace_back("--fit");
  for (const std::string& arg : facingArguments(options.facing)) args.push_back(arg);
  std::string output;
  const bool exited = runProgram(args, &output);
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 13, "BENCH_COUNTS ") != 0) continue;
    for (char* token = std::strtok(line.data() + 13, " "); token;
         token = std::strtok(nullptr, " ")) {
      char* eq = std::strchr(token, '=');
      if (!eq) continue;
      *eq = '\0';
      values[token] = std::atol(eq + 1);
    }
    ok = true;
  }
  ok = ok && exited;
  return values;
}

std::string range(const Counts& c, const std::string& key) {
  auto max = c.find(key);
  auto min = c.find(key + ".min");
  if (max == c.end()) return "?";
  if (min == c.end() || min->second == max->second) return std::to_string(max->second);
  return std::to_string(min->second) + "-" + std::to_string(max->second);
}

long value(const Counts& c, const std::string& key) {
  auto it = c.find(key);
  return it == c.end() ? -1 : it->second;
}

// What the timing runs recorded, before any statistics.
struct Measured {
  Timings still, turning, floorRun;
  long rss = 0;        // peak RSS of the measured runs, before any soak
  long triangles = 0;  // of the model, the floor left out
  Soak soaked;
};

// The warm-up, the still and floor frames interleaved, the turning frames and the soak, all on
// one renderer in `window`.
Measured measure(GLFWwindow* window, const Options& options) {
  Measured m;
  Renderer r(sceneModel(options));
  placeModel(r, options);
  useLightCount(options.lights);
  for (const Model& model : r.scene.models)
    m.triangles += static_cast<long>(model.getIndicesCount() / 3);
  for (int i = 0; i < options.warmup; ++i) {
    renderFrame(r);
    if (i + 1 == options.warmup && !options.screenshot.empty()) saveFrame(options.screenshot);
    endFrame(window);
  }
  // The real and the floor frames alternate, so both see the same load on a shared machine.
  const DrawEntryPoints draws;
  for (int i = 0; i < options.frames; ++i) {
    timePasses(window, r, m.still);
    timeFrame(window, r, m.still);
    DrawEntryPoints::skip();
    timePasses(window, r, m.floorRun);
    timeFrame(window, r, m.floorRun);
    draws.restore();
  }
  for (int i = 0; i < options.frames; ++i) {
    turnCamera(2 * i);
    timePasses(window, r, m.turning);
    turnCamera(2 * i + 1);
    timeFrame(window, r, m.turning);
  }
  m.rss = peakRssKiB();
  if (options.soak > 0) m.soaked = soak(window, r, options.soak);
  return m;
}

// Medians and 90th percentiles of the measured spans, their sums over the passes and the
// frame / floor ratios.
struct Summary {
  Stats passStill[PASS_COUNT], passTurning[PASS_COUNT], passFloor[PASS_COUNT];
  Stats cpuStill[PASS_COUNT], cpuFloor[PASS_COUNT];
  double sumStill = 0, sumTurning = 0, sumFloor = 0, sumCpuStill = 0, sumCpuFloor = 0;
  Stats frameStill, frameTurning, floor, frameCpu, floorCpu;
  double ratio = 0, ratioTurning = 0, ratioCpu = 0;
};

Summary summarise(const Measured& m) {
  Summary s;
  for (int p = 0; p < PASS_COUNT; ++p) {
    s.passStill[p] = stats(m.still.pass[p]);
    s.passTurning[p] = stats(m.turning.pass[p]);
    s.passFloor[p] = stats(m.floorRun.pass[p]);
    s.cpuStill[p] = stats(m.still.passCpu[p]);
    s.cpuFloor[p] = stats(m.floorRun.passCpu[p]);
    s.sumStill += s.passStill[p].median;
    s.sumTurning += s.passTurning[p].median;
    s.sumFloor += s.passFloor[p].median;
    s.sumCpuStill += s.cpuStill[p].median;
    s.sumCpuFloor += s.cpuFloor[p].median;
  }
  s.frameStill = stats(m.still.frame);
  s.frameTurning = stats(m.turning.frame);
  s.floor = stats(m.floorRun.frame);
  s.frameCpu = stats(m.still.frameCpu);
  s.floorCpu = stats(m.floorRun.frameCpu);
  s.ratio = s.floor.median > 0 ? s.frameStill.median / s.floor.median : 0;
  s.ratioTurning = s.floor.median > 0 ? s.frameTurning.median / s.floor.median : 0;
  s.ratioCpu = s.floorCpu.median > 0 ? s.frameCpu.median / s.floorCpu.median : 0;
  return s;
}

// The tables for people: times per pass, the per-frame counts, the soak.
void printTables(const Options& options, const std::string& gpu, const char* threads,
                 const Measured& m, const Summary& s, const Counts& c) {
  std::printf("Frame benchmark: %dx%d on %s, LP_NUM_THREADS=%s, %d frames after %d warm-up\n",
              SCREEN_WIDTH, SCREEN_HEIGHT, gpu.c_str(), threads ? threads : "unset", options.frames,
              options.warmup);
  std::string fitted;
  if (options.fit) {
    fitted = ", fitted into the blob's place";
    for (const std::string& arg : facingArguments(options.facing)) fitted += " " + arg;
  }
  std::printf("%d lights, model %s (%ld triangles%s)\n", options.lights,
              sceneModel(options).obj.c_str(), m.triangles, fitted.c_str());
  std::printf("wall-clock ms (median, p90); cpu: CPU time of all threads, median\n\n");
  std::printf("%-14s %9s %7s %11s %7s %9s %9s %9s %8s\n", "ms", "still med", "p90", "turning med",
              "p90", "floor med", "still cpu", "floor cpu", "GL calls");
  for (int p = 0; p < PASS_COUNT; ++p)
    std::printf("%-14s %9.2f %7.2f %11.2f %7.2f %9.2f %9.2f %9.2f %8s\n", FRAME_PASSES[p].name,
                s.passStill[p].median, s.passStill[p].p90, s.passTurning[p].median,
                s.passTurning[p].p90, s.passFloor[p].median, s.cpuStill[p].median,
                s.cpuFloor[p].median,
                range(c, std::string("pass.") + FRAME_PASSES[p].key + ".calls").c_str());
  std::printf("%-14s %9.2f %7s %11.2f %7s %9.2f %9.2f %9.2f\n", "sum of passes", s.sumStill, "",
              s.sumTurning, "", s.sumFloor, s.sumCpuStill, s.sumCpuFloor);
  std::printf("%-14s %9.2f %7.2f %11.2f %7.2f %9.2f %9.2f %9.2f %8s\n", "whole frame",
              s.frameStill.median, s.frameStill.p90, s.frameTurning.median, s.frameTurning.p90,
              s.floor.median, s.frameCpu.median, s.floorCpu.median,
              range(c, "still.calls").c_str());
  std::printf("%-14s %9.2f %7s %11.2f %7s %9s %9.2f\n\n", "frame / floor", s.ratio, "",
              s.ratioTurning, "", "", s.ratioCpu);

  std::printf("%-34s %10s %10s\n", "per frame (second frame on)", "still", "turning");
  auto row = [&](const char* label, const std::string& key) {
    std::printf("%-34s %10s %10s\n", label, range(c, "still." + key).c_str(),
                range(c, "turning." + key).c_str());
  };
  auto minmax = [](const MinMax& v) {
    return v.min == v.max ? std::to_string(v.max)
                          : std::to_string(v.min) + "-" + std::to_string(v.max);
  };
  std::printf("%-34s %10s %10s\n", "heap allocations", minmax(m.still.allocs).c_str(),
              minmax(m.turning.allocs).c_str());
  row("heap allocations (counting build)", "allocs");
  row("GL objects created", "objects");
  row("GL calls", "calls");
  row("GL errors (counting build)", "errors");
  row("bytes: camera block", "camera_bytes");
  row("bytes: lights block", "lights_bytes");
  row("bytes: sun block", "sun_bytes");
  const long blocksStill =
      value(c, "still.camera_bytes") + value(c, "still.lights_bytes") + value(c, "still.sun_bytes");
  const long blocksTurning = value(c, "turning.camera_bytes") + value(c, "turning.lights_bytes") +
                             value(c, "turning.sun_bytes");
  std::printf("%-34s %10ld %10ld\n", "bytes: blocks together", blocksStill, blocksTurning);
  const std::string materialStill =
      range(c, "still.material_uploads") + " x 48 = " + range(c, "still.material_bytes");
  const std::string materialTurning =
      range(c, "turning.material_uploads") + " x 48 = " + range(c, "turning.material_bytes");
  std::printf("%-34s %18s %18s\n", "bytes: material block", materialStill.c_str(),
              materialTurning.c_str());
  row("bytes: other buffers", "other_bytes");
  std::printf("%-34s %7ld MiB\n\n", "peak RSS", m.rss / 1024);

  const Soak& soaked = m.soaked;
  if (soaked.frames > 0) {
    const std::string reference = "frame " + std::to_string(soaked.reference);
    const std::string end = "frame " + std::to_string(soaked.frames);
    std::printf("%-34s %12s %12s %12s\n", "soak (camera turning)", reference.c_str(), end.c_str(),
                "growth");
    std::printf("%-34s %12s %12s %12s\n", "current RSS", mib(soaked.rss).c_str(),
                mib(soaked.rssEnd).c_str(), signedMib(soaked.rssEnd - soaked.rss).c_str());
    std::printf("%-34s %12s %12s %12s\n", "peak RSS", mib(soaked.peak).c_str(),
                mib(soaked.peakEnd).c_str(), signedMib(soaked.peakEnd - soaked.peak).c_str());
    if (!soaked.samples.empty()) {
      std::printf("RSS every %d frames, MiB:", SOAK_SAMPLE_EVERY);
      for (long kib : soaked.samples) std::printf(" %.1f", static_cast<double>(kib) / 1024.0);
      std::printf("\n");
    }
    std::printf("\n");
  }
}

// One line for scripts: grep BENCH_JSON.
void printJson(const Options& options, const std::string& gpu, const char* threads,
               const Measured& m, const Summary& s, const Counts& c) {
  std::printf("BENCH_JSON {\"frames\":%d,\"warmup\":%d,\"renderer\":%s,\"lp_num_threads\":%s,",
              options.frames, options.warmup, jsonQuoted(gpu).c_str(), threads ? threads : "null");
  std::printf("\"lights\":%d,\"model\":%s,\"model_triangles\":%ld,", options.lights,
              jsonQuoted(sceneModel(options).obj).c_str(), m.triangles);
  for (int run = 0; run < 2; ++run) {
    const Stats* ps = run == 0 ? s.passStill : s.passTurning;
    const Stats& fs = run == 0 ? s.frameStill : s.frameTurning;
    const MinMax& allocs = run == 0 ? m.still.allocs : m.turning.allocs;
    const std::string prefix = run == 0 ? "still." : "turning.";
    std::printf("\"%s\":{\"passes_ms\":{", run == 0 ? "still" : "turning");
    for (int p = 0; p < PASS_COUNT; ++p)
      std::printf("%s\"%s\":{\"median\":%.3f,\"p90\":%.3f}", p ? "," : "", FRAME_PASSES[p].key,
                  ps[p].median, ps[p].p90);
    std::printf("},\"frame_ms\":{\"median\":%.3f,\"p90\":%.3f},\"frame_over_floor\":%.3f,",
                fs.median, fs.p90, run == 0 ? s.ratio : s.ratioTurning);
    std::printf(
        "\"allocations\":%ld,\"gl_objects_created\":%ld,\"gl_calls\":%ld,"
        "\"gl_errors\":%ld,",
        allocs.max, value(c, prefix + "objects"), value(c, prefix + "calls"),
        value(c, prefix + "errors"));
    std::printf(
        "\"bytes\":{\"camera\":%ld,\"lights\":%ld,\"sun\":%ld,\"material\":%ld,"
        "\"material_uploads\":%ld,\"other\":%ld}},",
        value(c, prefix + "camera_bytes"), value(c, prefix + "lights_bytes"),
        value(c, prefix + "sun_bytes"), value(c, prefix + "material_bytes"),
        value(c, prefix + "material_uploads"), value(c, prefix + "other_bytes"));
  }
  std::printf("\"pass_gl_calls\":{");
  for (int p = 0; p < PASS_COUNT; ++p)
    std::printf("%s\"%s\":%ld", p ? "," : "", FRAME_PASSES[p].key,
                value(c, std::string("pass.") + FRAME_PASSES[p].key + ".calls"));
  std::printf("},\"floor_passes_ms\":{");
  for (int p = 0; p < PASS_COUNT; ++p)
    std::printf("%s\"%s\":%.3f", p ? "," : "", FRAME_PASSES[p].key, s.passFloor[p].median);
  std::printf("},\"floor_ms\":{\"median\":%.3f,\"p90\":%.3f},", s.floor.median, s.floor.p90);
  std::printf("\"cpu_ms\":{\"frame\":%.3f,\"floor\":%.3f,\"frame_over_floor\":%.3f},",
              s.frameCpu.median, s.floorCpu.median, s.ratioCpu);
  std::printf("\"peak_rss_kib\":%ld,\"soak\":", m.rss);
  const Soak& soaked = m.soaked;
  if (soaked.frames > 0) {
    std::printf(
        "{\"frames\":%d,\"camera\":\"turning\",\"reference_frame\":%d,"
        "\"rss_kib\":{\"reference\":%ld,\"end\":%ld,\"growth\":%ld},"
        "\"peak_rss_kib\":{\"reference\":%ld,\"end\":%ld,\"growth\":%ld},"
        "\"rss_every_%d_frames_kib\":[",
        soaked.frames, soaked.reference, soaked.rss, soaked.rssEnd, soaked.rssEnd - soaked.rss,
        soaked.peak, soaked.peakEnd, soaked.peakEnd - soaked.peak, SOAK_SAMPLE_EVERY);
    for (size_t i = 0; i < soaked.samples.size(); ++i)
      std::printf("%s%ld", i ? "," : "", soaked.samples[i]);
    std::printf("]}}\n");
  } else {
    std::printf("null}\n");
  }
}

int runTiming(const Options& options) {
  GLFWwindow* window = openWindow();
  if (!window) return 1;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string gpu = renderer ? renderer : "?";
  const char* threads = std::getenv("LP_NUM_THREADS");
  const Measured measured = measure(window, options);
  glfwDestroyWindow(window);

  bool countsOk = false;
  const Counts counts = runCounter(options, countsOk);
  if (!countsOk) std::fprintf(stderr, "bench: the counting run (%s) failed\n", BENCH_COUNTS_EXE);

  const Summary summary = summarise(measured);
  if (!options.json_only) printTables(options, gpu, threads, measured, summary, counts);
  printJson(options, gpu, threads, measured, summary, counts);
  return countsOk ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  Options options;
  options.run_dir = BENCH_RUN_DIR;
  std::string error;
  if (!parseOptions(argc, argv, options, &error)) {
    if (!error.empty()) std::fprintf(stderr, "bench: %s\n", error.c_str());
    printUsage(argv[0]);
    return 2;
  }
  // Both paths are the user's, relative to where the benchmark was started, and are read
  // after it has moved into the run folder (and by the counting run, started from there).
  for (std::string* path : {&options.run_dir, &options.model}) {
    if (path->empty()) continue;
    char resolved[PATH_MAX];
    if (!realpath(path->c_str(), resolved)) {
      std::fprintf(stderr, "bench: cannot find %s\n", path->c_str());
      return 1;
    }
    *path = resolved;
  }
  // The renderer finds "shaders/..." and "../resources/..." from the demo's run folder.
  if (chdir(options.run_dir.c_str()) != 0) {
    std::fprintf(stderr, "bench: cannot enter %s\n", options.run_dir.c_str());
    return 1;
  }
  try {
#if BENCH_COUNTING
    return runCounting(options);
#else
    return runTiming(options);
#endif
  } catch (const std::exception& error) {
    // A model that cannot be read, as the demo reports it.
    std::fprintf(stderr, "bench: %s\n", error.what());
    return 1;
  }
}
