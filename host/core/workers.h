// Worker threads for the host's own work that splits into independent parts (relaxing the pieces of
// one call, the per-island quality measures). The plug-in runs on the host's main thread and never
// sees them: a call that uses workers returns only when they have finished.
//
// Work handed out by ParallelFor never depends on the thread count for its result: each index is
// computed by one thread, reads only shared inputs and writes only its own outputs.
#pragma once

#include <cstddef>
#include <functional>

#include "host/core/types.h"

namespace host {

// The most threads ParallelFor uses from now on; 0 or less for one per core this process may run on.
void SetWorkerThreads(Int32 count);
// The thread count in effect, at least 1.
Int32 GetWorkerThreads();
// The cores this process may run on (its CPU affinity), at least 1.
Int32 GetAvailableCores();

// Runs work(index) once for every index in 0 .. count - 1 on up to GetWorkerThreads() threads (and
// at most maxThreads when that is 1 or more), the calling thread among them; indices are taken in
// ascending order. Returns when all are done; the first exception thrown by work is thrown again
// here after every thread has stopped.
void ParallelFor(std::size_t count, const std::function<void(std::size_t index)>& work, Int32 maxThreads = 0);

// Settles how the OpenMP runtime behind the sparse solver's libraries starts, before anything
// starts it: without learning the machine's core layout, which it does by moving the calling
// thread onto every core in turn. The solver's parallel regions run on one thread here, so the
// layout is never used, and on a busy machine each of those moves waits for its core (tenths of a
// second on a small run). A setting the user made in the environment stays. Front ends call it at
// the start of main, before any other thread runs.
void ConfigureThreadRuntime();

// The machine's physical memory in bytes; 0 when unknown.
std::size_t GetPhysicalMemory();

// The memory the machine can give this process now without swapping (free memory and the caches
// it can drop), no more than the process's own limits leave it (its address space limit, its
// memory control group's limit), in bytes; 0 when unknown.
std::size_t GetAvailableMemory();

}  // namespace host
