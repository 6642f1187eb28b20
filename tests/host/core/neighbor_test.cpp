/*
 * Checks the table that numbers the edges of a polygon mesh and tells which polygons meet at an
 * edge or point. Small meshes are compared with numbers worked out by hand, larger ones with a
 * second, slower build of the same numbering made here from a sorted map. Edge numbers are given
 * in polygon order, then side order, and a side that repeats an earlier edge takes that edge's
 * number. The expected values rely on this order, so a change to it breaks them even where the
 * adjacency stays right. The last test converts between selections of polygon sides and selections
 * of edge numbers.
 */
#include "host/core/neighbor.h"

#include <map>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/meshes.h"

namespace host {
namespace {

std::vector<Int32> PointPolys(const Neighbor& n, Int32 point) {
  auto span = n.GetPointPolys(point);
  return {span.begin(), span.end()};
}

// Starts both outputs at -7, which is neither a polygon index nor the -1 for no polygon, so an
// output that GetEdgePolys leaves unwritten shows up in the comparison.
std::pair<Int32, Int32> EdgePolys(const Neighbor& n, Int32 a, Int32 b) {
  Int32 first = -7;
  Int32 second = -7;
  n.GetEdgePolys(a, b, &first, &second);
  return {first, second};
}

// An independent build of the numbering, by sorted map of point pairs, for comparison.
std::vector<PolyInfo> ReferenceInfo(Int32 pointCount, const std::vector<Polygon>& polygons) {
  // One point out of range rules out the whole polygon, including those of its sides whose points
  // are both valid.
  auto valid = [&](const Polygon& p) {
    for (int k = 0; k < 4; ++k)
      if (p[k] < 0 || p[k] >= pointCount) return false;
    return true;
  };
  std::map<std::pair<Int32, Int32>, std::vector<Int32>> sidesOfEdge;
  // Side s runs from corner s to the next one, with side 3 closing back to corner 0. Sorting the
  // two points gives both directions the same key: side 3 of {0, 1, 5, 4} runs 4 to 0 and becomes
  // (0, 4).
  auto key = [&](Int32 p, int s) {
    Int32 u = polygons[static_cast<std::size_t>(p)][s];
    Int32 v = polygons[static_cast<std::size_t>(p)][(s + 1) % 4];
    return std::make_pair(std::min(u, v), std::max(u, v));
  };
  const Int32 count = static_cast<Int32>(polygons.size());
  for (Int32 p = 0; p < count; ++p) {
    if (!valid(polygons[static_cast<std::size_t>(p)])) continue;
    for (int s = 0; s < 4; ++s) {
      auto k = key(p, s);
      // Sides are added in rising order of EdgeIndex, so the front of each group is the side met
      // first, which is the one that gets the new number below.
      if (k.first != k.second) sidesOfEdge[k].push_back(EdgeIndex(p, s));
    }
  }
  std::vector<PolyInfo> info(polygons.size());
  Int32 next = 0;
  for (Int32 p = 0; p < count; ++p) {
    bool ok = valid(polygons[static_cast<std::size_t>(p)]);
    for (int s = 0; s < 4; ++s) {
      PolyInfo& rec = info[static_cast<std::size_t>(p)];
      auto k = key(p, s);
      // Sides of invalid polygons and sides between equal points take a number of their own, which
      // is never shared, and their face entry is left as PolyInfo starts it.
      if (!ok || k.first == k.second) {
        rec.edge[s] = next++;
        continue;
      }
      const std::vector<Int32>& group = sidesOfEdge[k];
      Int32 lead = group.front();
      // The lead side comes earlier in this same walk, so its number is already filled in, even
      // when it belongs to the polygon being processed.
      rec.edge[s] = lead == EdgeIndex(p, s) ? next++ : info[static_cast<std::size_t>(lead / 4)].edge[lead % 4];
      // Two polygons are neighbors only if exactly two sides meet, one from each. An edge with
      // three or more sides, or one used twice by the same polygon, counts as a border.
      if (group.size() == 2 && group[0] / 4 != group[1] / 4)
        rec.face[s] = group[0] / 4 == p ? group[1] / 4 : group[0] / 4;
    }
  }
  return info;
}

// Compares all four sides of each polygon, and asserts on a missing record first because the loop
// dereferences it. It suits only builds without a selection, since polygons left out have no
// record.
void ExpectSameInfo(const Neighbor& n, const std::vector<PolyInfo>& expected) {
  for (std::size_t p = 0; p < expected.size(); ++p) {
    const PolyInfo* info = n.GetPolyInfo(static_cast<Int32>(p));
    ASSERT_NE(info, nullptr) << "polygon " << p;
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(info->edge[s], expected[p].edge[s]) << "polygon " << p << " side " << s;
      EXPECT_EQ(info->face[s], expected[p].face[s]) << "polygon " << p << " side " << s;
    }
  }
}

TEST(Neighbor, GridSharesInnerEdgesAndLeavesBordersOpen) {
  const int nx = 3;
  const int ny = 2;
  support::Mesh grid = support::Grid(nx, ny);
  Neighbor n;
  ASSERT_TRUE(n.Init(grid.PointCount(), grid.polygons.data(), grid.PolygonCount()));
  // Here 3 * 3 horizontal plus 2 * 4 vertical edges make 17: the six quads have 24 sides, and the
  // 7 inner edges are each counted twice in that.
  EXPECT_EQ(n.GetEdgeCount(), nx * (ny + 1) + ny * (nx + 1));
  EXPECT_EQ(n.GetPolygonCount(), 6);
  EXPECT_EQ(n.GetPointCount(), 12);

  // Polygon 0 numbers its four sides first; polygon 1 reuses polygon 0's right side on its left.
  const PolyInfo* p0 = n.GetPolyInfo(0);
  const PolyInfo* p1 = n.GetPolyInfo(1);
  const PolyInfo* p4 = n.GetPolyInfo(4);
  ASSERT_TRUE(p0 && p1 && p4);
  EXPECT_EQ(std::vector<Int32>(p0->edge, p0->edge + 4), (std::vector<Int32>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<Int32>(p1->edge, p1->edge + 4), (std::vector<Int32>{4, 5, 6, 1}));
  EXPECT_EQ(std::vector<Int32>(p0->face, p0->face + 4), (std::vector<Int32>{-1, 1, 3, -1}));
  // Polygon 4 is the middle of the upper row: 1 lies below it, 5 to the right, nothing above and 3
  // to the left.
  EXPECT_EQ(std::vector<Int32>(p4->face, p4->face + 4), (std::vector<Int32>{1, 5, -1, 3}));
  EXPECT_EQ(p4->edge[0], p1->edge[2]);

  // Point 5 is the inner point (1, 1); point 0 a corner.
  EXPECT_EQ(PointPolys(n, 5), (std::vector<Int32>{0, 1, 3, 4}));
  EXPECT_EQ(PointPolys(n, 0), (std::vector<Int32>{0}));
  EXPECT_TRUE(PointPolys(n, 12).empty());
  EXPECT_TRUE(PointPolys(n, -1).empty());

  EXPECT_EQ(EdgePolys(n, 1, 5), std::make_pair(0, 1));
  EXPECT_EQ(EdgePolys(n, 5, 1), std::make_pair(0, 1));
  EXPECT_EQ(EdgePolys(n, 0, 1), std::make_pair(0, -1));
  EXPECT_EQ(EdgePolys(n, 0, 5), std::make_pair(-1, -1));  // a diagonal is no edge
  EXPECT_EQ(EdgePolys(n, 5, 5), std::make_pair(-1, -1));
  EXPECT_EQ(EdgePolys(n, -1, 5), std::make_pair(-1, -1));
  EXPECT_EQ(EdgePolys(n, 5, 99), std::make_pair(-1, -1));
  EXPECT_EQ(n.GetPolyInfo(6), nullptr);
  EXPECT_EQ(n.GetPolyInfo(-1), nullptr);
}

TEST(Neighbor, MatchesTheReferenceNumberingOnMeshFamilies) {
  const std::vector<std::pair<const char*, support::Mesh>> meshes = {
      {"grid", support::Grid(7, 5)},
      {"tube", support::Tube(6, 4)},
      {"cube", support::Cube(3)},
      {"sphere with triangles", support::Sphere(8, 6)},
      {"torus", support::Torus(8, 5)},
      {"annulus", support::Annulus(9, 2)},
      {"hemisphere", support::Hemisphere(6, 4)},
  };
  for (const auto& [name, mesh] : meshes) {
    SCOPED_TRACE(name);
    Neighbor n;
    ASSERT_TRUE(n.Init(mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount()));
    ExpectSameInfo(n, ReferenceInfo(mesh.PointCount(), mesh.polygons));
    // Every polygon is listed around each of its distinct points.
    for (Int32 p = 0; p < mesh.PolygonCount(); ++p) {
      // In triangles the last two corners are the same point, so that point is simply looked up
      // twice.
      for (int k = 0; k < 4; ++k) {
        auto around = PointPolys(n, mesh.polygons[static_cast<std::size_t>(p)][k]);
        EXPECT_TRUE(std::find(around.begin(), around.end(), p) != around.end());
        EXPECT_TRUE(std::is_sorted(around.begin(), around.end()));
      }
    }
  }
}

TEST(Neighbor, TriangleSideTwoStandsAlone) {
  // Quad 0 and triangle 1 (c == d) share the edge 1-2.
  const std::vector<Polygon> polys = {{0, 1, 2, 3}, {1, 4, 2, 2}};
  Neighbor n;
  ASSERT_TRUE(n.Init(5, polys.data(), 2));
  const PolyInfo* quad = n.GetPolyInfo(0);
  const PolyInfo* tri = n.GetPolyInfo(1);
  ASSERT_TRUE(quad && tri);
  EXPECT_EQ(quad->face[1], 1);
  EXPECT_EQ(tri->face[3], 0);
  EXPECT_EQ(tri->edge[3], quad->edge[1]);
  EXPECT_EQ(tri->face[2], -1);
  // The triangle is met second: sides 0 to 2 take the new numbers 4, 5 and 6, and side 3 reuses
  // number 1 from the quad. The degenerate side 2 thus counts as an edge, which makes 7 in total.
  EXPECT_EQ(std::vector<Int32>(tri->edge, tri->edge + 4), (std::vector<Int32>{4, 5, 6, 1}));
  EXPECT_EQ(n.GetEdgeCount(), 7);
  EXPECT_EQ(EdgePolys(n, 2, 1), std::make_pair(0, 1));
  EXPECT_EQ(EdgePolys(n, 2, 2), std::make_pair(-1, -1));
  EXPECT_EQ(PointPolys(n, 2), (std::vector<Int32>{0, 1}));
}

TEST(Neighbor, NonManifoldEdgeIsOneNumberAndABorderForAll) {
  // Three quads on the edge 0-1, one of them running it the other way.
  const std::vector<Polygon> polys = {{0, 1, 2, 3}, {1, 0, 4, 5}, {0, 1, 6, 7}};
  Neighbor n;
  ASSERT_TRUE(n.Init(8, polys.data(), 3));
  const Int32 shared = n.GetPolyInfo(0)->edge[0];
  for (Int32 p = 0; p < 3; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(n.GetPolyInfo(p)->edge[0], shared);
    for (int s = 0; s < 4; ++s) EXPECT_EQ(n.GetPolyInfo(p)->face[s], -1);
  }
  // One number for the shared edge, plus the three other sides of each of the three quads.
  EXPECT_EQ(n.GetEdgeCount(), 1 + 3 * 3);
  // Three polygons use this edge, yet the lookup reports just the first of them and -1, in line
  // with the edge being a border.
  EXPECT_EQ(EdgePolys(n, 1, 0), std::make_pair(0, -1));
  EXPECT_EQ(PointPolys(n, 0), (std::vector<Int32>{0, 1, 2}));
}

TEST(Neighbor, AwkwardPolygonsJoinOnlyWhereTheyCan) {
  // 0: repeats point 1 (side 1 degenerate), shares 1-2 with 1.
  // 1: an ordinary quad; 2: runs edges 3-4 and 4-5 twice each; 3: points out of range.
  // 4: runs 2-6 the same way as polygon 1 (inconsistent orientation) and still joins it.
  const std::vector<Polygon> polys = {{0, 1, 1, 2}, {1, 3, 6, 2}, {3, 4, 5, 4}, {0, 1, 99, -1}, {2, 6, 8, 7}};
  Neighbor n;
  ASSERT_TRUE(n.Init(9, polys.data(), static_cast<Int32>(polys.size())));
  ExpectSameInfo(n, ReferenceInfo(9, polys));

  const PolyInfo* rep = n.GetPolyInfo(0);
  EXPECT_EQ(rep->face[2], 1);
  EXPECT_EQ(rep->face[1], -1);
  EXPECT_EQ(n.GetPolyInfo(1)->face[3], 0);
  // Point 1 sits at corners 1 and 2 of polygon 0.
  EXPECT_EQ(PointPolys(n, 1), (std::vector<Int32>{0, 1}));  // polygon 0 listed once

  const PolyInfo* twice = n.GetPolyInfo(2);
  // Sides 1 and 2 of {3, 4, 5, 4} run 4-5 and 5-4, which is one edge by its points. Both sides
  // belong to the same polygon, so neither gets a neighbor.
  EXPECT_EQ(twice->edge[1], twice->edge[2]);
  EXPECT_EQ(twice->edge[0], twice->edge[3]);
  EXPECT_EQ(std::vector<Int32>(twice->face, twice->face + 4), (std::vector<Int32>{-1, -1, -1, -1}));
  EXPECT_EQ(EdgePolys(n, 4, 5), std::make_pair(2, -1));

  const PolyInfo* outside = n.GetPolyInfo(3);
  ASSERT_NE(outside, nullptr);
  for (int s = 0; s < 4; ++s) EXPECT_EQ(outside->face[s], -1);
  EXPECT_EQ(outside->edge[1] - outside->edge[0], 1);  // own numbers, even for the valid 0-1
  EXPECT_NE(outside->edge[0], rep->edge[0]);
  // Polygon 3 also names point 0, but an invalid polygon is not listed around its points.
  EXPECT_EQ(PointPolys(n, 0), (std::vector<Int32>{0}));
  EXPECT_EQ(EdgePolys(n, 0, 1), std::make_pair(0, -1));

  EXPECT_EQ(n.GetPolyInfo(4)->face[0], 1);
  EXPECT_EQ(n.GetPolyInfo(1)->face[2], 4);
  EXPECT_EQ(EdgePolys(n, 6, 2), std::make_pair(1, 4));
}

TEST(Neighbor, SelectionLimitsTheBuild) {
  support::Mesh strip = support::Grid(3, 1);  // polygons 0, 1, 2 in a row
  Selection selected;
  selected.Select(0);
  selected.Select(2);
  Neighbor n;
  ASSERT_TRUE(n.Init(strip.PointCount(), strip.polygons.data(), strip.PolygonCount(), &selected));
  EXPECT_EQ(n.GetPolyInfo(1), nullptr);
  EXPECT_EQ(n.GetPolyInfo(0)->face[1], -1);
  EXPECT_EQ(n.GetPolyInfo(2)->face[3], -1);
  // Polygon 1 is left out and uses up no numbers, so polygon 2 continues at 4, right after the
  // four sides of polygon 0.
  EXPECT_EQ(std::vector<Int32>(n.GetPolyInfo(2)->edge, n.GetPolyInfo(2)->edge + 4), (std::vector<Int32>{4, 5, 6, 7}));
  EXPECT_EQ(n.GetEdgeCount(), 8);
  EXPECT_EQ(PointPolys(n, 1), (std::vector<Int32>{0}));
  // Polygons 0 and 1 share this edge in the full mesh; with 1 left out, it has one polygon and
  // becomes a border.
  EXPECT_EQ(EdgePolys(n, 1, 5), std::make_pair(0, -1));
  EXPECT_EQ(EdgePolys(n, 2, 6), std::make_pair(2, -1));
  EXPECT_EQ(EdgePolys(n, 5, 6), std::make_pair(-1, -1));  // only polygon 1 had it
}

TEST(Neighbor, SameArrayGivesSameNumbersEveryTime) {
  support::Mesh sphere = support::Sphere(10, 7);
  Neighbor first;
  Neighbor second;
  ASSERT_TRUE(first.Init(sphere.PointCount(), sphere.polygons.data(), sphere.PolygonCount()));
  // The second one is reused after a different build, which must leave nothing behind.
  support::Mesh other = support::Grid(4, 4);
  ASSERT_TRUE(second.Init(other.PointCount(), other.polygons.data(), other.PolygonCount()));
  ASSERT_TRUE(second.Init(sphere.PointCount(), sphere.polygons.data(), sphere.PolygonCount()));
  ASSERT_EQ(first.GetEdgeCount(), second.GetEdgeCount());
  for (Int32 p = 0; p < sphere.PolygonCount(); ++p) {
    for (int s = 0; s < 4; ++s) {
      EXPECT_EQ(first.GetPolyInfo(p)->edge[s], second.GetPolyInfo(p)->edge[s]);
      EXPECT_EQ(first.GetPolyInfo(p)->face[s], second.GetPolyInfo(p)->face[s]);
    }
  }
  for (Int32 q = 0; q < sphere.PointCount(); ++q) EXPECT_EQ(PointPolys(first, q), PointPolys(second, q));
}

TEST(Neighbor, RejectsBadCountsAndLeavesItselfEmpty) {
  support::Mesh grid = support::Grid(2, 2);
  Neighbor n;
  // The valid build comes first so that the refused one has something to clear. The checks after
  // it show that a failed Init does not keep the earlier mesh.
  ASSERT_TRUE(n.Init(grid.PointCount(), grid.polygons.data(), grid.PolygonCount()));
  EXPECT_FALSE(n.Init(-1, grid.polygons.data(), grid.PolygonCount()));
  EXPECT_EQ(n.GetPolygonCount(), 0);
  EXPECT_EQ(n.GetEdgeCount(), 0);
  EXPECT_EQ(n.GetPolyInfo(0), nullptr);
  EXPECT_TRUE(PointPolys(n, 0).empty());
  EXPECT_FALSE(n.Init(grid.PointCount(), grid.polygons.data(), -1));
  // A null array is refused when the count says there are polygons to read, but accepted with a
  // count of zero.
  EXPECT_FALSE(n.Init(grid.PointCount(), nullptr, 4));
  EXPECT_TRUE(n.Init(0, nullptr, 0));
  EXPECT_EQ(n.GetEdgeCount(), 0);
  EXPECT_EQ(EdgePolys(n, 0, 1), std::make_pair(-1, -1));
}

TEST(Neighbor, ConvertsEdgeSelectionsBothWays) {
  // Grid 2 x 1 (polygons 0, 1) and a triangle 2 on top of polygon 1: points 0..5 grid, 6 apex.
  std::vector<Polygon> polys = support::Grid(2, 1).polygons;
  polys.push_back({4, 5, 6, 6});
  const Int32 count = static_cast<Int32>(polys.size());
  Neighbor n;
  ASSERT_TRUE(n.Init(7, polys.data(), count));
  const PolyInfo* p0 = n.GetPolyInfo(0);
  const PolyInfo* p1 = n.GetPolyInfo(1);
  const PolyInfo* tri = n.GetPolyInfo(2);

  Selection edges;
  edges.Select(EdgeIndex(0, 1));   // inner edge, seen from polygon 0
  edges.Select(EdgeIndex(1, 0));   // border
  edges.Select(EdgeIndex(2, 2));   // the triangle's degenerate side
  edges.Select(EdgeIndex(40, 0));  // no such polygon
  Selection numbers;
  numbers.Select(12345);  // replaced, not added to
  EdgeSelectionToNeighborEdges(n, count, edges, numbers);
  // The numbers are 1, 4 and 8. The triangle's degenerate side has a number of its own and is
  // carried over, while the side of polygon 40 is dropped because that polygon has no record.
  EXPECT_EQ(numbers.GetIndices(), (std::vector<Int32>{p0->edge[1], p1->edge[0], tri->edge[2]}));

  Selection back;
  back.Select(3);
  NeighborEdgesToEdgeSelection(n, polys.data(), count, numbers, back);
  // A number expands to each side that carries it, so the inner edge, selected only from polygon
  // 0, comes back from polygon 1 as well. The degenerate side does not come back, so a round trip
  // need not return the selection it began with. The 3 selected beforehand is gone too.
  EXPECT_EQ(back.GetIndices(), (std::vector<Int32>{EdgeIndex(0, 1), EdgeIndex(1, 0), EdgeIndex(1, 3)}));

  // The edge under the triangle is selected on both of its polygons.
  Selection top;
  top.Select(p1->edge[2]);
  NeighborEdgesToEdgeSelection(n, polys.data(), count, top, back);
  EXPECT_EQ(back.GetIndices(), (std::vector<Int32>{EdgeIndex(1, 2), EdgeIndex(2, 0)}));

  // Without polygons the output is still cleared: back holds two sides from the call before.
  NeighborEdgesToEdgeSelection(n, nullptr, count, top, back);
  EXPECT_TRUE(back.IsEmpty());

  // Only the polygons of a selection-limited build convert.
  Selection only1;
  only1.Select(1);
  Neighbor limited;
  ASSERT_TRUE(limited.Init(7, polys.data(), count, &only1));
  EdgeSelectionToNeighborEdges(limited, count, edges, numbers);
  // Only side 0 of polygon 1 is left. The inner edge is also side 3 of polygon 1, but it was
  // selected through polygon 0, which has no record in this build.
  EXPECT_EQ(numbers.GetIndices(), (std::vector<Int32>{limited.GetPolyInfo(1)->edge[0]}));
}

}  // namespace
}  // namespace host
