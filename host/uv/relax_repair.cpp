#include "host/uv/internal/relax_repair.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <unordered_map>
#include <utility>

#include <Eigen/SparseCore>

#include "host/core/adjacency.h"
#include "host/core/progress.h"
#include "host/uv/internal/charts.h"
#include "host/uv/internal/relax_solver.h"

namespace host {
namespace {

UInt64 EdgeKey(Int32 a, Int32 b) {
  return (static_cast<UInt64>(static_cast<UInt32>(a)) << 32) | static_cast<UInt32>(b);
}

bool OnSegment(const Vector2& a, const Vector2& b, const Vector2& p) {
  return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
         p.y <= std::max(a.y, b.y);
}

bool SegmentsMeet(const Vector2& a, const Vector2& b, const Vector2& c, const Vector2& d) {
  Float o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  if (((o1 > 0.0 && o2 < 0.0) || (o1 < 0.0 && o2 > 0.0)) && ((o3 > 0.0 && o4 < 0.0) || (o3 < 0.0 && o4 > 0.0))) {
    return true;
  }
  return (o1 == 0.0 && OnSegment(a, b, c)) || (o2 == 0.0 && OnSegment(a, b, d)) || (o3 == 0.0 && OnSegment(c, d, a)) ||
         (o4 == 0.0 && OnSegment(c, d, b));
}

// The closest rotation (rigid) or scaled rotation (conformal) to a Jacobian.
Eigen::Matrix2d Target(const Eigen::Matrix2d& j, RelaxDescentEnergy energy) {
  Float p = 0.5 * (j(0, 0) + j(1, 1)), q = 0.5 * (j(1, 0) - j(0, 1));
  if (energy == RelaxDescentEnergy::kRigid) {
    Float norm = std::hypot(p, q);
    if (norm > 0.0) {
      p /= norm;
      q /= norm;
    } else {
      p = 1.0;
      q = 0.0;
    }
  }
  Eigen::Matrix2d s;
  s << p, -q, q, p;
  return s;
}

// Energy of uv, and the right-hand side of the global step for the targets at uv when rhs is given.
Float LocalStep(const RelaxMesh& mesh, const ChartUvs& uv, RelaxDescentEnergy energy, ChartUvs* rhs) {
  if (rhs != nullptr) rhs->setZero(mesh.vertexCount, 2);
  Float total = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    Eigen::Matrix2d s = Target(j, energy);
    total += t.area * (j - s).squaredNorm();
    if (rhs == nullptr) continue;
    for (int k = 0; k < 3; ++k) {
      for (int row = 0; row < 2; ++row) {
        (*rhs)(t.vertex[k], row) += t.area * (s(row, 0) * t.grad[0][k] + s(row, 1) * t.grad[1][k]);
      }
    }
  }
  return total;
}

// Share of its fair UV area (3D area times the piece's UV-to-3D ratio) below which a descent step
// may not shrink a triangle.
constexpr Float kFloorShare = 0.02;

// Per vertex, the vertex its one border side leads to (-1 for none): a side whose reverse is
// missing is on the border. False when a vertex index is out of range or the border is not a set of
// simple loops (a vertex with two border sides leaving it, a border side twice).
bool BorderSuccessors(std::size_t n, std::span<const std::array<Int32, 3>> triangles, std::vector<Int32>& next) {
  auto skipped = [](const std::array<Int32, 3>& t) {
    return t[0] == t[1] || t[1] == t[2] || t[0] == t[2];
  };
  const bool inRange = std::all_of(triangles.begin(), triangles.end(), [&](const std::array<Int32, 3>& t) {
    return skipped(t) ||
           std::all_of(t.begin(), t.end(), [&](Int32 v) { return v >= 0 && static_cast<std::size_t>(v) < n; });
  });
  if (!inRange) return false;
  // Directed sides grouped by their first vertex (a counting sort, linear).
  auto forEachSide = [&](auto&& emit) {
    for (const auto& t : triangles) {
      if (skipped(t)) continue;
      for (int k = 0; k < 3; ++k) emit(t[k], t[(k + 1) % 3]);
    }
  };
  std::vector<Int32> first;
  std::vector<Int32> target;
  BuildAdjacency(n, forEachSide, first, target);
  auto sides = [&](Int32 a, Int32 b) {
    Int32 found = 0;
    for (Int32 i = first[a]; i < first[a + 1]; ++i) found += target[static_cast<std::size_t>(i)] == b ? 1 : 0;
    return found;
  };
  next.assign(n, -1);
  for (std::size_t a = 0; a < n; ++a) {
    for (Int32 i = first[a]; i < first[a + 1]; ++i) {
      const Int32 b = target[static_cast<std::size_t>(i)];
      if (sides(b, static_cast<Int32>(a)) > 0) continue;
      if (sides(static_cast<Int32>(a), b) != 1 || next[a] >= 0) return false;
      next[a] = b;
    }
  }
  return true;
}

// The loops the successors make, each with its length in 3D; false when one does not close or has
// fewer than three vertices.
bool WalkBorderLoops(std::span<const Vector> positions, const std::vector<Int32>& next,
                     std::vector<std::vector<Int32>>& loops, std::vector<Float>& lengths) {
  const std::size_t n = next.size();
  std::vector<bool> seen(n, false);
  for (std::size_t start = 0; start < n; ++start) {
    if (next[start] < 0 || seen[start]) continue;
    std::vector<Int32> loop;
    Float length = 0.0;
    Int32 v = static_cast<Int32>(start);
    while (!seen[v]) {
      seen[v] = true;
      loop.push_back(v);
      const Int32 w = next[v];
      if (w < 0) return false;
      length += (positions[w] - positions[v]).GetLength();
      v = w;
    }
    if (v != static_cast<Int32>(start) || loop.size() < 3) return false;
    loops.push_back(std::move(loop));
    lengths.push_back(length);
  }
  return true;
}

}  // namespace

