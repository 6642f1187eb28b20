// One cursor update of an edge-picking tool on a 250,000-quad grid in a 1280 x 800 view:
// ViewportSelect Init and the nearest-edge query (with the view's pick cache warm, after a camera
// move, after a mesh change), the synchronous redraw of the active view, and the whole update.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "host/editor/editor.h"
#include "host/editor/viewportselect.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "tests/support/meshes.h"

namespace {

using host::Float;
using host::Int32;
using host::Int64;

constexpr Int32 kToolId = 1000;
constexpr Int32 kWidth = 1280;
constexpr Int32 kHeight = 800;

// What an edge tool does under the cursor: pick, keep the edge, redraw the active view at once,
// and draw the edge and a circle in its pass.
class PickTool : public host::ToolData {
 public:
  bool GetCursorInfo(host::Document* document, host::DataContainer&, host::View* view, Float x, Float y,
                     host::DataContainer&) override {
    host::ViewportSelect select;
    if (select.Init(view->GetWidth(), view->GetHeight(), view, document->GetActiveObject(), host::kViewportSelectEdges,
                    true, 0)) {
      auto hit = select.GetNearestEdge(document->GetActiveObject(), static_cast<Int32>(x), static_cast<Int32>(y), 10);
      edge = hit ? hit->index : -1;
    }
    cursorX = x;
    cursorY = y;
    host::RedrawViews(host::kRedrawActiveNow);
    return true;
  }
  Int32 Draw(host::Document* document, host::DataContainer&, host::View* view, host::DrawHelp*, host::ThreadHandle*,
             Int32 flags) override {
    if (flags != host::kDrawPassTool) return host::kToolDrawNone;
    auto* object = host::ToPolygonObject(document->GetActiveObject());
    if (object != nullptr && edge >= 0) {
      const host::Polygon& p = object->GetPolygonR()[edge / 4];
      view->SetMatrix(object->GetGlobalMatrix(), 6);
      view->SetPen(host::GetViewportColour(host::kViewportColourHighlight));
      view->DrawLine(object->GetPointR()[p[edge % 4]], object->GetPointR()[p[(edge % 4 + 1) % 4]],
                     host::kLineDepthTest);
    }
    view->DrawCircle2D(static_cast<Int32>(cursorX), static_cast<Int32>(cursorY), 10.0);
    return host::kToolDrawNone;
  }
  Int32 edge = -1;
  Float cursorX = 0.0;
  Float cursorY = 0.0;
};

struct Scene {
  host::Application app;
  host::Editor editor{app};
  host::PolygonObject* object = nullptr;
  host::View* view = nullptr;

  Scene() {
    support::Mesh mesh = support::Grid(500, 500, 4.0, 4.0);
    host::Document* doc = app.GetActiveDocument();
    object = static_cast<host::PolygonObject*>(
        doc->InsertObject(host::PolygonObject::Create(std::move(mesh.points), std::move(mesh.polygons))));
    doc->SetActiveObject(object);
    view = editor.AddView(kWidth, kHeight);
    view->GetCamera().FrameBox({0.0, 0.0, 0.0}, {4.0, 4.0, 0.0}, {0.3, -0.5, 1.0}, 0.05);
    host::RegisterToolPlugin(kToolId, "pick", 0, nullptr, "", std::make_unique<PickTool>());
    editor.ActivateTool(kToolId);
  }
  bool Pick(Int32 x, Int32 y) {
    host::ViewportSelect select;
    if (!select.Init(kWidth, kHeight, view, object, host::kViewportSelectEdges, true, 0)) return false;
    return select.GetNearestEdge(object, x, y, 10).has_value();
  }
};

// Arg 0: nothing changed since the last pick. Arg 1: the camera moved. Arg 2: the mesh changed.
void BM_PickEdge(benchmark::State& state) {
  Scene scene;
  host::Matrix camera = scene.view->GetCamera().GetMatrix();
  Int32 step = 0;
  Int64 found = 0;
  scene.Pick(640, 400);
  for (auto _ : state) {
    if (state.range(0) == 1) {
      host::Matrix m = camera;
      m.off.x += (step++ % 2 + 1) * 1e-3;  // always a change
      scene.view->GetCamera().SetMatrix(m);
    } else if (state.range(0) == 2) {
      scene.object->SetDirty(host::kDirtyData);
    }
    found += scene.Pick(640 + step % 7, 400) ? 1 : 0;
  }
  benchmark::DoNotOptimize(found);
  state.counters["rebuilds"] = benchmark::Counter(
      static_cast<double>(scene.view->GetEdgePickCache().GetRebuildCount() - 1), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PickEdge)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The synchronous redraw of the active view: background, the shaded mesh, the tool's passes.
void BM_RedrawActiveView(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) benchmark::DoNotOptimize(scene.editor.RedrawViews(host::kRedrawActiveNow));
}
BENCHMARK(BM_RedrawActiveView)->Unit(benchmark::kMillisecond);

// One whole cursor update through the editor: the tool picks (cache warm) and redraws.
void BM_CursorUpdate(benchmark::State& state) {
  Scene scene;
  scene.editor.MoveCursor(scene.view, 600.0, 400.0, 0);  // the first pick prepares the cache
  Int32 step = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(scene.editor.MoveCursor(scene.view, 600.0 + (step++ % 50), 400.0, 0));
  }
  state.counters["rebuilds"] = benchmark::Counter(
      static_cast<double>(scene.view->GetEdgePickCache().GetRebuildCount() - 1), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CursorUpdate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
