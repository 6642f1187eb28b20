#include "host/uv/internal/charts.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <tsl/robin_map.h>

namespace host {
namespace {

// Union-find over dense indices, with path halving and union by index (the lower root wins, which
// keeps the result independent of the order of unions).
class DisjointSets {
 public:
  explicit DisjointSets(std::size_t count) : parent_(count) { std::iota(parent_.begin(), parent_.end(), Int32{0}); }
  Int32 Find(Int32 i) {
    while (parent_[i] != i) {
      parent_[i] = parent_[parent_[i]];
      i = parent_[i];
    }
    return i;
  }
  void Union(Int32 a, Int32 b) {
    a = Find(a);
    b = Find(b);
    if (a < b) parent_[b] = a;
    if (b < a) parent_[a] = b;
  }

 private:
  std::vector<Int32> parent_;
};

// The polygons taken into account: ascending, unique, inside the mesh.
// The polygons taken into account: ascending, unique, inside the mesh. Proportional to the list,
// not to the mesh: callers pass one island of a large mesh at a time.
std::vector<Int32> ValidPolygons(const MeshView& mesh, std::span<const Int32> polygons) {
  std::vector<Int32> result;
  if (mesh.polygons == nullptr || mesh.polygonCount <= 0) return result;
  result.reserve(polygons.size());
  for (Int32 p : polygons) {
    if (p >= 0 && p < mesh.polygonCount) result.push_back(p);
  }
  if (!std::is_sorted(result.begin(), result.end())) std::sort(result.begin(), result.end());
  result.erase(std::unique(result.begin(), result.end()), result.end());
  return result;
}

bool PointsInRange(const MeshView& mesh, const Polygon& poly) {
  for (int c = 0; c < 4; ++c) {
    if (poly[c] < 0 || poly[c] >= mesh.pointCount) return false;
  }
  return true;
}

// The corner whose UV stands for `corner`: a triangle's d corner repeats c, and its stored UV is not used.
int UvCorner(const Polygon& poly, int corner) {
  return (poly.IsTriangle() && corner == 3) ? 2 : corner;
}

// Corner of side s of `poly` that holds `point`.
int SideCorner(const Polygon& poly, int side, Int32 point) {
  return UvCorner(poly, poly[side] == point ? side : (side + 1) % 4);
}

bool SameUv(const Vector& a, const Vector& b, Float tolerance) {
  return std::abs(a.x - b.x) <= tolerance && std::abs(a.y - b.y) <= tolerance;
}

struct JoinedSide {
  Int32 first;   // 4 x position in the polygon list + side
  Int32 second;  // the same for the other polygon
};

// The sides of the polygons at `polys` that can join (points in range, not degenerate, not a
// triangle's side 2), tagged with where they are: 4 x position + side.
std::vector<EdgeSide> CollectSides(const MeshView& mesh, const std::vector<Int32>& polys) {
  std::vector<EdgeSide> sides;
  sides.reserve(polys.size() * 4);
  for (std::size_t pos = 0; pos < polys.size(); ++pos) {
    const Polygon& poly = mesh.polygons[polys[pos]];
    if (!PointsInRange(mesh, poly)) continue;
    for (int s = 0; s < 4; ++s) {
      if (poly.IsTriangle() && s == 2) continue;
      Int32 p0 = poly[s];
      Int32 p1 = poly[(s + 1) % 4];
      if (p0 == p1) continue;
      sides.push_back({std::min(p0, p1), std::max(p0, p1), static_cast<Int32>(pos) * 4 + s});
    }
  }
  return sides;
}

// Edges met by exactly two sides, as pairs of halves (the first met first). Sides are grouped by
// their lower point with a counting sort when the list covers a good part of the mesh (a whole
// layout); for one island of a large mesh, by a hash of the edge keys, so the cost follows the list.
std::vector<JoinedSide> PairSides(const MeshView& mesh, const std::vector<EdgeSide>& sides) {
  std::vector<JoinedSide> pairs;
  pairs.reserve(sides.size() / 2);
  if (static_cast<std::size_t>(mesh.pointCount) <= 4 * sides.size()) {
    ForEachEdgeRun(sides, static_cast<std::size_t>(mesh.pointCount), [&](auto first, auto last) {
      if (last - first == 2) pairs.push_back({first->tag, (first + 1)->tag});
    });
    return pairs;
  }
  struct EdgeSlot {
    Int32 first = -1;
    Int32 second = -1;
    Int32 count = 0;
  };
  std::vector<EdgeSlot> slots;
  slots.reserve(sides.size() / 2 + 1);
  tsl::robin_map<UInt64, Int32, EdgeKeyHash> slotOfEdge;
  slotOfEdge.reserve(sides.size() / 2 + 1);
  for (const EdgeSide& side : sides) {
    UInt64 key = (UInt64(UInt32(side.low)) << 32) | UInt64(UInt32(side.high));
    auto [it, inserted] = slotOfEdge.try_emplace(key, static_cast<Int32>(slots.size()));
    if (inserted) slots.emplace_back();
    EdgeSlot& slot = slots[it->second];
    if (slot.count == 0) slot.first = side.tag;
    if (slot.count == 1) slot.second = side.tag;
    ++slot.count;
  }
  for (const EdgeSlot& slot : slots) {
    if (slot.count == 2) pairs.push_back({slot.first, slot.second});
  }
  return pairs;
}

// Every pair of polygon sides (positions in `polys`) that joins by the chart rules.
std::vector<JoinedSide> FindJoinedSides(const MeshView& mesh, const UvwRecord* uvw, const std::vector<Int32>& polys,
                                        const Selection* cutEdges, Float tolerance) {
  std::vector<JoinedSide> joined = PairSides(mesh, CollectSides(mesh, polys));
  std::size_t kept = 0;
  for (const JoinedSide& pair : joined) {
    Int32 posA = pair.first / 4, sideA = pair.first % 4;
    Int32 posB = pair.second / 4, sideB = pair.second % 4;
    if (posA == posB) continue;
    Int32 polyA = polys[posA], polyB = polys[posB];
    if (cutEdges != nullptr &&
        (cutEdges->IsSelected(EdgeIndex(polyA, sideA)) || cutEdges->IsSelected(EdgeIndex(polyB, sideB)))) {
      continue;
    }
    if (uvw != nullptr) {
      const Polygon& a = mesh.polygons[polyA];
      const Polygon& b = mesh.polygons[polyB];
      bool same = true;
      for (Int32 point : {a[sideA], a[(sideA + 1) % 4]}) {
        same =
            same && SameUv(uvw[polyA][SideCorner(a, sideA, point)], uvw[polyB][SideCorner(b, sideB, point)], tolerance);
      }
      if (!same) continue;
    }
    joined[kept++] = pair;
  }
  joined.resize(kept);
  return joined;
}

// Chart number of each position in `polys`, numbered by lowest polygon, and the chart count.
std::vector<Int32> ChartOfPosition(std::size_t count, const std::vector<JoinedSide>& joined, Int32* chartCount) {
  DisjointSets sets(count);
  for (const JoinedSide& j : joined) sets.Union(j.first / 4, j.second / 4);
  std::vector<Int32> chartOfRoot(count, -1);
  std::vector<Int32> chartOf(count, -1);
  Int32 charts = 0;
  // The root is the lowest position of its set, so a chart is numbered at its lowest polygon.
  for (std::size_t pos = 0; pos < count; ++pos) {
    Int32 root = sets.Find(static_cast<Int32>(pos));
    if (chartOfRoot[root] < 0) chartOfRoot[root] = charts++;
    chartOf[pos] = chartOfRoot[root];
  }
  *chartCount = charts;
  return chartOf;
}

}  // namespace

std::vector<UvChart> FindUvCharts(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> polygons,
                                  const Selection* cutEdges, Float tolerance) {
  std::vector<Int32> polys = ValidPolygons(mesh, polygons);
  std::vector<JoinedSide> joined = FindJoinedSides(mesh, uvw, polys, cutEdges, tolerance);
  Int32 chartCount = 0;
  std::vector<Int32> chartOf = ChartOfPosition(polys.size(), joined, &chartCount);
  std::vector<UvChart> charts(static_cast<std::size_t>(chartCount));
  for (std::size_t pos = 0; pos < polys.size(); ++pos) charts[chartOf[pos]].polygons.push_back(polys[pos]);
  return charts;
}

std::vector<UvChartMesh> FindUvChartMeshes(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> polygons,
                                           const Selection* cutEdges, Float tolerance) {
  std::vector<Int32> polys = ValidPolygons(mesh, polygons);
  std::vector<JoinedSide> joined = FindJoinedSides(mesh, uvw, polys, cutEdges, tolerance);
  Int32 chartCount = 0;
  std::vector<Int32> chartOf = ChartOfPosition(polys.size(), joined, &chartCount);

  // Corners (4 x position + corner) meet within a polygon at a repeated point and across joined sides.
  DisjointSets corners(polys.size() * 4);
  for (std::size_t pos = 0; pos < polys.size(); ++pos) {
    const Polygon& poly = mesh.polygons[polys[pos]];
    Int32 base = static_cast<Int32>(pos) * 4;
    for (int i = 0; i < 4; ++i) {
      for (int j = i + 1; j < 4; ++j) {
        if (poly[i] == poly[j]) corners.Union(base + i, base + j);
      }
    }
  }
  for (const JoinedSide& j : joined) {
    Int32 posA = j.first / 4, sideA = j.first % 4;
    Int32 posB = j.second / 4, sideB = j.second % 4;
    const Polygon& a = mesh.polygons[polys[posA]];
    const Polygon& b = mesh.polygons[polys[posB]];
    for (Int32 point : {a[sideA], a[(sideA + 1) % 4]}) {
      corners.Union(posA * 4 + SideCorner(a, sideA, point), posB * 4 + SideCorner(b, sideB, point));
    }
  }

  std::vector<UvChartMesh> charts(static_cast<std::size_t>(chartCount));
  std::vector<Int32> vertexOfRoot(polys.size() * 4, -1);
  for (std::size_t pos = 0; pos < polys.size(); ++pos) {
    UvChartMesh& chart = charts[chartOf[pos]];
    Int32 polygon = polys[pos];
    const Polygon& poly = mesh.polygons[polygon];
    chart.chart.polygons.push_back(polygon);
    bool valid = PointsInRange(mesh, poly);
    for (int c = 0; c < 4; ++c) {
      if (!valid) {
        chart.cornerVertex.push_back(-1);
        continue;
      }
      // The root is the lowest corner of its set; with c == d it is never the d corner of a triangle.
      Int32 root = corners.Find(static_cast<Int32>(pos) * 4 + UvCorner(poly, c));
      if (vertexOfRoot[root] < 0) {
        vertexOfRoot[root] = static_cast<Int32>(chart.vertexPoint.size());
        chart.vertexPoint.push_back(poly[c]);
        chart.vertexCorner.push_back(polys[root / 4] * 4 + root % 4);
      }
      chart.cornerVertex.push_back(vertexOfRoot[root]);
    }
  }
  return charts;
}

}  // namespace host
