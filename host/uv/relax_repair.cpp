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

// Packs two indices into one key, so (1, 2) becomes 0x100000002. The cast through UInt32 stops a
// negative b from sign-extending over the upper half. The key is ordered, so an undirected edge
// needs its smaller index passed first.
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
  // p and q are the part of j of the form [p -q; q p], which is the nearest scaled rotation;
  // normalizing it gives the nearest rotation. For j = diag(3, 1), p = 2 and q = 0, so the
  // conformal target is diag(2, 2) and the rigid one the identity.
  Float p = 0.5 * (j(0, 0) + j(1, 1)), q = 0.5 * (j(1, 0) - j(0, 1));
  if (energy == RelaxDescentEnergy::kRigid) {
    Float norm = std::hypot(p, q);
    if (norm > 0.0) {
      p /= norm;
      q /= norm;
    } else {
      // A pure reflection such as diag(1, -1) gives p = q = 0. All rotations are then equally
      // close, so the identity is taken instead of dividing by zero.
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
  // Springs add nothing to the energy or the right-hand side; they act only through the stiffness
  // matrix.
  for (const RelaxTriangle& t : mesh.triangles) {
    Eigen::Matrix2d j = RelaxJacobian(t, uv);
    Eigen::Matrix2d s = Target(j, energy);
    total += t.area * (j - s).squaredNorm();
    if (rhs == nullptr) continue;
    // With s held fixed, area * s * grad_k is corner k's constant term in the normal equations
    // whose matrix is the stiffness.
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

// Share of the mean stretch ratio below which an iteration of the conformal descent that bends the
// angles no less ends it: the energy keeps falling long after the angles have settled, while the
// free border drifts and the area spreads ever more unevenly.
constexpr Float kAngleSettle = 3e-5;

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

bool RelaxBorderCrosses(const std::vector<std::vector<Int32>>& loops, const ChartUvs& uv) {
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
            return true;
          }
        }
        here.push_back(static_cast<Int32>(i));
      }
    }
  }
  return false;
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

namespace {

// Share of a border edge's length within which other border points feel it.
constexpr Float kBarrierReach = 0.1;

// A uniform grid of square cells over a box, cells named by one number.
struct CellGrid {
  Vector2 lo;
  Float cell = 0.0;
  Int64 columns = 0, rows = 0;

  // False when the box or the cell size is not usable.
  bool Set(const Vector2& low, const Vector2& high, Float size) {
    lo = low;
    cell = size;
    const Vector2 extent = high - low;
    if (!(cell > 0.0) || !std::isfinite(cell) || !extent.IsFinite()) return false;
    columns = static_cast<Int64>(extent.x / cell) + 1;
    rows = static_cast<Int64>(extent.y / cell) + 1;
    return columns > 0 && rows > 0 && columns < (Int64{1} << 31) && rows < (Int64{1} << 31);
  }
  Int64 Column(Float x) const { return std::clamp<Int64>(static_cast<Int64>((x - lo.x) / cell), 0, columns - 1); }
  Int64 Row(Float y) const { return std::clamp<Int64>(static_cast<Int64>((y - lo.y) / cell), 0, rows - 1); }

