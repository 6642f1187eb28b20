/*
 * Checks how quality limits are validated, judged and described. Small builders each set one
 * limit, so a table case yields exactly one result; later tests set all four together or add
 * islands. EvaluateGates looks measures up by name in a list and DescribeFailedGates turns its
 * results into one line of text. A measure that is NaN or absent counts as a failure, not as a
 * pass.
 */
#include "apps/cli/gates.h"

#include <cmath>

#include <gtest/gtest.h>

namespace cli {
namespace {

// Shared measurements for the table. The limits there sit on or just beside these values, so
// changing one moves the cases that use it; NaN stands for a measure that could not be taken.
const std::vector<ReportNumber> kQuality{{"flippedTriangles", 2.0},
                                         {"angleDistortionP95", 1.3},
                                         {"packingEfficiency", 0.6},
                                         {"overlapFraction", std::nan("")}};

QualityGates MaxFlipped(host::Int64 n) {
  QualityGates gates;
  gates.maxFlipped = n;
  return gates;
}
QualityGates MaxSelfOverlap(double f) {
  QualityGates gates;
  gates.maxSelfOverlap = f;
  return gates;
}
QualityGates MaxAngle(double f) {
  QualityGates gates;
  gates.maxAngleDistortion = f;
  return gates;
}
QualityGates MinPacking(double f) {
  QualityGates gates;
  gates.minPacking = f;
  return gates;
}

struct GateCase {
  const char* name;
  QualityGates gates;
  bool passed;
};

class GateTest : public ::testing::TestWithParam<GateCase> {};

TEST_P(GateTest, PassesAtTheLimitAndFailsBeyondOrUnmeasured) {
  // A limit left unset produces no result, hence the single entry.
  const std::vector<ReportGate> results = EvaluateGates(GetParam().gates, kQuality, {});
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].passed, GetParam().passed);
}

// The overlap case uses 1.0, the loosest limit, so only the missing measurement can make it fail.
INSTANTIATE_TEST_SUITE_P(
    Limits, GateTest,
    ::testing::Values(GateCase{"FlippedAtLimit", MaxFlipped(2), true},
                      GateCase{"FlippedAbove", MaxFlipped(1), false},
                      GateCase{"AngleAtLimit", MaxAngle(1.3), true},
                      GateCase{"AngleAbove", MaxAngle(1.2), false},
                      // Packing is a lower bound: more is better.
                      GateCase{"PackingAbove", MinPacking(0.5), true},
                      GateCase{"PackingBelow", MinPacking(0.7), false},
                      GateCase{"OverlapNotMeasured", MaxSelfOverlap(1.0), false}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(GateTest, MissingMeasureFailsAndEveryFailureIsNamedInOptionOrder) {
  const QualityGates gates{.maxFlipped = 0, .maxSelfOverlap = 0.5, .maxAngleDistortion = 2.0, .minPacking = 0.9};
  // Only the flipped count is supplied, so the other three gates find no entry in the list and
  // fail with NaN as their value.
  const std::vector<ReportGate> results = EvaluateGates(gates, std::vector<ReportNumber>{{"flippedTriangles", 3.0}}, {});
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].option, "--max-flipped");
  EXPECT_TRUE(std::isnan(results[3].value));
  EXPECT_EQ(DescribeFailedGates(results),
            "--max-flipped 0: flipped triangles 3; --max-self-overlap 0.5: overlap not measured; "
            "--max-angle-distortion 2: angle distortion p95 not measured; --min-packing 0.9: packing efficiency not "
            "measured");
  // With 2 flipped triangles against a limit of 3 nothing fails, and the description is empty.
  EXPECT_EQ(DescribeFailedGates(EvaluateGates(MaxFlipped(3), kQuality, {})), "");
}

TEST(GateTest, OverlapIsTheWorstOfEachIslandsSelfOverlapAndTheOverlapBetweenIslands) {
  const std::vector<ReportNumber> quality{{"overlapFraction", 0.02}};
  std::vector<ReportIsland> islands(2);
  islands[1].selfOverlap = 0.3;
  // The larger value wins: 0.3 inside one island against 0.02 between islands gives 0.3, which is
  // over the limit of 0.1.
  const std::vector<ReportGate> folded = EvaluateGates(MaxSelfOverlap(0.1), quality, islands);
  EXPECT_FALSE(folded[0].passed);
  EXPECT_DOUBLE_EQ(folded[0].value, 0.3);
  // With the fold gone, the 0.02 between islands decides: it is within 0.1 but beyond 0.01.
  islands[1].selfOverlap = 0.0;
  EXPECT_DOUBLE_EQ(EvaluateGates(MaxSelfOverlap(0.1), quality, islands)[0].value, 0.02);
  EXPECT_FALSE(EvaluateGates(MaxSelfOverlap(0.01), quality, islands)[0].passed) << "islands over each other";
}

TEST(GateTest, LimitsOutOfRangeNameTheirOption) {
  // Each value here lies on the edge of its range and is accepted, so the bounds are inclusive; an
  // empty string means no complaint.
  EXPECT_EQ(CheckGateLimits({.maxFlipped = 0, .maxSelfOverlap = 0.0, .maxAngleDistortion = 1.0, .minPacking = 1.0}), "");
  EXPECT_NE(CheckGateLimits(MaxFlipped(-1)).find("--max-flipped"), std::string::npos);
  EXPECT_NE(CheckGateLimits(MaxSelfOverlap(1.5)).find("--max-self-overlap"), std::string::npos);
  EXPECT_NE(CheckGateLimits(MaxAngle(0.9)).find("--max-angle-distortion"), std::string::npos);
  // NaN compares false with everything, so a plain check for too small or too large would let it
  // through.
  EXPECT_NE(CheckGateLimits(MinPacking(std::nan(""))).find("--min-packing"), std::string::npos);
}

}  // namespace
}  // namespace cli
