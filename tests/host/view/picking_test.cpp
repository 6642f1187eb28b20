#include "host/view/picking.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <set>
#include <vector>

#include "tests/support/meshes.h"

namespace host {
namespace {

PickMesh ToPickMesh(const support::Mesh& mesh, UInt64 key, const Matrix& matrix = Matrix{}) {
  return {mesh.points.data(), mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount(), matrix, key};
}

// Lowest edge index whose side joins points u and v.
Int32 EdgeBetween(const support::Mesh& mesh, Int32 u, Int32 v) {
  Int32 best = -1;
  for (Int32 p = 0; p < mesh.PolygonCount(); ++p) {
    for (Int32 s = 0; s < 4; ++s) {
      Int32 a = mesh.polygons[p][s], b = mesh.polygons[p][(s + 1) % 4];
      if (((a == u && b == v) || (a == v && b == u)) && (best < 0 || EdgeIndex(p, s) < best)) best = EdgeIndex(p, s);
    }
  }
  return best;
}

// 10 x 10 grid of unit quads seen from the front: 10 pixels per unit, point (i, j) of the grid at
// screen (10 + 10 i, 110 - 10 j).
struct FrontGrid {
  support::Mesh grid = support::Grid(10, 10, 10.0, 10.0);
  View view{120, 120};

