/*
 * Builds the primitives and proves their geometry and seams by topology instead of by stored
 * meshes. Cut opens a mesh along its seams, groups the polygons that still hang together and
 * counts vertices, edges and borders for each group; the first test then requires each group to be
 * a disk. The other tests cover which way polygons face, refused options, kind names, and a torus
 * written to a mesh file and a seam file and read back.
 */
#include "apps/cli/primitives.h"

#include <numeric>

#include <gtest/gtest.h>

#include "apps/cli/meshio.h"
#include "host/core/neighbor.h"
#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using host::Int32;
using host::Polygon;

// Union-find over the indices 0 to n - 1: items are in the same set when Find gives the same root
// for both. Cut uses one for polygons and another for polygon corners.
struct DisjointSets {
  explicit DisjointSets(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), std::size_t{0}); }
  // Follows parents up to the root and shortens the path on the way, so it changes parent even
  // though it is a lookup. In the chain 0, 1, 2, 3 a search from 0 links 0 to 2 and leaves 2 at
  // the root 3.
  std::size_t Find(std::size_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  }
  // Hangs root under root. Linking a itself would tear it away from the rest of its set.
  void Join(std::size_t a, std::size_t b) { parent[Find(a)] = Find(b); }
  std::vector<std::size_t> parent;
};

// Returns the first match, so a triangle's repeated point gives corner 2, never 3. Cut has joined
// those two corners, so either would do.
int CornerOf(const Polygon& p, Int32 point) {
  for (int k = 0; k < 4; ++k)
    if (p[k] == point) return k;
  // Cut turns the result into an unsigned index, so it may ask only for points that the
  // neighbouring polygon really has.
  return -1;
}

// The surface after cutting along the seams: per piece (polygons joined across non-seam edges) its
// Euler characteristic V - E + F, counting cut vertices and edges once per side, and its border edges.
struct CutPieces {
  // One entry per piece, at the same position as that piece's entry in borders.
  std::vector<long long> euler;
  std::vector<int> borders;
  int meshBorders = 0;  // border edges before cutting
};

