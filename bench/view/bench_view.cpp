// Viewport drawing and picking on a 250,000-quad mesh at 1280 x 800.
// Arg 0: support::Grid(500, 500) seen at an angle. Arg 1: support::Torus(1000, 250), closed.
#include <benchmark/benchmark.h>

#include <vector>

#include "host/view/picking.h"
#include "host/view/view.h"
#include "tests/support/meshes.h"

namespace {

using host::Int32;
using host::Vector;

// One mesh, its colours and its own view, set up once so that the benchmarks time only drawing or
// picking. The view keeps its picture, matrix, pen and transparency from one call to the next, so
// the order of the Draw calls matters.
struct Scene {
  support::Mesh mesh;
  host::Matrix object;
  host::View view{1280, 800};
  std::vector<Vector> colours;  // one per polygon, as island fills use them

  explicit Scene(int kind) {
    mesh = kind == 0 ? support::Grid(500, 500, 4.0, 4.0) : support::Torus(1000, 250);
    // The bounds start from the first point, so the mesh must not be empty.
    Vector lo = mesh.points[0], hi = mesh.points[0];
    for (const Vector& p : mesh.points) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    view.GetCamera().FrameBox(lo, hi, {0.3, -0.5, 1.0}, 0.05);
    for (Int32 p = 0; p < mesh.PolygonCount(); ++p) {
      // Runs of 97 polygons share a colour, and the low three bits of k choose 1.0 or 0.25 per
      // channel: p = 500 gives k = 5, hence (1.0, 0.25, 1.0).
      Int32 k = (p / 97) % 16;
      colours.push_back({(k & 1) ? 1.0 : 0.25, (k & 2) ? 1.0 : 0.25, (k & 4) ? 1.0 : 0.25});
    }
  }

