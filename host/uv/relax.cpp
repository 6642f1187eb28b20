#include "host/uv/relax.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <list>
#include <memory>
#include <new>
#include <numbers>
#include <numeric>
#include <optional>
#include <queue>
#include <span>
#include <unordered_map>
#include <vector>

#include <Eigen/QR>

#include "host/core/adjacency.h"
#include "host/core/progress.h"
#include "host/core/workers.h"
#include "host/uv/internal/charts.h"
#include "host/uv/internal/cutgraph.h"
#include "host/uv/internal/quadsplit.h"
#include "host/uv/internal/relax_energy.h"
#include "host/uv/internal/relax_order.h"
#include "host/uv/internal/relax_repair.h"
#include "host/uv/internal/relax_solver.h"

namespace host {
namespace {

// A piece prepared for the energies: positions centred and scaled into [-1, 1].
struct Piece {
  std::vector<Vector> positions;                // per chart vertex
  std::vector<std::array<Int32, 3>> triangles;  // chart vertices
  std::vector<std::array<Int32, 3>> corners;    // chart corner (4 x chart polygon + corner) of each triangle corner
  std::vector<std::pair<Int32, Int32>> diagonals;  // the split quads' diagonals, chart vertices
  std::vector<bool> border;                     // per chart vertex
  bool hasBorder = false;
  Int64 edgeCount = 0;     // distinct triangle edges
  Float halfExtent = 1.0;  // normalised units to mesh units
};

// Input UVs of a piece, and what placing the result needs from them.
struct InputUvs {
  ChartUvs uv;             // per chart vertex; may hold NaN
  Float area = 0.0;        // sum of the triangles' unsigned areas
  bool degenerate = true;  // area about 0 against the extent, or nothing finite
  Vector2 centroid{0.5, 0.5};  // area-weighted, or the mean of the finite UVs when degenerate
  Float mirror = -1.0;     // -1: solve for v mirrored (most input triangles are negative in u, v)
};

bool Finite(const Vector& p) {
  return p.IsFinite();
}

bool BuildPiece(const MeshView& mesh, const UvChartMesh& chart, Piece* piece) {
  for (Int32 v : chart.cornerVertex) {
    if (v < 0) return false;
  }
  std::size_t n = chart.vertexPoint.size();
  // Bounds of the finite points, centred without overflow.
  Vector lo{std::numeric_limits<Float>::max(), std::numeric_limits<Float>::max(), std::numeric_limits<Float>::max()};
  Vector hi = -lo;
  bool any = false;
  for (Int32 point : chart.vertexPoint) {
    const Vector& p = mesh.points[point];
    if (!Finite(p)) continue;
    any = true;
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], p[k]);
      hi[k] = std::max(hi[k], p[k]);
    }
  }
  if (!any) return false;
  Vector centre = lo * 0.5 + hi * 0.5;
  Float half = std::max({hi.x * 0.5 - lo.x * 0.5, hi.y * 0.5 - lo.y * 0.5, hi.z * 0.5 - lo.z * 0.5});
  if (!(half > 0.0) || !std::isfinite(half)) return false;
  piece->halfExtent = half;
  piece->positions.resize(n);
  for (std::size_t v = 0; v < n; ++v) piece->positions[v] = (mesh.points[chart.vertexPoint[v]] - centre) / half;

  const Int32* corner = chart.cornerVertex.data();
  piece->triangles.clear();
  piece->corners.clear();
  piece->diagonals.clear();
  piece->triangles.reserve(chart.chart.polygons.size() * 2);
  piece->corners.reserve(chart.chart.polygons.size() * 2);
  // Polygon sides in chart vertices, to find the border: a side not met exactly twice.
  std::vector<EdgeSide> sides;
  sides.reserve(chart.chart.polygons.size() * 4);
  for (std::size_t i = 0; i < chart.chart.polygons.size(); ++i, corner += 4) {
    const Polygon& poly = mesh.polygons[chart.chart.polygons[i]];
    const Int32 base = static_cast<Int32>(4 * i);
    if (poly.IsTriangle()) {
      piece->triangles.push_back({corner[0], corner[1], corner[2]});
      piece->corners.push_back({base, base + 1, base + 2});
    } else {
      const Vector* p = mesh.points;
      const auto split = SplitQuad(p[poly.a], p[poly.b], p[poly.c], p[poly.d]);
      for (const auto& t : split) {
        piece->triangles.push_back({corner[t[0]], corner[t[1]], corner[t[2]]});
        piece->corners.push_back({base + t[0], base + t[1], base + t[2]});
      }
      // The diagonal is the side both triangles share: 0-2 or 1-3.
      const int from = split[0][1] == 1 && split[0][2] == 2 ? 0 : 1;
      piece->diagonals.push_back({corner[from], corner[from + 2]});
    }
    for (int s = 0; s < 4; ++s) {
      if (poly.IsTriangle() && s == 2) continue;
      Int32 a = corner[s], b = corner[(s + 1) % 4];
      if (a != b) sides.push_back({std::min(a, b), std::max(a, b), 0});
    }
  }
  piece->border.assign(n, false);
  piece->hasBorder = false;
  piece->edgeCount = static_cast<Int64>(piece->diagonals.size());
  ForEachEdgeRun(sides, n, [&](auto first, auto last) {
    ++piece->edgeCount;
    if (last - first == 2) return;
    piece->border[static_cast<std::size_t>(first->low)] = true;
    piece->border[static_cast<std::size_t>(first->high)] = true;
    piece->hasBorder = true;
  });
  return true;
}

InputUvs ReadInput(const UvChartMesh& chart, const Piece& piece, const UvwRecord* uvw) {
  InputUvs in;
  std::size_t n = chart.vertexPoint.size();
  in.uv.resize(static_cast<Eigen::Index>(n), 2);
  Vector2 lo{std::numeric_limits<Float>::max(), std::numeric_limits<Float>::max()};
  Vector2 hi = -lo;
  Vector2 sum;
  Int32 finite = 0;
  for (std::size_t v = 0; v < n; ++v) {
    const Vector& uv = uvw[chart.vertexCorner[v] / 4][chart.vertexCorner[v] % 4];
    in.uv.row(static_cast<Eigen::Index>(v)) << uv.x, uv.y;
    if (std::isfinite(uv.x) && std::isfinite(uv.y)) {
      lo = {std::min(lo.x, uv.x), std::min(lo.y, uv.y)};
      hi = {std::max(hi.x, uv.x), std::max(hi.y, uv.y)};
      sum += {uv.x, uv.y};
      ++finite;
    }
  }
  Int32 positive = 0, negative = 0;
  Vector2 weighted;
  for (const auto& t : piece.triangles) {
    const Vector2 a = UvAt(in.uv, t[0]), b = UvAt(in.uv, t[1]), c = UvAt(in.uv, t[2]);
    Float area = 0.5 * Orient(a, b, c);
    if (!std::isfinite(area)) continue;
    positive += area > 0.0;
    negative += area < 0.0;
    in.area += std::abs(area);
    weighted += std::abs(area) * (a + b + c) / 3.0;
  }
  in.mirror = positive > negative ? 1.0 : -1.0;
  Float diagonal = finite > 0 ? (hi - lo).GetSquaredLength() : 0.0;
  in.degenerate =
      !(in.area > 1e-9 * diagonal) || !(in.area > 1e-300) || !std::isfinite(in.area) || !weighted.IsFinite();
  if (!in.degenerate) {
    in.centroid = weighted / in.area;
  } else if (finite > 0 && (sum / finite).IsFinite()) {
    in.centroid = sum / finite;
  }
  return in;
}

// Sum of unsigned areas and the area-weighted centroid of uv over the piece's triangles.
Float UvArea(const Piece& piece, const ChartUvs& uv, Vector2* centroid) {
  Float total = 0.0;
  Vector2 weighted;
  for (const auto& t : piece.triangles) {
    const Vector2 a = UvAt(uv, t[0]), b = UvAt(uv, t[1]), c = UvAt(uv, t[2]);
    Float area = std::abs(0.5 * Orient(a, b, c));
    total += area;
    weighted += area * (a + b + c) / 3.0;
  }
  if (centroid != nullptr) *centroid = total > 0.0 ? weighted / total : Vector2{};
  return total;
}

// A result is usable when it is finite, every weighted triangle keeps its frame's orientation
// with an area that is not negligible, and no zero-area triangle is folded.
bool Usable(const RelaxMesh& mesh, const ChartUvs& uv) {
  if (!uv.allFinite()) return false;
  Float total = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) total += std::abs(RelaxSignedArea(t, uv));
  if (!(total > 0.0) || !std::isfinite(total)) return false;
  Float smallest = 1e-12 * total;
  for (const RelaxTriangle& t : mesh.triangles) {
    if (!(RelaxSignedArea(t, uv) > smallest)) return false;
  }
  for (const auto& t : mesh.flat) {
    if (!RelaxFlatUnfolded(t, uv)) return false;
  }
  return true;
}

// The guaranteed path's own check: finite, and every weighted triangle positive and not flat for
// its size (its UV area above 1e-12 of its longest UV edge squared), and no zero-area triangle
// folded. An embedding may leave a far corner of a cut shell small, but never folded.
bool ValidRepair(const RelaxMesh& mesh, const ChartUvs& uv) {
  if (!uv.allFinite()) return false;
  for (const RelaxTriangle& t : mesh.triangles) {
    const Vector2 a = UvAt(uv, t.vertex[0]), b = UvAt(uv, t.vertex[1]), c = UvAt(uv, t.vertex[2]);
    const Float longest =
        std::max({(b - a).GetSquaredLength(), (c - a).GetSquaredLength(), (c - b).GetSquaredLength()});
    if (!(RelaxSignedArea(t, uv) > 1e-12 * longest)) return false;
  }
  for (const auto& t : mesh.flat) {
    if (!RelaxFlatUnfolded(t, uv)) return false;
  }
  return true;
}

// Puts the middle corner of every folded zero-area triangle back on the side between the other
// two, where it lies between them in 3D: a solve that gives such a triangle no weight may fold it
// over its neighbours, though its neighbours alone keep their orientation. The result's checks
// decide whether that left every triangle valid.
void UnfoldFlat(const RelaxMesh& mesh, std::span<const Vector> positions, ChartUvs* uv) {
  for (const auto& t : mesh.flat) {
    if (RelaxFlatUnfolded(t, *uv)) continue;
    int middle = 0;
    Float longest = -1.0;
    for (int k = 0; k < 3; ++k) {
      const Float side = (positions[t[(k + 2) % 3]] - positions[t[(k + 1) % 3]]).GetSquaredLength();
      if (side > longest) {
        longest = side;
        middle = k;
      }
    }
    const Int32 a = t[(middle + 1) % 3], b = t[middle], c = t[(middle + 2) % 3];
    const Vector along = positions[c] - positions[a];
    Float share = longest > 0.0 ? Dot(positions[b] - positions[a], along) / longest : 0.5;
    if (!std::isfinite(share)) share = 0.5;
    share = std::clamp(share, 0.0, 1.0);
    uv->row(b) = (1.0 - share) * uv->row(a) + share * uv->row(c);
  }
}

struct Pins {
  std::vector<Int32> vertices;
  ChartUvs values;  // one row per pinned vertex, in the solve frame
};

std::vector<Int32> Unknowns(const Pins& pins) {
  std::vector<Int32> unknowns;
  for (Int32 v : pins.vertices) {
    unknowns.push_back(2 * v);
    unknowns.push_back(2 * v + 1);
  }
  return unknowns;
}

Eigen::MatrixXd InterleavedValues(const Pins& pins) {
  Eigen::MatrixXd values(2 * pins.vertices.size(), 1);
  for (std::size_t i = 0; i < pins.vertices.size(); ++i) {
    values(2 * i, 0) = pins.values(static_cast<Eigen::Index>(i), 0);
    values(2 * i + 1, 0) = pins.values(static_cast<Eigen::Index>(i), 1);
  }
  return values;
}

ChartUvs FromInterleaved(const Eigen::MatrixXd& x) {
  ChartUvs uv(x.rows() / 2, 2);
  for (Eigen::Index i = 0; i < uv.rows(); ++i) uv.row(i) << x(2 * i, 0), x(2 * i + 1, 0);
  return uv;
}

// Vertices of the weighted triangles that hold together across shared sides, the part with the most
// area: a vertex that only zero-area triangles reach hangs on springs, which let it go anywhere.
std::vector<bool> LargestWeightedPart(const Piece& piece, const RelaxMesh& mesh) {
  const std::size_t count = mesh.triangles.size();
  std::vector<Int32> parent(count);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::unordered_map<UInt64, Int32, EdgeKeyHash> sideOwner;
  for (std::size_t t = 0; t < count; ++t) {
    const auto& v = mesh.triangles[t].vertex;
    for (int k = 0; k < 3; ++k) {
      const Int32 a = std::min(v[k], v[(k + 1) % 3]), b = std::max(v[k], v[(k + 1) % 3]);
      const UInt64 key = (static_cast<UInt64>(a) << 32) | static_cast<UInt32>(b);
      auto [it, added] = sideOwner.emplace(key, static_cast<Int32>(t));
      if (!added) parent[find(static_cast<Int32>(t))] = find(it->second);
    }
  }
  std::vector<Float> area(count, 0.0);
  for (std::size_t t = 0; t < count; ++t) area[find(static_cast<Int32>(t))] += mesh.triangles[t].area;
  Int32 largest = -1;
  for (std::size_t t = 0; t < count; ++t) {
    if (largest < 0 || area[t] > area[largest]) largest = static_cast<Int32>(t);
  }
  std::vector<bool> inPart(piece.positions.size(), false);
  for (std::size_t t = 0; t < count; ++t) {
    if (find(static_cast<Int32>(t)) != largest) continue;
    for (Int32 v : mesh.triangles[t].vertex) inPart[static_cast<std::size_t>(v)] = true;
  }
  return inPart;
}

