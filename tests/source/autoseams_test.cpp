// Seam suggestion on small meshes: every island a disc that the host's Relax flattens without
// flips and within the distortion bound; given seams kept, never-cut edges left whole, mirror-
// symmetric seams on a mirror-symmetric mesh, the same seams on every run.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "host/core/neighbor.h"
#include "host/core/selection.h"
#include "host/scene/object.h"
#include "host/uv/internal/charts.h"
#include "host/uv/quality.h"
#include "host/uv/relax.h"
#include "source/autoseams.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::Int32;
using host::Selection;

std::unique_ptr<host::PolygonObject> MakeObject(const support::Mesh& mesh) {
  std::string error;
  auto object = host::PolygonObject::Create(mesh.points, mesh.polygons, &error);
  EXPECT_NE(object, nullptr) << error;
  return object;
}

// V - E + F of one island cut along the seams (1 for a disc, given it is connected).
Int32 IslandEuler(const support::Mesh& mesh, const host::Neighbor& neighbor, const host::UvChartMesh& island,
                  const Selection& seams) {
  std::set<Int32> inIsland(island.chart.polygons.begin(), island.chart.polygons.end());
  Int32 sides = 0;
  Int32 cutSides = 0;
  for (Int32 p : island.chart.polygons) {
    const host::Polygon& polygon = mesh.polygons[p];
    const host::PolyInfo* info = neighbor.GetPolyInfo(p);
    for (int s = 0; s < 4; ++s) {
      if (polygon[s] == polygon[(s + 1) % 4]) continue;
      ++sides;
      const Int32 across = info->face[s];
      if (across < 0 || !inIsland.contains(across) || seams.IsSelected(4 * p + s)) ++cutSides;
    }
  }
  const Int32 edges = (sides - cutSides) / 2 + cutSides;
  return static_cast<Int32>(island.vertexPoint.size()) - edges + static_cast<Int32>(island.chart.polygons.size());
}

// Seam edges by their two points, lower first.
std::set<std::pair<Int32, Int32>> SeamPairs(const support::Mesh& mesh, const Selection& seams) {
  std::set<std::pair<Int32, Int32>> pairs;
  for (Int32 e : seams.GetIndices()) {
    const host::Polygon& p = mesh.polygons[e / 4];
    pairs.insert(std::minmax(p[e % 4], p[(e % 4 + 1) % 4]));
  }
  return pairs;
}

// Checks that every island is a disc, and that relaxing every island along the seams as the unwrap
// does gives no flipped triangle and stays within the bound.
void ExpectGoodSeams(const support::Mesh& mesh, const AutoSeamResult& result, double bound) {
  host::Neighbor neighbor;
  ASSERT_TRUE(neighbor.Init(mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount()));
  std::vector<Int32> polygons(mesh.polygons.size());
  for (std::size_t p = 0; p < polygons.size(); ++p) polygons[p] = static_cast<Int32>(p);
  const std::vector<host::UvChartMesh> islands =
      host::FindUvChartMeshes(mesh.View(), nullptr, polygons, &result.seams);
  EXPECT_EQ(static_cast<Int32>(islands.size()), result.chartCount);
  for (const host::UvChartMesh& island : islands) {
    EXPECT_EQ(IslandEuler(mesh, neighbor, island, result.seams), 1)
        << "island of polygon " << island.chart.polygons.front() << " is no disc";
  }
  EXPECT_EQ(result.notDiscCharts, 0);
  EXPECT_EQ(result.overBoundCharts, 0);

  std::vector<host::UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p)
    for (int k = 0; k < 4; ++k) uvw[p][k] = {mesh.points[mesh.polygons[p][k]].x, mesh.points[mesh.polygons[p][k]].y, 0};
  Selection all;
  all.SelectRange(0, mesh.PolygonCount() - 1);
  host::RelaxOptions relax;
  relax.cut = true;
  relax.cutEdges = &result.seams;
  ASSERT_TRUE(host::RelaxUvs(mesh.View(), all, relax, uvw.data()));
  const host::LayoutQuality quality = host::MeasureLayout(mesh.View(), uvw.data(), {});
  EXPECT_EQ(quality.flippedTriangles, 0);
  EXPECT_EQ(quality.degenerateTriangles, 0);
  EXPECT_LE(quality.angleDistortionP95, bound + 1e-9);
}

