#include "host/uv/internal/relax_energy.h"
#include "host/uv/internal/relax_order.h"
#include "host/uv/internal/relax_repair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include <Eigen/Dense>

#include "host/uv/internal/relax_solver.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

// A small curved fan: the top of a hemisphere, triangles and quads split along a-c.
struct Fixture {
  std::vector<Vector> points;
  std::vector<std::array<Int32, 3>> triangles;
};

Fixture CurvedFan() {
  support::Mesh cap = support::Hemisphere(5, 2);
  Fixture f;
  f.points = cap.points;
  for (const Polygon& p : cap.polygons) {
    f.triangles.push_back({p.a, p.b, p.c});
    // A triangle stores c again as d, so splitting it too would add a zero-area a-c-c and break
    // the tests that expect every triangle to survive.
    if (!p.IsTriangle()) f.triangles.push_back({p.a, p.c, p.d});
  }
  return f;
}

// Unsigned angle at a corner, from 0 to pi. atan2 needs no normalised vectors and stays accurate
// near 0 and pi, where acos would not.
Float Angle(const Vector& at, const Vector& a, const Vector& b) {
  Vector u = a - at, v = b - at;
  return std::atan2(Cross(u, v).GetLength(), Dot(u, v));
}

// Dirichlet energy by the cotangent formula, and the signed UV area.
void Independent(const Fixture& f, const ChartUvs& uv, Float* dirichlet, Float* uvArea) {
  *dirichlet = 0.0;
  *uvArea = 0.0;
  for (const auto& t : f.triangles) {
    for (int k = 0; k < 3; ++k) {
      Int32 i = t[(k + 1) % 3], j = t[(k + 2) % 3];
      Float cot = 1.0 / std::tan(Angle(f.points[t[k]], f.points[i], f.points[j]));
      *dirichlet += 0.5 * cot * (uv.row(i) - uv.row(j)).squaredNorm();
    }
    *uvArea += 0.5 * Orient(UvAt(uv, t[0]), UvAt(uv, t[1]), UvAt(uv, t[2]));
  }
}

TEST(RelaxEnergy, ConformalAndStiffnessMatchTheCotangentFormula) {
  Fixture f = CurvedFan();
  RelaxMesh mesh = BuildRelaxMesh(f.points, f.triangles);
  // Independent sums over every input triangle, so the comparison is fair only if none was dropped
  // as degenerate.
  ASSERT_EQ(mesh.triangles.size(), f.triangles.size());
  std::mt19937 random(7);
  std::uniform_real_distribution<Float> uniform(-1.0, 1.0);
  RelaxMatrix conformal = AssembleConformal(mesh);
  RelaxMatrix stiffness = AssembleStiffness(mesh);
  for (int trial = 0; trial < 3; ++trial) {
    ChartUvs uv(mesh.vertexCount, 2);
    for (Eigen::Index i = 0; i < uv.rows(); ++i) uv.row(i) << uniform(random), uniform(random);
    Eigen::VectorXd x(2 * uv.rows());
    for (Eigen::Index i = 0; i < uv.rows(); ++i) x.segment<2>(2 * i) = uv.row(i).transpose();
    Float dirichlet = 0.0, area = 0.0;
    // A right triangle with unit legs mapped onto itself gives 0.5 for each leg and 0 for the
    // hypotenuse, whose opposite cotangent is 0. Dirichlet is then 1 and the area 0.5, so 1 - 2 *
    // 0.5 = 0.
    Independent(f, uv, &dirichlet, &area);
    // Conformal energy = Dirichlet energy - 2 x signed UV area (the frames run like the triangles).
    EXPECT_NEAR(x.dot(conformal * x), dirichlet - 2.0 * area, 1e-9 * dirichlet);
    Float stiff = uv.col(0).dot(stiffness * uv.col(0)) + uv.col(1).dot(stiffness * uv.col(1));
    EXPECT_NEAR(stiff, dirichlet, 1e-9 * dirichlet);
  }
}

