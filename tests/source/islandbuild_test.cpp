/*
 * Builds small meshes and checks how IslandMgr groups their polygons into islands, the regions a
 * walk over shared edges can reach without crossing a seam. The tests make an object, turn polygon
 * sides into seam records with Seams, hand these to a manager, and then either walk one region
 * with CollectConnectedPolygons or run BuildIslands and compare through IslandPolygons. Seams
 * belong to the manager and not to the object, so several managers can cut one mesh differently.
 * They must be added before the walk or build they are meant to affect.
 */
#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "host/core/neighbor.h"
#include "host/scene/application.h"
#include "host/scene/object.h"
#include "source/islandmgr.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::Polygon;
using host::Vector;
using Values = std::vector<Int32>;

struct Side {
  Int32 polygon;
  int side;
};

// EXPECT_NE records a failure but still hands back the null pointer, since a gtest ASSERT cannot
// leave a function that returns a value.
std::unique_ptr<host::PolygonObject> MakeObject(const support::Mesh& mesh) {
  auto object = host::PolygonObject::Create(mesh.points, mesh.polygons);
  EXPECT_NE(object, nullptr);
  return object;
}

// Seam records for polygon sides, with the edge numbers of the object's Neighbor.
std::vector<SeamEdgeRecord> Seams(const host::PolygonObject& object, const std::vector<Side>& sides) {
  host::Neighbor neighbor;
  EXPECT_TRUE(object.InitNeighbor(neighbor));
  std::vector<SeamEdgeRecord> records;
  for (const Side& s : sides) {
    const Polygon& p = object.GetPolygonR()[s.polygon];
    // Side s runs from point s to the next one, and the modulo closes the ring: side 3 goes from
    // point 3 back to point 0. On a triangle with equal last points, side 2 yields the same point
    // twice.
    records.push_back({p[s.side], p[(s.side + 1) % 4], neighbor.GetPolyInfo(s.polygon)->edge[s.side]});
  }
  return records;
}

std::vector<Values> IslandPolygons(const IslandMgr& mgr) {
  std::vector<Values> out;
  for (Int32 i = 0; i < mgr.GetIslandCount(); ++i) {
    // A build numbers islands by position, so the key is checked here and callers need to compare
    // nothing but polygons.
    EXPECT_EQ(mgr.GetIslandKeyAt(i), i + 1);
    out.push_back(mgr.GetIslands()[static_cast<std::size_t>(i)].polygons.ToVector());
  }
  return out;
}

class IslandBuildTest : public ::testing::Test {
 protected:
  host::Application app_;
};

TEST_F(IslandBuildTest, OneQuadAndTwoQuads) {
  auto one = MakeObject(support::Grid(1, 1));
  IslandMgr single(one.get());
  single.BuildIslands();
  EXPECT_EQ(IslandPolygons(single), (std::vector<Values>{{0}}));
  // A build marks the islands as changed even though it leaves the seams and their flag alone.
  EXPECT_TRUE(single.IsIslandsChanged());
  EXPECT_FALSE(single.IsSeamsChanged());

  auto two = MakeObject(support::Grid(2, 1));
  IslandMgr joined(two.get());
  joined.BuildIslands();
  EXPECT_EQ(IslandPolygons(joined), (std::vector<Values>{{0, 1}}));

  IslandMgr cut(two.get());
  cut.AddIsland(Int32List(Values{1, 0}));  // replaced by the rebuild
  // Side 1 of polygon 0 is the edge it shares with polygon 1, so this single seam separates the
  // two quads.
  cut.AddSeams(Seams(*two, {{0, 1}}));
  cut.BuildIslands();
  EXPECT_EQ(IslandPolygons(cut), (std::vector<Values>{{0}, {1}}));
  EXPECT_EQ(cut.GetIslandKeyOfPolygon(1), 2);
}

TEST_F(IslandBuildTest, IslandsAreSortedBySizeAndMapped) {
  // A strip of ten quads cut into P = {0, 1}, Q = {2 .. 6} and R = {7, 8, 9}.
  auto strip = MakeObject(support::Grid(10, 1));
  IslandMgr mgr(strip.get());
  // The seams lie behind polygons 1 and 6 and leave sizes 2, 5 and 3. Sorted by falling size, Q
  // gets key 1, R key 2 and P key 3.
  mgr.AddSeams(Seams(*strip, {{1, 1}, {6, 1}}));
  mgr.BuildIslands();
  EXPECT_EQ(IslandPolygons(mgr), (std::vector<Values>{{2, 3, 4, 5, 6}, {7, 8, 9}, {0, 1}}));
  for (const auto& [polygon, key] : std::vector<std::pair<Int32, Int32>>{{0, 3}, {1, 3}, {2, 1}, {6, 1}, {9, 2}}) {
    EXPECT_EQ(mgr.GetIslandKeyOfPolygon(polygon), key) << polygon;
  }
  // The seam set is only read.
  EXPECT_EQ(mgr.GetSeams().GetCount(), 2);
}

