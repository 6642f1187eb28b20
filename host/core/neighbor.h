// Edge adjacency of a polygon array. Every polygon side gets a Neighbor edge number; numbers are
// dense (0 .. GetEdgeCount() - 1), handed out in order of first appearance (polygon by polygon,
// side 0 to 3), shared by the two polygons of an inner edge, and the same for the same polygon
// array every time, so stored seam sets stay valid. Two polygons meet on an edge when they share
// its two end points, whichever way round each runs it (inconsistent orientation still joins).
//
// Rules for awkward input (nothing crashes, nothing is corrupted):
// - a side whose two corners are the same point (triangle side c-d, a repeated point) gets a number
//   of its own and joins nothing;
// - an edge shared by three or more polygon sides is non-manifold: all of them see the same edge
//   number, but it is a border for each (no neighbour across it, GetEdgePolys reports the lowest
//   polygon and -1); so is an edge that one polygon runs twice;
// - a polygon with a point index outside 0 .. pointCount - 1 joins nothing: each of its sides gets
//   a number of its own and it is listed around no point;
// - polygons outside the optional selection get no record, no edge numbers and join nothing.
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

  // Linear in pointCount + polygonCount. False (and an empty structure) for a negative count, a
  // missing polygon array with polygons, or more polygons than edge indices 4 x polygon + side can
  // number in an Int32.
  bool Init(Int32 pointCount, const Polygon* polygons, Int32 polygonCount, const Selection* polygonSelection = nullptr);

  // The polygons on the edge a-b (either order): first the lowest polygon that has it, second the
  // other one of an inner edge; -1 for a missing one (both -1 when no polygon has the edge, or a == b).
  void GetEdgePolys(Int32 a, Int32 b, Int32* first, Int32* second) const;
  // Polygons around a point, ascending by polygon index, each once; empty for an unknown point.
  std::span<const Int32> GetPointPolys(Int32 point) const;
  // Per polygon record; nullptr outside the range or the selection.
  const PolyInfo* GetPolyInfo(Int32 polygon) const;

  Int32 GetEdgeCount() const { return edgeCount_; }
  Int32 GetPointCount() const { return pointCount_; }
  Int32 GetPolygonCount() const { return polygonCount_; }

 private:
  void Reset();

  Int32 pointCount_ = 0;
  Int32 polygonCount_ = 0;
  Int32 edgeCount_ = 0;
  std::vector<PolyInfo> info_;
  std::vector<bool> hasInfo_;
  std::vector<Polygon> polygons_;      // own copy: edge lookups by point pair need the corners
  std::vector<Int32> pointPolyStart_;  // CSR offsets, pointCount_ + 1
  std::vector<Int32> pointPolys_;
};

// Edge selection (edge indices 4 x polygon + side) to a selection of Neighbor edge numbers. Edge
// indices of polygons without a record (or beyond polygonCount) are passed over.
void EdgeSelectionToNeighborEdges(const Neighbor& neighbor, Int32 polygonCount, const Selection& edges,
                                  Selection& neighborEdges);
// Back to edge indices: every polygon side whose edge number is selected, never side 2 of a triangle.
// polygons holds polygonCount polygons; when it is missing the result is empty.
void NeighborEdgesToEdgeSelection(const Neighbor& neighbor, const Polygon* polygons, Int32 polygonCount,
                                  const Selection& neighborEdges, Selection& edges);

}  // namespace host
