/*
 * Checks the command-line helpers that search for the plugin folder, compare paths, count seam
 * edges and find closed islands. The mesh tests share one route: a support mesh gives the
 * polygons, Neighbor is initialised from them, and SidesOf turns point pairs into the edge
 * selection the helpers take. Expected values are worked out by hand from the small meshes, so
 * changing a mesh size or the numbering of its points changes them too.
 */
#include "apps/cli/drivertools.h"
#include "apps/cli/frontend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/core/neighbor.h"
#include "host/core/selection.h"
#include "tests/apps/testfiles.h"
#include "tests/support/meshes.h"

namespace cli {
namespace {

TEST(PluginFolderSearchTest, LooksBesideTheProgramOnlyAndNeverRelativeToTheCurrentFolder) {
  // Candidates are listed nearest first: the program's own folder, then its parent, then lib under
  // that parent.
  EXPECT_EQ(PluginFolderCandidates("/opt/p/bin/plenvora"),
            (std::vector<std::string>{"/opt/p/bin/plugins", "/opt/p/plugins", "/opt/p/lib/plenvora/plugins"}));
  // None of these four names is absolute, so none yields a candidate; accepting one would make the
  // result depend on the current folder.
  for (const char* executable : {"", "plenvora", "bin/plenvora", "./plenvora"}) {
    EXPECT_TRUE(PluginFolderCandidates(executable).empty()) << executable;
    std::string found;
    const Outcome outcome = FindPluginFolder("", executable, found);
    EXPECT_EQ(outcome.status, kExitFailure);
    EXPECT_NE(outcome.message.find("/proc/self/exe cannot be read"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("--plugins DIR"), std::string::npos) << outcome.message;
    // A failed search leaves the output string empty.
    EXPECT_TRUE(found.empty());
  }
  EXPECT_TRUE(std::filesystem::path(OwnExecutable()).is_absolute());
}

TEST(SamePathTest, ComparesWhereThePathsLead) {
  // The test creates none of these files, so the comparison has to work for an output that does
  // not exist yet.
  EXPECT_TRUE(SamePath("out.obj", "./out.obj"));
  EXPECT_TRUE(SamePath("a/../out.obj", "out.obj"));
  EXPECT_FALSE(SamePath("out.obj", "out2.obj"));
}

// Edge indices of both polygon sides of every edge between the listed point pairs.
host::Selection SidesOf(const support::Mesh& mesh, const std::vector<std::pair<Int32, Int32>>& pairs) {
  // An edge index is 4 * polygon + side, with side 3 running from the last point back to the
  // first. Neighbouring polygons may run along a shared edge in opposite directions, so both
  // orders of the pair are tried.
  host::Selection edges;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int side = 0; side < 4; ++side) {
      const Int32 a = mesh.polygons[p][side];
      const Int32 b = mesh.polygons[p][(side + 1) % 4];
      for (const auto& [x, y] : pairs) {
        if ((a == x && b == y) || (a == y && b == x)) edges.Select(static_cast<Int32>(4 * p + side));
      }
    }
  }
  return edges;
}

TEST(CountSeamEdgesTest, CountsEachEdgeOnceWhicheverSidesAreSelected) {
  const support::Mesh grid = support::Grid(2, 1);  // points 0 1 2 / 3 4 5; the inner edge is 1-4
  host::Neighbor neighbor;
  ASSERT_TRUE(neighbor.Init(grid.PointCount(), grid.polygons.data(), grid.PolygonCount()));
  const host::Selection both = SidesOf(grid, {{1, 4}, {0, 1}});
  ASSERT_EQ(both.GetCount(), 3);  // two sides of the inner edge, one of the border edge
  EXPECT_EQ(CountSeamEdges(neighbor, both), 2);
  host::Selection one;
  one.Select(1);  // polygon 0, side 1: the inner edge from one side only
  EXPECT_EQ(CountSeamEdges(neighbor, one), 1);
  EXPECT_EQ(CountSeamEdges(neighbor, host::Selection{}), 0);
}

struct ClosedCase {
  // Becomes part of the test's name, so it must be unique and hold only letters and digits.
  const char* name;
  support::Mesh mesh;
  std::vector<std::pair<Int32, Int32>> seams;
  std::vector<std::vector<Int32>> islands;  // polygon lists; keys are 1, 2, ... in this order
  // Pairs of island key and polygon count, as in {1, 48}.
  std::vector<ClosedIsland> closed;
};

// Half-open: Range(6, 10) gives 6, 7, 8, 9.
std::vector<Int32> Range(Int32 first, Int32 end) {
  std::vector<Int32> r;
  for (Int32 i = first; i < end; ++i) r.push_back(i);
  return r;
}

class FindClosedIslandsTest : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(FindClosedIslandsTest, FindsThePiecesWithoutABorder) {
  const ClosedCase& c = GetParam();
  host::Neighbor neighbor;
  ASSERT_TRUE(neighbor.Init(c.mesh.PointCount(), c.mesh.polygons.data(), c.mesh.PolygonCount()));
  std::vector<ReportIsland> records;
  for (std::size_t i = 0; i < c.islands.size(); ++i) {
    // Records run parallel to the island lists, with keys starting at 1, so islands[0] is reported
    // as key 1.
    records.push_back({.key = static_cast<Int32>(i + 1), .polygons = static_cast<Int32>(c.islands[i].size())});
  }
  EXPECT_EQ(FindClosedIslands(neighbor, c.mesh.polygons, SidesOf(c.mesh, c.seams), c.islands, records), c.closed);
}

// The cube comes first with polygons 0 to 5, then the 2 by 2 grid with 6 to 9; the island ranges
// in the cases rely on this order.
support::Mesh TwoShells() {
  support::Mesh mesh = support::Cube(1);
  support::Append(mesh, support::Grid(2, 2), {5.0, 0.0, 0.0});
  return mesh;
}

// For the island of two shells the expected count is 10, the whole island, and not the 6 polygons
// of its closed cube.
INSTANTIATE_TEST_SUITE_P(
    Meshes, FindClosedIslandsTest,
    ::testing::Values(
        ClosedCase{"ClosedSphere", support::Sphere(8, 6), {}, {Range(0, 48)}, {{1, 48}}},
        ClosedCase{"OpenGrid", support::Grid(3, 3), {}, {Range(0, 9)}, {}},
        // Point 0 of the sphere is a pole; one seam edge from it opens the shell.
        ClosedCase{"SphereWithASlit", support::Sphere(8, 6), {{0, 1}}, {Range(0, 48)}, {}},
        ClosedCase{"ClosedCubeBesideAnOpenGrid", TwoShells(), {}, {Range(0, 6), Range(6, 10)}, {{1, 6}}},
        // One island made of both shells: its closed piece still makes it a closed island.
        ClosedCase{"OneIslandOfTwoShells", TwoShells(), {}, {Range(0, 10)}, {{1, 10}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace cli
