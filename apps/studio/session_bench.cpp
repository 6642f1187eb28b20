// A seam click in the studio's session on a 200,000-quad torus (1000 x 200 quads, the primitive's
// seams: one island): the click adds an edge loop through the editor, the seam tag rebuilds the
// islands the loop touches, relaxes them again and realigns the layout, and the views redraw.
// Each iteration is one click; the undo that restores the mesh for the next one is not timed.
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
  tool.selectionMode = static_cast<host::Int32>(state.range(0));  // 0 one edge, 1 a loop
  session.SetToolSettings(tool);
  host::Float x = 0.0, y = 0.0;
  const host::View& view = session.GetView();
  if (!session.FindVisibleEdge(0.5 * view.GetWidth(), 0.5 * view.GetHeight(), x, y)) {
    state.SkipWithError("no edge shows");
    return;
  }
  session.MoveCursor(x, y, 0);
  for (auto _ : state) {
    session.Click(x, y, 0);
    state.PauseTiming();
    state.counters["islands"] = session.GetIslandCount();
    session.Undo();
    state.ResumeTiming();
  }
  state.counters["quads"] = session.GetPolygonCount();
}
BENCHMARK(BM_SeamClickOnTorus)->ArgName("loop")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
