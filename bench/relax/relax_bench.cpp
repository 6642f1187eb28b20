// Relax of one island of about 100,000 quads with each method: time, distortion and peak memory.
#include <benchmark/benchmark.h>

#include "bench/relax/relax_island.h"
#include "host/uv/relax.h"

namespace {

void BM_Relax(benchmark::State& state) {
  static const support::Mesh mesh = bench::RelaxIsland();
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
    ok = host::RelaxUvs(bench::View(mesh), all, options, uvw.data());
    benchmark::DoNotOptimize(uvw.data());
  }
  state.counters["ok"] = ok;
  state.counters["polygons"] = mesh.PolygonCount();
  bench::ReportQuality(state, mesh, uvw);
}

BENCHMARK(BM_Relax)->ArgName("method")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
