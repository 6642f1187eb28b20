// Pieces of the command line's unwrap job that do not need the plug-in: path checks, seam counting, the closed-island diagnosis, and small
// lookups in the host's windows and objects.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "apps/cli/driver.h"
#include "apps/cli/report.h"
#include "host/core/neighbor.h"
#include "host/core/selection.h"
#include "host/core/types.h"

namespace host {
class GeUserArea;
class PolygonObject;
struct Gadget;
}  // namespace host

namespace cli {

// Whether two paths name the same file (also when neither exists yet): compared after making them
// absolute and resolving what exists of them.
bool SamePath(const std::string& a, const std::string& b);

// An output path must name a regular file or nothing yet, in an existing folder this process may
// write to (CheckOutputTarget). "" passes. returns a failure naming the path and the problem
Outcome CheckWritable(const std::string& path);

// Seam edges, each counted once: distinct Neighbor edge numbers of the selected polygon sides.
Int32 CountSeamEdges(const host::Neighbor& neighbor, const host::Selection& edges);

struct ClosedIsland {
  Int32 key = 0;
  Int32 polygons = 0;
  bool operator==(const ClosedIsland&) const = default;
};

// The islands with a connected piece that has no border: every side of its polygons that joins two
// points either meets another polygon of the same piece across a side that is not a seam. Such a
// piece cannot be flattened. islandPolygons and islands run in the same island order.
// seams    edge indices 4 x polygon + side; a side is a seam when either polygon of its edge selects it
std::vector<ClosedIsland> FindClosedIslands(const host::Neighbor& neighbor, std::span<const host::Polygon> polygons,
                                            const host::Selection& seams,
                                            const std::vector<std::vector<Int32>>& islandPolygons,
                                            const std::vector<ReportIsland>& islands);

// The first user area shown in the layout, depth first; nullptr when there is none.
host::GeUserArea* FindUserArea(const host::Gadget& layout);

// The object's points in world space, their smallest and largest coordinates; both zero without points.
void WorldBounds(const host::PolygonObject& object, host::Vector& boxMin, host::Vector& boxMax);

}  // namespace cli
