#include "host/uv/relax.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>

#include <Eigen/Dense>

#include "host/core/progress.h"
#include "host/core/vector2.h"
#include "host/core/workers.h"
#include "host/uv/internal/charts.h"
#include "host/uv/internal/quadsplit.h"
#include "tests/support/families.h"
#include "host/uv/internal/relax_solver.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

constexpr Float kNaN = std::numeric_limits<Float>::quiet_NaN();

// UVs projected from the points: u = x + ax z, v = y + ay z; w = 0.25 and a triangle's d corner
// holding a marker, both of which Relax must keep.
std::vector<UvwRecord> Projected(const support::Mesh& mesh, Float ax = 0.0, Float ay = 0.0) {
  std::vector<UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < 4; ++c) {
      const Vector& q = mesh.points[mesh.polygons[p][c]];
      uvw[p][c] = {q.x + ax * q.z, q.y + ay * q.z, 0.25};
    }
    if (mesh.polygons[p].IsTriangle()) uvw[p].d = {7.0, 7.0, 7.0};
  }
  return uvw;
}

Selection All(const support::Mesh& mesh) {
  Selection s;
  if (mesh.PolygonCount() > 0) s.SelectRange(0, mesh.PolygonCount() - 1);
  return s;
}

// Relaxes every polygon of the mesh with the given method and no pins.
bool RelaxWhole(const support::Mesh& mesh, Int32 method, std::vector<UvwRecord>& uvw,
                std::vector<RelaxPieceResult>* results) {
  RelaxOptions options;
  options.method = method;
  return RelaxUvs(mesh.View(), All(mesh), options, uvw.data(), results);
}

// Triangles of a polygon of the mesh: a triangle as it is, a quad split as Relax splits it.
template <typename F>
void ForTriangles(const support::Mesh& mesh, const Polygon& p, F f) {
  if (p.IsTriangle()) {
    f(0, 1, 2);
    return;
  }
  for (const auto& t : SplitQuad(mesh.points[p.a], mesh.points[p.b], mesh.points[p.c], mesh.points[p.d])) {
    f(t[0], t[1], t[2]);
  }
}

Float Signed(const Vector& a, const Vector& b, const Vector& c) {
  return 0.5 * Orient({a.x, a.y}, {b.x, b.y}, {c.x, c.y});
}

struct Layout {
  Float area = 0.0;  // unsigned UV area of the polygons
  Vector centroid;   // area-weighted
  int positive = 0;  // triangles by orientation
  int negative = 0;
  bool finite = true;
};

Layout Measure(const support::Mesh& mesh, const std::vector<UvwRecord>& uvw, const std::vector<Int32>& polys) {
  Layout l;
  Float signedSum = 0.0;
  Vector weighted;
  for (Int32 p : polys) {
    for (int c = 0; c < 4; ++c) l.finite = l.finite && uvw[p][c].IsFinite();
    ForTriangles(mesh, mesh.polygons[p], [&](int a, int b, int c) {
      Float s = Signed(uvw[p][a], uvw[p][b], uvw[p][c]);
      signedSum += s;
      weighted += s * (uvw[p][a] + uvw[p][b] + uvw[p][c]) / 3.0;
      l.positive += s > 0.0;
      l.negative += s < 0.0;
    });
  }
  l.area = std::abs(signedSum);
  l.centroid = weighted / signedSum;
  return l;
}

std::vector<Int32> Range(Int32 first, Int32 count) {
  std::vector<Int32> r(static_cast<std::size_t>(count));
  std::iota(r.begin(), r.end(), first);
  return r;
}

// Largest difference between a corner angle in 3D and in UV, in radians.
Float AngleError(const support::Mesh& mesh, const std::vector<UvwRecord>& uvw, const std::vector<Int32>& polys) {
  auto angle = [](Vector at, Vector a, Vector b) {
    Vector u = a - at, v = b - at;
    return std::atan2(Cross(u, v).GetLength(), Dot(u, v));
  };
  Float worst = 0.0;
  for (Int32 p : polys) {
    const Polygon& poly = mesh.polygons[p];
    int n = poly.IsTriangle() ? 3 : 4;
    for (int c = 0; c < n; ++c) {
      int prev = (c + n - 1) % n, next = (c + 1) % n;
      Vector u0 = uvw[p][c], u1 = uvw[p][next], u2 = uvw[p][prev];
      u0.z = u1.z = u2.z = 0.0;
      Float a3 = angle(mesh.points[poly[c]], mesh.points[poly[next]], mesh.points[poly[prev]]);
      worst = std::max(worst, std::abs(a3 - angle(u0, u1, u2)));
    }
  }
  return worst;
}

// Per-triangle singular values of the map from 3D to UV (UVs scaled to the 3D area first).
struct Distortion {
  Float angle = 0.0;      // mean sigma1 / sigma2
  Float area = 0.0;       // mean |log(sigma1 sigma2)|
  Float dirichlet = 0.0;  // mean sigma1^2 + sigma1^-2 + sigma2^2 + sigma2^-2
};

Distortion Distort(const support::Mesh& mesh, const std::vector<UvwRecord>& uvw) {
  Float area3 = 0.0, areaUv = 0.0;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const Polygon& poly = mesh.polygons[p];
    ForTriangles(mesh, poly, [&](int a, int b, int c) {
      area3 +=
          0.5 *
          Cross(mesh.points[poly[b]] - mesh.points[poly[a]], mesh.points[poly[c]] - mesh.points[poly[a]]).GetLength();
      areaUv += std::abs(Signed(uvw[p][a], uvw[p][b], uvw[p][c]));
    });
  }
  Float scale = std::sqrt(area3 / areaUv);
  Distortion d;
  int count = 0;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const Polygon& poly = mesh.polygons[p];
    ForTriangles(mesh, poly, [&](int a, int b, int c) {
      Vector e1 = mesh.points[poly[b]] - mesh.points[poly[a]], e2 = mesh.points[poly[c]] - mesh.points[poly[a]];
      Vector x = e1.GetNormalized(), y = Cross(Cross(e1, e2).GetNormalized(), x);
      Eigen::Matrix2d frame, image;
      frame << e1.GetLength(), Dot(e2, x), 0.0, Dot(e2, y);
      image << uvw[p][b].x - uvw[p][a].x, uvw[p][c].x - uvw[p][a].x, uvw[p][b].y - uvw[p][a].y,
          uvw[p][c].y - uvw[p][a].y;
      Eigen::Vector2d s = Eigen::JacobiSVD<Eigen::Matrix2d>(scale * image * frame.inverse()).singularValues();
      d.angle += s(0) / s(1);
      d.area += std::abs(std::log(s(0) * s(1)));
      d.dirichlet += s(0) * s(0) + 1.0 / (s(0) * s(0)) + s(1) * s(1) + 1.0 / (s(1) * s(1));
      ++count;
    });
  }
  d.angle /= count;
  d.area /= count;
  d.dirichlet /= count;
  return d;
}

// An irregular planar patch of quads and triangles, tilted in space; its UVs are its plane
// coordinates moved by a similarity (mirrored when asked).
struct PlanarPatch {
  support::Mesh mesh;
  std::vector<UvwRecord> uvw;
};

PlanarPatch MakePlanarPatch(bool mirrored, bool annulus) {
  PlanarPatch patch;
  support::Mesh flat = annulus ? support::Annulus(16, 3) : support::Grid(6, 5);
  for (std::size_t i = 0; i < flat.points.size(); ++i) {
    flat.points[i].x += 0.02 * std::sin(3.0 * static_cast<Float>(i));
    flat.points[i].y += 0.02 * std::cos(5.0 * static_cast<Float>(i));
  }
  if (!annulus) {  // every third quad becomes two triangles
    std::vector<Polygon> polys;
    for (std::size_t p = 0; p < flat.polygons.size(); ++p) {
      Polygon q = flat.polygons[p];
      if (p % 3 == 1) {
        polys.push_back({q.a, q.b, q.c, q.c});
        polys.push_back({q.a, q.c, q.d, q.d});
      } else {
        polys.push_back(q);
      }
    }
    flat.polygons = polys;
  }
  patch.uvw = Projected(flat);
  for (UvwRecord& r : patch.uvw) {
    for (int c = 0; c < 4; ++c) {
      if (r[c].x == 7.0) continue;
      Float u = 0.3 * r[c].x - 0.1 * r[c].y + 0.2, v = 0.1 * r[c].x + 0.3 * r[c].y + 0.1;
      r[c].x = u;
      r[c].y = mirrored ? 1.0 - v : v;
    }
  }
  patch.mesh = flat;
  for (Vector& p : patch.mesh.points) p = {p.x, 0.6 * p.y, 0.8 * p.y + 3.0};  // a rotation about x, moved
  return patch;
}

TEST(RelaxUvs, PlanarPatchComesBackUnchanged) {
  for (bool annulus : {false, true}) {
    for (bool mirrored : {false, true}) {
      for (Int32 method : {0, 1, 2, 9}) {
        SCOPED_TRACE(testing::Message() << "annulus " << annulus << " mirrored " << mirrored << " method " << method);
        PlanarPatch patch = MakePlanarPatch(mirrored, annulus);
        std::vector<UvwRecord> uvw = patch.uvw;
        RelaxOptions options;
        options.method = method;
        ASSERT_TRUE(RelaxUvs(patch.mesh.View(), All(patch.mesh), options, uvw.data()));
        Float worst = 0.0;
        for (std::size_t p = 0; p < uvw.size(); ++p) {
          for (int c = 0; c < 4; ++c) worst = std::max(worst, (uvw[p][c] - patch.uvw[p][c]).GetLength());
        }
        EXPECT_LT(worst, 1e-7);
      }
    }
  }
}