  FrontGrid() {
    view.GetCamera().SetOrthographic(12.0);
    Matrix m;
    m.off = {5.0, 5.0, -10.0};
    view.GetCamera().SetMatrix(m);
  }
  Int32 Point(Int32 i, Int32 j) const { return j * 11 + i; }
};

TEST(PickingTest, GridSeenFromFrontGivesNearestEdge) {
  FrontGrid scene;
  EdgePicker picker;
  ASSERT_TRUE(picker.Init(scene.view, ToPickMesh(scene.grid, 1), true));
  struct Case {
    Int32 x, y, radius;
    Int32 u, v;  // expected edge's points, or -1
  };
  // Pixel centre (45.5, 82.5): 2.5 below the line j = 3 (screen y 80), 5.5 and 4.5 from the
  // lines i = 3 and 4 (screen x 40 and 50).
  const Case cases[] = {
      {45, 82, 10, scene.Point(3, 3), scene.Point(4, 3)},
      {45, 82, 3, scene.Point(3, 3), scene.Point(4, 3)},
      {45, 82, 2, -1, -1},
      {48, 85, 10, scene.Point(4, 2), scene.Point(4, 3)},  // 1.5 from i = 4, 4.5 from j = 2
      {10, 64, 4, scene.Point(0, 4), scene.Point(0, 5)},   // on the left border
      {200, 200, 10, -1, -1},                              // far outside the frame
  };
  for (const Case& c : cases) {
    Int32 expected = c.u < 0 ? -1 : EdgeBetween(scene.grid, c.u, c.v);
    EXPECT_EQ(picker.GetNearestEdge(c.x, c.y, c.radius), expected) << c.x << ", " << c.y << " r " << c.radius;
  }
  // (60.5, 60.5) is half a pixel from the edges leaving point (5, 5) to the right and downwards:
  // the tie goes to the lower edge index.
  Int32 right = EdgeBetween(scene.grid, scene.Point(5, 5), scene.Point(6, 5));
  Int32 down = EdgeBetween(scene.grid, scene.Point(5, 4), scene.Point(5, 5));
  EXPECT_EQ(picker.GetNearestEdge(60, 60, 30), std::min(right, down));
  EXPECT_EQ(picker.GetNearestEdge(45, 82, -1), -1);
}

TEST(PickingTest, SharedEdgeAnswersWithLowerIndexAndSkipsBadPolygons) {
  FrontGrid scene;
  // The edge between polygons 0 and 1 is side 1 of polygon 0 and side 3 of polygon 1.
  Int32 lower = EdgeBetween(scene.grid, scene.Point(1, 0), scene.Point(1, 1));
  EdgePicker picker;
  ASSERT_TRUE(picker.Init(scene.view, ToPickMesh(scene.grid, 1), true));
  EXPECT_EQ(picker.GetNearestEdge(20, 105, 3), lower);

  // Polygon 0 broken: its edges are gone, the shared edge now answers for polygon 1.
  support::Mesh broken = scene.grid;
  broken.polygons[0].c = 5000;
  ASSERT_TRUE(picker.Init(scene.view, ToPickMesh(broken, 2), true));
  Int32 got = picker.GetNearestEdge(20, 105, 3);
  EXPECT_EQ(got / 4, 1);
  EXPECT_EQ(picker.GetNearestEdge(12, 109, 2), -1);  // polygon 0's own border corner
}

bool FacesCamera(const support::Mesh& mesh, Int32 polygon, const Vector& eye) {
  const Polygon& p = mesh.polygons[polygon];
  Vector a = mesh.points[p.a], b = mesh.points[p.b], c = mesh.points[p.c], d = mesh.points[p.d];
  Vector normal = p.IsTriangle() ? Cross(b - a, c - a) : Cross(c - a, d - b);
  return Dot(normal, eye - a) > 0.0;
}

TEST(PickingTest, ClosedMeshesNeverGiveBackEdges) {
  struct Case {
    const char* name;
    support::Mesh mesh;
  };
  Case cases[] = {{"cube", support::Cube(4)}, {"sphere", support::Sphere(16, 10)}};
  for (Case& c : cases) {
    View view(160, 120);
    ASSERT_TRUE(view.GetCamera().FrameBox({-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}, {-0.5, -0.6, 1.0}));
    Vector eye = view.GetCamera().GetMatrix().off;
    // Faces of each undirected edge; a back edge has only faces turned away.
    std::vector<std::vector<Int32>> facesOfEdge(c.mesh.polygons.size() * 4);
    for (Int32 p = 0; p < c.mesh.PolygonCount(); ++p) {
      for (Int32 s = 0; s < 4; ++s) {
        Int32 lowest = EdgeBetween(c.mesh, c.mesh.polygons[p][s], c.mesh.polygons[p][(s + 1) % 4]);
        facesOfEdge[lowest].push_back(p);
      }
    }
    auto isBack = [&](Int32 edge) {
      const std::vector<Int32>& faces = facesOfEdge[edge];
      return std::none_of(faces.begin(), faces.end(), [&](Int32 f) { return FacesCamera(c.mesh, f, eye); });
    };

    std::set<Int32> seenVisible, seenAll;
    for (bool visibleOnly : {true, false}) {
      EdgePicker picker;
      ASSERT_TRUE(picker.Init(view, ToPickMesh(c.mesh, 7), visibleOnly));
      for (Int32 y = 0; y < 120; y += 2) {
        for (Int32 x = 0; x < 160; x += 2) {
          Int32 edge = picker.GetNearestEdge(x, y, 6);
          if (edge < 0) continue;
          const Polygon& poly = c.mesh.polygons[edge / 4];
          ASSERT_FALSE(poly.IsTriangle() && edge % 4 == 2) << c.name;
          ASSERT_EQ(edge, EdgeBetween(c.mesh, poly[edge % 4], poly[(edge % 4 + 1) % 4])) << c.name;
          if (visibleOnly) {
            EXPECT_FALSE(isBack(edge)) << c.name << " edge " << edge << " at " << x << ", " << y;
            seenVisible.insert(edge);
          } else {
            seenAll.insert(edge);
          }
        }
      }
    }
    // Without the visibility test back edges do come up, so the check above can fail.
    EXPECT_TRUE(std::any_of(seenAll.begin(), seenAll.end(), isBack)) << c.name;
    EXPECT_GT(seenVisible.size(), 20u) << c.name;
  }
}

TEST(PickingTest, CacheRebuildsOnlyWhenSomethingChanged) {
  FrontGrid scene;
  EdgePickCache& cache = scene.view.GetEdgePickCache();
  PickMesh mesh = ToPickMesh(scene.grid, 42);
  EdgePicker picker;
  ASSERT_TRUE(picker.Init(scene.view, mesh, true));
  EXPECT_EQ(cache.GetRebuildCount(), 1);
  Int32 first = picker.GetNearestEdge(45, 82, 10);

  EdgePicker again;
  ASSERT_TRUE(again.Init(scene.view, mesh, true));
  EXPECT_EQ(again.GetNearestEdge(45, 82, 10), first);
  EXPECT_EQ(again.GetNearestEdge(60, 25, 10), picker.GetNearestEdge(60, 25, 10));
  EXPECT_EQ(cache.GetRebuildCount(), 1);

  struct Change {
    const char* what;
    std::function<void()> apply;
  };
  Matrix shifted;
  shifted.off = {1.0, 0.0, 0.0};
  Matrix moved;
  moved.off = {5.0, 5.0, -11.0};
  const Change changes[] = {
      {"mesh key", [&] { mesh.key = 43; }},
      {"camera", [&] { scene.view.GetCamera().SetMatrix(moved); }},
      {"frame",
       [&] {
         scene.view.SetFrame({0, 0, 99, 99});
       }},
      {"object matrix", [&] { mesh.objectToWorld = shifted; }},
  };
  Int64 expected = 1;
  for (const Change& change : changes) {
    change.apply();
    ASSERT_TRUE(picker.Init(scene.view, mesh, true));
    EXPECT_EQ(cache.GetRebuildCount(), ++expected) << change.what;
    ASSERT_TRUE(picker.Init(scene.view, mesh, true));
    EXPECT_EQ(cache.GetRebuildCount(), expected) << change.what;
  }
  ASSERT_TRUE(picker.Init(scene.view, mesh, false));
  EXPECT_EQ(cache.GetRebuildCount(), ++expected);

  // Key 0 promises nothing, so every Init prepares again.
  mesh.key = 0;
  ASSERT_TRUE(picker.Init(scene.view, mesh, false));
  ASSERT_TRUE(picker.Init(scene.view, mesh, false));
  EXPECT_EQ(cache.GetRebuildCount(), expected + 2);
}

TEST(PickingTest, InitRefusesWhatCannotBePicked) {
  FrontGrid scene;
  EdgePicker picker;
  PickMesh mesh = ToPickMesh(scene.grid, 1);
  PickMesh nullPoints = mesh;
  nullPoints.points = nullptr;
  PickMesh negative = mesh;
  negative.polygonCount = -3;
  EXPECT_FALSE(picker.Init(scene.view, nullPoints, true));
  EXPECT_EQ(picker.GetNearestEdge(45, 82, 10), -1);
  EXPECT_FALSE(picker.Init(scene.view, negative, true));
  View empty;
  EXPECT_FALSE(picker.Init(empty, mesh, true));
  EXPECT_EQ(picker.GetNearestEdge(0, 0, 10), -1);

  // NaN points are left out; the rest of the mesh still picks.
  support::Mesh holey = scene.grid;
  holey.points[scene.Point(4, 3)].x = std::numeric_limits<Float>::quiet_NaN();
  ASSERT_TRUE(picker.Init(scene.view, ToPickMesh(holey, 9), true));
  Int32 edge = picker.GetNearestEdge(45, 82, 10);
  EXPECT_GE(edge, 0);
  EXPECT_NE(edge, EdgeBetween(holey, scene.Point(4, 3), scene.Point(5, 3)));
}

}  // namespace
}  // namespace host
