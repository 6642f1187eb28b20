// A seam click in the studio's session on a 200,000-quad torus (1000 x 200 quads, the primitive's
// seams: one island): the click adds an edge or an edge loop through the editor, the seam tag
// rebuilds the islands it touches, relaxes them again and realigns the layout, and the views
// redraw. Each iteration is one click; the pointer's move to the edge and the undo that restores
// the mesh for the next click are not timed.
//
// loop   0: one edge (inside the island: its chart stays as it was), 1: the edge's loop (it parts
//        the island in two)
// fresh  0: the same edge every time, 1: another edge every time, so that no island after the
//        click was relaxed before in the session
#include <benchmark/benchmark.h>

#include "apps/studio/session.h"
#include "host/view/view.h"

namespace {

void BM_SeamClickOnTorus(benchmark::State& state) {
  studio::Session session;
  if (!session.Start(PLENVORA_PLUGIN_FOLDER, 1280, 800).Ok()) {
    state.SkipWithError("the session does not start");
    return;
  }
  cli::PrimitiveOptions options;
  options.torus.around = 1000;
  options.torus.tubeAround = 200;
  if (!session.OpenPrimitive(cli::PrimitiveKind::kTorus, options).Ok()) {
    state.SkipWithError("the torus does not open");
    return;
  }
  studio::ToolSettings tool = session.GetToolSettings();
  tool.selectionMode = static_cast<host::Int32>(state.range(0));
  session.SetToolSettings(tool);
  const bool fresh = state.range(1) != 0;
  const host::View& view = session.GetView();
  int click = 0;
  for (auto _ : state) {
    // The pointer comes to the edge before the click, as a user's does: after an undo the tool has
    // no candidate under it, and a click on nothing clears the seams.
    state.PauseTiming();
    const host::Float along = fresh ? 0.3 + 0.08 * click : 0.5;
    host::Float x = 0.0, y = 0.0;
    if (!session.FindVisibleEdge(along * view.GetWidth(), 0.5 * view.GetHeight(), x, y)) {
      state.SkipWithError("no edge shows");
      return;
    }
    session.MoveCursor(x, y, 0);
    const host::Int32 seams = session.GetSeamEdgeCount();
    state.ResumeTiming();
    session.Click(x, y, 0);
    state.PauseTiming();
    if (session.GetSeamEdgeCount() <= seams) {
      state.SkipWithError("the click added no seam");
      return;
    }
    state.counters["islands"] = session.GetIslandCount();
    session.Undo();
    ++click;
    state.ResumeTiming();
  }
  state.counters["quads"] = session.GetPolygonCount();
}
BENCHMARK(BM_SeamClickOnTorus)
    ->ArgNames({"loop", "fresh"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