TEST(RelaxUvs, CutTubeUnrollsIntoARectangle) {
  support::Mesh tube = support::Tube(16, 6, 1.0, 3.0);
  Selection seam;
  for (int r = 0; r < 6; ++r) seam.Select(EdgeIndex(r * 16, 3));
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    std::vector<UvwRecord> uvw = Projected(tube, 0.3, 0.2);
    RelaxOptions options{method, 10, true, &seam};
    ASSERT_TRUE(RelaxUvs(tube.View(), All(tube), options, uvw.data()));
    std::vector<Int32> polys = Range(0, tube.PolygonCount());
    Layout l = Measure(tube, uvw, polys);
    EXPECT_TRUE(l.finite);
    EXPECT_TRUE(l.positive == 0 || l.negative == 0) << l.positive << " " << l.negative;
    EXPECT_LT(AngleError(tube, uvw, polys), 1e-6);  // the tube is developable: every quad a rectangle
    // Without the cut the tube has two borders and no seam: flattened into a ring or left alone.
    std::vector<UvwRecord> uncut = Projected(tube, 0.3, 0.2);
    std::vector<UvwRecord> before = uncut;
    options.cut = false;
    if (RelaxUvs(tube.View(), All(tube), options, uncut.data())) {
      Layout ring = Measure(tube, uncut, polys);
      EXPECT_TRUE(ring.finite);
      EXPECT_TRUE(ring.positive == 0 || ring.negative == 0);
    } else {
      EXPECT_EQ(uncut, before);
    }
  }
}

TEST(RelaxUvs, HemisphereTradesAnglesForAreaByMethod) {
  support::Mesh cap = support::Hemisphere(24, 8);
  std::vector<Distortion> d;
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    std::vector<UvwRecord> uvw = Projected(cap);
    Layout before = Measure(cap, uvw, Range(0, cap.PolygonCount()));
    RelaxOptions options;
    options.method = method;
    ASSERT_TRUE(RelaxUvs(cap.View(), All(cap), options, uvw.data()));
    Layout after = Measure(cap, uvw, Range(0, cap.PolygonCount()));
    EXPECT_TRUE(after.finite);
    EXPECT_EQ(after.negative, 0);  // the projection was positive; the result keeps that orientation
    EXPECT_NEAR(after.area, before.area, 1e-9 * before.area);
    EXPECT_NEAR((after.centroid - before.centroid).GetLength(), 0.0, 1e-9);
    for (std::size_t p = 0; p < uvw.size(); ++p) {
      EXPECT_EQ(uvw[p].a.z, 0.25);
      if (cap.polygons[p].IsTriangle()) {
        EXPECT_EQ(uvw[p].d, (Vector{7.0, 7.0, 7.0}));
      }
    }
    d.push_back(Distort(cap, uvw));
  }
  EXPECT_LT(d[0].angle, d[1].angle);  // conformal keeps angles best
  EXPECT_LT(d[1].area, d[0].area);    // rigid keeps areas better
  EXPECT_LT(d[2].dirichlet, d[1].dirichlet);
  EXPECT_LT(d[2].dirichlet, d[0].dirichlet);
}

// Quads split as Relax splits them, so that the solver works on exactly the triangles the test measures.
support::Mesh Triangulated(const support::Mesh& mesh) {
  support::Mesh tris;
  tris.points = mesh.points;
  for (const Polygon& p : mesh.polygons) {
    ForTriangles(mesh, p, [&](int a, int b, int c) { tris.polygons.push_back({p[a], p[b], p[c], p[c]}); });
  }
  return tris;
}

// As-rigid-as-possible energy of the UVs against the 3D triangles scaled to the area of `reference`.
Float RigidEnergy(const support::Mesh& tris, const std::vector<UvwRecord>& reference,
                  const std::vector<UvwRecord>& uvw) {
  Float area3 = 0.0, areaUv = 0.0;
  for (std::size_t p = 0; p < tris.polygons.size(); ++p) {
    const Polygon& t = tris.polygons[p];
    area3 += 0.5 * Cross(tris.points[t.b] - tris.points[t.a], tris.points[t.c] - tris.points[t.a]).GetLength();
    areaUv += std::abs(Signed(reference[p].a, reference[p].b, reference[p].c));
  }
  Float scale = std::sqrt(areaUv / area3);
  Float energy = 0.0;
  for (std::size_t p = 0; p < tris.polygons.size(); ++p) {
    const Polygon& t = tris.polygons[p];
    Vector e1 = scale * (tris.points[t.b] - tris.points[t.a]), e2 = scale * (tris.points[t.c] - tris.points[t.a]);
    Vector x = e1.GetNormalized(), y = Cross(Cross(e1, e2).GetNormalized(), x);
    Eigen::Matrix2d frame, image;
    frame << e1.GetLength(), Dot(e2, x), 0.0, Dot(e2, y);
    image << uvw[p].b.x - uvw[p].a.x, uvw[p].c.x - uvw[p].a.x, uvw[p].b.y - uvw[p].a.y, uvw[p].c.y - uvw[p].a.y;
    Eigen::Matrix2d j = image * frame.inverse();
    Eigen::JacobiSVD<Eigen::Matrix2d> svd(j, Eigen::ComputeFullU | Eigen::ComputeFullV);
    Eigen::Matrix2d rotation = svd.matrixU() * svd.matrixV().transpose();
    energy += 0.5 * frame.determinant() * (j - rotation).squaredNorm();
  }
  return energy;
}

// The rigid iterations, accelerated or not, only ever lower the energy: with the border held (so
// the piece keeps its input's scale), more iterations from the same start never end higher.
TEST(RelaxUvs, RigidIterationsNeverRaiseTheEnergy) {
  support::Mesh cap = Triangulated(support::Hemisphere(24, 8));
  const std::vector<UvwRecord> input = Projected(cap, 0.3, -0.2);
  RelaxOptions options;
  options.method = 1;
  options.pinBorder = true;
  std::vector<Float> energies;
  for (Int32 iterations : {0, 1, 2, 3, 5, 8, 13, 21}) {
    SCOPED_TRACE(iterations);
    std::vector<UvwRecord> uvw = input;
    options.iterations = iterations;
    ASSERT_TRUE(RelaxUvs(cap.View(), All(cap), options, uvw.data()));
    energies.push_back(RigidEnergy(cap, input, uvw));
    if (energies.size() > 1) {
      EXPECT_LE(energies.back(), energies[energies.size() - 2] * (1.0 + 1e-9));
    }
  }
  EXPECT_LT(energies.back(), 0.9 * energies.front());
}

// Triangles without area in 3D are left out when asked (their UVs may be anything).
void ExpectValidFlattening(const support::Mesh& mesh, const std::vector<UvwRecord>& uvw, bool withoutFlat3d = false);

// Closed shells, with handles or without, down to the smallest (4, 6, 8 and 12 faces), are cut open
// inside and flatten like any disc.
TEST(RelaxUvs, ClosedSurfacesAreCutOpen) {
  for (const support::Mesh& closed : {support::Tetrahedron(), support::Cube(1), support::Octahedron(),
                                      Triangulated(support::Cube(1)), support::Sphere(8, 6), support::Torus(12, 8),
                                      support::Cube(2), support::HoledSlab(2, 2), support::HoledSlab(3)}) {
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE(std::to_string(closed.PolygonCount()) + " polygons, method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(closed, 0.1, 0.2);
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxWhole(closed, method, uvw, &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_GT(results[0].cutEdges, 0);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method))
          << closed.PolygonCount() << " polygons, " << RelaxReasonText(results[0].reason) << ", " << results[0].cutEdges << " cut edges";
      ExpectValidFlattening(closed, uvw);
    }
  }
}

// A closed shell whose tip is one spot held by points that are not joined (the tip's triangles and
// one side of each quad around it have no area, so the pole is reached by springs alone): its
// flattening keeps its shape instead of drawing out on those springs into a needle, which the
// layout would then size every other island by.
TEST(RelaxUvs, ShellWithAnUnjoinedTipKeepsItsShape) {
  support::Mesh tooth = support::Sphere(8, 6);
  for (std::size_t p = 1; p <= 8; ++p) tooth.points[p] = tooth.points[0];
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::vector<UvwRecord> uvw = Projected(tooth, 0.1, 0.2);
    std::vector<RelaxPieceResult> results;
    EXPECT_TRUE(RelaxWhole(tooth, method, uvw, &results));
    Float lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
    for (const UvwRecord& r : uvw) {
      for (int k = 0; k < 4; ++k) {
        lo[0] = std::min(lo[0], r[k].x), hi[0] = std::max(hi[0], r[k].x);
        lo[1] = std::min(lo[1], r[k].y), hi[1] = std::max(hi[1], r[k].y);
      }
    }
    const Float extent = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    const Float area = Measure(tooth, uvw, Range(0, tooth.PolygonCount())).area;
    // The tip's points open into short spikes; the longest side stays a few times the square root
    // of the area (about 5; the needle's was 70).
    EXPECT_LT(extent, 10.0 * std::sqrt(area)) << extent << " long, area " << area;
    ExpectValidFlattening(tooth, uvw, true);
  }
}

