#include "host/uv/internal/cutgraph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>

#include "tests/support/meshes.h"

namespace host {
namespace {

struct Surface {
  std::vector<Vector> positions;
  std::vector<std::array<Int32, 3>> triangles;
  std::vector<std::pair<Int32, Int32>> diagonals;
};

// Quads split along a-c.
Surface Triangles(const support::Mesh& mesh) {
  Surface s;
  s.positions = mesh.points;
  for (const Polygon& p : mesh.polygons) {
    s.triangles.push_back({p.a, p.b, p.c});
    if (p.IsTriangle()) continue;
    s.triangles.push_back({p.a, p.c, p.d});
    s.diagonals.push_back({p.a, p.c});
  }
  return s;
}

// What the surface is once opened along the cuts: its Euler characteristic (1 for a disc), the
// number of its pieces, and the cycle rank of the cuts (edges - vertices + components of the
// graph they form).
struct Opened {
  Int64 chi = 0;
  Int64 pieces = 0;
  Int64 cutRank = 0;
};

Opened Open(const Surface& s, const std::vector<std::pair<Int32, Int32>>& cuts) {
  std::set<std::pair<Int32, Int32>> cut(cuts.begin(), cuts.end());
  // Corners of the triangles; across an uncut edge the corners at each end join.
  std::vector<Int32> parent(3 * s.triangles.size());
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::vector<Int32> face(s.triangles.size());
  std::iota(face.begin(), face.end(), 0);
  auto findFace = [&](Int32 x) {
    while (face[x] != x) x = face[x] = face[face[x]];
    return x;
  };
  std::map<std::pair<Int32, Int32>, std::vector<std::array<Int32, 3>>> sides;  // edge -> (triangle, corner at low, corner at high)
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    for (int k = 0; k < 3; ++k) {
      Int32 a = s.triangles[t][k], b = s.triangles[t][(k + 1) % 3];
      Int32 ca = static_cast<Int32>(3 * t + k), cb = static_cast<Int32>(3 * t + (k + 1) % 3);
      if (a > b) std::swap(a, b), std::swap(ca, cb);
      sides[{a, b}].push_back({static_cast<Int32>(t), ca, cb});
    }
  }
  Int64 edges = 0;
  for (const auto& [edge, at] : sides) {
    if (at.size() == 2 && !cut.contains(edge)) {
      ++edges;
      parent[find(at[0][1])] = find(at[1][1]);
      parent[find(at[0][2])] = find(at[1][2]);
      face[findFace(at[0][0])] = findFace(at[1][0]);
    } else {
      edges += static_cast<Int64>(at.size());
    }
  }
  Opened o;
  Int64 vertices = 0, pieces = 0;
  for (std::size_t c = 0; c < parent.size(); ++c) vertices += find(static_cast<Int32>(c)) == static_cast<Int32>(c);
  for (std::size_t t = 0; t < face.size(); ++t) pieces += findFace(static_cast<Int32>(t)) == static_cast<Int32>(t);
  o.chi = vertices - edges + static_cast<Int64>(s.triangles.size());
  o.pieces = pieces;
  std::map<Int32, Int32> graph;  // union-find over the cut's vertices
  std::function<Int32(Int32)> root = [&](Int32 v) { return graph[v] == v ? v : graph[v] = root(graph[v]); };
  for (const auto& [a, b] : cuts) {
    graph.try_emplace(a, a);
    graph.try_emplace(b, b);
  }
  Int64 components = static_cast<Int64>(graph.size());
  for (const auto& [a, b] : cuts) components -= root(a) != root(b) ? (graph[root(a)] = root(b), 1) : 0;
  o.cutRank = static_cast<Int64>(cuts.size()) - static_cast<Int64>(graph.size()) + components;
  return o;
}

struct ClosedCase {
  std::string name;
  support::Mesh mesh;
  Int64 genus;
};

// Closed shells down to the smallest, and shells with one to three handles, open into one disc
// along cuts of the fewest loops their genus allows (a tree on a sphere), never along a diagonal of
// a split quad.
TEST(CutToDisc, ClosedShellsOpenIntoOneDiscAlongTheFewestLoops) {
  const ClosedCase cases[] = {
      {"tetrahedron", support::Tetrahedron(), 0},
      {"cube of 6 quads", support::Cube(1), 0},
      {"octahedron", support::Octahedron(), 0},
      {"sphere", support::Sphere(12, 8), 0},
      {"torus", support::Torus(16, 8), 1},
      {"slab with one hole", support::HoledSlab(1), 1},
      {"slab with two holes", support::HoledSlab(2, 2), 2},
      {"slab with three holes", support::HoledSlab(3), 3},
  };
  for (const ClosedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Surface s = Triangles(c.mesh);
    CutToDiscOptions options;
    options.keep = s.diagonals;
    const auto cuts = CutToDisc(s.positions, s.triangles, options);
    const Opened o = Open(s, cuts);
    EXPECT_EQ(o.chi, 1);
    EXPECT_EQ(o.pieces, 1);
    EXPECT_EQ(o.cutRank, 2 * c.genus);
    for (const auto& d : s.diagonals) {
      EXPECT_EQ(std::count(cuts.begin(), cuts.end(), std::make_pair(std::min(d.first, d.second), std::max(d.first, d.second))), 0);
    }
    EXPECT_EQ(CutToDisc(s.positions, s.triangles, options), cuts) << "the same cuts every time";
  }
}

// Where a cut shows least: a sleeve lying along z is joined end to end along its underside (the
// points facing -y); a torus lying flat keeps its loop round the hole underneath, and only the loop
// round its tube (which must pass over the top) comes up.
TEST(CutToDisc, CutsRunWhereTheyShowLeast) {
  {
    const support::Mesh tube = support::Tube(16, 6);
    const Surface s = Triangles(tube);
    const auto cuts = CutToDisc(s.positions, s.triangles);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts.size(), 6u) << "one straight line from end to end";
    for (const auto& [a, b] : cuts) {
      EXPECT_NEAR(s.positions[a].y, -1.0, 1e-9);
      EXPECT_NEAR(s.positions[b].y, -1.0, 1e-9);
    }
  }
  {
    support::Mesh torus = support::Torus(24, 12);
    for (Vector& p : torus.points) p = {p.x, p.z, -p.y};
    const Surface s = Triangles(torus);
    const auto cuts = CutToDisc(s.positions, s.triangles);
    const Opened o = Open(s, cuts);
    EXPECT_EQ(o.chi, 1);
    EXPECT_EQ(o.cutRank, 2);
    Float above = 0.0, below = 0.0;
    for (const auto& [a, b] : cuts) {
      const Float length = (s.positions[b] - s.positions[a]).GetLength();
      (s.positions[a].y + s.positions[b].y > 0.0 ? above : below) += length;
    }
    EXPECT_LT(above, 0.5 * below);
  }
}

