#include "host/uv/internal/charts.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "tests/support/meshes.h"

namespace host {
namespace {

// u = x, v = y at every corner.
std::vector<UvwRecord> PlanarUvs(const support::Mesh& mesh) {
  std::vector<UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < 4; ++c) {
      const Vector& q = mesh.points[mesh.polygons[p][c]];
      uvw[p][c] = {q.x, q.y, 0.0};
    }
  }
  return uvw;
}

std::vector<Int32> All(const support::Mesh& mesh) {
  std::vector<Int32> all(mesh.polygons.size());
  for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<Int32>(p);
  return all;
}

std::vector<std::vector<Int32>> Polygons(const std::vector<UvChart>& charts) {
  std::vector<std::vector<Int32>> result;
  for (const UvChart& c : charts) result.push_back(c.polygons);
  return result;
}

using Groups = std::vector<std::vector<Int32>>;

TEST(FindUvCharts, JoinsAcrossEdgesUnlessCutOrUvsDiffer) {
  support::Mesh grid = support::Grid(4, 1);  // polygons 0..3 in a row; side 1 of polygon i meets side 3 of i + 1
  std::vector<UvwRecord> uvw = PlanarUvs(grid);
  MeshView mesh = grid.View();
  EXPECT_EQ(Polygons(FindUvCharts(mesh, nullptr, All(grid), nullptr)), (Groups{{0, 1, 2, 3}}));
  EXPECT_EQ(Polygons(FindUvCharts(mesh, uvw.data(), All(grid), nullptr)), (Groups{{0, 1, 2, 3}}));

  Selection cuts;
  cuts.Select(EdgeIndex(0, 1));  // one side of the edge between 0 and 1
  cuts.Select(EdgeIndex(3, 3));  // the other side of the edge between 2 and 3
  EXPECT_EQ(Polygons(FindUvCharts(mesh, uvw.data(), All(grid), &cuts)), (Groups{{0}, {1, 2}, {3}}));

  uvw[2].a.x += 0.5;  // polygon 2 moved at one point of its edge with polygon 1
  uvw[2].d.x += 0.5;
  EXPECT_EQ(Polygons(FindUvCharts(mesh, uvw.data(), All(grid), nullptr)), (Groups{{0, 1}, {2, 3}}));
  uvw[2].a.x = uvw[1].b.x + 0.5e-7;  // within the tolerance again
  uvw[2].d.x = uvw[1].c.x;
  EXPECT_EQ(Polygons(FindUvCharts(mesh, uvw.data(), All(grid), nullptr)), (Groups{{0, 1, 2, 3}}));
  uvw[2].a.y = std::numeric_limits<Float>::quiet_NaN();
  EXPECT_EQ(Polygons(FindUvCharts(mesh, uvw.data(), All(grid), nullptr)), (Groups{{0, 1}, {2, 3}}));
}

TEST(FindUvCharts, IgnoresDuplicatesAndOutsiders) {
  support::Mesh grid = support::Grid(4, 1);
  std::vector<Int32> polygons = {3, -1, 1, 3, 7, 0};  // 2 is not selected, so 3 stands alone
  EXPECT_EQ(Polygons(FindUvCharts(grid.View(), nullptr, polygons, nullptr)), (Groups{{0, 1}, {3}}));
  EXPECT_TRUE(FindUvCharts(grid.View(), nullptr, {}, nullptr).empty());
  EXPECT_TRUE(FindUvCharts(MeshView{}, nullptr, polygons, nullptr).empty());
}

TEST(FindUvCharts, AwkwardEdgesJoinNothing) {
  // Three quads on the edge 0-1 (non-manifold); a triangle joined to quad 0 across 1-2 only by its
  // degenerate side c-d; a quad with a point outside the mesh.
  support::Mesh mesh;
  mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, -1, 0}, {0, -1, 0}, {1, 0, 1}, {0, 0, 1}, {2, 1, 0}};
  mesh.polygons = {{0, 1, 2, 3}, {1, 0, 5, 4}, {0, 1, 6, 7}, {8, 1, 2, 2}, {0, 3, 99, 5}};
  // Triangle 3 = 8, 1, 2 has sides 8-1, 1-2 and 2-8 (side 3); 1-2 joins it to quad 0 whatever the winding.
  for (Polygon third : {Polygon{8, 1, 2, 2}, Polygon{8, 2, 1, 1}, Polygon{2, 8, 1, 1}, Polygon{8, 1, 1, 2}}) {
    mesh.polygons[3] = third;
    EXPECT_EQ(Polygons(FindUvCharts(mesh.View(), nullptr, All(mesh), nullptr)), (Groups{{0, 3}, {1}, {2}, {4}}));
  }
  // Two triangles and a quad with a repeated point meet only in degenerate sides 2-2.
  mesh.polygons = {{0, 1, 2, 2}, {3, 4, 2, 2}, {2, 2, 5, 6}};
  EXPECT_EQ(Polygons(FindUvCharts(mesh.View(), nullptr, All(mesh), nullptr)), (Groups{{0}, {1}, {2}}));
}

