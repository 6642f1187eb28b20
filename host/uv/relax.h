// The host's UV command Relax: flattens each connected piece of the selected polygons on its own,
// by least-squares conformal maps, as-rigid-as-possible or symmetric Dirichlet (SLIM). A free piece
// keeps the UV centroid and UV area its input had; a piece with pinned points keeps them in place.
// Quads are split as SplitQuad splits them (quadsplit.h); zero-area polygons get no weight. A piece
// that is not manifold (edges with three sheets or more, a twist, fans meeting at a point) parts
// there first, its parts laid side by side. After a piece is flattened it is checked (finite, no
// flipped or flat triangle, no border crossing) and, when the check fails, repaired from an
// injective start with the same method's energy (pinned pieces too, with their pins held); failing
// that the next simpler result is taken, then the input UVs. A free piece placed folded onto a
// neighbour across a seam (their shared side at the same UVs) is moved off it, so that the two
// stay apart as islands.
#pragma once

#include <memory>
#include <vector>

#include "host/core/relaxresult.h"
#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/uv/meshview.h"

namespace host {

struct RelaxOptions {
  Int32 method =
      0;  // 0 conformal, free border; 1 as-rigid-as-possible from 0; 2 symmetric Dirichlet from 1; others as 0
  Int32 iterations = 10;                // local/global iterations of methods 1 and 2; 0 or less keeps their start
  bool cut = false;                     // separate pieces along cutEdges
  const Selection* cutEdges = nullptr;  // edge indices 4 x polygon + side; read only with cut, nullptr: none
  bool pinBorder = false;               // keep the points on each piece's border at their input UVs
  bool pinNeighbors = false;            // keep the points shared with unselected polygons at their input UVs
};

// Pieces: selected polygons joined across shared edges whose UVs agree at both points and that are
// not cut. Unselected polygons, the w of every corner and the d corner of triangles keep their values.
// uvw      one record per mesh polygon, read and written in place
// results  receives one record per piece, in piece order (lowest polygon first); may be null
// returns  false if a piece could not be flattened (no border, a failed solve, no valid result):
//          that piece keeps its input UVs; true for an empty selection
bool RelaxUvs(const MeshView& mesh, const Selection& polygons, const RelaxOptions& options, UvwRecord* uvw,
              std::vector<RelaxPieceResult>* results = nullptr);

// While one lives, RelaxUvs expects every piece of the mesh to be asked for, a call at a time, as an
// unwrap of all islands does: the first call without pinNeighbors flattens all pieces of the whole
// mesh side by side on the host's workers, and each later call takes a piece's result when the
// piece and everything it was flattened from (polygons, points, input UVs, options) are still
// exactly the same. The UVs written are the same as without it; only the time differs. Main
// thread only; scopes do not nest.
class RelaxAheadScope {
 public:
  RelaxAheadScope();
  RelaxAheadScope(const RelaxAheadScope&) = delete;
  RelaxAheadScope& operator=(const RelaxAheadScope&) = delete;
  ~RelaxAheadScope();
};

class RelaxMemory;

// While one lives, RelaxUvs keeps what it flattened (up to twice the mesh's polygons, the most
// recently used first) and a later call takes a copy of a piece's result instead of flattening it
// again when the piece, everything it was flattened from and the options are exactly the same: a
// seam edit that leaves an island's chart as it was, or its undo, costs no solve. The UVs written
// are the same as without it. Scopes are made and ended while no UV command runs, and the calls
// that use one come one at a time (from any one thread); of several alive, the last made is used.
class RelaxMemoryScope {
 public:
  RelaxMemoryScope();
  RelaxMemoryScope(const RelaxMemoryScope&) = delete;
  RelaxMemoryScope& operator=(const RelaxMemoryScope&) = delete;
  ~RelaxMemoryScope();

  // Pieces whose result was taken from this memory so far.
  Int64 GetReused() const;

 private:
  std::unique_ptr<RelaxMemory> memory_;
};

}  // namespace host
