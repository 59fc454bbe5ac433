// Import benchmark: the importer on three large OBJ files against tinyobjloader's own LoadObj.
//
//   import_bench [--triangles N] [--repeat R] [--dir DIR]
//
// The models are written by the asset generator into DIR the first time, never committed:
// "large" (asset_generator --large), a grid numbered in the order its faces use it, with
// normals, texture coordinates and materials; "scanned" (--scanned), the same surface with
// positions only, its vertex numbering and face order shuffled and split into several
// objects, so that consecutive corners jump across the vertex list; and "rangescan"
// (--rangescan), overlapping range images as a scanner writes them, in scan-line order with
// glare holes and sensor noise, merged into objects of uneven size. Every measurement runs in
// a fresh child process (this program with --phase), so each starts from the same heap and
// its peak resident set is its own; the phases are interleaved round by round so that drift
// on a shared machine hits all alike. The child of the parseOBJ phase also checks the output
// against the digest recorded for the sizes the README and CI use (the grid's from the first
// implementation, the shuffled scan's from the first that made its normals, the range scan's
// from the importer it was added beside); a mismatch fails the run.
#include <GLFW/glfw3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "app/Renderer.h"
#include "app/Window.h"
#include "gpu/gl.h"
#include "scene/ObjImport.h"
#include "scene/Scene.h"
#include "support/JsonText.h"
#include "support/ObjDigest.h"
#include "support/Process.h"

namespace {

const char* const MODELS[] = {"large", "scanned", "rangescan"};

// Digests of parseOBJ's output on the generated models, by model and requested triangle count.
const std::map<std::pair<std::string, int>, uint64_t> RECORDED_DIGESTS = {
    {{"large", 20000}, 0xdee7c86fe4973288ull},       {{"large", 200000}, 0xa6952735f749e8c5ull},
    {{"large", 1200000}, 0x3513d9c760f562c6ull},     {{"scanned", 20000}, 0x49e8ce312446ab50ull},
    {{"scanned", 200000}, 0x9dc18e0d14d41931ull},    {{"scanned", 1200000}, 0xffabf938a3c22cffull},
    {{"rangescan", 20000}, 0xd50fbef3407c93e6ull},   {{"rangescan", 200000}, 0x6df4f268037f5e72ull},
    {{"rangescan", 1200000}, 0xb604effdbe1dddb8ull},
};

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

long statusKiB(const char* field) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  const size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) value = std::atol(line + n + 1);
  std::fclose(f);
  return value;
}

// The resident set now, and the peak from here on: the kernel's high-water mark is reset
// to the current size.
long startPeak() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return statusKiB("VmRSS:");
}

template <typename T>
size_t bytesOf(const std::vector<T>& v) {
  return v.capacity() * sizeof(T);
}

// One measurement; prints "seconds peak_added_KiB extra" on stdout.
int runPhase(const std::string& phase, const std::string& model, const std::string& dir,
             int triangles) {
  const std::string obj = dir + "/" + model + ".obj", base = dir + "/";
  GLFWwindow* window = nullptr;
  if (phase == "scene") {
    // The context costs memory and time of its own: made before the baseline.
    if (!glfwInit()) return 1;
    setWindowHints();
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window = glfwCreateWindow(64, 64, "import", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    if (gladLoadGL(glfwGetProcAddress) == 0) return 1;
  }
  const long before = startPeak();
  const double t0 = now();
  long extra = 0;
  double seconds = 0;  // up to the call's return: tearing its result down is not counted
  if (phase == "loadobj") {
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, obj.c_str(), base.c_str(),
                          true))
      return 1;
    seconds = now() - t0;
    size_t bytes = bytesOf(attrib.vertices) + bytesOf(attrib.normals) + bytesOf(attrib.texcoords);
    for (const tinyobj::shape_t& s : shapes)
      bytes += bytesOf(s.mesh.indices) + bytesOf(s.mesh.material_ids) +
               bytesOf(s.mesh.num_face_vertices) + bytesOf(s.mesh.smoothing_group_ids);
    extra = static_cast<long>(bytes / 1024);  // the loader's own arrays
  } else if (phase == "parse") {
    const ObjMesh mesh = parseOBJ(obj.c_str(), base.c_str(), base.c_str());
    seconds = now() - t0;
    const long peak = statusKiB("VmHWM:") - before;
    const uint64_t digest = objDigest(mesh);
    const auto recorded = RECORDED_DIGESTS.find({model, triangles});
    if (recorded != RECORDED_DIGESTS.end() && recorded->second != digest) {
      std::fprintf(stderr,
                   "import_bench: parseOBJ output changed (digest 0x%llx, recorded 0x%llx)\n",
                   static_cast<unsigned long long>(digest),
                   static_cast<unsigned long long>(recorded->second));
      return 2;
    }
    std::printf("%.6f %ld %zu\n", seconds, peak, mesh.positions.size());
    return 0;
  } else if (phase == "scene") {
    Scene scene = loadOBJtoScene(obj.c_str(), base.c_str(), base.c_str());
    glFinish();
    seconds = now() - t0;
    extra = static_cast<long>(scene.models.size());
  } else {
    return 1;
  }
  std::printf("%.6f %ld %ld\n", seconds, statusKiB("VmHWM:") - before, extra);
  std::fflush(stdout);
  if (window) std::_Exit(0);  // the context's teardown is not part of the figure
  return 0;
}

