// The guaranteed path of Relax for a piece whose method gave flipped, flat or overlapping
// triangles: an injective start (the border on a circle, every other vertex the mean of its
// neighbours, holes filled for the start only), then a descent of the method's energy whose line
// search stops before any triangle inverts and before a border point meets a border edge, with a
// barrier that keeps border points off the border edges near them.
#pragma once

#include <array>
#include <span>
#include <utility>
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
bool RelaxBorderCrosses(const std::vector<std::vector<Int32>>& loops, const ChartUvs& uv);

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

// Keeps a piece's border loops apart in a descent: a border vertex closer than its reach to a
// border edge it is not an end of (nor the third corner of that edge's triangle, which the
// triangle's own orientation keeps off) adds reach^2 * (reach / d - 1)^2, d its distance from the
// edge, and d = 0 costs infinity. An edge's reach is a share of its length in the uv it is made
// from. Steps no longer than MaxStep carry no border vertex through a border edge, so a descent
// that lowers the barrier with its energy never has the loops cross.
class RelaxBorderBarrier {
 public:
  // Gathers the pairs within reach at uv.
  RelaxBorderBarrier(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops, const ChartUvs& uv);

  // Gathers the pairs that may come within reach anywhere on the way from uv to uv + direction
  // (nullptr: at uv): Evaluate and MaxStep look at those alone, so they hold for points on that
  // way and for the step's direction, until the next Gather.
  void Gather(const ChartUvs& uv, const ChartUvs* direction);

  // The barrier at uv. gradient (n x 2) and curvature (n) when given receive its gradient and, per
  // vertex, its curvature along the pairs' normals taken for every direction (added to what they hold).
  Float Evaluate(const ChartUvs& uv, ChartUvs* gradient = nullptr, std::vector<Float>* curvature = nullptr) const;

  // Largest t in [0, 1] such that uv + s * direction puts no border vertex on a border edge for
  // any s below t (ends and triangles' third corners apart, as above), for the direction gathered.
  Float MaxStep(const ChartUvs& uv, const ChartUvs& direction) const;

  // The border vertices, each once.
  const std::vector<Int32>& Vertices() const { return vertices_; }

 private:
  struct Edge {
    Int32 a = 0, b = 0;
    Int32 opposite = -1;  // third corner of the edge's triangle, or -1
    Float reach = 0.0;
  };
  // Distance of v from the edge; share: where the closest point lies along it, away: from there to v.
  static Float Distance(const ChartUvs& uv, Int32 v, const Edge& e, Float* share, Vector2* away);

  std::vector<Edge> edges_;
  std::vector<Int32> vertices_;
  std::vector<std::pair<Int32, Int32>> pairs_;  // (vertex, edge) gathered
  bool finite_ = true;                          // the gathered uv and direction were finite
};

// The barrier's gradient and curvature at uv added to the SLIM proxy of the energy at uv, so that
// the proxy's minimiser steers away from the border before the barrier's step bound has to stop
// it. False when no pair is within reach (proxy untouched).
bool RelaxAddBarrierModel(const RelaxBorderBarrier& barrier, const ChartUvs& uv, RelaxQuadratic* proxy);

enum class RelaxDescentEnergy {
  kConformal,  // as-similar-as-possible: sum(area * |J - S|^2), S the closest scaled rotation
  kRigid,      // as-rigid-as-possible: sum(area * |J - R|^2), R the closest rotation
};

// Local/global descent of the energy and the border barrier from a flip-free uv whose loops do not
// cross: each step goes towards the global solve as far as keeps every triangle positive and every
// border point off the border edges, lowers the energy and leaves the loops apart; it stops once a
// step gains under a ten-thousandth of the energy. held: vertices kept where they are (two for
// kConformal, at least one for kRigid). order: as above.
// returns false when the solve fails; uv then holds the last accepted iterate (still valid)
bool RelaxInjectiveDescent(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                           RelaxDescentEnergy energy, std::span<const Int32> held, Int32 iterations, ChartUvs* uv,
                           std::span<const Int32> order = {});

}  // namespace host
