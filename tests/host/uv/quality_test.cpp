#include "host/uv/quality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host/core/workers.h"
#include "tests/support/layout.h"
#include "tests/support/meshes.h"

namespace {

using host::Float;
using host::UvwRecord;
using host::Vector;

using support::Layout;

// A grid whose UV at each point is uv(point); w is left 0.
Layout MappedGrid(int nx, int ny, Float width, Float height, const std::function<Vector(const Vector&)>& uv) {
  Layout layout;
  layout.mesh = support::Grid(nx, ny, width, height);
  for (const host::Polygon& poly : layout.mesh.polygons) {
    UvwRecord r;
    for (int c = 0; c < 4; ++c) r[c] = uv(layout.mesh.points[poly[c]]);
    layout.uvw.push_back(r);
  }
  return layout;
}

struct MapCase {
  std::string name;
  std::function<Vector(const Vector&)> uv;
  Float angleMean;
  Float angleP95;
  Float areaMean;
  Float efficiency;
  Float outside;
};

class QualityOfMaps : public testing::TestWithParam<MapCase> {};

// A 2 x 1 patch over [0,2] x [0,1] mapped in known ways.
TEST_P(QualityOfMaps, MeasuresKnownDistortion) {
  const MapCase& c = GetParam();
  Layout layout = MappedGrid(2, 1, 2.0, 1.0, c.uv);
  const host::LayoutQuality q = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
  ASSERT_EQ(q.islandCount, 1);
  EXPECT_EQ(q.triangleCount, 4);
  EXPECT_EQ(q.flippedTriangles, 0);
  EXPECT_EQ(q.degenerateTriangles, 0);
  EXPECT_NEAR(q.angleDistortionMean, c.angleMean, 1e-9);
  EXPECT_NEAR(q.angleDistortionP95, c.angleP95, 1e-9);
  EXPECT_NEAR(q.areaDistortionMean, c.areaMean, 1e-9);
  EXPECT_NEAR(q.packingEfficiency, c.efficiency, 1e-9);
  EXPECT_NEAR(q.outsideArea, c.outside, 1e-9);
  EXPECT_EQ(q.overlapFraction, 0.0);
  EXPECT_NEAR(q.islands[0].surfaceArea, 2.0, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Maps, QualityOfMaps,
                         testing::Values(
                             // Turned by 90 degrees, halved and moved: no distortion, half the square covered.
                             MapCase{"turned_similarity",
                                     [](const Vector& p) {
                                       return Vector{0.5 * (1.0 - p.y) + 0.25, 0.5 * p.x, 0.0};
                                     },
                                     1.0, 1.0, 0.0, 0.5, 0.0},
                             // Uniformly scaled and half outside the square: conformal, no area distortion.
                             MapCase{"scaled",
                                     [](const Vector& p) {
                                       return Vector{p.x * 0.5 + 0.5, p.y * 0.5, 0.0};
                                     },
                                     1.0, 1.0, 0.0, 0.25, 0.25},
                             // The right quad stretched threefold in u: sigma ratios 1 and 3; sigma1 sigma2 is 1 and 3
                             // against the island's 2, so |ln| is ln 2 and ln 1.5.
                             MapCase{"stretched",
                                     [](const Vector& p) {
                                       Float u = p.x <= 1.0 ? p.x : 1.0 + 3.0 * (p.x - 1.0);
                                       return Vector{u * 0.25, p.y * 0.25, 0.0};
                                     },
                                     2.0, 3.0, 0.5 * (std::log(2.0) + std::log(1.5)), 0.25, 0.0}),
                         [](const testing::TestParamInfo<MapCase>& param) { return param.param.name; });

TEST(Quality, CountsFlippedAgainstTheIslandsMajority) {
  // Points at x = 0, 1, 2, 3 go to u = 0, 2, 1, 3: the middle quad folds back.
  Layout layout = MappedGrid(3, 1, 3.0, 1.0, [](const Vector& p) {
    const Float u[4] = {0.0, 2.0, 1.0, 3.0};
    return Vector{u[static_cast<int>(std::lround(p.x))] / 3.0, p.y, 0.0};
  });
  const host::LayoutQuality q = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
  ASSERT_EQ(q.islandCount, 1);
  EXPECT_EQ(q.flippedTriangles, 2);
  EXPECT_EQ(q.islands[0].flippedTriangles, 2);
  // The fold makes the outer quads overlap, but that is one island, not an overlap between islands.
  EXPECT_EQ(q.overlapFraction, 0.0);
}


// One quad whose UVs are a dart, reflex at b: sound when split along b-d, one triangle flipped
// when split along a-c. The quad is judged split as Relax splits it, along its shorter diagonal in
// 3D, so the same UVs are sound on one quad and flipped on the other.
TEST(Quality, QuadsAreJudgedAlongTheDiagonalRelaxSplitsThem) {
  struct Case {
    const char* name;
    Vector c;  // the 3D corner opposite a, the others at (0,0), (1,0) and (0,1)
    int flipped;
  };
  const Case cases[] = {
      {"shorter diagonal b-d", {1.5, 1.5, 0.0}, 0},
      {"shorter diagonal a-c", {0.6, 0.6, 0.0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout;
    layout.mesh.points = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, c.c, {0.0, 1.0, 0.0}};
    layout.mesh.polygons = {{0, 1, 2, 3}};
    layout.uvw = {{{0.0, 0.0, 0.0}, {0.4, 0.6, 0.0}, {1.0, 1.0, 0.0}, {0.0, 1.0, 0.0}}};
    const host::LayoutQuality q = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
    EXPECT_EQ(q.triangleCount, 2);
    EXPECT_EQ(q.degenerateTriangles, 0);
    EXPECT_EQ(q.flippedTriangles, c.flipped);
  }
}
TEST(Quality, DegenerateAndNonFiniteTrianglesAreCountedAndLeftOut) {
  Layout layout = MappedGrid(3, 1, 3.0, 1.0, [](const Vector& p) { return Vector{p.x / 3.0, p.y / 3.0, 0.0}; });
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  layout.uvw[0] = {};                 // every UV at the origin: two degenerate triangles
  layout.uvw[2].c = {nan, 0.5, 0.0};  // a NaN corner in both halves of the quad
  layout.mesh.points.push_back({1e300, 1e300, 1e300});
  layout.mesh.polygons.push_back({layout.mesh.PointCount() - 1, 0, 1, 1});  // 3D area beyond Float
  layout.uvw.push_back({{0.1, 0.1, 0}, {0.2, 0.1, 0}, {0.1, 0.2, 0}, {}});
  const host::LayoutQuality q = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
  EXPECT_EQ(q.triangleCount, 7);
  EXPECT_EQ(q.degenerateTriangles, 5);
  for (Float v : {q.angleDistortionMean, q.angleDistortionP95, q.areaDistortionMean, q.packingEfficiency, q.outsideArea,
                  q.overlapFraction}) {
    EXPECT_TRUE(std::isfinite(v));
  }
  EXPECT_NEAR(q.angleDistortionMean, 1.0, 1e-6);
}

TEST(Quality, OverlapOfTwoCoincidentIslands) {
  // Two separate quads with the same UVs [0.25, 0.75]^2.
  Layout layout;
  layout.mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  layout.mesh.polygons = {{0, 1, 2, 3}, {4, 5, 6, 7}};
  const UvwRecord square{{0.25, 0.25, 0}, {0.75, 0.25, 0}, {0.75, 0.75, 0}, {0.25, 0.75, 0}};
  layout.uvw = {square, square};
  host::LayoutQuality q = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
  EXPECT_EQ(q.islandCount, 2);
  EXPECT_NEAR(q.overlapFraction, 0.25, 2.0 / 1024);
  EXPECT_NEAR(q.packingEfficiency, 0.25, 2.0 / 1024) << "the square's area covered, once however often";
  EXPECT_EQ(q.selfOverlap, 0.0) << "overlap between islands is not an island's own";

  // Moved apart, they no longer overlap.
  for (int c = 0; c < 4; ++c) layout.uvw[1][c].x -= 0.25, layout.uvw[0][c].x += 0.25;
  q = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
  EXPECT_EQ(q.overlapFraction, 0.0);
  // Only polygon 1, and without an overlap raster.
  host::QualityOptions options;
  options.overlapResolution = 0;
  const std::vector<host::Int32> one = {1};
  q = host::MeasureLayout(layout.View(), layout.uvw.data(), one, options);
  EXPECT_EQ(q.islandCount, 1);
  EXPECT_EQ(q.islands[0].firstPolygon, 1);
  EXPECT_NEAR(q.packingEfficiency, 0.25, 1e-12);
}

// A grid folded over itself along its middle column: half of what it covers it covers twice, and
// the covered share stays below the square. The folded column's slivers do not run away with the
// angle mean, but show in the maximum and the count over the bound.
TEST(Quality, FoldedIslandOverlapsItselfAndSliversDoNotDominateTheMean) {
  Layout folded = MappedGrid(4, 4, 1.0, 1.0, [](const Vector& p) {
    const Float u = p.x <= 0.5 ? p.x : 1.0 - p.x + 1e-9 * p.y;
    return Vector(0.1 + 0.8 * u, 0.1 + 0.8 * p.y, 0.0);
  });
  host::LayoutQuality q = host::MeasureLayout(folded.View(), folded.uvw.data(), {});
  ASSERT_EQ(q.islandCount, 1);
  EXPECT_NEAR(q.islands[0].selfOverlap, 1.0, 0.05);
  EXPECT_NEAR(q.selfOverlap, q.islands[0].selfOverlap, 1e-12);
  EXPECT_LE(q.packingEfficiency, 1.0);
  EXPECT_NEAR(q.packingEfficiency, 0.4 * 0.8, 0.01);

  Layout sliver = MappedGrid(10, 10, 1.0, 1.0, [](const Vector& p) {
    return Vector(0.1 + 0.8 * p.x, 0.1 + 0.8 * (p.y < 0.85 ? p.y : p.y - 0.1 + 1e-7), 0.0);
  });
  q = host::MeasureLayout(sliver.View(), sliver.uvw.data(), {});
  EXPECT_LT(q.angleDistortionMean, 12.0) << "a tenth of the area squashed a million times";
  EXPECT_GT(q.angleDistortionMax, 1e5);
  EXPECT_EQ(q.angleDistortionOverBound, 20) << "the squashed row's triangles";
  EXPECT_EQ(q.islands[0].selfOverlap, 0.0);
}

// The triangles are measured side by side: the result, overlap raster included, is the same to
// the bit for any thread count. Islands overlap one another, and the large ones are measured in
// several parts.
TEST(Quality, SameOnAnyThreadCount) {
  Layout layout;
  for (int k = 0; k < 6; ++k) {
    const int n = k % 2 == 0 ? 70 : 9;
    Layout grid = MappedGrid(n, n, 1.0, 1.0, [k](const Vector& p) {
      const Float turn = 0.3 * k;
      return Vector{0.1 + 0.05 * k + 0.6 * (std::cos(turn) * p.x - std::sin(turn) * p.y) + 0.02 * p.x * p.y,
                    0.2 + 0.6 * (std::sin(turn) * p.x + std::cos(turn) * p.y), 0.0};
    });
    support::Append(layout.mesh, grid.mesh, {2.0 * k, 0.0, 0.0});
    layout.uvw.insert(layout.uvw.end(), grid.uvw.begin(), grid.uvw.end());
  }
  auto measure = [&](host::Int32 threads) {
    host::SetWorkerThreads(threads);
    return host::MeasureLayout(layout.View(), layout.uvw.data(), {});
  };
  const host::LayoutQuality one = measure(1);
  const host::LayoutQuality many = measure(4);
  host::SetWorkerThreads(0);
  ASSERT_EQ(one.islandCount, 6);
  EXPECT_GT(one.overlapFraction, 0.0);
  EXPECT_EQ(one.triangleCount, many.triangleCount);
  EXPECT_EQ(one.flippedTriangles, many.flippedTriangles);
  for (auto field : {&host::LayoutQuality::angleDistortionMean, &host::LayoutQuality::angleDistortionP95,
                     &host::LayoutQuality::angleDistortionMax, &host::LayoutQuality::areaDistortionMean,
                     &host::LayoutQuality::packingEfficiency, &host::LayoutQuality::overlapFraction,
                     &host::LayoutQuality::selfOverlap, &host::LayoutQuality::outsideArea}) {
    EXPECT_EQ(one.*field, many.*field);
  }
  ASSERT_EQ(one.islands.size(), many.islands.size());
  for (std::size_t i = 0; i < one.islands.size(); ++i) {
    EXPECT_EQ(one.islands[i].uvArea, many.islands[i].uvArea);
    EXPECT_EQ(one.islands[i].angleDistortionMean, many.islands[i].angleDistortionMean);
    EXPECT_EQ(one.islands[i].selfOverlap, many.islands[i].selfOverlap);
  }
}

TEST(Quality, NoUvwGivesTheNeutralResult) {
  Layout layout = MappedGrid(1, 1, 1.0, 1.0, [](const Vector& p) { return p; });
  const host::LayoutQuality q = host::MeasureLayout(layout.View(), nullptr, {});
  EXPECT_EQ(q.islandCount, 0);
  EXPECT_EQ(q.angleDistortionMean, 1.0);
  EXPECT_EQ(q.packingEfficiency, 0.0);
}

}  // namespace
