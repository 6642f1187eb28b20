/*
 * Checks the limits a user asked for, compares them with a layout's measures and words the
 * failures. CheckGateLimits belongs before the run, since EvaluateGates takes the limits as they
 * are; its results then go to DescribeFailedGates. A measure that could not be taken travels as
 * NaN from lookup to message, which is how it fails its gate and is worded as not measured.
 */
#include "apps/cli/gates.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace cli {
namespace {

const ReportNumber* Find(std::span<const ReportNumber> quality, const char* name) {
  for (const ReportNumber& number : quality) {
    if (number.name == name) return &number;
  }
  return nullptr;
}

// Six significant digits, as a message shows a measure.
std::string Number(double value) {
  // 0.6 prints as 0.6, 12 as 12 and 1234567 as 1.23457e+06.
  std::ostringstream out;
  out.precision(6);
  out << value;
  return out.str();
}

}  // namespace

std::string CheckGateLimits(const QualityGates& gates) {
  if (gates.maxFlipped && *gates.maxFlipped < 0) return "--max-flipped must be at least 0";
  // A limit that was not given passes. The ends 0 and 1 are allowed; NaN and infinity are not.
  auto inUnit = [](const std::optional<double>& limit) { return !limit || (std::isfinite(*limit) && *limit >= 0.0 && *limit <= 1.0); };
  if (!inUnit(gates.maxSelfOverlap)) return "--max-self-overlap must lie in 0 .. 1";
  if (!inUnit(gates.minPacking)) return "--min-packing must lie in 0 .. 1";
  if (gates.maxAngleDistortion && !(std::isfinite(*gates.maxAngleDistortion) && *gates.maxAngleDistortion >= 1.0)) {
    return "--max-angle-distortion must be at least 1 (1 is a conformal map)";
  }
  return "";
}

std::vector<ReportGate> EvaluateGates(const QualityGates& gates, std::span<const ReportNumber> quality,
                                      std::span<const ReportIsland> islands) {
  std::vector<ReportGate> results;
  auto value = [&](const char* measure) {
    const ReportNumber* number = Find(quality, measure);
    return number != nullptr ? number->value : std::nan("");
  };
  auto check = [&](const char* option, const char* measure, const char* what, double measured, double limit,
                   bool atMost) {
    // The finite test matters for "at least" gates, where an infinite measure would otherwise
    // pass.
    const bool passed = std::isfinite(measured) && (atMost ? measured <= limit : measured >= limit);
    results.push_back({option, measure, what, limit, measured, passed});
  };
  if (gates.maxFlipped) {
    check("--max-flipped", "flippedTriangles", "flipped triangles", value("flippedTriangles"),
          static_cast<double>(*gates.maxFlipped), true);
  }
  if (gates.maxSelfOverlap) {
    // An island folded over itself and islands laid over each other spoil a texture alike.
    double overlap = value("overlapFraction");
    for (const ReportIsland& island : islands) {
      // The running value must stay the first argument of std::max: once it is NaN, the comparison
      // is false and NaN is returned, so one unmeasured island spoils the result whatever follows.
      // With the arguments swapped, the next finite island would hide it.
      overlap = std::isfinite(island.selfOverlap) ? std::max(overlap, island.selfOverlap) : std::nan("");
    }
    check("--max-self-overlap", "overlap", "overlap", overlap, *gates.maxSelfOverlap, true);
  }
  if (gates.maxAngleDistortion) {
    check("--max-angle-distortion", "angleDistortionP95", "angle distortion p95", value("angleDistortionP95"),
          *gates.maxAngleDistortion, true);
  }
  if (gates.minPacking) {
    check("--min-packing", "packingEfficiency", "packing efficiency", value("packingEfficiency"), *gates.minPacking,
          false);
  }
  return results;
}

// A missed packing gate reads "--min-packing 0.6: packing efficiency 0.52". Gates that passed
// leave no trace, so the text is empty exactly when none failed.
std::string DescribeFailedGates(std::span<const ReportGate> gates) {
  std::string text;
  for (const ReportGate& gate : gates) {
    if (gate.passed) continue;
    if (!text.empty()) text += "; ";
    text += gate.option + " " + Number(gate.limit) + ": ";
    text += gate.what;
    if (std::isfinite(gate.value)) {
      text += ' ';
      text += Number(gate.value);
    } else {
      text += " not measured";
    }
  }
  return text;
}

}  // namespace cli
