// The island both relax benchmarks flatten: a hemisphere of about 100,000 quads (a fan of
// triangles at the pole), pre-projected onto the unit square along z, and the measures reported.
#pragma once

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <vector>

#include "host/uv/quality.h"
#include "tests/support/meshes.h"

namespace bench {

inline support::Mesh RelaxIsland() {
  return support::Hemisphere(400, 250);
}

// A piece of a torus that ten rigid iterations from the conformal start do not settle: a quarter
// of the way around and three quarters of the tube, 15,000 quads, a saddle on the inside.
inline support::Mesh TorusPiece() {
  constexpr int kAround = 400, kTube = 200;
  const support::Mesh torus = support::Torus(kAround, kTube, 1.0, 0.45);
  support::Mesh piece;
  std::vector<host::Int32> pointOf(torus.points.size(), -1);
  for (int i = 0; i < kAround / 4; ++i) {
    for (int j = 0; j < 3 * kTube / 4; ++j) {
      host::Polygon poly = torus.polygons[static_cast<std::size_t>(i * kTube + j)];
      for (int c = 0; c < 4; ++c) {
        host::Int32& p = pointOf[static_cast<std::size_t>(poly[c])];
        if (p < 0) {
          p = piece.PointCount();
          piece.points.push_back(torus.points[static_cast<std::size_t>(poly[c])]);
        }
        poly[c] = p;
      }
      piece.polygons.push_back(poly);
    }
  }
  return piece;
}

// u = x, v = y over the island's bounds, as the unwrap driver's pre-projection does.
inline std::vector<host::UvwRecord> PreProjected(const support::Mesh& mesh) {
  std::vector<host::UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < 4; ++c) {
      const host::Vector& q = mesh.points[mesh.polygons[p][c]];
      uvw[p][c] = {0.5 + 0.5 * q.x, 0.5 + 0.5 * q.y, 0.0};
    }
  }
  return uvw;
}

inline void ReportQuality(benchmark::State& state, const support::Mesh& mesh, const std::vector<host::UvwRecord>& uvw) {
  host::QualityOptions options;
  options.overlapResolution = 0;
  host::LayoutQuality q = host::MeasureLayout(mesh.View(), uvw.data(), {}, options);
  state.counters["angle"] = q.angleDistortionMean;
  state.counters["angleP95"] = q.angleDistortionP95;
  state.counters["area"] = q.areaDistortionMean;
  state.counters["flipped"] = q.flippedTriangles;
  state.counters["islands"] = q.islandCount;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["maxrssMB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench
