/*
 * Path checks, seam counting, a search for islands without a border, and small lookups in the
 * host's layouts and objects. Seams arrive as selections of polygon sides numbered 4 x polygon +
 * side, and the functions that take them go through Neighbor to turn a side into an edge number
 * shared by the polygons that meet there. Nothing is kept between calls, so they can run in any
 * order, but a Neighbor must have been built from the same polygons that the selections and island
 * lists index.
 */
#include "apps/cli/drivertools.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "apps/cli/atomicfile.h"
#include "host/gui/layout.h"
#include "host/scene/object.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// weakly_canonical follows links in the part of the path that exists and keeps the rest as text,
// so an output not yet written can still be compared. In the folder /work, a.obj and ./a.obj both
// become /work/a.obj.
fs::path Resolved(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  if (ec) absolute = path;
  return fs::weakly_canonical(absolute, ec).lexically_normal();
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) {
  return Resolved(a) == Resolved(b);
}

Outcome CheckWritable(const std::string& path) {
  if (path.empty()) return {};
  if (std::string problem = CheckOutputTarget(path); !problem.empty()) return Outcome::Fail(problem);
  return {};
}

Int32 CountSeamEdges(const host::Neighbor& neighbor, const host::Selection& edges) {
  // Indexed by edge number, not by side: two polygons that meet at an edge carry the same number
  // there, so selecting both sides still counts one seam.
  std::vector<bool> seen(static_cast<std::size_t>(neighbor.GetEdgeCount()), false);
  Int32 count = 0;
  for (const auto& [first, last] : edges.GetSegments()) {
    // Segments include their last index. Index 7 is polygon 1, side 3 (7 / 4 and 7 % 4).
    for (Int32 e = first; e <= last; ++e) {
      const host::PolyInfo* info = neighbor.GetPolyInfo(e / 4);
      if (info == nullptr) continue;
      const Int32 number = info->edge[e % 4];
      // A negative number marks a side without an edge; testing it first also keeps it from being
      // used as an index.
      if (number < 0 || seen[static_cast<std::size_t>(number)]) continue;
      seen[static_cast<std::size_t>(number)] = true;
      ++count;
    }
  }
  return count;
}

// Flood-fills each island across its non-seam sides, one connected piece at a time, and marks the
// island closed when a whole piece was walked without meeting a border. An island can consist of
// several pieces, and a single closed one is enough to report it.
std::vector<ClosedIsland> FindClosedIslands(const host::Neighbor& neighbor, std::span<const host::Polygon> polygons,
                                            const host::Selection& seams,
                                            const std::vector<std::vector<Int32>>& islandPolygons,
                                            const std::vector<ReportIsland>& islands) {
  const Int32 polygonCount = static_cast<Int32>(polygons.size());
  // Seams by Neighbor edge number, so either side of an edge makes it a seam.
  std::vector<bool> seamEdge(static_cast<std::size_t>(neighbor.GetEdgeCount()), false);
  for (const auto& [first, last] : seams.GetSegments()) {
    for (Int32 e = first; e <= last; ++e) {
      const host::PolyInfo* info = neighbor.GetPolyInfo(e / 4);
      if (info != nullptr && info->edge[e % 4] >= 0) seamEdge[static_cast<std::size_t>(info->edge[e % 4])] = true;
    }
  }
  // Island of each polygon by position in the island list; -1 for none.
  std::vector<Int32> islandOf(static_cast<std::size_t>(polygonCount), -1);
  for (std::size_t i = 0; i < islandPolygons.size(); ++i) {
    for (Int32 p : islandPolygons[i]) {
      if (p >= 0 && p < polygonCount) islandOf[static_cast<std::size_t>(p)] = static_cast<Int32>(i);
    }
  }

  std::vector<bool> closed(islandPolygons.size(), false);
  std::vector<bool> visited(static_cast<std::size_t>(polygonCount), false);
  std::vector<Int32> stack;
  for (Int32 start = 0; start < polygonCount; ++start) {
    const Int32 island = islandOf[static_cast<std::size_t>(start)];
    if (island < 0 || visited[static_cast<std::size_t>(start)]) continue;
    // One connected piece of the island: polygons joined across sides that are not seams.
    bool hasBorder = false;
    visited[static_cast<std::size_t>(start)] = true;
    stack.assign(1, start);
    while (!stack.empty()) {
      const Int32 p = stack.back();
      stack.pop_back();
      const host::PolyInfo* info = neighbor.GetPolyInfo(p);
      const host::Polygon& polygon = polygons[static_cast<std::size_t>(p)];
      for (int side = 0; side < 4; ++side) {
        if (polygon[side] == polygon[(side + 1) % 4]) continue;  // a triangle's c-d side joins nothing
        const Int32 across = info != nullptr ? info->face[side] : -1;
        const Int32 number = info != nullptr ? info->edge[side] : -1;
        // The missing neighbor is tested first because across then indexes islandOf. An open side,
        // a seam and a polygon of another island each count as border.
        if (across < 0 || (number >= 0 && seamEdge[static_cast<std::size_t>(number)]) ||
            islandOf[static_cast<std::size_t>(across)] != island) {
          hasBorder = true;
          continue;
        }
        if (!visited[static_cast<std::size_t>(across)]) {
          visited[static_cast<std::size_t>(across)] = true;
          stack.push_back(across);
        }
      }
    }
    if (!hasBorder) closed[static_cast<std::size_t>(island)] = true;
  }

  std::vector<ClosedIsland> result;
  for (std::size_t i = 0; i < closed.size(); ++i) {
    if (!closed[i]) continue;
    // The island list may be shorter than the polygon lists; an island without a record is
    // reported with key 0.
    const ReportIsland record = i < islands.size() ? islands[i] : ReportIsland{};
    result.push_back({record.key, static_cast<Int32>(islandPolygons[i].size())});
  }
  return result;
}

// Tests the gadget itself before its children, in their order, and passes the first hit straight
// up through the recursion.
host::GeUserArea* FindUserArea(const host::Gadget& layout) {
  if (layout.kind == host::GadgetKind::UserArea && layout.area != nullptr) return layout.area;
  for (const auto& child : layout.children) {
    if (host::GeUserArea* area = FindUserArea(*child)) return area;
  }
  return nullptr;
}

void WorldBounds(const host::PolygonObject& object, host::Vector& boxMin, host::Vector& boxMax) {
  const host::Vector* points = object.GetPointR();
  const host::Int32 count = object.GetPointCount();
  boxMin = boxMax = host::Vector{};
  const host::Matrix& matrix = object.GetGlobalMatrix();
  for (host::Int32 i = 0; i < count; ++i) {
    const host::Vector p = matrix * points[i];
    // The first point seeds both corners. Growing from the zero box instead would pull the origin
    // in: a single point at (5, 5, 5) would give a box from 0 to 5.
    if (i == 0) {
      boxMin = boxMax = p;
      continue;
    }
    boxMin = {std::min(boxMin.x, p.x), std::min(boxMin.y, p.y), std::min(boxMin.z, p.z)};
    boxMax = {std::max(boxMax.x, p.x), std::max(boxMax.y, p.y), std::max(boxMax.z, p.z)};
  }
}

}  // namespace cli
