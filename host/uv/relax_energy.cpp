#include "host/uv/internal/relax_energy.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <Eigen/LU>

namespace host {
namespace {

using Adjacency = RelaxAdjacency;

Adjacency BuildAdjacency(const RelaxMesh& mesh) {
  const Int32 n = mesh.vertexCount;
  Adjacency adj;
  std::vector<Int32> count(static_cast<std::size_t>(n) + 1, 1);  // itself
  auto each = [&](auto&& visit) {
    for (const RelaxTriangle& t : mesh.triangles) {
      for (int k = 0; k < 3; ++k) visit(t.vertex[k], t.vertex[(k + 1) % 3]);
    }
    for (auto [i, j] : mesh.springs) visit(i, j);
  };
  each([&](Int32 a, Int32 b) {
    ++count[a];
    ++count[b];
  });
  std::vector<Int32> fill(static_cast<std::size_t>(n) + 1, 0);
  for (Int32 v = 0; v < n; ++v) fill[v + 1] = fill[v] + count[v];
  std::vector<Int32> raw(static_cast<std::size_t>(fill[n]));
  for (Int32 v = 0; v < n; ++v) raw[fill[v]++] = v;
  each([&](Int32 a, Int32 b) {
    raw[fill[a]++] = b;
    raw[fill[b]++] = a;
  });
  // Sort and drop repeats in place, list by list.
  adj.start.assign(static_cast<std::size_t>(n) + 1, 0);
  adj.neighbor.reserve(raw.size() / 2 + static_cast<std::size_t>(n));
  Int32 from = 0;
  for (Int32 v = 0; v < n; ++v) {
    Int32 to = from + count[v];
    std::sort(raw.begin() + from, raw.begin() + to);
    for (Int32 k = from; k < to; ++k) {
      if (k == from || raw[k] != raw[k - 1]) adj.neighbor.push_back(raw[k]);
    }
    adj.start[v + 1] = static_cast<Int32>(adj.neighbor.size());
    from = to;
  }
  return adj;
}

// An n x n matrix with the adjacency as its pattern and zero values.
RelaxMatrix ScalarPattern(const Adjacency& adj) {
  const Int32 n = static_cast<Int32>(adj.start.size()) - 1;
  RelaxMatrix m(n, n);
  m.resizeNonZeros(static_cast<Eigen::Index>(adj.neighbor.size()));
  std::copy(adj.start.begin(), adj.start.end(), m.outerIndexPtr());
  std::copy(adj.neighbor.begin(), adj.neighbor.end(), m.innerIndexPtr());
  std::fill_n(m.valuePtr(), adj.neighbor.size(), 0.0);
  return m;
}

// A 2n x 2n interleaved matrix whose pattern holds every 2 x 2 block of an adjacent vertex pair.
// Column 2j + b lists rows 2i, 2i + 1 for each neighbour i of j.
RelaxMatrix BlockPattern(const Adjacency& adj) {
  const Int32 n = static_cast<Int32>(adj.start.size()) - 1;
  RelaxMatrix m(2 * n, 2 * n);
  m.resizeNonZeros(static_cast<Eigen::Index>(4 * adj.neighbor.size()));
  Int32* outer = m.outerIndexPtr();
  Int32* inner = m.innerIndexPtr();
  for (Int32 j = 0; j < n; ++j) {
    for (int b = 0; b < 2; ++b) {
      Int32 at = 4 * adj.start[j] + b * 2 * adj.Degree(j);
      outer[2 * j + b] = at;
      for (Int32 k = adj.start[j]; k < adj.start[j + 1]; ++k) {
        inner[at++] = 2 * adj.neighbor[k];
        inner[at++] = 2 * adj.neighbor[k] + 1;
      }
    }
  }
  outer[2 * n] = static_cast<Int32>(4 * adj.neighbor.size());
  std::fill_n(m.valuePtr(), 4 * adj.neighbor.size(), 0.0);
  return m;
}

// Value slot of entry (2i + a, 2j + b) of a BlockPattern matrix, from i's position in j's list.
Int32 BlockSlot(const Adjacency& adj, Int32 j, Int32 position, int a, int b) {
  return 4 * adj.start[j] + b * 2 * adj.Degree(j) + 2 * (position - adj.start[j]) + a;
}

void AddScalarSprings(const RelaxMesh& mesh, const Adjacency& adj, Float* values) {
  const Float w = kRelaxSpringWeight;
  for (auto [i, j] : mesh.springs) {
    values[adj.Find(i, i)] += w;
    values[adj.Find(j, j)] += w;
    values[adj.Find(j, i)] -= w;
    values[adj.Find(i, j)] -= w;
  }
}

void AddBlockSprings(const RelaxMesh& mesh, const Adjacency& adj, Float* values) {
  const Float w = kRelaxSpringWeight;
  for (auto [i, j] : mesh.springs) {
    for (int c = 0; c < 2; ++c) {
      values[BlockSlot(adj, i, adj.Find(i, i), c, c)] += w;
      values[BlockSlot(adj, j, adj.Find(j, j), c, c)] += w;
      values[BlockSlot(adj, j, adj.Find(j, i), c, c)] -= w;
      values[BlockSlot(adj, i, adj.Find(i, j), c, c)] -= w;
    }
  }
}

// The scalar stiffness values on the adjacency pattern.
RelaxMatrix StiffnessOn(const RelaxMesh& mesh, const Adjacency& adj) {
  RelaxMatrix m = ScalarPattern(adj);
  Float* values = m.valuePtr();
  for (const RelaxTriangle& t : mesh.triangles) {
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        values[adj.Find(t.vertex[j], t.vertex[i])] +=
            t.area * (t.grad[0][i] * t.grad[0][j] + t.grad[1][i] * t.grad[1][j]);
      }
    }
  }
  AddScalarSprings(mesh, adj, values);
  return m;
}

