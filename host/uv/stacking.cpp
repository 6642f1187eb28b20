#include "host/uv/internal/stacking.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <utility>

namespace host {
namespace {

// What two shapes must share before their points are compared; none of it depends on the turn,
// a mirror or how the triangles join the points.
struct Signature {
  bool usable = false;
  Int32 points = 0;
  Int32 triangles = 0;
  Float area = 0.0;       // every triangle counted positive
  Float perimeter = 0.0;  // of the edges that only one triangle has
  Vector2 centroid;       // of the area
  Float major = 0.0;      // square roots of the second moments of area about the centroid, per area,
  Float minor = 0.0;      //   along the principal axes
  Float radius = 0.0;     // farthest point from the centroid
  Float extent = 0.0;     // larger side of the bounding box
};

Signature Sign(const PackShape& shape) {
  Signature s;
  const Int32 n = static_cast<Int32>(shape.points.size());
  if (n == 0 || shape.triangles.empty()) return s;
  if (!std::all_of(shape.points.begin(), shape.points.end(), [](const Vector2& p) { return p.IsFinite(); })) return s;
  Float sx = 0.0, sy = 0.0, mxx = 0.0, myy = 0.0, mxy = 0.0;
  std::vector<std::pair<Int32, Int32>> edges;
  edges.reserve(3 * shape.triangles.size());
  for (const auto& t : shape.triangles) {
    for (Int32 i : t)
      if (i < 0 || i >= n) return s;
    const Vector2& a = shape.points[t[0]];
    const Vector2& b = shape.points[t[1]];
    const Vector2& c = shape.points[t[2]];
    const Float area = 0.5 * std::abs(Orient(a, b, c));
    // Over a triangle, the integral of x x^T is area / 12 (sum of v v^T + (sum of v)(sum of v)^T).
    const Float tx = a.x + b.x + c.x;
    const Float ty = a.y + b.y + c.y;
    sx += area * tx / 3.0;
    sy += area * ty / 3.0;
    mxx += area / 12.0 * (a.x * a.x + b.x * b.x + c.x * c.x + tx * tx);
    myy += area / 12.0 * (a.y * a.y + b.y * b.y + c.y * c.y + ty * ty);
    mxy += area / 12.0 * (a.x * a.y + b.x * b.y + c.x * c.y + tx * ty);
    s.area += area;
    for (int k = 0; k < 3; ++k) edges.emplace_back(std::minmax(t[k], t[(k + 1) % 3]));
  }
  if (!(s.area > 0.0) || !std::isfinite(s.area)) return s;
  s.usable = true;
  s.points = n;
  s.triangles = static_cast<Int32>(shape.triangles.size());
  s.centroid = {sx / s.area, sy / s.area};
  const Float cxx = std::max(0.0, mxx / s.area - s.centroid.x * s.centroid.x);
  const Float cyy = std::max(0.0, myy / s.area - s.centroid.y * s.centroid.y);
  const Float cxy = mxy / s.area - s.centroid.x * s.centroid.y;
  const Float mean = 0.5 * (cxx + cyy);
  const Float spread = std::hypot(0.5 * (cxx - cyy), cxy);
  s.major = std::sqrt(mean + spread);
  s.minor = std::sqrt(std::max(0.0, mean - spread));
  std::sort(edges.begin(), edges.end());
  for (size_t k = 0; k < edges.size();) {
    size_t end = k + 1;
    while (end < edges.size() && edges[end] == edges[k]) ++end;
    if (end - k == 1) {
      const Vector2& a = shape.points[edges[k].first];
      const Vector2& b = shape.points[edges[k].second];
      s.perimeter += (b - a).GetLength();
    }
    k = end;
  }
  Vector2 lo = shape.points[0];
  Vector2 hi = lo;
  for (const Vector2& p : shape.points) {
    s.radius = std::max(s.radius, (p - s.centroid).GetLength());
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
  }
  s.extent = std::max(hi.x - lo.x, hi.y - lo.y);
  return s;
}

// Points sorted by square cell, for the points near a place.
class PointGrid {
 public:
  PointGrid(std::span<const Vector2> points, Float cell) : cell_(cell) {
    entries_.reserve(points.size());
    for (size_t i = 0; i < points.size(); ++i) entries_.push_back({Key(points[i]), static_cast<Int32>(i)});
    std::sort(entries_.begin(), entries_.end());
  }

