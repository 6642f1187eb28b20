// How the UV commands and the quality measures split a quad into two triangles: along its shorter
// diagonal in 3D, unless that diagonal folds the quad and the other one does not. Relax flattens
// these two triangles and the measures judge the same two, so neither can see a flip or hide one
// that the other does not.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "host/core/types.h"

namespace host {

// Corners of the quad's two triangles: {0, 1, 2}, {0, 2, 3} along 0-2, or {0, 1, 3}, {1, 2, 3}
// along 1-3.
using QuadSplit = std::array<std::array<int, 3>, 2>;

// True when the quad a-b-c-d is split along a-c. Depends only on the four points (taken relative to
// the first and scaled by their extent, so that huge or tiny coordinates split as at unit size);
// non-finite points split along a-c.
inline bool QuadSplitsAlongAC(const Vector& a, const Vector& b, const Vector& c, const Vector& d) {
  Vector q[4] = {{0.0, 0.0, 0.0}, b - a, c - a, d - a};
  Float extent = 0.0;
  for (const Vector& p : q) extent = std::max({extent, std::abs(p.x), std::abs(p.y), std::abs(p.z)});
  if (!(extent > 0.0) || !std::isfinite(extent)) return true;
  for (Vector& p : q) p = p / extent;
  auto normal = [&](int i, int j, int k) { return Cross(q[j] - q[i], q[k] - q[i]); };
  const bool flatAC = Dot(normal(0, 1, 2), normal(0, 2, 3)) > 0.0;
  const bool flatBD = Dot(normal(0, 1, 3), normal(1, 2, 3)) > 0.0;
  if (flatAC != flatBD) return flatAC;
  return (q[2] - q[0]).GetSquaredLength() <= (q[3] - q[1]).GetSquaredLength();
}

inline QuadSplit SplitQuad(const Vector& a, const Vector& b, const Vector& c, const Vector& d) {
  if (QuadSplitsAlongAC(a, b, c, d)) return {{{0, 1, 2}, {0, 2, 3}}};
  return {{{0, 1, 3}, {1, 2, 3}}};
}

}  // namespace host
