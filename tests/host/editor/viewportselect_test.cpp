#include "host/editor/viewportselect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "host/editor/editor.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

// Lowest edge index whose side joins points u and v.
Int32 EdgeBetween(const PolygonObject& object, Int32 u, Int32 v) {
  Int32 best = -1;
  for (Int32 p = 0; p < object.GetPolygonCount(); ++p) {
    for (Int32 s = 0; s < 4; ++s) {
      Int32 a = object.GetPolygonR()[p][s], b = object.GetPolygonR()[p][(s + 1) % 4];
      if (((a == u && b == v) || (a == v && b == u)) && (best < 0 || EdgeIndex(p, s) < best)) best = EdgeIndex(p, s);
    }
  }
  return best;
}

PolygonObject* Insert(Document& doc, const support::Mesh& mesh) {
  return static_cast<PolygonObject*>(doc.InsertObject(PolygonObject::Create(mesh.points, mesh.polygons)));
}

// A 10 x 10 grid of 10 x 10 unit quads seen from the front in a 120 x 120 view: point (i, j) of
// the grid lands on screen (10 + 10 i, 110 - 10 j).
struct GridScene : ::testing::Test {
  Application app;
  Editor editor{app};
  PolygonObject* grid = nullptr;
  View* view = nullptr;

  void SetUp() override {
    grid = Insert(*app.GetActiveDocument(), support::Grid(10, 10, 100.0, 100.0));
    ASSERT_NE(grid, nullptr);
    view = editor.AddView(120, 120);
    view->GetCamera().SetOrthographic(120.0);
    Matrix m;
    m.off = {50.0, 50.0, -10.0};
    view->GetCamera().SetMatrix(m);
  }
  Int32 Point(Int32 i, Int32 j) const { return j * 11 + i; }
  Int32 Edge(Int32 i0, Int32 j0, Int32 i1, Int32 j1) const { return EdgeBetween(*grid, Point(i0, j0), Point(i1, j1)); }
};

TEST_F(GridScene, NearestEdgeWithinRadius) {
  ViewportSelect select;
  ASSERT_TRUE(select.Init(120, 120, view, grid, kViewportSelectEdges, true, 0));
  struct Case {
    Int32 x, y, radius;
    Int32 edge;  // -1 for none
    Float distance;
  };
  // Pixel centre (45.5, 82.5) is 2.5 below the line j = 3 (screen y 80), 4.5 left of i = 4.
  const Case cases[] = {
      {45, 82, 10, Edge(3, 3, 4, 3), 2.5},
      {45, 82, 3, Edge(3, 3, 4, 3), 2.5},
      {45, 82, 2, -1, 0.0},
      {48, 85, 10, Edge(4, 2, 4, 3), 1.5},
      {10, 64, 4, Edge(0, 4, 0, 5), 0.5},  // on the left border
      {200, 200, 10, -1, 0.0},             // outside the frame
      {45, 82, -1, -1, 0.0},
  };
  for (const Case& c : cases) {
    std::optional<PixelRecord> hit = select.GetNearestEdge(grid, c.x, c.y, c.radius);
    ASSERT_EQ(hit.has_value(), c.edge >= 0) << c.x << ", " << c.y << " r " << c.radius;
    if (!hit) continue;
    EXPECT_EQ(hit->index, c.edge) << c.x << ", " << c.y;
    EXPECT_EQ(hit->object, grid);
    EXPECT_NEAR(hit->distance, c.distance, 1e-6) << c.x << ", " << c.y;
  }
  // Asking about another object than the one prepared finds nothing.
  support::Mesh other = support::Grid(1, 1);
  EXPECT_FALSE(select.GetNearestEdge(Insert(*app.GetActiveDocument(), other), 45, 82, 10));
}