// Directed edge counts of the weighted triangles, one per adjacency slot: slot of j in i's list
// counts the edges i -> j. An edge whose two directions balance lies inside the chart.
std::vector<Int32> DirectedEdgeCounts(const RelaxMesh& mesh, const Adjacency& adj) {
  std::vector<Int32> count(adj.neighbor.size(), 0);
  for (const RelaxTriangle& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) ++count[adj.Find(t.vertex[k], t.vertex[(k + 1) % 3])];
  }
  return count;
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
  // The rotation by atan2(j10 - j01, j00 + j11), from the normalised pair (identity when both are 0).
  Float c = j(0, 0) + j(1, 1), s = j(1, 0) - j(0, 1);
  Float length = std::hypot(c, s);
  if (length > 0.0 && std::isfinite(length)) {
    c /= length;
    s /= length;
  } else {
    Float angle = std::atan2(s, c);
    c = std::cos(angle);
    s = std::sin(angle);
  }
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
      if (distinct) mesh.flat.push_back(v);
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
  return 0.5 * Orient(UvAt(uv, t.vertex[0]), UvAt(uv, t.vertex[1]), UvAt(uv, t.vertex[2]));
}

Float RelaxStretchRatioMean(const RelaxMesh& mesh, const ChartUvs& uv) {
  if (!(mesh.area > 0.0)) return 1.0;
  Float sum = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    const Eigen::Matrix2d j = RelaxJacobian(t, uv);
    const Float det = std::abs(j(0, 0) * j(1, 1) - j(0, 1) * j(1, 0));
    const Float q = j.squaredNorm() / det;  // ratio + 1 / ratio
    const Float ratio = det > 0.0 && std::isfinite(q) ? 0.5 * (q + std::sqrt(std::max(q * q - 4.0, 0.0))) : 100.0;
    sum += t.area * std::min(ratio, 100.0);
  }
  return sum / mesh.area;
}

