// How far the host's current long operation has come, for a front end that runs the operation on
// a thread of its own and shows it from another. The operation's threads write it, any thread may
// read it; the front end resets it before it starts the work. A phase is a text that lives as long
// as the program (a literal), kept as a pointer.
#pragma once

#include "host/core/types.h"

namespace host {

struct Progress {
  const char* phase = nullptr;  // what is being done; nullptr before anything said
  Int64 done = 0;               // steps of the phase's kind done, of
  Int64 total = 0;              // the steps known so far (0: no count to show)
  double partial = 0.0;         // of the steps under way, the share done, summed (in steps)
};

// The phases the host's UV commands report, their steps the pieces flattened.
inline constexpr const char* kProgressRelaxing = "relaxing islands";
inline constexpr const char* kProgressPacking = "packing islands";

void ResetProgress();
// A new phase: its own steps start from 0.
void SetProgressPhase(const char* phase);
// More steps to do, and steps done.
void AddProgressWork(Int64 steps);
void AddProgressDone(Int64 steps = 1);
Progress GetProgress();

// How far one step (a piece) has come while it runs on the calling thread, for a step long enough
// to be seen. A scope around the step; the step's stages then say their share of it as they go,
// once per outer iteration, without a lock. Finish counts the step done and withdraws what its
// stages said at once, so a reader never sees the step go back; a scope left without it withdraws
// its share only. Scopes nest: the inner one reports, the outer one waits.
class StepProgress {
 public:
  StepProgress();
  ~StepProgress();
  StepProgress(const StepProgress&) = delete;
  StepProgress& operator=(const StepProgress&) = delete;
  void Finish();

 private:
  friend void SetStepStage(double from, double to);
  friend void ReportStageSteps(Int64 done, Int64 total);
  StepProgress* outer_;
  double from_ = 0.0, to_ = 0.0;  // the current stage's span of the step
  Int64 said_ = 0;                // the share said, in millionths of the step
};

// The next stage of the step under way on this thread spans [from, to] of it (0 to 1).
void SetStepStage(double from, double to);
// done of total steps of that stage. A step's share never goes back; without a scope, nothing.
void ReportStageSteps(Int64 done, Int64 total);

// Called on the step's thread with its share each time it moves, or nullptr: to watch the share
// as it is said rather than as a reader happens to see it.
using StepWatch = void (*)(double share);
void SetStepWatch(StepWatch watch);

}  // namespace host