TEST(FindUvChartMeshes, CornersJoinOnlyAcrossJoinedEdges) {
  struct Case {
    const char* name;
    support::Mesh mesh;
    std::vector<Int32> cuts;
    std::size_t charts;
    std::size_t vertices;  // of the first chart
  };
  std::vector<Int32> seam;  // one line along the tube: side 3 of the first quad of every ring
  for (int r = 0; r < 3; ++r) seam.push_back(EdgeIndex(r * 8, 3));
  const Case cases[] = {
      {"grid", support::Grid(2, 2), {}, 1, 9},
      // A cut from the border to the centre: the border point splits, the centre does not.
      {"slit", support::Grid(2, 2), {EdgeIndex(0, 1)}, 1, 10},
      {"tube", support::Tube(8, 3), {}, 1, 8 * 4},
      {"cut tube", support::Tube(8, 3), seam, 1, 9 * 4},
      {"sphere", support::Sphere(6, 4), {}, 1, 6 * 3 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection cuts;
    for (Int32 e : c.cuts) cuts.Select(e);
    std::vector<UvChartMesh> charts = FindUvChartMeshes(c.mesh.View(), nullptr, All(c.mesh), &cuts);
    ASSERT_EQ(charts.size(), c.charts);
    const UvChartMesh& chart = charts[0];
    EXPECT_EQ(chart.chart.polygons, FindUvCharts(c.mesh.View(), nullptr, All(c.mesh), &cuts)[0].polygons);
    EXPECT_EQ(chart.vertexPoint.size(), c.vertices);
    ASSERT_EQ(chart.cornerVertex.size(), 4 * chart.chart.polygons.size());
    ASSERT_EQ(chart.vertexCorner.size(), chart.vertexPoint.size());
    for (std::size_t i = 0; i < chart.chart.polygons.size(); ++i) {
      const Polygon& poly = c.mesh.polygons[chart.chart.polygons[i]];
      for (int k = 0; k < 4; ++k) {
        Int32 v = chart.cornerVertex[4 * i + k];
        ASSERT_GE(v, 0);
        EXPECT_EQ(chart.vertexPoint[v], poly[k]);
      }
    }
    for (std::size_t v = 0; v < chart.vertexCorner.size(); ++v) {
      Int32 corner = chart.vertexCorner[v];
      const Polygon& poly = c.mesh.polygons[corner / 4];
      EXPECT_EQ(poly[corner % 4], chart.vertexPoint[v]);
      EXPECT_FALSE(poly.IsTriangle() && corner % 4 == 3);  // a triangle's d corner carries no UV of its own
    }
  }
}

TEST(FindUvChartMeshes, UvSeamSplitsVertices) {
  // Two quads sharing edge 1-4 whose UVs agree at point 1 only: two charts, each with its own copy.
  support::Mesh grid = support::Grid(2, 1);
  std::vector<UvwRecord> uvw = PlanarUvs(grid);
  uvw[1].d.x += 1.0;  // polygon 1 corner d holds point 4
  std::vector<UvChartMesh> charts = FindUvChartMeshes(grid.View(), uvw.data(), All(grid), nullptr);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_EQ(charts[0].vertexPoint.size(), 4u);
  EXPECT_EQ(charts[1].vertexPoint.size(), 4u);
}

// Edges are paired in one of two ways, by the share of the mesh's points the polygons use; unused
// points far outside must change nothing.
TEST(FindUvChartMeshes, UnusedPointsChangeNothing) {
  support::Mesh awkward;
  awkward.points = {{0, 0, 0},  {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {1, -1, 0},
                    {0, -1, 0}, {1, 0, 1}, {0, 0, 1}, {2, 1, 0}};
  awkward.polygons = {{0, 1, 2, 3}, {1, 0, 5, 4}, {0, 1, 6, 7}, {8, 1, 2, 2}, {0, 3, 1 << 20, 5}, {2, 2, 5, 6}};
  support::Mesh seamed = support::Grid(3, 3);
  std::vector<UvwRecord> seamedUvs = PlanarUvs(seamed);
  seamedUvs[4].b.y += 0.5;
  struct Case {
    const char* name;
    support::Mesh mesh;
    std::vector<UvwRecord> uvw;
    std::vector<Int32> cuts;
  };
  const Case cases[] = {
      {"awkward", awkward, {}, {}},
      {"cut tube", support::Tube(8, 3), {}, {EdgeIndex(0, 3), EdgeIndex(8, 3), EdgeIndex(16, 3)}},
      {"sphere", support::Sphere(12, 5), {}, {EdgeIndex(0, 0)}},
      {"uv seam", seamed, seamedUvs, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection cuts;
    for (Int32 e : c.cuts) cuts.Select(e);
    support::Mesh padded = c.mesh;
    for (std::size_t i = 0; i < 50 * c.mesh.points.size(); ++i) padded.points.push_back({1e3, 1e3, 1e3});
    const UvwRecord* uvw = c.uvw.empty() ? nullptr : c.uvw.data();
    std::vector<UvChartMesh> dense = FindUvChartMeshes(c.mesh.View(), uvw, All(c.mesh), &cuts);
    std::vector<UvChartMesh> sparse = FindUvChartMeshes(padded.View(), uvw, All(c.mesh), &cuts);
    ASSERT_EQ(dense.size(), sparse.size());
    EXPECT_GT(dense.size(), 0u);
    for (std::size_t k = 0; k < dense.size(); ++k) {
      EXPECT_EQ(dense[k].chart.polygons, sparse[k].chart.polygons);
      EXPECT_EQ(dense[k].cornerVertex, sparse[k].cornerVertex);
      EXPECT_EQ(dense[k].vertexPoint, sparse[k].vertexPoint);
      EXPECT_EQ(dense[k].vertexCorner, sparse[k].vertexCorner);
    }
  }
}

}  // namespace
}  // namespace host