// Two border vertices far apart (two sweeps of farthest points), pinned along u at their distance.
// Both are in the weighted triangles' largest part: with one pinned where only springs reach (the
// points of a tip that are not joined), the part would shrink towards the other pin and the springs
// span the distance between them, a needle.
Pins ConformalAnchors(const Piece& piece, const RelaxMesh& mesh) {
  auto choose = [&](const std::vector<bool>* allowed) {
    auto usable = [&](std::size_t v) { return allowed == nullptr || (*allowed)[v]; };
    std::vector<Int32> candidates;
    for (std::size_t v = 0; v < piece.border.size(); ++v) {
      if (piece.border[v] && Finite(piece.positions[v]) && usable(v)) candidates.push_back(static_cast<Int32>(v));
    }
    if (candidates.empty()) {
      for (std::size_t v = 0; v < piece.positions.size(); ++v) {
        if (usable(v)) candidates.push_back(static_cast<Int32>(v));
      }
    }
    auto farthest = [&](Int32 from) {
      Int32 best = candidates.front() == from && candidates.size() > 1 ? candidates[1] : candidates.front();
      Float bestDistance = -1.0;
      for (Int32 v : candidates) {
        Float d = (piece.positions[v] - piece.positions[from]).GetSquaredLength();
        if (v != from && d > bestDistance) {
          bestDistance = d;
          best = v;
        }
      }
      return best;
    };
    const Int32 first = farthest(candidates.front());
    return std::array<Int32, 2>{first, farthest(first)};
  };
  std::array<Int32, 2> ends = choose(nullptr);
  if (!mesh.springs.empty() && !mesh.triangles.empty()) {
    const std::vector<bool> inPart = LargestWeightedPart(piece, mesh);
    if (!inPart[static_cast<std::size_t>(ends[0])] || !inPart[static_cast<std::size_t>(ends[1])]) ends = choose(&inPart);
  }
  const auto [first, second] = ends;
  Float distance = (piece.positions[first] - piece.positions[second]).GetLength();
  if (!(distance > 0.0) || !std::isfinite(distance)) distance = 1.0;
  Pins pins;
  pins.vertices = {first, second};
  pins.values.resize(2, 2);
  pins.values << 0.0, 0.0, distance, 0.0;
  return pins;
}

// Interleaved order from a vertex order: u and v of each vertex side by side.
std::vector<Int32> Interleaved(const std::vector<Int32>& vertexOrder) {
  std::vector<Int32> order;
  order.reserve(2 * vertexOrder.size());
  for (Int32 v : vertexOrder) {
    order.push_back(2 * v);
    order.push_back(2 * v + 1);
  }
  return order;
}

// Below this many vertices minimum degree orders a piece about as well as a nested dissection and
// in less time than computing one, so the dissection is skipped.
constexpr std::size_t kDissectionMinVertices = 20000;

bool WorthDissecting(const RelaxMesh& mesh) {
  return static_cast<std::size_t>(mesh.vertexCount) >= kDissectionMinVertices;
}

// The conformal matrix couples u and v only at its border vertices: the u of every other vertex,
// then their v, then the border's u and v, so that the two inner blocks factor apart.
std::vector<Int32> ConformalOrder(const RelaxMesh& mesh, std::span<const Vector> positions) {
  std::vector<bool> coupled = ConformalCoupledVertices(mesh);
  std::vector<Int32> vertices = RelaxVertexOrder(mesh, positions, coupled);
  std::vector<Int32> order;
  order.reserve(2 * vertices.size());
  std::size_t inner = 0;
  while (inner < vertices.size() && !coupled[vertices[inner]]) ++inner;
  for (int c = 0; c < 2; ++c) {
    for (std::size_t k = 0; k < inner; ++k) order.push_back(2 * vertices[k] + c);
  }
  for (std::size_t k = inner; k < vertices.size(); ++k) {
    order.push_back(2 * vertices[k]);
    order.push_back(2 * vertices[k] + 1);
  }
  return order;
}

// u and v of each vertex side by side in one column.
Eigen::MatrixXd Interleave(const ChartUvs& uv) {
  Eigen::MatrixXd x(2 * uv.rows(), 1);
  for (Eigen::Index i = 0; i < uv.rows(); ++i) {
    x(2 * i, 0) = uv(i, 0);
    x(2 * i + 1, 0) = uv(i, 1);
  }
  return x;
}

// The input UVs (v mirrored as the solve sees it) moved, turned and scaled so that the first two
// anchors land on their pinned values: where an iterative conformal solve begins. Empty when the
// input is degenerate or does not hold the anchors apart.
ChartUvs ProjectionStart(const InputUvs& in, Float mirror, const Pins& anchors) {
  if (in.degenerate || anchors.vertices.size() < 2 || !in.uv.allFinite()) return {};
  auto input = [&](Int32 v) { return Vector2{in.uv(v, 0), mirror * in.uv(v, 1)}; };
  const Vector2 from = input(anchors.vertices[0]), along = input(anchors.vertices[1]) - from;
  const Vector2 to = UvAt(anchors.values, 0), target = UvAt(anchors.values, 1) - to;
  const Float length = along.GetSquaredLength();
  if (!(length > 0.0)) return {};
  // The complex ratio target / along: a turn and a scale.
  const Float c = Dot(along, target) / length, s = Cross(along, target) / length;
  ChartUvs start(in.uv.rows(), 2);
  for (Eigen::Index v = 0; v < start.rows(); ++v) {
    const Vector2 q = input(static_cast<Int32>(v)) - from;
    start.row(v) << to.x + c * q.x - s * q.y, to.y + s * q.x + c * q.y;
  }
  return start.allFinite() ? start : ChartUvs();
}

// start: where an iterative solve begins (the input UVs moved onto the pins), or empty.
bool SolveConformal(const RelaxMesh& mesh, std::span<const Vector> positions, const Pins& pins, ChartUvs* uv,
                    const ChartUvs& start = {}) {
  RelaxSolver solver;
  const std::vector<Int32> order = WorthDissecting(mesh) ? ConformalOrder(mesh, positions) : std::vector<Int32>{};
  if (!solver.Factor(AssembleConformal(mesh), Unknowns(pins), order)) return false;
  ReportStageSteps(1, 2);
  Eigen::MatrixXd x;
  const Eigen::MatrixXd guess = start.rows() == mesh.vertexCount ? Interleave(start) : Eigen::MatrixXd();
  if (!solver.Solve(Eigen::MatrixXd::Zero(2 * mesh.vertexCount, 1), InterleavedValues(pins), &x,
                    guess.rows() > 0 ? &guess : nullptr)) {
    return false;
  }
  *uv = FromInterleaved(x);
  ReportStageSteps(2, 2);
  return true;
}

// Local/global iterations; the global matrix is the same in every one, so it is factored once.
// Anderson acceleration on the map G (rotations at x, then the global solve): the next point mixes
// the last few values of G with the weights that best cancel their residuals G(x) - x. A mixed
// point is taken only when its energy is below the current one; otherwise G(x) is, which never
// raises the energy, and the history starts again. Each iteration is still one solve.
constexpr int kAndersonDepth = 5;

bool SolveArap(const RelaxMesh& mesh, const std::vector<Int32>& vertexOrder, const Pins& pins, Int32 iterations,
               ChartUvs* uv) {
  RelaxSolver solver;
  if (!solver.Factor(AssembleStiffness(mesh), pins.vertices, vertexOrder)) return false;
  ReportStageSteps(1, Int64{iterations} + 1);
  const Eigen::Index size = 2 * static_cast<Eigen::Index>(mesh.vertexCount);
  ChartUvs rhs;
  Float energy = ArapRightHandSide(mesh, *uv, &rhs);
  if (!std::isfinite(energy)) return false;
  Eigen::MatrixXd residualSteps(size, kAndersonDepth), valueSteps(size, kAndersonDepth);
  Eigen::VectorXd lastResidual, lastValue;
  int stored = 0, slot = 0;
  for (Int32 i = 0; i < iterations; ++i) {
    Eigen::MatrixXd x;
    const Eigen::MatrixXd start = *uv;
    if (!solver.Solve(rhs, pins.values, &x, &start)) return false;
    ChartUvs value = x;
    Eigen::Map<const Eigen::VectorXd> g(value.data(), size), current(uv->data(), size);
    Eigen::VectorXd residual = g - current;
    if (i > 0) {
      residualSteps.col(slot) = residual - lastResidual;
      valueSteps.col(slot) = g - lastValue;
      slot = (slot + 1) % kAndersonDepth;
      stored = std::min(stored + 1, kAndersonDepth);
    }
    lastResidual = residual;
    lastValue = g;

    ChartUvs next;
    ChartUvs nextRhs;
    Float nextEnergy = std::numeric_limits<Float>::infinity();
    if (stored > 0) {
      Eigen::VectorXd weights = residualSteps.leftCols(stored).colPivHouseholderQr().solve(residual);
      if (weights.allFinite()) {
        next = value;
        Eigen::Map<Eigen::VectorXd>(next.data(), size) -= valueSteps.leftCols(stored) * weights;
        if (next.allFinite()) nextEnergy = ArapRightHandSide(mesh, next, &nextRhs);
      }
      if (!(nextEnergy < energy)) stored = slot = 0;
    }
    if (!(nextEnergy < energy)) {
      next = std::move(value);
      nextEnergy = ArapRightHandSide(mesh, next, &nextRhs);
      if (!std::isfinite(nextEnergy)) return false;
    }
    *uv = std::move(next);
    rhs = std::move(nextRhs);
    energy = nextEnergy;
    ReportStageSteps(Int64{i} + 2, Int64{iterations} + 1);
  }
  return true;
}

// SLIM: each iteration minimises the reweighted proxy, then steps towards its minimiser as far as
// keeps every triangle positive and lowers the symmetric Dirichlet energy. uv must be flip-free.
// loops: border loops that a step must keep apart, or nullptr; with them the border barrier joins
// the energy, so that where the surface wants two parts of its border on top of each other they
// settle a little apart instead of every step ending against them. It stops when an iteration
// lowers the energy by less than `settle` of it.
bool SolveSymmetricDirichlet(const RelaxMesh& mesh, const std::vector<Int32>& vertexOrder, const Pins& pins,
                             Int32 iterations, ChartUvs* uv, const std::vector<std::vector<Int32>>* loops = nullptr,
                             Float settle = 1e-9) {
  RelaxSolver solver;
  const std::vector<Int32> order = Interleaved(vertexOrder);
  const std::vector<Int32> unknowns = Unknowns(pins);
  const Eigen::MatrixXd values = InterleavedValues(pins);
  std::optional<RelaxBorderBarrier> barrier;
  if (loops != nullptr) barrier.emplace(mesh, *loops, *uv);
  auto energyAt = [&](const ChartUvs& at) {
    const Float e = SymmetricDirichletEnergy(mesh, at);
    return barrier && std::isfinite(e) ? e + barrier->Evaluate(at) : e;
  };
  Float energy = energyAt(*uv);
  if (!std::isfinite(energy)) return false;
  const RelaxAdjacency adjacency = BuildRelaxAdjacency(mesh);
  for (Int32 i = 0; i < iterations; ++i) {
    RelaxQuadratic proxy = AssembleSlimProxy(mesh, adjacency, *uv);
    if (barrier) RelaxAddBarrierModel(*barrier, *uv, &proxy);
    if (!(i == 0 ? solver.Factor(proxy.matrix, unknowns, order) : solver.Refactor(proxy.matrix))) return false;
    Eigen::MatrixXd x;
    const Eigen::MatrixXd start = Interleave(*uv);
    if (!solver.Solve(proxy.rhs, values, &x, &start)) return false;
    ChartUvs direction = FromInterleaved(x) - *uv;
    Float step = std::min(1.0, 0.8 * MaxFlipFreeStep(mesh, *uv, direction));
    if (barrier && step > 0.0) {
      const ChartUvs reach = 1.25 * step * direction;
      barrier->Gather(*uv, &reach);
      step *= barrier->MaxStep(*uv, reach);
    }
    bool improved = false;
    for (int halving = 0; halving < 30 && step > 0.0; ++halving, step *= 0.5) {
      ChartUvs next = *uv + step * direction;
      Float nextEnergy = energyAt(next);
      if (!(nextEnergy < energy)) continue;
      if (loops != nullptr && RelaxBorderCrosses(*loops, next)) continue;
      improved = energy - nextEnergy > settle * energy;
      *uv = std::move(next);
      energy = nextEnergy;
      break;
    }
    if (!improved) break;
  }
  return true;
}

void ScaleMesh(RelaxMesh& mesh, Float scale) {
  for (RelaxTriangle& t : mesh.triangles) {
    t.area *= scale * scale;
    for (auto& row : t.grad) {
      for (Float& g : row) g /= scale;
    }
  }
  mesh.area *= scale * scale;
}

enum class PieceCuts {
  kNone,       // a disc, perhaps with small holes
  kFirst,      // closed, with a handle, or a long sleeve: cut before flattening
  kIfInvalid,  // a second border loop nearly as long as the first (a short sleeve): cut when its method's result is invalid
};

// A sleeve this much longer than round is cut before flattening: as a ring its inner border would
// shrink by about exp(-modulus) against the outer one (a factor above 4 here), far past what the
// solve can hold apart, and its method folds it. A flat washer (modulus about ln(outer / inner))
// stays a ring.
constexpr Float kSleeveModulus = 1.5;

// Shortest distances along the piece's edges (in 3D) from every vertex of the given loops, with
// each vertex's predecessor on its path (-1 for a source or a vertex not reached).
struct EdgeDistances {
  std::vector<Float> distance;
  std::vector<Int32> from;
};

EdgeDistances DistancesFromLoops(const Piece& piece, std::span<const std::vector<Int32>> sources) {
  const std::size_t n = piece.positions.size();
  // Each triangle's two other corners, per corner: every edge from both of its ends.
  auto forEachEdge = [&](auto&& emit) {
    for (const auto& t : piece.triangles) {
      for (int k = 0; k < 3; ++k) {
        emit(t[k], t[(k + 1) % 3]);
        emit(t[k], t[(k + 2) % 3]);
      }
    }
  };
  std::vector<Int32> first;
  std::vector<Int32> target;
  BuildAdjacency(n, forEachEdge, first, target);
  EdgeDistances result{std::vector<Float>(n, std::numeric_limits<Float>::infinity()), std::vector<Int32>(n, -1)};
  std::vector<Float>& distance = result.distance;
  using Item = std::pair<Float, Int32>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (const auto& loop : sources) {
    for (Int32 v : loop) {
      distance[v] = 0.0;
      queue.push({0.0, v});
    }
  }
  while (!queue.empty()) {
    auto [d, v] = queue.top();
    queue.pop();
    if (d > distance[v]) continue;
    for (Int32 i = first[v]; i < first[v + 1]; ++i) {
      const Int32 w = target[static_cast<std::size_t>(i)];
      const Float next = d + (piece.positions[w] - piece.positions[v]).GetLength();
      if (next < distance[w]) {
        distance[w] = next;
        result.from[w] = v;
        queue.push({next, w});
      }
    }
  }
  return result;
}

