// Edge adjacency of a polygon array. Every polygon side gets a Neighbor edge number; numbers are
// dense (0 .. GetEdgeCount() - 1), handed out in order of first appearance (polygon by polygon,
// side 0 to 3), shared by the two polygons of an inner edge, and the same for the same polygon
// array every time, so stored seam sets stay valid.
//
// Rules for awkward input (nothing crashes, nothing is corrupted):
// - a side whose two corners are the same point (triangle side c-d, a repeated point) gets a number
//   of its own and joins nothing;
// - an edge shared by three or more polygons is non-manifold: all of them see the same edge number,
//   but it is a border for each (no neighbour across it, GetEdgePolys reports the lowest polygon
//   and -1);
// - a polygon with a point index outside 0 .. pointCount - 1 joins nothing: each of its sides gets
//   a number of its own and it is listed around no point;
// - polygons outside the optional selection get no record and join nothing.
#pragma once

#include <span>
#include <vector>

#include "host/core/selection.h"
#include "host/core/types.h"

namespace host {

struct PolyInfo {
  Int32 face[4] = {-1, -1, -1, -1};  // neighbouring polygon across side s, or -1
  Int32 edge[4] = {-1, -1, -1, -1};  // Neighbor edge number of side s
};

class Neighbor {
 public:
  Neighbor() = default;
  virtual ~Neighbor() = default;

  // Linear in pointCount + polygonCount. False (and an empty structure) for a negative count or a
  // missing polygon array with polygons.
  bool Init(Int32 pointCount, const Polygon* polygons, Int32 polygonCount, const Selection* polygonSelection = nullptr);

  // The two polygons that share the edge a-b (either order); -1 for a missing one.
  void GetEdgePolys(Int32 a, Int32 b, Int32* first, Int32* second) const;
  // Polygons around a point, ascending by polygon index; empty for an unknown point.
  std::span<const Int32> GetPointPolys(Int32 point) const;
  // Per polygon record; nullptr outside the range or the selection.
  const PolyInfo* GetPolyInfo(Int32 polygon) const;

  Int32 GetEdgeCount() const { return edgeCount_; }
  Int32 GetPointCount() const { return pointCount_; }
  Int32 GetPolygonCount() const { return polygonCount_; }

 private:
  Int32 pointCount_ = 0;
  Int32 polygonCount_ = 0;
  Int32 edgeCount_ = 0;
  std::vector<PolyInfo> info_;
  std::vector<bool> hasInfo_;
  std::vector<Int32> pointPolyStart_;  // CSR offsets, pointCount_ + 1
  std::vector<Int32> pointPolys_;
};

// Edge selection (edge indices 4 x polygon + side) to a selection of Neighbor edge numbers.
void EdgeSelectionToNeighborEdges(const Neighbor& neighbor, Int32 polygonCount, const Selection& edges,
                                  Selection& neighborEdges);
// Back to edge indices: every polygon side whose edge number is selected, never side 2 of a triangle.
void NeighborEdgesToEdgeSelection(const Neighbor& neighbor, const Polygon* polygons, Int32 polygonCount,
                                  const Selection& neighborEdges, Selection& edges);

}  // namespace host
