// The seam tag's updates on a 500 x 500 quad grid (250,000 quads) that seam lines every 50 quads
// cut into islands of 2,500 quads, except for the centre, where the four middle blocks form one
// island of 100 x 100 quads (97 islands in all). A seam loop around the 50 x 50 block in the middle
// of that island (1 % of the polygons) lacks its last edge.
//
// - BM_FullUpdate: islands built from the closed loop and every island unwrapped (98 islands).
// - BM_UpdateSeamsClosingTheLoop: the edge that closes the loop; the centre island splits and only
//   its two parts (10,000 quads) are relaxed.
// - BM_RealignShare: Realign alone, as the unwrap run calls it, on the same layout; it runs over all
//   islands in both updates, so subtract it from each to compare the paths.
// - BM_SceneHookDraw: the scene hook drawing the islands and seams into a 1280 x 800 view.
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
constexpr int kBlock = 50;        // island side outside the centre
constexpr int kCentreLow = 200;   // the centre island is kCentreLow .. kCentreHigh - 1 both ways
constexpr int kCentreHigh = 300;
constexpr int kLow = 225;         // the loop's block is kLow .. kHigh - 1 in both directions
constexpr int kHigh = 275;

Int32 Poly(int i, int j) {
  return j * kSide + i;
}
bool InCentre(int k) {
  return k >= kCentreLow && k < kCentreHigh;
}

// Seam lines every kBlock quads in both directions, left open across the centre island.
std::vector<Int32> IslandLines() {
  std::vector<Int32> edges;
  for (int line = kBlock; line < kSide; line += kBlock) {
    const bool throughCentre = line > kCentreLow && line < kCentreHigh;
    for (int k = 0; k < kSide; ++k) {
      if (throughCentre && InCentre(k)) continue;
      edges.push_back(host::EdgeIndex(Poly(line - 1, k), 1));  // between columns line - 1 and line
      edges.push_back(host::EdgeIndex(Poly(k, line - 1), 2));  // between rows line - 1 and line
    }
  }
  return edges;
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
    std::vector<Int32> seams = IslandLines();
    std::vector<Int32> loop = Loop();
    if (!closed) loop.pop_back();
    seams.insert(seams.end(), loop.begin(), loop.end());
    obj->SetEdgeSelection(plenvora::test::EdgesWithTwins(*obj, seams));
    tag->FullUpdate();
  }
  host::DataContainer& TagData() { return obj->GetFirstTag(plenvora::kSeamTagId)->GetDataInstance(); }
  double IslandCount() { return static_cast<double>(plenvora::test::StoredIslands(*obj).size()); }
};

void BM_FullUpdate(benchmark::State& state) {
  Scene scene(true);
  for (auto _ : state) scene.tag->FullUpdate();
  state.counters["islands"] = scene.IslandCount();
  state.counters["relaxedQuads"] = kSide * kSide;
}
BENCHMARK(BM_FullUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UpdateSeamsClosingTheLoop(benchmark::State& state) {
  Scene scene(false);
  const double islandsBefore = scene.IslandCount();
  const host::DataContainer open = scene.TagData();
  const std::vector<Int32> closing{Loop().back()};
  for (auto _ : state) {
    state.PauseTiming();
    scene.TagData() = open;
    state.ResumeTiming();
    scene.tag->UpdateSeams(closing, {});
  }
  state.counters["islandsBefore"] = islandsBefore;
  state.counters["islands"] = scene.IslandCount();
  state.counters["relaxedQuads"] = (kCentreHigh - kCentreLow) * (kCentreHigh - kCentreLow);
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
  state.counters["islands"] = scene.IslandCount();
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
