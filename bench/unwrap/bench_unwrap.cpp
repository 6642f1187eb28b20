// A 200,000-quad torus cut into 50 islands, unwrapped by the engine as the seam tag runs it:
// pre-projection and Relax, then Realign, each timed on its own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "host/uv/uvset.h"
#include "source/plenvoraids.h"
#include "source/unwrapuv.h"
#include "tests/support/meshes.h"

namespace {

using host::Int32;

constexpr int kAround = 500;      // quads around the torus
constexpr int kTubeAround = 400;  // quads around its tube
constexpr int kPatchesAround = 10;
constexpr int kPatchesTube = 5;

struct Scene {
  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  host::PolygonObject* object = nullptr;
  plenvora::IslandPolygonLists islands;
  host::DataContainer tag;

  explicit Scene(Int32 method) {
    support::Mesh mesh = support::Torus(kAround, kTubeAround, 1.0, 0.35);
    object = static_cast<host::PolygonObject*>(doc->InsertObject(host::PolygonObject::Create(mesh.points, mesh.polygons)));
    object->InsertTag(std::make_unique<host::UvwTag>(object->GetPolygonCount()));
    doc->SetActiveObject(object);
    doc->SetMode(host::kModePolygons);
    // Polygon (i, j) = i * kTubeAround + j: side 0 lies between rows j - 1 and j, side 3 between columns i - 1 and i.
    const int du = kAround / kPatchesAround, dv = kTubeAround / kPatchesTube;
    islands.resize(kPatchesAround * kPatchesTube);
    host::Selection seams;
    for (int i = 0; i < kAround; ++i) {
      for (int j = 0; j < kTubeAround; ++j) {
        const Int32 p = i * kTubeAround + j;
        islands[static_cast<size_t>((i / du) * kPatchesTube + j / dv)].push_back(p);
        if (j % dv == 0) seams.Select(host::EdgeIndex(p, 0));  // side 0 parts row j - 1 from row j
        if (i % du == 0) seams.Select(host::EdgeIndex(p, 3));  // side 3 parts column i - 1 from column i
      }
    }
    object->SetEdgeSelection(seams);
    tag.SetBool(plenvora::kTagRelaxEnabled, true);
    tag.SetInt32(plenvora::kTagRelaxMethod, method);
    tag.SetBool(plenvora::kTagEqualizeIslands, true);
    tag.SetFloat(plenvora::kTagIslandSpacing, 0.02);
  }
};

void ReportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_PreProjectAndRelax(benchmark::State& state) {
  Scene scene(static_cast<Int32>(state.range(0)));
  for (auto _ : state) {
    plenvora::UnwrapUV engine;
    engine.Init(scene.doc, scene.object, &scene.tag, false);
    engine.Relax(scene.islands);
  }
  state.counters["quads"] = scene.object->GetPolygonCount();
  ReportPeakMemory(state);
}
BENCHMARK(BM_PreProjectAndRelax)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Realign(benchmark::State& state) {
  Scene scene(0);
  {
    plenvora::UnwrapUV engine;
    engine.Init(scene.doc, scene.object, &scene.tag, false);
    engine.Relax(scene.islands);
  }
  for (auto _ : state) {
    plenvora::UnwrapUV engine;
    engine.Init(scene.doc, scene.object, &scene.tag, false);
    engine.Realign(host::FetchUvSet(scene.doc, host::kUvSetAll));
  }
  ReportPeakMemory(state);
}
BENCHMARK(BM_Realign)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeRun(benchmark::State& state) {
  Scene scene(0);
  for (auto _ : state) {
    plenvora::UnwrapUV engine;
    engine.Init(scene.doc, scene.object, &scene.tag, false);
    engine.Relax(scene.islands);
    engine.Realign(host::FetchUvSet(scene.doc, host::kUvSetAll));
  }
  ReportPeakMemory(state);
}
BENCHMARK(BM_WholeRun)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