CutPieces Cut(const Primitive& mesh) {
  host::Neighbor neighbor;
  EXPECT_TRUE(neighbor.Init(static_cast<Int32>(mesh.points.size()), mesh.polygons.data(),
                            static_cast<Int32>(mesh.polygons.size())));
  host::Selection seams;
  std::string error;
  // Both sides of a seam have to be selected. If one polygon still saw the edge as open, it would
  // join the two pieces again.
  EXPECT_TRUE(SeamPairsToEdges(static_cast<Int32>(mesh.points.size()), mesh.polygons, mesh.seams, seams, &error))
      << error;
  const std::size_t count = mesh.polygons.size();
  DisjointSets pieces(count);
  DisjointSets corners(4 * count);  // corner k of polygon p is 4p + k
  for (std::size_t p = 0; p < count; ++p)
    if (mesh.polygons[p].IsTriangle()) corners.Join(4 * p + 2, 4 * p + 3);
  // Edges are counted in halves. An uncut inner edge is met from both polygons and gets 1 from
  // each; a border or seam side belongs to one polygon and gets 2 at once. The one-quad-per-face
  // cube has 7 seams and 5 uncut edges: 14 * 2 + 5 * 2 = 38, so 19 edges.
  std::vector<long long> twiceEdges(count, 0);
  std::vector<int> borders(count, 0);
  CutPieces result;
  for (std::size_t p = 0; p < count; ++p) {
    const Polygon& polygon = mesh.polygons[p];
    const host::PolyInfo* info = neighbor.GetPolyInfo(static_cast<Int32>(p));
    for (int s = 0; s < 4; ++s) {
      if (polygon[s] == polygon[(s + 1) % 4]) continue;  // triangle side c-d
      const Int32 q = info->face[s];
      // Counted before the seam check, so this describes the mesh itself, whatever its seams are.
      if (q < 0) ++result.meshBorders;
      if (q < 0 || seams.IsSelected(host::EdgeIndex(static_cast<Int32>(p), s))) {
        twiceEdges[p] += 2;
        ++borders[p];
        continue;
      }
      twiceEdges[p] += 1;
      pieces.Join(p, static_cast<std::size_t>(q));
      const Polygon& other = mesh.polygons[static_cast<std::size_t>(q)];
      const auto qc = 4 * static_cast<std::size_t>(q);
      // Corners merge across uncut edges only. A point on a seam therefore stays split into one
      // vertex for each group of corners that still hangs together.
      corners.Join(4 * p + static_cast<std::size_t>(s), qc + static_cast<std::size_t>(CornerOf(other, polygon[s])));
      corners.Join(4 * p + static_cast<std::size_t>((s + 1) % 4),
                   qc + static_cast<std::size_t>(CornerOf(other, polygon[(s + 1) % 4])));
    }
  }
  // Indexed by a piece's root polygon; the slots of other polygons stay 0.
  std::vector<long long> vertices(count, 0), twiceE(count, 0), faces(count, 0);
  std::vector<int> pieceBorders(count, 0);
  std::vector<bool> counted(4 * count, false);
  for (std::size_t p = 0; p < count; ++p) {
    const std::size_t piece = pieces.Find(p);
    faces[piece] += 1;
    twiceE[piece] += twiceEdges[p];
    pieceBorders[piece] += borders[p];
    for (std::size_t k = 0; k < 4; ++k) {
      const std::size_t root = corners.Find(4 * p + k);
      // Corners in one set are one vertex after cutting, so the set counts once, for the first
      // corner that reaches it.
      if (!counted[root]) {
        counted[root] = true;
        vertices[piece] += 1;
      }
    }
  }
  for (std::size_t p = 0; p < count; ++p) {
    // Not a root, so its polygon has been counted under another slot.
    if (faces[p] == 0) continue;
    // For the cube with one quad per face: 14 vertices - 19 edges + 6 faces = 1.
    result.euler.push_back(vertices[p] - twiceE[p] / 2 + faces[p]);
    result.borders.push_back(pieceBorders[p]);
  }
  return result;
}