TEST(RelaxEnergy, IsometryCostsNothing) {
  // The fan flattened exactly: a planar copy with its own coordinates as UVs, rotated.
  Fixture f = CurvedFan();
  // Must come before BuildRelaxMesh, so that the flat shape is the one the energies measure
  // against.
  for (Vector& p : f.points) p.z = 0.0;
  RelaxMesh mesh = BuildRelaxMesh(f.points, f.triangles);
  ChartUvs uv(mesh.vertexCount, 2);
  Float c = std::cos(0.3), s = std::sin(0.3);
  for (Eigen::Index i = 0; i < uv.rows(); ++i) {
    const Vector& p = f.points[i];
    uv.row(i) << c * p.x - s * p.y + 2.0, s * p.x + c * p.y - 1.0;
  }
  EXPECT_NEAR(ArapEnergy(mesh, uv), 0.0, 1e-12);
  // An isometry has both singular values 1, so each triangle costs 1 + 1 + 1 + 1 = 4 times its
  // area: this energy's minimum is not zero.
  EXPECT_NEAR(SymmetricDirichletEnergy(mesh, uv), 4.0 * mesh.area, 1e-9);
  for (const RelaxTriangle& t : mesh.triangles) EXPECT_NEAR(RelaxSignedArea(t, uv), t.area, 1e-12);
  // The ARAP global step reproduces the isometry from its own rotations.
  ChartUvs rhs;
  ArapRightHandSide(mesh, uv, &rhs);
  Eigen::VectorXd residual = AssembleStiffness(mesh) * uv.col(0) - rhs.col(0);
  EXPECT_LT(residual.norm(), 1e-9);
  // Mirrored, every triangle is flipped: no step keeps it positive and the energy is infinite.
  ChartUvs mirrored = uv;
  mirrored.col(1) *= -1.0;
  EXPECT_TRUE(std::isinf(SymmetricDirichletEnergy(mesh, mirrored)));
  // Along this step v is scaled by 1 - 2t, which reaches 0 at t = 0.5.
  EXPECT_NEAR(MaxFlipFreeStep(mesh, uv, mirrored - uv), 0.5, 1e-12);  // half way every triangle is flat
}

