/*
 * Runs the library's Unwrap, Pack and Measure on small generated meshes and checks the UVs, the
 * pieces and the quality numbers they give back. Meshes come from the shared support generators or
 * from PolygonRow, and are held as flat arrays in which a UV belongs to a polygon corner, not to a
 * point. Parameterised suites cover valid meshes and rejected ones, while the single tests look at
 * shape, reasons for failure, methods and packing. Layouts are compared through distances, signed
 * area and bounds, so the tests do not depend on where an island ends up in the square.
 */
#include "plenvora/plenvora.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/families.h"
#include "tests/support/layout.h"
#include "tests/support/meshes.h"

namespace {

using plenvora::Edge;
using plenvora::Point3;
using plenvora::Status;
using plenvora::Uv;

// A mesh in the library's terms, owning its arrays.
struct Arrays {
  std::vector<Point3> points;
  std::vector<std::int32_t> corners;
  std::vector<std::int32_t> counts;
  plenvora::Mesh View() const { return {points, corners, counts}; }
  // With no counts the corners are read in threes, so 12 corners mean 4 polygons; otherwise there
  // is one count per polygon.
  std::size_t PolygonCount() const { return counts.empty() ? corners.size() / 3 : counts.size(); }
};

// Keeps the polygon order and writes exactly three or four corners each, so polygon indices mean
// the same in the support mesh and in the arrays. AsLayout relies on this to map UVs back.
Arrays FromSupport(const support::Mesh& mesh) {
  Arrays a;
  for (const host::Vector& p : mesh.points) a.points.push_back({p.x, p.y, p.z});
  for (const host::Polygon& p : mesh.polygons) {
    const int n = p.IsTriangle() ? 3 : 4;
    for (int c = 0; c < n; ++c) a.corners.push_back(p[c]);
    a.counts.push_back(n);
  }
  return a;
}

// `count` separate regular polygons of `corners` corners in a row in z = 0, counter-clockwise seen
// from above: n-gons the host never sees whole.
Arrays PolygonRow(int corners, int count) {
  Arrays a;
  for (int f = 0; f < count; ++f) {
    // Taken before this polygon's points are added, so its corners start at its own first point.
    // No point is shared between polygons, which makes each one an island of its own.
    const std::int32_t base = static_cast<std::int32_t>(a.points.size());
    for (int c = 0; c < corners; ++c) {
      const double angle = 2.0 * std::numbers::pi * c / corners;
      // The radius is 1 and the centres are 3 apart, which leaves a gap of at least 1 between
      // neighbours.
      a.points.push_back({3.0 * f + std::cos(angle), std::sin(angle), 0.0});
    }
    for (int c = 0; c < corners; ++c) a.corners.push_back(base + c);
    a.counts.push_back(corners);
  }
  return a;
}

double Distance(const Uv& a, const Uv& b) { return std::hypot(a.u - b.u, a.v - b.v); }
double Distance(const Point3& a, const Point3& b) { return std::hypot(a.x - b.x, a.y - b.y, a.z - b.z); }

// The ASSERT leaves only this helper, not the calling test, so a caller goes on with its other
// checks after a non-finite UV.
void ExpectInsideTheSquare(const std::vector<Uv>& uvs) {
  for (std::size_t k = 0; k < uvs.size(); ++k) {
    ASSERT_TRUE(std::isfinite(uvs[k].u) && std::isfinite(uvs[k].v)) << "corner " << k;
    EXPECT_TRUE(uvs[k].u >= 0.0 && uvs[k].u <= 1.0 && uvs[k].v >= 0.0 && uvs[k].v <= 1.0) << "corner " << k;
  }
}

// The pieces hold every polygon once.
void ExpectPartition(const std::vector<plenvora::Piece>& pieces, std::size_t polygons) {
  // Counts how often each polygon is listed. A missing polygon leaves 0 and a repeated one gives
  // 2, and neither is counted as 1, so the total falls short in both cases.
  std::vector<int> seen(polygons, 0);
  for (const plenvora::Piece& piece : pieces) {
    EXPECT_TRUE(std::is_sorted(piece.polygons.begin(), piece.polygons.end()));
    for (std::int32_t p : piece.polygons) ++seen[static_cast<std::size_t>(p)];
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(polygons));
}

struct UnwrapCase {
  // Becomes part of the test name, so it may hold only letters, digits and underscores and must
  // differ from the other cases in the suite.
  std::string name;
  Arrays mesh;
  std::vector<Edge> cuts;
  std::size_t pieces;
  // The table uses -1 for "some", because the exact number of cuts is not part of what is checked.
  std::int32_t autoCuts;  // over all pieces: 0 none, else some
};

class UnwrapMeshes : public testing::TestWithParam<UnwrapCase> {};

TEST_P(UnwrapMeshes, GivesEveryCornerAUvInsideTheSquareOnePiecePerIsland) {
  const UnwrapCase& c = GetParam();
  const plenvora::Result r = plenvora::Unwrap(c.mesh.View(), c.cuts);
  ASSERT_EQ(r.status, Status::kOk) << r.message;
  ASSERT_EQ(r.uvs.size(), c.mesh.corners.size());
  ExpectInsideTheSquare(r.uvs);
  // These sizes are asserted, not just expected, because the last loop indexes pieces and islands
  // with the same i.
  ASSERT_EQ(r.pieces.size(), c.pieces);
  ASSERT_EQ(r.quality.islands.size(), c.pieces);
  ExpectPartition(r.pieces, c.mesh.PolygonCount());
  std::int32_t autoCuts = 0;
  for (const plenvora::Piece& piece : r.pieces) {
    EXPECT_EQ(piece.status, plenvora::PieceStatus::kFlattened);
    EXPECT_EQ(piece.reason, plenvora::PieceReason::kNone);
    autoCuts += piece.autoCuts;
  }
  if (c.autoCuts == 0) {
    EXPECT_EQ(autoCuts, 0);
  } else {
    EXPECT_GT(autoCuts, 0);
  }
  EXPECT_EQ(r.quality.islandCount, static_cast<std::int32_t>(c.pieces));
  EXPECT_EQ(r.quality.flippedTriangles, 0);
  EXPECT_NEAR(r.quality.outsideArea, 0.0, 1e-12);
  EXPECT_EQ(r.quality.overlapFraction, 0.0);
  for (std::size_t i = 0; i < r.pieces.size(); ++i) {
    // Island i has to describe piece i, so both lists must be in the same order. The front of the
    // piece is its lowest polygon index, since ExpectPartition requires the list to be sorted.
    EXPECT_EQ(r.quality.islands[i].firstPolygon, r.pieces[i].polygons.front());
    EXPECT_EQ(r.quality.islands[i].polygonCount, static_cast<std::int32_t>(r.pieces[i].polygons.size()));
  }
}

// The tube's seam runs along it between ring points 0 and around.
std::vector<Edge> TubeSeam(int around, int rings) {
  // Ring r starts at point r * around, so a tube with 12 points around and 3 rings gives the edges
  // 0-12, 12-24 and 24-36, one connected line from end to end.
  std::vector<Edge> cuts;
  for (int r = 0; r < rings; ++r) cuts.push_back({r * around, (r + 1) * around});
  return cuts;
}

Arrays TrianglesOnly(const support::Mesh& mesh) {
  Arrays a = FromSupport(mesh);
  // Empty counts are what switches the library to reading triangles. Quads therefore have to be
  // split first, into a, b, c and a, c, d, which keeps the winding of the original polygon.
  a.counts.clear();  // the corners are read as triangles
  a.corners.clear();
  for (const host::Polygon& p : mesh.polygons) {
    a.corners.insert(a.corners.end(), {p.a, p.b, p.c});
    if (!p.IsTriangle()) a.corners.insert(a.corners.end(), {p.a, p.c, p.d});
  }
  return a;
}

// The grid cut in two has three points per row, so 1-4 is the edge shared by its two quads and
// cutting it gives two pieces. The closed sphere is passed without cuts and must come back as one
// piece with automatic cuts, while the open meshes must need none.
INSTANTIATE_TEST_SUITE_P(
    Meshes, UnwrapMeshes,
    testing::Values(UnwrapCase{"grid", FromSupport(support::Grid(4, 3)), {}, 1, 0},
                    UnwrapCase{"grid_cut_in_two", FromSupport(support::Grid(2, 1)), {{1, 4}}, 2, 0},
                    UnwrapCase{"tube_with_seam", FromSupport(support::Tube(12, 3)), TubeSeam(12, 3), 1, 0},
                    UnwrapCase{"closed_sphere_cut_open", FromSupport(support::Sphere(12, 8)), {}, 1, -1},
                    UnwrapCase{"triangles_without_counts", TrianglesOnly(support::Hemisphere(10, 4)), {}, 1, 0},
                    UnwrapCase{"hexagons", PolygonRow(6, 3), {}, 3, 0},
                    UnwrapCase{"heptagon_and_octagon", PolygonRow(7, 1), {}, 1, 0}),
    [](const testing::TestParamInfo<UnwrapCase>& param) { return param.param.name; });

// The result as the host's records, one per polygon of a mesh of triangles and quads.
support::Layout AsLayout(const support::Mesh& mesh, const std::vector<Uv>& uvs) {
  support::Layout layout{mesh, std::vector<host::UvwRecord>(mesh.polygons.size())};
  // Runs over all corners in the order FromSupport wrote them. The mesh must therefore be the one
  // the UVs were made from, with the same polygon order.
  std::size_t k = 0;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const int n = mesh.polygons[p].IsTriangle() ? 3 : 4;
    for (int c = 0; c < n; ++c, ++k) layout.uvw[p][c] = {uvs[k].u, uvs[k].v, 0.0};
    // A triangle fills only three corners of the four-corner record, so the last one repeats c and
    // does not stay at its default.
    if (n == 3) layout.uvw[p].d = layout.uvw[p].c;
  }
  return layout;
}

