// The relax islands (the dome, and a torus piece that ten rigid iterations do not settle) flattened
// by CGAL's LSCM and ARAP parameterizations and by Relax methods 0 and 1, on the same triangulated
// islands in the same run. Built only with PLENVORA_BUILD_PEER_BENCH.
#include <CGAL/Polygon_mesh_processing/measure.h>
#include <CGAL/Simple_cartesian.h>
#include <CGAL/Surface_mesh.h>
#include <CGAL/Surface_mesh_parameterization/ARAP_parameterizer_3.h>
#include <CGAL/Surface_mesh_parameterization/LSCM_parameterizer_3.h>
#include <CGAL/Surface_mesh_parameterization/parameterize.h>

#include <benchmark/benchmark.h>

#include "bench/relax/relax_island.h"
#include "host/uv/relax.h"

namespace {

using Kernel = CGAL::Simple_cartesian<double>;
using SurfaceMesh = CGAL::Surface_mesh<Kernel::Point_3>;
using VertexIndex = SurfaceMesh::Vertex_index;
namespace SMP = CGAL::Surface_mesh_parameterization;

// The islands with every quad split along a-c, as triangles (c == d): 0 the dome, 1 the torus piece.
const support::Mesh& Triangulated(int island) {
  auto split = [](const support::Mesh& quads) {
    support::Mesh tris;
    tris.points = quads.points;
    for (const host::Polygon& p : quads.polygons) {
      tris.polygons.push_back({p.a, p.b, p.c, p.c});
      if (!p.IsTriangle()) tris.polygons.push_back({p.a, p.c, p.d, p.d});
    }
    return tris;
  };
  static const support::Mesh dome = split(bench::RelaxIsland());
  static const support::Mesh piece = split(bench::TorusPiece());
  return island == 0 ? dome : piece;
}

template <typename Parameterizer>
void RunCgal(benchmark::State& state, Parameterizer parameterizer) {
  const support::Mesh& mesh = Triangulated(static_cast<int>(state.range(0)));
  SurfaceMesh sm;
  std::vector<VertexIndex> vertices;
  for (const host::Vector& p : mesh.points) vertices.push_back(sm.add_vertex({p.x, p.y, p.z}));
  for (const host::Polygon& p : mesh.polygons) sm.add_face(vertices[p.a], vertices[p.b], vertices[p.c]);
  auto uvMap = sm.add_property_map<VertexIndex, Kernel::Point_2>("v:uv").first;
  auto border = CGAL::Polygon_mesh_processing::longest_border(sm).first;
  bool ok = false;
  for (auto _ : state) ok = SMP::parameterize(sm, parameterizer, border, uvMap) == SMP::OK;
  std::vector<host::UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t f = 0; f < mesh.polygons.size(); ++f) {
    for (int c = 0; c < 3; ++c) {
      const Kernel::Point_2& uv = uvMap[vertices[mesh.polygons[f][c]]];
      uvw[f][c] = {uv.x(), uv.y(), 0.0};
    }
    uvw[f].d = uvw[f].c;
  }
  state.counters["ok"] = ok;
  bench::ReportQuality(state, mesh, uvw);
}

void BM_CgalLscm(benchmark::State& state) {
  RunCgal(state, SMP::LSCM_parameterizer_3<SurfaceMesh>());
}

void BM_CgalArap(benchmark::State& state) {
  using Arap = SMP::ARAP_parameterizer_3<SurfaceMesh>;
  // The default lambda (1000, the rigid end; 0 would be as-similar-as-possible), ten iterations like Relax method 1.
  RunCgal(state, Arap(Arap::Border_parameterizer(), Arap::Solver_traits(), 1000, 10, 1e-6));
}

void BM_Relax(benchmark::State& state) {
  const support::Mesh& mesh = Triangulated(static_cast<int>(state.range(1)));
  const std::vector<host::UvwRecord> input = bench::PreProjected(mesh);
  host::Selection all;
  all.SelectRange(0, mesh.PolygonCount() - 1);
  host::RelaxOptions options;
  options.method = static_cast<host::Int32>(state.range(0));
  std::vector<host::UvwRecord> uvw;
  bool ok = false;
  for (auto _ : state) {
    state.PauseTiming();
    uvw = input;
    state.ResumeTiming();
    ok = host::RelaxUvs(mesh.View(), all, options, uvw.data());
  }
  state.counters["ok"] = ok;
  bench::ReportQuality(state, mesh, uvw);
}

// Relax is timed over three runs, as in the relax benchmark (the first run in a fresh process also
// pays for the first touch of its memory); a CGAL run takes long enough to be timed once.
BENCHMARK(BM_Relax)
    ->ArgNames({"method", "island"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CgalLscm)->ArgName("island")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CgalArap)->ArgName("island")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
