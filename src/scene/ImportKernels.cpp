#include "scene/ImportKernels.h"

#include <sched.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr size_t LARGE_PAGE = size_t{2} << 20;

// The processors this process may run on (taskset, cgroups), which can be fewer than the
// machine has.
unsigned availableProcessors() {
  unsigned count = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    count = std::min(count, static_cast<unsigned>(std::max(1, CPU_COUNT(&set))));
  return count;
}

}  // namespace

// Below the large pages, alignments beyond the usual one (the class sums' 32 bytes) come from
// the aligned operator new.
void* allocateLarge(size_t bytes, size_t alignment) {
  if (bytes < LARGE_PAGE) return ::operator new(bytes, std::align_val_t(alignment));
  const size_t rounded = (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
  void* p = std::aligned_alloc(LARGE_PAGE, rounded);
  if (!p) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
  madvise(p, rounded, MADV_HUGEPAGE);  // advice only: without it the pages are the usual ones
#endif
  return p;
}

void freeLarge(void* p, size_t bytes, size_t alignment) {
  if (bytes < LARGE_PAGE)
    ::operator delete(p, std::align_val_t(alignment));
  else
    std::free(p);
}

Workers::Workers(unsigned requested)
    : threads_(requested ? requested : std::min(MAX_THREADS, availableProcessors())),
      forced_(requested != 0) {}

Workers::~Workers() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

unsigned Workers::chunksFor(size_t count) const {
  if (forced_) return threads_;
  if (threads_ == 1) return 1;
  if (count < PARALLEL_FROM) return 1;
  return static_cast<unsigned>(
      std::clamp<size_t>(count / GRAIN, 1, size_t{CHUNKS_PER_THREAD} * threads_));
}

namespace {

// Chunk `chunk` of `chunks` over [0, count), its edges multiples of `align` (but the end).
void rangeOf(size_t count, size_t align, unsigned chunks, unsigned chunk, size_t& begin,
             size_t& end) {
  const size_t units = (count + align - 1) / align;
  const auto edge = [&](unsigned c) { return std::min(count, units * c / chunks * align); };
  begin = edge(chunk);
  end = chunk + 1 == chunks ? count : edge(chunk + 1);
}

}  // namespace

struct Workers::Job {
  size_t count, align;
  unsigned chunks;
  const Body& body;
  std::atomic<unsigned> next{0};
  unsigned active = 0;  // helpers at work on it, under the mutex
  std::vector<std::exception_ptr> errors;
};

void Workers::work(Job& job) const {
  for (unsigned c; (c = job.next.fetch_add(1, std::memory_order_relaxed)) < job.chunks;) {
    size_t begin, end;
    rangeOf(job.count, job.align, job.chunks, c, begin, end);
    try {
      job.body(c, begin, end);
    } catch (...) {
      job.errors[c] = std::current_exception();
    }
  }
}

void Workers::helper() const {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seen = 0;
  for (;;) {
    wake_.wait(lock, [&] { return stop_ || (job_ && generation_ != seen); });
    if (stop_) return;
    seen = generation_;
    Job& job = *job_;
    ++job.active;
    lock.unlock();
    work(job);
    lock.lock();
    if (--job.active == 0) idle_.notify_all();
  }
}

void Workers::runBeside(size_t count, size_t align, const Body& body,
                        const std::function<void()>& beside) const {
  Job job{count, align, chunksFor(count), body, {}, 0, {}};
  job.errors.resize(job.chunks);
  const unsigned wanted = std::min(threads_, job.chunks) - 1;
  if (wanted > 0) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Without a thread to be had, the chunks run here: the result is the same.
    try {
      while (helpers_.size() < wanted) helpers_.emplace_back(&Workers::helper, this);
    } catch (const std::system_error&) {
    }
    job_ = &job;
    ++generation_;
  }
  if (wanted > 0) wake_.notify_all();
  // What `beside` throws waits until the helpers are out of the job, which lives here.
  std::exception_ptr besideError;
  try {
    if (beside) beside();
  } catch (...) {
    besideError = std::current_exception();
  }
  work(job);
  if (wanted > 0) {
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = nullptr;
    idle_.wait(lock, [&] { return job.active == 0; });
  }
  if (besideError) std::rethrow_exception(besideError);
  for (const std::exception_ptr& e : job.errors)
    if (e) std::rethrow_exception(e);
}