// Whatever the mesh, every corner gets a finite UV inside the square and the islands are packed
// apart; a good surface is flattened whole without a flip, a bad one says which pieces were not.
TEST(Unwrap, EveryFamilyGivesAValidLayout) {
  struct Family {
    const char* name;
    std::vector<support::NamedMesh> meshes;
    bool good;
  };
  const Family families[] = {{"discs", support::DiscMeshes(), true},
                             {"closed", support::ClosedMeshes(), true},
                             {"with holes", support::MeshesWithHoles(), true},
                             {"degenerate", support::DegenerateMeshes(), false},
                             {"non-manifold", support::NonManifoldMeshes(), false}};
  for (const Family& family : families) {
    for (const support::NamedMesh& m : family.meshes) {
      SCOPED_TRACE(testing::Message() << family.name << ": " << m.name);
      const plenvora::Result r = plenvora::Unwrap(FromSupport(m.mesh).View(), {});
      // Only the bad families may report that some pieces were not flattened. An invalid-mesh
      // status fails for every family, so even degenerate and non-manifold input must be accepted.
      ASSERT_TRUE(r.status == Status::kOk || (!family.good && r.status == Status::kNotAllFlattened)) << r.message;
      support::LayoutRules rules;
      // Flips are tolerated for the bad families only; the other layout rules stay the same for
      // all of them.
      rules.flipsAllowed = !family.good;
      EXPECT_EQ(support::CheckLayout(AsLayout(m.mesh, r.uvs), rules), "");
      for (const plenvora::Piece& piece : r.pieces) {
        if (piece.status == plenvora::PieceStatus::kFlattened) {
          EXPECT_EQ(piece.reason, plenvora::PieceReason::kNone);
        } else {
          EXPECT_NE(piece.reason, plenvora::PieceReason::kNone);  // a piece not flattened as asked says why
        }
      }
    }
  }
}

