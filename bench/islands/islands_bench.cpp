// Island building, saving and loading on square quad grids cut by seam lines every 50 quads in
// both directions (n = 1000 gives 400 islands of 2500 quads). Sizes 500, 1000 and 2000 show how the
// cost grows. Memory counters come from a counting allocator: bytes held by the manager after the
// step, bytes of the stored container, and the peak above the starting point during the step.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "bench/islands/counting_alloc.h"
#include "host/core/neighbor.h"
#include "host/scene/application.h"
#include "host/scene/object.h"
#include "source/islandmgr.h"
#include "tests/support/meshes.h"

namespace {

using plenvora::Int32;
using plenvora::IslandMgr;
using plenvora::SeamEdgeRecord;

// Block side in quads, used both to place the seams and as the item count in BM_CollectBlock. The
// sizes run here, 500, 1000 and 2000, are multiples of it, so each block is a full 50 x 50;
// another size would leave narrower blocks at the far edges.
constexpr int kSeamStep = 50;
constexpr double kMB = 1024.0 * 1024.0;

// Owns the grid object. Managers are built on the raw pointer from `object.get()`, so a scene has
// to outlive them; the static map in GetScene sees to that.
struct Scene {
  std::unique_ptr<host::PolygonObject> object;
  std::vector<SeamEdgeRecord> seams;
};

// The grid and its seam lines, made once per size.
const Scene& GetScene(int n) {
  // References to std::map elements stay valid when later sizes are inserted, so a returned scene
  // can be held for a whole benchmark. Callers fetch it before their timed loop, which keeps grid
  // building out of the results.
  static std::map<int, Scene> scenes;
  auto it = scenes.find(n);
  if (it != scenes.end()) return it->second;
  support::Mesh mesh = support::Grid(n, n);
  Scene scene;
  scene.object = host::PolygonObject::Create(std::move(mesh.points), std::move(mesh.polygons));
  host::Neighbor neighbor;
  scene.object->InitNeighbor(neighbor);
  const host::Polygon* polygons = scene.object->GetPolygonR();
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      // Polygons are numbered row by row, so column i of row j is j * n + i.
      Int32 p = j * n + i;
      const host::PolyInfo* info = neighbor.GetPolyInfo(p);
      // Marks side b-c of the last column in each block. With n = 500 the first hit is i = 49,
      // since 50 % 50 == 0; i = 499 also divides evenly but fails i + 1 < n, so the outer border
      // gets no seam. That leaves 9 lines in each direction and 10 x 10 = 100 islands. The
      // record's third field is the Neighbor's edge index for the same side: edge[1] for b-c,
      // edge[2] for c-d below.
      if ((i + 1) % kSeamStep == 0 && i + 1 < n) scene.seams.push_back({polygons[p].b, polygons[p].c, info->edge[1]});
      if ((j + 1) % kSeamStep == 0 && j + 1 < n) scene.seams.push_back({polygons[p].c, polygons[p].d, info->edge[2]});
    }
  }
  return scenes.emplace(n, std::move(scene)).first->second;
}

