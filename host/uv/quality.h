// Measures of a UV layout: how each island is mapped (flips, degenerate triangles, angle and area
// distortion) and how the islands use the unit square (packing efficiency, overlap, area outside).
// Used by the tests, the benchmarks and the command line's report; it never changes the layout.
#pragma once

#include <span>
#include <vector>

#include "host/core/types.h"
#include "host/uv/meshview.h"

namespace host {

struct QualityOptions {
  Int32 overlapResolution = 1024;  // cells per side of the raster that estimates overlap; 0 = no overlap estimate
  Float chartTolerance = 1e-7;     // UVs closer than this in u and v join polygons into one island
  Float angleBound = 4.0;          // sigma1 / sigma2 above which a triangle counts in angleDistortionOverBound
};

struct IslandQuality {
  Int32 firstPolygon = -1;          // lowest polygon index of the island
  Int32 polygonCount = 0;           // polygons in the island
  Int32 triangleCount = 0;          // quads count as two, split as SplitQuad splits them
  Int32 flippedTriangles = 0;       // UV orientation opposite to the island's area-weighted majority
  Int32 degenerateTriangles = 0;    // zero (or non-finite) UV or 3D area
  Float uvArea = 0.0;               // sum of |UV triangle area|, unit-square units
  Float surfaceArea = 0.0;          // sum of 3D triangle area, object units
  Float angleDistortionMean = 1.0;  // 3D-area-weighted mean of sigma1 / sigma2; 1 = conformal
  Float areaDistortionMean = 0.0;   // 3D-area-weighted mean of |ln sigma1 sigma2| after scaling to 3D area
  Float selfOverlap = 0.0;          // share of the island's covered UV area that two or more of its own triangles cover, 0..1
};

struct LayoutQuality {
  Int32 islandCount = 0;
  Int32 triangleCount = 0;
  Int32 flippedTriangles = 0;          // over all islands, each against its own majority
  Int32 degenerateTriangles = 0;       // over all islands
  Float angleDistortionMean = 1.0;     // 3D-area-weighted mean of min(sigma1 / sigma2, 100) over non-degenerate triangles
  Float angleDistortionP95 = 1.0;      // 3D-area-weighted 95th percentile of sigma1 / sigma2
  Float angleDistortionMax = 1.0;      // largest sigma1 / sigma2 of a non-degenerate triangle
  Int32 angleDistortionOverBound = 0;  // non-degenerate triangles with sigma1 / sigma2 above options.angleBound
  Float areaDistortionMean = 0.0;      // 3D-area-weighted mean of |ln sigma1 sigma2|, each island scaled to its 3D area
  Float packingEfficiency = 0.0;       // share of [0,1]^2 that the islands cover (raster estimate; without one,
                                       // their UV area inside it), 0..1
  Float overlapFraction = 0.0;         // square's area covered by two or more islands (raster estimate), 0..1
  Float selfOverlap = 0.0;             // islands' selfOverlap weighted by their UV area, 0..1
  Float outsideArea = 0.0;             // UV area that lies outside [0,1]^2, unit-square units
  std::vector<IslandQuality> islands;  // in the order of FindUvCharts (lowest polygon index first)
};

// Measures the layout of `polygons` (empty = every polygon). Islands are the pieces joined across
// shared edges whose UVs agree (no cut edges). Triangles with zero or non-finite UV or 3D area
// count as degenerate and are left out of every distortion measure and of the area sums; a mesh
// without usable triangles gives the neutral values (distortion 1 and 0, efficiency 0).
// uvw        one record per mesh polygon; nullptr gives an empty result
// overlap    estimated at cell centres of an overlapResolution^2 raster of the unit square; an
//            island's self-overlap on a raster of its own bounds, finer the more triangles it has
LayoutQuality MeasureLayout(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> polygons,
                            const QualityOptions& options = {});

}  // namespace host