  // Every cell that a point within r of the segment a-b may lie in, each once: row by row, the
  // columns under the part of the segment that comes within r of the row.
  template <class Visit>
  void Along(const Vector2& a, const Vector2& b, Float r, Visit&& visit) const {
    const Int64 first = Row(std::min(a.y, b.y) - r), last = Row(std::max(a.y, b.y) + r);
    const Vector2 d = b - a;
    for (Int64 row = first; row <= last; ++row) {
      const Float y0 = lo.y + static_cast<Float>(row) * cell - r, y1 = y0 + cell + 2.0 * r;
      Float t0 = 0.0, t1 = 1.0;
      if (d.y != 0.0) {
        t0 = (y0 - a.y) / d.y;
        t1 = (y1 - a.y) / d.y;
        if (t0 > t1) std::swap(t0, t1);
        t0 = std::max(t0, 0.0);
        t1 = std::min(t1, 1.0);
        // Rounding at the ends of the rows the box spans may leave an empty range.
        if (t0 > t1) t0 = t1 = std::clamp(t0, 0.0, 1.0);
      }
      const Float x0 = a.x + t0 * d.x, x1 = a.x + t1 * d.x;
      const Int64 from = Column(std::min(x0, x1) - r), to = Column(std::max(x0, x1) + r);
      for (Int64 column = from; column <= to; ++column) visit(row * columns + column);
    }
  }
};

// Adds d to the uv of vertex v.
void AddUv(ChartUvs* uv, Int32 v, const Vector2& d) {
  (*uv)(v, 0) += d.x;
  (*uv)(v, 1) += d.y;
}

// Roots of c2 t^2 + c1 t + c0 in (0, limit), ascending (at most two).
int RootsBelow(Float c2, Float c1, Float c0, Float limit, Float roots[2]) {
  int count = 0;
  auto keep = [&](Float t) {
    if (t > 0.0 && t < limit && std::isfinite(t)) roots[count++] = t;
  };
  const Float scale = std::abs(c2) + std::abs(c1) + std::abs(c0);
  if (!(scale > 0.0)) return 0;
  if (std::abs(c2) <= 1e-14 * scale) {
    if (c1 != 0.0) keep(-c0 / c1);
    return count;
  }
  const Float disc = c1 * c1 - 4.0 * c2 * c0;
  if (disc < 0.0) return 0;
  const Float q = -0.5 * (c1 + std::copysign(std::sqrt(disc), c1));
  if (q != 0.0) {
    keep(q / c2);
    keep(c0 / q);
  }
  if (count == 2 && roots[0] > roots[1]) std::swap(roots[0], roots[1]);
  return count;
}

// Cell size for a grid of items of the given sizes over a box `extent` wide: about twice the
// median item, so that a few far larger items (an edge that moves far) do not make every cell
// hold every item, and not so small that the box holds many more cells than 16 per item.
Float CellSize(std::vector<Float>& sizes, Float extent) {
  const std::size_t middle = sizes.size() / 2;
  std::nth_element(sizes.begin(), sizes.begin() + static_cast<std::ptrdiff_t>(middle), sizes.end());
  return std::max(2.0 * sizes[middle], extent / (4.0 * std::sqrt(static_cast<Float>(sizes.size()))));
}

}  // namespace

RelaxBorderBarrier::RelaxBorderBarrier(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                                       const ChartUvs& uv) {
  std::unordered_map<UInt64, Int32> opposite;
  opposite.reserve(mesh.triangles.size());
  for (const auto& loop : loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) opposite.emplace(EdgeKey(loop[i], loop[(i + 1) % loop.size()]), -1);
  }
  for (const RelaxTriangle& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) {
      auto found = opposite.find(EdgeKey(t.vertex[k], t.vertex[(k + 1) % 3]));
      if (found != opposite.end()) found->second = t.vertex[(k + 2) % 3];
    }
  }
  for (const auto& loop : loops) {
    for (std::size_t i = 0; i < loop.size(); ++i) {
      Edge e;
      e.a = loop[i];
      e.b = loop[(i + 1) % loop.size()];
      e.opposite = opposite[EdgeKey(e.a, e.b)];
      e.reach = kBarrierReach * std::sqrt((UvAt(uv, e.b) - UvAt(uv, e.a)).GetSquaredLength());
      if (!std::isfinite(e.reach)) e.reach = 0.0;
      edges_.push_back(e);
      vertices_.push_back(loop[i]);
    }
  }
  std::sort(vertices_.begin(), vertices_.end());
  vertices_.erase(std::unique(vertices_.begin(), vertices_.end()), vertices_.end());
  Gather(uv, nullptr);
}