// Shells closed but for a pinhole (a sphere and a long one, a capsule's shape): opened from the
// pinhole alone, the conformal map shrinks the far side a hundredfold and the isometric energy from
// an embedding onto that short border bends every angle. Each is cut on to its far side, reports the
// cut, and flattens evenly for every method.
TEST(RelaxUvs, ShellsClosedButForAPinholeFlattenEvenly) {
  auto pinholed = [](double stretch) {
    support::Mesh mesh = support::Sphere(12, 10);
    mesh.polygons.resize(mesh.polygons.size() - 12);  // the south pole's fan
    for (std::size_t p = mesh.points.size() - 13; p + 1 < mesh.points.size(); ++p) {
      mesh.points[p] = {0.01 * mesh.points[p].x, 0.01 * mesh.points[p].y, -1.0};
    }
    for (Vector& p : mesh.points) p.z *= stretch;
    return mesh;
  };
  for (double stretch : {1.0, 6.0}) {
    const support::Mesh mesh = pinholed(stretch);
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE("stretch " + std::to_string(stretch) + " method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(mesh, 0.1, 0.2);
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxWhole(mesh, method, uvw, &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
      EXPECT_GT(results[0].cutEdges, 0);
      ExpectValidFlattening(mesh, uvw);
      const Distortion d = Distort(mesh, uvw);
      // Opened from the pinhole alone: area 1.4 to 7, angles in the hundreds (its slivers).
      EXPECT_LT(d.area, 1.2);
      EXPECT_LT(d.angle, 2.5);
    }
  }
}

// Closed shells almost without thickness, a triangular slab (two faces, three narrow sides) and a
// flat box: slit along two or three edges, their other corners stayed inside and the flattening
// squeezed the whole piece onto a line (a needle that sized every island of a layout) or folded
// the box's square onto its diagonal. Cut on to those corners they open into their faces side by
// side, even and compact.
TEST(RelaxUvs, ThinClosedSlabsFlattenCompactly) {
  support::Mesh prism;
  prism.points = {{0, 0, 0}, {4.4, 0, 0}, {2.2, 1.85, 0}, {0, 0, 1e-4}, {4.4, 0, 1e-4}, {2.2, 1.85, 1e-4}};
  prism.polygons = {{0, 1, 4, 4}, {0, 4, 3, 3}, {1, 2, 5, 5}, {1, 5, 4, 4},
                    {2, 0, 3, 3}, {2, 3, 5, 5}, {1, 0, 2, 2}, {4, 5, 3, 3}};
  support::Mesh box;  // point 4 z + 2 y + x at (2 x, 2 y, 0.01 z)
  for (int k = 0; k < 8; ++k) box.points.push_back({2.0 * (k & 1), 2.0 * ((k >> 1) & 1), 0.01 * (k >> 2)});
  box.polygons = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}};
  const std::pair<const char*, support::Mesh> cases[] = {{"triangular slab", prism}, {"flat box", box}};
  for (const auto& [name, mesh] : cases) {
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE(std::string(name) + " method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(mesh);
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxWhole(mesh, method, uvw, &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
      ExpectValidFlattening(mesh, uvw);
      Float lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
      for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
        for (int k = 0; k < (mesh.polygons[p].IsTriangle() ? 3 : 4); ++k) {
          lo[0] = std::min(lo[0], uvw[p][k].x), hi[0] = std::max(hi[0], uvw[p][k].x);
          lo[1] = std::min(lo[1], uvw[p][k].y), hi[1] = std::max(hi[1], uvw[p][k].y);
        }
      }
      // The needle's bounds were thousands of times longer than wide.
      EXPECT_LT(std::max(hi[0] - lo[0], hi[1] - lo[1]), 4.0 * std::min(hi[0] - lo[0], hi[1] - lo[1]));
      EXPECT_LT(Distort(mesh, uvw).angle, 1.5);
    }
  }
}

// Each piece of a call gets its record: the method kept and, where it is not the one asked for, why.
TEST(RelaxUvs, EachPieceReportsWhatWasKept) {
  support::Mesh mesh = support::Grid(4, 3);
  const Int32 closed = support::Append(mesh, support::Sphere(8, 6), {3.0, 0.0, 0.0});
  const Int32 flat = support::Append(mesh, support::Grid(2, 2, 0.0, 1.0), {0.0, 3.0, 0.0});
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    std::vector<UvwRecord> uvw = Projected(mesh, 0.1, 0.2);
    std::vector<RelaxPieceResult> results;
    EXPECT_FALSE(RelaxWhole(mesh, method, uvw, &results));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].firstPolygon, 0);
    EXPECT_EQ(results[0].polygonCount, 12);
    EXPECT_EQ(results[0].methodAsked, static_cast<RelaxMethod>(method));
    EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
    EXPECT_EQ(results[0].reason, RelaxReason::kNone);
    EXPECT_EQ(results[1].firstPolygon, closed);
    EXPECT_EQ(results[1].methodKept, static_cast<RelaxMethod>(method));
    EXPECT_GT(results[1].cutEdges, 0);
    EXPECT_EQ(results[2].firstPolygon, flat);
    EXPECT_EQ(results[2].methodKept, RelaxMethod::kNone);
    EXPECT_EQ(results[2].reason, RelaxReason::kNoArea);
    EXPECT_FALSE(RelaxReasonText(results[2].reason).empty());
  }
}

TEST(RelaxUvs, EmptySelectionChangesNothing) {
  support::Mesh grid = support::Grid(3, 3);
  std::vector<UvwRecord> uvw = Projected(grid);
  std::vector<UvwRecord> before = uvw;
  EXPECT_TRUE(RelaxUvs(grid.View(), Selection{}, RelaxOptions{}, uvw.data()));
  EXPECT_EQ(uvw, before);
  Selection outside;
  outside.Select(100);
  EXPECT_TRUE(RelaxUvs(grid.View(), outside, RelaxOptions{}, uvw.data()));
  EXPECT_EQ(uvw, before);
}

TEST(RelaxUvs, PinnedPointsHold) {
  // A hemisphere: border pinned. Half a grid: the points shared with the other half pinned.
  support::Mesh cap = support::Hemisphere(16, 5);
  support::Mesh grid = support::Grid(8, 4);
  for (Vector& p : grid.points) p.z = 0.3 * std::sin(4.0 * p.x) * p.y;
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    {
      std::vector<UvwRecord> uvw = Projected(cap);
      std::vector<UvwRecord> before = uvw;
      RelaxOptions options;
      options.method = method;
      options.pinBorder = true;
      ASSERT_TRUE(RelaxUvs(cap.View(), All(cap), options, uvw.data()));
      Int32 firstBorder = 1 + 4 * 16;  // points of the last ring
      Float moved = 0.0;
      for (std::size_t p = 0; p < uvw.size(); ++p) {
        for (int c = 0; c < 4; ++c) {
          if (cap.polygons[p][c] >= firstBorder) {
            EXPECT_EQ(uvw[p][c], before[p][c]);
          } else {
            moved = std::max(moved, (uvw[p][c] - before[p][c]).GetLength());
          }
        }
      }
      EXPECT_GT(moved, 1e-3);
      EXPECT_EQ(Measure(cap, uvw, Range(0, cap.PolygonCount())).negative, 0);
    }
    {
      std::vector<UvwRecord> uvw = Projected(grid);
      std::vector<UvwRecord> before = uvw;
      Selection left;
      for (int j = 0; j < 4; ++j) left.SelectRange(j * 8, j * 8 + 3);  // columns 0..3
      RelaxOptions options;
      options.method = method;
      options.pinNeighbors = true;
      ASSERT_TRUE(RelaxUvs(grid.View(), left, options, uvw.data()));
      for (std::size_t p = 0; p < uvw.size(); ++p) {
        for (int c = 0; c < 4; ++c) {
          bool shared = grid.points[grid.polygons[p][c]].x == 0.5;
          if (!left.IsSelected(static_cast<Int32>(p)) || shared) {
            EXPECT_EQ(uvw[p][c], before[p][c]);
          }
        }
      }
    }
  }
}