// A flat n-gon comes back as itself up to a similarity: its corners' UVs are the right corners,
// whichever fan piece holds them. A cut on a diagonal of the fan is no cut.
TEST(Unwrap, FlatPolygonKeepsItsShapeWhateverItsCornerCount) {
  for (int corners : {3, 4, 5, 6, 9}) {
    SCOPED_TRACE(corners);
    const Arrays mesh = PolygonRow(corners, 1);
    // The diagonal that splits a quad, or the first one of a larger fan.
    std::vector<Edge> diagonal;
    // A triangle has no diagonal and gets no cut. For the others the cut joins two corners of the
    // same polygon that are not neighbours, so it is not an edge of the mesh, and the polygon must
    // still come back as one piece.
    if (corners == 4) diagonal = {{0, 2}};
    if (corners > 4) diagonal = {{0, 3}};
    plenvora::UnwrapOptions options;
    options.pack.spacing = 0.0;
    const plenvora::Result r = plenvora::Unwrap(mesh.View(), diagonal, options);
    ASSERT_EQ(r.status, Status::kOk) << r.message;
    ASSERT_EQ(r.pieces.size(), 1u);
    // The scale is taken from the first side and then required of every pair of corners, diagonals
    // included. Side lengths alone would let a quad shear unnoticed. Corner i is also point i
    // here, because the mesh is a single polygon with its points in order.
    const double scale = Distance(r.uvs[0], r.uvs[1]) / Distance(mesh.points[0], mesh.points[1]);
    for (int i = 0; i < corners; ++i) {
      for (int j = i + 1; j < corners; ++j) {
        EXPECT_NEAR(Distance(r.uvs[i], r.uvs[j]), scale * Distance(mesh.points[i], mesh.points[j]), 1e-7);
      }
    }
    // Counter-clockwise in 3D stays counter-clockwise with v upwards.
    double area = 0.0;
    // Distances are the same for a mirrored polygon, so orientation needs its own check. The sum
    // is twice the signed area: a unit square run counter-clockwise gives 2, and clockwise it
    // gives -2.
    for (int i = 0; i < corners; ++i) {
      const Uv& a = r.uvs[i];
      const Uv& b = r.uvs[(i + 1) % corners];
      area += a.u * b.v - b.u * a.v;
    }
    EXPECT_GT(area, 0.0);
  }
}

