// Relax of one island of about 100,000 quads with each method: time, distortion and peak memory;
// and of a large island under a memory budget for its factor.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/relax/relax_island.h"
#include "host/uv/relax.h"
#include "host/uv/internal/relax_solver.h"

namespace {

// One island, pre-projected, relaxed with the method of the benchmark's argument.
void RelaxOneIsland(benchmark::State& state, const support::Mesh& mesh) {
  const std::vector<host::UvwRecord> input = bench::PreProjected(mesh);
  host::Selection all;
  all.SelectRange(0, mesh.PolygonCount() - 1);
  host::RelaxOptions options;
  options.method = static_cast<host::Int32>(state.range(0));
  options.iterations = 10;
  std::vector<host::UvwRecord> uvw;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    uvw = input;
    state.ResumeTiming();
    ok = host::RelaxUvs(mesh.View(), all, options, uvw.data());
    benchmark::DoNotOptimize(uvw.data());
  }
  state.counters["ok"] = ok;
  state.counters["polygons"] = mesh.PolygonCount();
  bench::ReportQuality(state, mesh, uvw);
}

void BM_Relax(benchmark::State& state) {
  static const support::Mesh mesh = bench::RelaxIsland();
  RelaxOneIsland(state, mesh);
}
BENCHMARK(BM_Relax)->ArgName("method")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// A piece where the rigid iterations have not settled after ten.
void BM_RelaxTorusPiece(benchmark::State& state) {
  static const support::Mesh mesh = bench::TorusPiece();
  RelaxOneIsland(state, mesh);
}
BENCHMARK(BM_RelaxTorusPiece)->ArgName("method")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The unwrap engine's pattern: one call per island of a large mesh, each given the whole mesh and
// one island's polygons, cut along the island seams. A 200,000-quad torus in 50 islands.
void BM_RelaxIslands(benchmark::State& state) {
  constexpr int kAround = 500, kTubeAround = 400, kPatchesAround = 10, kPatchesTube = 5;
  static const support::Mesh mesh = support::Torus(kAround, kTubeAround, 1.0, 0.35);
  const int du = kAround / kPatchesAround, dv = kTubeAround / kPatchesTube;
  std::vector<host::Selection> islands(kPatchesAround * kPatchesTube);
  host::Selection seams;
  for (int i = 0; i < kAround; ++i) {
    for (int j = 0; j < kTubeAround; ++j) {
      const host::Int32 p = i * kTubeAround + j;
      islands[static_cast<std::size_t>((i / du) * kPatchesTube + j / dv)].Select(p);
      if (j % dv == 0) seams.Select(host::EdgeIndex(p, 0));  // side 0 parts row j - 1 from row j
      if (i % du == 0) seams.Select(host::EdgeIndex(p, 3));  // side 3 parts column i - 1 from column i
    }
  }
  const std::vector<host::UvwRecord> input = bench::PreProjected(mesh);
  host::RelaxOptions options;
  options.method = static_cast<host::Int32>(state.range(0));
  options.iterations = 10;
  options.cut = true;
  options.cutEdges = &seams;
  std::vector<host::UvwRecord> uvw;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    uvw = input;
    state.ResumeTiming();
    for (const host::Selection& island : islands) ok = host::RelaxUvs(mesh.View(), island, options, uvw.data()) && ok;
    benchmark::DoNotOptimize(uvw.data());
  }
  // Each island was flattened in its own place; mirror-image islands of the torus land on one spot
  // and could meet along their seam, so they are moved apart before the layout is measured.
  for (std::size_t k = 0; k < islands.size(); ++k) {
    for (host::Int32 p : islands[k].GetIndices()) {
      for (int c = 0; c < 4; ++c) uvw[static_cast<std::size_t>(p)][c].x += 4.0 * static_cast<double>(k);
    }
  }
  state.counters["ok"] = ok;
  state.counters["polygons"] = mesh.PolygonCount();
  bench::ReportQuality(state, mesh, uvw);
}

BENCHMARK(BM_RelaxIslands)->ArgName("method")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

// A large dome (arguments: thousands of quads, and a factor budget in MB, 0 for the default one):
// the direct factor where it fits the budget, else conjugate gradients from the previous iterate.
// "iterative" says which way it went. The iterations grow with the square root of the unknowns:
// the 500,000-quad dome takes minutes that way, against seconds for its factor.
void BM_RelaxBudget(benchmark::State& state) {
  const double quads = 1000.0 * static_cast<double>(state.range(0));
  const int around = static_cast<int>(std::sqrt(2.0 * quads)), rings = static_cast<int>(quads / around);
  const support::Mesh mesh = support::Hemisphere(around, rings);
  const std::vector<host::UvwRecord> input = bench::PreProjected(mesh);
  host::RelaxSolveBudget budget = host::GetRelaxSolveBudget();
  if (state.range(1) > 0) budget.factorBytes = 1024.0 * 1024.0 * static_cast<double>(state.range(1));
  const host::RelaxSolveBudgetScope scope(budget);
  host::Selection all;
  all.SelectRange(0, mesh.PolygonCount() - 1);
  host::RelaxOptions options;
  options.method = 0;
  std::vector<host::UvwRecord> uvw;
  std::vector<host::RelaxPieceResult> results;
  bool ok = true;
  for (auto _ : state) {
    state.PauseTiming();
    uvw = input;
    results.clear();
    state.ResumeTiming();
    ok = host::RelaxUvs(mesh.View(), all, options, uvw.data(), &results);
    benchmark::DoNotOptimize(uvw.data());
  }
  state.counters["ok"] = ok;
  state.counters["iterative"] = !results.empty() && results[0].iterative;
  state.counters["polygons"] = mesh.PolygonCount();
  bench::ReportQuality(state, mesh, uvw);
}
BENCHMARK(BM_RelaxBudget)
    ->ArgNames({"kquads", "factorMB"})
    ->Args({20, 0})
    ->Args({20, 1})
    ->Args({200, 0})
    ->Args({200, 16})
    ->Args({500, 0})
    ->Args({500, 32})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
