// Quality gates of an unwrap run: limits on the layout's measures that a build can fail on. A run
// whose layout misses a gate still writes its outputs; the failed gates are listed on stderr and in
// the report, and the exit status is kExitGates.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "apps/cli/report.h"
#include "host/core/types.h"

namespace cli {

// The limits asked for; an empty one is not checked.
struct QualityGates {
  std::optional<host::Int64> maxFlipped;        // flipped triangles, at most
  std::optional<double> maxSelfOverlap;         // overlap, at most (0 .. 1): the worst island's self-overlap
                                                // and the share of the square islands cover twice, each
  std::optional<double> maxAngleDistortion;     // 95th percentile of sigma1 / sigma2, at most (>= 1)
  std::optional<double> minPacking;             // packing efficiency, at least (0 .. 1)

  bool Any() const { return maxFlipped || maxSelfOverlap || maxAngleDistortion || minPacking; }
};

// A limit outside its range, as a usage message naming the option; "" when every limit is usable.
std::string CheckGateLimits(const QualityGates& gates);

// Checks every gate asked for against the run's quality measures (by their report names) and its
// islands' own measures. A measure that is missing or not finite fails its gate: a layout that
// cannot be measured is not known to pass.
// returns one entry per gate asked for, in option order
std::vector<ReportGate> EvaluateGates(const QualityGates& gates, std::span<const ReportNumber> quality,
                                      std::span<const ReportIsland> islands);

// The failed gates as one line: "--max-flipped 0: 12 flipped triangles; --min-packing 0.6: ...";
// "" when every gate passed.
std::string DescribeFailedGates(std::span<const ReportGate> gates);

}  // namespace cli