TEST(PrimitivesTest, SeamsCutEveryPrimitiveIntoTheDisksItPromises) {
  struct Case {
    const char* name;
    PrimitiveKind kind;
    PrimitiveOptions options;
    bool closed;
    std::size_t islands;
    // Counts mesh edges, not whole cuts. The capped cylinder has 4 up its side plus a rim of 24 at
    // each end, 52 in all, which frees the two caps and makes three islands; without caps the 4
    // alone remain.
    std::size_t seams;
  };
  PrimitiveOptions small;
  // Counts at or near the smallest that are accepted, where polygons share the most points and a
  // wrong wrap-around would show.
  small.plane = {3, 2, 1.0};
  small.cube = {1, 1.0};
  small.sphere = {3, 2, 1.0};
  small.cylinder = {3, 1, 1.0, 1.0, true};
  small.torus = {3, 3, 1.0, 0.5};
  PrimitiveOptions open;
  open.cylinder.caps = false;
  const PrimitiveOptions defaults;
  const std::vector<Case> cases = {
      {"plane", PrimitiveKind::kPlane, defaults, false, 1, 0},
      {"cube", PrimitiveKind::kCube, defaults, true, 1, 7 * 4},
      {"sphere", PrimitiveKind::kSphere, defaults, true, 1, 12},
      {"cylinder", PrimitiveKind::kCylinder, defaults, true, 3, 4 + 2 * 24},
      {"open cylinder", PrimitiveKind::kCylinder, open, false, 1, 4},
      {"torus", PrimitiveKind::kTorus, defaults, true, 1, 32 + 16},
      {"small plane", PrimitiveKind::kPlane, small, false, 1, 0},
      {"small cube", PrimitiveKind::kCube, small, true, 1, 7},
      {"small sphere", PrimitiveKind::kSphere, small, true, 1, 2},
      {"small cylinder", PrimitiveKind::kCylinder, small, true, 3, 1 + 2 * 3},
      {"small torus", PrimitiveKind::kTorus, small, true, 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Primitive mesh;
    std::string error;
    ASSERT_TRUE(MakePrimitive(c.kind, c.options, mesh, &error)) << error;
    const auto pointCount = static_cast<Int32>(mesh.points.size());
    // Checked with ASSERT before Cut, which hands these indices to the neighbour search.
    for (const Polygon& p : mesh.polygons)
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(p[k] >= 0 && p[k] < pointCount);
    for (const host::Vector& v : mesh.points) EXPECT_TRUE(v.IsFinite());
    EXPECT_EQ(mesh.seams.size(), c.seams);
    CutPieces pieces = Cut(mesh);
    EXPECT_EQ(pieces.meshBorders == 0, c.closed) << pieces.meshBorders << " border edges";
    ASSERT_EQ(pieces.euler.size(), c.islands);
    for (std::size_t i = 0; i < pieces.euler.size(); ++i) {
      // A disk has characteristic 1. A ring, such as a torus cut along a single loop, has 0, and
      // an uncut sphere has 2.
      EXPECT_EQ(pieces.euler[i], 1) << "piece " << i << " is not a disk";
      // The characteristic alone isn't enough, as a closed one-sided surface can also have 1; a
      // disk must have a border.
      EXPECT_GT(pieces.borders[i], 0) << "piece " << i;
    }
  }
}

TEST(PrimitivesTest, PolygonsFaceOutwards) {
  // On a closed primitive centred at the origin, every quad's normal points away from the centre.
  PrimitiveOptions options;
  // The torus is left out because the inside of its ring rightly faces the centre, and the plane
  // because it encloses nothing.
  for (PrimitiveKind kind : {PrimitiveKind::kCube, PrimitiveKind::kSphere, PrimitiveKind::kCylinder}) {
    Primitive mesh;
    ASSERT_TRUE(MakePrimitive(kind, options, mesh, nullptr));
    for (const Polygon& p : mesh.polygons) {
      const host::Vector& a = mesh.points[static_cast<std::size_t>(p.a)];
      const host::Vector& b = mesh.points[static_cast<std::size_t>(p.b)];
      const host::Vector& c = mesh.points[static_cast<std::size_t>(p.c)];
      const host::Vector normal = host::Cross(b - a, c - a);
      // The strict comparison also rejects a polygon whose first three corners lie on one line,
      // since its normal is zero.
      EXPECT_GT(host::Dot(normal, (a + b + c) / 3.0), 0.0) << PrimitiveKindName(kind);
    }
  }
}

TEST(PrimitivesTest, OptionsOutOfRangeAreRefusedByName) {
  struct Case {
    PrimitiveKind kind;
    PrimitiveOptions options;
    std::string expected;
  };
  std::vector<Case> cases;
  // Starts from the defaults and changes one field, so the refusal can be due to nothing else.
  auto add = [&](PrimitiveKind kind, auto change, std::string expected) {
    PrimitiveOptions options;
    change(options);
    cases.push_back({kind, options, std::move(expected)});
  };
  add(
      PrimitiveKind::kPlane, [](PrimitiveOptions& o) { o.plane.nx = 0; }, "plane: nx must be at least 1 (got 0)");
  add(
      PrimitiveKind::kPlane, [](PrimitiveOptions& o) { o.plane.size = std::nan(""); },
      "plane: size must be a positive");
  add(
      PrimitiveKind::kCube, [](PrimitiveOptions& o) { o.cube.size = -1; }, "cube: size must be a positive");
  // 6 * 100000 * 100000 is 60000000000, far beyond a 32-bit count, so the exact figure in the
  // message shows that the total is worked out in a wider type.
  add(
      PrimitiveKind::kCube, [](PrimitiveOptions& o) { o.cube.n = 100000; }, "cube: would have 60000000000 polygons");
  add(
      PrimitiveKind::kSphere, [](PrimitiveOptions& o) { o.sphere.rings = 1; }, "sphere: rings must be at least 2");
  add(
      PrimitiveKind::kCylinder, [](PrimitiveOptions& o) { o.cylinder.around = 2; },
      "cylinder: around must be at least 3");
  add(
      PrimitiveKind::kCylinder, [](PrimitiveOptions& o) { o.cylinder.rings = 2147483647; }, "cylinder: would have");
  add(
      PrimitiveKind::kTorus, [](PrimitiveOptions& o) { o.torus.tubeRadius = 1.5; },
      "torus: tubeRadius must be smaller");
  add(
      PrimitiveKind::kTorus, [](PrimitiveOptions& o) { o.torus.radius = HUGE_VAL; },
      "torus: radius must be a positive");
  for (const Case& c : cases) {
    Primitive mesh;
    mesh.seams = {{1, 2}};
    std::string error;
    EXPECT_FALSE(MakePrimitive(c.kind, c.options, mesh, &error)) << c.expected;
    // Compares the start of the message only, so an expected text may stop before the part that
    // quotes the value.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << error;
    EXPECT_EQ(mesh.seams.size(), 1u) << "a refused primitive leaves the result alone";
  }
}

TEST(PrimitivesTest, KindNamesParse) {
  for (PrimitiveKind kind : {PrimitiveKind::kPlane, PrimitiveKind::kCube, PrimitiveKind::kSphere,
                             PrimitiveKind::kCylinder, PrimitiveKind::kTorus}) {
    PrimitiveKind parsed = PrimitiveKind::kPlane;
    EXPECT_TRUE(ParsePrimitiveKind(PrimitiveKindName(kind), parsed));
    EXPECT_EQ(parsed, kind);
  }
  PrimitiveKind parsed = PrimitiveKind::kCube;
  // Names are case-sensitive, and a failed parse leaves the output as it was.
  EXPECT_FALSE(ParsePrimitiveKind("Cube", parsed));
  EXPECT_FALSE(ParsePrimitiveKind("", parsed));
  EXPECT_EQ(parsed, PrimitiveKind::kCube);
}

using PrimitiveFilesTest = testing::TempFolder;

TEST_F(PrimitiveFilesTest, WrittenPrimitiveAndSeamFileReadBackTogether) {
  Primitive torus;
  ASSERT_TRUE(MakeTorus({}, torus, nullptr));
  std::string error;
  ASSERT_TRUE(WriteObj(Path("torus.obj"), MakeObjMesh(torus.points, torus.polygons), {}, &error)) << error;
  ASSERT_TRUE(WriteSeamFile(Path("torus.seams"), torus.seams, &error)) << error;
  ObjMesh mesh;
  ASSERT_TRUE(ReadObj(Path("torus.obj"), mesh, &error)) << error;
  // Exact equality, so the mesh file has to carry enough digits to restore each coordinate.
  EXPECT_EQ(mesh.points, torus.points);
  EXPECT_EQ(mesh.polygons, torus.polygons);
  SeamFile seams;
  // The mesh has to be read first, because seam lines name its vertices and are checked against
  // its polygons.
  ASSERT_TRUE(ReadSeamFile(Path("torus.seams"), mesh.PointCount(), mesh.polygons, seams, &error)) << error;
  EXPECT_EQ(seams.pairs, torus.seams);
  // A torus has no border, so each seam edge has two sides to select: 48 seams give 96.
  EXPECT_EQ(seams.edges.GetCount(), 2 * static_cast<Int32>(torus.seams.size()));
}

}  // namespace
}  // namespace cli
