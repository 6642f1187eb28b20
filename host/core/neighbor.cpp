#include "host/core/neighbor.h"

#include <algorithm>
#include <limits>

#include "host/core/adjacency.h"

namespace host {

namespace {

constexpr Int32 kMaxPolygons = std::numeric_limits<Int32>::max() / 4;

bool HasValidPoints(const Polygon& poly, Int32 pointCount) {
  for (int corner = 0; corner < 4; ++corner) {
    if (poly[corner] < 0 || poly[corner] >= pointCount) return false;
  }
  return true;
}

// Corner `corner` of the polygon is a point already seen at an earlier corner.
bool RepeatsEarlierCorner(const Polygon& poly, int corner) {
  for (int k = 0; k < corner; ++k) {
    if (poly[k] == poly[corner]) return true;
  }
  return false;
}

// Numbers the edges in order of first appearance and returns how many there are; a representative
// always comes before the other sides of its edge, so their number is known by then.
Int32 NumberEdges(const std::vector<Polygon>& polygons, const std::vector<bool>& hasInfo,
                  const std::vector<bool>& joins, std::vector<PolyInfo>& info) {
  Int32 count = 0;
  for (std::size_t p = 0; p < polygons.size(); ++p) {
    if (!hasInfo[p]) continue;
    PolyInfo& own = info[p];
    const Polygon& poly = polygons[p];
    for (int side = 0; side < 4; ++side) {
      const Int32 sideId = static_cast<Int32>(p * 4) + side;
      const Int32 rep = joins[p] && poly[side] != poly[(side + 1) % 4] ? own.edge[side] : sideId;
      own.edge[side] = rep == sideId ? count++ : info[static_cast<std::size_t>(rep / 4)].edge[rep % 4];
    }
  }
  return count;
}

}  // namespace

void Neighbor::Reset() {
  pointCount_ = 0;
  polygonCount_ = 0;
  edgeCount_ = 0;
  info_.clear();
  hasInfo_.clear();
  polygons_.clear();
  pointPolyStart_.clear();
  pointPolys_.clear();
}

bool Neighbor::Init(Int32 pointCount, const Polygon* polygons, Int32 polygonCount, const Selection* polygonSelection) {
  Reset();
  if (pointCount < 0 || polygonCount < 0 || polygonCount > kMaxPolygons) return false;
  if (polygonCount > 0 && polygons == nullptr) return false;

  const std::size_t nPoints = static_cast<std::size_t>(pointCount);
  const std::size_t nPolys = static_cast<std::size_t>(polygonCount);
  pointCount_ = pointCount;
  polygonCount_ = polygonCount;
  polygons_.assign(polygons, polygons + nPolys);
  info_.assign(nPolys, PolyInfo{});
  hasInfo_.assign(nPolys, false);

  // Polygons that take part in adjacency: selected, with every point index in range.
  std::vector<bool> joins(nPolys, false);
  for (std::size_t p = 0; p < nPolys; ++p) {
    if (polygonSelection && !polygonSelection->IsSelected(static_cast<Int32>(p))) continue;
    hasInfo_[p] = true;
    joins[p] = HasValidPoints(polygons_[p], pointCount);
  }

  // Bucket the proper sides by their lower end point (a counting sort, so side ids stay ascending
  // inside each bucket); each bucket entry keeps the upper end point beside the side id.
  struct BucketSide {
    Int32 side;
    Int32 hi;
  };
  auto forEachSide = [&](auto&& emit) {
    for (std::size_t p = 0; p < nPolys; ++p) {
      if (!joins[p]) continue;
      const Polygon& poly = polygons_[p];
      for (int side = 0; side < 4; ++side) {
        Int32 u = poly[side];
        Int32 v = poly[(side + 1) % 4];
        if (u != v) emit(std::min(u, v), BucketSide{static_cast<Int32>(p * 4) + side, std::max(u, v)});
      }
    }
  };
  std::vector<Int32> bucketStart;
  std::vector<BucketSide> bucketSides;
  BuildAdjacency(nPoints, forEachSide, bucketStart, bucketSides);

  // Group the sides of each bucket by their upper end point. The first side of a group (its
  // lowest side id) represents the edge; an edge of exactly two sides on two polygons joins them.
  // Until numbering, edge[] of a proper side holds the side id of its representative. (Left inline:
  // moved into a function of its own, this loop ran some 8 % slower on a million quads.)
  std::vector<Int32> firstSide(nPoints, -1);
  std::vector<Int32> secondSide(nPoints, -1);
  std::vector<Int32> uses(nPoints, 0);
  for (std::size_t lo = 0; lo < nPoints; ++lo) {
    const BucketSide* begin = bucketSides.data() + bucketStart[lo];
    const BucketSide* end = bucketSides.data() + bucketStart[lo + 1];
    for (const BucketSide* e = begin; e != end; ++e) {
      std::size_t hi = static_cast<std::size_t>(e->hi);
      if (firstSide[hi] < 0) {
        firstSide[hi] = e->side;
      } else if (uses[hi] == 1) {
        secondSide[hi] = e->side;
      }
      ++uses[hi];
      info_[static_cast<std::size_t>(e->side / 4)].edge[e->side % 4] = firstSide[hi];
    }
    // The representative comes first in its bucket; it settles the join and clears the markers.
    for (const BucketSide* e = begin; e != end; ++e) {
      std::size_t hi = static_cast<std::size_t>(e->hi);
      if (firstSide[hi] != e->side) continue;
      Int32 other = secondSide[hi];
      if (uses[hi] == 2 && other / 4 != e->side / 4) {
        info_[static_cast<std::size_t>(e->side / 4)].face[e->side % 4] = other / 4;
        info_[static_cast<std::size_t>(other / 4)].face[other % 4] = e->side / 4;
      }
      firstSide[hi] = -1;
      secondSide[hi] = -1;
      uses[hi] = 0;
    }
  }

  edgeCount_ = NumberEdges(polygons_, hasInfo_, joins, info_);

  // Polygons around each point, ascending because polygons are visited in order.
  auto forEachCorner = [&](auto&& emit) {
    for (std::size_t p = 0; p < nPolys; ++p) {
      if (!joins[p]) continue;
      for (int corner = 0; corner < 4; ++corner) {
        if (!RepeatsEarlierCorner(polygons_[p], corner)) emit(polygons_[p][corner], static_cast<Int32>(p));
      }
    }
  };
  BuildAdjacency(nPoints, forEachCorner, pointPolyStart_, pointPolys_);
  return true;
}

void Neighbor::GetEdgePolys(Int32 a, Int32 b, Int32* first, Int32* second) const {
  Int32 lowest = -1;
  Int32 across = -1;
  if (a != b && b >= 0 && b < pointCount_) {
    for (Int32 p : GetPointPolys(a)) {
      const Polygon& poly = polygons_[static_cast<std::size_t>(p)];
      for (int side = 0; side < 4 && lowest < 0; ++side) {
        Int32 u = poly[side];
        Int32 v = poly[(side + 1) % 4];
        if ((u == a && v == b) || (u == b && v == a)) {
          lowest = p;
          across = info_[static_cast<std::size_t>(p)].face[side];
        }
      }
      if (lowest >= 0) break;
    }
  }
  if (first) *first = lowest;
  if (second) *second = across;
}

std::span<const Int32> Neighbor::GetPointPolys(Int32 point) const {
  if (point < 0 || point >= pointCount_) return {};
  const Int32 begin = pointPolyStart_[static_cast<std::size_t>(point)];
  const Int32 end = pointPolyStart_[static_cast<std::size_t>(point) + 1];
  return {pointPolys_.data() + begin, static_cast<std::size_t>(end - begin)};
}

const PolyInfo* Neighbor::GetPolyInfo(Int32 polygon) const {
  if (polygon < 0 || polygon >= polygonCount_ || !hasInfo_[static_cast<std::size_t>(polygon)]) return nullptr;
  return &info_[static_cast<std::size_t>(polygon)];
}

void EdgeSelectionToNeighborEdges(const Neighbor& neighbor, Int32 polygonCount, const Selection& edges,
                                  Selection& neighborEdges) {
  neighborEdges.DeselectAll();
  const Int64 limit = static_cast<Int64>(std::min(polygonCount, neighbor.GetPolygonCount())) * 4;
  Int32 first = 0;
  Int32 last = 0;
  for (Int32 segment = 0; edges.GetSegment(segment, &first, &last); ++segment) {
    if (first >= limit) break;
    const Int32 end = static_cast<Int32>(std::min<Int64>(last, limit - 1));
    for (Int32 edge = first; edge <= end; ++edge) {
      if (const PolyInfo* info = neighbor.GetPolyInfo(edge / 4)) neighborEdges.Select(info->edge[edge % 4]);
    }
  }
}

void NeighborEdgesToEdgeSelection(const Neighbor& neighbor, const Polygon* polygons, Int32 polygonCount,
                                  const Selection& neighborEdges, Selection& edges) {
  edges.DeselectAll();
  if (polygons == nullptr || neighborEdges.IsEmpty()) return;
  const Int32 count = std::min(polygonCount, neighbor.GetPolygonCount());
  for (Int32 p = 0; p < count; ++p) {
    const PolyInfo* info = neighbor.GetPolyInfo(p);
    if (!info) continue;
    const bool triangle = polygons[p].IsTriangle();
    for (int side = 0; side < 4; ++side) {
      if (side == 2 && triangle) continue;
      if (neighborEdges.IsSelected(info->edge[side])) edges.Select(EdgeIndex(p, side));
    }
  }
}

}  // namespace host