RelaxMatrix AssembleConformal(const RelaxMesh& mesh) {
  // x^T Q x = u^T K u + v^T K v - 2 area(u, v), and the signed area is the sum over directed edges
  // i -> j of (u_i v_j - u_j v_i) / 2: the entry (u_i, v_j) is -(edges i -> j - edges j -> i) / 2.
  const Adjacency adj = BuildAdjacency(mesh);
  const RelaxMatrix k = StiffnessOn(mesh, adj);
  const std::vector<Int32> edges = DirectedEdgeCounts(mesh, adj);
  const Int32 n = mesh.vertexCount;
  auto coupling = [&](Int32 slotIj, Int32 i, Int32 j) {  // entry (u_i, v_j)
    return i == j ? 0.0 : -0.5 * static_cast<Float>(edges[slotIj] - edges[adj.Find(j, i)]);
  };
  RelaxMatrix m(2 * n, 2 * n);
  std::vector<Int32> inner;
  std::vector<Float> values;
  inner.reserve(2 * adj.neighbor.size() + 64);
  values.reserve(2 * adj.neighbor.size() + 64);
  std::vector<Int32> outer(static_cast<std::size_t>(2 * n) + 1, 0);
  for (Int32 j = 0; j < n; ++j) {
    // Column u_j: rows u_i (stiffness) and v_i (entry (v_i, u_j) = coupling(u_j, v_i)).
    for (Int32 s = adj.start[j]; s < adj.start[j + 1]; ++s) {
      Int32 i = adj.neighbor[s];
      inner.push_back(2 * i);
      values.push_back(k.valuePtr()[s]);
      Float c = coupling(s, j, i);
      if (c != 0.0) {
        inner.push_back(2 * i + 1);
        values.push_back(c);
      }
    }
    outer[2 * j + 1] = static_cast<Int32>(inner.size());
    // Column v_j: rows u_i (coupling(u_i, v_j)) and v_i (stiffness).
    for (Int32 s = adj.start[j]; s < adj.start[j + 1]; ++s) {
      Int32 i = adj.neighbor[s];
      Float c = i == j ? 0.0 : coupling(adj.Find(i, j), i, j);
      if (c != 0.0) {
        inner.push_back(2 * i);
        values.push_back(c);
      }
      inner.push_back(2 * i + 1);
      values.push_back(k.valuePtr()[s]);
    }
    outer[2 * j + 2] = static_cast<Int32>(inner.size());
  }
  m.resizeNonZeros(static_cast<Eigen::Index>(inner.size()));
  std::copy(outer.begin(), outer.end(), m.outerIndexPtr());
  std::copy(inner.begin(), inner.end(), m.innerIndexPtr());
  std::copy(values.begin(), values.end(), m.valuePtr());
  return m;
}

std::vector<bool> ConformalCoupledVertices(const RelaxMesh& mesh) {
  const Adjacency adj = BuildAdjacency(mesh);
  const std::vector<Int32> edges = DirectedEdgeCounts(mesh, adj);
  std::vector<bool> coupled(static_cast<std::size_t>(mesh.vertexCount), false);
  for (Int32 i = 0; i < mesh.vertexCount; ++i) {
    for (Int32 s = adj.start[i]; s < adj.start[i + 1]; ++s) {
      Int32 j = adj.neighbor[s];
      if (j != i && edges[s] != edges[adj.Find(j, i)]) coupled[i] = coupled[j] = true;
    }
  }
  return coupled;
}

RelaxMatrix AssembleStiffness(const RelaxMesh& mesh) {
  return StiffnessOn(mesh, BuildAdjacency(mesh));
}

Float ArapEnergy(const RelaxMesh& mesh, const ChartUvs& uv) {
  Float energy = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    energy += t.area * (j - ClosestRotation(j)).squaredNorm();
  }
  return energy;
}

Float ArapRightHandSide(const RelaxMesh& mesh, const ChartUvs& uv, ChartUvs* rhs) {
  rhs->setZero(mesh.vertexCount, 2);
  ChartUvs& b = *rhs;
  Float energy = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    Eigen::Matrix2d r = ClosestRotation(j);
    energy += t.area * (j - r).squaredNorm();
    for (int k = 0; k < 3; ++k) {
      for (int row = 0; row < 2; ++row) {
        b(t.vertex[k], row) += t.area * (r(row, 0) * t.grad[0][k] + r(row, 1) * t.grad[1][k]);
      }
    }
  }
  return energy;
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

RelaxAdjacency BuildRelaxAdjacency(const RelaxMesh& mesh) {
  return BuildAdjacency(mesh);
}

RelaxQuadratic AssembleSlimProxy(const RelaxMesh& mesh, const ChartUvs& uv) {
  return AssembleSlimProxy(mesh, BuildAdjacency(mesh), uv);
}

RelaxQuadratic AssembleSlimProxy(const RelaxMesh& mesh, const RelaxAdjacency& adj, const ChartUvs& uv) {
  RelaxMatrix matrix = BlockPattern(adj);
  Float* values = matrix.valuePtr();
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
    // Sum of the four outer products over (u0, u1, u2, v0, v1, v2), scattered once.
    Eigen::Matrix<Float, 6, 6> local = Eigen::Matrix<Float, 6, 6>::Zero();
    for (int r = 0; r < 2; ++r) {
      for (int c = 0; c < 2; ++c) {
        std::array<Float, 6> a;
        for (int k = 0; k < 3; ++k) {
          a[k] = weight(r, 0) * g[c][k];
          a[3 + k] = weight(r, 1) * g[c][k];
        }
        Eigen::Map<const Eigen::Matrix<Float, 6, 1>> av(a.data());
        local.noalias() += t.area * av * av.transpose();
        for (int k = 0; k < 6; ++k) rhs(2 * t.vertex[k % 3] + k / 3) += t.area * a[k] * target(r, c);
      }
    }
    for (int cv = 0; cv < 3; ++cv) {
      for (int rv = 0; rv < 3; ++rv) {
        Int32 position = adj.Find(t.vertex[cv], t.vertex[rv]);
        for (int b = 0; b < 2; ++b) {
          for (int a = 0; a < 2; ++a)
            values[BlockSlot(adj, t.vertex[cv], position, a, b)] += local(3 * a + rv, 3 * b + cv);
        }
      }
    }
  }
  AddBlockSprings(mesh, adj, values);
  return {std::move(matrix), std::move(rhs)};
}

