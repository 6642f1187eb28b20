#include "host/uv/internal/stacking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using host::Float;
using host::Int32;
using host::PackShape;
using host::Vector2;

// A 3 x 2 grid of quads, unevenly spaced, without its top right cell: no turn or mirror lays it
// on itself.
PackShape Notched() {
  const Float xs[] = {0.0, 0.5, 1.3, 2.0};
  const Float ys[] = {0.0, 0.7, 1.0};
  PackShape s;
  for (Float y : ys)
    for (Float x : xs) s.points.push_back({x, y});
  for (Int32 j = 0; j < 2; ++j) {
    for (Int32 i = 0; i < 3; ++i) {
      if (i == 2 && j == 1) continue;
      const Int32 a = 4 * j + i;
      s.triangles.push_back({a, a + 1, a + 5});
      s.triangles.push_back({a, a + 5, a + 4});
    }
  }
  return s;
}

Vector2 Turn(const Vector2& p, Float angle) {
  return host::Turned(p, std::cos(angle), std::sin(angle));
}

// The shape's points in reverse order, its triangles renumbered to match, each point moved by `move`.
PackShape Renumbered(const PackShape& shape, const std::function<Vector2(Vector2)>& move) {
  PackShape s;
  const Int32 n = static_cast<Int32>(shape.points.size());
  for (Int32 i = n - 1; i >= 0; --i) s.points.push_back(move(shape.points[i]));
  for (const auto& t : shape.triangles) s.triangles.push_back({n - 1 - t[0], n - 1 - t[1], n - 1 - t[2]});
  return s;
}

struct StackCase {
  std::string name;
  std::function<PackShape()> make;
  bool stacked;
  bool mirrored;
};

class StackingTest : public testing::TestWithParam<StackCase> {};

// The shape after the notched one either lies on it, every point on a point, or is left alone.
TEST_P(StackingTest, MatchesWhatLiesPointForPointOnTheFirst) {
  const StackCase& c = GetParam();
  const std::vector<PackShape> shapes = {Notched(), c.make()};
  const std::vector<host::StackMatch> matches = host::FindStacks(shapes, {}, 2e-3);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0].base, -1);
  EXPECT_EQ(matches[1].base, c.stacked ? 0 : -1);
  if (!c.stacked || matches[1].base != 0) return;
  EXPECT_EQ(matches[1].mirrored, c.mirrored);
  Float worst = 0.0;
  for (const Vector2& p : shapes[1].points) {
    const Vector2 q = matches[1].Apply(p);
    Float nearest = 1e9;
    for (const Vector2& b : shapes[0].points) nearest = std::min(nearest, std::hypot(q.x - b.x, q.y - b.y));
    worst = std::max(worst, nearest);
  }
  EXPECT_LE(worst, 2e-3 * 2.0 + 1e-12);
  EXPECT_NEAR(matches[1].deviation, worst, 1e-9);
  // A mirrored match reverses the copy as a whole: all its triangles turn the same way.
  for (const auto& t : shapes[1].triangles) {
    const Float before = Orient(shapes[1].points[t[0]], shapes[1].points[t[1]], shapes[1].points[t[2]]);
    const Float after = Orient(matches[1].Apply(shapes[1].points[t[0]]), matches[1].Apply(shapes[1].points[t[1]]),
                               matches[1].Apply(shapes[1].points[t[2]]));
    EXPECT_EQ((before > 0.0) == (after > 0.0), !c.mirrored);
  }
}

PackShape Moved(Float angle, Float scale, bool mirror, Float jitter) {
  Int32 k = 0;
  return Renumbered(Notched(), [=](Vector2 p) mutable {
    // Jitter alternates in sign, up to `jitter` a coordinate.
    const Float e = jitter * ((k++ % 2) ? 1.0 : -0.7);
    p = {(mirror ? -p.x : p.x) * scale + e, p.y * scale - e};
    const Vector2 q = Turn(p, angle);
    return Vector2{q.x + 5.0, q.y - 2.0};
  });
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, StackingTest,
    testing::Values(StackCase{"TurnedMovedAndRenumbered", [] { return Moved(0.65, 1.0, false, 0.0); }, true, false},
                    StackCase{"MirrorImage", [] { return Moved(1.8, 1.0, true, 0.0); }, true, true},
                    StackCase{"WithinTheTolerance", [] { return Moved(-2.0, 1.0, false, 1e-3); }, true, false},
                    StackCase{"TwoPercentLarger", [] { return Moved(0.65, 1.02, false, 0.0); }, false, false},
                    StackCase{"OnePointMoved",
                              [] {
                                PackShape s = Notched();
                                s.points[5].x += 0.1;  // an inner point: counts and outline kept
                                return s;
                              },
                              false, false},
                    StackCase{"TheOtherDiagonals",
                              [] {
                                PackShape s = Notched();
                                for (size_t k = 0; k < s.triangles.size(); k += 2) {
                                  const Int32 a = s.triangles[k][0];
                                  s.triangles[k] = {a, a + 1, a + 4};
                                  s.triangles[k + 1] = {a + 1, a + 5, a + 4};
                                }
                                return s;
                              },
                              true, false}),
    [](const testing::TestParamInfo<StackCase>& param) { return param.param.name; });

// Many copies of two shapes: every copy lies on the first of its shape, and shapes left out are left out.
TEST(Stacking, EachCopyLiesOnTheFirstOfItsShape) {
  std::vector<PackShape> shapes;
  PackShape square;
  square.points = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  square.triangles = {{0, 1, 2}, {0, 2, 3}};
  for (int k = 0; k < 6; ++k) {
    shapes.push_back(Moved(0.3 * k, 1.0, k % 2 == 1, 0.0));
    shapes.push_back(Renumbered(square, [k](Vector2 p) { return Turn({p.x + k, p.y}, 0.1 * k); }));
  }
  std::vector<char> take(shapes.size(), 1);
  take[4] = 0;
  const std::vector<host::StackMatch> matches = host::FindStacks(shapes, take, 2e-3);
  for (size_t i = 0; i < shapes.size(); ++i) {
    const Int32 expected = i == 4 || i < 2 ? -1 : static_cast<Int32>(i % 2);
    EXPECT_EQ(matches[i].base, expected) << i;
  }
}

}  // namespace
