// UV connectivity of a polygon set: which polygons form one UV chart, and which polygon corners
// are one chart vertex. Shared by Relax, Realign and the quality measures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "host/core/adjacency.h"
#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/uv/meshview.h"

namespace host {

// Edge keys pack two point indices; mix them so that the map's low bits are not just one index.
struct EdgeKeyHash {
  std::size_t operator()(UInt64 key) const {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    key *= 0xc4ceb9fe1a85ec53ULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
};

// A polygon side by its two ends (low < high, both in 0 .. count - 1) and a tag of the caller's.
struct EdgeSide {
  Int32 low;
  Int32 high;
  Int32 tag;
};

// Calls run(first, last) for each run [first, last) of sides with the same two ends: a counting sort
// on the lower end, then the higher one; runs come by lower end, then higher end, and the sides of
// a run keep their input order. Linear in count and the sides but for ends met by many sides.
template <typename Run>
void ForEachEdgeRun(const std::vector<EdgeSide>& sides, std::size_t count, Run run) {
  std::vector<Int32> start;
  std::vector<EdgeSide> grouped;
  auto byLow = [&](auto&& emit) {
    for (const EdgeSide& side : sides) emit(side.low, side);
  };
  BuildAdjacency(count, byLow, start, grouped);
  for (std::size_t v = 0; v < count; ++v) {
    auto first = grouped.cbegin() + start[v], last = grouped.cbegin() + start[v + 1];
    if (last - first > 2) {
      std::stable_sort(grouped.begin() + start[v], grouped.begin() + start[v + 1],
                       [](const EdgeSide& a, const EdgeSide& b) { return a.high < b.high; });
    }
    while (first != last) {
      auto end = first + 1;
      while (end != last && end->high == first->high) ++end;
      run(first, end);
      first = end;
    }
  }
}

struct UvChart {
  std::vector<Int32> polygons;  // ascending polygon indices
};

// Connected pieces of `polygons` (any order; duplicates and indices outside the mesh are ignored).
// Two polygons join across a shared edge (the same two points, in either order) unless the edge is
// in cutEdges (edge index 4 x polygon + side of either side) or their UVs at the edge's two points
// differ by more than `tolerance` in u or v (a NaN UV differs from everything). Degenerate sides,
// triangle side 2, non-manifold edges (three or more sides) and polygons with a point index outside
// the mesh join nothing. Charts are ordered by their lowest polygon index. Linear time.
// uvw       one record per mesh polygon, or nullptr: then only topology and cuts count
// cutEdges  edge indices that separate polygons, or nullptr for no cuts
std::vector<UvChart> FindUvCharts(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> polygons,
                                  const Selection* cutEdges, Float tolerance = 1e-7);

// A chart with its vertices: corners that hold the same point and meet across an edge joined by
// the rules of FindUvCharts (or within one polygon) are one vertex. A point where the chart is slit
// open by a cut, or where two fans of the chart touch only at the point, gives several vertices.
struct UvChartMesh {
  UvChart chart;
  std::vector<Int32>
      cornerVertex;  // 4 per chart polygon in chart order (corners a, b, c, d); -1: point outside the mesh
  std::vector<Int32> vertexPoint;   // mesh point of each vertex
  std::vector<Int32> vertexCorner;  // one mesh corner (4 x polygon + corner) of each vertex, for reading its UV
};

// The charts of FindUvCharts, in the same order, each with its vertices. Linear time.
std::vector<UvChartMesh> FindUvChartMeshes(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> polygons,
                                           const Selection* cutEdges, Float tolerance = 1e-7);

}  // namespace host
