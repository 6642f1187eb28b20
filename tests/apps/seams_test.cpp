#include "apps/cli/seams.h"

#include <gtest/gtest.h>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using host::Int32;
using host::Polygon;
using SeamsTest = testing::TempFolder;

// 2 x 2 quads over a 3 x 3 grid of points, numbered row by row (1-based 1 .. 9 in files).
ObjMesh Grid2x2() {
  std::vector<host::Vector> points;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) points.push_back({double(x), double(y), 0});
  return MakeObjMesh(points, {{0, 1, 4, 3}, {1, 2, 5, 4}, {3, 4, 7, 6}, {4, 5, 8, 7}});
}

TEST_F(SeamsTest, SeamFileSelectsEverySideOfEachEdgeAndSkipsCommentsAndBlankLines) {
  ObjMesh grid = Grid2x2();
  const std::string path =
      Write("seams.txt", "# inner edge then a border edge\n\n  \t\n2 5\r\n  # indented comment\n1\t2\n");
  SeamFile seams;
  std::string error;
  ASSERT_TRUE(ReadSeamFile(path, grid.PointCount(), grid.polygons, seams, &error)) << error;
  EXPECT_EQ(seams.pairs, (std::vector<SeamPair>{{1, 4}, {0, 1}}));
  // 2-5 is side 1 of polygon 0 and side 3 of polygon 1; 1-2 is side 0 of polygon 0 only.
  EXPECT_EQ(seams.edges.GetIndices(),
            (std::vector<Int32>{host::EdgeIndex(0, 0), host::EdgeIndex(0, 1), host::EdgeIndex(1, 3)}));
}

TEST_F(SeamsTest, BadSeamLinesAreRefusedWithTheirLine) {
  ObjMesh grid = Grid2x2();
  struct Case {
    std::string line;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"1 x", "3: 'x' is not a vertex index"},
      {"1 \x1b[2J\x9b", "3: '\\x1b[2J\\x9b' is not a vertex index"},
      {"1 2 3", "3: expected two vertex indices, found '1 2 3'"},
      {"4", "3: expected two vertex indices"},
      {"0 2", "3: vertex 0 is out of range (the mesh has 9 vertices, numbered from 1)"},
      {"1 10", "3: vertex 10 is out of range"},
      {"-1 2", "3: vertex -1 is out of range"},
      {"5 5", "3: a seam needs two different vertices"},
      {"1 5", "3: no edge joins vertices 1 and 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string path = Write("seams.txt", "2 5\n# then the bad one\n" + c.line + "\n");
    SeamFile seams;
    seams.pairs = {{7, 8}};
    std::string error;
    EXPECT_FALSE(ReadSeamFile(path, grid.PointCount(), grid.polygons, seams, &error));
    EXPECT_EQ(error.rfind(path + ":" + c.expected, 0), 0u) << error;
    EXPECT_EQ(seams.pairs, (std::vector<SeamPair>{{7, 8}})) << "a refused file leaves the result alone";
  }
  SeamFile seams;
  std::string error;
  EXPECT_FALSE(ReadSeamFile(Path("none.txt"), grid.PointCount(), grid.polygons, seams, &error));
  EXPECT_EQ(error.rfind(Path("none.txt") + ": ", 0), 0u) << error;
}

TEST_F(SeamsTest, WrittenSeamFileReadsBackToTheSamePairs) {
  ObjMesh grid = Grid2x2();
  const std::vector<SeamPair> pairs = {{1, 4}, {4, 7}, {3, 4}};
  std::string error;
  ASSERT_TRUE(WriteSeamFile(Path("out.txt"), pairs, &error)) << error;
  SeamFile seams;
  ASSERT_TRUE(ReadSeamFile(Path("out.txt"), grid.PointCount(), grid.polygons, seams, &error)) << error;
  EXPECT_EQ(seams.pairs, pairs);
  EXPECT_EQ(seams.edges.GetCount(), 6);

  host::Selection edges;
  EXPECT_TRUE(SeamPairsToEdges(grid.PointCount(), grid.polygons, pairs, edges, &error)) << error;
  EXPECT_EQ(edges, seams.edges);
  const std::vector<SeamPair> bad = {{1, 4}, {0, 8}};
  EXPECT_FALSE(SeamPairsToEdges(grid.PointCount(), grid.polygons, bad, edges, &error));
  EXPECT_EQ(error, "seam 2 (1-9, 1-based) joins no edge of the mesh");
}

