#include "host/uv/relax_energy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/LU>

namespace host {
namespace {

using Triplets = std::vector<Eigen::Triplet<Float>>;

void AddSprings(const RelaxMesh& mesh, bool interleaved, Triplets& triplets) {
  const Float w = kRelaxSpringWeight;
  for (auto [i, j] : mesh.springs) {
    for (int c = 0; c < (interleaved ? 2 : 1); ++c) {
      Int32 a = interleaved ? 2 * i + c : i;
      Int32 b = interleaved ? 2 * j + c : j;
      triplets.emplace_back(a, a, w);
      triplets.emplace_back(b, b, w);
      triplets.emplace_back(a, b, -w);
      triplets.emplace_back(b, a, -w);
    }
  }
}

// Adds area * a a^T over the six interleaved unknowns of t (u0, u1, u2, v0, v1, v2).
void AddOuter(const RelaxTriangle& t, const std::array<Float, 6>& a, Float weight, Triplets& triplets) {
  for (int r = 0; r < 6; ++r) {
    Int32 row = 2 * t.vertex[r % 3] + r / 3;
    for (int c = 0; c < 6; ++c) triplets.emplace_back(row, 2 * t.vertex[c % 3] + c / 3, weight * a[r] * a[c]);
  }
}

RelaxMatrix FromTriplets(Int32 size, const Triplets& triplets) {
  RelaxMatrix m(size, size);
  m.setFromTriplets(triplets.begin(), triplets.end());
  return m;
}

Float Cross(const Eigen::Vector2d& a, const Eigen::Vector2d& b) {
  return a.x() * b.y() - a.y() * b.x();
}

Eigen::Vector2d Corner(const ChartUvs& uv, Int32 vertex) {
  return uv.row(vertex).transpose();
}

// Smallest root in (0, limit) of c2 s^2 + c1 s + c0 with c0 > 0, or `limit`.
Float FirstPositiveRoot(Float c2, Float c1, Float c0, Float limit) {
  Float best = limit;
  auto consider = [&](Float s) {
    if (s > 0.0 && s < best) best = s;
  };
  if (std::abs(c2) <= 1e-14 * (std::abs(c1) + std::abs(c0))) {
    if (c1 < 0.0) consider(-c0 / c1);
    return best;
  }
  Float disc = c1 * c1 - 4.0 * c2 * c0;
  if (disc < 0.0) return best;
  Float q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
  if (q != 0.0) {
    consider(q / c2);
    consider(c0 / q);
  }
  return best;
}

Eigen::Matrix2d ClosestRotation(const Eigen::Matrix2d& j) {
  Float angle = std::atan2(j(1, 0) - j(0, 1), j(0, 0) + j(1, 1));
  Float c = std::cos(angle), s = std::sin(angle);
  Eigen::Matrix2d r;
  r << c, -s, s, c;
  return r;
}

}  // namespace

RelaxMesh BuildRelaxMesh(std::span<const Vector> positions, std::span<const std::array<Int32, 3>> triangles) {
  RelaxMesh mesh;
  mesh.vertexCount = static_cast<Int32>(positions.size());
  mesh.triangles.reserve(triangles.size());
  mesh.triangleSource.reserve(triangles.size());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const auto& v = triangles[i];
    const Vector& p0 = positions[v[0]];
    Vector e1 = positions[v[1]] - p0;
    Vector e2 = positions[v[2]] - p0;
    Vector normal = host::Cross(e1, e2);
    Float area = 0.5 * normal.GetLength();
    Float longest = std::max({e1.GetSquaredLength(), e2.GetSquaredLength(), (e2 - e1).GetSquaredLength()});
    bool distinct = v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
    if (!distinct || !std::isfinite(area) || !std::isfinite(longest) || !(area > 1e-12 * longest)) {
      for (int k = 0; k < 3; ++k) {
        if (v[k] != v[(k + 1) % 3]) mesh.springs.emplace_back(v[k], v[(k + 1) % 3]);
      }
      continue;
    }
    // Frame: x along e1, y in the triangle's plane so that the corners run counter-clockwise.
    Vector xAxis = e1.GetNormalized();
    Vector yAxis = host::Cross(normal.GetNormalized(), xAxis);
    Float q[3][2] = {{0.0, 0.0}, {e1.GetLength(), 0.0}, {Dot(e2, xAxis), Dot(e2, yAxis)}};
    RelaxTriangle t;
    t.vertex = v;
    t.area = area;
    for (int k = 0; k < 3; ++k) {
      // Gradient of corner k's hat function: the opposite edge turned a quarter, over twice the area.
      const Float* from = q[(k + 1) % 3];
      const Float* to = q[(k + 2) % 3];
      t.grad[0][k] = -(to[1] - from[1]) / (2.0 * area);
      t.grad[1][k] = (to[0] - from[0]) / (2.0 * area);
    }
    mesh.triangles.push_back(t);
    mesh.triangleSource.push_back(static_cast<Int32>(i));
    mesh.area += area;
  }
  return mesh;
}