TEST_F(GridScene, SelectedOnlyAndIgnoredEdges) {
  ViewportSelect select;
  ASSERT_TRUE(select.Init(120, 120, view, grid, kViewportSelectEdges, true, 0));
  const Int32 nearest = Edge(3, 3, 4, 3);
  // The edge (3, 3)-(4, 3) is side 2 of polygon (3, 2) and side 0 of polygon (3, 3).
  const Int32 upper = EdgeIndex(3 * 10 + 3, 0);
  ASSERT_EQ(nearest, EdgeIndex(2 * 10 + 3, 2));

  // Ignoring either index of the nearest edge gives the next one, 4.5 pixels away.
  for (Int32 ignored : {nearest, upper}) {
    const Int32 list[] = {ignored};
    std::optional<PixelRecord> hit = select.GetNearestEdge(grid, 45, 82, 10, false, list);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, Edge(4, 2, 4, 3));
    EXPECT_NEAR(hit->distance, 4.5, 1e-6);
  }

  // Only selected: nothing without a selection; the selected index of a shared edge is answered.
  EXPECT_FALSE(select.GetNearestEdge(grid, 45, 82, 30, true));
  Selection edges;
  edges.Select(upper);
  edges.Select(Edge(6, 3, 7, 3));
  grid->SetEdgeSelection(edges);
  std::optional<PixelRecord> hit = select.GetNearestEdge(grid, 45, 82, 30, true);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, upper);
  const Int32 list[] = {upper};
  hit = select.GetNearestEdge(grid, 45, 82, 30, true, list);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, Edge(6, 3, 7, 3));
  EXPECT_FALSE(select.GetNearestEdge(grid, 45, 82, 20, true, list));  // 20.5 away
}

TEST_F(GridScene, RepeatedPickingReusesTheViewsCache) {
  const EdgePickCache& cache = view->GetEdgePickCache();
  auto pick = [&] {
    ViewportSelect select;
    EXPECT_TRUE(select.Init(120, 120, view, grid, kViewportSelectEdges, true, 0));
    return select.GetNearestEdge(grid, 45, 82, 10);
  };
  ASSERT_TRUE(pick());
  EXPECT_EQ(cache.GetRebuildCount(), 1);
  ASSERT_TRUE(pick());
  EXPECT_EQ(cache.GetRebuildCount(), 1);  // neither camera nor mesh changed

  Matrix moved = view->GetCamera().GetMatrix();
  moved.off.x += 10.0;  // the grid shifts 10 pixels to the left
  view->GetCamera().SetMatrix(moved);
  std::optional<PixelRecord> hit = pick();
  EXPECT_EQ(cache.GetRebuildCount(), 2);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->index, Edge(4, 3, 5, 3));

  // Moving a point changes the object's data count, so its edges are prepared again.
  grid->GetPointW()[Point(4, 3)].y += 0.5;
  ASSERT_TRUE(pick());
  EXPECT_EQ(cache.GetRebuildCount(), 3);
  ASSERT_TRUE(pick());
  EXPECT_EQ(cache.GetRebuildCount(), 3);
}

TEST_F(GridScene, InitRefusals) {
  BaseObject* null = app.GetActiveDocument()->InsertObject(std::make_unique<BaseObject>(kObjectNull));
  struct Case {
    Int32 width, height;
    View* view;
    BaseObject* object;
    Int32 mode;
  };
  const Case cases[] = {
      {120, 120, nullptr, grid, kViewportSelectEdges}, {120, 120, view, nullptr, kViewportSelectEdges},
      {120, 120, view, null, kViewportSelectEdges},    {119, 120, view, grid, kViewportSelectEdges},
      {120, 121, view, grid, kViewportSelectEdges},    {120, 120, view, grid, 7},
  };
  for (const Case& c : cases) {
    ViewportSelect select;
    EXPECT_FALSE(select.Init(c.width, c.height, c.view, c.object, c.mode, true, 0)) << c.width << " " << c.mode;
    EXPECT_FALSE(select.GetNearestEdge(grid, 45, 82, 10));
  }

  // The host option fails exactly the next Init, even one that would succeed; a select that was
  // ready before finds nothing after it.
  ViewportSelect select;
  ASSERT_TRUE(select.Init(120, 120, view, grid, kViewportSelectEdges, true, 0));
  editor.FailViewportSelectInit();
  EXPECT_FALSE(select.Init(120, 120, view, grid, kViewportSelectEdges, true, 0));
  EXPECT_FALSE(select.GetNearestEdge(grid, 45, 82, 10));
  EXPECT_TRUE(select.Init(120, 120, view, grid, kViewportSelectEdges, true, 0));
  EXPECT_TRUE(select.GetNearestEdge(grid, 45, 82, 10));
}