TEST(RelaxUvs, SeparatePiecesKeepTheirOwnPlaceAndSize) {
  support::Mesh mesh = support::Hemisphere(12, 4);
  Int32 second = support::Append(mesh, support::Hemisphere(10, 5, 2.0), {5.0, 0.0, 0.0});
  std::vector<UvwRecord> uvw = Projected(mesh);
  for (std::size_t p = 0; p < uvw.size(); ++p) {
    Float scale = static_cast<Int32>(p) < second ? 0.05 : 0.1;
    for (int c = 0; c < 4; ++c) {
      if (uvw[p][c].x == 7.0) continue;
      uvw[p][c].x = 0.3 + scale * uvw[p][c].x;
      uvw[p][c].y = 0.3 + scale * uvw[p][c].y;
    }
  }
  std::vector<Int32> first = Range(0, second), other = Range(second, mesh.PolygonCount() - second);
  Layout a = Measure(mesh, uvw, first), b = Measure(mesh, uvw, other);
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    std::vector<UvwRecord> relaxed = uvw;
    RelaxOptions options;
    options.method = method;
    ResetProgress();
    ASSERT_TRUE(RelaxUvs(mesh.View(), All(mesh), options, relaxed.data()));
    // Both pieces counted as the progress a front end shows.
    EXPECT_EQ(GetProgress().total, 2);
    EXPECT_EQ(GetProgress().done, 2);
    Layout ra = Measure(mesh, relaxed, first), rb = Measure(mesh, relaxed, other);
    EXPECT_NEAR(ra.area, a.area, 1e-9 * a.area);
    EXPECT_NEAR(rb.area, b.area, 1e-9 * b.area);
    EXPECT_LT((ra.centroid - a.centroid).GetLength(), 1e-9);
    EXPECT_LT((rb.centroid - b.centroid).GetLength(), 1e-9);
    EXPECT_NE(relaxed, uvw);
  }
}

// The shares one piece says of itself as it is flattened, in the order said.
std::vector<double> saidShares;
void NoteShare(double share) { saidShares.push_back(share); }

TEST(RelaxUvs, OnePieceReportsItsProgressAsItGoes) {
  const support::Mesh cap = support::Hemisphere(24, 8);
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE(method);
    std::vector<UvwRecord> uvw = Projected(cap);
    RelaxOptions options;
    options.method = method;
    saidShares.clear();
    ResetProgress();
    SetStepWatch(&NoteShare);
    const bool relaxed = RelaxUvs(cap.View(), All(cap), options, uvw.data());
    SetStepWatch(nullptr);
    ASSERT_TRUE(relaxed);
    // Inside the one piece the share rises step by step, never back, and stays within the piece.
    ASSERT_GE(saidShares.size(), method == 0 ? 2u : 4u);
    EXPECT_GT(saidShares.front(), 0.0);
    EXPECT_LT(saidShares.front(), 0.5);
    EXPECT_LE(saidShares.back(), 1.0);
    for (std::size_t i = 1; i < saidShares.size(); ++i) EXPECT_GT(saidShares[i], saidShares[i - 1]) << i;
    // Done, the piece counts whole and what it said on the way is withdrawn.
    const Progress after = GetProgress();
    EXPECT_EQ(after.total, 1);
    EXPECT_EQ(after.done, 1);
    EXPECT_EQ(after.partial, 0.0);
  }
}

TEST(RelaxUvs, BadInputNeverGivesNaN) {
  struct Case {
    const char* name;
    support::Mesh mesh;
    bool nanUvs;
    bool flatUvs;  // every UV the same
    int expected;  // 1 flattened, 0 not, -1 either (the piece falls apart into several)
    bool valid = false;  // free, it comes back flattened with no triangle flipped or flat
    bool oneOrientation = true;  // valid: every triangle of one orientation (false: each part of one)
    bool validPinned = false;    // pinned by its border too, it comes back valid
    Float ax = 0.0, ay = 0.0;    // the input UVs' projection, as in Projected
  };
  support::Mesh nanPoint = support::Grid(4, 4);
  nanPoint.points[7].x = kNaN;
  support::Mesh collapsed = support::Grid(4, 4);
  collapsed.points[6] = collapsed.points[7] = collapsed.points[12] = collapsed.points[11];
  support::Mesh repeated = support::Grid(3, 3);
  repeated.polygons[4] = {repeated.polygons[4].a, repeated.polygons[4].b, repeated.polygons[4].a,
                          repeated.polygons[4].d};
  support::Mesh huge = support::Hemisphere(8, 3, 1e300);
  support::Mesh tiny = support::Hemisphere(8, 3, 1e-200);
  support::Mesh point = support::Grid(2, 2, 0.0, 0.0);
  support::Mesh one;
  one.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0.5}, {0, 1, 0}};
  one.polygons = {{0, 1, 2, 3}};
  support::Mesh oneTriangle = one;
  oneTriangle.polygons = {{0, 1, 2, 2}};
  const support::Mesh fans = support::TouchingFans();
  const support::Mesh mobius = support::MoebiusStrip(16);
  const support::Mesh fin = support::Fin();
  support::Mesh needles = support::Grid(6, 6);  // a row squeezed to slivers
  for (Vector& p : needles.points) {
    if (p.y > 0.4 && p.y < 0.6) p.y = 1.0 / 3.0 + 1e-9;
  }
  // A narrow cup twenty times deeper than wide: its embedding on a circle crowds the bottom rings
  // to a vanishing share of their area, too little for the barrier's system to factor. Pinned at
  // its rim projected askew, every method folds it unless the pinned piece is repaired too.
  support::Mesh deepCup = support::Hemisphere(6, 16);
  for (Vector& p : deepCup.points) p.z *= 20.0;
  const Case cases[] = {
      {"moebius strip", mobius, false, false, 1, true},
      {"non-manifold fin", fin, false, false, 1, true, false},
      {"needles", needles, false, false, 1},
      {"nan point", nanPoint, false, false, -1},
      {"collapsed quads", collapsed, false, false, -1},
      {"repeated point", repeated, false, false, -1},
      {"huge", huge, false, false, 1},
      {"tiny", tiny, false, false, 1},
      {"all points equal", point, false, false, 0},
      {"one quad", one, false, true, 1},
      {"one triangle", oneTriangle, true, false, 1},
      {"nan uvs", support::Hemisphere(8, 3), true, false, -1},
      {"flat uvs", support::Hemisphere(8, 3), false, true, 1},
      {"touching fans", fans, false, false, 1, true, false},
      {"deep narrow cup", deepCup, false, false, 1, true},
      {"deep narrow cup seen askew", deepCup, false, false, 1, true, true, true, 0.3, 0.1},
  };
  for (const Case& c : cases) {
    for (Int32 method : {0, 1, 2}) {
      for (bool pin : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << " method " << method << " pin " << pin);
        std::vector<UvwRecord> uvw = Projected(c.mesh, c.ax, c.ay);
        for (std::size_t p = 0; p < uvw.size(); ++p) {
          if (c.nanUvs && p % 2 == 0) uvw[p].b.x = kNaN;
          if (c.flatUvs) uvw[p].a = uvw[p].b = uvw[p].c = uvw[p].d = {0.5, 0.5, 0.0};
        }
        std::vector<UvwRecord> before = uvw;
        RelaxOptions options;
        options.method = method;
        options.pinBorder = pin;
        std::vector<RelaxPieceResult> results;
        bool ok = RelaxUvs(c.mesh.View(), All(c.mesh), options, uvw.data(), &results);
        for (const RelaxPieceResult& r : results) {
          EXPECT_TRUE(r.methodKept == r.methodAsked || r.reason != RelaxReason::kNone) << "a piece not kept says why";
        }
        for (std::size_t p = 0; p < uvw.size(); ++p) {
          for (int k = 0; k < 4; ++k) {
            // Every UV is finite unless the input held that very NaN.
            if (before[p][k].IsFinite()) {
              EXPECT_TRUE(uvw[p][k].IsFinite()) << p << " " << k;
            }
          }
        }
        // Pinned at UVs that overflow or coincide, a piece may fail; free, it must not.
        if (c.expected >= 0 && !pin) {
          EXPECT_EQ(ok, c.expected == 1);
        }
        if (c.valid && (!pin || c.validPinned)) {
          for (const RelaxPieceResult& r : results) EXPECT_FALSE(RelaxReasonIsError(r.reason)) << RelaxReasonText(r.reason);
          Float total = 0.0;
          std::vector<Float> areas;
          for (std::size_t p = 0; p < uvw.size(); ++p) {
            ForTriangles(c.mesh, c.mesh.polygons[p], [&](int a, int b, int d) {
              areas.push_back(Signed(uvw[p][a], uvw[p][b], uvw[p][d]));
              total += areas.back();
            });
          }
          // Pieces parted at a fin, a twist or a point may be mirror images of each other.
          for (Float a : areas) EXPECT_NE(a, 0.0) << "a flat triangle";
          if (c.oneOrientation) {
            for (Float a : areas) EXPECT_GT(a * total, 0.0) << "a flipped triangle";
          }
        }
        if (c.expected == 0) {
          EXPECT_EQ(uvw, before);
        }
      }
    }
  }
}

TEST(RelaxUvs, FlatInputUvsGetTheShapeAtTheirPlace) {
  // All UVs in one spot (or on a line): the piece comes out at the spot, sized like the rest of the layout.
  support::Mesh mesh = support::Grid(4, 4);
  Int32 second = support::Append(mesh, support::Hemisphere(8, 3), {3.0, 0.0, 0.0});
  std::vector<UvwRecord> uvw = Projected(mesh);
  for (std::size_t p = second; p < uvw.size(); ++p) uvw[p].a = uvw[p].b = uvw[p].c = uvw[p].d = {0.7, 0.2, 0.0};
  Selection piece;
  piece.SelectRange(second, mesh.PolygonCount() - 1);
  ASSERT_TRUE(RelaxUvs(mesh.View(), piece, RelaxOptions{}, uvw.data()));
  Layout l = Measure(mesh, uvw, Range(second, mesh.PolygonCount() - second));
  EXPECT_TRUE(l.finite);
  EXPECT_LT((l.centroid - Vector{0.7, 0.2, l.centroid.z}).GetLength(), 1e-9);
  // The grid's UVs have one UV unit per unit of area: the hemisphere's 3D area, a little under 2 pi.
  EXPECT_GT(l.area, 0.9 * 2.0 * 3.14159 * 0.8);
  EXPECT_LT(l.area, 2.0 * 3.14159);
}

