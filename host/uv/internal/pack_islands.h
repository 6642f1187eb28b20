// Packing of UV islands into the unit square: a raster of each island's footprint (dilated by half
// the spacing) is placed tallest first at the lowest, then leftmost free position of a square
// canvas, trying quarter turns where allowed, so that concave islands take others into their holes;
// the common scale is searched (several scales a round, splitting the bracket) for the largest one
// at which every island fits. A search then improves on that first layout within a budget of
// placements set by the effort: every order and quarter turn of up to 8 islands, then the finer
// turns between, local moves of more
// (islands bounding the layout placed earlier, neighbours swapped, turns changed), the scale
// raised whenever a plan leaves room. Past 5,000 islands each one is packed as its bounding
// rectangle on a skyline instead, tallest first: rasters of islands a few cells across gain little
// over their rectangles and cost far more to place.
#pragma once

#include <array>
#include <span>
#include <vector>

#include "host/core/types.h"
#include "host/core/vector2.h"

namespace host {

// One island in its own frame. All islands share one unit, so their relative sizes are kept.
struct PackShape {
  std::vector<Vector2> points;                  // positions; non-finite ones are ignored
  std::vector<std::array<Int32, 3>> triangles;  // indices into points; neighbours share an edge's two indices
};

struct PackOptions {
  Float spacing = 0.02;      // gap between islands, unit-square units (half of it to the square's edge); 0 = touching
  bool quarterTurns = true;  // islands may turn by 90 degrees (also 180 and 270 at effort 0.75 and up or with up to
                             // 8 islands), and 2 to 8 islands packing their own shapes by 15 degree steps too at
                             // effort 0.25 and up (5 degrees from 0.9), searched after the quarter turns; false = kept
  bool footprint = true;     // pack the islands' own shapes, nesting into holes; false = their bounding rectangles
  Int32 resolution = 0;      // raster cells per side of the square; 0 = chosen from the island count and effort
  Float effort = 0.5;        // 0..1: a finer raster (up to 0.5), more scale steps, a longer search and, from 0.75, half turns
  bool search = true;        // after the first layout, search orders, turns and moves; false = the first layout
  Int32 threads = 0;         // threads at most; 0 = as many as the machine has (the result never depends on it)
  Float scale = 0.0;         // > 0: island units to unit-square units are fixed; 0 = the largest that fits
  // With a fixed scale: islands already laid out, in unit-square units, that the others keep the
  // spacing from; placements are then final (not moved to the corner).
  std::span<const PackShape> obstacles;
};

struct PackPlacement {
  Int32 quarterTurns = 0;  // 0..3 turns of (x, y) -> (-y, x)
  Float fineTurn = 0.0;    // radians in [0, pi / 2), counter-clockwise, before the quarter turns
  Vector2 offset;          // a point p of the island goes to offset + scale * turn(p)
};

struct PackResult {
  Float scale = 0.0;                      // island units to unit-square units, the same for every island
  Float spacing = 0.0;                    // gap kept; below the requested one only when the islands cannot fit with it
  std::vector<PackPlacement> placements;  // one per shape, in input order
  bool fitted = true;  // false only with a fixed scale at which the islands do not fit (placements then empty)
};

// Places every shape inside [0,1]^2, each at least `spacing` from the others and `spacing / 2` from
// the square's edge, without overlap; deterministic. A shape without triangles takes the room of a point. When
// even tiny islands cannot keep the spacing apart, the spacing is halved until they fit; with a fixed
// scale it is kept, and the result is not fitted when the islands take more room than the square.
PackResult PackIslands(std::span<const PackShape> shapes, const PackOptions& options);

// The turn (radians, counter-clockwise) that makes the smallest-area bounding rectangle of the
// points axis-aligned (rotating calipers over the convex hull), with the rectangle's long side
// along x. 0 for fewer than three distinct finite points or when no turn does better.
Float MinAreaRectangleTurn(std::span<const Vector2> points);

// The turn (radians, counter-clockwise) that makes the larger side of the points' bounding box
// smallest, so that a lone island fills the most of the square; 0 for fewer than three distinct
// finite points or when no turn does better.
Float MinSquareTurn(std::span<const Vector2> points);

// p turned by `turns` quarter turns (x, y) -> (-y, x).
constexpr Vector2 QuarterTurn(Vector2 p, Int32 turns);

// Where the placement puts the island's point p at the scale: offset + scale * turn(p).
Vector2 Placed(const PackPlacement& placement, Float scale, Vector2 p);

constexpr Vector2 QuarterTurn(Vector2 p, Int32 turns) {
  switch (turns & 3) {
    case 1:
      return {-p.y, p.x};
    case 2:
      return {-p.x, -p.y};
    case 3:
      return {p.y, -p.x};
    default:
      return p;
  }
}

}  // namespace host