// Asks for the nearest edge within 12 pixels at every third pixel of a 160 x 120 view, once plainly
// and once through the filtered search (an unrelated edge index to skip, so it takes the filtered
// path), which must agree with the plain one; check sees each hit, picked counts the pixels that
// had one.
template <typename Check>
void SweepBothSearches(ViewportSelect& select, PolygonObject* object, Int32& picked, Check check) {
  picked = 0;
  const Int32 unrelated[] = {-5};
  for (Int32 y = 0; y < 120; y += 3) {
    for (Int32 x = 0; x < 160; x += 3) {
      std::optional<PixelRecord> hit = select.GetNearestEdge(object, x, y, 12);
      std::optional<PixelRecord> filtered = select.GetNearestEdge(object, x, y, 12, false, unrelated);
      ASSERT_EQ(hit.has_value(), filtered.has_value()) << x << ", " << y;
      if (!hit) continue;
      ++picked;
      EXPECT_EQ(filtered->index, hit->index) << x << ", " << y;
      check(*hit, x, y);
    }
  }
}

// A unit cube in perspective, seen from below left in front: the faces x = -1, y = -1 and z = -1
// show; the three edges at the far corner (1, 1, 1) are hidden.
struct CubeScene : ::testing::Test {
  Application app;
  Editor editor{app};
  PolygonObject* cube = nullptr;
  View* view = nullptr;
  Int32 farCorner = -1;

  void SetUp() override {
    cube = Insert(*app.GetActiveDocument(), support::Cube(1, 2.0));
    ASSERT_NE(cube, nullptr);
    for (Int32 i = 0; i < cube->GetPointCount(); ++i)
      if (cube->GetPointR()[i] == Vector{1.0, 1.0, 1.0}) farCorner = i;
    ASSERT_GE(farCorner, 0);
    view = editor.AddView(160, 120);
    ASSERT_TRUE(view->GetCamera().FrameBox({-1.0, -1.0, -1.0}, {1.0, 1.0, 1.0}, Vector{0.45, 0.35, 1.0}));
  }
  bool Hidden(Int32 edgeIndex) const {
    const Polygon& p = cube->GetPolygonR()[edgeIndex / 4];
    return p[edgeIndex % 4] == farCorner || p[(edgeIndex % 4 + 1) % 4] == farCorner;
  }
};

TEST_F(CubeScene, BackEdgesAreNeverPicked) {
  ScreenPoint behind;
  ASSERT_TRUE(view->GetCamera().WorldToScreen({1.0, 1.0, 1.0}, behind));
  const Int32 bx = static_cast<Int32>(behind.x), by = static_cast<Int32>(behind.y);

  // Without the visibility test the hidden corner's edges are what lies under its pixel.
  ViewportSelect all;
  ASSERT_TRUE(all.Init(160, 120, view, cube, kViewportSelectEdges, false, 0));
  std::optional<PixelRecord> through = all.GetNearestEdge(cube, bx, by, 3);
  ASSERT_TRUE(through);
  EXPECT_TRUE(Hidden(through->index));

  ViewportSelect select;
  ASSERT_TRUE(select.Init(160, 120, view, cube, kViewportSelectEdges, true, 0));
  Int32 picked = 0;
  SweepBothSearches(select, cube, picked, [&](const PixelRecord& hit, Int32 x, Int32 y) {
    EXPECT_FALSE(Hidden(hit.index)) << x << ", " << y;
    EXPECT_LE(hit.distance, 12.0 + 1e-9);
  });
  EXPECT_GT(picked, 100);
}

// A cube so near the camera that its depth keys overflow single precision: every drawn pixel holds
// the nearest key there is. Drawn pixels still count as surface, so the filtered search answers as
// the picker does.
TEST(ViewportSelectDepth, OverflowingDepthKeysStillCountAsSurface) {
  Application app;
  Editor editor{app};
  support::Mesh tiny = support::Cube(1, 2e-40);
  PolygonObject* cube = Insert(*app.GetActiveDocument(), tiny);
  ASSERT_NE(cube, nullptr);
  View* view = editor.AddView(160, 120);
  Camera& camera = view->GetCamera();
  ASSERT_TRUE(camera.SetClipping(1e-300, 1.0));
  Matrix m;
  m.off = {-0.5e-40, -0.4e-40, -3e-40};
  ASSERT_TRUE(camera.SetMatrix(m));

  ViewportSelect select;
  ASSERT_TRUE(select.Init(160, 120, view, cube, kViewportSelectEdges, true, 0));
  Int32 picked = 0;
  SweepBothSearches(select, cube, picked, [](const PixelRecord&, Int32, Int32) {});
  EXPECT_GT(picked, 100);
}

}  // namespace
}  // namespace host