// Pieces relaxed side by side, all in one call or flattened ahead of the calls that ask for them,
// give the same bits as one thread relaxing one piece per call; a piece whose input changed after
// it was flattened ahead is flattened again from its new input.
TEST(RelaxUvs, SameBitsOnAnyThreadCountAndWhenFlattenedAhead) {
  support::Mesh mesh = support::Hemisphere(24, 8);
  std::vector<Int32> starts = {0};
  for (int k = 1; k <= 5; ++k) starts.push_back(support::Append(mesh, support::Hemisphere(8 + 4 * k, 3 + k), {3.0 * k, 0.0, 0.0}));
  starts.push_back(mesh.PolygonCount());
  const std::size_t pieces = starts.size() - 1;
  auto piece = [&](std::size_t i) {
    Selection s;
    s.SelectRange(starts[i], starts[i + 1] - 1);
    return s;
  };
  const std::vector<UvwRecord> input = Projected(mesh, 0.1, 0.2);
  // Piece 2's input as another caller might leave it between two calls.
  auto disturb = [&](std::vector<UvwRecord>& uvw) {
    for (Int32 p = starts[2]; p < starts[3]; ++p)
      for (int c = 0; c < 4; ++c) uvw[p][c].x *= 1.5;
  };
  auto sameBits = [](const std::vector<UvwRecord>& a, const std::vector<UvwRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(UvwRecord)) == 0;
  };
  // One call per piece in order; the disturbance, if any, after the first call.
  auto perPiece = [&](const RelaxOptions& options, bool disturbed) {
    std::vector<UvwRecord> uvw = input;
    for (std::size_t i = 0; i < pieces; ++i) {
      EXPECT_TRUE(RelaxUvs(mesh.View(), piece(i), options, uvw.data()));
      if (disturbed && i == 0) disturb(uvw);
    }
    return uvw;
  };
  for (Int32 method : {0, 1}) {
    SCOPED_TRACE(method);
    RelaxOptions options;
    options.method = method;
    SetWorkerThreads(1);
    const std::vector<UvwRecord> reference = perPiece(options, false);
    const std::vector<UvwRecord> disturbedReference = perPiece(options, true);
    ASSERT_FALSE(sameBits(reference, input));
    for (Int32 threads : {1, 4}) {
      SCOPED_TRACE(threads);
      SetWorkerThreads(threads);
      std::vector<UvwRecord> together = input;
      ASSERT_TRUE(RelaxUvs(mesh.View(), All(mesh), options, together.data()));
      EXPECT_TRUE(sameBits(together, reference));
      {
        const RelaxAheadScope ahead;
        EXPECT_TRUE(sameBits(perPiece(options, false), reference));
      }
      {
        const RelaxAheadScope ahead;
        EXPECT_TRUE(sameBits(perPiece(options, true), disturbedReference));
      }
    }
  }
  SetWorkerThreads(0);
}

// A piece relaxed again with exactly the inputs it had takes the kept result; a change of its
// input UVs, of one of its points or of the options flattens it anew, and every call writes the
// same bits as a call without the memory.
TEST(RelaxUvs, MemoryTakesOnlyPiecesWhoseInputsAreUnchanged) {
  support::Mesh mesh = support::Hemisphere(12, 4);
  std::vector<Int32> starts = {0};
  for (int k = 1; k <= 3; ++k) starts.push_back(support::Append(mesh, support::Hemisphere(8 + 2 * k, 3), {3.0 * k, 0.0, 0.0}));
  starts.push_back(mesh.PolygonCount());
  const std::size_t pieces = starts.size() - 1;
  const std::vector<UvwRecord> input = Projected(mesh, 0.1, 0.2);
  auto perPiece = [&](const support::Mesh& m, const RelaxOptions& options, std::vector<UvwRecord> uvw) {
    for (std::size_t i = 0; i < pieces; ++i) {
      Selection s;
      s.SelectRange(starts[i], starts[i + 1] - 1);
      EXPECT_TRUE(RelaxUvs(m.View(), s, options, uvw.data()));
    }
    return uvw;
  };
  auto sameBits = [](const std::vector<UvwRecord>& a, const std::vector<UvwRecord>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(UvwRecord)) == 0;
  };
  RelaxOptions rigid;
  rigid.method = 1;
  std::vector<UvwRecord> moved = input;
  for (Int32 p = starts[1]; p < starts[2]; ++p)
    for (int c = 0; c < 4; ++c) moved[p][c].x += 0.25;
  support::Mesh bent = mesh;
  bent.points[bent.polygons[starts[3]].a].z += 0.05;
  const std::vector<UvwRecord> reference = perPiece(mesh, RelaxOptions{}, input);
  const std::vector<UvwRecord> movedReference = perPiece(mesh, RelaxOptions{}, moved);
  const std::vector<UvwRecord> bentReference = perPiece(bent, RelaxOptions{}, input);
  const std::vector<UvwRecord> rigidReference = perPiece(mesh, rigid, input);

  const RelaxMemoryScope memory;
  EXPECT_TRUE(sameBits(perPiece(mesh, RelaxOptions{}, input), reference));
  EXPECT_EQ(memory.GetReused(), 0);
  EXPECT_TRUE(sameBits(perPiece(mesh, RelaxOptions{}, input), reference));
  EXPECT_EQ(memory.GetReused(), static_cast<Int64>(pieces));
  EXPECT_TRUE(sameBits(perPiece(mesh, RelaxOptions{}, moved), movedReference));
  EXPECT_EQ(memory.GetReused(), static_cast<Int64>(2 * pieces - 1));
  EXPECT_TRUE(sameBits(perPiece(bent, RelaxOptions{}, input), bentReference));
  EXPECT_EQ(memory.GetReused(), static_cast<Int64>(3 * pieces - 2));
  EXPECT_TRUE(sameBits(perPiece(mesh, rigid, input), rigidReference));
  EXPECT_EQ(memory.GetReused(), static_cast<Int64>(3 * pieces - 2));
  // Results taken from a flatten-ahead are kept as well.
  {
    const RelaxMemoryScope inner;
    {
      const RelaxAheadScope ahead;
      EXPECT_TRUE(sameBits(perPiece(mesh, rigid, input), rigidReference));
    }
    EXPECT_TRUE(sameBits(perPiece(mesh, rigid, input), rigidReference));
    EXPECT_EQ(inner.GetReused(), static_cast<Int64>(pieces));
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// UV triangles of the polygons (quads split as Relax splits them), each with its sign.
struct UvTriangle {
  Vector2 p[3];
  Float area;
};

// Triangles without area in 3D (a tip whose points are not joined) are left out when asked.
std::vector<UvTriangle> UvTriangles(const support::Mesh& mesh, const std::vector<UvwRecord>& uvw,
                                    bool withoutFlat3d = false) {
  std::vector<UvTriangle> out;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const Polygon& poly = mesh.polygons[p];
    ForTriangles(mesh, poly, [&](int a, int b, int c) {
      const Vector& pa = mesh.points[poly[a]];
      if (withoutFlat3d && Cross(mesh.points[poly[b]] - pa, mesh.points[poly[c]] - pa).GetLength() < 1e-12) return;
      UvTriangle t;
      for (int k = 0; k < 3; ++k) {
        const Vector& uv = uvw[p][k == 0 ? a : k == 1 ? b : c];
        t.p[k] = {uv.x, uv.y};
      }
      t.area = Signed(uvw[p][a], uvw[p][b], uvw[p][c]);
      out.push_back(t);
    });
  }
  return out;
}

// Whether the interiors of two triangles overlap: each is shrunk a little towards its centroid,
// so that neighbours meeting along an edge or at a point do not count; then a separating axis.
bool Overlap(const UvTriangle& s, const UvTriangle& t) {
  auto shrunk = [](const UvTriangle& x) {
    std::array<Vector2, 3> q;
    Vector2 c = (x.p[0] + x.p[1] + x.p[2]) / 3.0;
    for (int k = 0; k < 3; ++k) q[k] = c + (1.0 - 1e-6) * (x.p[k] - c);
    return q;
  };
  const auto a = shrunk(s), b = shrunk(t);
  for (const auto* tri : {&a, &b}) {
    for (int k = 0; k < 3; ++k) {
      // Along the edge's normal: the cross product of the edge with each point.
      const Vector2 e = (*tri)[(k + 1) % 3] - (*tri)[k];
      Float loA = 1e300, hiA = -1e300, loB = 1e300, hiB = -1e300;
      for (const auto& p : a) loA = std::min(loA, Cross(e, p)), hiA = std::max(hiA, Cross(e, p));
      for (const auto& p : b) loB = std::min(loB, Cross(e, p)), hiB = std::max(hiB, Cross(e, p));
      if (hiA <= loB || hiB <= loA) return false;
    }
  }
  return true;
}

