// Data container at island-data scale (one Bool entry per polygon of a million-polygon object)
// and Neighbor builds on a million-quad grid.
#include <malloc.h>

#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/core/datacontainer.h"
#include "host/core/neighbor.h"
#include "tests/support/meshes.h"

namespace {

using host::Int32;

constexpr Int32 kEntries = 1'000'000;

host::DataContainer MakeBoolContainer(Int32 count) {
  host::DataContainer c;
  for (Int32 i = 0; i < count; ++i) c.SetBool(i, true);
  return c;
}

// Bytes the allocator hands out right now, heap and mmapped blocks together.
std::size_t AllocatedBytes() {
  struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void BM_ContainerBuild(benchmark::State& state) {
  for (auto _ : state) {
    host::DataContainer c = MakeBoolContainer(kEntries);
    benchmark::DoNotOptimize(c.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ContainerBuild)->Unit(benchmark::kMillisecond);

// As callers that know the count do it (a loaded island list): no rehashing or regrowth.
void BM_ContainerBuildReserved(benchmark::State& state) {
  for (auto _ : state) {
    host::DataContainer c;
    c.Reserve(kEntries);
    for (Int32 i = 0; i < kEntries; ++i) c.SetBool(i, true);
    benchmark::DoNotOptimize(c.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ContainerBuildReserved)->Unit(benchmark::kMillisecond);

void BM_ContainerLookup(benchmark::State& state) {
  const host::DataContainer c = MakeBoolContainer(kEntries);
  std::vector<Int32> ids(1 << 16);
  std::mt19937 rng(1);
  for (Int32& id : ids) id = static_cast<Int32>(rng() % (2 * kEntries));  // half of them missing
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.GetBool(ids[k]));
    k = (k + 1) & (ids.size() - 1);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ContainerLookup);

void BM_ContainerCopy(benchmark::State& state) {
  const host::DataContainer c = MakeBoolContainer(kEntries);
  for (auto _ : state) {
    host::DataContainer copy(c);
    benchmark::DoNotOptimize(copy.GetCount());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ContainerCopy)->Unit(benchmark::kMillisecond);

// Memory of a built container and of a copy (which holds exactly what it needs).
void BM_ContainerMemory(benchmark::State& state) {
  double built = 0.0;
  double copied = 0.0;
  for (auto _ : state) {
    std::size_t before = AllocatedBytes();
    host::DataContainer c = MakeBoolContainer(kEntries);
    built = static_cast<double>(AllocatedBytes() - before);
    std::size_t beforeCopy = AllocatedBytes();
    host::DataContainer copy(c);
    copied = static_cast<double>(AllocatedBytes() - beforeCopy);
    benchmark::DoNotOptimize(copy.GetCount());
  }
  state.counters["bytes_per_entry_built"] = built / kEntries;
  state.counters["bytes_per_entry_copy"] = copied / kEntries;
}
BENCHMARK(BM_ContainerMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_NeighborInitGrid(benchmark::State& state) {
  const int side = static_cast<int>(state.range(0));
  const support::Mesh grid = support::Grid(side, side);
  for (auto _ : state) {
    host::Neighbor n;
    bool ok = n.Init(grid.PointCount(), grid.polygons.data(), grid.PolygonCount());
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(n.GetEdgeCount());
  }
  state.SetItemsProcessed(state.iterations() * grid.PolygonCount());
}
BENCHMARK(BM_NeighborInitGrid)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