void BM_BuildIslands(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  std::size_t held = 0, peak = 0;
  Int32 islands = 0;
  for (auto _ : state) {
    // The baseline is read before the manager exists, and the peak restarts from the same live
    // count, so both differences below cover this iteration alone.
    std::size_t base = bench::LiveBytes();
    bench::ResetPeak();
    IslandMgr mgr(scene.object.get());
    // Seams go in before the build, because they are what divides the grid into islands.
    mgr.AddSeams(scene.seams);
    mgr.BuildIslands();
    // Read while the manager is still alive; it is destroyed at the end of the loop body, which is
    // also inside the timed region.
    held = bench::LiveBytes() - base;
    peak = bench::PeakBytes() - base;
    islands = mgr.GetIslandCount();
    benchmark::DoNotOptimize(islands);
  }
  // The counters hold the values of the last iteration, not an average.
  state.counters["islands"] = islands;
  state.counters["mgr_MB"] = static_cast<double>(held) / kMB;
  state.counters["peak_MB"] = static_cast<double>(peak) / kMB;
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

// A built manager saved into a fresh container and loaded into a fresh manager.
void BM_SaveAndLoad(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  IslandMgr built(scene.object.get());
  built.AddSeams(scene.seams);
  built.BuildIslands();
  built.SetSeamsChanged();
  std::size_t stored = 0, loaded = 0, peak = 0;
  for (auto _ : state) {
    // `built` was allocated before this point, so the bytes it already holds are left out of all
    // three figures.
    std::size_t base = bench::LiveBytes();
    bench::ResetPeak();
    host::DataContainer data;
    built.SaveToContainer(&data);
    stored = bench::LiveBytes() - base;
    IslandMgr mgr(scene.object.get());
    mgr.LoadFromContainer(&data);
    // The container is still alive here, so its share is subtracted to leave the loaded manager's
    // bytes. The peak below includes both.
    loaded = bench::LiveBytes() - base - stored;
    peak = bench::PeakBytes() - base;
    benchmark::DoNotOptimize(mgr.GetIslandCount());
  }
  state.counters["stored_MB"] = static_cast<double>(stored) / kMB;
  state.counters["mgr_MB"] = static_cast<double>(loaded) / kMB;
  state.counters["peak_MB"] = static_cast<double>(peak) / kMB;
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

void BM_Save(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  IslandMgr built(scene.object.get());
  built.AddSeams(scene.seams);
  built.BuildIslands();
  built.SetSeamsChanged();
  for (auto _ : state) {
    host::DataContainer data;
    built.SaveToContainer(&data);
    benchmark::DoNotOptimize(data.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

// The container is filled once outside the loop, so an iteration times constructing a manager,
// loading it and destroying it.
void BM_Load(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  IslandMgr built(scene.object.get());
  built.AddSeams(scene.seams);
  built.BuildIslands();
  built.SetSeamsChanged();
  host::DataContainer data;
  built.SaveToContainer(&data);
  for (auto _ : state) {
    IslandMgr mgr(scene.object.get());
    mgr.LoadFromContainer(&data);
    benchmark::DoNotOptimize(mgr.GetIslandCount());
  }
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

// One region: an island of 2500 quads with a shared Neighbor, and the whole uncut grid with and
// without building the Neighbor inside the call.
void BM_CollectBlock(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  IslandMgr mgr(scene.object.get());
  mgr.AddSeams(scene.seams);
  host::Neighbor neighbor;
  scene.object->InitNeighbor(neighbor);
  // BuildIslands is not called: the seams alone bound the region that grows from polygon 0.
  for (auto _ : state) benchmark::DoNotOptimize(mgr.CollectConnectedPolygons(0, neighbor).GetCount());
  // Counts the 2,500 quads of one block whatever the grid size, so a rate that falls from 500 to
  // 2000 exposes work that depends on the whole mesh.
  state.SetItemsProcessed(state.iterations() * kSeamStep * kSeamStep);
}

void BM_CollectWholeGrid(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  // No seams are added, so the region spreads from polygon 0 over all n x n quads.
  IslandMgr mgr(scene.object.get());
  host::Neighbor neighbor;
  scene.object->InitNeighbor(neighbor);
  for (auto _ : state) benchmark::DoNotOptimize(mgr.CollectConnectedPolygons(0, neighbor).GetCount());
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

void BM_CollectWholeGridOwnNeighbor(benchmark::State& state) {
  host::Application app;
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  IslandMgr mgr(scene.object.get());
  for (auto _ : state) benchmark::DoNotOptimize(mgr.CollectConnectedPolygons(0).GetCount());
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

// RemoveAll of every other value of an n x n list, then the rest: the order-keeping removal.
void BM_RemoveAll(benchmark::State& state) {
  // The list length is the square of the argument, 250,000 values for 500, matching the polygon
  // counts of the other benchmarks.
  Int32 n = static_cast<Int32>(state.range(0) * state.range(0));
  std::vector<Int32> all(static_cast<std::size_t>(n)), even;
  for (Int32 i = 0; i < n; ++i) all[static_cast<std::size_t>(i)] = i;
  for (Int32 i = 0; i < n; i += 2) even.push_back(i);
  plenvora::Int32List evenList(even);
  for (auto _ : state) {
    // The removals use up both lists, so each iteration needs new copies; pausing keeps the
    // copying out of the time.
    state.PauseTiming();
    plenvora::Int32List list(all);
    plenvora::Int32List rest = list;
    state.ResumeTiming();
    // With n = 6, both lists start as 0 to 5 and keep 1, 3, 5 after losing the even values;
    // removing `rest` then empties `list`. One iteration is therefore three removals, though n
    // items are counted.
    list.RemoveAll(evenList);
    rest.RemoveAll(evenList);
    list.RemoveAll(rest);
    benchmark::DoNotOptimize(list.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_NeighborInit(benchmark::State& state) {
  const Scene& scene = GetScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    host::Neighbor neighbor;
    benchmark::DoNotOptimize(scene.object->InitNeighbor(neighbor));
  }
  state.SetItemsProcessed(state.iterations() * scene.object->GetPolygonCount());
}

// Gives grids of 250,000, 1,000,000 and 4,000,000 quads, or 100, 400 and 1,600 islands.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_BuildIslands)->Apply(Sizes);
BENCHMARK(BM_SaveAndLoad)->Apply(Sizes);
BENCHMARK(BM_Save)->Apply(Sizes);
BENCHMARK(BM_Load)->Apply(Sizes);
BENCHMARK(BM_CollectBlock)->Apply(Sizes);
BENCHMARK(BM_CollectWholeGrid)->Apply(Sizes);
BENCHMARK(BM_CollectWholeGridOwnNeighbor)->Apply(Sizes);
BENCHMARK(BM_RemoveAll)->Apply(Sizes);
BENCHMARK(BM_NeighborInit)->Apply(Sizes);

}  // namespace

// Written out instead of using BENCHMARK_MAIN so that the process's memory use can be printed once
// the runs are over.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // Linux reports ru_maxrss in kilobytes, hence the division by 1024. It is the high-water mark of
  // the whole process, cached scenes included, so it belongs to a single benchmark only when a
  // filter selects just that one.
  std::printf("peak resident set (ru_maxrss): %.1f MB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
