// Measures the UV layout an OBJ file carries, the same way for every tool that made it:
//   bench_uv_layout MESH.obj
// prints one JSON line: islands (pieces joined across edges whose UVs agree), seam edges and their
// total length (inner edges whose two polygons give either end different UVs), flipped and
// degenerate triangles, angle distortion (mean, p95), area distortion (mean), packing efficiency,
// the square's area covered by two islands (overlap) and by one island twice (self-overlap).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include <plenvora/plenvora.h>

#include "apps/cli/meshio.h"
#include "bench/common/obj_layout.h"
#include "host/core/vector2.h"

namespace {

constexpr int kRaster = 1024;

// Island of each polygon, as a representative polygon: polygons joined across the edges in `joined`.
std::vector<host::Int32> IslandOf(std::size_t polygons, const std::vector<std::pair<host::Int32, host::Int32>>& joined) {
  std::vector<host::Int32> parent(polygons);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](host::Int32 p) {
    while (parent[p] != p) p = parent[p] = parent[parent[p]];
    return p;
  };
  for (const auto& [a, b] : joined) {
    const host::Int32 ra = find(a), rb = find(b);
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }
  for (std::size_t p = 0; p < polygons; ++p) parent[p] = find(static_cast<host::Int32>(p));
  return parent;
}

// Area of the unit square that one island covers more than once, from cell centres of a raster.
double SelfOverlap(const cli::ObjMesh& mesh, const std::vector<host::UvwRecord>& uvw,
                   const std::vector<host::Int32>& islandOf) {
  std::vector<int> stamp(kRaster * kRaster, -1);
  std::vector<int> twice(kRaster * kRaster, -1);
  long doubled = 0;
  // Island by island, so that a cell's stamp is always the island being drawn or an earlier one.
  std::vector<host::Int32> order(mesh.polygons.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](host::Int32 x, host::Int32 y) { return islandOf[x] < islandOf[y]; });
  for (host::Int32 p : order) {
    const int id = islandOf[p];
    const host::Polygon& q = mesh.polygons[p];
    const int triangles = q.IsTriangle() ? 1 : 2;
    for (int t = 0; t < triangles; ++t) {
      const host::Vector2 a{uvw[p][0].x, uvw[p][0].y}, b{uvw[p][t + 1].x, uvw[p][t + 1].y},
          d{uvw[p][t + 2].x, uvw[p][t + 2].y};
      const double area = host::Orient(a, b, d);
      if (!(std::abs(area) > 0.0)) continue;
      const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, d.x}) * kRaster)));
      const int x1 = std::min(kRaster - 1, static_cast<int>(std::floor(std::max({a.x, b.x, d.x}) * kRaster)));
      const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, d.y}) * kRaster)));
      const int y1 = std::min(kRaster - 1, static_cast<int>(std::floor(std::max({a.y, b.y, d.y}) * kRaster)));
      for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
          const host::Vector2 c{(x + 0.5) / kRaster, (y + 0.5) / kRaster};
          const double w0 = host::Orient(a, b, c), w1 = host::Orient(b, d, c), w2 = host::Orient(d, a, c);
          const bool inside = area > 0 ? (w0 > 0 && w1 > 0 && w2 > 0) : (w0 < 0 && w1 < 0 && w2 < 0);
          if (!inside) continue;
          const int cell = y * kRaster + x;
          if (stamp[cell] != id) {
            stamp[cell] = id;
          } else if (twice[cell] != id) {
            twice[cell] = id;
            ++doubled;
          }
        }
      }
    }
  }
  return static_cast<double>(doubled) / (kRaster * kRaster);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s MESH.obj\n", argv[0]);
    return 2;
  }
  cli::ObjMesh mesh;
  std::string error;
  if (!cli::ReadObj(argv[1], mesh, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // A corner without a texture coordinate is NaN, which joins nothing and counts as degenerate.
  const bench::ObjLayout layout = bench::LayoutOf(mesh, {NAN, NAN});
  plenvora::Quality q;
  if (plenvora::Measure(layout.Mesh(), layout.uvs, &q, {}, &error) != plenvora::Status::kOk) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  // v downwards, one record per polygon, for the seams and the self-overlap raster.
  const std::vector<host::UvwRecord> uvw = bench::UvwRecords(layout, layout.uvs);

  // Seams: inner edges (two polygon sides on the same two points) whose UVs differ at an end. The
  // other inner edges join their two polygons into one island.
  std::map<std::pair<host::Int32, host::Int32>, std::vector<std::pair<host::Int32, int>>> sides;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const host::Polygon& q2 = mesh.polygons[p];
    for (int s = 0; s < 4; ++s) {
      const host::Int32 a = q2[s], b = q2[(s + 1) % 4];
      if (a == b) continue;
      sides[std::minmax(a, b)].push_back({static_cast<host::Int32>(p), s});
    }
  }
  auto uvAt = [&](host::Int32 p, host::Int32 point) {
    for (int c = 0; c < 4; ++c)
      if (mesh.polygons[p][c] == point) return uvw[p][c];
    return host::Vector(NAN, NAN, 0.0);
  };
  auto same = [](const host::Vector& x, const host::Vector& y) {
    return std::abs(x.x - y.x) <= 1e-7 && std::abs(x.y - y.y) <= 1e-7;
  };
  long seamEdges = 0;
  double seamLength = 0.0;
  std::vector<std::pair<host::Int32, host::Int32>> joined;
  for (const auto& [edge, list] : sides) {
    if (list.size() != 2) continue;
    const host::Int32 p0 = list[0].first, p1 = list[1].first;
    if (same(uvAt(p0, edge.first), uvAt(p1, edge.first)) && same(uvAt(p0, edge.second), uvAt(p1, edge.second))) {
      if (p0 != p1) joined.push_back({p0, p1});
      continue;
    }
    ++seamEdges;
    seamLength += (mesh.points[edge.first] - mesh.points[edge.second]).GetLength();
  }
  std::printf(
      "{\"polygons\": %zu, \"islands\": %d, \"seamEdges\": %ld, \"seamLength\": %.6g, \"flipped\": %d, "
      "\"degenerate\": %d, \"angleMean\": %.6f, \"angleP95\": %.6f, \"areaMean\": %.6f, \"packing\": %.6f, "
      "\"overlap\": %.6f, \"selfOverlap\": %.6f, \"outside\": %.6f}\n",
      mesh.polygons.size(), q.islandCount, seamEdges, seamLength, q.flippedTriangles, q.degenerateTriangles,
      q.angleDistortionMean, q.angleDistortionP95, q.areaDistortionMean, q.packingEfficiency, q.overlapFraction,
      SelfOverlap(mesh, uvw, IslandOf(mesh.polygons.size(), joined)), q.outsideArea);
  return 0;
}