// A flat result: finite, every triangle of one orientation with an area, no two triangles overlapping.
void ExpectValidFlattening(const support::Mesh& mesh, const std::vector<UvwRecord>& uvw, bool withoutFlat3d) {
  const std::vector<UvTriangle> triangles = UvTriangles(mesh, uvw, withoutFlat3d);
  Float total = 0.0;
  for (const UvTriangle& t : triangles) {
    ASSERT_TRUE(t.p[0].IsFinite() && t.p[1].IsFinite() && t.p[2].IsFinite());
    total += t.area;
  }
  int flipped = 0, overlapping = 0;
  for (const UvTriangle& t : triangles) flipped += !(t.area * total > 1e-14 * total * total);
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    for (std::size_t j = i + 1; j < triangles.size(); ++j) overlapping += Overlap(triangles[i], triangles[j]);
  }
  EXPECT_EQ(flipped, 0);
  EXPECT_EQ(overlapping, 0);
}

// A ribbon wound `turns` times round a cylinder like a screw thread: flattened by its own metric it
// is a bent strip whose ends would overlap after a full turn.
support::Mesh HelicalRibbon(int segments, double turns, double width) {
  support::Mesh mesh;
  for (int s = 0; s <= segments; ++s) {
    const double a = 2.0 * std::numbers::pi * turns * s / segments;
    const double lift = 0.6 * a / (2.0 * std::numbers::pi);
    for (int side = 0; side < 2; ++side) {
      const double r = 1.0 + width * side;
      mesh.points.push_back({r * std::cos(a), r * std::sin(a), lift + 0.3 * width * side});
    }
  }
  for (int s = 0; s < segments; ++s) {
    const Int32 a = 2 * s;
    mesh.polygons.push_back(Polygon{a, a + 2, a + 3, a + 1});
  }
  return mesh;
}

// A cup sixty rings deep and forty times deeper than wide: an embedding onto its rim crowds its
// bottom past what doubles tell from zero, so it is slit from the rim to the bottom first.
support::Mesh Finger() {
  support::Mesh mesh = support::Hemisphere(6, 60);
  for (Vector& p : mesh.points) p.z *= 40.0;
  return mesh;
}

// The finger with its tip left open: a small hole, which the embedding fills and crowds as it
// would the tip, so that only a cut from the hole to the rim opens it.
support::Mesh PiercedFinger() {
  support::Mesh mesh = Finger();
  mesh.polygons.erase(mesh.polygons.begin(), mesh.polygons.begin() + 6);  // the fan round the tip
  return mesh;
}

// A ribbon as above, `across` quads wide, with a crack of `length` edges along its middle from
// segment `from`: the points inside the crack are points of their own on its outer side, so the
// island has a hole of no area, which a step can turn inside out (its two sides swapped over)
// without any border edges crossing.
support::Mesh CrackedRibbon(int segments, double turns, double width, int across, int from, int length) {
  support::Mesh mesh;
  const int row = across + 1;
  for (int s = 0; s <= segments; ++s) {
    const double a = 2.0 * std::numbers::pi * turns * s / segments;
    const double lift = 0.6 * a / (2.0 * std::numbers::pi);
    for (int k = 0; k <= across; ++k) {
      const double r = 1.0 + width * k / across;
      mesh.points.push_back({r * std::cos(a), r * std::sin(a), lift + 0.3 * width * k / across});
    }
  }
  const int middle = across / 2;
  std::vector<Int32> copyOf(mesh.points.size(), -1);
  for (int s = from + 1; s < from + length; ++s) {
    const Int32 split = s * row + middle;
    copyOf[static_cast<std::size_t>(split)] = static_cast<Int32>(mesh.points.size());
    mesh.points.push_back(mesh.points[static_cast<std::size_t>(split)]);
  }
  for (int s = 0; s < segments; ++s) {
    for (int k = 0; k < across; ++k) {
      const Int32 a = s * row + k;
      Polygon quad{a, a + row, a + row + 1, a + 1};
      // The quads beside the crack on its outer side take the copies.
      if (k == middle && s >= from && s < from + length) {
        for (int c = 0; c < 4; ++c) {
          if (copyOf[static_cast<std::size_t>(quad[c])] >= 0) quad[c] = copyOf[static_cast<std::size_t>(quad[c])];
        }
      }
      mesh.polygons.push_back(quad);
    }
  }
  return mesh;
}

// A ribbon as above, `across` quads wide, with the quads `removed` (segment, column) left out: two
// that meet at a corner, one on the border and one inside, leave a border that touches itself at
// that point.
support::Mesh PinchedRibbon(int segments, double turns, double width, int across,
                            const std::vector<std::pair<int, int>>& removed) {
  support::Mesh mesh;
  const int row = across + 1;
  for (int s = 0; s <= segments; ++s) {
    const double a = 2.0 * std::numbers::pi * turns * s / segments;
    const double lift = 0.6 * a / (2.0 * std::numbers::pi);
    for (int k = 0; k <= across; ++k) {
      const double r = 1.0 + width * k / across;
      mesh.points.push_back({r * std::cos(a), r * std::sin(a), lift + 0.3 * width * k / across});
    }
  }
  for (int s = 0; s < segments; ++s) {
    for (int k = 0; k < across; ++k) {
      if (std::find(removed.begin(), removed.end(), std::make_pair(s, k)) != removed.end()) continue;
      const Int32 a = s * row + k;
      mesh.polygons.push_back(Polygon{a, a + row, a + row + 1, a + 1});
    }
  }
  return mesh;
}

struct AwkwardCase {
  const char* name;
  support::Mesh mesh;
  bool repaired;  // the methods' own results are invalid
  bool cut;       // not a disc as it flattens
};

// Islands whose methods' own results fold (a sleeve: cut open lengthwise then), overlap (a ribbon
// of more than a turn: repaired, also with a crack inside) or cannot be embedded (a finger: slit;
// pierced at its tip: cut from the hole to the rim),
// and one that needs nothing: every method comes back valid, keeps the method asked for, and says
// whether it repaired or cut.
TEST(RelaxUvs, AwkwardIslandsComeBackValidForEveryMethod) {
  const AwkwardCase cases[] = {
      {"sleeve", support::Tube(16, 6), false, true},
      {"helical ribbon", HelicalRibbon(120, 1.6, 0.3), true, false},
      {"deep cup", support::Hemisphere(16, 12), false, false},
      {"finger", Finger(), false, true},
      {"finger pierced at its tip", PiercedFinger(), false, true},
      {"cracked ribbon", CrackedRibbon(120, 1.2, 0.3, 2, 9, 3), true, false},
  };
  for (const AwkwardCase& c : cases) {
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(c.mesh, 0.3, 0.2);
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxWhole(c.mesh, method, uvw, &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
      EXPECT_EQ(results[0].reason, RelaxReason::kNone);
      EXPECT_EQ(results[0].repaired, c.repaired) << "a valid result is kept as it is";
      EXPECT_EQ(results[0].cutEdges > 0, c.cut);
      ExpectValidFlattening(c.mesh, uvw);
    }
  }
}