void RelaxBorderBarrier::Gather(const ChartUvs& uv, const ChartUvs* direction) {
  pairs_.clear();
  if (edges_.size() < 2) return;
  // A border point within an edge's reach somewhere along the step lies on its own path and
  // within the reach and the farther move of the edge's ends of where the edge starts: those two
  // share a cell of a grid.
  auto move = [&](Int32 v) { return direction != nullptr ? std::sqrt(UvAt(*direction, v).GetSquaredLength()) : 0.0; };
  std::vector<Float> radius(edges_.size());
  std::vector<Float> spans;
  spans.reserve(edges_.size());
  Vector2 lo{std::numeric_limits<Float>::max(), std::numeric_limits<Float>::max()}, hi = -lo;
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    const Edge& e = edges_[i];
    const Vector2 a = UvAt(uv, e.a), b = UvAt(uv, e.b);
    const Float r = radius[i] = e.reach + std::max(move(e.a), move(e.b));
    if (!a.IsFinite() || !b.IsFinite() || !std::isfinite(r)) {
      finite_ = false;
      return;
    }
    lo = {std::min(lo.x, std::min(a.x, b.x) - r), std::min(lo.y, std::min(a.y, b.y) - r)};
    hi = {std::max(hi.x, std::max(a.x, b.x) + r), std::max(hi.y, std::max(a.y, b.y) + r)};
    spans.push_back(std::sqrt((b - a).GetSquaredLength()) + 2.0 * r);
  }
  finite_ = true;
  CellGrid grid;
  if (!grid.Set(lo, hi, CellSize(spans, std::max(hi.x - lo.x, hi.y - lo.y)))) {
    finite_ = false;
    return;
  }
  std::vector<std::pair<Int64, Int32>> cells;  // (cell, edge), sorted by cell
  cells.reserve(edges_.size() * 4);
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    grid.Along(UvAt(uv, edges_[i].a), UvAt(uv, edges_[i].b), radius[i],
               [&](Int64 key) { cells.emplace_back(key, static_cast<Int32>(i)); });
  }
  std::sort(cells.begin(), cells.end());
  std::vector<Int32> seen(edges_.size(), -1);
  for (Int32 v : vertices_) {
    const Vector2 p = UvAt(uv, v);
    const Vector2 to = direction != nullptr ? p + UvAt(*direction, v) : p;
    if (!to.IsFinite()) {
      finite_ = false;
      return;
    }
    const Float reachOut = std::sqrt((to - p).GetSquaredLength());
    grid.Along(p, to, 0.0, [&](Int64 key) {
      auto at = std::lower_bound(cells.begin(), cells.end(), std::pair<Int64, Int32>(key, -1));
      for (; at != cells.end() && at->first == key; ++at) {
        const Int32 i = at->second;
        if (seen[static_cast<std::size_t>(i)] == v) continue;
        seen[static_cast<std::size_t>(i)] = v;
        const Edge& e = edges_[static_cast<std::size_t>(i)];
        if (v == e.a || v == e.b || v == e.opposite) continue;
        if (Distance(uv, v, e, nullptr, nullptr) < radius[static_cast<std::size_t>(i)] + reachOut) {
          pairs_.emplace_back(v, i);
        }
      }
    });
  }
}

Float RelaxBorderBarrier::Distance(const ChartUvs& uv, Int32 v, const Edge& e, Float* share, Vector2* away) {
  const Vector2 p = UvAt(uv, v), a = UvAt(uv, e.a);
  const Vector2 ab = UvAt(uv, e.b) - a;
  const Float length = ab.GetSquaredLength();
  const Float t = length > 0.0 ? std::clamp(Dot(p - a, ab) / length, 0.0, 1.0) : 0.0;
  const Vector2 off = p - (a + t * ab);
  if (share != nullptr) *share = t;
  if (away != nullptr) *away = off;
  return std::sqrt(off.GetSquaredLength());
}

Float RelaxBorderBarrier::Evaluate(const ChartUvs& uv, ChartUvs* gradient, std::vector<Float>* curvature) const {
  if (!finite_) return std::numeric_limits<Float>::infinity();
  Float total = 0.0;
  for (const auto& [v, i] : pairs_) {
    const Edge& e = edges_[static_cast<std::size_t>(i)];
    Float t = 0.0;
    Vector2 away;
    const Float d = Distance(uv, v, e, &t, &away);
    if (!(d < e.reach)) {
      if (std::isnan(d)) return std::numeric_limits<Float>::infinity();
      continue;
    }
    if (!(d > 0.0)) return std::numeric_limits<Float>::infinity();
    const Float w = e.reach * e.reach, x = e.reach / d;
    total += w * (x - 1.0) * (x - 1.0);
    if (gradient == nullptr) continue;
    // d(f)/d(d) and d2(f)/d(d)2 of f = w (r / d - 1)^2; d moves with p along the unit normal and
    // with the edge's ends by their shares of the closest point.
    const Float slope = -2.0 * w * (x - 1.0) * x / d;
    const Float bend = 2.0 * w * x * (3.0 * x - 2.0) / (d * d);
    const Vector2 n = away / d;
    AddUv(gradient, v, slope * n);
    AddUv(gradient, e.a, -((1.0 - t) * slope * n));
    AddUv(gradient, e.b, -(t * slope * n));
    if (curvature == nullptr) continue;
    (*curvature)[static_cast<std::size_t>(v)] += bend;
    (*curvature)[static_cast<std::size_t>(e.a)] += (1.0 - t) * (1.0 - t) * bend;
    (*curvature)[static_cast<std::size_t>(e.b)] += t * t * bend;
  }
  return total;
}