bool RelaxBorderLoops(std::span<const Vector> positions, std::span<const std::array<Int32, 3>> triangles,
                      std::vector<std::vector<Int32>>* loops) {
  loops->clear();
  std::vector<Int32> next;
  if (!BorderSuccessors(positions.size(), triangles, next)) return false;
  std::vector<Float> lengths;
  if (!WalkBorderLoops(positions, next, *loops, lengths) || loops->empty()) return false;
  const std::size_t longest = static_cast<std::size_t>(std::max_element(lengths.begin(), lengths.end()) - lengths.begin());
  std::swap((*loops)[0], (*loops)[longest]);
  return true;
}

bool RelaxBorderCrosses(const std::vector<std::vector<Int32>>& loops, const ChartUvs& uv, std::vector<Int32>* ends) {
  struct Segment {
    Int32 a, b;
  };
  std::vector<Segment> segments;
  Vector2 lo{std::numeric_limits<Float>::max(), std::numeric_limits<Float>::max()}, hi = -lo;
  Float length = 0.0;
  for (const auto& loop : loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
      Segment s{loop[i], loop[(i + 1) % loop.size()]};
      const Vector2 a = UvAt(uv, s.a), b = UvAt(uv, s.b);
      if (!a.IsFinite() || !b.IsFinite()) return true;
      lo = {std::min(lo.x, a.x), std::min(lo.y, a.y)};
      hi = {std::max(hi.x, a.x), std::max(hi.y, a.y)};
      length += std::sqrt((b - a).GetSquaredLength());
      segments.push_back(s);
    }
  }
  if (segments.size() < 2) return false;
  // Loops that do not cross and triangles that all keep their orientation cover every point once
  // only when one loop winds around the piece and every other around a hole of it, the other way:
  // a hole turned inside out (a slit whose sides swapped over) is covered twice without a crossing.
  Int32 around = 0;
  for (const auto& loop : loops) {
    const Vector2 origin = UvAt(uv, loop[0]);
    Float twice = 0.0;
    for (std::size_t i = 1; i + 1 < loop.size(); ++i) {
      twice += Cross(UvAt(uv, loop[i]) - origin, UvAt(uv, loop[i + 1]) - origin);
    }
    if (!(twice != 0.0)) return true;
    around += twice > 0.0 ? 1 : 0;
  }
  if (around != 1) return true;
  // A uniform grid of cells about two mean edges wide; each segment is tested against those that
  // share a cell with it.
  const Float extent = std::max(hi.x - lo.x, hi.y - lo.y);
  Float cell = 2.0 * length / static_cast<Float>(segments.size());
  const Float side = std::sqrt(static_cast<Float>(segments.size())) * 4.0;
  if (!(cell > extent / side)) cell = extent / side;
  if (!(cell > 0.0) || !std::isfinite(cell)) return true;
  const Int64 columns = static_cast<Int64>(extent / cell) + 2;
  std::unordered_map<Int64, std::vector<Int32>> grid;
  grid.reserve(segments.size() * 2);
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Vector2 a = UvAt(uv, segments[i].a), b = UvAt(uv, segments[i].b);
    const Int64 x0 = static_cast<Int64>((std::min(a.x, b.x) - lo.x) / cell);
    const Int64 x1 = static_cast<Int64>((std::max(a.x, b.x) - lo.x) / cell);
    const Int64 y0 = static_cast<Int64>((std::min(a.y, b.y) - lo.y) / cell);
    const Int64 y1 = static_cast<Int64>((std::max(a.y, b.y) - lo.y) / cell);
    for (Int64 y = y0; y <= y1; ++y) {
      for (Int64 x = x0; x <= x1; ++x) {
        std::vector<Int32>& here = grid[y * columns + x];
        for (Int32 j : here) {
          const Segment& s = segments[static_cast<std::size_t>(j)];
          const Segment& t = segments[i];
          if (s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b) continue;
          if (SegmentsMeet(UvAt(uv, s.a), UvAt(uv, s.b), UvAt(uv, t.a), UvAt(uv, t.b))) {
            if (ends == nullptr) return true;
            ends->insert(ends->end(), {s.a, s.b, t.a, t.b});
          }
        }
        here.push_back(static_cast<Int32>(i));
      }
    }
  }
  if (ends == nullptr || ends->empty()) return false;
  std::sort(ends->begin(), ends->end());
  ends->erase(std::unique(ends->begin(), ends->end()), ends->end());
  return true;
}