// Shortest distance along the piece's edges from the first loop to each loop (0 for the first),
// infinity for a loop it cannot reach.
std::vector<Float> LoopDistances(const Piece& piece, const std::vector<std::vector<Int32>>& loops) {
  const std::vector<Float> distance = DistancesFromLoops(piece, std::span(loops).first(1)).distance;
  std::vector<Float> result;
  for (const auto& loop : loops) {
    Float nearest = std::numeric_limits<Float>::infinity();
    for (Int32 v : loop) nearest = std::min(nearest, distance[v]);
    result.push_back(nearest);
  }
  return result;
}

// Along the surface the two points farthest apart in space may lie close together: on a piece
// that wraps round in space (a torus or a sphere cut open) they can sit halfway along it, and the
// rest of the piece, held by nothing, curls round a point of its border where its triangles shrink
// towards nothing (on the torus primitive's piece to a hundred thousandth of their share and less,
// the finer the mesh the smaller). When the piece is this much longer along its surface than
// between those two points, the anchors are two points far apart along the surface instead
// (two sweeps of farthest points along the edges), pinned at that distance.
constexpr Float kAnchorsAlongSurface = 1.5;

Pins AnchorsAlongSurface(const Piece& piece, Pins anchors) {
  if (anchors.vertices.size() != 2) return anchors;
  std::vector<Int32> candidates;
  for (std::size_t v = 0; v < piece.border.size(); ++v) {
    if (piece.border[v] && Finite(piece.positions[v])) candidates.push_back(static_cast<Int32>(v));
  }
  if (candidates.size() < 2) return anchors;
  auto along = [&](Int32 from) {
    const std::vector<std::vector<Int32>> source{{from}};
    return DistancesFromLoops(piece, source).distance;
  };
  auto farthest = [&](const std::vector<Float>& distance) {
    Int32 best = -1;
    for (Int32 v : candidates) {
      if (std::isfinite(distance[v]) && (best < 0 || distance[v] > distance[best])) best = v;
    }
    return best;
  };
  Int32 start = -1;
  Float between = 0.0;
  {
    const std::vector<Float> distance = along(anchors.vertices[0]);
    between = distance[anchors.vertices[1]];
    start = farthest(distance);
  }
  if (start < 0 || !std::isfinite(between)) return anchors;
  const std::vector<Float> distance = along(start);
  const Int32 end = farthest(distance);
  const Float span = end < 0 ? 0.0 : distance[end];
  if (end == start || !(span > kAnchorsAlongSurface * between) || !std::isfinite(span)) return anchors;
  anchors.vertices = {start, end};
  anchors.values.resize(2, 2);
  anchors.values << 0.0, 0.0, span, 0.0;
  return anchors;
}

// Whether a piece needs cuts to be a disc. Small holes stay holes.
PieceCuts NeedsCuts(const Piece& piece, bool looped, const std::vector<std::vector<Int32>>& loops) {
  if (!piece.hasBorder) return PieceCuts::kFirst;
  if (!looped) return PieceCuts::kNone;
  const Int64 chi = static_cast<Int64>(piece.positions.size()) - piece.edgeCount + static_cast<Int64>(piece.triangles.size());
  if (2 - chi - static_cast<Int64>(loops.size()) > 0) return PieceCuts::kFirst;
  if (loops.size() < 2) return PieceCuts::kNone;
  auto length = [&](const std::vector<Int32>& loop) {
    Float total = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
      total += (piece.positions[loop[(i + 1) % loop.size()]] - piece.positions[loop[i]]).GetLength();
    }
    return total;
  };
  const Float outer = length(loops[0]);
  PieceCuts need = PieceCuts::kNone;
  std::vector<Float> distances;
  for (std::size_t h = 1; h < loops.size(); ++h) {
    const Float hole = length(loops[h]);
    if (!(hole >= CutToDiscOptions{}.holeShare * outer)) continue;
    need = PieceCuts::kIfInvalid;
    if (distances.empty()) distances = LoopDistances(piece, loops);
    const Float modulus = 2.0 * std::numbers::pi * distances[h] / (0.5 * (outer + hole));
    if (std::isfinite(modulus) && modulus > kSleeveModulus) return PieceCuts::kFirst;
  }
  return need;
}

// Edges of the shortest path (along edges, in 3D) from the border to `to`, or with `to` -1 to the
// vertex farthest from it; empty when that vertex is on the border or not reached. Cut open along it
// (a slit that ends at that vertex), a region that an embedding onto the border crowds (the bottom
// of a deep cup, a long finger) gets border of its own.
std::vector<std::pair<Int32, Int32>> PathFromBorder(const Piece& piece, const std::vector<std::vector<Int32>>& loops,
                                                    Int32 to = -1) {
  const std::size_t n = piece.positions.size();
  const auto [distance, from] = DistancesFromLoops(piece, loops);
  std::vector<bool> border(n, false);
  for (const auto& loop : loops) {
    for (Int32 v : loop) border[static_cast<std::size_t>(v)] = true;
  }
  Int32 end = to;
  for (std::size_t v = 0; to < 0 && v < n; ++v) {
    if (std::isfinite(distance[v]) && (end < 0 || distance[v] > distance[end])) end = static_cast<Int32>(v);
  }
  std::vector<std::pair<Int32, Int32>> path;
  if (end < 0 || border[static_cast<std::size_t>(end)] || !std::isfinite(distance[end])) return path;
  for (Int32 v = end; from[v] >= 0; v = from[v]) path.push_back({std::min(v, from[v]), std::max(v, from[v])});
  return path;
}

// An inner vertex round which the surface closes by at least this much less than a full turn (the
// sum of its triangles' angles there) is a corner: the corners of a box, the rim of a thin slab.
constexpr Float kCornerDeficit = std::numbers::pi / 4.0;
// Corners reached by one cut at most, the sharpest first.
constexpr std::size_t kCornersCut = 32;

// Edges of the shortest paths (along edges, in 3D) that join each inner corner to the border or to
// a corner joined before it, the nearest first; empty without inner corners. A flattening has to
// spread a corner's missing angle over the area round it, which on a piece of a few large faces
// and narrow ones between them (a thin closed slab slit along two edges) squeezes the whole piece
// onto a line; on the border a corner's angle is free.
std::vector<std::pair<Int32, Int32>> PathsToCorners(const Piece& piece, const std::vector<std::vector<Int32>>& loops) {
  const std::size_t n = piece.positions.size();
  std::vector<Float> turn(n, 0.0);
  for (const auto& t : piece.triangles) {
    for (int k = 0; k < 3; ++k) {
      const Vector& p = piece.positions[t[k]];
      const Vector e1 = piece.positions[t[(k + 1) % 3]] - p, e2 = piece.positions[t[(k + 2) % 3]] - p;
      const Float angle = std::atan2(Cross(e1, e2).GetLength(), Dot(e1, e2));
      if (std::isfinite(angle)) turn[static_cast<std::size_t>(t[k])] += angle;
    }
  }
  std::vector<Int32> corners;
  for (std::size_t v = 0; v < n; ++v) {
    if (!piece.border[v] && 2.0 * std::numbers::pi - turn[v] > kCornerDeficit) corners.push_back(static_cast<Int32>(v));
  }
  std::vector<std::pair<Int32, Int32>> path;
  if (corners.empty()) return path;
  std::stable_sort(corners.begin(), corners.end(), [&](Int32 a, Int32 b) { return turn[a] < turn[b]; });
  if (corners.size() > kCornersCut) corners.resize(kCornersCut);
  std::vector<std::vector<Int32>> sources = loops;
  std::vector<bool> reached(n, false);
  for (const auto& loop : loops) {
    for (Int32 v : loop) reached[static_cast<std::size_t>(v)] = true;
  }
  for (;;) {
    const auto [distance, from] = DistancesFromLoops(piece, sources);
    Int32 next = -1;
    for (Int32 v : corners) {
      if (!reached[v] && std::isfinite(distance[v]) && (next < 0 || distance[v] < distance[next])) next = v;
    }
    if (next < 0) break;
    std::vector<Int32> joined;
    for (Int32 v = next; !reached[v] && from[v] >= 0; v = from[v]) {
      path.push_back({std::min(v, from[v]), std::max(v, from[v])});
      reached[v] = true;
      joined.push_back(v);
    }
    reached[next] = true;
    sources.push_back(std::move(joined));
  }
  return path;
}

// How unevenly a flattening spreads the area: the 3D-area-weighted mean of |ln(UV area / 3D area)|
// over the weighted triangles, each against the piece's own ratio (0: every triangle keeps its
// share; the layout measure's area distortion).
Float AreaSpread(const RelaxMesh& mesh, const ChartUvs& uv) {
  Float uvTotal = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) uvTotal += std::abs(RelaxSignedArea(t, uv));
  if (!(uvTotal > 0.0) || !(mesh.area > 0.0) || !std::isfinite(uvTotal)) return 0.0;
  const Float logRatio = std::log(uvTotal / mesh.area);
  Float sum = 0.0;
  for (const RelaxTriangle& t : mesh.triangles) {
    const Float a = std::abs(RelaxSignedArea(t, uv));
    if (a > 0.0) sum += t.area * std::abs(std::log(a / t.area) - logRatio);
  }
  return sum / mesh.area;
}

// The inner vertex whose triangles the flattening shrinks most (their 3D-area-weighted mean of
// ln(UV area / 3D area)); -1 when every vertex is on the border.
Int32 MostCrowdedVertex(const Piece& piece, const RelaxMesh& mesh, const ChartUvs& uv) {
  const std::size_t n = piece.positions.size();
  std::vector<Float> logSum(n, 0.0), weight(n, 0.0);
  for (const RelaxTriangle& t : mesh.triangles) {
    const Float a = std::abs(RelaxSignedArea(t, uv));
    if (!(a > 0.0)) continue;
    const Float logRatio = std::log(a / t.area);
    for (Int32 v : t.vertex) {
      logSum[static_cast<std::size_t>(v)] += t.area * logRatio;
      weight[static_cast<std::size_t>(v)] += t.area;
    }
  }
  Int32 most = -1;
  Float lowest = std::numeric_limits<Float>::infinity();
  for (std::size_t v = 0; v < n; ++v) {
    if (piece.border[v] || !(weight[v] > 0.0)) continue;
    const Float mean = logSum[v] / weight[v];
    if (mean < lowest) {
      lowest = mean;
      most = static_cast<Int32>(v);
    }
  }
  return most;
}