Float RelaxBorderBarrier::MaxStep(const ChartUvs& uv, const ChartUvs& direction) const {
  if (!finite_) return 0.0;
  Float best = 1.0;
  for (const auto& [v, i] : pairs_) {
    const Edge& e = edges_[static_cast<std::size_t>(i)];
    const Vector2 a = UvAt(uv, e.a), da = UvAt(direction, e.a);
    const Vector2 ab = UvAt(uv, e.b) - a, dab = UvAt(direction, e.b) - da;
    const Vector2 ap = UvAt(uv, v) - a, dap = UvAt(direction, v) - da;
    // The point is on the edge's line where cross(ab(s), ap(s)) = 0, and on the edge itself where
    // its share along it is in [0, 1] then.
    const Float c0 = Cross(ab, ap);
    if (c0 == 0.0 && Dot(ap, ab) >= 0.0 && Dot(ap, ab) <= ab.GetSquaredLength()) return 0.0;
    Float roots[2];
    const int count = RootsBelow(Cross(dab, dap), Cross(ab, dap) + Cross(dab, ap), c0, best, roots);
    for (int k = 0; k < count; ++k) {
      const Vector2 edge = ab + roots[k] * dab, to = ap + roots[k] * dap;
      const Float along = Dot(to, edge);
      if (along >= 0.0 && along <= edge.GetSquaredLength()) {
        best = roots[k];
        break;
      }
    }
  }
  return best;
}

bool RelaxAddBarrierModel(const RelaxBorderBarrier& barrier, const ChartUvs& uv, RelaxQuadratic* proxy) {
  ChartUvs gradient = ChartUvs::Zero(uv.rows(), 2);
  std::vector<Float> curvature(static_cast<std::size_t>(uv.rows()), 0.0);
  if (!(barrier.Evaluate(uv, &gradient, &curvature) > 0.0)) return false;
  // x^T Q x - 2 b^T x gains g^T (x - x0) + (x - x0)^T H (x - x0) / 2: Q + H / 2, b - g / 2 + H x0 / 2.
  for (Int32 v : barrier.Vertices()) {
    const Float h = 0.5 * curvature[static_cast<std::size_t>(v)];
    if (h == 0.0) continue;
    for (int c = 0; c < 2; ++c) {
      proxy->matrix.coeffRef(2 * v + c, 2 * v + c) += h;
      proxy->rhs(2 * v + c) += h * uv(v, c) - 0.5 * gradient(v, c);
    }
  }
  return true;
}