// The grid with every quad split into two triangles (c == d).
support::Mesh Triangulated(support::Mesh mesh) {
  std::vector<host::Polygon> triangles;
  for (const host::Polygon& q : mesh.polygons) {
    triangles.push_back({q.a, q.b, q.c, q.c});
    triangles.push_back({q.a, q.c, q.d, q.d});
  }
  mesh.polygons = std::move(triangles);
  return mesh;
}

struct MeshCase {
  const char* name;
  support::Mesh mesh;
  Int32 maxIslands;  // few islands: a generous ceiling that a chart per polygon group would break
};
void PrintTo(const MeshCase& c, std::ostream* os) { *os << c.name; }

class SuggestOnMesh : public ::testing::TestWithParam<MeshCase> {};

TEST_P(SuggestOnMesh, IslandsAreDiscsThatFlattenWithinTheBoundTheSameWayEveryRun) {
  const MeshCase& c = GetParam();
  const auto object = MakeObject(c.mesh);
  const AutoSeamResult result = SuggestSeams(*object, {}, {}, {});
  ExpectGoodSeams(c.mesh, result, AutoSeamOptions{}.maxAngleDistortion);
  EXPECT_LE(result.chartCount, c.maxIslands);
  EXPECT_LE(result.worstAngleDistortion, AutoSeamOptions{}.maxAngleDistortion);
  EXPECT_EQ(SuggestSeams(*object, {}, {}, {}).seams, result.seams) << "deterministic";
}