// The chart with its vertices renumbered by classes of its corners (parent: a union-find forest
// over the chart's corners, 4 per polygon): each class one vertex. Corners without a triangle
// corner (a triangle's d) follow their polygon's c.
void ChartFromCornerClasses(const UvChartMesh& chart, std::vector<Int32>& parent, UvChartMesh* out) {
  auto find = [&](Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  for (std::size_t i = 0; i < chart.chart.polygons.size(); ++i) {
    if (chart.cornerVertex[4 * i + 3] == chart.cornerVertex[4 * i + 2]) {
      parent[find(static_cast<Int32>(4 * i + 3))] = find(static_cast<Int32>(4 * i + 2));
    }
  }
  *out = chart;
  out->vertexPoint.clear();
  out->vertexCorner.clear();
  const std::size_t corners = chart.cornerVertex.size();
  std::vector<Int32> vertexOf(corners, -1);
  for (std::size_t corner = 0; corner < corners; ++corner) {
    const Int32 root = find(static_cast<Int32>(corner));
    if (vertexOf[root] < 0) {
      vertexOf[root] = static_cast<Int32>(out->vertexPoint.size());
      out->vertexPoint.push_back(chart.vertexPoint[chart.cornerVertex[corner]]);
      out->vertexCorner.push_back(4 * chart.chart.polygons[corner / 4] + static_cast<Int32>(corner % 4));
    }
    out->cornerVertex[corner] = vertexOf[root];
  }
}

// The chart with its vertices split along the cut edges: the corners of a vertex stay one vertex
// across every edge that is not cut. Returns the number of cut edges (0: chart unchanged).
Int32 CutChartAlong(const Piece& piece, const UvChartMesh& chart, const std::vector<std::pair<Int32, Int32>>& cuts,
                    UvChartMesh* cut);

Int32 CutChart(const Piece& piece, const UvChartMesh& chart, UvChartMesh* cut, Float holeShare = CutToDiscOptions{}.holeShare) {
  CutToDiscOptions options;
  options.keep = piece.diagonals;
  options.holeShare = holeShare;
  return CutChartAlong(piece, chart, CutToDisc(piece.positions, piece.triangles, options), cut);
}

// The chart with its vertices split along the given edges (vertex pairs, low first); returns their
// number (0: chart unchanged).
Int32 CutChartAlong(const Piece& piece, const UvChartMesh& chart, const std::vector<std::pair<Int32, Int32>>& cuts,
                    UvChartMesh* cut) {
  if (cuts.empty()) return 0;
  std::unordered_map<UInt64, bool, EdgeKeyHash> isCut;
  for (const auto& [a, b] : cuts) isCut.emplace((static_cast<UInt64>(a) << 32) | static_cast<UInt32>(b), true);
  // Classes of chart corners: one polygon corner is one class; across an uncut edge the two
  // triangles' corners at each end join.
  const std::size_t corners = chart.cornerVertex.size();
  std::vector<Int32> parent(corners);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  std::unordered_map<UInt64, std::array<Int32, 2>, EdgeKeyHash> sideCorners;  // edge -> corners at its low, high end
  for (std::size_t t = 0; t < piece.triangles.size(); ++t) {
    const auto& v = piece.triangles[t];
    const auto& c = piece.corners[t];
    for (int k = 0; k < 3; ++k) {
      Int32 a = v[k], b = v[(k + 1) % 3], ca = c[k], cb = c[(k + 1) % 3];
      if (a == b) continue;
      if (a > b) {
        std::swap(a, b);
        std::swap(ca, cb);
      }
      const UInt64 key = (static_cast<UInt64>(a) << 32) | static_cast<UInt32>(b);
      if (isCut.contains(key)) continue;
      auto [it, added] = sideCorners.emplace(key, std::array<Int32, 2>{ca, cb});
      if (added) continue;
      parent[find(ca)] = find(it->second[0]);
      parent[find(cb)] = find(it->second[1]);
    }
  }
  ChartFromCornerClasses(chart, parent, cut);
  return static_cast<Int32>(cuts.size());
}

// Whether a triangle has an area for its size, as the energies weigh it (the others are springs).
bool Weighted(const Vector& a, const Vector& b, const Vector& c) {
  Vector e1 = b - a, e2 = c - a;
  const Float extent = std::max({std::abs(e1.x), std::abs(e1.y), std::abs(e1.z), std::abs(e2.x), std::abs(e2.y),
                                 std::abs(e2.z)});
  if (!(extent > 0.0) || !std::isfinite(extent)) return false;
  e1 = e1 / extent;
  e2 = e2 / extent;
  const Float area = 0.5 * Cross(e1, e2).GetLength();
  const Float longest = std::max({e1.GetSquaredLength(), e2.GetSquaredLength(), (e2 - e1).GetSquaredLength()});
  return area > 1e-12 * longest;
}

// The chart's polygons (positions in its list) by connected part: vertices are joined by the
// triangles that have an area, since springs alone do not hold the parts' turn and scale together.
// A polygon goes with the first of its vertices that such a triangle holds (a polygon without area
// anywhere with its first vertex).
std::vector<std::vector<Int32>> ChartParts(const MeshView& mesh, const UvChartMesh& chart) {
  const std::size_t n = chart.vertexPoint.size();
  std::vector<Int32> group(n);
  std::iota(group.begin(), group.end(), 0);
  auto root = [&](Int32 x) {
    while (group[x] != x) x = group[x] = group[group[x]];
    return x;
  };
  std::vector<bool> held(n, false);
  for (std::size_t i = 0; i < chart.chart.polygons.size(); ++i) {
    const Polygon& poly = mesh.polygons[chart.chart.polygons[i]];
    const Int32* v = &chart.cornerVertex[4 * i];
    const QuadSplit split = poly.IsTriangle() ? QuadSplit{{{0, 1, 2}, {0, 1, 2}}}
                                              : SplitQuad(mesh.points[poly.a], mesh.points[poly.b],
                                                          mesh.points[poly.c], mesh.points[poly.d]);
    for (const auto& t : split) {
      if (v[t[0]] == v[t[1]] || v[t[1]] == v[t[2]] || v[t[0]] == v[t[2]]) continue;
      if (!Weighted(mesh.points[poly[t[0]]], mesh.points[poly[t[1]]], mesh.points[poly[t[2]]])) continue;
      for (int k = 0; k < 3; ++k) held[v[t[k]]] = true;
      group[root(v[t[0]])] = root(v[t[1]]);
      group[root(v[t[1]])] = root(v[t[2]]);
    }
  }
  std::vector<Int32> partOf(n, -1);
  std::vector<std::vector<Int32>> parts;
  for (std::size_t i = 0; i < chart.chart.polygons.size(); ++i) {
    Int32 first = chart.cornerVertex[4 * i];
    for (int c = 0; c < 4; ++c) {
      if (held[chart.cornerVertex[4 * i + c]]) {
        first = chart.cornerVertex[4 * i + c];
        break;
      }
    }
    Int32& part = partOf[root(first)];
    if (part < 0) {
      part = static_cast<Int32>(parts.size());
      parts.emplace_back();
    }
    parts[static_cast<std::size_t>(part)].push_back(static_cast<Int32>(i));
  }
  return parts;
}

// The chart made manifold: its corners join only across an edge that exactly two of its triangles
// share, running opposite ways. It parts along edges with three or more triangles or whose two
// triangles disagree about their orientation, and at points where fans of triangles meet only at
// the point. A triangle with a repeated point joins the fan of each of its points that has one.
// Fills `parts` with the chart polygons (positions in the chart's list) of each connected part and
// `split` with the edges parted; false when nothing parts (or a polygon would be torn apart).
bool ManifoldChart(const MeshView& mesh, const Piece& piece, const UvChartMesh& chart, UvChartMesh* out,
                   std::vector<std::vector<Int32>>* parts, Int32* split) {
  struct Side {
    UInt64 key;
    Int32 triangle;
    int k;
    bool forward;
  };
  std::vector<Side> sides;
  sides.reserve(piece.triangles.size() * 3);
  auto distinct = [](const std::array<Int32, 3>& v) { return v[0] != v[1] && v[1] != v[2] && v[0] != v[2]; };
  for (std::size_t t = 0; t < piece.triangles.size(); ++t) {
    const auto& v = piece.triangles[t];
    if (!distinct(v)) continue;
    for (int k = 0; k < 3; ++k) {
      const Int32 a = v[k], b = v[(k + 1) % 3];
      sides.push_back({(static_cast<UInt64>(std::min(a, b)) << 32) | static_cast<UInt32>(std::max(a, b)),
                       static_cast<Int32>(t), k, a < b});
    }
  }
  std::sort(sides.begin(), sides.end(), [](const Side& x, const Side& y) {
    return x.key != y.key ? x.key < y.key : x.triangle < y.triangle;
  });
  const std::size_t corners = chart.cornerVertex.size();
  std::vector<Int32> parent(corners);
  std::iota(parent.begin(), parent.end(), 0);
  auto find = [&](Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  };
  *split = 0;
  for (std::size_t i = 0; i < sides.size();) {
    std::size_t j = i;
    while (j < sides.size() && sides[j].key == sides[i].key) ++j;
    if (j - i == 2 && sides[i].forward != sides[i + 1].forward) {
      const auto& c1 = piece.corners[static_cast<std::size_t>(sides[i].triangle)];
      const auto& c2 = piece.corners[static_cast<std::size_t>(sides[i + 1].triangle)];
      const int k1 = sides[i].k, k2 = sides[i + 1].k;
      parent[find(c1[k1])] = find(c2[(k2 + 1) % 3]);
      parent[find(c1[(k1 + 1) % 3])] = find(c2[k2]);
    } else if (j - i >= 2) {
      ++*split;
    }
    i = j;
  }
  // A triangle with a repeated point, and a triangle's d corner, follow a corner of their point.
  std::vector<Int32> fan(chart.vertexPoint.size(), -1);
  for (std::size_t t = 0; t < piece.triangles.size(); ++t) {
    if (!distinct(piece.triangles[t])) continue;
    for (int k = 0; k < 3; ++k) {
      Int32& f = fan[static_cast<std::size_t>(piece.triangles[t][k])];
      if (f < 0) f = piece.corners[t][k];
    }
  }
  for (std::size_t t = 0; t < piece.triangles.size(); ++t) {
    if (distinct(piece.triangles[t])) continue;
    for (int k = 0; k < 3; ++k) {
      const Int32 f = fan[static_cast<std::size_t>(piece.triangles[t][k])];
      if (f >= 0) parent[find(piece.corners[t][k])] = find(f);
    }
  }
  ChartFromCornerClasses(chart, parent, out);
  if (out->vertexPoint.size() == chart.vertexPoint.size()) return false;
  *parts = ChartParts(mesh, *out);
  return true;
}

// The chart of some of a chart's polygons (positions in its list), its vertices numbered anew.
UvChartMesh SubChart(const UvChartMesh& chart, std::span<const Int32> polygons) {
  UvChartMesh sub;
  std::unordered_map<Int32, Int32> vertexOf;
  for (Int32 i : polygons) {
    sub.chart.polygons.push_back(chart.chart.polygons[static_cast<std::size_t>(i)]);
    for (int c = 0; c < 4; ++c) {
      const Int32 v = chart.cornerVertex[4 * static_cast<std::size_t>(i) + c];
      auto [it, added] = vertexOf.emplace(v, static_cast<Int32>(sub.vertexPoint.size()));
      if (added) {
        sub.vertexPoint.push_back(chart.vertexPoint[v]);
        sub.vertexCorner.push_back(chart.vertexCorner[v]);
      }
      sub.cornerVertex.push_back(it->second);
    }
  }
  return sub;
}

// Descent iterations of the guaranteed path: it starts far from the method's minimum.
constexpr Int32 kRepairIterations = 200;
constexpr Int32 kRepairSlimIterations = 100;
// Area spread (see AreaSpread) and angle spread (see RelaxStretchRatioMean) above which a free piece has a cut
// carried from its border to its most crowded point, and how many times at most.
constexpr Float kCutSpreadBound = 2.0;
constexpr Float kCutAngleBound = 4.0;
constexpr int kCutSpreadRounds = 3;
// Holes beyond which a piece is not cut where uneven: its flattening is uneven around the holes,
// which one cut from the border does not open, and each try is a whole flattening more of a large
// piece that is thrown away or gains a few hundredths.
constexpr std::size_t kCutSpreadMaxHoles = 10;
// Share of the symmetric Dirichlet energy below which an iteration that only spreads the start
// for the conformal energy ends the spreading.
constexpr Float kSpreadSettle = 1e-3;
// The same before the rigid energy: settling further took most of the repair's time on large
// pieces and changed the rigid result in the third digit at most.
constexpr Float kRigidSpreadSettle = 1e-5;

// What every piece of one call reads and none writes.
struct RelaxShared {
  const MeshView& mesh;
  const RelaxOptions& options;
  const std::vector<bool>& neighborPoint;  // points of unselected polygons; empty without pinNeighbors
  const UvwRecord* uvw;                    // the input UVs
};

// A flattened piece before it is placed: UVs per chart vertex in u, v (mirror undone), not yet
// moved, turned or scaled to its input's place.
struct PieceOutcome {
  RelaxPieceResult result;
  ChartUvs uv;  // empty when the piece keeps its input UVs
  InputUvs in;
  std::vector<Int32> pinned;  // chart vertices held at their input UVs
  Float meshArea = 0.0;       // of the piece in normalised units
  Float halfExtent = 1.0;     // normalised units to mesh units
  Float uvArea = 0.0;         // of uv, unsigned
  Vector2 uvCentroid;         // of uv, area-weighted
  std::optional<UvChartMesh> cutChart;  // the chart with its vertices split along automatic cuts
};

RelaxMethod MethodAsked(Int32 method) {
  if (method == 1) return RelaxMethod::kRigid;
  if (method == 2) return RelaxMethod::kSymmetricDirichlet;
  return RelaxMethod::kConformal;
}

// How many of the charts may be flattened at once so that their work fits in an eighth of the
// machine's memory together, judged by the largest: a factorisation takes some 2 KB per vertex,
// growing slowly (as the logarithm) with the piece. Pieces of several hundred thousand vertices
// are then flattened one at a time (each factorisation would add its whole size to the peak), the
// many small ones of a layout side by side.
Int32 PiecesAtOnce(const std::vector<UvChartMesh>& charts) {
  std::size_t largest = 1;
  for (const UvChartMesh& chart : charts) largest = std::max(largest, chart.vertexPoint.size());
  const double growth = std::max(1.0, std::log2(static_cast<double>(largest)) / 16.0);
  const double bytes = 2000.0 * static_cast<double>(largest) * growth;
  const std::size_t memory = GetPhysicalMemory();
  if (memory == 0) return 1;
  return static_cast<Int32>(std::clamp(0.125 * static_cast<double>(memory) / bytes, 1.0, 4096.0));
}

void FlattenParts(const RelaxShared& shared, const UvChartMesh& chart, const std::vector<std::vector<Int32>>& parts,
                  PieceOutcome& out);

// Parts a piece whose border is not a set of simple loops there. Parts that fall apart are
// flattened each on its own; true when that, or a part without area, leaves nothing to do. A
// piece that stays whole takes the parted chart (`current` then points to it).
bool PartAtBorder(const RelaxShared& shared, const UvChartMesh& chart, PieceOutcome& out, Piece& piece,
                  RelaxMesh& mesh, bool& looped, std::vector<std::vector<Int32>>& loops,
                  const UvChartMesh*& current) {
  RelaxPieceResult& result = out.result;
  UvChartMesh manifold;
  std::vector<std::vector<Int32>> parts;
  Int32 split = 0;
  if (ManifoldChart(shared.mesh, piece, chart, &manifold, &parts, &split)) {
    if (parts.size() > 1) {
      FlattenParts(shared, manifold, parts, out);
      result.cutEdges += split;
      return true;
    }
    out.cutChart = std::move(manifold);
    current = &*out.cutChart;
    result.cutEdges = split;
    piece = Piece{};
    if (!BuildPiece(shared.mesh, *current, &piece)) {
      result.reason = RelaxReason::kNoArea;
      return true;
    }
    mesh = BuildRelaxMesh(piece.positions, piece.triangles);
    looped = piece.hasBorder && RelaxBorderLoops(piece.positions, piece.triangles, &loops);
  }
  return false;
}

// Whether a piece with simple border loops has a handle: its Euler characteristic falls short of a
// sphere's by more than its border loops.
bool HasHandle(const Piece& piece, bool looped, const std::vector<std::vector<Int32>>& loops) {
  const Int64 chi = static_cast<Int64>(piece.positions.size()) - piece.edgeCount +
                    static_cast<Int64>(piece.triangles.size());
  return piece.hasBorder && looped && 2 - chi - static_cast<Int64>(loops.size()) > 0;
}

// Cuts the piece open inside, from `parted` cut edges on, a few rounds at most while a handle is
// left, and builds it again from the cut; false when a cut piece has no area.
bool CutOpen(const RelaxShared& shared, Int32 parted, const UvChartMesh& current, PieceOutcome& out, Piece& piece,
             RelaxMesh& mesh, bool& looped, std::vector<std::vector<Int32>>& loops) {
  RelaxPieceResult& result = out.result;
  result.cutEdges = parted;
  for (int round = 0; round < 4; ++round) {
    UvChartMesh cut;
    const bool allHoles = round >= 2 || (round == 1 && result.cutEdges == parted);
    const Int32 cuts = CutChart(piece, out.cutChart ? *out.cutChart : current, &cut,
                                allHoles ? 0.0 : CutToDiscOptions{}.holeShare);
    result.cutEdges += cuts;
    if (cuts > 0) {
      out.cutChart = std::move(cut);
      piece = Piece{};
      if (!BuildPiece(shared.mesh, *out.cutChart, &piece)) return false;
      mesh = BuildRelaxMesh(piece.positions, piece.triangles);
      looped = piece.hasBorder && RelaxBorderLoops(piece.positions, piece.triangles, &loops);
      if (ChartParts(shared.mesh, *out.cutChart).size() > 1) return true;
    }
    if (!HasHandle(piece, looped, loops) || (cuts == 0 && allHoles)) return true;
  }
  return true;
}

// Flattens each part of a cut piece on its own when its cuts (more than `parted`) part it; false
// when they do not.
bool FlattenCutParts(const RelaxShared& shared, Int32 parted, PieceOutcome& out) {
  const RelaxPieceResult& result = out.result;
  if (!out.cutChart || result.cutEdges == parted) return false;
  const std::vector<std::vector<Int32>> parts = ChartParts(shared.mesh, *out.cutChart);
  if (parts.size() < 2) return false;
  const UvChartMesh cut = *out.cutChart;
  FlattenParts(shared, cut, parts, out);
  return true;
}

// The border vertices (or those next to other pieces) the options hold at their input UVs, v
// mirrored as the piece is; vertices without input UVs are left free.
Pins UserPins(const RelaxShared& shared, const UvChartMesh& chartUsed, const Piece& piece, const InputUvs& in) {
  const Float mirror = in.mirror;
  Pins userPins;
  for (std::size_t v = 0; v < piece.border.size(); ++v) {
    bool pin = (shared.options.pinBorder && piece.border[v]) ||
               (shared.options.pinNeighbors && shared.neighborPoint[chartUsed.vertexPoint[v]]);
    if (pin && in.uv.row(static_cast<Eigen::Index>(v)).allFinite()) userPins.vertices.push_back(static_cast<Int32>(v));
  }
  userPins.values.resize(static_cast<Eigen::Index>(userPins.vertices.size()), 2);
  for (std::size_t i = 0; i < userPins.vertices.size(); ++i) {
    userPins.values.row(static_cast<Eigen::Index>(i)) << in.uv(userPins.vertices[i], 0),
        mirror * in.uv(userPins.vertices[i], 1);
  }
  return userPins;
}

// Replaces the piece's chart by `cut` (`cuts` edges more), drops the result so far and builds the
// piece again from the cut; false (the reason set) when it has no area.
bool TakeCut(const RelaxShared& shared, UvChartMesh cut, Int32 cuts, PieceOutcome& out, Piece& piece, RelaxMesh& mesh,
             bool& looped, std::vector<std::vector<Int32>>& loops) {
  RelaxPieceResult& result = out.result;
  result.repaired = false;
  result.reason = RelaxReason::kNone;
  result.cutEdges += cuts;
  out.pinned.clear();
  out.uv.resize(0, 2);
  out.cutChart = std::move(cut);
  piece = Piece{};
  if (!BuildPiece(shared.mesh, *out.cutChart, &piece)) {
    result.reason = RelaxReason::kNoArea;
    return false;
  }
  mesh = BuildRelaxMesh(piece.positions, piece.triangles);
  looped = piece.hasBorder && RelaxBorderLoops(piece.positions, piece.triangles, &loops);
  return true;
}

// From an embedding, symmetric Dirichlet first: its barrier spreads the triangles that the
// embedding crowds; the method's own energy comes after. held: the vertex held against drifting.
// spreadOnly is set when an isometric repair keeps the rigid result.
bool SpreadRepair(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                  const std::vector<Int32>& vertexOrder, Int32 held, Int32 iterations, RelaxMethod asked,
                  bool fromConformal, ChartUvs& repaired, bool& spreadOnly) {
  Pins start;
  start.vertices = {held};
  start.values = repaired.row(held);
  const bool isometric = asked == RelaxMethod::kSymmetricDirichlet;
  const Int32 slimIterations = isometric ? std::max(kRepairSlimIterations, iterations) : kRepairSlimIterations;
  // Spreading only, before the conformal energy takes over, it need not settle as far; the
  // rigid energy's minimum lies close to the isometric one, so it starts from a nearly settled one
  // (the rigid descent after it does the rest).
  const Float settle = asked == RelaxMethod::kConformal ? kSpreadSettle
                       : asked == RelaxMethod::kRigid   ? kRigidSpreadSettle
                                                        : 1e-9;
  bool solved = SolveSymmetricDirichlet(mesh, vertexOrder, start, slimIterations, &repaired, &loops, settle);
  // Slivers of the input, or many holes, leave triangles of the embedding crowded to a tiny share
  // of their area: the barrier's weights then span too many orders of magnitude to factor. The
  // rigid descent, whose matrix does not depend on the UVs, spreads them first (a failed
  // factorisation leaves the UVs valid); should the barrier still not factor, the rigid result is
  // kept.
  if (!solved && !fromConformal) {
    solved = RelaxInjectiveDescent(mesh, loops, RelaxDescentEnergy::kRigid, start.vertices, kRepairIterations,
                                   &repaired, vertexOrder);
    if (solved && isometric) {
      start.values = repaired.row(held);
      spreadOnly = !SolveSymmetricDirichlet(mesh, vertexOrder, start, slimIterations, &repaired, &loops, settle);
    }
  }
  return solved;
}

// The guaranteed path's solves from an injective start: the spreading where the start is an
// embedding or the method is the isometric one, then the injective descent with the method's
// energy (the conformal one held at both anchors, the others at one).
bool SolveRepair(const RelaxMesh& mesh, const std::vector<std::vector<Int32>>& loops,
                 const std::vector<Int32>& vertexOrder, const Pins& anchors, Int32 iterations, RelaxMethod asked,
                 bool fromConformal, ChartUvs& repaired, bool& spreadOnly) {
  const bool conformalEnergy = asked == RelaxMethod::kConformal;
  std::vector<Int32> fixed = anchors.vertices;
  if (!conformalEnergy) fixed.resize(1);
  bool solved = true;
  const bool isometric = asked == RelaxMethod::kSymmetricDirichlet;
  if (!fromConformal || isometric) {
    solved = SpreadRepair(mesh, loops, vertexOrder, fixed[0], iterations, asked, fromConformal, repaired, spreadOnly);
  }
  if (solved && !isometric) {
    solved = RelaxInjectiveDescent(mesh, loops,
                                   conformalEnergy ? RelaxDescentEnergy::kConformal : RelaxDescentEnergy::kRigid, fixed,
                                   std::max(kRepairIterations, iterations), &repaired, vertexOrder);
  }
  return solved;
}

// The guaranteed path for a free piece whose method's result did not pass; on success uv, ok, the
// result's method and reason take the repaired result.
void RepairFreePiece(const RelaxMesh& mesh, const Piece& piece, const std::vector<std::vector<Int32>>& loops,
                     const std::vector<Int32>& vertexOrder, const Pins& anchors, Int32 iterations,
                     RelaxPieceResult& result, ChartUvs& uv, bool& ok, RelaxReason& reason) {
  // A valid conformal result is an injective start already.
  ChartUvs repaired;
  const bool fromConformal = result.methodKept == RelaxMethod::kConformal;
  if (fromConformal) repaired = uv;
  if (!fromConformal && !RelaxTutteStart(mesh, piece.positions, piece.triangles, loops, &repaired, vertexOrder)) {
    if (reason == RelaxReason::kNone) reason = RelaxReason::kInvalid;
    return;
  }
  bool spreadOnly = false;  // an isometric repair that kept the rigid result
  // Zero-area triangles carry no energy: the descents first run without them, and a triangle they
  // leave folded is put flat. Should that not leave a valid result, they run again from the start
  // with every zero-area triangle held unfolded, which keeps it valid but may stop them short.
  bool solved = true;
  if (!mesh.flat.empty()) {
    RelaxMesh unguarded = mesh;
    unguarded.flat.clear();
    ChartUvs first = repaired;
    bool firstSpreadOnly = false;
    if (SolveRepair(unguarded, loops, vertexOrder, anchors, iterations, result.methodAsked, fromConformal, first,
                    firstSpreadOnly)) {
      UnfoldFlat(mesh, piece.positions, &first);
      if (ValidRepair(mesh, first) && !RelaxBorderCrosses(loops, first)) {
        repaired = std::move(first);
        spreadOnly = firstSpreadOnly;
      } else {
        solved = false;
      }
    } else {
      solved = false;
    }
    if (!solved) {
      solved = SolveRepair(mesh, loops, vertexOrder, anchors, iterations, result.methodAsked, fromConformal,
                           repaired, spreadOnly);
    }
  } else {
    solved = SolveRepair(mesh, loops, vertexOrder, anchors, iterations, result.methodAsked, fromConformal, repaired,
                         spreadOnly);
  }
  if (!solved) {
    reason = RelaxReason::kSolveFailed;
  } else if (ValidRepair(mesh, repaired) && !RelaxBorderCrosses(loops, repaired)) {
    uv = std::move(repaired);
    ok = true;
    result.methodKept = spreadOnly ? RelaxMethod::kRigid : result.methodAsked;
    result.repaired = true;
    reason = spreadOnly ? RelaxReason::kInvalid : RelaxReason::kNone;
  } else if (reason == RelaxReason::kSolveFailed) {
    reason = RelaxReason::kInvalid;
  }
}

// The same for a pinned piece, with the pins held.
void RepairPinnedPiece(const RelaxMesh& mesh, const Piece& piece, const std::vector<std::vector<Int32>>& loops,
                       const std::vector<Int32>& vertexOrder, const Pins& userPins, Int32 iterations,
                       RelaxPieceResult& result, ChartUvs& uv, bool& ok, RelaxReason& reason) {
  std::vector<bool> isPinned(static_cast<std::size_t>(mesh.vertexCount), false);
  for (Int32 v : userPins.vertices) isPinned[static_cast<std::size_t>(v)] = true;
  const bool holdsBorder = std::all_of(loops[0].begin(), loops[0].end(),
                                       [&](Int32 v) { return isPinned[static_cast<std::size_t>(v)]; });
  // A valid result of an earlier method holds the pins already and is an injective start.
  ChartUvs repaired;
  bool started = result.methodKept != RelaxMethod::kNone;
  if (started) {
    repaired = uv;
  } else if (holdsBorder) {
    started =
        RelaxPinnedStart(mesh, piece.triangles, loops, userPins.vertices, userPins.values, &repaired, vertexOrder);
  }
  if (started) {
    bool solved = true;
    bool spreadOnly = false;  // the barrier did not factor: the rigid descent's result is kept
    if (result.methodAsked == RelaxMethod::kSymmetricDirichlet) {
      const Int32 slimIterations = std::max(kRepairSlimIterations, iterations);
      solved = SolveSymmetricDirichlet(mesh, vertexOrder, userPins, slimIterations, &repaired, &loops);
      // Triangles crowded past what the barrier's system can factor are spread by the rigid
      // descent first, as for a free piece.
      if (!solved) {
        solved = RelaxInjectiveDescent(mesh, loops, RelaxDescentEnergy::kRigid, userPins.vertices,
                                       kRepairIterations, &repaired, vertexOrder);
        spreadOnly = solved && !SolveSymmetricDirichlet(mesh, vertexOrder, userPins, slimIterations, &repaired,
                                                        &loops);
      }
    } else {
      solved = RelaxInjectiveDescent(mesh, loops,
                                     result.methodAsked == RelaxMethod::kConformal ? RelaxDescentEnergy::kConformal
                                                                                   : RelaxDescentEnergy::kRigid,
                                     userPins.vertices, std::max(kRepairIterations, iterations), &repaired,
                                     vertexOrder);
    }
    if (solved && ValidRepair(mesh, repaired) && !RelaxBorderCrosses(loops, repaired)) {
      uv = std::move(repaired);
      ok = true;
      result.methodKept = spreadOnly ? RelaxMethod::kRigid : result.methodAsked;
      result.repaired = true;
      reason = spreadOnly ? RelaxReason::kInvalid : RelaxReason::kNone;
    }
  }
}

// The piece's share for each method it runs (conformal, rigid, isometric), per method asked, for
// the progress; the rest is the repair's, which on a large piece can take as long as the methods
// together.
constexpr double kMethodStageEnd[3][3] = {{0.7, 0.7, 0.7}, {0.15, 0.7, 0.7}, {0.1, 0.3, 0.7}};

// What the method chain left: the result kept (the conformal one when none passed), whether a
// result passed, and why the last one tried did not.
struct MethodChain {
  ChartUvs uv;
  bool ok = false;
  RelaxReason reason = RelaxReason::kNone;
  std::vector<Int32> vertexOrder;  // the elimination order for the rigid and isometric solves, or empty
};

// The flattening of one chart, step by step: the piece is built and, where it needs it, parted at
// its border or cut open; its method runs, each method from the one before it; the guaranteed
// path takes a result that does not pass; and a piece that still fails is cut further and tried
// again.
class PieceFlattening {
 public:
  PieceFlattening(const RelaxShared& shared, const UvChartMesh& chart, PieceOutcome& out)
      : shared_(shared),
        chart_(chart),
        out_(out),
        result_(out.result),
        current_(&chart),
        unpinned_(!shared.options.pinBorder && !shared.options.pinNeighbors) {}

  void Run() {
    if (!Prepare()) return;
    // A short sleeve is flattened as a ring first; when its method folds it, it is cut open
    // lengthwise rather than repaired as a ring (the guaranteed path on the ring would be thrown away).
    Solve(need_ != PieceCuts::kIfInvalid);
    if (need_ == PieceCuts::kIfInvalid && result_.methodKept != result_.methodAsked && !RetryCutOpen()) return;
    if (StillCrowded() && loops_.size() > 1 && !CutBetweenHoles()) return;
    CutToFarthest();
    CutWhereUneven();
  }

 private:
  // Builds the piece and parts or cuts it where it needs it; false when that finished it (it has no
  // area, or its parts were flattened each on its own).
  bool Prepare() {
    result_.firstPolygon = chart_.chart.polygons.empty() ? -1 : chart_.chart.polygons.front();
    result_.polygonCount = static_cast<Int32>(chart_.chart.polygons.size());
    result_.methodAsked = MethodAsked(shared_.options.method);
    if (!BuildPiece(shared_.mesh, chart_, &piece_)) {
      result_.reason = RelaxReason::kNoArea;
      return false;
    }
    mesh_ = BuildRelaxMesh(piece_.positions, piece_.triangles);
    if (mesh_.triangles.empty() || !(mesh_.area > 0.0)) {
      result_.reason = RelaxReason::kNoArea;
      return false;
    }
    // The border loops, for the overlap check and the repair.
    looped_ = piece_.hasBorder && RelaxBorderLoops(piece_.positions, piece_.triangles, &loops_);
    // A border that is not a set of simple loops (edges with three triangles or more, triangles that
    // disagree about their orientation, fans that meet at a point): the piece parts there first, and
    // parts that fall apart are flattened each on its own.
    if (piece_.hasBorder && !looped_ && unpinned_ &&
        PartAtBorder(shared_, chart_, out_, piece_, mesh_, looped_, loops_, current_)) {
      return false;
    }
    // Not a disc: cut open inside (the UVs part along the cut; the seams stay as they are). A
    // closed piece or one with a handle is cut first; a sleeve only when it does not flatten as it is.
    need_ = unpinned_ ? NeedsCuts(piece_, looped_, loops_) : PieceCuts::kNone;
    parted_ = result_.cutEdges;
    if (need_ == PieceCuts::kFirst && !OpenInside()) {
      result_.reason = RelaxReason::kNoArea;
      return false;
    }
    return !(need_ == PieceCuts::kFirst && FlattenedInParts());
  }

  // A surface whose cut leaves a handle (cuts on a tangled surface may close on a loop that does not
  // open it, and a handle among many holes may not be found) is cut again from there, a few times
  // at most, the last times joining every hole too.
  bool OpenInside() { return CutOpen(shared_, parted_, *current_, out_, piece_, mesh_, looped_, loops_); }

  // Cut lines that close on themselves part the piece: each part is flattened on its own.
  bool FlattenedInParts() { return FlattenCutParts(shared_, parted_, out_); }

  // The sleeve whose method folded it as a ring: its result dropped, cut open lengthwise and
  // flattened again; false when that finished it.
  bool RetryCutOpen() {
    result_.methodKept = RelaxMethod::kNone;
    result_.repaired = false;
    result_.reason = RelaxReason::kNone;
    out_.pinned.clear();
    out_.uv.resize(0, 2);
    if (!OpenInside()) {
      result_.reason = RelaxReason::kNoArea;
      return false;
    }
    if (FlattenedInParts()) return false;
    Solve(true);
    return true;
  }

  // Whether even the guaranteed path could not keep the piece valid: its embedding crowds a region
  // past what the arithmetic tells from zero.
  bool StillCrowded() const {
    return unpinned_ && looped_ && result_.methodKept == RelaxMethod::kNone && result_.reason == RelaxReason::kInvalid;
  }

  const UvChartMesh& ChartCut() const { return out_.cutChart ? *out_.cutChart : *current_; }

  // Holes that the guaranteed path could not keep apart: the piece is cut from hole to hole and
  // tried again; false when that finished it.
  bool CutBetweenHoles() {
    UvChartMesh cut;
    const Int32 cuts = CutChart(piece_, ChartCut(), &cut, 0.0);
    if (cuts == 0 || !TakeCut(shared_, std::move(cut), cuts, out_, piece_, mesh_, looped_, loops_)) return false;
    if (FlattenedInParts()) return false;
    Solve(true);
    return true;
  }

  // A region the embedding crowds (the bottom of a deep cup, a long finger): cut from the border to
  // the point farthest from it, a few times at most.
  void CutToFarthest(int rounds = 3) {
    for (int round = 0; round < rounds && StillCrowded(); ++round) {
      UvChartMesh cut;
      const Int32 cuts = CutChartAlong(piece_, ChartCut(), PathFromBorder(piece_, loops_), &cut);
      if (cuts == 0 || !TakeCut(shared_, std::move(cut), cuts, out_, piece_, mesh_, looped_, loops_)) return;
      Solve(true);
    }
  }

  // A flattening that crowds much of the piece's area into a small part of it (a shell closed but
  // for a pinhole or a short slit, opened from there: its far side shrinks a hundredfold, and the
  // layout sizes the island by that part) or bends its angles (the isometric energy from an
  // embedding onto that short border): the piece is cut from its border to the most crowded point,
  // or to the farthest one when the area is even, and flattened again, a few times at most, while
  // that spreads it more evenly. A cut that does not is undone.
  void CutWhereUneven() {
    if (!unpinned_ || !looped_ || loops_.size() > kCutSpreadMaxHoles + 1) return;
    for (int round = 0; round < kCutSpreadRounds && result_.methodKept != RelaxMethod::kNone; ++round) {
      const Float spread = AreaSpread(mesh_, out_.uv), angle = RelaxStretchRatioMean(mesh_, out_.uv);
      if (!(spread > kCutSpreadBound) && !(angle > kCutAngleBound)) return;
      // Two cuts are tried, and the one that flattens more evenly kept: to the corners left inside,
      // and to the most crowded point, or the farthest one. A path of one edge to a point that is
      // not a corner only pokes a spike into the border, which spreads nothing.
      std::vector<std::vector<std::pair<Int32, Int32>>> paths;
      if (std::vector<std::pair<Int32, Int32>> corners = PathsToCorners(piece_, loops_); !corners.empty()) {
        paths.push_back(std::move(corners));
      }
      const Int32 crowded = spread > kCutSpreadBound ? MostCrowdedVertex(piece_, mesh_, out_.uv) : -1;
      if (!(spread > kCutSpreadBound && crowded < 0)) {
        std::vector<std::pair<Int32, Int32>> path = PathFromBorder(piece_, loops_, crowded);
        if (path.size() >= 2) paths.push_back(std::move(path));
      }
      if (paths.empty()) return;
      // Both measures on one log scale: ln of the angle ratio beside the mean |ln| of the area ratio.
      const Float was = spread + std::log(angle);
      const PieceState before{out_, piece_, mesh_, looped_, loops_};
      PieceState best;
      Float now = std::numeric_limits<Float>::infinity();
      for (std::size_t k = 0; k < paths.size(); ++k) {
        if (k > 0) Restore(before);
        UvChartMesh cut;
        const Int32 cuts = CutChartAlong(piece_, ChartCut(), paths[k], &cut);
        result_.methodKept = RelaxMethod::kNone;
        const bool built = TakeCut(shared_, std::move(cut), cuts, out_, piece_, mesh_, looped_, loops_);
        // A cut piece that even the guaranteed path cannot keep valid is slit to its farthest point
        // once, as any other.
        if (built) {
          Solve(true);
          CutToFarthest(1);
        }
        const bool flattened = built && result_.methodKept != RelaxMethod::kNone &&
                               out_.uv.rows() == static_cast<Eigen::Index>(piece_.positions.size());
        const Float tried = flattened ? AreaSpread(mesh_, out_.uv) + std::log(RelaxStretchRatioMean(mesh_, out_.uv))
                                      : std::numeric_limits<Float>::infinity();
        if (tried < now) {
          now = tried;
          if (k + 1 < paths.size()) best = PieceState{out_, piece_, mesh_, looped_, loops_};
        } else if (k + 1 == paths.size() && std::isfinite(now)) {
          Restore(best);
        }
      }
      if (!(now < was)) {
        Restore(before);
        return;
      }
      // A cut that gained under a tenth is kept, but another is not tried.
      if (now > 0.9 * was) return;
    }
  }

  // What a cut changes, to be put back when another cut, or none, does better.
  struct PieceState {
    PieceOutcome out;
    Piece piece;
    RelaxMesh mesh;
    bool looped = false;
    std::vector<std::vector<Int32>> loops;
  };

  void Restore(const PieceState& state) {
    out_ = state.out;
    piece_ = state.piece;
    mesh_ = state.mesh;
    looped_ = state.looped;
    loops_ = state.loops;
  }

  bool Passes(const ChartUvs& uv) const { return Usable(mesh_, uv) && !(looped_ && RelaxBorderCrosses(loops_, uv)); }

  Int32 Iterations() const { return std::max<Int32>(shared_.options.iterations, 0); }

  // The piece flattened by its method and, when repair is set and the method's result does not
  // pass, by the guaranteed path; the result goes into the outcome.
  void Solve(bool repair) {
    if (!piece_.hasBorder) {
      result_.reason = RelaxReason::kNoBorder;
      return;
    }
    const UvChartMesh& chartUsed = out_.cutChart ? *out_.cutChart : chart_;
    out_.in = ReadInput(chartUsed, piece_, shared_.uvw);
    const InputUvs& in = out_.in;
    out_.halfExtent = piece_.halfExtent;
    Pins userPins = UserPins(shared_, chartUsed, piece_, in);
    const bool pinned = userPins.vertices.size() >= 2;
    // Held in place, the piece keeps the scale of its input UVs.
    if (pinned && !in.degenerate) ScaleMesh(mesh_, std::sqrt(in.area / mesh_.area));
    out_.meshArea = mesh_.area;
    const Pins anchors = pinned ? userPins : ConformalAnchors(piece_, mesh_);
    MethodChain chain;
    // A conformal solve that fails leaves the guaranteed path, which starts from an embedding of
    // its own.
    if (!RunMethods(anchors, pinned, chain) && !(repair && looped_)) {
      result_.reason = chain.reason;
      return;
    }
    SetStepStage(0.7, 1.0);
    // The method's own result did not pass: the guaranteed path from an injective start, with the
    // method's energy. A pinned piece takes the same descent with the pins held, from an earlier
    // method's valid result or, when the pins hold its whole outer border, from every other vertex
    // at the mean of its neighbours.
    if (repair && result_.methodKept != result_.methodAsked && looped_) {
      // The repair's systems are as large as the methods' or larger (its symmetric Dirichlet one
      // has two unknowns a vertex): on a large piece they take the dissection order too, which the
      // conformal method alone does not need.
      if (chain.vertexOrder.empty() && WorthDissecting(mesh_)) {
        chain.vertexOrder = RelaxVertexOrder(mesh_, piece_.positions);
      }
      if (!pinned) {
        RepairFreePiece(mesh_, piece_, loops_, chain.vertexOrder, anchors, Iterations(), result_, chain.uv, chain.ok,
                        chain.reason);
      } else {
        RepairPinnedPiece(mesh_, piece_, loops_, chain.vertexOrder, userPins, Iterations(), result_, chain.uv, chain.ok,
                          chain.reason);
      }
    }
    result_.reason = chain.reason;
    if (!chain.ok) {
      result_.methodKept = RelaxMethod::kNone;
      return;
    }
    chain.uv.col(1) *= in.mirror;
    out_.uvArea = UvArea(piece_, chain.uv, &out_.uvCentroid);
    out_.uv = std::move(chain.uv);
    if (pinned)
      out_.pinned = std::move(userPins.vertices);
    else if (userPins.vertices.size() == 1)
      out_.pinned = {userPins.vertices[0]};
  }

  // The conformal map, then for the rigid and isometric methods each one from the one before it,
  // each kept only when its result passes; false when the conformal solve fails.
  bool RunMethods(const Pins& anchors, bool pinned, MethodChain& chain) {
    const std::span<const double, 3> stageEnd = kMethodStageEnd[std::clamp<Int32>(shared_.options.method, 0, 2)];
    SetStepStage(0.0, stageEnd[0]);
    ChartUvs conformal;
    // The conformal solve is held where the piece cannot curl round its anchors; the later steps,
    // which start from a flattening, hold the anchors as they are.
    const Pins conformalAnchors = pinned ? anchors : AnchorsAlongSurface(piece_, anchors);
    bool solved = SolveConformal(mesh_, piece_.positions, conformalAnchors, &conformal,
                                 ProjectionStart(out_.in, out_.in.mirror, conformalAnchors));
    // Two points far apart along the surface may meet in space (the ends of a flat ring cut across
    // once): a flat piece's map then keeps its scale and turn free of them, and the system is
    // singular. The two points farthest apart in space hold it instead.
    if (!solved && conformalAnchors.vertices != anchors.vertices) {
      solved = SolveConformal(mesh_, piece_.positions, anchors, &conformal,
                              ProjectionStart(out_.in, out_.in.mirror, anchors));
    }
    if (!solved) {
      chain.reason = RelaxReason::kSolveFailed;
      return false;
    }
    UnfoldFlat(mesh_, piece_.positions, &conformal);
    chain.ok = Passes(conformal);
    chain.uv = std::move(conformal);
    if (chain.ok) result_.methodKept = RelaxMethod::kConformal;
    chain.reason = chain.ok ? RelaxReason::kNone : RelaxReason::kInvalid;
    const Int32 method = shared_.options.method;
    if (method != 1 && method != 2) return true;
    // A free piece needs one vertex held against drifting; the scale comes from the energy.
    Pins held = anchors;
    if (!pinned) {
      held.vertices.resize(1);
      held.values = chain.uv.row(anchors.vertices[0]);
    }
    if (WorthDissecting(mesh_)) chain.vertexOrder = RelaxVertexOrder(mesh_, piece_.positions);
    RunRigid(held, stageEnd, chain);
    if (method == 2 && chain.ok && result_.methodKept == RelaxMethod::kRigid) {
      if (!pinned) held.values = chain.uv.row(held.vertices[0]);
      RunIsometric(held, stageEnd, chain);
    }
    return true;
  }

  // Started from a conformal result with a few flips, the rigid iterations often unfold them.
  void RunRigid(const Pins& held, std::span<const double, 3> stageEnd, MethodChain& chain) {
    ChartUvs rigid = chain.uv;
    SetStepStage(stageEnd[0], stageEnd[1]);
    const bool solved = SolveArap(mesh_, chain.vertexOrder, held, Iterations(), &rigid);
    if (solved) UnfoldFlat(mesh_, piece_.positions, &rigid);
    if (!solved) {
      chain.reason = RelaxReason::kSolveFailed;
    } else if (!Passes(rigid)) {
      chain.reason = RelaxReason::kInvalid;
    } else {
      chain.uv = std::move(rigid);
      chain.ok = true;
      result_.methodKept = RelaxMethod::kRigid;
      chain.reason = RelaxReason::kNone;
    }
  }

  // From the rigid result, which passed.
  void RunIsometric(const Pins& held, std::span<const double, 3> stageEnd, MethodChain& chain) {
    ChartUvs isometric = chain.uv;
    SetStepStage(stageEnd[1], stageEnd[2]);
    const bool solved = SolveSymmetricDirichlet(mesh_, chain.vertexOrder, held, Iterations(), &isometric);
    if (solved) UnfoldFlat(mesh_, piece_.positions, &isometric);
    if (!solved) {
      chain.reason = RelaxReason::kSolveFailed;
    } else if (!Passes(isometric)) {
      chain.reason = RelaxReason::kInvalid;
    } else {
      chain.uv = std::move(isometric);
      result_.methodKept = RelaxMethod::kSymmetricDirichlet;
    }
  }

  const RelaxShared& shared_;
  const UvChartMesh& chart_;
  PieceOutcome& out_;
  RelaxPieceResult& result_;
  Piece piece_;
  RelaxMesh mesh_;
  std::vector<std::vector<Int32>> loops_;  // the border loops, when looped_
  bool looped_ = false;                    // the border is a set of simple loops
  const UvChartMesh* current_;             // the chart the piece was built from, before cuts inside
  const bool unpinned_;
  PieceCuts need_ = PieceCuts::kNone;
  Int32 parted_ = 0;  // cut edges made parting the piece at its border, before any cut inside
};

// Flattens one chart. It reads only the shared inputs and writes nothing, so pieces may be
// flattened in any order or side by side.
void FlattenPiece(const RelaxShared& shared, const UvChartMesh& chart, PieceOutcome& out) {
  PieceFlattening(shared, chart, out).Run();
}

// Flattens each part of a chart on its own (see ManifoldChart) and lays the results side by side in
// a row, at the scale of the whole, as one piece's result. A part without area shrinks to a point;
// a part that fails fails the piece.
void FlattenParts(const RelaxShared& shared, const UvChartMesh& chart, const std::vector<std::vector<Int32>>& parts,
                  PieceOutcome& out) {
  RelaxPieceResult& result = out.result;
  UvChartMesh whole;
  whole.chart = chart.chart;
  whole.chart.polygons.clear();
  std::vector<ChartUvs> uvs;
  std::vector<Float> extents;
  bool asked = true;
  for (const std::vector<Int32>& part : parts) {
    const UvChartMesh sub = SubChart(chart, part);
    PieceOutcome partOut;
    FlattenPiece(shared, sub, partOut);
    const RelaxPieceResult& r = partOut.result;
    const UvChartMesh& used = partOut.cutChart ? *partOut.cutChart : sub;
    if (r.methodKept == RelaxMethod::kNone && r.reason != RelaxReason::kNoArea) {
      result.methodKept = RelaxMethod::kNone;
      result.reason = r.reason;
      return;
    }
    result.repaired = result.repaired || r.repaired;
    result.cutEdges += r.cutEdges;
    if (r.methodKept != RelaxMethod::kNone && asked && r.methodKept != result.methodAsked) {
      asked = false;
      result.methodKept = r.methodKept;
      result.reason = r.reason;
    }
    const Int32 offset = static_cast<Int32>(whole.vertexPoint.size());
    whole.chart.polygons.insert(whole.chart.polygons.end(), used.chart.polygons.begin(), used.chart.polygons.end());
    for (Int32 v : used.cornerVertex) whole.cornerVertex.push_back(v + offset);
    whole.vertexPoint.insert(whole.vertexPoint.end(), used.vertexPoint.begin(), used.vertexPoint.end());
    whole.vertexCorner.insert(whole.vertexCorner.end(), used.vertexCorner.begin(), used.vertexCorner.end());
    if (r.methodKept == RelaxMethod::kNone) {
      uvs.push_back(ChartUvs::Zero(static_cast<Eigen::Index>(used.vertexPoint.size()), 2));
    } else {
      uvs.push_back(partOut.uv * partOut.halfExtent);  // in mesh units
    }
  }
  if (asked) {
    result.methodKept = result.methodAsked;
    result.reason = RelaxReason::kNone;
  }
  Piece piece;
  if (!BuildPiece(shared.mesh, whole, &piece)) {
    result.methodKept = RelaxMethod::kNone;
    result.reason = RelaxReason::kNoArea;
    return;
  }
  // A row, each part's bounds a tenth of the tallest apart.
  Float tallest = 0.0;
  for (const ChartUvs& uv : uvs) {
    if (uv.rows() > 0) tallest = std::max(tallest, uv.col(1).maxCoeff() - uv.col(1).minCoeff());
  }
  out.uv.resize(static_cast<Eigen::Index>(whole.vertexPoint.size()), 2);
  Float x = 0.0;
  Eigen::Index row = 0;
  for (const ChartUvs& uv : uvs) {
    if (uv.rows() == 0) continue;
    const Float left = uv.col(0).minCoeff(), bottom = uv.col(1).minCoeff();
    for (Eigen::Index v = 0; v < uv.rows(); ++v, ++row) {
      out.uv(row, 0) = uv(v, 0) - left + x;
      out.uv(row, 1) = uv(v, 1) - bottom;
    }
    x += uv.col(0).maxCoeff() - left + 0.1 * tallest;
  }
  out.uv /= piece.halfExtent;
  out.in = ReadInput(whole, piece, shared.uvw);
  out.halfExtent = piece.halfExtent;
  out.meshArea = BuildRelaxMesh(piece.positions, piece.triangles).area;
  out.uvArea = UvArea(piece, out.uv, &out.uvCentroid);
  if (!out.uv.allFinite() || !(out.uvArea > 0.0)) {
    result.methodKept = RelaxMethod::kNone;
    result.reason = RelaxReason::kNoArea;
    out.uv.resize(0, 2);
    return;
  }
  out.cutChart = std::move(whole);
}

// Adds a polygon's UV area and 3D area when its UVs cover an area.
void AddDensity(const MeshView& mesh, const UvwRecord* uvw, Int32 p, Float* uvArea, Float* meshArea) {
  const Polygon& poly = mesh.polygons[p];
  for (int c = 0; c < 4; ++c) {
    if (poly[c] < 0 || poly[c] >= mesh.pointCount) return;
  }
  Float polyUv = 0.0, polyMesh = 0.0;
  for (int t = 0; t < (poly.IsTriangle() ? 1 : 2); ++t) {
    int b = t == 0 ? 1 : 2, c = t == 0 ? 2 : 3;
    const Vector2 ua{uvw[p][0].x, uvw[p][0].y}, ub{uvw[p][b].x, uvw[p][b].y}, uc{uvw[p][c].x, uvw[p][c].y};
    polyUv += 0.5 * Orient(ua, ub, uc);
    const Vector& pa = mesh.points[poly.a];
    polyMesh += 0.5 * Cross(mesh.points[poly[b]] - pa, mesh.points[poly[c]] - pa).GetLength();
  }
  polyUv = std::abs(polyUv);
  if (polyUv > 0.0 && polyMesh > 0.0 && std::isfinite(polyUv) && std::isfinite(polyMesh)) {
    *uvArea += polyUv;
    *meshArea += polyMesh;
  }
}

// UV area per 3D area over the mesh's polygons with input UVs, 0 when none. It takes the whole
// mesh, so it is measured only when a piece without input UVs needs it: the selected polygons up
// front (they are written), the others then.
class UvDensity {
 public:
  UvDensity(const MeshView& mesh, const Selection& polygons, std::span<const Int32> selected, const UvwRecord* uvw)
      : mesh_(mesh), polygons_(polygons) {
    for (Int32 p : selected) {
      if (p < mesh.polygonCount) AddDensity(mesh, uvw, p, &uvArea_, &meshArea_);
    }
  }
  Float Get(const UvwRecord* uvw) {
    if (!done_) {
      // The selected polygons were measured before any piece was written; the rest do not change.
      for (Int32 p = 0; p < mesh_.polygonCount; ++p) {
        if (!polygons_.IsSelected(p)) AddDensity(mesh_, uvw, p, &uvArea_, &meshArea_);
      }
      Float density = meshArea_ > 0.0 ? uvArea_ / meshArea_ : 0.0;
      density_ = std::isfinite(density) ? density : 0.0;
      done_ = true;
    }
    return density_;
  }

 private:
  const MeshView& mesh_;
  const Selection& polygons_;
  Float uvArea_ = 0.0;
  Float meshArea_ = 0.0;
  Float density_ = 0.0;
  bool done_ = false;
};

// Places a flattened piece where its input was (centroid, turn and area of the input UVs, or the
// pinned points) and writes it; false when the placed UVs are not finite (nothing is written).
bool PlacePiece(const MeshView& meshView, const UvChartMesh& chart, PieceOutcome& out, UvDensity& density,
                UvwRecord* uvw) {
  ChartUvs& result = out.uv;
  const InputUvs& in = out.in;
  if (out.pinned.size() < 2) {
    const Vector2 centre = out.uvCentroid;
    const Float area = out.uvArea;
    Float target = in.area;
    if (in.degenerate) {
      Float toMesh = out.halfExtent * std::sqrt(density.Get(uvw));
      target = out.meshArea * toMesh * toMesh;
      if (!(target > 0.0) || !std::isfinite(target)) target = 0.25 * out.meshArea;  // the piece's bounds fit a unit square
    }
    Float scale = std::sqrt(target / area);
    // The rotation that best lines the result up with the input, so a relaxed piece stays in its place.
    Float angle = 0.0;
    if (!in.degenerate) {
      Float dot = 0.0, cross = 0.0;
      for (Eigen::Index v = 0; v < result.rows(); ++v) {
        if (!in.uv.row(v).allFinite()) continue;
        const Vector2 q = UvAt(result, v) - centre;
        const Vector2 p = UvAt(in.uv, v) - in.centroid;
        dot += Dot(q, p);
        cross += Cross(q, p);
      }
      if (std::isfinite(dot) && std::isfinite(cross)) angle = std::atan2(cross, dot);
    }
    // The turn by the angle and the scale as one complex factor.
    const Float cos = scale * std::cos(angle), sin = scale * std::sin(angle);
    Vector2 from = centre, to = in.centroid;
    if (out.pinned.size() == 1) {
      from = UvAt(result, out.pinned[0]);
      to = UvAt(in.uv, out.pinned[0]);
    }
    for (Eigen::Index v = 0; v < result.rows(); ++v) {
      const Vector2 placed = to + Turned(UvAt(result, v) - from, cos, sin);
      result.row(v) << placed.x, placed.y;
    }
  } else {
    for (Int32 v : out.pinned) result.row(v) = in.uv.row(v);
  }
  if (!result.allFinite()) return false;

  for (std::size_t i = 0; i < chart.chart.polygons.size(); ++i) {
    Int32 polygon = chart.chart.polygons[i];
    bool triangle = meshView.polygons[polygon].IsTriangle();
    for (int c = 0; c < (triangle ? 3 : 4); ++c) {
      Int32 v = chart.cornerVertex[4 * i + c];
      uvw[polygon][c].x = result(v, 0);
      uvw[polygon][c].y = result(v, 1);
    }
  }
  return true;
}

// Everything a piece's flattening read, copied once it was flattened: the chart, its polygons'
// records, its points, and the u and v at the corners the input UVs were read from (each chart
// vertex's corner, and each of the chart cut open where it was cut). A later call may take that
// result only when all of these are exactly the same.
struct PieceInputs {
  UvChartMesh chart;
  std::vector<Polygon> polygons;
  std::vector<Vector> points;
  std::vector<Int32> cutCorners;              // vertexCorner of the chart cut open, if it was
  std::vector<std::array<Float, 2>> inputs;  // u, v at chart.vertexCorner, then at cutCorners

  void Capture(const MeshView& mesh, const UvwRecord* uvw, UvChartMesh from, const PieceOutcome& outcome) {
    chart = std::move(from);
    polygons.clear();
    points.clear();
    inputs.clear();
    cutCorners.clear();
    if (outcome.cutChart) cutCorners = outcome.cutChart->vertexCorner;
    polygons.reserve(chart.chart.polygons.size());
    points.reserve(chart.vertexPoint.size());
    for (Int32 p : chart.chart.polygons) polygons.push_back(mesh.polygons[p]);
    for (Int32 point : chart.vertexPoint) points.push_back(mesh.points[point]);
    ReadUvs(uvw, chart.vertexCorner, cutCorners, inputs);
  }

  bool SameAs(const MeshView& mesh, const UvwRecord* uvw, const UvChartMesh& other) const {
    bool same = chart.chart.polygons == other.chart.polygons && chart.cornerVertex == other.cornerVertex &&
                chart.vertexPoint == other.vertexPoint && chart.vertexCorner == other.vertexCorner;
    for (std::size_t i = 0; same && i < other.chart.polygons.size(); ++i) {
      same = mesh.polygons[other.chart.polygons[i]] == polygons[i];
    }
    for (std::size_t v = 0; same && v < other.vertexPoint.size(); ++v) {
      same = std::memcmp(&mesh.points[other.vertexPoint[v]], &points[v], sizeof(Vector)) == 0;
    }
    if (!same) return false;
    std::vector<std::array<Float, 2>> now;
    ReadUvs(uvw, other.vertexCorner, cutCorners, now);
    return now.size() == inputs.size() && std::memcmp(now.data(), inputs.data(), now.size() * sizeof(now[0])) == 0;
  }

 private:
  static void ReadUvs(const UvwRecord* uvw, const std::vector<Int32>& corners, const std::vector<Int32>& more,
                      std::vector<std::array<Float, 2>>& out) {
    out.reserve(corners.size() + more.size());
    for (const std::vector<Int32>* list : {&corners, &more}) {
      for (Int32 corner : *list) {
        const Vector& uv = uvw[corner / 4][corner % 4];
        out.push_back({uv.x, uv.y});
      }
    }
  }
};

// Polygons around each point of the mesh, in compressed rows: those of point i are
// polygon[first[i] .. first[i + 1]).
struct PointPolygons {
  std::vector<Int32> first;
  std::vector<Int32> polygon;
};

PointPolygons BuildPointPolygons(const MeshView& mesh) {
  PointPolygons around;
  const std::size_t points = static_cast<std::size_t>(std::max<Int32>(mesh.pointCount, 0));
  around.first.assign(points + 1, 0);
  auto corners = [&](Int32 p, auto visit) {
    const Polygon& poly = mesh.polygons[p];
    for (int c = 0; c < (poly.IsTriangle() ? 3 : 4); ++c) {
      if (poly[c] >= 0 && poly[c] < mesh.pointCount) visit(poly[c]);
    }
  };
  for (Int32 p = 0; p < mesh.polygonCount; ++p) corners(p, [&](Int32 point) { ++around.first[point + 1]; });
  for (std::size_t i = 0; i < points; ++i) around.first[i + 1] += around.first[i];
  around.polygon.resize(static_cast<std::size_t>(around.first[points]));
  std::vector<Int32> fill(around.first.begin(), around.first.end() - 1);
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    corners(p, [&](Int32 point) { around.polygon[static_cast<std::size_t>(fill[point]++)] = p; });
  }
  return around;
}