TEST_F(IslandBuildTest, RegionIsBreadthFirstInSideOrder) {
  auto grid = MakeObject(support::Grid(3, 3));
  IslandMgr mgr(grid.get());
  // Polygon 4 is the centre. Its sides 0 to 3 lead to 1, 5, 7 and 3; then 1 adds 2 and 0, 5 adds
  // 8, and 7 adds 6. A polygon already reached is not listed again.
  const Values expected = {4, 1, 5, 7, 3, 2, 0, 8, 6};
  EXPECT_EQ(mgr.CollectConnectedPolygons(4).ToVector(), expected);
  host::Neighbor neighbor;
  ASSERT_TRUE(grid->InitNeighbor(neighbor));
  EXPECT_EQ(mgr.CollectConnectedPolygons(4, neighbor).ToVector(), expected);
  EXPECT_EQ(mgr.CollectConnectedPolygons(4, neighbor).GetCount(), 9);

  // A seam between 4 and 5 sends the walk round the other way.
  mgr.AddSeams(Seams(*grid, {{4, 1}}));
  // The seam blocks one edge and not the polygon behind it: 5 is still reached, but last, through
  // side 2 of polygon 2.
  EXPECT_EQ(mgr.CollectConnectedPolygons(4, neighbor).ToVector(), (Values{4, 1, 7, 3, 2, 0, 8, 6, 5}));
}

TEST_F(IslandBuildTest, RegionsOfNothing) {
  auto grid = MakeObject(support::Grid(2, 2));
  IslandMgr mgr(grid.get());
  host::Neighbor neighbor;
  ASSERT_TRUE(grid->InitNeighbor(neighbor));
  // The grid has polygons 0 to 3, so 4 is the first index past the end.
  for (Int32 start : {-1, 4, -100}) {
    EXPECT_TRUE(mgr.CollectConnectedPolygons(start).IsEmpty()) << start;
    EXPECT_TRUE(mgr.CollectConnectedPolygons(start, neighbor).IsEmpty()) << start;
  }

  // A Neighbor of a larger mesh never leads the walk outside the object's polygons.
  auto larger = MakeObject(support::Grid(5, 5));
  host::Neighbor largerNeighbor;
  // In the 5 by 5 grid polygon 3 borders polygon 4, an index the 2 by 2 object does not have, so
  // the walk must check each neighbour against its own object.
  ASSERT_TRUE(larger->InitNeighbor(largerNeighbor));
  for (Int32 start = 0; start < 4; ++start) {
    for (Int32 p : mgr.CollectConnectedPolygons(start, largerNeighbor)) {
      EXPECT_GE(p, 0);
      EXPECT_LT(p, 4);
    }
  }
  // An empty Neighbor has no records: the region is the start polygon alone.
  EXPECT_EQ(mgr.CollectConnectedPolygons(3, host::Neighbor()).ToVector(), (Values{3}));

  host::BaseObject null(host::kObjectNull);
  auto empty = host::PolygonObject::Create({}, {});
  for (host::BaseObject* object :
       {static_cast<host::BaseObject*>(nullptr), &null, static_cast<host::BaseObject*>(empty.get())}) {
    IslandMgr none(object);
    // An island is put in first so that the count of 0 below shows the build emptying the list
    // even when there are no polygons to walk.
    none.AddIsland(Int32List(Values{0}));
    EXPECT_TRUE(none.CollectConnectedPolygons(0).IsEmpty());
    // This Neighbor has records for polygon 0, yet the region stays empty because the manager's
    // object has no such polygon.
    EXPECT_TRUE(none.CollectConnectedPolygons(0, neighbor).IsEmpty());
    none.BuildIslands();
    EXPECT_EQ(none.GetIslandCount(), 0);
    EXPECT_TRUE(none.IsIslandsChanged());
  }
  EXPECT_TRUE(app_.GetConsole().empty());
}

TEST_F(IslandBuildTest, TriangleNextToAQuadCrossesOnItsRealSides) {
  // The quad's side 1 (points 1-2) is shared with the triangle's side 0, 1 or 3.
  const std::vector<Vector> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5, 0}};
  const Polygon quad = {0, 1, 2, 3};
  // Each triangle repeats its third point as the fourth, which makes side 2 run from a point to
  // itself. The edge between points 1 and 2 can therefore be side 0, 1 or 3, as in {1, 4, 2, 2},
  // where side 3 goes from 2 to 1.
  const std::pair<Polygon, int> triangles[] = {{{2, 1, 4, 4}, 0}, {{4, 2, 1, 1}, 1}, {{1, 4, 2, 2}, 3}};
  for (const auto& [triangle, sharedSide] : triangles) {
    SCOPED_TRACE(sharedSide);
    for (bool triangleFirst : {false, true}) {
      support::Mesh mesh{points,
                         triangleFirst ? std::vector<Polygon>{triangle, quad} : std::vector<Polygon>{quad, triangle}};
      auto object = MakeObject(mesh);
      Int32 t = triangleFirst ? 0 : 1;
      Int32 q = 1 - t;
      IslandMgr mgr(object.get());
      EXPECT_EQ(mgr.CollectConnectedPolygons(t).ToVector(), (Values{t, q}));
      EXPECT_EQ(mgr.CollectConnectedPolygons(q).ToVector(), (Values{q, t}));
      // The triangle's own c-d side is a seam that cuts nothing.
      mgr.AddSeams(Seams(*object, {{t, 2}}));
      mgr.BuildIslands();
      EXPECT_EQ(mgr.GetIslandCount(), 1);

      IslandMgr cut(object.get());
      cut.AddSeams(Seams(*object, {{t, sharedSide}}));
      EXPECT_EQ(cut.CollectConnectedPolygons(t).ToVector(), (Values{t}));
      cut.BuildIslands();
      // Both islands hold one polygon, so they stay in index order whichever of the two is the
      // triangle.
      EXPECT_EQ(IslandPolygons(cut), (std::vector<Values>{{0}, {1}}));
    }
  }
}