// A raft's closed hull with handles, as a game scene ships it: 54 points, 128 triangles, two of
// them with their corners in a line. Those carry no energy, so the solves may fold them over their
// neighbours; they must come out flat or turned the island's way.
support::Mesh RaftHull() {
  support::Mesh mesh;
  mesh.points = {
      {-36.57910156, 298.87023926, 199.44309998}, {-36.57910156, 298.87023926, 189.95996094},
      {-32.91966248, 298.87023926, 189.95996094}, {13.02676392, 298.87023926, 218.03833008},
      {338.02676392, 298.87023926, 218.03833008}, {383.97317505, 298.87023926, 189.95996094},
      {387.63262939, 298.87023926, 189.95996094}, {387.63262939, 298.87023926, 199.44309998},
      {175.52676392, 298.87023926, 329.06335449}, {-36.57910156, 290.87023926, 199.44309998},
      {-36.57910156, 290.87023926, 189.95996094}, {-32.91966248, 290.87023926, 189.95996094},
      {13.02676392, 290.87023926, 218.03833008}, {338.02676392, 290.87023926, 218.03833008},
      {383.97317505, 290.87023926, 189.95996094}, {387.63262939, 290.87023926, 189.95996094},
      {387.63262939, 290.87023926, 199.44309998}, {175.52676392, 290.87023926, 329.06335449},
      {29.39039612, 298.87023926, 228.03833008}, {95.52676392, 298.87023926, 228.03833008},
      {95.52676392, 290.87023926, 228.03833008}, {29.39039612, 290.87023926, 228.03833008},
      {95.52676392, 298.87023926, 268.45501709}, {95.52676392, 290.87023926, 268.45501709},
      {255.52676392, 290.87023926, 228.03833008}, {255.52676392, 290.87023926, 268.45501709},
      {255.52676392, 298.87023926, 268.45501709}, {255.52676392, 298.87023926, 228.03833008},
      {321.66311646, 290.87023926, 228.03833008}, {321.66311646, 298.87023926, 228.03833008},
      {195.15641785, 290.87023926, 228.03833008}, {245.52674866, 290.87023926, 228.03833008},
      {245.52674866, 298.87023926, 228.03833008}, {195.15641785, 298.87023926, 228.03833008},
      {245.52674866, 290.87023926, 274.56610107}, {245.52674866, 298.87023926, 274.56610107},
      {180.52676392, 298.87023926, 228.03833008}, {236.72210693, 290.87023926, 279.94677734},
      {180.52676392, 290.87023926, 228.03833008}, {236.72210693, 298.87023926, 279.94677734},
      {180.52677917, 290.87023926, 314.28836060}, {180.52677917, 298.87023926, 314.28833008},
      {170.52674866, 298.87023926, 228.06101990}, {170.52674866, 290.87023926, 228.06101990},
      {170.52674866, 290.87023926, 314.28836060}, {170.52674866, 298.87023926, 314.28833008},
      {114.33142090, 290.87023926, 279.94674683}, {114.33142853, 298.87023926, 279.94674683},
      {105.52676392, 290.87023926, 228.03831482}, {155.89709473, 290.87023926, 228.06100464},
      {105.52676392, 298.87023926, 228.03831482}, {105.52674866, 290.87023926, 274.56610107},
      {105.52674866, 298.87023926, 274.56610107}, {155.89709473, 298.87023926, 228.06100464}};
  const Int32 corners[] = {
      0, 1, 10, 10, 9, 0, 1, 2, 11, 11, 10, 1, 2, 3, 12, 12, 11, 2, 3, 4, 13, 13, 12, 3, 4, 5, 14, 14, 13, 4,
      5, 6, 15, 15, 14, 5, 6, 7, 16, 16, 15, 6, 7, 8, 17, 17, 16, 7, 8, 0, 9, 9, 17, 8, 7, 6, 5, 7, 5, 4, 7,
      4, 8, 9, 10, 11, 9, 11, 12, 9, 12, 17, 0, 8, 3, 0, 3, 2, 0, 2, 1, 16, 17, 13, 16, 13, 14, 16, 14, 15, 8,
      22, 18, 23, 22, 19, 19, 20, 23, 21, 18, 22, 22, 23, 21, 21, 20, 19, 19, 18, 21, 21, 17, 12, 12, 13, 20,
      20, 21, 12, 21, 23, 17, 3, 18, 19, 19, 4, 3, 28, 24, 31, 31, 13, 28, 25, 26, 29, 29, 28, 25, 28, 29, 27,
      27, 24, 28, 25, 24, 27, 27, 26, 25, 18, 3, 8, 28, 13, 17, 17, 25, 28, 26, 27, 32, 32, 35, 26, 35, 34,
      30, 30, 33, 35, 32, 31, 34, 34, 35, 32, 32, 33, 30, 30, 31, 32, 31, 30, 13, 25, 17, 34, 35, 8, 26, 8, 4,
      29, 29, 26, 8, 33, 32, 4, 29, 4, 32, 32, 27, 29, 36, 39, 35, 35, 33, 36, 38, 36, 41, 41, 40, 38, 40, 41,
      39, 39, 37, 40, 38, 37, 39, 39, 36, 38, 31, 24, 25, 25, 34, 31, 39, 8, 35, 39, 41, 8, 40, 37, 17, 37,
      38, 30, 30, 34, 37, 37, 34, 17, 41, 36, 42, 41, 42, 45, 8, 41, 45, 42, 43, 44, 44, 45, 42, 47, 46, 43,
      43, 42, 47, 45, 44, 46, 46, 47, 45, 52, 22, 8, 8, 47, 52, 45, 47, 8, 51, 46, 17, 17, 23, 51, 46, 44, 17,
      43, 38, 40, 44, 43, 40, 44, 40, 17, 48, 51, 23, 23, 20, 48, 53, 52, 47, 47, 42, 53, 53, 42, 36, 50, 53,
      36, 50, 36, 33, 50, 33, 4, 50, 4, 19, 50, 19, 22, 50, 22, 52, 46, 51, 49, 43, 46, 49, 48, 20, 13, 48,
      13, 30, 48, 30, 38, 49, 48, 38, 43, 49, 38, 50, 48, 49, 49, 53, 50, 51, 52, 53, 53, 49, 51, 51, 48, 50,
      50, 52, 51};
  for (std::size_t i = 0; i < std::size(corners); i += 3) {
    mesh.polygons.push_back(Polygon{corners[i], corners[i + 1], corners[i + 2], corners[i + 2]});
  }
  return mesh;
}

TEST(RelaxUvs, TrianglesWithoutAreaComeOutFlatNotFolded) {
  const support::Mesh raft = RaftHull();
  for (Int32 method : {0, 1, 2}) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::vector<UvwRecord> uvw = Projected(raft, 0.1, 0.2);
    std::vector<RelaxPieceResult> results;
    EXPECT_TRUE(RelaxWhole(raft, method, uvw, &results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].reason, RelaxReason::kNone);
    ExpectValidFlattening(raft, uvw, true);
    const std::vector<UvTriangle> all = UvTriangles(raft, uvw, false);
    Float total = 0.0;
    for (const UvTriangle& t : all) total += t.area;
    int lined = 0;
    for (std::size_t p = 0; p < all.size(); ++p) {
      const Polygon& poly = raft.polygons[p];
      const Vector ab = raft.points[poly.b] - raft.points[poly.a], ac = raft.points[poly.c] - raft.points[poly.a];
      if (Cross(ab, ac).GetLength() > 1e-9 * std::max(ab.GetSquaredLength(), ac.GetSquaredLength())) continue;
      ++lined;
      EXPECT_GE(all[p].area / total, -1e-9) << "triangle " << p << " folded";
    }
    EXPECT_EQ(lined, 2);
  }
}

// A flat square frame, one quad a side, cut across at one corner: the two ends of the strip are
// points of their own at the same spot. They are the points farthest apart along the surface, and
// a flat piece held at one spot in space twice keeps its scale and turn free.
support::Mesh CutFrame(double width) {
  support::Mesh mesh;
  const double corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
  for (int k = 0; k <= 4; ++k) {
    const double* c = corner[k % 4];
    mesh.points.push_back({c[0], c[1], 0.0});
    mesh.points.push_back({c[0] * (1.0 - width), c[1] * (1.0 - width), 0.0});
  }
  for (Int32 k = 0; k < 4; ++k) mesh.polygons.push_back(Polygon{2 * k, 2 * k + 2, 2 * k + 3, 2 * k + 1});
  return mesh;
}

TEST(RelaxUvs, FlatStripWhoseEndsMeetFlattensForEveryMethod) {
  for (double width : {0.05, 0.4}) {
    const support::Mesh mesh = CutFrame(width);
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE("width " + std::to_string(width) + " method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(mesh, 0.3, 0.2);
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxWhole(mesh, method, uvw, &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
      EXPECT_EQ(results[0].reason, RelaxReason::kNone);
      ExpectValidFlattening(mesh, uvw);
      // Flat as it is for the conformal method; the other methods' repairs keep the two ends
      // apart, which bends the narrow strip a little.
      EXPECT_LT(Distort(mesh, uvw).angle, method == 0 ? 1.2 : 3.0);
    }
  }
}

// A ribbon of more than a turn whose border touches itself at a point (parted there, the two
// border points want to lie on top of each other): the guaranteed path's steps end against them,
// and the rest of the piece must still settle instead of staying as crowded as its start.
TEST(RelaxUvs, RepairSettlesWhereTheBorderTouchesItself) {
  for (const auto& removed : {std::vector<std::pair<int, int>>{{10, 1}, {11, 0}},
                              std::vector<std::pair<int, int>>{{50, 1}, {51, 0}}}) {
    const support::Mesh mesh = PinchedRibbon(120, 1.2, 0.3, 4, removed);
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE("segment " + std::to_string(removed[0].first) + " method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(mesh, 0.3, 0.2);
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxWhole(mesh, method, uvw, &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_TRUE(results[0].repaired);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
      ExpectValidFlattening(mesh, uvw);
      EXPECT_LT(Distort(mesh, uvw).angle, 1.5);
    }
  }
}

struct SleeveCase {
  const char* name;
  support::Mesh mesh;
  std::vector<Int32> seam;  // edge indices
  Int32 shortestCut;        // edges of the shortest line from one border loop to the other
};

// A torus cut by one seam loop around its tube. Polygon i * tubeAround + j; its side 3 runs around
// the tube at ring i.
SleeveCase TorusSleeve(const char* name, int around, int tubeAround) {
  SleeveCase c{name, support::Torus(around, tubeAround), {}, around};
  for (int j = 0; j < tubeAround; ++j) c.seam.push_back(EdgeIndex(j, 3));
  return c;
}

// Sleeves (two border loops of the same length, no lengthwise seam), short and fat to long and
// thin: every method cuts each open along one line from end to end and flattens it without a fold
// and with little distortion, instead of folding it as a ring.
TEST(RelaxUvs, SleevesAreCutOpenAlongOneLineAndFlattenValidly) {
  const SleeveCase cases[] = {
      TorusSleeve("torus 24 x 12", 24, 12),
      TorusSleeve("torus 48 x 12", 48, 12),
      TorusSleeve("torus 120 x 8", 120, 8),
      {"cylinder without caps", support::Tube(24, 10, 0.5, 4.0), {}, 10},
  };
  for (const SleeveCase& c : cases) {
    Selection seam;
    for (Int32 e : c.seam) seam.Select(e);
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(c.mesh, 0.3, 0.2);
      RelaxOptions options{method, 10, true, &seam};
      std::vector<RelaxPieceResult> results;
      EXPECT_TRUE(RelaxUvs(c.mesh.View(), All(c.mesh), options, uvw.data(), &results));
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
      EXPECT_EQ(results[0].reason, RelaxReason::kNone);
      EXPECT_EQ(results[0].cutEdges, c.shortestCut);
      ExpectValidFlattening(c.mesh, uvw);
      const Distortion d = Distort(c.mesh, uvw);
      // A torus is not developable: the rigid methods trade some angle for area, the conformal one
      // some area for angle; a sleeve folded or curled as a ring is far past both.
      EXPECT_LT(d.angle, 1.5);
      EXPECT_LT(d.area, 1.0);
      std::printf("VALS %g %g\n", d.area, d.angle);
    }
  }
}

// A torus cut open by a ring around its tube and one around its hole is one disc that wraps round
// in space: its two points farthest apart in space lie halfway along it. Its conformal map is a
// rectangle whose area scale varies by the ratio of the outer to the inner radius squared; held
// only at those two points, the rest of the piece curled round a point of its border where
// triangles shrank to a hundred thousandth of their share and less (mean area distortion 1.8),
// and on a mesh of millions of triangles below what the result check accepts.
TEST(RelaxUvs, TorusCutIntoADiscFlattensConformallyWithoutCurling) {
  for (const auto& [around, tubeAround] : {std::pair(48, 16), std::pair(96, 12)}) {
    SCOPED_TRACE(std::to_string(around) + " x " + std::to_string(tubeAround));
    const support::Mesh torus = support::Torus(around, tubeAround);
    Selection seam;
    for (int j = 0; j < tubeAround; ++j) seam.Select(EdgeIndex(j, 3));
    for (int i = 0; i < around; ++i) seam.Select(EdgeIndex(i * tubeAround, 0));
    std::vector<UvwRecord> uvw = Projected(torus, 0.3, 0.2);
    RelaxOptions options{0, 10, true, &seam};
    std::vector<RelaxPieceResult> results;
    ASSERT_TRUE(RelaxUvs(torus.View(), All(torus), options, uvw.data(), &results));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].methodKept, RelaxMethod::kConformal);
    EXPECT_FALSE(results[0].repaired);
    EXPECT_EQ(results[0].cutEdges, 0);
    ExpectValidFlattening(torus, uvw);
    EXPECT_LT(Distort(torus, uvw).area, 0.8);
  }
}