  // The point nearest p within `radius` (at most one cell), or -1.
  Int32 Nearest(std::span<const Vector2> points, const Vector2& p, Float radius, Float* distance) const {
    const Int64 cx = Cell(p.x);
    const Int64 cy = Cell(p.y);
    Int32 best = -1;
    Float bestDistance = radius;
    for (Int64 dy = -1; dy <= 1; ++dy) {
      for (Int64 dx = -1; dx <= 1; ++dx) {
        const Int64 key = Pack(cx + dx, cy + dy);
        auto it = std::lower_bound(entries_.begin(), entries_.end(), std::pair<Int64, Int32>{key, -1});
        for (; it != entries_.end() && it->first == key; ++it) {
          const Vector2& q = points[it->second];
          const Float d = (q - p).GetLength();
          if (d <= bestDistance && (best < 0 || d < bestDistance || it->second < best)) {
            best = it->second;
            bestDistance = d;
          }
        }
      }
    }
    if (distance != nullptr) *distance = bestDistance;
    return best;
  }

 private:
  Int64 Cell(Float v) const { return static_cast<Int64>(std::floor(v / cell_)); }
  // Cells are far fewer than 2^31 a side: shapes are at most a few units across and the cell a
  // small share of that.
  static Int64 Pack(Int64 x, Int64 y) {
    return static_cast<Int64>((static_cast<UInt64>(x) << 32) ^ (static_cast<UInt64>(y) & 0xffffffffull));
  }
  Int64 Key(const Vector2& p) const { return Pack(Cell(p.x), Cell(p.y)); }

