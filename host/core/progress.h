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

}  // namespace host