TEST_F(IslandBuildTest, SeamLinesCutAGridIntoBlocks) {
  const int nx = 30, ny = 20, step = 5;
  auto grid = MakeObject(support::Grid(nx, ny));
  std::vector<Side> sides;
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      Int32 p = j * nx + i;
      // Side 1 of the last column and side 2 of the last row of a block become seams, except on
      // the outer border. Columns 4, 9, 14, 19 and 24 and rows 4, 9 and 14 are cut, which gives 6
      // by 4 blocks.
      if ((i + 1) % step == 0 && i + 1 < nx) sides.push_back({p, 1});
      if ((j + 1) % step == 0 && j + 1 < ny) sides.push_back({p, 2});
    }
  }
  IslandMgr mgr(grid.get());
  auto seams = Seams(*grid, sides);
  seams.push_back({0, 0, -7});  // numbers no edge has are harmless
  seams.push_back({0, 0, 1 << 30});
  mgr.AddSeams(seams);
  mgr.BuildIslands();

  const int blocksX = nx / step;
  ASSERT_EQ(mgr.GetIslandCount(), blocksX * (ny / step));
  std::vector<bool> seen(nx * ny, false);
  for (Int32 k = 0; k < mgr.GetIslandCount(); ++k) {
    // Equal sizes keep discovery order: block row by block row.
    const Island& island = mgr.GetIslands()[static_cast<std::size_t>(k)];
    EXPECT_EQ(island.islandKey, k + 1);
    EXPECT_EQ(island.polygons.GetCount(), step * step);
    for (Int32 p : island.polygons) {
      // With 24 islands of 25 polygons and none seen twice, the 600 polygons are covered exactly
      // once.
      EXPECT_FALSE(seen[static_cast<std::size_t>(p)]) << p;
      seen[static_cast<std::size_t>(p)] = true;
      // Polygon 157 is in row 5 and column 7, so its block is 1 * 6 + 1 = 7.
      int block = (p / nx / step) * blocksX + (p % nx) / step;
      EXPECT_EQ(block, k) << p;
      EXPECT_EQ(mgr.GetIslandKeyOfPolygon(p), k + 1);
    }
  }
}

TEST_F(IslandBuildTest, OnlyClosedSeamLoopsCutATube) {
  const int around = 8, rings = 4;
  auto tube = MakeObject(support::Tube(around, rings));
  std::vector<Side> lengthwise, ring;
  // This cuts the tube from end to end along one line. The walk still gets round the other way, so
  // one island remains.
  for (int r = 0; r < rings; ++r) lengthwise.push_back({r * around, 3});
  for (int s = 0; s < around; ++s) ring.push_back({1 * around + s, 2});

  IslandMgr open(tube.get());
  open.AddSeams(Seams(*tube, lengthwise));
  open.BuildIslands();
  EXPECT_EQ(open.GetIslandCount(), 1);
  EXPECT_EQ(open.GetIslands()[0].polygons.GetCount(), around * rings);

  IslandMgr closed(tube.get());
  std::vector<SeamEdgeRecord> almost = Seams(*tube, ring);
  // One missing edge in the ring is enough for the walk to slip through and join both halves.
  almost.pop_back();
  closed.AddSeams(almost);
  closed.BuildIslands();
  EXPECT_EQ(closed.GetIslandCount(), 1);
  // Seven of these edges are in the set already; adding them again does no harm, and the eighth
  // closes the ring.
  closed.AddSeams(Seams(*tube, ring));
  closed.BuildIslands();
  ASSERT_EQ(closed.GetIslandCount(), 2);
  Values lower = closed.GetIslands()[0].polygons.ToVector();
  // The polygons come in walk order, so they are sorted before being compared with 0 to 15. Both
  // halves have 16 polygons, and the one found first stays first.
  std::sort(lower.begin(), lower.end());
  Values expectedLower;
  for (Int32 p = 0; p < 2 * around; ++p) expectedLower.push_back(p);
  EXPECT_EQ(lower, expectedLower);
  EXPECT_EQ(closed.GetIslands()[1].polygons.GetCount(), 2 * around);
}

}  // namespace
}  // namespace plenvora