Eigen::Matrix2d RelaxJacobian(const RelaxTriangle& t, const ChartUvs& uv) {
  Eigen::Matrix2d j = Eigen::Matrix2d::Zero();
  for (int k = 0; k < 3; ++k) {
    for (int c = 0; c < 2; ++c) {
      j(0, c) += uv(t.vertex[k], 0) * t.grad[c][k];
      j(1, c) += uv(t.vertex[k], 1) * t.grad[c][k];
    }
  }
  return j;
}

Float RelaxSignedArea(const RelaxTriangle& t, const ChartUvs& uv) {
  Eigen::Vector2d a = Corner(uv, t.vertex[0]);
  return 0.5 * Cross(Corner(uv, t.vertex[1]) - a, Corner(uv, t.vertex[2]) - a);
}

RelaxMatrix AssembleConformal(const RelaxMesh& mesh) {
  Triplets triplets;
  triplets.reserve(mesh.triangles.size() * 72 + mesh.springs.size() * 8);
  for (const RelaxTriangle& t : mesh.triangles) {
    const auto& g = t.grad;
    // Residuals ux - vy and uy + vx over (u0, u1, u2, v0, v1, v2).
    AddOuter(t, {g[0][0], g[0][1], g[0][2], -g[1][0], -g[1][1], -g[1][2]}, t.area, triplets);
    AddOuter(t, {g[1][0], g[1][1], g[1][2], g[0][0], g[0][1], g[0][2]}, t.area, triplets);
  }
  AddSprings(mesh, true, triplets);
  return FromTriplets(2 * mesh.vertexCount, triplets);
}

RelaxMatrix AssembleStiffness(const RelaxMesh& mesh) {
  Triplets triplets;
  triplets.reserve(mesh.triangles.size() * 9 + mesh.springs.size() * 4);
  for (const RelaxTriangle& t : mesh.triangles) {
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        Float w = t.area * (t.grad[0][i] * t.grad[0][j] + t.grad[1][i] * t.grad[1][j]);
        triplets.emplace_back(t.vertex[i], t.vertex[j], w);
      }
    }
  }
  AddSprings(mesh, false, triplets);
  return FromTriplets(mesh.vertexCount, triplets);
}

Float ArapEnergy(const RelaxMesh& mesh, const ChartUvs& uv) {
  Float energy = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    energy += t.area * (j - ClosestRotation(j)).squaredNorm();
  }
  return energy;
}

ChartUvs ArapRightHandSide(const RelaxMesh& mesh, const ChartUvs& uv) {
  ChartUvs b = ChartUvs::Zero(mesh.vertexCount, 2);
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d r = ClosestRotation(RelaxJacobian(t, uv));
    for (int k = 0; k < 3; ++k) {
      for (int row = 0; row < 2; ++row) {
        b(t.vertex[k], row) += t.area * (r(row, 0) * t.grad[0][k] + r(row, 1) * t.grad[1][k]);
      }
    }
  }
  return b;
}

