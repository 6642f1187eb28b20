// One cursor update of the seam tool through the editor (picking, candidate growth, the immediate
// redraw of the view) on a 250,000-quad torus, support::Torus(1000, 250) scaled by 10, in a 1280 x 800
// view seen at an angle. (At scale 1 its points lie closer than the 0.01 mirror tolerance, and mirrors
// are not found.)
// CursorSameEdge: the cursor stays over one edge, so the candidates are kept.
// CursorMovingAlong: every update lands on another edge, so the candidates are grown anew.
// Arg: 0 single edges, 1 loops, 2 loops with all three mirror planes. RedrawOnly: the redraw alone.
// The candidates grow on a Neighbor of the torus that the tool keeps while the mesh stays the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/editor/editor.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "source/plenvora.h"
#include "source/plenvoraids.h"
#include "tests/support/meshes.h"

namespace {

using host::Int32;
using host::Vector;

constexpr int kAround = 1000;
constexpr int kTube = 250;

struct Scene {
  host::Application app;
  host::Editor editor{app};
  host::PolygonObject* object = nullptr;
  host::View* view = nullptr;
  plenvora::Plenvora* tool = nullptr;
  host::DataContainer* settings = nullptr;
  std::vector<host::ScreenPoint> path;  // cursor positions over distinct edges

  Scene() {
    app.GetPlugins().RegisterTool(plenvora::kSeamToolId, "Plenvora", 0, nullptr, "Plenvora",
                                  std::make_unique<plenvora::Plenvora>());
    host::BasePlugin* plugin = app.GetPlugins().Find(plenvora::kSeamToolId, host::PluginKind::kTool);
    tool = static_cast<plenvora::Plenvora*>(plugin->GetToolData());
    settings = plugin->GetToolSettings();
    host::Document* doc = app.GetActiveDocument();
    doc->SetMode(host::kModeEdges);
    support::Mesh mesh = support::Torus(kAround, kTube, 10.0, 3.5);
    object = static_cast<host::PolygonObject*>(
        doc->InsertObject(host::PolygonObject::Create(std::move(mesh.points), std::move(mesh.polygons))));
    doc->SetActiveObject(object);
    view = editor.AddView(1280, 800);
    view->GetCamera().FrameBox({-13.5, -13.5, -3.5}, {13.5, 13.5, 3.5}, {0.3, -0.5, -1.0}, 0.05);
    editor.ActivateTool(plenvora::kSeamToolId);
    // Midpoints of the edges around the ring on the tube's upper side, every fifth segment.
    const Vector* p = object->GetPointR();
    const int j = kTube / 4;
    for (int i = 0; i < kAround; i += 5) {
      host::ScreenPoint s;
      const Vector mid = (p[i * kTube + j] + p[((i + 1) % kAround) * kTube + j]) * 0.5;
      if (view->GetCamera().WorldToScreen(mid, s) && s.x >= 0 && s.y >= 0 && s.x < 1280 && s.y < 800) path.push_back(s);
    }
  }
  void SetMode(int mode) {
    settings->SetInt32(plenvora::kToolSelectionMode, mode == 0 ? 2 : 1);
    for (Int32 id : {plenvora::kToolSymmetryX, plenvora::kToolSymmetryY, plenvora::kToolSymmetryZ})
      settings->SetBool(id, mode == 2);
  }
  Int32 StartEdge() const {
    const auto& candidates = tool->GetCandidateSelection().GetCandidates();
    return candidates.empty() ? -1 : candidates.front().startEdge;
  }
};

Scene& GetScene() {
  static Scene scene;
  return scene;
}

void CursorSameEdge(benchmark::State& state) {
  Scene& scene = GetScene();
  scene.SetMode(static_cast<int>(state.range(0)));
  const host::ScreenPoint at = scene.path.front();
  scene.editor.MoveCursor(scene.view, 0.0, 0.0, 0);
  scene.editor.MoveCursor(scene.view, at.x, at.y, 0);
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.editor.MoveCursor(scene.view, at.x, at.y, 0));
  }
  state.counters["candidate_edges"] = scene.tool->GetCandidateSelection().GetCandidateEdgeCount();
  state.counters["candidates"] = static_cast<double>(scene.tool->GetCandidateSelection().GetCandidates().size());
}

void CursorMovingAlong(benchmark::State& state) {
  Scene& scene = GetScene();
  scene.SetMode(static_cast<int>(state.range(0)));
  size_t next = 0;
  Int32 last = -1;
  double rebuilt = 0;
  double edges = 0;
  const Int32 buildsBefore = scene.tool->GetCandidateSelection().GetNeighborBuildCount();
  for (auto _ : state) {
    const host::ScreenPoint at = scene.path[next];
    next = (next + 1) % scene.path.size();
    benchmark::DoNotOptimize(scene.editor.MoveCursor(scene.view, at.x, at.y, 0));
    const Int32 start = scene.StartEdge();
    rebuilt += start != last ? 1 : 0;
    last = start;
    edges += scene.tool->GetCandidateSelection().GetCandidateEdgeCount();
  }
  const double n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
  state.counters["new_start_edge"] = rebuilt / n;  // share of updates that grew candidates anew
  state.counters["candidate_edges"] = edges / n;
  // Neighbor builds over the whole mesh while moving; the mesh does not change, so 0 once built.
  state.counters["neighbor_builds"] = scene.tool->GetCandidateSelection().GetNeighborBuildCount() - buildsBefore;
}

// For reference: the redraw alone that every cursor update ends with.
void RedrawOnly(benchmark::State& state) {
  Scene& scene = GetScene();
  for (auto _ : state) benchmark::DoNotOptimize(scene.editor.RedrawViews(host::kRedrawActiveNow));
}

BENCHMARK(RedrawOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorSameEdge)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(CursorMovingAlong)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