bool RelaxInjectiveDescent(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                           RelaxDescentEnergy energy, std::span<const Int32> held, Int32 iterations, ChartUvs* uv,
                           std::span<const Int32> order) {
  const RelaxMatrix stiffness = AssembleStiffness(mesh);
  RelaxSolver solver;
  if (!solver.Factor(stiffness, held, order)) return false;
  // Where the barrier holds pairs, its curvature joins the stiffness on their diagonals. That
  // system is factored again only when a curvature has moved well off the one factored (any
  // positive diagonal still gives a descent direction; the barrier's own gradient is exact), and
  // curvature far below a vertex's stiffness is left out.
  RelaxSolver bent;
  bool bentFactored = false;
  std::vector<Float> factored(static_cast<std::size_t>(mesh.vertexCount), 0.0);
  std::vector<Float> diagonal(static_cast<std::size_t>(mesh.vertexCount), 0.0);
  RelaxBorderBarrier barrier(mesh, loops, *uv);
  for (Int32 v : barrier.Vertices()) diagonal[static_cast<std::size_t>(v)] = stiffness.coeff(v, v);
  ChartUvs values(static_cast<Eigen::Index>(held.size()), 2);
  for (std::size_t i = 0; i < held.size(); ++i) values.row(static_cast<Eigen::Index>(i)) = uv->row(held[i]);
  ChartUvs rhs;
  Float current = LocalStep(mesh, *uv, energy, &rhs) + barrier.Evaluate(*uv);
  std::vector<Float> area(mesh.triangles.size());
  if (!std::isfinite(current)) return false;
  ChartUvs gradient;
  std::vector<Float> curvature;
  const bool conformal = energy == RelaxDescentEnergy::kConformal;
  Float angles = conformal && mesh.area > 0.0 ? RelaxStretchRatioMean(mesh, *uv) : 0.0;
  for (Int32 i = 0; i < iterations; ++i) {
    Eigen::MatrixXd x;
    const Eigen::MatrixXd start = *uv;
    gradient.setZero(mesh.vertexCount, 2);
    curvature.assign(static_cast<std::size_t>(mesh.vertexCount), 0.0);
    bool felt = false, stale = !bentFactored;
    if (barrier.Evaluate(*uv, &gradient, &curvature) > 0.0) {
      for (Int32 v : barrier.Vertices()) {
        Float& h = curvature[static_cast<std::size_t>(v)];
        h = h > 1e-3 * diagonal[static_cast<std::size_t>(v)] ? 0.5 * h : 0.0;
        const Float was = factored[static_cast<std::size_t>(v)];
        felt = felt || h > 0.0;
        stale = stale || h > 2.0 * was || h < 0.5 * was;
      }
    }
    if (felt) {
      // K x = b gains the barrier's model as the proxy does: K + H / 2, b - g / 2 + H x0 / 2.
      if (stale) {
        RelaxMatrix k = stiffness;
        for (Int32 v : barrier.Vertices()) {
          factored[static_cast<std::size_t>(v)] = curvature[static_cast<std::size_t>(v)];
          k.coeffRef(v, v) += factored[static_cast<std::size_t>(v)];
        }
        if (!(bentFactored ? bent.Refactor(k) : bent.Factor(k, held, order))) return false;
        bentFactored = true;
      }
      Eigen::MatrixXd b = rhs;
      for (Int32 v : barrier.Vertices()) {
        b.row(v) += factored[static_cast<std::size_t>(v)] * uv->row(v) - 0.5 * gradient.row(v);
      }
      if (!bent.Solve(b, values, &x, &start)) return false;
    } else {
      Eigen::MatrixXd b = rhs - 0.5 * gradient;
      if (!solver.Solve(b, values, &x, &start)) return false;
    }
    const ChartUvs direction = x - *uv;
    // No triangle may invert, nor shrink below a share of its fair area (or to 90 % of its area
    // where it is smaller already): without this floor the steps could press triangles ever
    // closer to zero area. The full step when that holds a quarter beyond it, else 80 % of the way;
    // the same for the border points' paths against the border edges.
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
    if (step > 0.0) {
      const ChartUvs reach = 1.25 * step * direction;
      barrier.Gather(*uv, &reach);
      step *= barrier.MaxStep(*uv, reach);
    }
    bool moved = false;
    for (int halving = 0; halving < 20 && step > 0.0; ++halving, step *= 0.5) {
      ChartUvs next = *uv + step * direction;
      ChartUvs nextRhs;
      const Float nextEnergy = LocalStep(mesh, next, energy, &nextRhs) + barrier.Evaluate(next);
      if (!(nextEnergy < current) || RelaxBorderCrosses(loops, next)) continue;
      moved = current - nextEnergy > 1e-4 * current;
      *uv = std::move(next);
      rhs = std::move(nextRhs);
      current = nextEnergy;
      if (conformal && moved && mesh.area > 0.0) {
        const Float now = RelaxStretchRatioMean(mesh, *uv);
        moved = angles - now > kAngleSettle * angles;
        angles = now;
      }
      break;
    }
    ReportStageSteps(Int64{i} + 1, iterations);
    if (!moved) break;
  }
  return true;
}

}  // namespace host
