// Seam suggestion: cuts a polygon object into charts that flatten well and returns the cuts as an
// edge selection, to be used exactly like seams the user selected. Charts grow over the surface
// while their normals stay close; sharp edges are always cut; every chart is made a disc (a cut
// path opens rings and handles); a chart whose conformal flattening by the host's Relax exceeds the
// distortion bound, flips a triangle or overlaps itself is split, and neighbouring charts merge
// while the merged chart still flattens within the bound (a merge is checked by flattening the
// smaller chart against the larger one's flattening, held in place). Where the mesh has edge loops
// (quads), ring cuts and splits follow them when that is not much dearer. The result depends only
// on the mesh and the options: the same input gives the same seams.
#pragma once

#include "host/core/selection.h"
#include "host/core/types.h"

namespace host {
class PolygonObject;
}

namespace plenvora {

using host::Float;
using host::Int32;

// Mirror plane the suggestion is made symmetric across (the object's x = 0, y = 0 or z = 0).
enum class SeamSymmetry { kNone = -1, kX = 0, kY = 1, kZ = 2 };

struct AutoSeamOptions {
  Float maxAngleDistortion = 1.1;   // bound on each chart's area-weighted 95th percentile of sigma1 / sigma2 (>= 1)
  Float maxAreaDistortion = 2.0;    // bound on each chart's 95th percentile of area scale against its mean, as a factor (>= 1)
  Float minChartFill = 0.6;         // least share of its convex hull a stretched chart covers (0 = any shape), so charts pack well
  Float sharpAngle = 60.0;          // degrees between the normals of two polygons at which their edge is always cut
  Float chartNormalDeviation = 50.0;  // degrees a polygon's normal may differ from its growing chart's mean normal
  Float minChartShare = 0.002;      // charts below this share of the surface area are merged into a neighbour when they can be
  Int32 relaxMethod = 0;            // host Relax method the charts are flattened with to check them (as seam tag 2031)
  SeamSymmetry symmetry = SeamSymmetry::kNone;
};

struct AutoSeamResult {
  host::Selection seams;          // edge indices 4 x polygon + side, both sides of every seam edge
  Int32 seamEdgeCount = 0;        // seam edges, each counted once
  Float seamLength = 0.0;         // their total length, object units
  Int32 chartCount = 0;           // islands the seams cut the object into
  Int32 notDiscCharts = 0;        // charts that stay no disc because never-cut edges forbid the cut that opens them
  Int32 overBoundCharts = 0;      // charts of one polygon group (never-cut) that stay over the distortion bound
  Float worstAngleDistortion = 1.0;  // largest chart 95th percentile of sigma1 / sigma2 at the checks
};

// Suggests seams for the object.
// keep      edge indices (4 x polygon + side) that stay seams: a side selected on either polygon keeps
//           its edge; empty to suggest from scratch
// neverCut  edge indices that are never made seams by the suggestion (a kept seam stays all the same)
// returns   the suggested seams, a superset of keep; an object without polygons gives none
AutoSeamResult SuggestSeams(const host::PolygonObject& object, const host::Selection& keep,
                            const host::Selection& neverCut, const AutoSeamOptions& options);

}  // namespace plenvora