TEST(Unwrap, PiecesThatCannotBeFlattenedSayWhyAndAreStillPacked) {
  // Two triangles with all their points on one line beside a good quad.
  Arrays mesh = FromSupport(support::Grid(1, 1));
  // The quad uses points 0 to 3, so the new ones are 4 to 7. The triangles 4, 5, 6 and 5, 7, 6
  // share the edge 5-6, which makes them one piece holding polygons 1 and 2.
  mesh.points.insert(mesh.points.end(), {{5, 0, 0}, {6, 0, 0}, {7, 0, 0}, {8, 0, 0}});
  mesh.corners.insert(mesh.corners.end(), {4, 5, 6, 5, 7, 6});
  mesh.counts.insert(mesh.counts.end(), {3, 3});
  const plenvora::Result r = plenvora::Unwrap(mesh.View(), {});
  ASSERT_EQ(r.status, Status::kNotAllFlattened);
  ASSERT_EQ(r.pieces.size(), 2u);
  EXPECT_EQ(r.pieces[0].status, plenvora::PieceStatus::kFlattened);
  EXPECT_EQ(r.pieces[1].status, plenvora::PieceStatus::kNotFlattened);
  EXPECT_EQ(r.pieces[1].reason, plenvora::PieceReason::kNoArea);
  EXPECT_EQ(r.pieces[1].polygons, (std::vector<std::int32_t>{1, 2}));
  // The piece without area gets UVs as well, finite and inside the square, so a caller can use the
  // whole array even with this status.
  ExpectInsideTheSquare(r.uvs);
}

TEST(Unwrap, MethodsAskedAreTheMethodsKeptOnAGoodPiece) {
  const Arrays mesh = FromSupport(support::Hemisphere(12, 5));
  for (plenvora::Method method :
       {plenvora::Method::kConformal, plenvora::Method::kRigid, plenvora::Method::kSymmetricDirichlet}) {
    plenvora::UnwrapOptions options;
    options.flatten.method = method;
    const plenvora::Result r = plenvora::Unwrap(mesh.View(), {}, options);
    ASSERT_EQ(r.status, Status::kOk) << plenvora::ToString(method);
    ASSERT_EQ(r.pieces.size(), 1u);
    // The piece reports the method that was used for it, so this would show a silent switch to
    // another one, which the status alone would not.
    EXPECT_EQ(r.pieces[0].method, method);
    EXPECT_EQ(r.pieces[0].status, plenvora::PieceStatus::kFlattened);
  }
}

