#include "host/core/workers.h"

#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace host {
namespace {

std::atomic<Int32> requestedThreads{0};

}  // namespace

void SetWorkerThreads(Int32 count) {
  requestedThreads.store(std::max<Int32>(count, 0));
}

Int32 GetAvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(CPU_COUNT(&set), 1);
  return static_cast<Int32>(std::max(std::thread::hardware_concurrency(), 1u));
}

Int32 GetWorkerThreads() {
  const Int32 requested = requestedThreads.load();
  return requested > 0 ? requested : GetAvailableCores();
}

void ConfigureThreadRuntime() {
  ::setenv("KMP_AFFINITY", "disabled", 0);
}

std::size_t GetPhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) : 0;
}

std::size_t GetAvailableMemory() {
  // The kernel's own estimate counts the page cache it can drop; free pages alone would leave a
  // machine with a warm cache looking full.
  if (std::FILE* file = std::fopen("/proc/meminfo", "r")) {
    char line[256];
    unsigned long long kilobytes = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, file) != nullptr) {
      found = std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1;
    }
    std::fclose(file);
    if (found) return static_cast<std::size_t>(kilobytes) * 1024;
  }
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize) : 0;
}

void ParallelFor(std::size_t count, const std::function<void(std::size_t index)>& work, Int32 maxThreads) {
  Int32 allowed = GetWorkerThreads();
  if (maxThreads >= 1) allowed = std::min(allowed, maxThreads);
  const std::size_t threads = std::min(static_cast<std::size_t>(allowed), count);
  if (threads <= 1) {
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failureLock;
  auto run = [&] {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      try {
        work(i);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failureLock);
        if (!failure) failure = std::current_exception();
        stop.store(true);
      }
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  try {
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(run);
  } catch (const std::system_error&) {
    // Fewer threads than asked for: those started and this one share the work.
  }
  run();
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace host