// Pieces that meet across a seam with the same UVs at both ends of the side they share come back
// as two islands (a layout told apart by UVs alone would join them across the cut), each sound:
// two halves of a part, mirror images about the plane z = 0 and cut apart along the edge they
// share there, which the projection along z lays on top of each other; and the two halves of a flat
// sheet cut across, which flatten side by side.
TEST(RelaxUvs, PiecesMeetingAcrossASeamStayTwoIslands) {
  support::Mesh mirror = support::Grid(4, 3);
  for (Vector& p : mirror.points) p.z = 0.4 * p.y * (1.0 + 0.3 * p.x);
  const Int32 half = mirror.PointCount();
  std::vector<Int32> mirrored(static_cast<std::size_t>(half));
  for (Int32 i = 0; i < half; ++i) {
    const Vector p = mirror.points[i];
    mirrored[i] = p.y == 0.0 ? i : mirror.PointCount();
    if (p.y != 0.0) mirror.points.push_back({p.x, p.y, -p.z});
  }
  const Int32 quads = mirror.PolygonCount();
  for (Int32 q = 0; q < quads; ++q) {
    const Polygon p = mirror.polygons[q];
    mirror.polygons.push_back({mirrored[p.a], mirrored[p.b], mirrored[p.c], mirrored[p.d]});
  }
  // The sides whose two points both lie on the line the predicate names.
  auto seamWhere = [](const support::Mesh& mesh, auto onLine) {
    Selection seam;
    for (Int32 q = 0; q < mesh.PolygonCount(); ++q) {
      for (Int32 side = 0; side < 4; ++side) {
        const Polygon& p = mesh.polygons[q];
        if (onLine(mesh.points[p[side]]) && onLine(mesh.points[p[(side + 1) % 4]])) seam.Select(EdgeIndex(q, side));
      }
    }
    return seam;
  };
  const support::Mesh sheet = support::Grid(4, 4);
  const struct {
    const char* name;
    const support::Mesh& mesh;
    Selection seam;
  } cases[] = {
      {"mirror halves on top of each other", mirror, seamWhere(mirror, [](const Vector& p) { return p.y == 0.0; })},
      {"flat sheet cut across", sheet, seamWhere(sheet, [](const Vector& p) { return p.x == 0.5; })},
  };
  for (const auto& c : cases) {
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + ", method " + std::to_string(method));
      std::vector<UvwRecord> uvw = Projected(c.mesh);
      RelaxOptions options{method, 10, true, &c.seam};
      std::vector<RelaxPieceResult> results;
      ASSERT_TRUE(RelaxUvs(c.mesh.View(), All(c.mesh), options, uvw.data(), &results));
      ASSERT_EQ(results.size(), 2u);
      const std::vector<UvChart> islands =
          FindUvCharts(c.mesh.View(), uvw.data(), Range(0, c.mesh.PolygonCount()), nullptr);
      ASSERT_EQ(islands.size(), 2u);
      for (const UvChart& island : islands) {
        const Layout l = Measure(c.mesh, uvw, island.polygons);
        EXPECT_TRUE(l.positive == 0 || l.negative == 0) << "an island with flipped triangles";
      }
    }
  }
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// A piece whose direct factor would not fit in the memory budget is solved by conjugate gradients
// from the previous iterate: valid, and the layout of the direct solve within the iterations'
// tolerance, on the plain path, the repair path and a cut shell. Where not even that fits, the
// piece is out of memory, an error that keeps its input UVs, never a success.
// The default factor budget follows the memory the machine has available now: some of it, never
// more than there is (a machine whose cache fills most of its memory still has room).
TEST(RelaxUvs, DefaultFactorBudgetIsAShareOfAvailableMemory) {
  const std::size_t physical = GetPhysicalMemory(), available = GetAvailableMemory();
  ASSERT_GT(physical, 0u);
  ASSERT_GT(available, 0u);
  EXPECT_LE(available, physical);
  const double budget = GetRelaxSolveBudget().factorBytes;
  EXPECT_GT(budget, 0.25 * static_cast<double>(available));
  EXPECT_LT(budget, static_cast<double>(physical));
}

TEST(RelaxUvs, PiecesTooBigToFactorAreSolvedIterativelyOrAreOutOfMemory) {
  struct Case {
    const char* name;
    support::Mesh mesh;
  };
  const Case cases[] = {
      {"deep cup", support::Hemisphere(24, 16)},
      {"helical ribbon (repaired)", HelicalRibbon(120, 1.6, 0.3)},
      {"closed sphere (cut)", support::Sphere(12, 8)},
  };
  for (const Case& c : cases) {
    for (Int32 method : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(method));
      RelaxOptions options;
      options.method = method;
      const std::vector<UvwRecord> input = Projected(c.mesh, 0.3, 0.2);
      std::vector<UvwRecord> direct = input, iterative = input, starved = input;
      std::vector<RelaxPieceResult> results;
      ASSERT_TRUE(RelaxUvs(c.mesh.View(), All(c.mesh), options, direct.data(), &results));
      EXPECT_FALSE(results[0].iterative);
      {
        const RelaxSolveBudgetScope noFactor({0.0, std::numeric_limits<double>::infinity()});
        results.clear();
        EXPECT_TRUE(RelaxUvs(c.mesh.View(), All(c.mesh), options, iterative.data(), &results));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_TRUE(results[0].iterative);
        EXPECT_EQ(results[0].methodKept, static_cast<RelaxMethod>(method));
        EXPECT_EQ(results[0].reason, RelaxReason::kNone);
      }
      ExpectValidFlattening(c.mesh, iterative);
      Float extent = 0.0, difference = 0.0;
      for (std::size_t p = 0; p < input.size(); ++p) {
        for (int k = 0; k < 4; ++k) {
          extent = std::max({extent, std::abs(direct[p][k].x), std::abs(direct[p][k].y)});
          difference = std::max({difference, std::abs(direct[p][k].x - iterative[p][k].x),
                                 std::abs(direct[p][k].y - iterative[p][k].y)});
        }
      }
      EXPECT_LT(difference, 1e-7 * extent);
      {
        const RelaxSolveBudgetScope nothing({0.0, 0.0});
        results.clear();
        EXPECT_FALSE(RelaxUvs(c.mesh.View(), All(c.mesh), options, starved.data(), &results));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].methodKept, RelaxMethod::kNone);
        EXPECT_EQ(results[0].reason, RelaxReason::kOutOfMemory);
        EXPECT_TRUE(RelaxReasonIsError(results[0].reason));
      }
      EXPECT_EQ(std::memcmp(starved.data(), input.data(), input.size() * sizeof(UvwRecord)), 0);
    }
  }
}

}  // namespace
}  // namespace host
