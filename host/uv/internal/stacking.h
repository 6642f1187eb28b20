// Islands of one shape found among many, so that they can be laid on top of each other and packed
// once. Two shapes match when one, moved by a turn and a shift and perhaps mirrored, lies on the
// other point for point: every point of each within the tolerance of a point of the other, with
// as many points and triangles in both. How the triangles join the points is not compared, so
// islands of one shape meshed or numbered differently match; the search is deterministic.
#pragma once

#include <span>
#include <vector>

#include "host/core/types.h"
#include "host/uv/internal/pack_islands.h"

namespace host {

// How one shape lies on the shape it is stacked on. A point p of the shape goes to
// shift + turn(mirror(p)) in that shape's frame, where mirror is (x, y) -> (-x, y) when mirrored.
struct StackMatch {
  Int32 base = -1;        // the shape it lies on (itself never stacked); -1 = not stacked
  bool mirrored = false;  // the base's mirror image: the whole island lies reversed, every triangle alike
  Float cosTurn = 1.0;
  Float sinTurn = 0.0;
  Vector2 shift;
  Float deviation = 0.0;  // largest distance of a moved point to the base's nearest point, shape units

  Vector2 Apply(const Vector2& p) const {
    const Float x = mirrored ? -p.x : p.x;
    return {shift.x + cosTurn * x - sinTurn * p.y, shift.y + sinTurn * x + cosTurn * p.y};
  }
};

// One match per shape, in input order. Shapes with `take[i] == 0` (when take is not empty), without
// triangles or without area take no part. Of each set of matching shapes the first is the base.
// tolerance   largest distance between matched points, as a fraction of the larger side of the
//             shapes' bounding boxes
std::vector<StackMatch> FindStacks(std::span<const PackShape> shapes, std::span<const char> take, Float tolerance);

}  // namespace host