namespace {

// Every vertex at the mean of its neighbours (each further loop filled by a fan around a virtual
// vertex), the `fixed` ones held at `values`. order: the n vertices' elimination order, or empty;
// the virtual vertices, each joined to a whole loop, come last. False when the solve fails.
bool Harmonic(Int32 n, std::span<const std::array<Int32, 3>> triangles, const std::vector<std::vector<Int32>>& loops,
              std::span<const Int32> fixed, const ChartUvs& values, ChartUvs* uv, std::span<const Int32> order) {
  const Int32 total = n + static_cast<Int32>(loops.size()) - 1;
  std::unordered_map<UInt64, bool, EdgeKeyHash> edges;
  edges.reserve(triangles.size() * 3);
  auto addEdge = [&](Int32 a, Int32 b) {
    if (a != b) edges.emplace(EdgeKey(std::min(a, b), std::max(a, b)), true);
  };
  for (const auto& t : triangles) {
    for (int k = 0; k < 3; ++k) addEdge(t[k], t[(k + 1) % 3]);
  }
  for (std::size_t h = 1; h < loops.size(); ++h) {
    for (Int32 v : loops[h]) addEdge(v, n + static_cast<Int32>(h) - 1);
  }
  std::vector<Float> degree(static_cast<std::size_t>(total), 0.0);
  std::vector<Eigen::Triplet<Float>> entries;
  entries.reserve(edges.size() * 2 + static_cast<std::size_t>(total));
  for (const auto& [key, unused] : edges) {
    const Int32 a = static_cast<Int32>(key >> 32), b = static_cast<Int32>(key & 0xffffffffu);
    entries.emplace_back(a, b, -1.0);
    entries.emplace_back(b, a, -1.0);
    degree[a] += 1.0;
    degree[b] += 1.0;
  }
  // A vertex of no triangle sits at the centre.
  for (Int32 v = 0; v < total; ++v) entries.emplace_back(v, v, degree[v] > 0.0 ? degree[v] : 1.0);
  RelaxMatrix laplacian(total, total);
  laplacian.setFromTriplets(entries.begin(), entries.end());
  std::vector<Int32> unknowns;
  if (order.size() == static_cast<std::size_t>(n)) {
    unknowns.assign(order.begin(), order.end());
    for (Int32 v = n; v < total; ++v) unknowns.push_back(v);
  }
  RelaxSolver solver;
  if (!solver.Factor(std::move(laplacian), fixed, unknowns)) return false;
  Eigen::MatrixXd x;
  if (!solver.Solve(Eigen::MatrixXd::Zero(total, 2), values, &x)) return false;
  *uv = x.topRows(n);
  return uv->allFinite();
}

}  // namespace