// UVs this close in u and v count as the same where islands are told apart (FindUvCharts' default,
// with a margin).
constexpr Float kJoinTolerance = 1e-6;

// Whether a placed piece, as written in uvw, agrees with a polygon outside it at both ends of a
// side they share: Realign and the measures, which tell islands apart by their UVs alone, would
// then join the two across the seam into one island. Mirror images that their input laid on top of
// each other (the two halves of a part symmetric about a plane across the projection's axis) meet
// so folded; the two halves of a flat sheet cut by a seam meet so side by side, and the seam would
// be lost from the texture coordinates.
bool MeetsNeighbourAcrossCut(const MeshView& mesh, const UvChartMesh& chart, const PointPolygons& around,
                             const UvwRecord* uvw) {
  // The chart's polygons marked in a buffer kept for the next call (cleared again on return), so a
  // call costs the chart's size, not the mesh's.
  thread_local std::vector<char> inside;
  if (inside.size() < static_cast<std::size_t>(std::max<Int32>(mesh.polygonCount, 0))) {
    inside.resize(static_cast<std::size_t>(mesh.polygonCount), 0);
  }
  for (Int32 p : chart.chart.polygons) inside[static_cast<std::size_t>(p)] = 1;
  struct Unmark {
    const std::vector<Int32>& polygons;
    std::vector<char>& marks;
    ~Unmark() {
      for (Int32 p : polygons) marks[static_cast<std::size_t>(p)] = 0;
    }
  } unmark{chart.chart.polygons, inside};
  auto same = [](const Vector& a, const Vector& b) {
    return std::abs(a.x - b.x) <= kJoinTolerance && std::abs(a.y - b.y) <= kJoinTolerance;
  };
  for (Int32 p : chart.chart.polygons) {
    const Polygon& poly = mesh.polygons[p];
    const int n = poly.IsTriangle() ? 3 : 4;
    for (int s = 0; s < n; ++s) {
      const Int32 from = poly[s], to = poly[(s + 1) % n];
      if (from == to || from < 0 || from >= mesh.pointCount) continue;
      const Vector& a = uvw[p][s];
      const Vector& b = uvw[p][(s + 1) % n];
      for (Int32 i = around.first[from]; i < around.first[from + 1]; ++i) {
        const Int32 q = around.polygon[static_cast<std::size_t>(i)];
        if (inside[static_cast<std::size_t>(q)] != 0) continue;
        const Polygon& other = mesh.polygons[q];
        const int m = other.IsTriangle() ? 3 : 4;
        for (int c = 0; c < m; ++c) {
          if (other[c] != from || !same(uvw[q][c], a)) continue;
          for (int d : {(c + 1) % m, (c + m - 1) % m}) {
            if (other[d] == to && same(uvw[q][d], b)) return true;
          }
        }
      }
    }
  }
  return false;
}

