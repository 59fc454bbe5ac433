#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sched.h>

#include "scene/ImportKernels.h"

namespace {

// The processors this process may run on, restored when the test ends.
class Affinity {
 public:
  Affinity() { sched_getaffinity(0, sizeof original_, &original_); }
  ~Affinity() { sched_setaffinity(0, sizeof original_, &original_); }
  std::vector<int> processors() const {
    std::vector<int> out;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
      if (CPU_ISSET(cpu, &original_)) out.push_back(cpu);
    return out;
  }
  // Only the first `count` of them.
  bool restrictTo(size_t count) const {
    cpu_set_t set;
    CPU_ZERO(&set);
    const std::vector<int> all = processors();
    for (size_t k = 0; k < count && k < all.size(); ++k) CPU_SET(all[k], &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
  }

 private:
  cpu_set_t original_;
};

struct Chunk {
  unsigned index;
  size_t begin, end;
};

std::vector<Chunk> chunksOf(const Workers& workers, size_t count, size_t align) {
  std::mutex mutex;
  std::vector<Chunk> seen;
  workers.run(count, align, [&](unsigned chunk, size_t begin, size_t end) {
    const std::lock_guard<std::mutex> lock(mutex);
    seen.push_back({chunk, begin, end});
  });
  std::sort(seen.begin(), seen.end(),
            [](const Chunk& a, const Chunk& b) { return a.index < b.index; });
  return seen;
}

}  // namespace

// Asked for a number of threads (as the tests ask), a pass is always cut into that many
// chunks, however small. Chosen from the machine: one thread per processor this process may
// run on (taskset, cgroups), at most 8; a pass below 2^15 elements stays in one chunk, and a
// larger one is cut into more chunks than threads, at most 16 a thread, so that a thread the
// machine's load holds back leaves its share to the others.
TEST(ImportWorkers, CutsAPassByTheRequestOrByTheProcessorsItMayRunOn) {
  for (unsigned asked : {1u, 2u, 3u, 8u, 13u}) {
    SCOPED_TRACE(asked);
    const Workers workers(asked);
    EXPECT_EQ(workers.threads(), asked);
    for (size_t count : {size_t{0}, size_t{1}, size_t{5}, size_t{1} << 24})
      EXPECT_EQ(workers.chunksFor(count), asked) << count;
  }
  const Affinity affinity;
  const size_t processors = affinity.processors().size();
  const size_t hardware = std::max(1u, std::thread::hardware_concurrency());
  for (size_t allowed : {1, 2, 3, 9, 64}) {
    if (allowed > processors) continue;
    SCOPED_TRACE(allowed);
    ASSERT_TRUE(affinity.restrictTo(allowed));
    const Workers workers(0);
    const unsigned expected = static_cast<unsigned>(std::min({allowed, hardware, size_t{8}}));
    EXPECT_EQ(workers.threads(), expected);
    for (size_t small : {size_t{0}, size_t{1000}, (size_t{1} << 15) - 1})
      EXPECT_EQ(workers.chunksFor(small), 1u) << small;
    const unsigned large = workers.chunksFor(size_t{1} << 24);
    if (expected == 1) {
      EXPECT_EQ(large, 1u);
    } else {
      EXPECT_GT(large, expected);
      EXPECT_LE(large, 16 * expected);
    }
  }
}

// Every element once, in consecutive chunks numbered in order, each starting on a multiple of
// the alignment, over counts that do and do not divide evenly, on any number of threads.
TEST(ImportWorkers, ChunksCoverThePassOnceInOrderOnAlignedEdges) {
  for (unsigned threads : {1u, 2u, 3u, 8u}) {
    const Workers workers(threads);
    for (size_t count : {0, 1, 2, 7, 64, 1000, 100003}) {
      for (size_t align : {1, 3, 64}) {
        SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " elements, "
                                        << "aligned to " << align);
        const std::vector<Chunk> chunks = chunksOf(workers, count, align);
        ASSERT_EQ(chunks.size(), threads);
        size_t next = 0;
        for (unsigned c = 0; c < chunks.size(); ++c) {
          EXPECT_EQ(chunks[c].index, c);
          EXPECT_EQ(chunks[c].begin, next);
          EXPECT_LE(chunks[c].begin, chunks[c].end);
          if (chunks[c].begin < count) {
            EXPECT_EQ(chunks[c].begin % align, 0u);
          }
          next = chunks[c].end;
        }
        EXPECT_EQ(next, count);
      }
    }
  }
}

// A pass on several threads really runs on several: two chunks wait for each other, which on
// one thread only ends by the time limit.
TEST(ImportWorkers, ChunksRunAtTheSameTimeOnSeveralThreads) {
  const Workers workers(2);
  std::mutex mutex;
  std::condition_variable met;
  std::set<std::thread::id> inside;
  bool together = false;
  workers.run(2, 1, [&](unsigned, size_t, size_t) {
    std::unique_lock<std::mutex> lock(mutex);
    inside.insert(std::this_thread::get_id());
    met.notify_all();
    if (met.wait_for(lock, std::chrono::seconds(20), [&] { return inside.size() == 2; }))
      together = true;
  });
  EXPECT_TRUE(together);
}

// What the chunks throw comes out of the pass as a pass in order would have thrown it: the
// first chunk's, whichever thread ran it and whenever; `beside` runs on the calling thread,
// and what it throws comes first.
TEST(ImportWorkers, TheFirstChunksErrorIsRethrownAndBesideRunsOnTheCaller) {
  for (unsigned threads : {1u, 3u, 8u}) {
    SCOPED_TRACE(threads);
    const Workers workers(threads);
    const auto failing = [](unsigned chunk, size_t, size_t) {
      if (chunk % 2 == 1) throw std::runtime_error("chunk " + std::to_string(chunk));
    };
    if (threads == 1) {
      EXPECT_NO_THROW(workers.run(10, 1, failing));
    } else {
      try {
        workers.run(10, 1, failing);
        ADD_FAILURE() << "no exception";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "chunk 1");
      }
    }
    std::thread::id besideOn;
    try {
      workers.runBeside(10, 1, failing, [&] {
        besideOn = std::this_thread::get_id();
        throw std::runtime_error("beside");
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "beside");
    }
    EXPECT_EQ(besideOn, std::this_thread::get_id());
  }
}

// A pass in double-buffered windows hands every element on once, in order, across calls (the
// shapes of a file) and after the last one, however many threads fill the windows: each
// window is handed on while the next is filled, so a window given the buffer still being read,
// a count left from the call before, or a last window never handed on all show here.
TEST(ImportWorkers, WindowsHandEveryElementOnOnceInOrder) {
  for (unsigned threads : {1u, 2u, 5u}) {
    SCOPED_TRACE(threads);
    const Workers workers(threads);
    Windows<size_t> windows(workers);
    std::vector<size_t> handed;
    const auto take = [&](const size_t* in, size_t n) { handed.insert(handed.end(), in, in + n); };
    const struct { size_t count, window; } calls[] = {{7, 3}, {0, 3}, {2, 3}, {6, 2}};
    std::vector<size_t> expected;
    size_t base = 0;
    for (const auto& call : calls) {
      windows.run(
          call.count, call.window, 1,
          [&](size_t first, size_t begin, size_t end, size_t* out) {
            for (size_t i = begin; i < end; ++i) out[i] = base + first + i;
          },
          take);
      for (size_t i = 0; i < call.count; ++i) expected.push_back(base + i);
      base += 100;
    }
    windows.finish(take);
    EXPECT_EQ(handed, expected);
  }
}
