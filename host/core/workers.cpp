#include "host/core/workers.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <string>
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

namespace {

// The first number in a file (a /proc or /sys value), or false.
bool ReadNumber(const std::string& path, unsigned long long* value) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;
  const bool read = std::fscanf(file, "%llu", value) == 1;
  std::fclose(file);
  return read;
}

// The value of `key` in a file of "key value" lines (a control group's memory.stat), or 0.
unsigned long long ReadStat(const std::string& path, const char* key) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  char line[256];
  char name[128];
  unsigned long long value = 0, found = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    if (std::sscanf(line, "%127s %llu", name, &value) == 2 && std::strcmp(name, key) == 0) found = value;
  }
  std::fclose(file);
  return found;
}

// Room left under the limit of the process's memory control group (version 2, or the memory
// controller of version 1): the limit less what the group holds, whose inactive file cache it can
// drop; SIZE_MAX when the group has no limit or none is found.
std::size_t RoomInControlGroup() {
  std::size_t room = std::numeric_limits<std::size_t>::max();
  std::FILE* file = std::fopen("/proc/self/cgroup", "r");
  if (file == nullptr) return room;
  char line[4096];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    std::string entry(line);
    if (!entry.empty() && entry.back() == '\n') entry.pop_back();
    const std::size_t first = entry.find(':'), second = entry.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = entry.substr(first + 1, second - first - 1), path = entry.substr(second + 1);
    std::string folder, limitFile, usageFile, inactive;
    if (entry.compare(0, first, "0") == 0 && controllers.empty()) {
      folder = "/sys/fs/cgroup" + path;
      limitFile = "/memory.max";
      usageFile = "/memory.current";
      inactive = "inactive_file";
    } else if (controllers == "memory") {
      folder = "/sys/fs/cgroup/memory" + path;
      limitFile = "/memory.limit_in_bytes";
      usageFile = "/memory.usage_in_bytes";
      inactive = "total_inactive_file";
    } else {
      continue;
    }
    unsigned long long limit = 0, usage = 0;
    // "max" (no limit) does not read as a number; version 1 writes a huge one.
    if (!ReadNumber(folder + limitFile, &limit) || !ReadNumber(folder + usageFile, &usage)) continue;
    if (limit >= (1ull << 60)) continue;
    const unsigned long long cache = std::min(usage, ReadStat(folder + "/memory.stat", inactive.c_str()));
    const unsigned long long held = usage - cache;
    room = std::min<std::size_t>(room, limit > held ? static_cast<std::size_t>(limit - held) : 0);
  }
  std::fclose(file);
  return room;
}

// Room left under the process's address space limit (ulimit -v): the limit less what it maps
// already; SIZE_MAX without a limit.
std::size_t RoomInAddressSpace() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  unsigned long long pages = 0;
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (!ReadNumber("/proc/self/statm", &pages) || pageSize <= 0) return std::numeric_limits<std::size_t>::max();
  const unsigned long long mapped = pages * static_cast<unsigned long long>(pageSize);
  return limit.rlim_cur > mapped ? static_cast<std::size_t>(limit.rlim_cur - mapped) : 0;
}

std::size_t MachineAvailableMemory() {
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

}  // namespace

std::size_t GetAvailableMemory() {
  const std::size_t machine = MachineAvailableMemory();
  const std::size_t limited = std::min(RoomInControlGroup(), RoomInAddressSpace());
  if (machine == 0) return limited == std::numeric_limits<std::size_t>::max() ? 0 : std::max<std::size_t>(limited, 1);
  return std::max<std::size_t>(std::min(machine, limited), 1);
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
  // After a failure each thread finishes the index it holds and takes no other, so later indices
  // may never run. Relaxed order is enough for the counter, because the joins below make the
  // finished work visible to the caller.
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
  // The helpers use locals of this call by reference, so all must be joined before it returns or
  // throws.
  for (std::thread& helper : helpers) helper.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace host