namespace {

// The step bound `limit` lowered so that the zero-area triangle t, when positive at uv, does not
// turn negative: one that is flat or folded already cannot be held by the step and is left to the
// result's checks.
Float FlatStep(const std::array<Int32, 3>& t, const ChartUvs& uv, const ChartUvs& direction, Float limit) {
  const Vector2 a = UvAt(uv, t[1]) - UvAt(uv, t[0]);
  const Vector2 b = UvAt(uv, t[2]) - UvAt(uv, t[0]);
  const Vector2 da = UvAt(direction, t[1]) - UvAt(direction, t[0]);
  const Vector2 db = UvAt(direction, t[2]) - UvAt(direction, t[0]);
  const Float c0 = Cross(a, b);
  return c0 > 0.0 ? FirstPositiveRoot(Cross(da, db), Cross(a, db) + Cross(da, b), c0, limit) : limit;
}

Float FlatStep(const RelaxMesh& mesh, const ChartUvs& uv, const ChartUvs& direction, Float step) {
  for (const auto& t : mesh.flat) step = FlatStep(t, uv, direction, step);
  return step;
}

}  // namespace

bool RelaxFlatUnfolded(const std::array<Int32, 3>& t, const ChartUvs& uv) {
  const Vector2 a = UvAt(uv, t[0]), b = UvAt(uv, t[1]), c = UvAt(uv, t[2]);
  const Float longest =
      std::max({(b - a).GetSquaredLength(), (c - a).GetSquaredLength(), (c - b).GetSquaredLength()});
  return std::isfinite(longest) && Orient(a, b, c) >= -1e-9 * longest;
}

Float MaxFlipFreeStep(const RelaxMesh& mesh, const ChartUvs& uv, const ChartUvs& direction) {
  Float step = 1.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    const Vector2 a = UvAt(uv, t.vertex[1]) - UvAt(uv, t.vertex[0]);
    const Vector2 b = UvAt(uv, t.vertex[2]) - UvAt(uv, t.vertex[0]);
    const Vector2 da = UvAt(direction, t.vertex[1]) - UvAt(direction, t.vertex[0]);
    const Vector2 db = UvAt(direction, t.vertex[2]) - UvAt(direction, t.vertex[0]);
    Float c0 = Cross(a, b);
    if (!(c0 > 0.0)) return 0.0;
    step = FirstPositiveRoot(Cross(da, db), Cross(a, db) + Cross(da, b), c0, step);
  }
  return FlatStep(mesh, uv, direction, step);
}

Float MaxStepAboveFloor(const RelaxMesh& mesh, const ChartUvs& uv, const ChartUvs& direction,
                        std::span<const Float> floor) {
  Float step = 1.0;
  for (std::size_t i = 0; i < mesh.triangles.size(); ++i) {
    const RelaxTriangle& t = mesh.triangles[i];
    const Vector2 a = UvAt(uv, t.vertex[1]) - UvAt(uv, t.vertex[0]);
    const Vector2 b = UvAt(uv, t.vertex[2]) - UvAt(uv, t.vertex[0]);
    const Vector2 da = UvAt(direction, t.vertex[1]) - UvAt(direction, t.vertex[0]);
    const Vector2 db = UvAt(direction, t.vertex[2]) - UvAt(direction, t.vertex[0]);
    // Twice the signed area, less twice the floor.
    Float c0 = Cross(a, b) - 2.0 * floor[i];
    if (!(c0 > 0.0)) return 0.0;
    step = FirstPositiveRoot(Cross(da, db), Cross(a, db) + Cross(da, b), c0, step);
  }
  return FlatStep(mesh, uv, direction, step);
}

}  // namespace host