// Moves a free piece that meets a neighbour across a cut (see MeetsNeighbourAcrossCut) off it by a
// thousandth of its size, so that it stays an island of its own.
void KeepApart(const MeshView& mesh, const UvChartMesh& chart, const PointPolygons& around, UvwRecord* uvw) {
  for (int attempt = 0; attempt < 4 && MeetsNeighbourAcrossCut(mesh, chart, around, uvw); ++attempt) {
    Float lo[2] = {std::numeric_limits<Float>::max(), std::numeric_limits<Float>::max()};
    Float hi[2] = {-lo[0], -lo[1]};
    for (Int32 p : chart.chart.polygons) {
      for (int c = 0; c < (mesh.polygons[p].IsTriangle() ? 3 : 4); ++c) {
        lo[0] = std::min(lo[0], uvw[p][c].x);
        lo[1] = std::min(lo[1], uvw[p][c].y);
        hi[0] = std::max(hi[0], uvw[p][c].x);
        hi[1] = std::max(hi[1], uvw[p][c].y);
      }
    }
    const Float size = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    const Float shift = std::max(1e-3 * size, 10.0 * kJoinTolerance);
    if (!std::isfinite(shift)) return;
    for (Int32 p : chart.chart.polygons) {
      for (int c = 0; c < (mesh.polygons[p].IsTriangle() ? 3 : 4); ++c) {
        (attempt % 2 == 0 ? uvw[p][c].x : uvw[p][c].y) += shift;
      }
    }
  }
}

