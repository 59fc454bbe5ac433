#pragma once
// The memory and thread helpers the OBJ importer's passes are built on, so that the importer
// reads as an importer: fetching ahead, scratch arrays on large pages, and splitting a pass
// over several threads.
//
// Threads. The program has one thread; only the importer ever starts more, inside one call
// of parseOBJ, and every one of them has ended before that call returns (the Workers of the
// call joins them in its destructor, on an exception too). No GL object and no static state is
// shared with them: each chunk of a pass writes only the elements of its own range, and where
// chunks' results meet, they are joined in chunk order, so the output never depends on how
// many threads ran or which of them took which chunk.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

// Starts fetching the `bytes` at p: both cache lines where they straddle two, as two in
// sixteen 12-byte records of an array do, and a read that waits on the second line costs as
// much as one never fetched. Inlined early on purpose: GCC takes a function that does nothing
// but prefetch for one without effect and drops calls to it.
[[gnu::always_inline]] inline void fetch(const void* p, size_t bytes) {
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + bytes - 1);
}

// Room for arrays of 2 MiB or more on 2 MiB pages where the kernel gives them: each fresh
// 4 KiB page costs a fault of some 2 us when first touched (10 ms for the 19 MiB of class sums
// of a 600 000-position scan), and reads at random across the array miss the TLB less.
// Smaller arrays come from the usual allocator.
void* allocateLarge(size_t bytes, size_t alignment);
void freeLarge(void* p, size_t bytes, size_t alignment);

template <typename T>
struct LargePageAllocator {
  using value_type = T;

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(size_t n) {
    if (n > SIZE_MAX / 2 / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocateLarge(n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) { freeLarge(p, n * sizeof(T), alignof(T)); }
  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const {
    return true;
  }
  template <typename U>
  bool operator!=(const LargePageAllocator<U>&) const {
    return false;
  }
};
template <typename T>
using ScratchVector = std::vector<T, LargePageAllocator<T>>;

// The threads of one import's passes. Asked for (a test), that many threads and chunks
// always, however small the pass; otherwise std::thread::hardware_concurrency(), no more than
// the processors this process may run on (taskset, cgroups) and at most MAX_THREADS (the
// passes are bound by memory, which more threads than that do not widen), and a pass too small
// to pay for waking threads stays on the calling thread. The helpers start with the first
// pass that has work for them and wait between passes; the destructor ends them. A pass is cut
// into more chunks than threads, taken by whichever thread is free, so a helper that the
// machine's load keeps from starting costs nothing: the others take its share.
class Workers {
 public:
  static constexpr unsigned MAX_THREADS = 8;
  // A pass over fewer elements stays on the calling thread.
  static constexpr size_t PARALLEL_FROM = size_t{1} << 15;
  // Elements a chunk has at least. Short chunks, some 16 to a thread, so that a helper the
  // machine's load takes off its processor is rarely holding one: the pass waits for it.
  static constexpr size_t GRAIN = size_t{1} << 11;
  static constexpr unsigned CHUNKS_PER_THREAD = 16;

  // 0 chooses from the machine.
  explicit Workers(unsigned requested);
  ~Workers();
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  unsigned threads() const { return threads_; }

  // The chunks a pass over `count` elements is cut into.
  unsigned chunksFor(size_t count) const;

  using Body = std::function<void(unsigned chunk, size_t begin, size_t end)>;

  // Runs body(chunk, begin, end) over [0, count) cut into chunksFor(count) consecutive ranges
  // of nearly equal length, aligned to `align` elements (but the last); returns when all have
  // ended. If chunks throw, the first chunk's exception is rethrown, as a pass done in order
  // would have thrown it.
  void run(size_t count, size_t align, const Body& body) const {
    runBeside(count, align, body, {});
  }
  // The same, with `beside` run on the calling thread first, while the helpers start on the
  // chunks (which must not touch what it does).
  void runBeside(size_t count, size_t align, const Body& body,
                 const std::function<void()>& beside) const;

 private:
  struct Job;
  void work(Job& job) const;
  void helper() const;

  unsigned threads_;
  bool forced_;
  // The pool changes as passes run, not what the passes see of it.
  mutable std::vector<std::thread> helpers_;
  mutable std::mutex mutex_;
  mutable std::condition_variable wake_, idle_;
  mutable Job* job_ = nullptr;
  mutable uint64_t generation_ = 0;
  bool stop_ = false;
};
