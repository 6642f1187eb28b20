// Replaces the global operator new and delete to count live and peak bytes. Kept in a file of its
// own so that the replacements are never inlined next to the allocations they serve.
#include "bench/islands/counting_alloc.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

void Count(void* p) {
  std::size_t size = malloc_usable_size(p);
  std::size_t now = liveBytes.fetch_add(size) + size;
  std::size_t peak = peakBytes.load();
  while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

namespace bench {

std::size_t LiveBytes() {
  return liveBytes.load();
}
std::size_t PeakBytes() {
  return peakBytes.load();
}
void ResetPeak() {
  peakBytes.store(liveBytes.load());
}

}  // namespace bench

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  Count(p);
  return p;
}

void* operator new[](std::size_t n) {
  return operator new(n);
}

void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  liveBytes.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  operator delete(p);
}
