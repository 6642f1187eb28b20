/*
 * Measures and checks UV layouts by brute-force geometry. Polygons are grouped into islands by
 * FindUvCharts, each island is split into triangles, and the least distance between triangles of
 * different islands is searched pair by pair. MeasureGaps reports the distances as they are, while
 * CheckLayout goes from single corners to islands to pairs of islands and returns at the first
 * broken rule. Its finite-UV test has to come first, because comparisons with NaN are false and
 * would mislead the later steps.
 */
#include "tests/support/layout.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "host/core/vector2.h"
#include "host/uv/internal/charts.h"

namespace support {
namespace {

using host::Int32;
using host::Vector2;

// Carries its bounding box so that BoxGap can dismiss distant pairs without looking at corners.
struct Triangle {
  std::array<Vector2, 3> p;
  double minX, minY, maxX, maxY;
};

Vector2 At(const host::UvwRecord& r, int corner) {
  return {r[corner].x, r[corner].y};
}

Triangle MakeTriangle(const Vector2& a, const Vector2& b, const Vector2& c) {
  return {{a, b, c}, std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::max({a.x, b.x, c.x}),
          std::max({a.y, b.y, c.y})};
}

// A polygon's triangles as the layout stores it: a-b-c, and a-c-d for a quad.
void AddTriangles(const host::Polygon& polygon, const host::UvwRecord& r, std::vector<Triangle>& out) {
  out.push_back(MakeTriangle(At(r, 0), At(r, 1), At(r, 2)));
  if (!polygon.IsTriangle()) out.push_back(MakeTriangle(At(r, 0), At(r, 2), At(r, 3)));
}

// Projects p onto the segment and clamps to its ends; a segment of zero length counts as the point
// a. For p = (3, 1) and a segment from (0, 0) to (2, 0), t is 1.5 clamped to 1, and the distance
// is hypot(1, 1).
double PointSegment(const Vector2& p, const Vector2& a, const Vector2& b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// True only for a proper crossing, where each segment's ends lie strictly on either side of the
// other. Touching and collinear segments give false; TriangleGap finds those through a zero
// distance instead.
bool SegmentsCross(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d) {
  const double d1 = Orient(a, b, c), d2 = Orient(a, b, d), d3 = Orient(c, d, a), d4 = Orient(c, d, b);
  return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0)) && d1 != 0 && d2 != 0 && d3 != 0 && d4 != 0;
}

// Accepts either winding, as flipped triangles are measured too. A point on an edge is not inside,
// and a triangle without area contains nothing.
bool Inside(const Vector2& p, const Triangle& t) {
  const double a = Orient(t.p[0], t.p[1], p), b = Orient(t.p[1], t.p[2], p), c = Orient(t.p[2], t.p[0], p);
  return (a > 0 && b > 0 && c > 0) || (a < 0 && b < 0 && c < 0);
}

// 0 when the triangles overlap, else the least distance between them.
double TriangleGap(const Triangle& s, const Triangle& t) {
  for (int i = 0; i < 3; ++i) {
    if (Inside(s.p[i], t) || Inside(t.p[i], s)) return 0.0;
    for (int j = 0; j < 3; ++j) {
      if (SegmentsCross(s.p[i], s.p[(i + 1) % 3], t.p[j], t.p[(j + 1) % 3])) return 0.0;
    }
  }
  // Without a crossing, the least distance is reached at a corner of one triangle, so corners
  // against edges in both directions are enough. Triangles that merely touch, or coincide exactly,
  // come out as 0 here.
  double gap = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      gap = std::min(gap, PointSegment(s.p[i], t.p[j], t.p[(j + 1) % 3]));
      gap = std::min(gap, PointSegment(t.p[i], s.p[j], s.p[(j + 1) % 3]));
    }
  }
  return gap;
}

// Never more than the true gap of the triangles, and 0 when the boxes overlap, so a pair whose box
// gap is not below the best so far can be skipped.
double BoxGap(const Triangle& s, const Triangle& t) {
  const double dx = std::max({0.0, s.minX - t.maxX, t.minX - s.maxX});
  const double dy = std::max({0.0, s.minY - t.maxY, t.minY - s.maxY});
  return std::hypot(dx, dy);
}

std::vector<host::UvChart> Islands(const host::MeshView& mesh, const host::UvwRecord* uvw) {
  // A negative polygon count is raised to 0 before the cast, which would otherwise turn it into a
  // huge size.
  std::vector<Int32> all(static_cast<std::size_t>(std::max<Int32>(mesh.polygonCount, 0)));
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<Int32>(p);
  return host::FindUvCharts(mesh, uvw, all, nullptr);
}

int CornerCount(const host::Polygon& polygon) { return polygon.IsTriangle() ? 3 : 4; }