// A surface with several large borders (a sleeve, a pair of trousers) is joined border to border by
// one shortest path per further border; small holes are left as holes.
TEST(CutToDisc, LargeBordersAreJoinedAndSmallHolesStay) {
  const support::Mesh tube = support::Tube(16, 6);
  Surface s = Triangles(tube);
  // A small third border: one quad half way along taken out.
  Surface holed = s;
  holed.triangles.erase(holed.triangles.begin() + 2 * (3 * 16 + 4), holed.triangles.begin() + 2 * (3 * 16 + 5));
  const auto cuts = CutToDisc(holed.positions, holed.triangles);
  const Opened o = Open(holed, cuts);
  EXPECT_EQ(o.pieces, 1);
  EXPECT_EQ(o.chi, 0) << "a disc with the small hole left in it";
  CutToDiscOptions joinAll;
  joinAll.holeShare = 0.0;
  const Opened all = Open(holed, CutToDisc(holed.positions, holed.triangles, joinAll));
  EXPECT_EQ(all.chi, 1) << "every border joined";
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Tori with a few openings and holes of one quad here and there (a perforated part), as triangles:
// loops running past two of the small holes could part the surface; the cuts never do.
TEST(CutToDisc, SmallHolesBesideTheLoopsNeverPartTheSurface) {
  struct Case {
    int around, tube;
    std::set<int> removed;  // quads taken out
  };
  const Case cases[] = {
      {13, 12, {4, 36, 46, 47, 48, 58, 59, 60, 64, 70, 71, 79, 87, 124, 146}},
      {11, 8, {11, 19, 21, 22, 23, 28, 29, 30, 31, 37, 38, 39, 52, 67, 75, 79}},
  };
  for (const Case& c : cases) {
    const support::Mesh torus = support::Torus(c.around, c.tube);
    Surface s;
    s.positions = torus.points;
    for (int p = 0; p < torus.PolygonCount(); ++p) {
      if (c.removed.contains(p)) continue;
      const Polygon& q = torus.polygons[static_cast<std::size_t>(p)];
      s.triangles.push_back({q.a, q.b, q.c});
      s.triangles.push_back({q.a, q.c, q.d});
    }
    ASSERT_EQ(Open(s, {}).pieces, 1);
    EXPECT_EQ(Open(s, CutToDisc(s.positions, s.triangles)).pieces, 1);
  }
}

}  // namespace
}  // namespace host
