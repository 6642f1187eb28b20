#include "apps/cli/objects.h"

#include <gtest/gtest.h>

namespace cli {
namespace {

using host::Polygon;

// Two quads side by side sharing the edge 1-4, each in a group of its own, then a triangle back in
// the first group; a seam on each quad's right side.
ObjMesh TwoGroups() {
  ObjMesh mesh = MakeObjMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 2, 0}},
                             {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 6, 6}});
  mesh.groups = {0, 1, 0};
  mesh.groupNames = {"left", "right"};
  return mesh;
}

TEST(SplitObjectsTest, EachGroupGetsItsPolygonsThePointsTheyUseAndItsSeams) {
  host::Selection seams;
  seams.Select(host::EdgeIndex(0, 1));
  seams.Select(host::EdgeIndex(1, 1));
  seams.Select(host::EdgeIndex(2, 0));
  const std::vector<MeshPart> parts = SplitObjects(TwoGroups(), seams, {}, nullptr);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name, "left");
  EXPECT_EQ(parts[0].points, (std::vector<Int32>{0, 1, 3, 4, 6}));
  EXPECT_EQ(parts[0].polygons, (std::vector<Polygon>{{0, 1, 3, 2}, {2, 3, 4, 4}}));
  EXPECT_EQ(parts[0].filePolygons, (std::vector<Int32>{0, 2}));
  EXPECT_EQ(parts[1].points, (std::vector<Int32>{1, 2, 4, 5}));
  EXPECT_EQ(parts[1].polygons, (std::vector<Polygon>{{0, 1, 3, 2}}));
  EXPECT_EQ(parts[1].filePolygons, (std::vector<Int32>{1}));
  // The file's polygon 2 is the left part's polygon 1.
  EXPECT_EQ(parts[0].seams.GetSegments(), (std::vector<std::pair<Int32, Int32>>{{1, 1}, {4, 4}}));
  EXPECT_EQ(parts[1].seams.GetSegments(), (std::vector<std::pair<Int32, Int32>>{{1, 1}}));
  EXPECT_EQ(CountSharedEdges(parts[0]), 1);  // the quad and the triangle share 3-4
}

TEST(SplitObjectsTest, WeldJoinsPointsWithinTheToleranceAndMendsASoup) {
  // Two triangles of a square, each with its own corners; the second's copies are off by 1e-4.
  ObjMesh soup = MakeObjMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1e-4, 0}, {1, 1, 1e-4}, {0, 1, 0}},
                             {{0, 1, 2, 2}, {3, 4, 5, 5}});
  const host::Selection none;
  struct Case {
    double tolerance;
    Int32 welded;
    std::size_t points;
    Int32 shared;
  };
  for (const Case& c : {Case{-1.0, 0, 6, 0}, Case{1e-5, 0, 6, 0}, Case{1e-3, 2, 4, 1}}) {
    SCOPED_TRACE(c.tolerance);
    Int32 welded = -1;
    const std::vector<MeshPart> parts = SplitObjects(soup, none, {.weldTolerance = c.tolerance}, &welded);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(welded, c.welded);
    EXPECT_EQ(parts[0].points.size(), c.points);
    EXPECT_EQ(CountSharedEdges(parts[0]), c.shared);
  }
}

}  // namespace
}  // namespace cli
