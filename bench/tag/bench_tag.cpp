// The seam tag's updates on a 500 x 500 quad grid (250,000 quads) with a seam loop around a 50 x 50
// block (1 % of the polygons): the full update, the incremental update for the edge that closes
// the loop, Realign alone on the same layout (its share of both), and the scene hook drawing the
// islands and seams into a 1280 x 800 view.
#include <benchmark/benchmark.h>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"
#include "host/uv/uvset.h"
#include "host/view/view.h"
#include "source/plenvoraids.h"
#include "source/plenvoratagdata.h"
#include "source/unwrapuv.h"
#include "tests/source/seamtestsupport.h"

namespace {

using host::Int32;

constexpr int kSide = 500;
constexpr int kLow = 225;  // the block is kLow .. kHigh - 1 in both directions
constexpr int kHigh = 275;

Int32 Poly(int i, int j) {
  return j * kSide + i;
}
// The block's outline; the last edge (the right side of its top right polygon) closes it.
std::vector<Int32> Loop() {
  std::vector<Int32> edges;
  for (int k = kLow; k < kHigh; ++k) {
    edges.push_back(host::EdgeIndex(Poly(k, kLow), 0));
    edges.push_back(host::EdgeIndex(Poly(k, kHigh - 1), 2));
    edges.push_back(host::EdgeIndex(Poly(kLow, k), 3));
  }
  for (int k = kLow; k < kHigh; ++k) edges.push_back(host::EdgeIndex(Poly(kHigh - 1, k), 1));
  return edges;
}

struct Scene {
  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  host::PolygonObject* obj = nullptr;
  plenvora::PlenvoraTag* tag = nullptr;

  // closed: the selection holds the whole loop; otherwise all but its last edge.
  explicit Scene(bool closed) {
    plenvora::test::RegisterSeamPlugins(app);
    obj = plenvora::test::InsertObject(*doc, support::Grid(kSide, kSide));
    tag = plenvora::test::AttachSeamTag(app, *obj);
    doc->SetActiveObject(obj);
    doc->SetMode(host::kModeEdges);
    std::vector<Int32> loop = Loop();
    if (!closed) loop.pop_back();
    obj->SetEdgeSelection(plenvora::test::EdgesWithTwins(*obj, loop));
    tag->FullUpdate();
  }
  host::DataContainer& TagData() { return obj->GetFirstTag(plenvora::kSeamTagId)->GetDataInstance(); }
};

void BM_FullUpdate(benchmark::State& state) {
  Scene scene(true);
  for (auto _ : state) scene.tag->FullUpdate();
  state.counters["islands"] = static_cast<double>(plenvora::test::StoredIslands(*scene.obj).size());
}
BENCHMARK(BM_FullUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateSeamsClosingTheLoop(benchmark::State& state) {
  Scene scene(false);
  const host::DataContainer open = scene.TagData();
  const std::vector<Int32> closing{Loop().back()};
  for (auto _ : state) {
    state.PauseTiming();
    scene.TagData() = open;
    state.ResumeTiming();
    scene.tag->UpdateSeams(closing, {});
  }
  state.counters["islands"] = static_cast<double>(plenvora::test::StoredIslands(*scene.obj).size());
}
BENCHMARK(BM_UpdateSeamsClosingTheLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

// Realign as the unwrap run calls it, on the layout both updates leave.
void BM_RealignShare(benchmark::State& state) {
  Scene scene(true);
  for (auto _ : state) {
    plenvora::UnwrapUV engine;
    engine.Init(scene.doc, scene.obj, &scene.TagData(), false);
    engine.Realign(host::FetchUvSet(scene.doc, host::kUvSetAll));
  }
}
BENCHMARK(BM_RealignShare)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SceneHookDraw(benchmark::State& state) {
  Scene scene(true);
  scene.doc->SetMode(host::kModePolygons);
  host::View view(1280, 800);
  host::Matrix camera;
  camera.off = {0.5, 0.5, -3.0};
  view.GetCamera().SetMatrix(camera);
  view.GetCamera().SetOrthographic(1.2);
  host::BaseSceneHook* hook = scene.doc->FindSceneHook(plenvora::kSceneHookId);
  auto* data = static_cast<host::SceneHookData*>(hook->GetNodeData(0));
  host::DrawHelp help{scene.doc, {}};
  for (auto _ : state) {
    state.PauseTiming();
    view.DrawBackground();
    state.ResumeTiming();
    benchmark::DoNotOptimize(data->Draw(hook, scene.doc, &view, &help, nullptr, 1));
  }
}
BENCHMARK(BM_SceneHookDraw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
