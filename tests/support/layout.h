// A mesh with its UVs, and the checks every finished layout must pass, for tests and benchmarks.
#pragma once

#include <limits>
#include <span>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/uv/meshview.h"
#include "tests/support/meshes.h"

namespace support {

struct Layout {
  Mesh mesh;
  std::vector<host::UvwRecord> uvw;  // one record per polygon

  host::MeshView View() const { return mesh.View(); }
};

struct LayoutRules {
  bool insideSquare = true;   // every corner in [0,1]^2, and spacing / 2 from its edge
  bool apart = true;          // islands neither overlap nor touch, and are spacing apart
  double spacing = 0.0;       // unit-square units
  bool flipsAllowed = false;  // triangles turned against their island's majority
  double tolerance = 1e-9;    // on every distance
};

// Least distance between triangles of two different islands (0 where they overlap or touch), and
// of a corner to the square's edge (negative outside it). Islands as FindUvCharts joins them.
struct LayoutGaps {
  double between = std::numeric_limits<double>::infinity();
  double border = std::numeric_limits<double>::infinity();
};
LayoutGaps MeasureGaps(const host::MeshView& mesh, const host::UvwRecord* uvw);

// The first rule the layout of every polygon breaks, as a sentence naming the polygon or the two
// islands; empty when it keeps them all. Every corner a polygon uses has a finite UV; a quad is
// flipped when neither of its diagonals splits it into two triangles of the island's orientation;
// triangles with no UV area are not flipped.
std::string CheckLayout(const host::MeshView& mesh, const host::UvwRecord* uvw, const LayoutRules& rules = {});
inline std::string CheckLayout(const Layout& layout, const LayoutRules& rules = {}) {
  return CheckLayout(layout.View(), layout.uvw.data(), rules);
}

}  // namespace support
