#include "host/core/progress.h"

#include <mutex>

namespace host {
namespace {

std::mutex guard;
Progress current;

}  // namespace

void ResetProgress() {
  std::lock_guard lock(guard);
  current = Progress{};
}

void SetProgressPhase(const char* phase) {
  std::lock_guard lock(guard);
  current = Progress{phase, 0, 0};
}

void AddProgressWork(Int64 steps) {
  std::lock_guard lock(guard);
  current.total += steps;
}

void AddProgressDone(Int64 steps) {
  std::lock_guard lock(guard);
  current.done += steps;
}

Progress GetProgress() {
  std::lock_guard lock(guard);
  return current;
}

}  // namespace host