// The least gap between triangles of different islands, and the pair of islands it is between.
double IslandGap(const host::MeshView& mesh, const host::UvwRecord* uvw, const std::vector<host::UvChart>& islands,
                 std::size_t* first, std::size_t* second) {
  std::vector<std::vector<Triangle>> triangles(islands.size());
  for (std::size_t i = 0; i < islands.size(); ++i) {
    for (Int32 p : islands[i].polygons) AddTriangles(mesh.polygons[p], uvw[p], triangles[i]);
  }
  // Stays infinite with fewer than two islands, and then first and second are not written, so
  // callers set them beforehand.
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    for (std::size_t j = i + 1; j < triangles.size(); ++j) {
      for (const Triangle& s : triangles[i]) {
        for (const Triangle& t : triangles[j]) {
          // Once best is 0 this skips every remaining pair.
          if (BoxGap(s, t) >= best) continue;
          const double gap = TriangleGap(s, t);
          if (gap < best) {
            best = gap;
            *first = i;
            *second = j;
          }
        }
      }
    }
  }
  return best;
}

}  // namespace

LayoutGaps MeasureGaps(const host::MeshView& mesh, const host::UvwRecord* uvw) {
  LayoutGaps gaps;
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    for (int c = 0; c < CornerCount(mesh.polygons[p]); ++c) {
      const host::Vector& uv = uvw[p][c];
      // The smallest of the distances to the four sides; it turns negative as soon as a corner
      // leaves the square.
      gaps.border = std::min({gaps.border, uv.x, uv.y, 1.0 - uv.x, 1.0 - uv.y});
    }
  }
  std::size_t first = 0, second = 0;
  gaps.between = IslandGap(mesh, uvw, Islands(mesh, uvw), &first, &second);
  return gaps;
}

std::string CheckLayout(const host::MeshView& mesh, const host::UvwRecord* uvw, const LayoutRules& rules) {
  std::ostringstream problem;
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    for (int c = 0; c < CornerCount(mesh.polygons[p]); ++c) {
      const host::Vector& uv = uvw[p][c];
      if (!std::isfinite(uv.x) || !std::isfinite(uv.y)) {
        problem << "polygon " << p << " corner " << c << " has no finite UV";
        return problem.str();
      }
      // Half the spacing per side: for a spacing of 0.22, a corner 0.1 from the edge fails against
      // 0.11.
      const double margin = 0.5 * rules.spacing - rules.tolerance;
      if (rules.insideSquare && std::min({uv.x, uv.y, 1.0 - uv.x, 1.0 - uv.y}) < margin) {
        problem << "polygon " << p << " corner " << c << " at (" << uv.x << ", " << uv.y << ") is not "
                << 0.5 * rules.spacing << " inside the square";
        return problem.str();
      }
    }
  }
  const std::vector<host::UvChart> islands = Islands(mesh, uvw);
  if (!rules.flipsAllowed) {
    for (std::size_t i = 0; i < islands.size(); ++i) {
      // The signed areas are summed, so large triangles outweigh small ones in deciding which way
      // the island turns. A sum of 0 counts as positive.
      double area = 0.0;
      for (Int32 p : islands[i].polygons) {
        const host::UvwRecord& r = uvw[p];
        area += Orient(At(r, 0), At(r, 1), At(r, 2));
        if (!mesh.polygons[p].IsTriangle()) area += Orient(At(r, 0), At(r, 2), At(r, 3));
      }
      const double turn = area < 0.0 ? -1.0 : 1.0;
      for (Int32 p : islands[i].polygons) {
        const host::UvwRecord& r = uvw[p];
        auto along = [&](int a, int b, int c) { return turn * Orient(At(r, a), At(r, b), At(r, c)) >= 0.0; };
        // A quad passes if either diagonal works. In a counterclockwise island, (0,0), (1,0),
        // (1,1), (0.8,0.2) fails along a-c, as a-c-d turns clockwise, but passes along b-d.
        const bool kept = mesh.polygons[p].IsTriangle()
                              ? along(0, 1, 2)
                              : (along(0, 1, 2) && along(0, 2, 3)) || (along(0, 1, 3) && along(1, 2, 3));
        if (!kept) {
          problem << "polygon " << p << " of island " << i << " is flipped";
          return problem.str();
        }
      }
    }
  }
  if (rules.apart && islands.size() > 1) {
    std::size_t first = 0, second = 0;
    const double gap = IslandGap(mesh, uvw, islands, &first, &second);
    // The first test rejects contact even at spacing 0, where the second would let a gap of 0 pass
    // within the tolerance.
    if (!(gap > 0.0) || gap < rules.spacing - rules.tolerance) {
      problem << "islands " << first << " and " << second << " are " << gap << " apart, less than "
              << (rules.spacing > 0.0 ? rules.spacing : 0.0) << (rules.spacing > 0.0 ? "" : " (touching)");
      return problem.str();
    }
  }
  return {};
}

}  // namespace support
