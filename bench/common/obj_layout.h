// An OBJ file's polygons and texture coordinates as the unwrapping library takes them, for the
// benchmark programs that measure or pack the layout a file carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <plenvora/plenvora.h>

#include "apps/cli/meshio.h"

namespace bench {

struct ObjLayout {
  std::vector<plenvora::Point3> points;
  std::vector<std::int32_t> corners;       // polygon after polygon, as the reader split the file's faces
  std::vector<std::int32_t> cornerCounts;  // 3 or 4
  std::vector<std::size_t> start;          // per polygon: its first corner
  std::vector<plenvora::Uv> uvs;           // per corner, v upwards as the file has it

  plenvora::Mesh Mesh() const { return {points, corners, cornerCounts}; }
};

// The reader's polygons (a quad whose last two points agree is a triangle) with their texture
// coordinates corner by corner; a corner without one gets `missing`.
inline ObjLayout LayoutOf(const cli::ObjMesh& obj, plenvora::Uv missing) {
  ObjLayout layout;
  layout.points.reserve(obj.points.size());
  for (const host::Vector& p : obj.points) layout.points.push_back({p.x, p.y, p.z});
  layout.cornerCounts.reserve(obj.polygons.size());
  layout.start.reserve(obj.polygons.size());
  for (std::size_t p = 0; p < obj.polygons.size(); ++p) {
    const int n = obj.polygons[p].IsTriangle() ? 3 : 4;
    layout.start.push_back(layout.corners.size());
    for (int c = 0; c < n; ++c) {
      layout.corners.push_back(obj.polygons[p][c]);
      const host::Int32 t = p < obj.texcoordIndices.size() ? obj.texcoordIndices[p][static_cast<std::size_t>(c)] : -1;
      layout.uvs.push_back(t >= 0 ? plenvora::Uv{obj.texcoords[static_cast<std::size_t>(t)][0],
                                                 obj.texcoords[static_cast<std::size_t>(t)][1]}
                                  : missing);
    }
    layout.cornerCounts.push_back(n);
  }
  return layout;
}

// One record per polygon, v downwards, as cli::WriteObj takes them; a triangle's d corner is its c.
inline std::vector<host::UvwRecord> UvwRecords(const ObjLayout& layout, std::span<const plenvora::Uv> uvs) {
  std::vector<host::UvwRecord> uvw(layout.cornerCounts.size());
  for (std::size_t p = 0; p < uvw.size(); ++p) {
    for (int c = 0; c < layout.cornerCounts[p]; ++c) {
      const plenvora::Uv& uv = uvs[layout.start[p] + static_cast<std::size_t>(c)];
      uvw[p][c] = host::Vector(uv.u, 1.0 - uv.v, 0.0);
    }
    if (layout.cornerCounts[p] == 3) uvw[p].d = uvw[p].c;
  }
  return uvw;
}

}  // namespace bench
