// The host's UV command Realign (10002): arranges the UV islands of a polygon set in the unit square.
#pragma once

#include <memory>
#include <span>

#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/uv/meshview.h"

namespace host {

struct RealignOptions {
  bool preserveOrientation = false;  // 1000: islands keep their turn; false = turned to their smallest rectangle
  bool stretchToFit = false;         // 1001: the layout is then scaled in u and v apart to fill the square
  Float spacing = 0.02;      // 1003: gap between islands, unit-square units (half of it to the square's edge); 0 = touching
  bool equalize = true;      // 1008: every island gets the same UV-to-3D area ratio; false = relative sizes kept
  Float effort = 0.5;        // 1002: 0..1, finer raster and more scale steps; from 0.75 half turns too
  Int32 packer = 0;          // 1007: 0 = islands' own shapes (nesting in holes), 1 = their bounding rectangles
  bool quarterTurns = true;  // 1006: with orientation free, islands may also turn by 90 degrees (see effort)
  Float texelDensity = 0.0;  // document setting: UV units per 3D unit for every island (equalize on); 0 = fill the square
  // Keep layout (document setting): the layout the last Realign left, one record per polygon. An
  // island whose polygons formed one island there, and whose UVs are that island's moved by a
  // similarity, keeps its place; the others go into the room left at the same scale, and only when
  // they do not fit is everything laid out anew. Empty = lay everything out.
  std::span<const UvwRecord> previousLayout;
  // Stack similar (document setting): islands whose shapes match (a turn and a shift apart, or
  // mirror images) lie on the first of them and are packed once. A mirror image lies on it
  // reversed as a whole, so its triangles all keep one orientation (the polygons' corner order is
  // never changed): a texture painted on one side shows mirrored on the other, as on a
  // symmetric model. Islands kept by keep layout are not stacked.
  bool stackSimilar = false;
};

// What a Realign did besides moving the islands.
struct RealignSummary {
  Int32 stacked = 0;  // islands laid on another island of their shape
};

// Packs the islands of the selected polygons (every polygon when the selection is empty) into
// [0,1]^2 without overlap (but for stacked islands), each at least `spacing` from the others and
// `spacing / 2` from the square's edge, as texture-bleed margins are (halved until they fit when
// even tiny islands cannot keep it). Islands are the pieces joined across shared edges whose UVs
// agree. Each island moves as a whole by a turn, a uniform scale and a shift (a stacked mirror
// image by a mirror too), so its shape is kept; an island with zero or non-finite UV area is laid out again by
// projecting its points onto their mean plane, and one without 3D area either shrinks to a point.
// The layout is deterministic; the whole of it is finally scaled up to reach the square's far edge.
// uvw       one record per polygon, written in place: u and v of corners a, b, c (and d of quads);
//           w, a triangle's d corner and unselected polygons are left as they were
// summary   receives what was done; may be null
// returns false when uvw is null, or when a texel density is asked and the islands do not fit the
//          square at it (uvw is then left as it was)
bool RealignUvs(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, UvwRecord* uvw,
                RealignSummary* summary = nullptr);

class RealignMemory;

// While one lives, RealignUvs keeps its last layout with everything it was made from (mesh,
// selection, options, the input UVs of the polygons it writes), and a call whose inputs are all
// exactly the same writes that layout again instead of making it anew: after an edit that left
// every island as it was, the layout costs a comparison. Scopes are made and ended while no UV
// command runs, and the calls that use one come one at a time (from any one thread); of several
// alive, the last made is used.
class RealignMemoryScope {
 public:
  RealignMemoryScope();
  RealignMemoryScope(const RealignMemoryScope&) = delete;
  RealignMemoryScope& operator=(const RealignMemoryScope&) = delete;
  ~RealignMemoryScope();

  // Calls whose layout was taken from this memory so far.
  Int64 GetReused() const;

 private:
  std::unique_ptr<RealignMemory> memory_;
};

}  // namespace host
