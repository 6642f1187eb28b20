// Packing (the unwrapping library's Pack) of many islands of mixed shapes and sizes, and of a large
// torus in a few big islands: time, packing efficiency, overlap and peak memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include <plenvora/plenvora.h>

#include "tests/support/meshes.h"

namespace {

using host::Float;
using host::Int32;
using host::UvwRecord;
using host::Vector;

struct Layout {
  support::Mesh mesh;
  std::vector<UvwRecord> uvw;  // v downwards, as the generators below lay the islands out
};

// A layout as the unwrapping library takes it: the polygons' corners and one UV per corner, v upwards.
// The library turns v back into the host's 1 - v, which can differ from the generated value in its
// last bit; the packer's search is that sensitive, so efficiencies differ a little from a packing of
// the generated records themselves.
struct LibraryLayout {
  std::vector<plenvora::Point3> points;
  std::vector<std::int32_t> corners;
  std::vector<std::int32_t> cornerCounts;
  std::vector<plenvora::Uv> uvs;

  explicit LibraryLayout(const Layout& layout) {
    for (const Vector& p : layout.mesh.points) points.push_back({p.x, p.y, p.z});
    for (std::size_t p = 0; p < layout.mesh.polygons.size(); ++p) {
      const int n = layout.mesh.polygons[p].IsTriangle() ? 3 : 4;
      for (int c = 0; c < n; ++c) {
        corners.push_back(layout.mesh.polygons[p][c]);
        uvs.push_back({layout.uvw[p][c].x, 1.0 - layout.uvw[p][c].y});
      }
      cornerCounts.push_back(n);
    }
  }
  plenvora::Mesh Mesh() const { return {points, corners, cornerCounts}; }
};

plenvora::Quality Measured(const LibraryLayout& layout, std::span<const plenvora::Uv> uvs,
                           const plenvora::QualityOptions& options = {}) {
  plenvora::Quality quality;
  plenvora::Measure(layout.Mesh(), uvs, &quality, options);
  return quality;
}

// A patch of nx x ny quads (some dropped to make L and C shapes), its UVs turned and scaled.
void AddPatch(Layout& layout, int nx, int ny, Float width, Float height, Float uvScale, Float uvTurn, int shape) {
  const Int32 base = layout.mesh.PointCount();
  const Float z = static_cast<Float>(layout.mesh.polygons.size());
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) layout.mesh.points.push_back({width * i / nx, height * j / ny, z});
  auto uvOf = [&](Int32 point) {
    const Vector& p = layout.mesh.points[point];
    return Vector{uvScale * (std::cos(uvTurn) * p.x - std::sin(uvTurn) * p.y) + z,
                  uvScale * (std::sin(uvTurn) * p.x + std::cos(uvTurn) * p.y), 0.0};
  };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      bool keep = true;
      if (shape == 1) keep = i == 0 || j == 0;                   // L
      if (shape == 2) keep = !(i >= 1 && j >= 1 && j < ny - 1);  // C
      if (!keep) continue;
      Int32 a = base + j * (nx + 1) + i;
      host::Polygon poly{a, a + 1, a + nx + 2, a + nx + 1};
      layout.mesh.polygons.push_back(poly);
      layout.uvw.push_back({uvOf(poly.a), uvOf(poly.b), uvOf(poly.c), uvOf(poly.d)});
    }
  }
}

// `count` islands: a third cut from a torus in blocks of its (around, tube) parameter grid, the
// rest rectangles, L and C shapes of 1 to 6 quads a side and mixed sizes.
Layout MixedIslands(int count) {
  Layout layout;
  const int blocks = count / 3;
  const int around = 4 * std::max(1, blocks / 6);
  const int tube = 24;
  support::Mesh torus = support::Torus(around, tube);
  layout.mesh = torus;
  layout.uvw.resize(torus.polygons.size());
  // (around, tube) angles of each corner, unwrapped within the polygon; blocks of 4 x 4 quads.
  const Float major = 1.0;
  for (size_t p = 0; p < torus.polygons.size(); ++p) {
    Float us[4];
    Float vs[4];
    for (int c = 0; c < 4; ++c) {
      const Vector& q = torus.points[torus.polygons[p][c]];
      us[c] = std::atan2(q.y, q.x) + std::numbers::pi;
      vs[c] = std::atan2(q.z, std::hypot(q.x, q.y) - major) + std::numbers::pi;
    }
    const Float uTop = *std::max_element(us, us + 4);
    const Float vTop = *std::max_element(vs, vs + 4);
    Float uSum = 0.0;
    Float vSum = 0.0;
    for (int c = 0; c < 4; ++c) {
      if (us[c] < uTop - std::numbers::pi) us[c] += 2.0 * std::numbers::pi;
      if (vs[c] < vTop - std::numbers::pi) vs[c] += 2.0 * std::numbers::pi;
      uSum += us[c];
      vSum += vs[c];
    }
    const int bu = static_cast<int>(std::floor(uSum / 4.0 / (2.0 * std::numbers::pi) * around / 4.0));
    const int bv = static_cast<int>(std::floor(vSum / 4.0 / (2.0 * std::numbers::pi) * tube / 4.0));
    const Float block = static_cast<Float>(bu * tube + bv);
    for (int c = 0; c < 4; ++c) layout.uvw[p][c] = {us[c] + 10.0 * block, vs[c], 0.0};
  }
  std::mt19937 random(7);
  std::uniform_int_distribution<int> quads(1, 6);
  std::uniform_real_distribution<Float> size(0.2, 2.0);
  std::uniform_real_distribution<Float> turn(0.0, 2.0 * std::numbers::pi);
  std::uniform_int_distribution<int> shape(0, 2);
  const LibraryLayout blocked(layout);
  const int islands = Measured(blocked, blocked.uvs, {.overlapResolution = 0}).islandCount;
  for (int i = islands; i < count; ++i) {
    int nx = quads(random);
    int ny = std::max(3, quads(random));
    AddPatch(layout, nx, ny, size(random), size(random), 1.0, turn(random), nx >= 2 ? shape(random) : 0);
  }
  return layout;
}