struct BadMesh {
  std::string name;
  Arrays mesh;
  std::vector<Edge> cuts;
};

class InvalidInput : public testing::TestWithParam<BadMesh> {};

TEST_P(InvalidInput, IsAStatusWithAMessageAndNothingWritten) {
  const BadMesh& c = GetParam();
  const plenvora::Result r = plenvora::Unwrap(c.mesh.View(), c.cuts);
  EXPECT_EQ(r.status, Status::kInvalidMesh);
  EXPECT_FALSE(r.message.empty());
  EXPECT_TRUE(r.uvs.empty());
  EXPECT_TRUE(r.pieces.empty());

  // Recognisable values, so that any write by Pack shows up in the exact comparison below.
  std::vector<Uv> uvs(c.mesh.corners.size(), {0.25, 0.75});
  std::string message;
  // Pack and Measure take no cuts. In the cases with a bad cut the mesh itself is valid, so there
  // would be nothing for them to reject.
  if (c.cuts.empty()) {
    EXPECT_EQ(plenvora::Pack(c.mesh.View(), uvs, {}, &message), Status::kInvalidMesh);
    EXPECT_FALSE(message.empty());
    for (const Uv& uv : uvs) EXPECT_TRUE(uv.u == 0.25 && uv.v == 0.75);
    plenvora::Quality quality;
    // Set to a non-zero value first, so that the 0 below proves Measure resets its output on
    // failure too.
    quality.islandCount = 7;
    EXPECT_EQ(plenvora::Measure(c.mesh.View(), uvs, &quality), Status::kInvalidMesh);
    EXPECT_EQ(quality.islandCount, 0);
  }
}

// Starts from a valid grid with 9 points, 4 quads and 16 corners, so each edit breaks just one
// thing. The parameter is a plain function pointer, so the lambdas passed in cannot capture.
Arrays Edited(void (*edit)(Arrays&)) {
  Arrays a = FromSupport(support::Grid(2, 2));
  edit(a);
  return a;
}

// Points run from 0 to 8, so 9 is the first index past the end. The counts 4, 4, 4, 2, 2 still add
// up to 16, which leaves the two-corner polygons as the only error. Dropping a count covers 12 of
// the 16 corners and adding one asks for 19. Without counts, 14 corners do not divide into
// triangles.
INSTANTIATE_TEST_SUITE_P(
    Meshes, InvalidInput,
    testing::Values(BadMesh{"corner_past_the_points", Edited([](Arrays& a) { a.corners[5] = 9; }), {}},
                    BadMesh{"negative_corner", Edited([](Arrays& a) { a.corners[0] = -1; }), {}},
                    BadMesh{"two_corner_polygon", Edited([](Arrays& a) { a.counts = {4, 4, 4, 2, 2}; }), {}},
                    BadMesh{"counts_short_of_the_corners", Edited([](Arrays& a) { a.counts.pop_back(); }), {}},
                    BadMesh{"counts_past_the_corners", Edited([](Arrays& a) { a.counts.push_back(3); }), {}},
                    BadMesh{"no_counts_and_no_triangles", Edited([](Arrays& a) { a.counts.clear(); a.corners.resize(14); }), {}},
                    BadMesh{"cut_past_the_points", Edited([](Arrays&) {}), {{0, 9}}},
                    BadMesh{"negative_cut", Edited([](Arrays&) {}), {{-1, 0}}}),
    [](const testing::TestParamInfo<BadMesh>& param) { return param.param.name; });

TEST(Unwrap, EmptyMeshIsFine) {
  const plenvora::Result r = plenvora::Unwrap({}, {});
  EXPECT_EQ(r.status, Status::kOk);
  EXPECT_TRUE(r.uvs.empty());
  EXPECT_TRUE(r.pieces.empty());
}