INSTANTIATE_TEST_SUITE_P(Meshes, SuggestOnMesh,
                         ::testing::Values(MeshCase{"FlatGrid", support::Grid(6, 5), 1},
                                           MeshCase{"TriangulatedGrid", Triangulated(support::Grid(6, 5)), 1},
                                           MeshCase{"SharpBox", support::Cube(3), 6},
                                           MeshCase{"ClosedSphere", support::Sphere(16, 10), 12},
                                           MeshCase{"TorusWithAHandle", support::Torus(24, 12), 12},
                                           MeshCase{"OpenTube", support::Tube(12, 4), 2}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SuggestSeams, AFlatGridNeedsNoSeamAndABoxIsCutAlongEverySharpEdge) {
  EXPECT_EQ(SuggestSeams(*MakeObject(support::Grid(6, 5)), {}, {}, {}).seamEdgeCount, 0);

  const support::Mesh box = support::Cube(2);
  const AutoSeamResult result = SuggestSeams(*MakeObject(box), {}, {}, {});
  const auto seams = SeamPairs(box, result.seams);
  // The box's sharp edges: those whose two polygons' normals are a quarter turn apart.
  host::Neighbor neighbor;
  ASSERT_TRUE(neighbor.Init(box.PointCount(), box.polygons.data(), box.PolygonCount()));
  auto normal = [&](Int32 p) {
    const host::Polygon& q = box.polygons[p];
    return Cross(box.points[q.b] - box.points[q.a], box.points[q.c] - box.points[q.a]).GetNormalized();
  };
  Int32 sharp = 0;
  for (Int32 p = 0; p < box.PolygonCount(); ++p) {
    for (int s = 0; s < 4; ++s) {
      const Int32 across = neighbor.GetPolyInfo(p)->face[s];
      if (across < p || Dot(normal(p), normal(across)) > 0.5) continue;
      ++sharp;
      EXPECT_TRUE(seams.contains(std::minmax(box.polygons[p][s], box.polygons[p][(s + 1) % 4])));
    }
  }
  EXPECT_EQ(sharp, 24);  // 12 box edges of 2 quads each
}

TEST(SuggestSeams, AStripSixTimesLongerThanWideIsCutStraightAcrossIntoPiecesThatFitASquare) {
  // Flat, so any flattening is exact; only its length would waste the square.
  const support::Mesh strip = support::Grid(24, 4, 6.0, 1.0);
  const AutoSeamResult result = SuggestSeams(*MakeObject(strip), {}, {}, {});
  ExpectGoodSeams(strip, result, 1.1);
  EXPECT_GE(result.chartCount, 3);
  // Every cut runs across the strip along a column of edges: both ends at the same x.
  for (const auto& [a, b] : SeamPairs(strip, result.seams))
    EXPECT_EQ(strip.points[a].x, strip.points[b].x) << a << "-" << b;
}

TEST(SuggestSeams, KeepsGivenSeamsAndNeverCutsWhatTheUserForbids) {
  // A torus with one seam around its tube: completing it keeps that ring.
  const support::Mesh torus = support::Torus(24, 12);
  const auto object = MakeObject(torus);
  Selection ring;  // side 1 of the polygons of segment 0: the loop around the tube
  for (Int32 t = 0; t < 12; ++t) ring.Select(4 * t + 3);
  host::Neighbor neighbor;
  ASSERT_TRUE(neighbor.Init(torus.PointCount(), torus.polygons.data(), torus.PolygonCount()));
  const auto given = SeamPairs(torus, ring);
  const AutoSeamResult completed = SuggestSeams(*object, ring, {}, {});
  const auto seams = SeamPairs(torus, completed.seams);
  for (const auto& edge : given) EXPECT_TRUE(seams.contains(edge)) << edge.first << "-" << edge.second;
  ExpectGoodSeams(torus, completed, 1.1);

  // The same torus with every edge of a patch of 3 x 6 polygons never cut (a cut through the patch
  // would be the cheap one around the tube): none of them becomes a seam.
  Selection never;
  for (Int32 i = 0; i < 3; ++i)
    for (Int32 j = 0; j < 6; ++j)
      for (int s = 0; s < 4; ++s) never.Select(4 * (i * 12 + j) + s);
  const AutoSeamResult respected = SuggestSeams(*object, {}, never, {});
  const auto cut = SeamPairs(torus, respected.seams);
  for (const auto& edge : SeamPairs(torus, never)) EXPECT_FALSE(cut.contains(edge)) << edge.first << "-" << edge.second;
  ExpectGoodSeams(torus, respected, 1.1);
}

TEST(SuggestSeams, AMirrorSymmetricMeshGetsMirrorSymmetricSeams) {
  // A sphere is symmetric across x = 0 and y = 0; a torus across all three planes.
  for (const auto& [mesh, symmetry] : {std::pair{support::Sphere(16, 10), SeamSymmetry::kX},
                                       std::pair{support::Torus(24, 12), SeamSymmetry::kY}}) {
    AutoSeamOptions options;
    options.symmetry = symmetry;
    const AutoSeamResult result = SuggestSeams(*MakeObject(mesh), {}, {}, options);
    ExpectGoodSeams(mesh, result, options.maxAngleDistortion);
    const int axis = static_cast<int>(symmetry);
    // Points by rounded position, to find the mirror of each seam's two ends.
    std::map<std::tuple<long, long, long>, Int32> at;
    auto key = [](host::Vector v) {
      return std::tuple{std::lround(v.x * 1e4), std::lround(v.y * 1e4), std::lround(v.z * 1e4)};
    };
    for (Int32 i = 0; i < mesh.PointCount(); ++i) at[key(mesh.points[i])] = i;
    const auto seams = SeamPairs(mesh, result.seams);
    ASSERT_FALSE(seams.empty());
    for (const auto& [a, b] : seams) {
      host::Vector ma = mesh.points[a], mb = mesh.points[b];
      ma[axis] = -ma[axis];
      mb[axis] = -mb[axis];
      ASSERT_TRUE(at.contains(key(ma)) && at.contains(key(mb)));
      EXPECT_TRUE(seams.contains(std::minmax(at[key(ma)], at[key(mb)]))) << "mirror of " << a << "-" << b;
    }
  }
}

TEST(SuggestSeams, AnObjectWithoutPolygonsGetsNoSeams) {
  const auto object = MakeObject({{{0, 0, 0}}, {}});
  const AutoSeamResult result = SuggestSeams(*object, {}, {}, {});
  EXPECT_TRUE(result.seams.IsEmpty());
  EXPECT_EQ(result.chartCount, 0);
}

}  // namespace
}  // namespace plenvora