// A torus of around x tube quads cut into blocks x blocks islands along its parameter grid, UVs
// the grid's arc lengths: every island a rectangle of many quads.
Layout TorusBlocks(int around, int tube, int blocksAround, int blocksTube) {
  Layout layout;
  const Float major = 1.0;
  const Float minor = 0.35;
  layout.mesh = support::Torus(around, tube, major, minor);
  layout.uvw.resize(layout.mesh.polygons.size());
  const int du = around / blocksAround;
  const int dv = tube / blocksTube;
  for (int i = 0; i < around; ++i) {
    for (int j = 0; j < tube; ++j) {
      const Float block = static_cast<Float>((i / du) * blocksTube + j / dv);
      const int is[4] = {i, i + 1, i + 1, i};
      const int js[4] = {j, j, j + 1, j + 1};
      UvwRecord& record = layout.uvw[static_cast<size_t>(i) * tube + j];
      for (int c = 0; c < 4; ++c) {
        record[c] = {2.0 * std::numbers::pi * major * is[c] / around + 10.0 * block,
                     2.0 * std::numbers::pi * minor * js[c] / tube, 0.0};
      }
    }
  }
  return layout;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void Run(benchmark::State& state, const Layout& generated, const plenvora::PackOptions& options) {
  const LibraryLayout input(generated);
  const plenvora::Mesh mesh = input.Mesh();
  std::vector<plenvora::Uv> uvs;
  bool ok = true;
  for (auto _ : state) {
    uvs = input.uvs;
    ok = plenvora::Pack(mesh, uvs, options) == plenvora::Status::kOk;
    benchmark::DoNotOptimize(uvs.data());
  }
  if (!ok) state.SkipWithError("the islands were not packed");
  const plenvora::Quality q = Measured(input, uvs);
  state.counters["islands"] = q.islandCount;
  state.counters["efficiency"] = q.packingEfficiency;
  state.counters["overlap"] = q.overlapFraction;
  state.counters["outside"] = q.outsideArea;
  state.counters["peak_rss_mb"] = static_cast<Float>(PeakRssKb()) / 1024.0;
}

void Realign(benchmark::State& state, int count, plenvora::PackOptions options) {
  Run(state, MixedIslands(count), options);
}

// 200,000 quads in 50 rectangular islands of 4,000 quads.
void TorusRealign(benchmark::State& state, plenvora::PackOptions options) {
  Run(state, TorusBlocks(500, 400, 10, 5), options);
}

// Gaps sized for the island count: 0.005 (5 texels at 1K) for 100 islands, 0.002 for 1,000.
plenvora::PackOptions Options(Float spacing, bool preserve, Float effort, plenvora::Packer packer) {
  plenvora::PackOptions o;
  o.spacing = spacing;
  o.rotation = preserve ? plenvora::Rotation::kKeep : plenvora::Rotation::kSmallestRectangleOrQuarterTurns;
  o.effort = effort;
  o.packer = packer;
  return o;
}

constexpr plenvora::Packer kShapes = plenvora::Packer::kShapes;
constexpr plenvora::Packer kRectangles = plenvora::Packer::kRectangles;

BENCHMARK_CAPTURE(Realign, islands100, 100, Options(0.005, false, 0.5, kShapes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Realign, islands100_wide_spacing, 100, Options(0.02, false, 0.5, kShapes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Realign, islands1000, 1000, Options(0.002, false, 0.5, kShapes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Realign, islands1000_effort0, 1000, Options(0.002, false, 0.0, kShapes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Realign, islands1000_effort1, 1000, Options(0.002, false, 1.0, kShapes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Realign, islands1000_preserve, 1000, Options(0.002, true, 0.5, kShapes))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Realign, islands1000_rectangles, 1000, Options(0.002, false, 0.5, kRectangles))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TorusRealign, torus200k_islands50, Options(0.02, false, 0.5, kShapes))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