TEST(RelaxEnergy, DegenerateTrianglesBecomeSprings) {
  std::vector<Vector> points = {
      {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {std::numeric_limits<Float>::quiet_NaN(), 0, 0}};
  // In order: a sound triangle of area 0.5, three collinear points, a triangle with a NaN corner,
  // and one that repeats an index.
  std::vector<std::array<Int32, 3>> triangles = {{0, 1, 2}, {0, 1, 3}, {1, 2, 4}, {2, 2, 0}};
  RelaxMesh mesh = BuildRelaxMesh(points, triangles);
  ASSERT_EQ(mesh.triangles.size(), 1u);
  EXPECT_EQ(mesh.triangleSource, std::vector<Int32>{0});
  EXPECT_DOUBLE_EQ(mesh.area, 0.5);
  // The collinear and NaN triangles give three springs each, although edge 0-1 also belongs to the
  // sound triangle. In {2, 2, 0} the edge from 2 to itself gives none, which leaves two.
  EXPECT_EQ(mesh.springs.size(), 3u + 3u + 2u);
}

TEST(RelaxSolver, PinnedSolveMatchesDenseElimination) {
  Fixture f = CurvedFan();
  RelaxMesh mesh = BuildRelaxMesh(f.points, f.triangles);
  RelaxMatrix q = AssembleConformal(mesh);
  // Unknowns, not vertices: u and v of vertices 0 and 3. Moving, turning and scaling the UVs costs
  // no conformal energy, and fixing two vertices removes that freedom, so the remaining system can
  // be definite.
  std::vector<Int32> pinned = {0, 1, 6, 7};
  Eigen::MatrixXd values(4, 1);
  values << 0.1, -0.2, 0.7, 0.4;
  Eigen::MatrixXd b = Eigen::MatrixXd::Zero(q.rows(), 1);
  b(3, 0) = 0.25;
  RelaxSolver solver;
  ASSERT_TRUE(solver.Factor(q, pinned));
  Eigen::MatrixXd x;
  ASSERT_TRUE(solver.Solve(b, values, &x));
  // Dense: every free row of Q x = b holds, every pinned unknown has its value.
  Eigen::MatrixXd dense = Eigen::MatrixXd(q);
  Eigen::VectorXd residual = dense * x - b;
  for (std::size_t i = 0; i < pinned.size(); ++i) {
    EXPECT_DOUBLE_EQ(x(pinned[i], 0), values(static_cast<Eigen::Index>(i), 0));
    // The pinned values replace these equations, so their rows need not balance and are left out
    // of the norm.
    residual(pinned[i]) = 0.0;
  }
  EXPECT_LT(residual.norm(), 1e-10);
  // The same pattern with other values is factored again.
  ASSERT_TRUE(solver.Refactor(2.0 * q));
  Eigen::MatrixXd x2;
  // Doubling both the matrix and b leaves the solution unchanged for the same pinned values.
  ASSERT_TRUE(solver.Solve(2.0 * b, values, &x2));
  EXPECT_LT((x2 - x).norm(), 1e-10);
  // A matrix holding NaN is refused, and so is a solve before a successful factorisation.
  RelaxMatrix broken = q;
  // Unknown 2 is free, so the NaN stays in the system that remains after pinning.
  broken.coeffRef(2, 2) = std::numeric_limits<Float>::quiet_NaN();
  RelaxSolver refusing;
  EXPECT_FALSE(refusing.Factor(broken, pinned));
  EXPECT_FALSE(refusing.Solve(b, values, &x));
  EXPECT_FALSE(refusing.Factor(-q, pinned));  // not definite
}

TEST(RelaxEnergy, ConformalCouplesUAndVOnlyOnTheBorder) {
  Fixture f = CurvedFan();
  RelaxMesh mesh = BuildRelaxMesh(f.points, f.triangles);
  // Border vertices: ends of edges met by one triangle.
  std::map<std::pair<Int32, Int32>, int> sides;
  for (const auto& t : f.triangles) {
    // The sorted pair makes 0-1 and 1-0 the same key, since neighbouring triangles run along a
    // shared edge in opposite directions.
    for (int k = 0; k < 3; ++k) ++sides[std::minmax(t[k], t[(k + 1) % 3])];
  }
  std::vector<bool> border(static_cast<std::size_t>(mesh.vertexCount), false);
  for (const auto& [edge, count] : sides) {
    if (count == 1) border[edge.first] = border[edge.second] = true;
  }
  EXPECT_EQ(ConformalCoupledVertices(mesh), border);
  RelaxMatrix q = AssembleConformal(mesh);
  for (Eigen::Index col = 0; col < q.outerSize(); ++col) {
    for (RelaxMatrix::InnerIterator it(q, col); it; ++it) {
      // Equal parity pairs u with u or v with v. Row 7, column 2 pairs v of vertex 3 with u of
      // vertex 1. The iterator visits stored entries even when they are zero, so couplings that
      // cancel inside the patch must not be stored at all.
      if (it.row() % 2 == col % 2) continue;
      EXPECT_TRUE(border[it.row() / 2] && border[col / 2]) << it.row() << ", " << col;
    }
  }
}

TEST(RelaxEnergy, VertexOrderIsAPermutationWithTheMarkedLast) {
  support::Mesh patch = support::Hemisphere(24, 12);
  std::vector<std::array<Int32, 3>> triangles;
  for (const Polygon& p : patch.polygons) {
    triangles.push_back({p.a, p.b, p.c});
    if (!p.IsTriangle()) triangles.push_back({p.a, p.c, p.d});
  }
  RelaxMesh mesh = BuildRelaxMesh(patch.points, triangles);
  std::vector<bool> last = ConformalCoupledVertices(mesh);
  std::vector<Int32> order = RelaxVertexOrder(mesh, patch.points, last);
  ASSERT_EQ(order.size(), static_cast<std::size_t>(mesh.vertexCount));
  std::vector<Int32> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  // Sorted, a permutation of the vertices reads 0, 1, 2 and so on. Stopping here on failure also
  // keeps order[k] below within range.
  for (Int32 v = 0; v < mesh.vertexCount; ++v) ASSERT_EQ(sorted[v], v);
  std::size_t marked = static_cast<std::size_t>(std::count(last.begin(), last.end(), true));
  ASSERT_GT(marked, 0u);
  // With 10 vertices and 3 marked, positions 7 to 9 must hold the marked ones and positions 0 to 6
  // the others.
  for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(last[order[k]], k >= order.size() - marked) << k;
}

TEST(RelaxSolver, GivenOrderSolvesTheSameSystem) {
  Fixture f = CurvedFan();
  RelaxMesh mesh = BuildRelaxMesh(f.points, f.triangles);
  RelaxMatrix q = AssembleConformal(mesh);
  std::vector<Int32> pinned = {6, 7, 0, 1};
  Eigen::MatrixXd values(4, 2);
  // Filled row by row, and row i belongs to pinned[i], which is deliberately unsorted: unknown 6
  // gets (0.7, 1.0) and unknown 1 gets (-0.2, 0.0). The checks on y below catch values matched to
  // the wrong unknown.
  values << 0.7, 1.0, 0.4, -1.0, 0.1, 0.5, -0.2, 0.0;
  Eigen::MatrixXd b = Eigen::MatrixXd::Zero(q.rows(), 2);
  b(3, 1) = 0.25;
  RelaxSolver chosen, given;
  ASSERT_TRUE(chosen.Factor(q, pinned));
  std::vector<Int32> order(static_cast<std::size_t>(q.rows()));
  // The order covers all unknowns, pinned ones included, here from last to first.
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Int32>(order.size() - 1 - i);
  ASSERT_TRUE(given.Factor(q, pinned, order));
  Eigen::MatrixXd x, y;
  ASSERT_TRUE(chosen.Solve(b, values, &x));
  ASSERT_TRUE(given.Solve(b, values, &y));
  EXPECT_LT((x - y).norm(), 1e-10);
  EXPECT_DOUBLE_EQ(y(6, 1), 1.0);
  EXPECT_DOUBLE_EQ(y(1, 0), -0.2);
  // An order that is not a permutation is refused.
  order[0] = order[1];
  // The order now names one unknown twice and leaves out the last one.
  RelaxSolver refusing;
  EXPECT_FALSE(refusing.Factor(q, pinned, order));
}

// The repair's embedding fills each hole with a virtual vertex for its solve: given an order of
// the piece's own vertices (the dissection of a large piece), it eliminates those last, and the
// embedding and the descent from it come out as with the solver's own order.
TEST(RelaxRepair, StartAndDescentTakeAVertexOrder) {
  support::Mesh sheet = support::Grid(10, 8);
  for (Vector& p : sheet.points) p.z = 0.2 * std::sin(3.0 * p.x) * p.y;
  std::vector<std::array<Int32, 3>> triangles;
  for (std::size_t q = 0; q < sheet.polygons.size(); ++q) {
    if (q == 23 || q == 56) continue;  // two holes of one quad each
    const Polygon& p = sheet.polygons[q];
    triangles.push_back({p.a, p.b, p.c});
    triangles.push_back({p.a, p.c, p.d});
  }
  RelaxMesh mesh = BuildRelaxMesh(sheet.points, triangles);
  std::vector<std::vector<Int32>> loops;
  ASSERT_TRUE(RelaxBorderLoops(sheet.points, triangles, &loops));
  ASSERT_EQ(loops.size(), 3u);
  const std::vector<Int32> order = RelaxVertexOrder(mesh, sheet.points);
  ChartUvs plain, ordered;
  ASSERT_TRUE(RelaxTutteStart(mesh, sheet.points, triangles, loops, &plain));
  ASSERT_TRUE(RelaxTutteStart(mesh, sheet.points, triangles, loops, &ordered, order));
  EXPECT_LT((plain - ordered).cwiseAbs().maxCoeff(), 1e-12);
  const std::vector<Int32> held = {loops[0][0], loops[0][loops[0].size() / 2]};
  ASSERT_TRUE(RelaxInjectiveDescent(mesh, loops, RelaxDescentEnergy::kConformal, held, 20, &plain));
  ASSERT_TRUE(RelaxInjectiveDescent(mesh, loops, RelaxDescentEnergy::kConformal, held, 20, &ordered, order));
  EXPECT_LT((plain - ordered).cwiseAbs().maxCoeff(), 1e-9);
}

}  // namespace
}  // namespace host
