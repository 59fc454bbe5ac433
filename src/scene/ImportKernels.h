#pragma once
// The tuned parts of the OBJ importer, so that the importer's files read as what they do:
// how far each pass fetches ahead, fetching, four-lane arctangents, ranks in a bit set, passes
// cut into double-buffered windows, scratch arrays on large pages, and the threads a pass is
// split over.
//
// Threads. The program has one thread; only the importer ever starts more, inside one call
// of parseOBJ, and every one of them has ended before that call returns (the Workers of the
// call joins them in its destructor, on an exception too). No GL object and no static state is
// shared with them: each chunk of a pass writes only the elements of its own range, and where
// chunks' results meet, they are joined in chunk order, so the output never depends on how
// many threads ran or which of them took which chunk.
#include <algorithm>
#include <cfloat>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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

// How far ahead each pass fetches, in the pass's own elements: far enough for a read from
// memory to arrive in time, near enough that it is still in the cache when it is used.
namespace ahead {
// Positions classed: their slot twice this far ahead, then the position the slot holds.
constexpr size_t POSITIONS = 32;
// Corners numbered: their class's latest vertex; twice this far ahead, their class.
constexpr size_t CORNERS = 48;
// Faces summed: their positions; twice this far ahead, their classes.
constexpr size_t FACES = 16;
// Faces' terms added: the class sums they add to.
constexpr size_t TERMS = 32;
// Vertices gathered: their position and normal.
constexpr size_t VERTICES = 64;
}  // namespace ahead

// Four floats at once, in GCC's vector extension: vector instructions on every target that
// has them (SSE2 on the x86-64 baseline), plain ones elsewhere.
typedef float Float4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

// The angles with cotangents c, each the arctangent of the smaller of |c| and 1 over the
// larger by a minimax polynomial (error below 1e-5), folded into [0, pi]. Four at a time
// and without a branch: the library's atan2 cost more than all the rest of the normals.
// Never below the smallest float, so that a thin face's own normal still counts at its
// sharpest corner.
inline Float4 anglesOfCotangents(Float4 c) {
  constexpr float HALF_PI = 1.57079632679f, PI = 3.14159265359f;
  const Float4 one = {1.0f, 1.0f, 1.0f, 1.0f}, zero = {};
  const Float4 ac = reinterpret_cast<Float4>(reinterpret_cast<Int4>(c) & 0x7fffffff);
  const Int4 steep = ac < one;
  const Float4 t = (steep ? ac : one) / (steep ? one : ac), s = t * t;
  Float4 r = (((((-0.01172120f * s + 0.05265332f) * s - 0.11643287f) * s + 0.19354346f) * s -
               0.33262347f) *
                  s +
              0.99997726f) *
             t;
  r = steep ? HALF_PI - r : r;
  r = c < zero ? PI - r : r;
  return r < FLT_MIN ? Float4{} + FLT_MIN : r;
}

// The same over `count` cotangents, rounded up to whole lanes: both arrays hold that many.
inline void anglesOfCotangents(const float* cotangents, float* angles, size_t count) {
  for (size_t i = 0; i < count; i += 4) {
    Float4 c;
    std::memcpy(&c, &cotangents[i], sizeof c);
    const Float4 a = anglesOfCotangents(c);
    std::memcpy(&angles[i], &a, sizeof a);
  }
}

// Calls f(i) for each bit i set in `bits`, in order; f may clear the bit it is given.
template <typename F>
void forEachBit(const std::vector<uint64_t>& bits, const F& f) {
  for (size_t w = 0; w < bits.size(); ++w)
    for (uint64_t word = bits[w]; word != 0; word &= word - 1)
      f(64 * w + static_cast<size_t>(__builtin_ctzll(word)));
}

// A set of bits with the rank of each set bit (how many are set before it), from one count
// per 64-bit word.
class BitRanks {
 public:
  explicit BitRanks(const std::vector<uint64_t>& bits) : bits_(bits.data()), ranks_(bits.size()) {
    uint32_t rank = 0;
    for (size_t w = 0; w < bits.size(); ++w) {
      ranks_[w] = rank;
      rank += static_cast<uint32_t>(__builtin_popcountll(bits[w]));
    }
  }
  // Bit i in the lowest bit: several of them are or-ed before one test.
  uint64_t bit(size_t i) const { return bits_[i / 64] >> (i % 64); }
  uint32_t rankOf(size_t i) const {
    const uint64_t below = bits_[i / 64] & ((uint64_t{1} << (i % 64)) - 1);
    return ranks_[i / 64] + static_cast<uint32_t>(__builtin_popcountll(below));
  }

 private:
  const uint64_t* bits_;
  std::vector<uint32_t> ranks_;  // set bits before each word
};

// Room for arrays of 2 MiB or more on 2 MiB pages where the kernel gives them: each fresh
// 4 KiB page costs a fault when first touched (docs/benchmarks.md has the figures), and reads
// at random across the array miss the TLB less. Smaller arrays come from the usual allocator.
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

// A pass over `count` elements in windows of `window`, each worked out on every thread by
// make(first, begin, end, out) into one of two buffers of T, while the calling thread hands
// the window before to take(in, n), in window order. The window sizes repeat from one call
// to the next, so the buffers are reused; `windows` counts the windows of all calls, which
// chooses the buffer.
template <typename T>
class Windows {
 public:
  explicit Windows(const Workers& workers) : workers_(workers) {}

  template <typename Make, typename Take>
  void run(size_t count, size_t window, size_t align, const Make& make, const Take& take) {
    for (size_t first = 0; first < count; first += window, ++window_) {
      const size_t n = std::min(window, count - first);
      ScratchVector<T>&these = buffers_[window_ % 2], &before = buffers_[(window_ + 1) % 2];
      if (these.size() < n) these.resize(n);
      workers_.runBeside(
          n, align,
          [&](unsigned, size_t begin, size_t end) { make(first, begin, end, these.data()); },
          [&] { take(before.data(), pendingCount_); });
      pendingCount_ = n;
    }
  }
  // Hands the last window on.
  template <typename Take>
  void finish(const Take& take) {
    take(buffers_[(window_ + 1) % 2].data(), pendingCount_);
    pendingCount_ = 0;
  }

 private:
  const Workers& workers_;
  ScratchVector<T> buffers_[2];
  size_t window_ = 0, pendingCount_ = 0;
};
