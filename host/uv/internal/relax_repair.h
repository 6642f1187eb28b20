// The guaranteed path of Relax for a piece whose method gave flipped, flat or overlapping
// triangles: an injective start (the border on a circle, every other vertex the mean of its
// neighbours, holes filled for the start only), then a descent of the method's energy whose line
// search stops before any triangle inverts and before the border crosses itself.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "host/core/types.h"
#include "host/uv/internal/relax_energy.h"

namespace host {

// Border loops of a triangulated piece, each running with the piece on its left; the longest (in
// 3D) first. positions: one per vertex. False when the border is not a set of simple loops (a
// vertex with two border edges leaving it) or there is none.
bool RelaxBorderLoops(std::span<const Vector> positions, std::span<const std::array<Int32, 3>> triangles,
                      std::vector<std::vector<Int32>>* loops);

// Whether two edges of the loops (in uv) cross or touch, edges that share an end apart, or the loops
// do not wind as a flat piece's border does: one counter-clockwise around it, every other clockwise.
// ends: when given, receives the ends of every two edges that meet (ascending, each once); it stays
// empty when only the winding is wrong.
bool RelaxBorderCrosses(const std::vector<std::vector<Int32>>& loops, const ChartUvs& uv,
                        std::vector<Int32>* ends = nullptr);

// Tutte embedding: the first loop onto a circle by arc length, every other vertex at the mean of
// its neighbours, each further loop filled by a fan around a virtual vertex for the solve only.
// The result is scaled to the UV area `area`. False when the solve fails or a triangle of `mesh`
// does not come out positive. order: the vertices' elimination order for the solve (see
// RelaxSolver::Factor), or empty.
bool RelaxTutteStart(const RelaxMesh& mesh, std::span<const Vector> positions,
                     std::span<const std::array<Int32, 3>> triangles, const std::vector<std::vector<Int32>>& loops,
                     ChartUvs* uv, std::span<const Int32> order = {});

// The start of a piece held at pinned points that include its whole outer loop: every other
// vertex at the mean of its neighbours (further loops filled as above), the pinned ones at
// `values` (one row each). False when the solve fails or a triangle does not come out positive
// (a pinned outer loop that is not convex may fold it). order: as above.
bool RelaxPinnedStart(const RelaxMesh& mesh, std::span<const std::array<Int32, 3>> triangles,
                      const std::vector<std::vector<Int32>>& loops, std::span<const Int32> pinned,
                      const ChartUvs& values, ChartUvs* uv, std::span<const Int32> order = {});

enum class RelaxDescentEnergy {
  kConformal,  // as-similar-as-possible: sum(area * |J - S|^2), S the closest scaled rotation
  kRigid,      // as-rigid-as-possible: sum(area * |J - R|^2), R the closest rotation
};

// Local/global descent of the energy from a flip-free uv whose loops do not cross: each step goes
// towards the global solve as far as keeps every triangle positive, lowers the energy and keeps
// the loops apart. held: vertices kept where they are (two for kConformal, at least one for kRigid).
// order: as above.
// returns false when the solve fails; uv then holds the last accepted iterate (still valid)
bool RelaxInjectiveDescent(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                           RelaxDescentEnergy energy, std::span<const Int32> held, Int32 iterations, ChartUvs* uv,
                           std::span<const Int32> order = {});

}  // namespace host