  void DrawShaded() {
    view.DrawBackground();
    view.DrawMesh(mesh.points.data(), mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount(), object);
  }
  void DrawFill() {
    view.SetMatrix(object, 0);
    view.SetTransparency(-200);
    for (Int32 p = 0; p < mesh.PolygonCount(); ++p) {
      const host::Polygon& poly = mesh.polygons[p];
      Vector points[4] = {mesh.points[poly.a], mesh.points[poly.b], mesh.points[poly.c], mesh.points[poly.d]};
      Vector c[4] = {colours[p], colours[p], colours[p], colours[p]};
      view.DrawPolygon(points, c, !poly.IsTriangle());
    }
    // Transparency is state of the view, so it goes back to 0 before anything else is drawn.
    view.SetTransparency(0);
  }
  // Side 0 of every tenth row of polygons and side 1 of every tenth column: seams of width 3.
  int DrawSeams(int every) {
    int lines = 0;
    view.SetMatrix(object, 6);
    view.SetPen({45.0 / 255.0, 1.0, 45.0 / 255.0});
    view.SetDrawParameter(host::kDrawParameterLineWidth, 3.0);
    for (Int32 p = 0; p < mesh.PolygonCount(); ++p) {
      const host::Polygon& poly = mesh.polygons[p];
      // A run of 500 polygons is one row of the grid, but two rings of 250 on the torus. With
      // every = 10, each of the two tests passes for 25,000 of the 250,000 polygons, 50,000 lines
      // in all; with every = 1 it is 500,000.
      if ((p / 500) % every == 0) {
        view.DrawLine(mesh.points[poly.a], mesh.points[poly.b], host::kLineDepthTest);
        ++lines;
      }
      if ((p % 500) % every == 0) {
        view.DrawLine(mesh.points[poly.b], mesh.points[poly.c], host::kLineDepthTest);
        ++lines;
      }
    }
    view.ResetMatrix();
    return lines;
  }
  // The caller picks the key that stands for this mesh in an EdgePickCache. The mesh stays as the
  // constructor built it, so repeating a key is valid.
  host::PickMesh Pick(host::UInt64 key) const {
    return {mesh.points.data(), mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount(), object, key};
  }
};

Scene& GetScene(int kind) {
  // The first call builds both scenes, whichever kind is asked for. Callers fetch the scene ahead
  // of their timed loop, which keeps that cost out of the results.
  static Scene grid(0), torus(1);
  return kind == 0 ? grid : torus;
}

void BM_DrawShaded(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  for (auto _ : state) scene.DrawShaded();
}
BENCHMARK(BM_DrawShaded)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrawTransparentFill(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  scene.DrawShaded();
  for (auto _ : state) scene.DrawFill();
}
BENCHMARK(BM_DrawTransparentFill)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_DrawSeamLines(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  // The seam lines are depth-tested, so the mesh has to be in the view first; one untimed drawing
  // serves all iterations.
  scene.DrawShaded();
  int lines = 0;
  for (auto _ : state) lines = scene.DrawSeams(10);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_DrawSeamLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every edge as a width-3 line: the worst case of a fully seamed mesh.
void BM_DrawAllEdgeLines(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  scene.DrawShaded();
  int lines = 0;
  for (auto _ : state) lines = scene.DrawSeams(1);
  state.counters["lines"] = lines;
}
BENCHMARK(BM_DrawAllEdgeLines)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What the scene hook and the editor draw per frame: background, object, island fill, seams.
void BM_DrawFrame(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // DrawShaded comes first because it repaints the background, which would wipe out the fill and
    // the seams.
    scene.DrawShaded();
    scene.DrawFill();
    scene.DrawSeams(10);
  }
}
BENCHMARK(BM_DrawFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A new mesh key every time: topology, depth render and binning are all built.
void BM_PickFirst(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  // The cache outlives the pickers made in the loop, so it is the changing key that forces the
  // rebuild, not an empty cache.
  host::EdgePickCache cache;
  host::UInt64 key = 1;
  for (auto _ : state) {
    host::EdgePicker picker;
    bool ok = picker.Init(scene.view, cache, scene.Pick(key++), true);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(picker.GetNearestEdge(640, 400, 10));
  }
}
BENCHMARK(BM_PickFirst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The camera moved: depth render and binning again, topology kept.
void BM_PickAfterCameraMove(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  host::EdgePickCache cache;
  host::EdgePicker picker;
  // This untimed Init builds the topology for key 1, which the loop then reuses.
  picker.Init(scene.view, cache, scene.Pick(1), true);
  host::Float fov = scene.view.GetCamera().GetFieldOfView();
  int flip = 0;
  for (auto _ : state) {
    // The field of view alternates between 1.001 times its value (odd flip) and the value itself
    // (even flip), so it differs from the previous Init every time without drifting.
    scene.view.GetCamera().SetPerspective(fov * ((++flip & 1) ? 1.001 : 1.0));
    benchmark::DoNotOptimize(picker.Init(scene.view, cache, scene.Pick(1), true));
    benchmark::DoNotOptimize(picker.GetNearestEdge(640, 400, 10));
  }
  // The scene is shared with the other benchmarks, and an odd number of iterations would leave the
  // widened view behind.
  scene.view.GetCamera().SetPerspective(fov);
}
BENCHMARK(BM_PickAfterCameraMove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A cursor move: Init finds the cache current and the pick only looks at nearby bins.
void BM_PickCached(benchmark::State& state) {
  Scene& scene = GetScene(static_cast<int>(state.range(0)));
  host::EdgePickCache cache;
  host::EdgePicker warm;
  warm.Init(scene.view, cache, scene.Pick(1), true);
  Int32 x = 300, y = 200;
  for (auto _ : state) {
    host::EdgePicker picker;
    benchmark::DoNotOptimize(picker.Init(scene.view, cache, scene.Pick(1), true));
    benchmark::DoNotOptimize(picker.GetNearestEdge(x, y, 10));
    // The cursor jumps about the middle of the view: x runs 300, 607, 914, 541 and stays within
    // 300 to 979, y runs 200, 403, 206, 409 and stays within 200 to 599.
    x = 300 + (x + 7) % 680;
    y = 200 + (y + 3) % 400;
  }
  // The cache belongs to this run, so the count takes in the warm-up Init and should not grow with
  // the iterations.
  state.counters["rebuilds"] = static_cast<double>(cache.GetRebuildCount());
}
BENCHMARK(BM_PickCached)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

// This defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