// A unit cube of six quads whose texture coordinates vary as the flags say.
struct CubeUvs {
  const char* name;
  int expectedSeams;
  bool hasTexcoords;
  bool shareFrontRight;      // front and right faces use the same vt entries on their common edge
  bool duplicateFrontRight;  // ... or entries of their own with equal values
  bool rightWithoutUvs;
  bool noUvs;
};

std::string CubeObj(const CubeUvs& c) {
  std::string text = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
  const int faces[6][4] = {{1, 4, 3, 2}, {5, 6, 7, 8}, {1, 2, 6, 5}, {4, 8, 7, 3}, {1, 5, 8, 4}, {2, 3, 7, 6}};
  const double corner[4][2] = {{0, 0}, {0.1, 0}, {0.1, 0.1}, {0, 0.1}};
  if (!c.noUvs) {
    // Every face its own cell of an atlas: no two faces agree anywhere.
    for (int f = 0; f < 6; ++f)
      for (int k = 0; k < 4; ++k)
        text += "vt " + std::to_string(0.2 * f + corner[k][0]) + " " + std::to_string(corner[k][1]) + "\n";
    // Entries 25 and 26 repeat the front face's values at points 2 and 6 (its vt 10 and 11).
    text += "vt " + std::to_string(0.4 + corner[1][0]) + " " + std::to_string(corner[1][1]) + "\n";
    text += "vt " + std::to_string(0.4 + corner[2][0]) + " " + std::to_string(corner[2][1]) + "\n";
  }
  for (int f = 0; f < 6; ++f) {
    text += "f";
    for (int k = 0; k < 4; ++k) {
      text += ' ';
      text += std::to_string(faces[f][k]);
      if (c.noUvs || (f == 5 && c.rightWithoutUvs)) continue;
      int vt = 4 * f + k + 1;
      // The right face (5) meets the front face (2) on edge 2-6: right's corners 0 and 3.
      if (f == 5 && (c.shareFrontRight || c.duplicateFrontRight)) {
        if (k == 0) vt = c.shareFrontRight ? 10 : 25;
        if (k == 3) vt = c.shareFrontRight ? 11 : 26;
      }
      text += '/';
      text += std::to_string(vt);
    }
    text += "\n";
  }
  return text;
}

TEST_F(SeamsTest, SeamsFromTexcoordsOnACubeWithPerFaceUvs) {
  const std::vector<CubeUvs> cases = {
      {"every face its own cell", 12, true, false, false, false, false},
      {"front and right share their edge's vt", 11, true, true, false, false, false},
      {"front and right repeat equal values", 11, true, false, true, false, false},
      {"right face without vt", 12, true, false, false, true, false},
      {"no vt at all", 0, false, false, false, false, true},
  };
  for (const CubeUvs& c : cases) {
    SCOPED_TRACE(c.name);
    ObjMesh mesh;
    std::string error;
    ASSERT_TRUE(ReadObj(Write("cube.obj", CubeObj(c)), mesh, &error)) << error;
    TexcoordSeams seams = SeamsFromTexcoords(mesh);
    EXPECT_EQ(seams.hasTexcoords, c.hasTexcoords);
    EXPECT_EQ(seams.edgeCount, c.expectedSeams);
    EXPECT_EQ(seams.edges.GetCount(), 2 * c.expectedSeams) << "both sides of every seam edge";
    // Edge 2-6 (0-based 1-5) is side 1 of the front face, polygon 2.
    EXPECT_EQ(seams.edges.IsSelected(host::EdgeIndex(2, 1)), c.expectedSeams == 12);
  }
}

}  // namespace
}  // namespace cli
