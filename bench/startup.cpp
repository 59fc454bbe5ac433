// Start-up benchmark: from exec of the real demo to its first presented frame, and where that
// time goes.
//
//   startup_bench [--repeat R] [--demo EXE]   (EXE: another build of the demo, to compare)
//
// Each round starts the unchanged demo twice with startup_probe preloaded (see there), once
// with Mesa's shader disk cache off and once with a private cache filled by an earlier
// start, and attributes the time between the stamps: everything between two recorded calls
// that is not itself a recorded call is "other set-up". Programs are named from the
// renderer's recipe table, which lists them in creation order.
#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/Programs.h"
#include "support/JsonText.h"

namespace {

struct Stamp {
  std::string kind;
  double begin, end;  // seconds after exec
  std::string detail;
};

long long nowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000000000ll + ts.tv_nsec;
}

// Runs the demo once; false when it did not reach its first frame.
bool startDemo(const std::string& demo, const std::string& out,
               const std::vector<std::string>& extraEnv, std::vector<Stamp>& stamps) {
  std::remove(out.c_str());
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(BENCH_RUN_DIR) != 0) _exit(127);
    setenv("LD_PRELOAD", STARTUP_PROBE_LIB, 1);
    setenv("STARTUP_PROBE_OUT", out.c_str(), 1);
    for (const std::string& e : extraEnv) putenv(const_cast<char*>(e.c_str()));
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    setenv("STARTUP_EXEC_NS", std::to_string(nowNs()).c_str(), 1);
    execl(demo.c_str(), demo.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::ifstream in(out);
  std::string kind, detail;
  long long begin, end, exec = -1;
  stamps.clear();
  while (in >> kind >> begin >> end >> detail) {
    if (exec < 0) exec = begin;
    stamps.push_back({kind, (begin - exec) * 1e-9, (end - exec) * 1e-9, detail});
  }
  return !stamps.empty() && stamps.back().kind == "swap";
}

// Rows in start-up order; each row's seconds.
using Rows = std::vector<std::pair<std::string, double>>;

void add(Rows& rows, const std::string& label, double seconds) {
  for (auto& row : rows)
    if (row.first == label) {
      row.second += seconds;
      return;
    }
  rows.push_back({label, seconds});
}

// Splits [from, to) into the recorded calls inside it and what is left.
void segment(Rows& rows, const std::vector<Stamp>& stamps, double from, double to,
             const std::string& label) {
  double inside = 0;
  for (const Stamp& s : stamps) {
    if (s.begin < from || s.end > to) continue;
    if (s.kind == "loadobj") {
      add(rows, label + ": OBJ loader (" + s.detail + ")", s.end - s.begin);
    } else if (s.kind == "decode") {
      add(rows, label + ": image decoding", s.end - s.begin);
    } else if (s.kind == "mipmap") {
      add(rows, label + ": mipmap generation", s.end - s.begin);
    } else {
      continue;
    }
    inside += s.end - s.begin;
  }
  add(rows, label + ": other", to - from - inside);
}

Rows attribute(const std::vector<Stamp>& stamps) {
  Rows rows;
  const auto first = [&](const char* kind) -> const Stamp* {
    for (const Stamp& s : stamps)
      if (s.kind == kind) return &s;
    return nullptr;
  };
  const Stamp* loaded = first("loaded");
  const Stamp* init = first("glfwInit");
  const Stamp* window = first("window");
  const Stamp* lookup = first("lookup");
  const Stamp& swap = stamps.back();
  if (!loaded || !init || !window || !lookup) return rows;
  add(rows, "exec to main (loading libraries)", loaded->end);
  add(rows, "glfwInit", init->end - loaded->end);
  add(rows, "window and context", lookup->begin - init->end);
  add(rows, "GL entry points", lookup->end - lookup->begin);

  // Programs: from glCreateProgram to the end of its glLinkProgram.
  double cursor = lookup->end;
  int program = 0;
  for (size_t i = 0; i < stamps.size(); ++i) {
    if (stamps[i].kind != "program") continue;
    size_t link = i;
    while (link < stamps.size() && stamps[link].kind != "link") ++link;
    if (link == stamps.size()) break;
    const char* name = program < PROGRAM_COUNT ? PROGRAM_RECIPES[program].name : "program";
    segment(rows, stamps, cursor, stamps[i].begin, std::string("before ") + name);
    add(rows, std::string("program ") + name + ": compile and link",
        stamps[link].end - stamps[i].begin);
    cursor = stamps[link].end;
    ++program;
    i = link;
  }
  segment(rows, stamps, cursor, swap.begin, "first frame");
  add(rows, "first frame: presenting", swap.end - swap.begin);
  add(rows, "total: exec to first frame presented", swap.end);
  return rows;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  std::string demo = DEMO_EXE;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--demo") == 0) demo = argv[i + 1];
  }

  char dirTemplate[] = "/tmp/startup_bench.XXXXXX";
  if (!mkdtemp(dirTemplate)) return 1;
  const std::string dir = dirTemplate;
  const std::string out = dir + "/stamps";
  const std::vector<std::string> cold = {"MESA_SHADER_CACHE_DISABLE=true"};
  const std::vector<std::string> warm = {"MESA_SHADER_CACHE_DISABLE=false",
                                         "MESA_SHADER_CACHE_DIR=" + dir + "/cache"};
  std::vector<Stamp> stamps;
  if (!startDemo(demo, out, warm, stamps)) {  // fills the private cache
    std::fprintf(stderr, "startup_bench: the demo did not reach its first frame\n");
    return 1;
  }

  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> coldSeconds, warmSeconds;
  for (int r = 0; r < repeat; ++r) {
    for (int pass = 0; pass < 2; ++pass) {
      if (!startDemo(demo, out, pass == 0 ? cold : warm, stamps)) {
        std::fprintf(stderr, "startup_bench: the demo did not reach its first frame\n");
        return 1;
      }
      for (const auto& row : attribute(stamps)) {
        if (std::find(order.begin(), order.end(), row.first) == order.end())
          order.push_back(row.first);
        (pass == 0 ? coldSeconds : warmSeconds)[row.first].push_back(row.second);
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);

  std::printf("start-up of the demo, median of %d interleaved rounds (ms)\n\n", repeat);
  std::printf("| step | shader cache off | shader cache warm |\n|---|---|---|\n");
  std::string json;
  for (const std::string& label : order) {
    const double off = median(coldSeconds[label]), warmed = median(warmSeconds[label]);
    if (off < 5e-5 && warmed < 5e-5) continue;
    std::printf("| %s | %.1f | %.1f |\n", label.c_str(), 1000 * off, 1000 * warmed);
    char row[128];
    std::snprintf(row, sizeof row, ",\"cache_off_ms\":%.1f,\"cache_warm_ms\":%.1f}", 1000 * off,
                  1000 * warmed);
    json += (json.empty() ? "{\"step\":" : ",{\"step\":") + jsonQuoted(label) + row;
  }
  // One line for scripts (scripts/bench-import.sh writes docs/benchmarks.md from it).
  std::printf("BENCH_JSON {\"benchmark\":\"startup\",\"repeat\":%d,\"steps\":[%s]}\n", repeat,
              json.c_str());
  return 0;
}