struct Sample {
  double seconds;
  long peakKiB, extra;
};

bool runChild(const std::string& phase, const std::string& model, const std::string& dir,
              int triangles, Sample& out) {
  char self[4096];
  const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
  if (len <= 0) return false;
  self[len] = '\0';
  std::string output;
  if (!runProgram({self, "--phase", phase, "--model", model, "--dir", dir, "--triangles",
                   std::to_string(triangles)},
                  &output))
    return false;
  return std::sscanf(output.c_str(), "%lf %ld %ld", &out.seconds, &out.peakKiB, &out.extra) == 3;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int triangles = 1200000, repeat = 5;
  std::string dir, phase, model;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--triangles")
      triangles = std::atoi(argv[i + 1]);
    else if (arg == "--repeat")
      repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (arg == "--dir")
      dir = argv[i + 1];
    else if (arg == "--phase")
      phase = argv[i + 1];
    else if (arg == "--model")
      model = argv[i + 1];
  }
  if (dir.empty()) dir = std::string(BENCH_DATA_DIR) + "/large-" + std::to_string(triangles);
  if (!phase.empty()) return runPhase(phase, model, dir, triangles);

  for (const char* m : MODELS) {
    if (access((dir + "/" + m + ".obj").c_str(), R_OK) == 0) continue;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error ||
        !runProgram({ASSET_GENERATOR, std::string("--") + m, dir, std::to_string(triangles)})) {
      std::fprintf(stderr, "import_bench: could not write the %s model into %s\n", m, dir.c_str());
      return 1;
    }
  }

  // Every step of both models in each round, so that drift hits all of them alike.
  const char* phases[] = {"loadobj", "parse", "scene"};
  std::map<std::string, std::vector<Sample>> samples;
  for (int r = 0; r < repeat; ++r) {
    for (const char* m : MODELS) {
      for (const char* p : phases) {
        Sample s;
        if (!runChild(p, m, dir, triangles, s)) {
          std::fprintf(stderr, "import_bench: the %s phase failed on %s\n", p, m);
          return 1;
        }
        samples[std::string(m) + "/" + p].push_back(s);
      }
    }
  }

  std::printf("median of %d interleaved rounds, each step a fresh process\n", repeat);
  const struct {
    const char* phase;
    const char* label;
  } rows[] = {{"loadobj", "tinyobj::LoadObj alone"},
              {"parse", "parseOBJ"},
              {"scene", "loadOBJtoScene (with GPU upload)"}};
  // One line for scripts (scripts/bench-import.sh writes docs/benchmarks.md from it), built
  // alongside the tables.
  std::string json = "{\"benchmark\":\"import\",\"triangles\":" + std::to_string(triangles) +
                     ",\"repeat\":" + std::to_string(repeat) + ",\"models\":[";
  for (const char* m : MODELS) {
    const auto of = [&](const char* p) { return samples[std::string(m) + "/" + p]; };
    const auto seconds = [&](const char* p) {
      std::vector<double> v;
      for (const Sample& s : of(p)) v.push_back(s.seconds);
      return median(v);
    };
    const auto peakMiB = [&](const char* p) {
      std::vector<double> v;
      for (const Sample& s : of(p)) v.push_back(s.peakKiB / 1024.0);
      return median(v);
    };
    const double arraysMiB = of("loadobj")[0].extra / 1024.0;
    const double loadobj = seconds("loadobj");
    std::printf("\nimport of %s: %ld vertices after de-duplication, %ld material runs\n\n",
                (dir + "/" + m + ".obj").c_str(), of("parse")[0].extra, of("scene")[0].extra);
    std::printf("| step | time (s) | x LoadObj | peak RSS added (MiB) | x loader arrays |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const auto& row : rows)
      std::printf("| %s | %.3f | %.2f | %.0f | %.2f |\n", row.label, seconds(row.phase),
                  seconds(row.phase) / loadobj, peakMiB(row.phase), peakMiB(row.phase) / arraysMiB);
    std::printf("\nthe loader's own arrays: %.0f MiB\n", arraysMiB);

    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"model\":%s,\"vertices\":%ld,\"material_runs\":%ld,"
                  "\"loader_arrays_mib\":%.1f,\"steps\":[",
                  jsonQuoted(m).c_str(), of("parse")[0].extra, of("scene")[0].extra, arraysMiB);
    json += std::string(m == MODELS[0] ? "" : ",") + head;
    for (size_t i = 0; i < std::size(rows); ++i) {
      char step[256];
      std::snprintf(step, sizeof step,
                    "%s{\"step\":%s,\"seconds\":%.4f,\"peak_rss_added_mib\":%.1f}", i ? "," : "",
                    jsonQuoted(rows[i].label).c_str(), seconds(rows[i].phase),
                    peakMiB(rows[i].phase));
      json += step;
    }
    json += "]}";
  }
  std::printf("BENCH_JSON %s]}\n", json.c_str());
  return 0;
}