Float SymmetricDirichletEnergy(const RelaxMesh& mesh, const ChartUvs& uv) {
  Float energy = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    Float det = j.determinant();
    if (!(det > 0.0)) return std::numeric_limits<Float>::infinity();
    Float norm = j.squaredNorm();
    energy += t.area * (norm + norm / (det * det));
  }
  return energy;
}

RelaxQuadratic AssembleSlimProxy(const RelaxMesh& mesh, const ChartUvs& uv) {
  Triplets triplets;
  triplets.reserve(mesh.triangles.size() * 144 + mesh.springs.size() * 8);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(2 * mesh.vertexCount);
  for (const RelaxTriangle& t : mesh.triangles) {
    // J = R S with R the closest rotation and S symmetric; S's eigenvectors give J's singular
    // directions (U = R V) and its eigenvalues the singular values.
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    Eigen::Matrix2d rotation = ClosestRotation(j);
    Eigen::Matrix2d stretch = rotation.transpose() * j;
    Float s00 = stretch(0, 0), s11 = stretch(1, 1), s01 = 0.5 * (stretch(0, 1) + stretch(1, 0));
    Float mean = 0.5 * (s00 + s11), radius = std::hypot(0.5 * (s00 - s11), s01);
    Float angle = 0.5 * std::atan2(2.0 * s01, s00 - s11);
    Eigen::Matrix2d v;
    v << std::cos(angle), -std::sin(angle), std::sin(angle), std::cos(angle);
    Eigen::Matrix2d u = rotation * v;
    Eigen::Vector2d sigma(std::max(mean + radius, 1e-8), std::max(mean - radius, 1e-8));
    Eigen::Vector2d w;
    for (int i = 0; i < 2; ++i) {
      // sqrt(f'(s) / (2 (s - 1))) for f(s) = s^2 + s^-2, written without the removable 0 / 0 at s = 1.
      Float s = sigma(i);
      w(i) = std::sqrt((s + 1.0) * (s * s + 1.0) / (s * s * s));
    }
    Eigen::Matrix2d weight = u * w.asDiagonal() * u.transpose();
    Eigen::Matrix2d target = weight * rotation;
    const auto& g = t.grad;
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) {
        std::array<Float, 6> a;
        for (int k = 0; k < 3; ++k) {
          a[k] = weight(r, 0) * g[c][k];
          a[3 + k] = weight(r, 1) * g[c][k];
        }
        AddOuter(t, a, t.area, triplets);
        for (int k = 0; k < 6; ++k) rhs(2 * t.vertex[k % 3] + k / 3) += t.area * a[k] * target(r, c);
      }
    }
  }
  AddSprings(mesh, true, triplets);
  return {FromTriplets(2 * mesh.vertexCount, triplets), std::move(rhs)};
}

Float MaxFlipFreeStep(const RelaxMesh& mesh, const ChartUvs& uv, const ChartUvs& direction) {
  Float step = 1.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Vector2d a = Corner(uv, t.vertex[1]) - Corner(uv, t.vertex[0]);
    Eigen::Vector2d b = Corner(uv, t.vertex[2]) - Corner(uv, t.vertex[0]);
    Eigen::Vector2d da = Corner(direction, t.vertex[1]) - Corner(direction, t.vertex[0]);
    Eigen::Vector2d db = Corner(direction, t.vertex[2]) - Corner(direction, t.vertex[0]);
    Float c0 = Cross(a, b);
    if (!(c0 > 0.0)) return 0.0;
    step = FirstPositiveRoot(Cross(da, db), Cross(a, db) + Cross(da, b), c0, step);
  }
  return step;
}

}  // namespace host
