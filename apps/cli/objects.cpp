/*
 * Cuts a mesh into one part per group and carries edge selections between file and part numbering.
 * SplitObjects first builds an optional weld map from file points to the points that stand for
 * them, then sorts polygons into parts, renumbers each part's points from 0 and hands the seams
 * out. The filePolygons list it leaves in a part is what PartEdges and AddFileEdges later use to
 * translate edge indices in either direction. An edge index is 4 x polygon + side throughout, so
 * only the polygon half changes between the two numberings and the side is kept.
 */
#include "apps/cli/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "host/core/neighbor.h"

namespace cli {
namespace {

// For every point, the first point within tolerance (itself when none), found through a grid of
// cells one tolerance wide: a point's partners lie in its own cell or the 26 around it.
std::vector<Int32> WeldMap(const std::vector<host::Vector>& points, double tolerance, Int32& welded) {
  // A point that stands for itself maps to its own index. Only such points enter the grid, so a
  // joined point never points at another joined point and one lookup is enough. With tolerance 0.1
  // and x = 0, 0.08, 0.16, the second joins the first, but the third is 0.16 from the first and
  // stays separate.
  std::vector<Int32> to(points.size());
  welded = 0;
  struct Cell {
    long long x, y, z;
    bool operator==(const Cell&) const = default;
  };
  struct CellHash {
    std::size_t operator()(const Cell& c) const {
      return static_cast<std::size_t>(c.x * 73856093LL ^ c.y * 19349663LL ^ c.z * 83492791LL);
    }
  };
  // A tolerance of 0 still needs a cell width to divide by; the comparison below then accepts
  // equal coordinates only.
  const double size = tolerance > 0.0 ? tolerance : 1.0;
  auto cellOf = [&](const host::Vector& p) {
    auto coordinate = [&](double v) {
      // floor, not truncation, keeps cells equally wide across 0: with size 1, -0.5 falls in cell
      // -1 and 0.5 in cell 0. The clamp keeps huge quotients within long long, with room for the
      // -1 and +1 steps of the search.
      const double c = std::floor(v / size);
      return static_cast<long long>(std::clamp(c, -4e18, 4e18));
    };
    return Cell{coordinate(p.x), coordinate(p.y), coordinate(p.z)};
  };
  std::unordered_map<Cell, std::vector<Int32>, CellHash> cells;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const host::Vector& p = points[i];
    const Cell home = cellOf(p);
    Int32 found = -1;
    for (long long dx = -1; dx <= 1 && found < 0; ++dx) {
      for (long long dy = -1; dy <= 1 && found < 0; ++dy) {
        for (long long dz = -1; dz <= 1 && found < 0; ++dz) {
          auto it = cells.find({home.x + dx, home.y + dy, home.z + dz});
          if (it == cells.end()) continue;
          for (Int32 j : it->second) {
            const host::Vector& q = points[static_cast<std::size_t>(j)];
            if (std::abs(p.x - q.x) <= tolerance && std::abs(p.y - q.y) <= tolerance && std::abs(p.z - q.z) <= tolerance) {
              found = j;
              break;
            }
          }
        }
      }
    }
    if (found >= 0) {
      to[i] = found;
      ++welded;
    } else {
      to[i] = static_cast<Int32>(i);
      cells[home].push_back(static_cast<Int32>(i));
    }
  }
  return to;
}

}  // namespace