// Pieces flattened ahead of the calls that ask for them, with copies of what each was flattened
// from, so that a call takes a result only when its inputs are exactly the same.
class RelaxAhead {
 public:
  // Flattens every piece of the whole mesh, once per mesh, UV array and options.
  void Fill(const MeshView& mesh, const RelaxOptions& options, const UvwRecord* uvw) {
    const Key key{mesh.points, mesh.polygons, mesh.pointCount, mesh.polygonCount, uvw,
                  options.method, options.iterations, options.cut, options.cutEdges, options.pinBorder};
    if (filled_ && key == key_) return;
    pieces_.clear();
    firsts_.clear();
    key_ = key;
    filled_ = true;
    around_ = BuildPointPolygons(mesh);
    std::vector<Int32> all(static_cast<std::size_t>(std::max<Int32>(mesh.polygonCount, 0)));
    for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<Int32>(p);
    std::vector<UvChartMesh> charts = FindUvChartMeshes(mesh, uvw, all, options.cut ? options.cutEdges : nullptr);
    // With no two pieces at once, ahead of time is no sooner: each call flattens its own.
    const Int32 atOnce = PiecesAtOnce(charts);
    if (atOnce <= 1 || GetWorkerThreads() <= 1 || charts.size() <= 1) return;
    const std::vector<bool> noNeighbors;
    const RelaxShared shared{mesh, options, noNeighbors, uvw};
    // Charts come by their lowest polygon, so the firsts are ascending.
    std::erase_if(charts, [](const UvChartMesh& chart) { return chart.chart.polygons.empty(); });
    firsts_.resize(charts.size());
    for (std::size_t i = 0; i < charts.size(); ++i) firsts_[i] = charts[i].chart.polygons.front();
    pieces_.resize(charts.size());
    AddProgressWork(static_cast<Int64>(charts.size()));
    ParallelFor(charts.size(), [&](std::size_t i) {
      StepProgress step;
      try {
        auto piece = std::make_unique<Piece>();
        TakeRelaxIterativeSolves();
        FlattenPiece(shared, charts[i], piece->outcome);
        piece->outcome.result.iterative = TakeRelaxIterativeSolves() > 0;
        piece->from.Capture(mesh, uvw, std::move(charts[i]), piece->outcome);
        pieces_[i] = std::move(piece);
      } catch (const std::bad_alloc&) {
        pieces_[i].reset();  // left to its own call
      }
      step.Finish();
    }, atOnce);
  }