// Two islands far outside the square, one an n-gon: packed inside, apart, each moved as a whole.
TEST(Pack, MovesIslandsIntoTheSquareKeepingTheirShapes) {
  Arrays mesh = PolygonRow(5, 2);
  std::vector<Uv> uvs;
  for (std::int32_t k : mesh.corners) {
    // UVs are stored per corner, so each corner looks up its point. The pentagons end up centred
    // at (5, -3) and (8, -3), both outside the unit square.
    uvs.push_back({5.0 + mesh.points[static_cast<std::size_t>(k)].x, -3.0 + mesh.points[static_cast<std::size_t>(k)].y});
  }
  // Pack writes into the array it is given, so the input has to be copied before the call.
  const std::vector<Uv> before = uvs;
  plenvora::PackOptions options;
  options.spacing = 0.05;
  ASSERT_EQ(plenvora::Pack(mesh.View(), uvs, options), Status::kOk);
  ExpectInsideTheSquare(uvs);
  for (int island = 0; island < 2; ++island) {
    const int o = 5 * island;
    // Each island gets its own scale from its first side, so the test asks for an unchanged shape
    // but not for equal scaling of the two islands.
    const double scale = Distance(uvs[o], uvs[o + 1]) / Distance(before[o], before[o + 1]);
    for (int i = 0; i < 5; ++i)
      for (int j = i + 1; j < 5; ++j)
        EXPECT_NEAR(Distance(uvs[o + i], uvs[o + j]), scale * Distance(before[o + i], before[o + j]), 1e-9);
  }
  plenvora::Quality quality;
  ASSERT_EQ(plenvora::Measure(mesh.View(), uvs, &quality), Status::kOk);
  EXPECT_EQ(quality.islandCount, 2);
  EXPECT_EQ(quality.islands[1].firstPolygon, 1);
  EXPECT_EQ(quality.islands[1].polygonCount, 1);
  // A pentagon is measured as 5 - 2 = 3 triangles but still counts as one polygon.
  EXPECT_EQ(quality.islands[1].triangleCount, 3);
  EXPECT_NEAR(quality.outsideArea, 0.0, 1e-12);
  EXPECT_EQ(quality.overlapFraction, 0.0);
  // The UVs began as a shifted copy of the flat mesh and were only moved as whole shapes, so
  // angles are unchanged, which this measure expresses as 1.
  EXPECT_NEAR(quality.angleDistortionMean, 1.0, 1e-9);
}

TEST(Pack, TexelDensityTooHighToFitLeavesTheUvsAsTheyWere) {
  const Arrays mesh = FromSupport(support::Grid(2, 2, 4.0, 4.0));
  std::vector<Uv> uvs;
  for (std::int32_t k : mesh.corners) uvs.push_back({mesh.points[static_cast<std::size_t>(k)].x, mesh.points[static_cast<std::size_t>(k)].y});
  const std::vector<Uv> before = uvs;
  plenvora::PackOptions options;
  // At this density the island would be 4 UV units wide, and the square has room for 1. At 0.2,
  // further down, it is 0.8 wide and fits.
  options.texelDensity = 1.0;  // 4 x 4 units at one UV unit each
  std::string message;
  EXPECT_EQ(plenvora::Pack(mesh.View(), uvs, options, &message), Status::kDoesNotFit);
  EXPECT_FALSE(message.empty());
  // The comparison is exact on purpose: on failure the values must be untouched, not merely close.
  for (std::size_t k = 0; k < uvs.size(); ++k) EXPECT_TRUE(uvs[k].u == before[k].u && uvs[k].v == before[k].v);
  options.texelDensity = 0.2;
  EXPECT_EQ(plenvora::Pack(mesh.View(), uvs, options, &message), Status::kOk);
  // The grid's cells are 4 / 2 = 2 units wide, so the first side must come out at 0.4, which shows
  // that the density is met exactly and the island is not enlarged to fill the square.
  EXPECT_NEAR(Distance(uvs[0], uvs[1]), 0.2 * 2.0, 1e-9);
}

}  // namespace
