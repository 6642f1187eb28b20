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
#include <string>
#include <utility>
#include <vector>

#include "apps/cli/meshio.h"
#include "host/uv/charts.h"
#include "host/uv/quality.h"

namespace {

constexpr int kRaster = 1024;

// Area of the unit square that one island covers more than once, from cell centres of a raster.
double SelfOverlap(const cli::ObjMesh& mesh, const std::vector<host::UvwRecord>& uvw,
                   const std::vector<host::UvChart>& charts) {
  std::vector<int> stamp(kRaster * kRaster, -1);
  std::vector<int> twice(kRaster * kRaster, -1);
  long doubled = 0;
  for (std::size_t c = 0; c < charts.size(); ++c) {
    const int id = static_cast<int>(c);
    for (host::Int32 p : charts[c].polygons) {
      const host::Polygon& q = mesh.polygons[p];
      const int triangles = q.IsTriangle() ? 1 : 2;
      for (int t = 0; t < triangles; ++t) {
        const host::Vector a = uvw[p][0], b = uvw[p][t + 1], d = uvw[p][t + 2];
        const double area = (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x);
        if (!(std::abs(area) > 0.0)) continue;
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, d.x}) * kRaster)));
        const int x1 = std::min(kRaster - 1, static_cast<int>(std::floor(std::max({a.x, b.x, d.x}) * kRaster)));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, d.y}) * kRaster)));
        const int y1 = std::min(kRaster - 1, static_cast<int>(std::floor(std::max({a.y, b.y, d.y}) * kRaster)));
        for (int y = y0; y <= y1; ++y) {
          for (int x = x0; x <= x1; ++x) {
            const double px = (x + 0.5) / kRaster, py = (y + 0.5) / kRaster;
            const double w0 = (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
            const double w1 = (d.x - b.x) * (py - b.y) - (d.y - b.y) * (px - b.x);
            const double w2 = (a.x - d.x) * (py - d.y) - (a.y - d.y) * (px - d.x);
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
  // v downwards, as the host keeps it; a corner without a texture coordinate is NaN.
  std::vector<host::UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < 4; ++c) {
      const host::Int32 t = mesh.texcoordIndices[p][c];
      uvw[p][c] = t >= 0 ? host::Vector(mesh.texcoords[t][0], 1.0 - mesh.texcoords[t][1], 0.0)
                         : host::Vector(NAN, NAN, 0.0);
    }
  }
  const host::MeshView view{mesh.points.data(), static_cast<host::Int32>(mesh.points.size()), mesh.polygons.data(),
                            static_cast<host::Int32>(mesh.polygons.size())};
  std::vector<host::Int32> all(mesh.polygons.size());
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<host::Int32>(p);
  const host::LayoutQuality q = host::MeasureLayout(view, uvw.data(), all);
  const std::vector<host::UvChart> charts = host::FindUvCharts(view, uvw.data(), all, nullptr);

  // Seams: inner edges (two polygon sides on the same two points) whose UVs differ at an end.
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
  for (const auto& [edge, list] : sides) {
    if (list.size() != 2) continue;
    const host::Int32 p0 = list[0].first, p1 = list[1].first;
    if (same(uvAt(p0, edge.first), uvAt(p1, edge.first)) && same(uvAt(p0, edge.second), uvAt(p1, edge.second))) continue;
    ++seamEdges;
    seamLength += (mesh.points[edge.first] - mesh.points[edge.second]).GetLength();
  }
  std::printf(
      "{\"polygons\": %zu, \"islands\": %d, \"seamEdges\": %ld, \"seamLength\": %.6g, \"flipped\": %d, "
      "\"degenerate\": %d, \"angleMean\": %.6f, \"angleP95\": %.6f, \"areaMean\": %.6f, \"packing\": %.6f, "
      "\"overlap\": %.6f, \"selfOverlap\": %.6f, \"outside\": %.6f}\n",
      mesh.polygons.size(), q.islandCount, seamEdges, seamLength, q.flippedTriangles, q.degenerateTriangles,
      q.angleDistortionMean, q.angleDistortionP95, q.areaDistortionMean, q.packingEfficiency, q.overlapFraction,
      SelfOverlap(mesh, uvw, charts), q.outsideArea);
  return 0;
}
