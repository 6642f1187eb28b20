/*
 * Keeps one process-wide progress record: the phase and step counts sit behind a mutex, while the
 * shares of running steps gather in an atomic sum. Each thread chains its own StepProgress scopes,
 * and stage calls act on its innermost one. GetProgress joins counts and sum into one snapshot.
 */
#include "host/core/progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace host {
namespace {

std::mutex guard;
Progress current;
// The shares of the steps under way, in millionths of a step.
std::atomic<Int64> partial{0};
std::atomic<StepWatch> stepWatch{nullptr};
thread_local StepProgress* innermost = nullptr;
constexpr double kParts = 1e6;

}  // namespace

void ResetProgress() {
  std::lock_guard lock(guard);
  current = Progress{};
  partial.store(0, std::memory_order_relaxed);
}

void SetProgressPhase(const char* phase) {
  std::lock_guard lock(guard);
  current = Progress{phase, 0, 0};
  partial.store(0, std::memory_order_relaxed);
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
  Progress now = current;
  // A reset zeroes the sum while a scope may still hold a share; withdrawing it later takes the
  // sum below zero, hence the floor.
  now.partial = static_cast<double>(std::max<Int64>(partial.load(std::memory_order_relaxed), 0)) / kParts;
  return now;
}

StepProgress::StepProgress() : outer_(innermost) { innermost = this; }

StepProgress::~StepProgress() {
  innermost = outer_;
  if (said_ != 0) partial.fetch_sub(said_, std::memory_order_relaxed);
}

void StepProgress::Finish() {
  std::lock_guard lock(guard);
  current.done += 1;
  partial.fetch_sub(said_, std::memory_order_relaxed);
  // Keeps the destructor from withdrawing the same share twice.
  said_ = 0;
}

void SetStepStage(double from, double to) {
  if (innermost == nullptr) return;
  innermost->from_ = from;
  innermost->to_ = to;
}

void ReportStageSteps(Int64 done, Int64 total) {
  StepProgress* step = innermost;
  if (step == nullptr || total <= 0) return;
  const double stage = std::clamp(static_cast<double>(done) / static_cast<double>(total), 0.0, 1.0);
  // With a span of 0.2 to 0.6, 1 of 4 steps gives 0.2 + 0.25 * 0.4 = 0.3, so 300000 parts; if
  // 200000 were said before, 100000 are added.
  const double share = std::clamp(step->from_ + stage * (step->to_ - step->from_), 0.0, 1.0);
  const Int64 parts = std::llround(share * kParts);
  if (parts <= step->said_) return;
  partial.fetch_add(parts - step->said_, std::memory_order_relaxed);
  step->said_ = parts;
  if (const StepWatch watch = stepWatch.load(std::memory_order_relaxed)) watch(share);
}

void SetStepWatch(StepWatch watch) { stepWatch.store(watch, std::memory_order_relaxed); }

}  // namespace host