std::vector<MeshPart> SplitObjects(const ObjMesh& mesh, const host::Selection& seams, const SplitOptions& options,
                                   Int32* welded) {
  // Stays 0 when no welding is asked for, and pointOf then stays empty, which the loops below take
  // as every point standing for itself.
  Int32 joined = 0;
  std::vector<Int32> pointOf;
  if (options.weldTolerance >= 0.0) pointOf = WeldMap(mesh.points, options.weldTolerance, joined);
  if (welded != nullptr) *welded = joined;

  std::vector<MeshPart> parts;
  std::unordered_map<Int32, std::size_t> partOfGroup;
  std::vector<std::size_t> partOf(mesh.polygons.size());
  std::vector<Int32> localIndex(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const Int32 group = mesh.groups.empty() ? 0 : mesh.groups[p];
    // The part number offered is the one the next push_back will fill, so parts come out in order
    // of first use. Groups 3, 3, 1 give parts 0, 0, 1 and local polygon indices 0, 1, 0.
    auto [it, added] = partOfGroup.try_emplace(group, parts.size());
    if (added) {
      MeshPart part;
      if (group >= 0 && static_cast<std::size_t>(group) < mesh.groupNames.size())
        part.name = mesh.groupNames[static_cast<std::size_t>(group)];
      parts.push_back(std::move(part));
    }
    partOf[p] = it->second;
    localIndex[p] = static_cast<Int32>(parts[it->second].filePolygons.size());
    parts[it->second].filePolygons.push_back(static_cast<Int32>(p));
  }
  // Each part's points: the (welded) file points its polygons use, in file order.
  std::vector<Int32> local(mesh.points.size(), -1);
  // local is shared by all parts and not reset: entries left by an earlier part are harmless,
  // because a part's polygons only look up points marked used for this part, and those are
  // overwritten first.
  for (MeshPart& part : parts) {
    std::vector<char> used(mesh.points.size(), 0);
    for (Int32 p : part.filePolygons) {
      const host::Polygon& polygon = mesh.polygons[static_cast<std::size_t>(p)];
      for (int k = 0; k < 4; ++k) {
        const Int32 point = pointOf.empty() ? polygon[k] : pointOf[static_cast<std::size_t>(polygon[k])];
        used[static_cast<std::size_t>(point)] = 1;
      }
    }
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (!used[i]) continue;
      local[i] = static_cast<Int32>(part.points.size());
      part.points.push_back(static_cast<Int32>(i));
    }
    part.polygons.reserve(part.filePolygons.size());
    for (Int32 p : part.filePolygons) {
      const host::Polygon& polygon = mesh.polygons[static_cast<std::size_t>(p)];
      host::Polygon mapped;
      for (int k = 0; k < 4; ++k) {
        const Int32 point = pointOf.empty() ? polygon[k] : pointOf[static_cast<std::size_t>(polygon[k])];
        mapped[k] = local[static_cast<std::size_t>(point)];
      }
      part.polygons.push_back(mapped);
    }
  }
  for (const auto& [first, last] : seams.GetSegments()) {
    for (Int32 edge = first; edge <= last; ++edge) {
      // Splits the edge index into polygon and side; edges past the last polygon are dropped. File
      // edge 38 is side 2 of polygon 9, and if that is polygon 1 of its part it becomes part edge
      // 6.
      const auto polygon = static_cast<std::size_t>(edge / 4);
      if (polygon >= mesh.polygons.size()) continue;
      parts[partOf[polygon]].seams.Select(host::EdgeIndex(localIndex[polygon], edge % 4));
    }
  }
  return parts;
}

host::Selection PartEdges(const MeshPart& part, const host::Selection& fileEdges) {
  host::Selection edges;
  if (fileEdges.IsEmpty()) return edges;
  for (std::size_t i = 0; i < part.filePolygons.size(); ++i) {
    for (Int32 s = 0; s < 4; ++s) {
      if (fileEdges.IsSelected(host::EdgeIndex(part.filePolygons[i], s))) edges.Select(host::EdgeIndex(static_cast<Int32>(i), s));
    }
  }
  return edges;
}

void AddFileEdges(const MeshPart& part, const host::Selection& partEdges, host::Selection& fileEdges) {
  for (const auto& [first, last] : partEdges.GetSegments()) {
    for (Int32 edge = first; edge <= last; ++edge) {
      const auto polygon = static_cast<std::size_t>(edge / 4);
      // The reverse of PartEdges. It only adds to fileEdges, so calling it for one part after
      // another gathers their edges in a single selection.
      if (polygon < part.filePolygons.size()) fileEdges.Select(host::EdgeIndex(part.filePolygons[polygon], edge % 4));
    }
  }
}

Int32 CountSharedEdges(const MeshPart& part) {
  host::Neighbor neighbor;
  if (!neighbor.Init(static_cast<Int32>(part.points.size()), part.polygons.data(), static_cast<Int32>(part.polygons.size())))
    return 0;
  Int32 shared = 0;
  for (std::size_t p = 0; p < part.polygons.size(); ++p) {
    const host::PolyInfo* info = neighbor.GetPolyInfo(static_cast<Int32>(p));
    if (info == nullptr) continue;
    for (int s = 0; s < 4; ++s) {
      // Both polygons of a shared edge name each other, so counting only from the lower index
      // takes the edge once.
      if (info->face[s] > static_cast<Int32>(p)) ++shared;
    }
  }
  if (shared > 0) return shared;
  // No edge joins exactly two polygons; one that three or more share (a fin) is shared still, and
  // the mesh is no soup. Sides as sorted point pairs, counted where one repeats.
  std::vector<std::uint64_t> sides;
  sides.reserve(4 * part.polygons.size());
  for (const host::Polygon& polygon : part.polygons) {
    const int corners = polygon.IsTriangle() ? 3 : 4;
    for (int c = 0; c < corners; ++c) {
      const Int32 a = polygon[c], b = polygon[(c + 1) % corners];
      if (a == b) continue;
      // The smaller point goes in the upper half, so sides 7-3 and 3-7 give the same key and
      // sorting puts them next to each other.
      sides.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(std::min(a, b))) << 32) |
                      static_cast<std::uint32_t>(std::max(a, b)));
    }
  }
  std::sort(sides.begin(), sides.end());
  for (std::size_t i = 1; i < sides.size(); ++i) {
    // Counts at the last entry of a run of equal keys, so a side used by three polygons adds one,
    // not two.
    if (sides[i] == sides[i - 1] && (i + 1 == sides.size() || sides[i + 1] != sides[i])) ++shared;
  }
  return shared;
}

}  // namespace cli