  Float cell_;
  std::vector<std::pair<Int64, Int32>> entries_;
};

// Candidate turns tried per mirror at most: one per point of the base as far from its centroid as
// the shape's farthest point is from its own (four for a rectangle, all of a regular polygon's).
constexpr size_t kMostTurns = 256;
// Bases compared with one shape at most, nearest in area first.
constexpr size_t kMostBases = 64;

// The move of `copy` (mirrored or not) onto `base` that lays every point within `tol` of a point
// of the other, if there is one. A turn is guessed from the farthest points, improved by least
// squares over the nearest pairs, then checked both ways.
bool Match(const PackShape& copy, const Signature& cs, const PackShape& base, const Signature& bs,
           const PointGrid& baseGrid, Float tol, bool mirrored, StackMatch& out) {
  const size_t n = copy.points.size();
  std::vector<Vector2> from(n);  // the copy's points, mirrored when asked, about its centroid
  Int32 far = 0;
  Float farRadius = -1.0;
  for (size_t i = 0; i < n; ++i) {
    const Vector2& p = copy.points[i];
    from[i] = {(mirrored ? -1.0 : 1.0) * (p.x - cs.centroid.x), p.y - cs.centroid.y};
    const Float r = from[i].GetLength();
    if (r > farRadius) {
      farRadius = r;
      far = static_cast<Int32>(i);
    }
  }
  const Float farAngle = std::atan2(from[far].y, from[far].x);
  const Float reach = 4.0 * tol;  // the grid's cell
  std::vector<Vector2> moved(n);
  size_t tried = 0;
  for (size_t j = 0; j < base.points.size() && tried < kMostTurns; ++j) {
    const Vector2 q = base.points[j] - bs.centroid;
    if (std::abs(q.GetLength() - farRadius) > reach) continue;
    ++tried;
    Float turn = std::atan2(q.y, q.x) - farAngle;
    Vector2 shift = bs.centroid;
    // Twice: pairs by nearest point under the guess, then the turn and shift that fit them best.
    bool paired = true;
    for (int round = 0; round < 2 && paired; ++round) {
      const Float c = std::cos(turn);
      const Float s = std::sin(turn);
      Vector2 meanFrom{}, meanTo{};
      std::vector<Int32> partner(n);
      for (size_t i = 0; i < n && paired; ++i) {
        moved[i] = {shift.x + c * from[i].x - s * from[i].y, shift.y + s * from[i].x + c * from[i].y};
        partner[i] = baseGrid.Nearest(base.points, moved[i], reach, nullptr);
        paired = partner[i] >= 0;
        if (!paired) break;
        meanFrom += from[i];
        meanTo += base.points[partner[i]];
      }
      if (!paired) break;
      const Float count = static_cast<Float>(n);
      meanFrom = meanFrom / count;
      meanTo = meanTo / count;
      Float dot = 0.0, cross = 0.0;
      for (size_t i = 0; i < n; ++i) {
        const Vector2 a = from[i] - meanFrom;
        const Vector2 b = base.points[partner[i]] - meanTo;
        dot += Dot(a, b);
        cross += Cross(a, b);
      }
      turn = std::atan2(cross, dot);
      const Float c2 = std::cos(turn);
      const Float s2 = std::sin(turn);
      shift = meanTo - Turned(meanFrom, c2, s2);
    }
    if (!paired) continue;
    // Both ways within the tolerance: every moved point near a base point, every base point near a moved one.
    const Float c = std::cos(turn);
    const Float s = std::sin(turn);
    for (size_t i = 0; i < n; ++i)
      moved[i] = {shift.x + c * from[i].x - s * from[i].y, shift.y + s * from[i].x + c * from[i].y};
    Float deviation = 0.0;
    bool near = true;
    for (size_t i = 0; i < n && near; ++i) {
      Float d = 0.0;
      near = baseGrid.Nearest(base.points, moved[i], tol, &d) >= 0;
      deviation = std::max(deviation, d);
    }
    if (!near) continue;
    const PointGrid movedGrid(moved, reach);
    for (size_t j2 = 0; j2 < base.points.size() && near; ++j2) {
      Float d = 0.0;
      near = movedGrid.Nearest(moved, base.points[j2], tol, &d) >= 0;
      deviation = std::max(deviation, d);
    }
    if (!near) continue;
    // from[i] = mirror(p - centroid), so p goes to shift + turn(mirror(p)) - turn(mirror(centroid)).
    const Vector2 mc{(mirrored ? -1.0 : 1.0) * cs.centroid.x, cs.centroid.y};
    out.mirrored = mirrored;
    out.cosTurn = c;
    out.sinTurn = s;
    out.shift = shift - Turned(mc, c, s);
    out.deviation = deviation;
    return true;
  }
  return false;
}

}  // namespace

std::vector<StackMatch> FindStacks(std::span<const PackShape> shapes, std::span<const char> take, Float tolerance) {
  const size_t count = shapes.size();
  std::vector<StackMatch> matches(count);
  if (!(tolerance > 0.0) || !std::isfinite(tolerance)) return matches;
  std::vector<Signature> signs(count);
  // Bases so far by point and triangle count, then by area, each with its point grid once needed.
  struct Base {
    Int32 shape;
    std::unique_ptr<PointGrid> grid;
  };
  std::map<std::pair<Int32, Int32>, std::multimap<Float, Base>> bases;
  std::vector<std::pair<Float, Base*>> near;
  for (size_t k = 0; k < count; ++k) {
    if (!take.empty() && (k >= take.size() || take[k] == 0)) continue;
    signs[k] = Sign(shapes[k]);
    const Signature& s = signs[k];
    if (!s.usable || !(s.extent > 0.0)) continue;
    const Int32 i = static_cast<Int32>(k);
    auto& sameCounts = bases[{s.points, s.triangles}];
    // Points moved by at most tol move the area by at most tol times the perimeters; bases of a
    // like size are looked at, nearest in area first.
    const Float window = 2.0 * tolerance * 1.5 * s.extent * 2.0 * s.perimeter * 1.5;
    // Outwards from the shape's area, the nearer side first (the lower on a tie).
    near.clear();
    auto up = sameCounts.lower_bound(s.area);
    auto down = up;
    while (near.size() < kMostBases) {
      const bool canUp = up != sameCounts.end() && up->first <= s.area + window;
      const bool canDown = down != sameCounts.begin() && std::prev(down)->first >= s.area - window;
      if (!canUp && !canDown) break;
      if (canDown && (!canUp || s.area - std::prev(down)->first <= up->first - s.area)) {
        --down;
        near.push_back({s.area - down->first, &down->second});
      } else {
        near.push_back({up->first - s.area, &up->second});
        ++up;
      }
    }
    bool stacked = false;
    for (const auto& [gap, base] : near) {
      const Int32 j = base->shape;
      const Signature& t = signs[j];
      const Float tol = tolerance * std::max(t.extent, s.extent);
      if (std::abs(t.area - s.area) > 2.0 * tol * (s.perimeter + t.perimeter) ||
          std::abs(t.radius - s.radius) > 3.0 * tol || std::abs(t.major - s.major) > 3.0 * tol ||
          std::abs(t.minor - s.minor) > 3.0 * tol) {
        continue;
      }
      const Float cell = 4.0 * tolerance * t.extent * 1.5;  // the reach of any tol against this base
      if (!base->grid) base->grid = std::make_unique<PointGrid>(shapes[j].points, cell);
      StackMatch match;
      for (bool mirrored : {false, true}) {
        if (Match(shapes[i], s, shapes[j], t, *base->grid, std::min(tol, cell / 4.0), mirrored, match)) {
          match.base = j;
          matches[i] = match;
          stacked = true;
          break;
        }
      }
      if (stacked) break;
    }
    if (!stacked) sameCounts.emplace(s.area, Base{i, nullptr});
  }
  return matches;
}

}  // namespace host