bool RelaxTutteStart(const RelaxMesh& mesh, std::span<const Vector> positions,
                     std::span<const std::array<Int32, 3>> triangles, const std::vector<std::vector<Int32>>& loops,
                     ChartUvs* uv, std::span<const Int32> order) {
  // The outer loop on the unit circle, half by arc length and half evenly, so that a zero-length
  // border edge still gets two distinct points.
  const std::vector<Int32>& outer = loops[0];
  std::vector<Float> along(outer.size() + 1, 0.0);
  for (std::size_t i = 0; i < outer.size(); ++i) {
    along[i + 1] = along[i] + (positions[outer[(i + 1) % outer.size()]] - positions[outer[i]]).GetLength();
  }
  const Float length = along.back();
  ChartUvs pinned(static_cast<Eigen::Index>(outer.size()), 2);
  for (std::size_t i = 0; i < outer.size(); ++i) {
    Float share = static_cast<Float>(i) / static_cast<Float>(outer.size());
    if (length > 0.0 && std::isfinite(length)) share = 0.5 * share + 0.5 * along[i] / length;
    const Float angle = 2.0 * std::numbers::pi * share;
    pinned.row(static_cast<Eigen::Index>(i)) << std::cos(angle), std::sin(angle);
  }
  if (!Harmonic(mesh.vertexCount, triangles, loops, outer, pinned, uv, order)) return false;
  Float area = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    const Float a = RelaxSignedArea(t, *uv);
    if (!(a > 0.0)) return false;
    area += a;
  }
  if (!(area > 0.0)) return false;
  *uv *= std::sqrt(mesh.area / area);
  return uv->allFinite();
}

bool RelaxPinnedStart(const RelaxMesh& mesh, std::span<const std::array<Int32, 3>> triangles,
                      const std::vector<std::vector<Int32>>& loops, std::span<const Int32> pinned,
                      const ChartUvs& values, ChartUvs* uv, std::span<const Int32> order) {
  if (!Harmonic(mesh.vertexCount, triangles, loops, pinned, values, uv, order)) return false;
  for (const RelaxTriangle& t : mesh.triangles) {
    if (!(RelaxSignedArea(t, *uv) > 0.0)) return false;
  }
  return true;
}

bool RelaxInjectiveDescent(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                           RelaxDescentEnergy energy, std::span<const Int32> held, Int32 iterations, ChartUvs* uv,
                           std::span<const Int32> order) {
  RelaxSolver solver;
  if (!solver.Factor(AssembleStiffness(mesh), held, order)) return false;
  ChartUvs values(static_cast<Eigen::Index>(held.size()), 2);
  for (std::size_t i = 0; i < held.size(); ++i) values.row(static_cast<Eigen::Index>(i)) = uv->row(held[i]);
  ChartUvs rhs;
  Float current = LocalStep(mesh, *uv, energy, &rhs);
  std::vector<Float> area(mesh.triangles.size());
  if (!std::isfinite(current)) return false;
  for (Int32 i = 0; i < iterations; ++i) {
    Eigen::MatrixXd x;
    const Eigen::MatrixXd start = *uv;
    if (!solver.Solve(rhs, values, &x, &start)) return false;
    const ChartUvs direction = x - *uv;
    // No triangle may invert, nor shrink below a share of its fair area (or to 90 % of its area
    // where it is smaller already): without this floor the steps could press triangles ever
    // closer to zero area. The full step when that holds a quarter beyond it, else 80 % of the way.
    Float uvArea = 0.0;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      area[t] = RelaxSignedArea(mesh.triangles[t], *uv);
      uvArea += area[t];
    }
    const Float fair = uvArea / mesh.area;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
      area[t] = std::min(kFloorShare * fair * mesh.triangles[t].area, 0.9 * area[t]);
    }
    Float step = MaxStepAboveFloor(mesh, *uv, 1.25 * direction, area);
    bool moved = false;
    for (int halving = 0; halving < 20 && step > 0.0; ++halving, step *= 0.5) {
      ChartUvs next = *uv + step * direction;
      ChartUvs nextRhs;
      const Float nextEnergy = LocalStep(mesh, next, energy, &nextRhs);
      if (!(nextEnergy < current) || RelaxBorderCrosses(loops, next)) continue;
      moved = current - nextEnergy > 1e-7 * current;
      *uv = std::move(next);
      rhs = std::move(nextRhs);
      current = nextEnergy;
      break;
    }
    ReportStageSteps(Int64{i} + 1, iterations);
    if (!moved) break;
  }
  return true;
}

}  // namespace host