  // Polygons around each point of the mesh last filled.
  const PointPolygons& Around() const { return around_; }

  // The chart's result flattened ahead into out, when it is there and its inputs are unchanged.
  bool Take(const MeshView& mesh, const UvwRecord* uvw, const UvChartMesh& chart, PieceOutcome& out) {
    if (chart.chart.polygons.empty()) return false;
    const Int32 first = chart.chart.polygons.front();
    const auto at = std::lower_bound(firsts_.begin(), firsts_.end(), first);
    if (at == firsts_.end() || *at != first) return false;
    // A piece is taken once; its memory goes as soon as it is.
    std::unique_ptr<Piece> piece = std::move(pieces_[static_cast<std::size_t>(at - firsts_.begin())]);
    if (piece == nullptr) return false;
    const bool same = piece->from.SameAs(mesh, uvw, chart);
    if (same) out = std::move(piece->outcome);
    return same;
  }

 private:
  struct Key {
    const Vector* points;
    const Polygon* polygons;
    Int32 pointCount;
    Int32 polygonCount;
    const UvwRecord* uvw;
    Int32 method;
    Int32 iterations;
    bool cut;
    const Selection* cutEdges;
    bool pinBorder;
    bool operator==(const Key&) const = default;
  };
  struct Piece {
    PieceInputs from;
    PieceOutcome outcome;
  };

  bool filled_ = false;
  Key key_{};
  std::vector<Int32> firsts_;                  // each piece's lowest polygon, ascending
  std::vector<std::unique_ptr<Piece>> pieces_;  // in the same order; null once taken
  PointPolygons around_;
};

std::unique_ptr<RelaxAhead>& Ahead() {
  static std::unique_ptr<RelaxAhead> ahead;
  return ahead;
}

}  // namespace

// Results of earlier calls with what they were flattened from, most recently used first. A call
// on a piece whose inputs and options are exactly the same as one kept takes a copy of its result.
// They are kept up to twice the polygons of the mesh last relaxed, so that an island's chart from
// before an edit and the ones after it are all there for the next edit or its undo.
class RelaxMemory {
 public:
  bool Take(const MeshView& mesh, const RelaxOptions& options, const UvwRecord* uvw, const UvChartMesh& chart,
            PieceOutcome& out) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!Matches(*it, options, chart) || !it->from.SameAs(mesh, uvw, chart)) continue;
      out = it->outcome;
      entries_.splice(entries_.begin(), entries_, it);
      ++reused_;
      return true;
    }
    return false;
  }

  // Keeps a copy of a piece's result before it is placed, with its inputs.
  void Keep(const MeshView& mesh, const RelaxOptions& options, const UvwRecord* uvw, const UvChartMesh& chart,
            const PieceOutcome& outcome) {
    if (outcome.result.reason == RelaxReason::kOutOfMemory || chart.chart.polygons.empty()) return;
    const std::size_t size = chart.chart.polygons.size();
    const std::size_t capacity = 2 * static_cast<std::size_t>(std::max<Int32>(mesh.polygonCount, 0));
    if (size > capacity) return;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (Matches(*it, options, chart) && it->from.SameAs(mesh, uvw, chart)) {
        entries_.splice(entries_.begin(), entries_, it);
        return;
      }
    }
    while (!entries_.empty() && polygons_ + size > capacity) {
      polygons_ -= entries_.back().from.chart.chart.polygons.size();
      entries_.pop_back();
    }
    // Memory is only a help here: a copy that does not fit is not kept.
    try {
      std::list<Entry> entry(1);
      entry.front().method = options.method;
      entry.front().iterations = options.iterations;
      entry.front().pinBorder = options.pinBorder;
      entry.front().from.Capture(mesh, uvw, chart, outcome);
      entry.front().outcome = outcome;
      entries_.splice(entries_.begin(), entry);
      polygons_ += size;
    } catch (const std::bad_alloc&) {
    }
  }

  Int64 Reused() const { return reused_; }

 private:
  struct Entry {
    Int32 method = 0;
    Int32 iterations = 0;
    bool pinBorder = false;
    PieceInputs from;
    PieceOutcome outcome;
  };

  static bool Matches(const Entry& entry, const RelaxOptions& options, const UvChartMesh& chart) {
    return entry.method == options.method && entry.iterations == options.iterations &&
           entry.pinBorder == options.pinBorder && !chart.chart.polygons.empty() &&
           entry.from.chart.chart.polygons.size() == chart.chart.polygons.size() &&
           entry.from.chart.chart.polygons.front() == chart.chart.polygons.front();
  }

  std::list<Entry> entries_;
  std::size_t polygons_ = 0;
  Int64 reused_ = 0;
};

namespace {

// The memories of the scopes alive now; the last one made is the one used.
std::vector<RelaxMemory*>& Memories() {
  static std::vector<RelaxMemory*> memories;
  return memories;
}

}  // namespace

RelaxAheadScope::RelaxAheadScope() {
  Ahead() = std::make_unique<RelaxAhead>();
}

RelaxAheadScope::~RelaxAheadScope() {
  Ahead().reset();
}

RelaxMemoryScope::RelaxMemoryScope() : memory_(std::make_unique<RelaxMemory>()) {
  Memories().push_back(memory_.get());
}

RelaxMemoryScope::~RelaxMemoryScope() {
  std::vector<RelaxMemory*>& memories = Memories();
  memories.erase(std::remove(memories.begin(), memories.end(), memory_.get()), memories.end());
}

Int64 RelaxMemoryScope::GetReused() const {
  return memory_->Reused();
}

bool RelaxUvs(const MeshView& mesh, const Selection& polygons, const RelaxOptions& options, UvwRecord* uvw,
              std::vector<RelaxPieceResult>* results) {
  std::vector<Int32> selected = polygons.GetIndices();
  std::vector<UvChartMesh> charts = FindUvChartMeshes(mesh, uvw, selected, options.cut ? options.cutEdges : nullptr);
  if (charts.empty()) return true;
  if (uvw == nullptr || mesh.points == nullptr) return false;

  std::vector<bool> neighborPoint;
  if (options.pinNeighbors) {
    neighborPoint.assign(static_cast<std::size_t>(std::max<Int32>(mesh.pointCount, 0)), false);
    for (Int32 p = 0; p < mesh.polygonCount; ++p) {
      if (polygons.IsSelected(p)) continue;
      for (int c = 0; c < 4; ++c) {
        Int32 point = mesh.polygons[p][c];
        if (point >= 0 && point < mesh.pointCount) neighborPoint[point] = true;
      }
    }
  }
  UvDensity density(mesh, polygons, selected, uvw);
  const RelaxShared shared{mesh, options, neighborPoint, uvw};
  // Each piece is flattened on its own, side by side on the host's workers, the largest first so
  // that none of them starts last; placing and writing them follows in piece order.
  std::vector<PieceOutcome> outcomes(charts.size());
  std::vector<std::size_t> largestFirst;
  RelaxAhead* ahead = options.pinNeighbors ? nullptr : Ahead().get();
  RelaxMemory* memory = options.pinNeighbors || Memories().empty() ? nullptr : Memories().back();
  if (ahead != nullptr) ahead->Fill(mesh, options, uvw);
  std::vector<bool> keep(charts.size(), memory != nullptr);
  for (std::size_t i = 0; i < charts.size(); ++i) {
    if (ahead != nullptr && ahead->Take(mesh, uvw, charts[i], outcomes[i])) continue;
    if (memory != nullptr && memory->Take(mesh, options, uvw, charts[i], outcomes[i])) {
      keep[i] = false;
      continue;
    }
    largestFirst.push_back(i);
  }
  std::stable_sort(largestFirst.begin(), largestFirst.end(), [&charts](std::size_t a, std::size_t b) {
    return charts[a].chart.polygons.size() > charts[b].chart.polygons.size();
  });
  AddProgressWork(static_cast<Int64>(largestFirst.size()));
  ParallelFor(largestFirst.size(), [&](std::size_t k) {
    const std::size_t i = largestFirst[k];
    StepProgress step;
    TakeRelaxIterativeSolves();
    try {
      FlattenPiece(shared, charts[i], outcomes[i]);
    } catch (const std::bad_alloc&) {
      outcomes[i].uv.resize(0, 2);
      outcomes[i].result.methodKept = RelaxMethod::kNone;
      outcomes[i].result.reason = RelaxReason::kOutOfMemory;
    }
    outcomes[i].result.iterative = TakeRelaxIterativeSolves() > 0;
    step.Finish();
  }, PiecesAtOnce(charts));
  // Kept before any piece is placed: placing moves the result and writes the inputs of later calls.
  for (std::size_t i = 0; i < charts.size(); ++i) {
    if (keep[i]) memory->Keep(mesh, options, uvw, charts[i], outcomes[i]);
  }
  bool all = true;
  PointPolygons around;  // without pieces flattened ahead, built for the first free piece placed
  for (std::size_t i = 0; i < charts.size(); ++i) {
    PieceOutcome& outcome = outcomes[i];
    const UvChartMesh& chart = outcome.cutChart ? *outcome.cutChart : charts[i];
    if (outcome.result.methodKept != RelaxMethod::kNone && !PlacePiece(mesh, chart, outcome, density, uvw)) {
      outcome.result.methodKept = RelaxMethod::kNone;
      outcome.result.reason = RelaxReason::kInvalid;
    }
    if (outcome.result.methodKept != RelaxMethod::kNone && outcome.pinned.empty()) {
      if (ahead == nullptr && around.first.empty()) around = BuildPointPolygons(mesh);
      KeepApart(mesh, chart, ahead != nullptr ? ahead->Around() : around, uvw);
    }
    all = all && outcome.result.methodKept != RelaxMethod::kNone;
    if (results != nullptr) results->push_back(outcome.result);
    outcome.uv.resize(0, 2);
    outcome.cutChart.reset();
  }
  return all;
}

}  // namespace host
