// Cuts that open a connected triangulated surface into a topological disc: a closed shell, a
// surface with handles, or a sleeve whose holes are as large as its outer border. The cuts follow
// short, sharp and concave edges on the side facing down (-y) where they can (where a seam shows
// least), and are as few as the surface's topology needs: one path of at least two edges for a
// closed shell, one shortest path per further large border, two loops per handle (the shortest
// system of loops through one point, or through the borders). Small holes (eye holes in a head) are
// left as holes. The same input always gives the same cuts.
#pragma once

#include <array>
#include <span>
#include <utility>
#include <vector>

#include "host/core/types.h"

namespace host {

struct CutToDiscOptions {
  Float holeShare = 0.25;  // a border loop at least this share of the longest loop's 3D length is joined by a cut
  std::span<const std::pair<Int32, Int32>> keep;  // edges never cut (diagonals of split quads), either order
};

// positions  one per vertex, finite
// triangles  vertex indices; triangles with a repeated vertex are ignored; a side met by more than
//            two triangles is treated as a border
// returns    the cut edges as vertex pairs (low, high), empty when the surface is a disc (with small
//            holes) already
std::vector<std::pair<Int32, Int32>> CutToDisc(std::span<const Vector> positions,
                                               std::span<const std::array<Int32, 3>> triangles,
                                               const CutToDiscOptions& options = {});

}  // namespace host
