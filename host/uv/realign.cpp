#include "host/uv/realign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <vector>

#include "host/uv/internal/charts.h"
#include "host/uv/internal/pack_islands.h"
#include "host/uv/internal/stacking.h"

namespace host {
namespace {

constexpr Float kInf = std::numeric_limits<Float>::infinity();

// Below this area, in units of the island's squared extent, an island has no usable UV area.
constexpr Float kFlatArea = 1e-12;

// Islands stack when every point lies this share of the island's size from a point of the other.
constexpr Float kStackTolerance = 2e-3;
// A stacked island nearer its base than this share of the size adds nothing to the room packed.
constexpr Float kStackCovered = 1e-9;

// x -> shift + linear x, with linear = (xx xy; yx yy).
struct Affine {
  Float xx = 0.0, xy = 0.0, yx = 0.0, yy = 0.0;
  Vector2 shift;

  Vector2 operator()(const Vector2& p) const { return {shift.x + xx * p.x + xy * p.y, shift.y + yx * p.x + yy * p.y}; }
};

// a after b.
Affine Compose(const Affine& a, const Affine& b) {
  Affine m;
  m.xx = a.xx * b.xx + a.xy * b.yx;
  m.xy = a.xx * b.xy + a.xy * b.yy;
  m.yx = a.yx * b.xx + a.yy * b.yx;
  m.yy = a.yx * b.xy + a.yy * b.yy;
  m.shift = a(b.shift);
  return m;
}

// The largest finite magnitude among the values.
Float Largest(Float largest, Float v) {
  return std::isfinite(v) ? std::max(largest, std::abs(v)) : largest;
}

// Power of two at or above the largest finite magnitude, so that values divided by it lie in
// [-1, 1] and their differences and products cannot overflow.
Float MagnitudeAbove(Float largest) {
  if (!(largest > 0.0)) return 1.0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return std::ldexp(1.0, exponent);
}

// The similarity that takes raw positions of one island (UVs, or projected points) into its own
// frame: centred, its larger extent 1, turned, then scaled by its size relative to the largest.
struct IslandFrame {
  Float magnitude = 1.0;  // raw / magnitude lies in [-1, 1]
  Vector2 centre;         // magnitude units
  Float extent = 0.0;     // larger side of the bounding box, magnitude units; 0 = a point
  Float cosTurn = 1.0;
  Float sinTurn = 0.0;
  Float size = 0.0;  // relative size, 0..1

  Vector2 Unit(const Vector2& raw) const {
    if (!(extent > 0.0) || !raw.IsFinite()) return {};
    return (raw / magnitude - centre) / extent;
  }
  // log of the raw length of one frame unit.
  Float LogExtent() const { return extent > 0.0 ? std::log(extent) + std::log(magnitude) : -kInf; }
};

IslandFrame FrameOf(std::span<const Vector2> raw) {
  IslandFrame frame;
  Float largest = 0.0;
  for (const Vector2& p : raw) largest = Largest(Largest(largest, p.x), p.y);
  frame.magnitude = MagnitudeAbove(largest);
  Vector2 lo{kInf, kInf};
  Vector2 hi{-kInf, -kInf};
  for (const Vector2& p : raw) {
    if (!p.IsFinite()) continue;
    const Vector2 q = p / frame.magnitude;
    lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
    hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
  }
  if (lo.x > hi.x) return frame;
  frame.centre = {0.5 * lo.x + 0.5 * hi.x, 0.5 * lo.y + 0.5 * hi.y};
  frame.extent = std::max(hi.x - lo.x, hi.y - lo.y);
  return frame;
}

struct Island {
  std::vector<Int32> polygons;                  // polygons written back
  std::vector<std::array<Int32, 4>> corners;    // chart vertex of corners a, b, c, d per polygon
  std::vector<Int32> vertexPoint;               // mesh point per vertex
  std::vector<Vector2> vertexUv;                // UV per vertex; moved into raw once measured
  std::vector<std::array<Int32, 3>> triangles;  // a-b-c and a-c-d, in vertices
  bool relaid = false;                          // UVs unusable: laid out again from the points
  bool point = false;                           // no area in UV nor in 3D: collapses to a point
  std::vector<Vector2> raw;                     // per vertex: the UV, or the projected point when relaid
  IslandFrame frame;
  Float unitArea = 0.0;     // signed area of the triangles in frame units, before the size
  Float absUnitArea = 0.0;  // the same, every triangle counted positive
  Float logArea3d = -kInf;  // log of the 3D area
  Float logSize = -kInf;    // log of the frame unit's length in the common unit (3D or UV length)
};

Island GatherIsland(const MeshView& mesh, const UvwRecord* uvw, const UvChartMesh& chart) {
  Island island;
  island.vertexPoint = chart.vertexPoint;
  island.vertexUv.resize(chart.vertexCorner.size());
  for (size_t v = 0; v < chart.vertexCorner.size(); ++v) {
    Int32 corner = chart.vertexCorner[v];
    const Vector& uv = uvw[corner / 4][corner % 4];
    island.vertexUv[v] = {uv.x, uv.y};
  }
  for (size_t k = 0; k < chart.chart.polygons.size(); ++k) {
    std::array<Int32, 4> c{};
    bool valid = true;
    for (int i = 0; i < 4; ++i) {
      c[i] = chart.cornerVertex[4 * k + i];
      valid = valid && c[i] >= 0;
    }
    if (!valid) continue;
    Int32 polygon = chart.chart.polygons[k];
    island.polygons.push_back(polygon);
    island.corners.push_back(c);
    island.triangles.push_back({c[0], c[1], c[2]});
    if (!mesh.polygons[polygon].IsTriangle()) island.triangles.push_back({c[0], c[2], c[3]});
  }
  return island;
}

// Power of two at or above the largest finite coordinate of the island's points.
Float PointMagnitude(const MeshView& mesh, const Island& island) {
  Float largest = 0.0;
  for (Int32 point : island.vertexPoint) {
    const Vector& p = mesh.points[point];
    largest = Largest(Largest(Largest(largest, p.x), p.y), p.z);
  }
  return MagnitudeAbove(largest);
}

// The log of the island's 3D area; -inf without area.
Float LogArea3d(const MeshView& mesh, const Island& island) {
  const Float magnitude = PointMagnitude(mesh, island);
  auto at = [&](Int32 v) {
    Vector q = mesh.points[island.vertexPoint[v]] / magnitude;
    return q.IsFinite() ? q : Vector{};
  };
  Float area = 0.0;
  for (const auto& t : island.triangles) {
    const Vector p0 = at(t[0]);
    area += 0.5 * Cross(at(t[1]) - p0, at(t[2]) - p0).GetLength();
  }
  return area > 0.0 ? std::log(area) + 2.0 * std::log(magnitude) : -kInf;
}

// The island's points divided by the magnitude; a point that is not finite then lies at the origin.
std::vector<Vector> ScaledPoints(const MeshView& mesh, const Island& island, Float magnitude) {
  std::vector<Vector> p(island.vertexPoint.size());
  for (size_t v = 0; v < p.size(); ++v) {
    Vector q = mesh.points[island.vertexPoint[v]] / magnitude;
    p[v] = q.IsFinite() ? q : Vector{};
  }
  return p;
}

// The axis along which the points' bounding box is thinnest.
Vector LeastExtentAxis(std::span<const Vector> p) {
  Vector lo = p.empty() ? Vector{} : p[0];
  Vector hi = lo;
  for (const Vector& q : p) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], q[i]);
      hi[i] = std::max(hi[i], q[i]);
    }
  }
  Vector size = hi - lo;
  int least = size.x <= size.y && size.x <= size.z ? 0 : (size.y <= size.z ? 1 : 2);
  Vector axis;
  axis[least] = 1.0;
  return axis;
}

// The points seen along the axis, in the plane's own frame, times the magnitude.
std::vector<Vector2> AlongAxis(std::span<const Vector> p, const Vector& axis, Float magnitude) {
  Vector helper = std::abs(axis.x) < 0.9 ? Vector{1.0, 0.0, 0.0} : Vector{0.0, 1.0, 0.0};
  Vector t1 = Cross(axis, helper).GetNormalized();
  Vector t2 = Cross(axis, t1);
  std::vector<Vector2> projected(p.size());
  for (size_t v = 0; v < p.size(); ++v) {
    projected[v] = {Dot(p[v], t1) * magnitude, Dot(p[v], t2) * magnitude};
    if (!projected[v].IsFinite()) projected[v] = {};
  }
  return projected;
}

// The island's points on their mean plane (magnitude-scaled), and the log of its 3D area.
std::vector<Vector2> ProjectSurface(const MeshView& mesh, Island& island) {
  const Float magnitude = PointMagnitude(mesh, island);
  const std::vector<Vector> p = ScaledPoints(mesh, island, magnitude);
  Vector normal;
  Float area = 0.0;
  for (const auto& t : island.triangles) {
    Vector n = Cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
    normal += n;
    area += 0.5 * n.GetLength();
  }
  island.logArea3d = area > 0.0 ? std::log(area) + 2.0 * std::log(magnitude) : -kInf;
  const Vector axis = normal.GetNormalized();
  // No mean direction (a closed or folded piece): look along the axis of least extent.
  return AlongAxis(p, axis.GetLength() > 0.5 ? axis : LeastExtentAxis(p), magnitude);
}

// Signed and unsigned area of the triangles in frame units, before the size.
void MeasureUnitArea(Island& island) {
  std::vector<Vector2> unit(island.raw.size());
  for (size_t v = 0; v < unit.size(); ++v) unit[v] = island.frame.Unit(island.raw[v]);
  Float area = 0.0;
  Float absArea = 0.0;
  for (const auto& t : island.triangles) {
    const Float a = 0.5 * Orient(unit[t[0]], unit[t[1]], unit[t[2]]);
    area += a;
    absArea += std::abs(a);
  }
  island.unitArea = area;
  island.absUnitArea = absArea;
}

Float Median(std::vector<Float> values, Float fallback) {
  if (values.empty()) return fallback;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The charts of the previous layout: which one each polygon was in and how many polygons each had.
class PreviousCharts {
 public:
  PreviousCharts(const MeshView& mesh, std::span<const UvwRecord> previous, std::span<const Int32> selected)
      : chartOf_(static_cast<size_t>(mesh.polygonCount), -1) {
    for (const UvChart& chart : FindUvCharts(mesh, previous.data(), selected, nullptr)) {
      for (Int32 p : chart.polygons) chartOf_[p] = static_cast<Int32>(size_.size());
      size_.push_back(chart.polygons.size());
    }
  }

  // Whether the polygons were one chart of the previous layout, alone.
  bool WereOneChart(std::span<const Int32> polygons) const {
    const Int32 chart = chartOf_[polygons.front()];
    if (chart < 0 || size_[chart] != polygons.size()) return false;
    return std::all_of(polygons.begin(), polygons.end(), [&](Int32 p) { return chartOf_[p] == chart; });
  }

 private:
  std::vector<Int32> chartOf_;
  std::vector<size_t> size_;
};

// The island's corners where they are now and where the previous layout had them.
struct CornerPairs {
  std::vector<Vector2> from;
  std::vector<Vector2> to;
};

CornerPairs PairCorners(const MeshView& mesh, const Island& island, const UvwRecord* uvw,
                        std::span<const UvwRecord> previous) {
  CornerPairs pairs;
  for (Int32 p : island.polygons) {
    for (int c = 0; c < (mesh.polygons[p].IsTriangle() ? 3 : 4); ++c) {
      pairs.from.push_back({uvw[p][c].x, uvw[p][c].y});
      pairs.to.push_back({previous[p][c].x, previous[p][c].y});
    }
  }
  return pairs;
}

// p -> to + z (p - from), with z = re + i im a complex factor: a turn and a scale, no mirror.
struct Similarity {
  Vector2 from;
  Vector2 to;
  Float re = 0.0;
  Float im = 0.0;

  Vector2 operator()(const Vector2& p) const {
    const Vector2 a = p - from;
    return {to.x + re * a.x - im * a.y, to.y + im * a.x + re * a.y};
  }
};

// The centroids of the pairs' two sides; false when there are none, or a corner is not finite or
// was outside the square.
bool PairCentroids(const CornerPairs& pairs, Similarity& z) {
  const std::vector<Vector2>& from = pairs.from;
  const std::vector<Vector2>& to = pairs.to;
  bool inside = true;
  for (size_t k = 0; k < from.size(); ++k) {
    inside = inside && from[k].IsFinite() && to[k].IsFinite() && to[k].x >= 0.0 && to[k].x <= 1.0 && to[k].y >= 0.0 &&
             to[k].y <= 1.0;
    z.from += from[k];
    z.to += to[k];
  }
  if (!inside || from.empty()) return false;
  const Float count = static_cast<Float>(from.size());
  z.from = z.from / count;
  z.to = z.to / count;
  return true;
}

// The similarity that takes the current corners to the previous ones, by least squares about the
// centroids, when it lays every corner on its previous place; false otherwise.
bool FitSimilarity(const CornerPairs& pairs, Similarity& z) {
  if (!PairCentroids(pairs, z)) return false;
  Float norm = 0.0, extent = 0.0;
  for (size_t k = 0; k < pairs.from.size(); ++k) {
    const Vector2 a = pairs.from[k] - z.from;
    const Vector2 b = pairs.to[k] - z.to;
    z.re += Dot(a, b);
    z.im += Cross(a, b);
    norm += a.GetSquaredLength();
    extent = std::max({extent, std::abs(b.x), std::abs(b.y)});
  }
  if (!(norm > 0.0) || !(extent > 0.0)) return false;
  z.re /= norm;
  z.im /= norm;
  Float error = 0.0;
  for (size_t k = 0; k < pairs.from.size(); ++k) error = std::max(error, (z(pairs.from[k]) - pairs.to[k]).GetLength());
  return error <= 1e-6 * extent;
}

// The islands whose polygons formed one island of the previous layout, alone, and whose corners
// there are their current UVs moved by one similarity (no mirror) into the square: those keep
// their place. Sets kept[i] and returns the scale (UV units per shape unit) the previous layout
// gave them, the median over the kept ones; 0 when none is kept.
Float FindKeptIslands(const MeshView& mesh, std::span<const Int32> selected, const std::vector<Island>& islands,
                      const UvwRecord* uvw, std::span<const UvwRecord> previous, std::vector<char>& kept) {
  kept.assign(islands.size(), 0);
  const PreviousCharts charts(mesh, previous, selected);
  std::vector<Float> scales;
  for (size_t i = 0; i < islands.size(); ++i) {
    const Island& island = islands[i];
    if (island.relaid || island.point || !(island.frame.size > 0.0)) continue;
    if (!charts.WereOneChart(island.polygons)) continue;
    Similarity z;
    if (!FitSimilarity(PairCorners(mesh, island, uvw, previous), z)) continue;
    kept[i] = 1;
    // UV units per shape unit: |z| UV per raw length, raw length magnitude x extent per frame unit,
    // and a shape unit is 1 / size frame units.
    scales.push_back(std::hypot(z.re, z.im) * island.frame.magnitude * island.frame.extent / island.frame.size);
  }
  return Median(scales, 0.0);
}

// The polygons a layout of this selection writes: every one for an empty selection.
std::vector<Int32> SelectedPolygons(const MeshView& mesh, const Selection& polygons) {
  std::vector<Int32> selected;
  if (polygons.IsEmpty()) {
    selected.resize(static_cast<size_t>(std::max(mesh.polygonCount, 0)));
    for (Int32 p = 0; p < mesh.polygonCount; ++p) selected[p] = p;
  } else {
    for (Int32 p : polygons.GetIndices())
      if (p < mesh.polygonCount) selected.push_back(p);
  }
  return selected;
}

std::vector<Island> GatherIslands(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> selected) {
  std::vector<Island> islands;
  for (const UvChartMesh& chart : FindUvChartMeshes(mesh, uvw, selected, nullptr)) {
    Island island = GatherIsland(mesh, uvw, chart);
    if (!island.polygons.empty()) islands.push_back(std::move(island));
  }
  return islands;
}

// What measuring found across the islands.
struct IslandMeasures {
  Float typicalLogRatio = 0.0;  // median log of UV length per 3D length, over islands that have both
  Float majority = 0.0;         // sign of the UV orientation most islands have
};

// UV frame, UV area and 3D area of every island. An island whose UVs have no area, or any
// non-finite UV, is laid out again from its points projected onto their mean plane.
IslandMeasures MeasureIslands(const MeshView& mesh, std::vector<Island>& islands) {
  IslandMeasures measures;
  std::vector<Float> logRatios;
  for (Island& island : islands) {
    bool finite =
        std::all_of(island.vertexUv.begin(), island.vertexUv.end(), [](const Vector2& p) { return p.IsFinite(); });
    island.raw = std::move(island.vertexUv);
    island.frame = FrameOf(island.raw);
    MeasureUnitArea(island);
    const Float absArea = island.absUnitArea;
    if (finite && absArea > kFlatArea) {
      island.logArea3d = LogArea3d(mesh, island);
      measures.majority += island.unitArea > 0.0 ? 1.0 : -1.0;
      if (std::isfinite(island.logArea3d)) {
        Float logUvArea = std::log(absArea) + 2.0 * island.frame.LogExtent();
        logRatios.push_back(0.5 * (logUvArea - island.logArea3d));
      }
      continue;
    }
    island.relaid = true;
    island.raw = ProjectSurface(mesh, island);
    island.frame = FrameOf(island.raw);
    MeasureUnitArea(island);
    island.point = !(island.absUnitArea > kFlatArea);
  }
  measures.typicalLogRatio = Median(logRatios, 0.0);
  return measures;
}

// Sizes in one common unit: 3D length when equalizing, UV length otherwise. An island whose
// other measure is missing borrows the typical ratio of UV to 3D length. Returns the largest.
Float SizeIslands(std::vector<Island>& islands, const RealignOptions& options, const IslandMeasures& measures) {
  const Float typicalLogRatio = measures.typicalLogRatio;
  Float largestLogSize = -kInf;
  for (Island& island : islands) {
    if (island.point) continue;
    if (island.relaid) {
      // Mirror a re-laid island to the orientation most islands have.
      if ((measures.majority < 0.0) != (island.unitArea < 0.0)) {
        for (Vector2& p : island.raw) p.x = -p.x;
        island.frame = FrameOf(island.raw);
      }
      island.logSize = island.frame.LogExtent() + (options.equalize ? 0.0 : typicalLogRatio);
    } else if (!options.equalize) {
      island.logSize = island.frame.LogExtent();
    } else if (std::isfinite(island.logArea3d)) {
      island.logSize = 0.5 * (island.logArea3d - std::log(island.absUnitArea));
    } else {
      island.logSize = island.frame.LogExtent() - typicalLogRatio;
    }
    largestLogSize = std::max(largestLogSize, island.logSize);
  }
  return largestLogSize;
}

// The shapes to pack, one per island: its points in frame units, turned and sized relative to
// the largest island. Sets each island's size and turn; the triangles move into the shapes.
std::vector<PackShape> MakeShapes(std::vector<Island>& islands, const RealignOptions& options, Float largestLogSize) {
  std::vector<PackShape> shapes(islands.size());
  for (size_t i = 0; i < islands.size(); ++i) {
    Island& island = islands[i];
    PackShape& shape = shapes[i];
    if (island.point) {
      island.frame.size = 0.0;
      shape.points = {Vector2{}};
      continue;
    }
    island.frame.size = std::isfinite(largestLogSize) ? std::exp(island.logSize - largestLogSize) : 0.0;
    // The points in frame units, then turned and sized.
    shape.points.resize(island.raw.size());
    for (size_t v = 0; v < island.raw.size(); ++v) shape.points[v] = island.frame.Unit(island.raw[v]);
    if (!options.preserveOrientation) {
      // A lone island takes the turn that fills the square best; others their smallest rectangle.
      Float turn = islands.size() == 1 ? MinSquareTurn(shape.points) : MinAreaRectangleTurn(shape.points);
      island.frame.cosTurn = std::cos(turn);
      island.frame.sinTurn = std::sin(turn);
    }
    const IslandFrame& frame = island.frame;
    for (Vector2& p : shape.points) {
      p = {(frame.cosTurn * p.x - frame.sinTurn * p.y) * frame.size,
           (frame.sinTurn * p.x + frame.cosTurn * p.y) * frame.size};
    }
    shape.triangles = std::move(island.triangles);
  }
  return shapes;
}

// The one island left to pack takes the turn that fills the square best, and its stack turns with it.
void TurnLoneIsland(size_t lone, std::vector<Island>& islands, std::vector<PackShape>& shapes,
                    std::vector<StackMatch>& stacks) {
  const Float turn = MinSquareTurn(shapes[lone].points);
  const Float c = std::cos(turn);
  const Float t = std::sin(turn);
  for (Vector2& p : shapes[lone].points) p = {c * p.x - t * p.y, t * p.x + c * p.y};
  IslandFrame& frame = islands[lone].frame;
  const Float cosTurn = c * frame.cosTurn - t * frame.sinTurn;
  frame.sinTurn = t * frame.cosTurn + c * frame.sinTurn;
  frame.cosTurn = cosTurn;
  for (StackMatch& match : stacks) {
    if (match.base != static_cast<Int32>(lone)) continue;
    match.shift = {c * match.shift.x - t * match.shift.y, t * match.shift.x + c * match.shift.y};
    const Float cosMatch = c * match.cosTurn - t * match.sinTurn;
    match.sinTurn = t * match.cosTurn + c * match.sinTurn;
    match.cosTurn = cosMatch;
  }
}

// Stacking, islands of one shape lie on the first of them, which is packed with room for them
// all. Islands kept in place take no part, unless withKept (the kept layout is dropped after all).
std::vector<StackMatch> StackIslands(std::vector<Island>& islands, std::vector<PackShape>& shapes,
                                     const std::vector<char>& kept, bool withKept, const RealignOptions& options,
                                     RealignSummary* summary) {
  std::vector<char> take(islands.size(), 0);
  for (size_t i = 0; i < islands.size(); ++i)
    take[i] = !islands[i].point && (withKept || kept.empty() || !kept[i]) ? 1 : 0;
  std::vector<StackMatch> stacks = FindStacks(shapes, take, kStackTolerance);
  if (summary != nullptr) summary->stacked = 0;
  Int32 bases = 0;
  for (size_t i = 0; i < islands.size(); ++i) {
    const StackMatch& match = stacks[i];
    if (match.base < 0) {
      ++bases;
      continue;
    }
    if (summary != nullptr) ++summary->stacked;
    if (!(match.deviation > kStackCovered * islands[i].frame.size)) continue;
    PackShape& base = shapes[static_cast<size_t>(match.base)];
    const Int32 first = static_cast<Int32>(base.points.size());
    for (const Vector2& p : shapes[i].points) base.points.push_back(match.Apply(p));
    for (const auto& t : shapes[i].triangles) base.triangles.push_back({first + t[0], first + t[1], first + t[2]});
  }
  if (bases == 1 && islands.size() > 1 && !options.preserveOrientation) {
    size_t lone = 0;
    while (stacks[lone].base >= 0 || islands[lone].point) ++lone;
    TurnLoneIsland(lone, islands, shapes, stacks);
  }
  return stacks;
}

// The islands that keep their place become obstacles at their previous corners, and the others
// (those not stacked on another) are packed into the room left at the kept scale. False, with
// packed unchanged, when they do not fit.
bool PackAroundKept(const MeshView& mesh, const std::vector<Island>& islands, const std::vector<PackShape>& shapes,
                    const std::vector<char>& kept, const std::vector<StackMatch>& stacks, const RealignOptions& options,
                    const PackOptions& pack, Float keptScale, PackResult& packed) {
  std::vector<PackShape> obstacles;
  std::vector<PackShape> fresh;
  std::vector<size_t> freshIsland;
  for (size_t i = 0; i < islands.size(); ++i) {
    if (!kept[i]) {
      if (stacks[i].base >= 0) continue;
      fresh.push_back(shapes[i]);
      freshIsland.push_back(i);
      continue;
    }
    PackShape& obstacle = obstacles.emplace_back();
    for (size_t k = 0; k < islands[i].polygons.size(); ++k) {
      const Int32 p = islands[i].polygons[k];
      const Int32 base = static_cast<Int32>(obstacle.points.size());
      const int corners = mesh.polygons[p].IsTriangle() ? 3 : 4;
      for (int c = 0; c < corners; ++c) {
        obstacle.points.push_back({options.previousLayout[p][c].x, options.previousLayout[p][c].y});
      }
      obstacle.triangles.push_back({base, base + 1, base + 2});
      if (!mesh.polygons[p].IsTriangle()) obstacle.triangles.push_back({base, base + 2, base + 3});
    }
  }
  PackOptions around = pack;
  around.scale = keptScale;
  around.obstacles = obstacles;
  const PackResult placedFresh = PackIslands(fresh, around);
  if (!placedFresh.fitted) return false;
  packed.scale = keptScale;
  packed.spacing = placedFresh.spacing;
  packed.placements.assign(islands.size(), PackPlacement{});
  for (size_t j = 0; j < fresh.size(); ++j) packed.placements[freshIsland[j]] = placedFresh.placements[j];
  return true;
}

// Packs every island not stacked on another; their shapes are moved out. False when they do not
// fit (only at a fixed scale).
bool PackAll(std::vector<PackShape>& shapes, const std::vector<StackMatch>& stacks, const PackOptions& pack,
             PackResult& packed) {
  std::vector<PackShape> alone;
  std::vector<size_t> aloneIsland;
  for (size_t i = 0; i < shapes.size(); ++i) {
    if (stacks[i].base >= 0) continue;
    alone.push_back(std::move(shapes[i]));
    aloneIsland.push_back(i);
  }
  PackResult placedAlone = PackIslands(alone, pack);
  if (!placedAlone.fitted) return false;
  packed.scale = placedAlone.scale;
  packed.spacing = placedAlone.spacing;
  packed.placements.assign(shapes.size(), PackPlacement{});
  for (size_t j = 0; j < aloneIsland.size(); ++j) packed.placements[aloneIsland[j]] = placedAlone.placements[j];
  return true;
}

// A stacked island's raw positions go to its shape, onto its base's shape, then where the base's
// shape went.
Affine StackedMap(const IslandFrame& frame, const StackMatch& stack, const PackPlacement& at, Float scale) {
  // raw -> shape: size rotation (raw / magnitude - centre) / extent.
  Affine shape;
  const Float k = frame.size / frame.extent;
  const Float unit = k / frame.magnitude;
  shape.xx = unit * frame.cosTurn;
  shape.xy = -unit * frame.sinTurn;
  shape.yx = unit * frame.sinTurn;
  shape.yy = unit * frame.cosTurn;
  shape.shift = {-k * (frame.cosTurn * frame.centre.x - frame.sinTurn * frame.centre.y),
                 -k * (frame.sinTurn * frame.centre.x + frame.cosTurn * frame.centre.y)};
  // shape -> the base's shape.
  Affine onto;
  const Float flip = stack.mirrored ? -1.0 : 1.0;
  onto.xx = flip * stack.cosTurn;
  onto.xy = -stack.sinTurn;
  onto.yx = flip * stack.sinTurn;
  onto.yy = stack.cosTurn;
  onto.shift = stack.shift;
  // The base's shape -> the square.
  Affine placed;
  const Float cf = std::cos(at.fineTurn);
  const Float sf = std::sin(at.fineTurn);
  const Vector2 ex = QuarterTurn({scale * cf, scale * sf}, at.quarterTurns);
  const Vector2 ey = QuarterTurn({-scale * sf, scale * cf}, at.quarterTurns);
  placed.xx = ex.x;
  placed.yx = ex.y;
  placed.xy = ey.x;
  placed.yy = ey.y;
  placed.shift = at.offset;
  return Compose(placed, Compose(onto, shape));
}

// An island packed itself: the columns of the linear part are the images of the unit vectors of
// frame units, turned by the frame's turn and the placement's finer turn, then its quarter turns.
Affine PlacedMap(const IslandFrame& frame, const PackPlacement& at, Float scale) {
  Affine m;
  const Float k = scale * frame.size;
  Float cosTurn = frame.cosTurn;
  Float sinTurn = frame.sinTurn;
  if (at.fineTurn != 0.0) {
    const Float cf = std::cos(at.fineTurn);
    const Float sf = std::sin(at.fineTurn);
    cosTurn = cf * frame.cosTurn - sf * frame.sinTurn;
    sinTurn = sf * frame.cosTurn + cf * frame.sinTurn;
  }
  const Vector2 ex = QuarterTurn({k * cosTurn, k * sinTurn}, at.quarterTurns);
  const Vector2 ey = QuarterTurn({-k * sinTurn, k * cosTurn}, at.quarterTurns);
  const Float unit = 1.0 / (frame.magnitude * frame.extent);
  m.xx = ex.x * unit;
  m.yx = ex.y * unit;
  m.xy = ey.x * unit;
  m.yy = ey.y * unit;
  const Float cx = frame.centre.x / frame.extent;
  const Float cy = frame.centre.y / frame.extent;
  m.shift = {at.offset.x - ex.x * cx - ey.x * cy, at.offset.y - ex.y * cx - ey.y * cy};
  return m;
}

// Frame, turn, scale and shift of each island folded into one affine map of its raw positions:
// p = offset + scale turn(size rotation (raw / magnitude - centre) / extent).
std::vector<Affine> IslandMaps(const std::vector<Island>& islands, const std::vector<StackMatch>& stacks,
                               const PackResult& packed) {
  std::vector<Affine> maps(islands.size());
  for (size_t i = 0; i < islands.size(); ++i) {
    const IslandFrame& frame = islands[i].frame;
    const StackMatch& stack = stacks[i];
    const PackPlacement& at = packed.placements[stack.base < 0 ? i : static_cast<size_t>(stack.base)];
    maps[i].shift = at.offset;
    if (!(frame.extent > 0.0)) continue;
    maps[i] = stack.base >= 0 ? StackedMap(frame, stack, at, packed.scale) : PlacedMap(frame, at, packed.scale);
  }
  return maps;
}

// Where each corner of the laid-out islands goes, before the layout is scaled to the square:
// each corner from its own UV, so corners that differ by less than the joining tolerance keep
// their difference. A corner without a finite UV goes where its island (or the island it lies
// on) was placed.
class CornerPlaces {
 public:
  CornerPlaces(const std::vector<Island>& islands, const UvwRecord* uvw, const std::vector<StackMatch>& stacks,
               const PackResult& packed)
      : islands_(islands), uvw_(uvw), stacks_(stacks), packed_(packed), maps_(IslandMaps(islands, stacks, packed)) {}

  // Corner `corner` of polygon k of island i.
  Vector2 operator()(size_t i, size_t k, int corner) const {
    const Vector2 raw = Raw(islands_[i], k, corner);
    const Vector2 p = raw.IsFinite() ? maps_[i](raw) : Anchor(i);
    return p.IsFinite() ? p : Anchor(i);
  }

 private:
  Vector2 Anchor(size_t i) const {
    return packed_.placements[stacks_[i].base < 0 ? i : static_cast<size_t>(stacks_[i].base)].offset;
  }
  Vector2 Raw(const Island& island, size_t k, int corner) const {
    if (island.relaid) return island.raw[island.corners[k][corner]];
    const Vector& uv = uvw_[island.polygons[k]][corner];
    return Vector2{uv.x, uv.y};
  }

  const std::vector<Island>& islands_;
  const UvwRecord* uvw_;
  const std::vector<StackMatch>& stacks_;
  const PackResult& packed_;
  std::vector<Affine> maps_;
};

// The box around the placed corners of the islands not kept.
void PlacedBounds(const MeshView& mesh, const std::vector<Island>& islands, const std::vector<char>& kept,
                  const CornerPlaces& placed, Vector2& lo, Vector2& hi) {
  lo = {kInf, kInf};
  hi = {-kInf, -kInf};
  for (size_t i = 0; i < islands.size(); ++i) {
    const Island& island = islands[i];
    if (kept[i]) continue;
    for (size_t k = 0; k < island.polygons.size(); ++k) {
      const int corners = mesh.polygons[island.polygons[k]].IsTriangle() ? 3 : 4;
      for (int c = 0; c < corners; ++c) {
        const Vector2 p = placed(i, k, c);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
      }
    }
  }
}

// Writes every corner: kept islands at their previous places, the others placed, moved from lo to
// the margin and scaled by ku, kv.
void WriteCorners(const MeshView& mesh, const std::vector<Island>& islands, const std::vector<char>& kept,
                  const CornerPlaces& placed, const RealignOptions& options, const Vector2& lo, Float margin, Float ku,
                  Float kv, UvwRecord* uvw) {
  for (size_t i = 0; i < islands.size(); ++i) {
    const Island& island = islands[i];
    for (size_t k = 0; k < island.polygons.size(); ++k) {
      UvwRecord& record = uvw[island.polygons[k]];
      const int corners = mesh.polygons[island.polygons[k]].IsTriangle() ? 3 : 4;
      if (kept[i]) {
        for (int c = 0; c < corners; ++c) {
          record[c].x = options.previousLayout[island.polygons[k]][c].x;
          record[c].y = options.previousLayout[island.polygons[k]][c].y;
        }
        continue;
      }
      for (int c = 0; c < corners; ++c) {
        const Vector2 p = placed(i, k, c);
        Float u = std::clamp(margin + (p.x - lo.x) * ku, 0.0, 1.0);
        Float v = std::clamp(margin + (p.y - lo.y) * kv, 0.0, 1.0);
        record[c].x = std::isfinite(u) ? u : margin;
        record[c].y = std::isfinite(v) ? v : margin;
      }
    }
  }
}

bool LayOut(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, UvwRecord* uvw,
            RealignSummary* summary) {
  if (summary != nullptr) *summary = RealignSummary{};
  if (uvw == nullptr) return false;
  const std::vector<Int32> selected = SelectedPolygons(mesh, polygons);
  if (selected.empty() || mesh.points == nullptr || mesh.polygons == nullptr) return true;

  std::vector<Island> islands = GatherIslands(mesh, uvw, selected);
  if (islands.empty()) return true;
  const IslandMeasures measures = MeasureIslands(mesh, islands);
  const Float largestLogSize = SizeIslands(islands, options, measures);
  std::vector<PackShape> shapes = MakeShapes(islands, options, largestLogSize);

  PackOptions pack;
  pack.spacing = options.spacing;
  pack.quarterTurns = !options.preserveOrientation && options.quarterTurns;
  pack.footprint = options.packer != 1;
  pack.effort = options.effort;
  // At a fixed density a shape unit is the largest island's 3D unit, which is that many UV units.
  const bool fixedDensity = options.texelDensity > 0.0 && options.equalize && std::isfinite(largestLogSize);
  if (fixedDensity) pack.scale = options.texelDensity * std::exp(largestLogSize);
  // Keeping the layout, the islands unchanged since the last Realign stay where they are and the
  // others go into the room left, at the same scale; when they do not fit, everything is laid anew.
  std::vector<char> kept;
  const Float keptScale = options.previousLayout.size() >= static_cast<size_t>(mesh.polygonCount)
                              ? FindKeptIslands(mesh, selected, islands, uvw, options.previousLayout, kept)
                              : 0.0;
  std::vector<StackMatch> stacks(islands.size());
  // The shapes and frames before stacking, for stacking again without the kept layout.
  std::vector<PackShape> unstacked;
  std::vector<IslandFrame> unstackedFrames;
  if (options.stackSimilar) {
    if (keptScale > 0.0) {
      unstacked = shapes;
      for (const Island& island : islands) unstackedFrames.push_back(island.frame);
    }
    stacks = StackIslands(islands, shapes, kept, false, options, summary);
  }

  PackResult packed;
  bool keeping = keptScale > 0.0 && std::isfinite(keptScale) &&
                 PackAroundKept(mesh, islands, shapes, kept, stacks, options, pack, keptScale, packed);
  if (!keeping) {
    kept.assign(islands.size(), 0);
    if (!unstacked.empty()) {
      shapes = std::move(unstacked);
      for (size_t i = 0; i < islands.size(); ++i) islands[i].frame = unstackedFrames[i];
      stacks = StackIslands(islands, shapes, kept, true, options, summary);
    }
    if (!PackAll(shapes, stacks, pack, packed)) {
      if (summary != nullptr) *summary = RealignSummary{};
      return false;
    }
  }

  const CornerPlaces placed(islands, uvw, stacks, packed);
  Vector2 lo;
  Vector2 hi;
  PlacedBounds(mesh, islands, kept, placed, lo, hi);
  // Scale the layout up from its low corner until it reaches the far edge: uniformly, or in u and
  // v apart when stretching to fit. Growing never brings islands closer.
  const Float margin = 0.5 * packed.spacing;
  const Float room = 1.0 - 2.0 * margin;
  Float ku = hi.x - lo.x > 0.0 ? room / (hi.x - lo.x) : 1.0;
  Float kv = hi.y - lo.y > 0.0 ? room / (hi.y - lo.y) : 1.0;
  if (!options.stretchToFit) ku = kv = std::min(ku, kv);
  if (fixedDensity) ku = kv = 1.0;  // the density holds; the layout only moves to the corner
  if (keeping) {
    // Places beside kept islands are final.
    ku = kv = 1.0;
    lo = {margin, margin};
  }
  WriteCorners(mesh, islands, kept, placed, options, lo, margin, ku, kv, uvw);
  return true;
}

}  // namespace

// The last layout made while a memory scope lives, with everything it was made from.
class RealignMemory {
 public:
  bool Take(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, UvwRecord* uvw,
            RealignSummary* summary) {
    if (!filled_ || !Same(mesh, polygons, options, uvw)) return false;
    for (std::size_t i = 0; i < selected_.size(); ++i) uvw[selected_[i]] = output_[i];
    if (summary != nullptr) *summary = summary_;
    ++reused_;
    return true;
  }

  // Copies the inputs before the layout is made; Keep then records its output.
  void Capture(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, const UvwRecord* uvw) {
    filled_ = false;
    try {
      points_.assign(mesh.points, mesh.points + std::max<Int32>(mesh.pointCount, 0));
      polygons_.assign(mesh.polygons, mesh.polygons + std::max<Int32>(mesh.polygonCount, 0));
      selected_ = Selected(mesh, polygons);
      input_.clear();
      input_.reserve(selected_.size());
      for (Int32 p : selected_) input_.push_back(uvw[p]);
      options_ = options;
      previous_.assign(options.previousLayout.begin(), options.previousLayout.end());
      options_.previousLayout = previous_;
      captured_ = true;
    } catch (const std::bad_alloc&) {
      Clear();
    }
  }

  void Keep(const UvwRecord* uvw, const RealignSummary& summary) {
    if (!captured_) return;
    summary_ = summary;
    try {
      output_.clear();
      output_.reserve(selected_.size());
      for (Int32 p : selected_) output_.push_back(uvw[p]);
      filled_ = true;
    } catch (const std::bad_alloc&) {
      Clear();
    }
  }

  void Clear() {
    filled_ = captured_ = false;
    points_ = {};
    polygons_ = {};
    selected_ = {};
    input_ = {};
    output_ = {};
    previous_ = {};
  }

  Int64 Reused() const { return reused_; }

 private:
  // The polygons a layout of this selection writes: every one for an empty selection.
  static std::vector<Int32> Selected(const MeshView& mesh, const Selection& polygons) {
    return SelectedPolygons(mesh, polygons);
  }

  // Every option is compared: one added to RealignOptions changes its size and stops the build
  // here until it is compared too.
  static_assert(sizeof(RealignOptions) == 72);
  bool Same(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, const UvwRecord* uvw) const {
    const RealignOptions& o = options_;
    if (o.preserveOrientation != options.preserveOrientation || o.stretchToFit != options.stretchToFit ||
        !SameBits(o.spacing, options.spacing) || o.equalize != options.equalize || !SameBits(o.effort, options.effort) ||
        o.packer != options.packer || o.quarterTurns != options.quarterTurns || o.stackSimilar != options.stackSimilar ||
        !SameBits(o.texelDensity, options.texelDensity) || !SameRecords(previous_, options.previousLayout)) {
      return false;
    }
    if (mesh.pointCount != static_cast<Int32>(points_.size()) ||
        mesh.polygonCount != static_cast<Int32>(polygons_.size()) || mesh.points == nullptr ||
        mesh.polygons == nullptr) {
      return false;
    }
    if (std::memcmp(mesh.points, points_.data(), points_.size() * sizeof(Vector)) != 0 ||
        std::memcmp(mesh.polygons, polygons_.data(), polygons_.size() * sizeof(Polygon)) != 0) {
      return false;
    }
    if (Selected(mesh, polygons) != selected_) return false;
    for (std::size_t i = 0; i < selected_.size(); ++i) {
      if (std::memcmp(&uvw[selected_[i]], &input_[i], sizeof(UvwRecord)) != 0) return false;
    }
    return true;
  }

  static bool SameBits(Float a, Float b) { return std::memcmp(&a, &b, sizeof(Float)) == 0; }
  static bool SameRecords(std::span<const UvwRecord> a, std::span<const UvwRecord> b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(UvwRecord)) == 0);
  }

  bool captured_ = false;
  bool filled_ = false;
  std::vector<Vector> points_;
  std::vector<Polygon> polygons_;
  std::vector<Int32> selected_;
  std::vector<UvwRecord> input_;
  std::vector<UvwRecord> output_;
  std::vector<UvwRecord> previous_;
  RealignOptions options_;
  RealignSummary summary_;
  Int64 reused_ = 0;
};

namespace {

std::vector<RealignMemory*>& Memories() {
  static std::vector<RealignMemory*> memories;
  return memories;
}

}  // namespace

bool RealignUvs(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, UvwRecord* uvw,
                RealignSummary* summary) {
  RealignMemory* memory = Memories().empty() || uvw == nullptr ? nullptr : Memories().back();
  if (memory == nullptr) return LayOut(mesh, polygons, options, uvw, summary);
  if (memory->Take(mesh, polygons, options, uvw, summary)) return true;
  memory->Capture(mesh, polygons, options, uvw);
  RealignSummary done;
  const bool ok = LayOut(mesh, polygons, options, uvw, &done);
  if (ok) memory->Keep(uvw, done);
  else memory->Clear();
  if (summary != nullptr) *summary = done;
  return ok;
}

RealignMemoryScope::RealignMemoryScope() : memory_(std::make_unique<RealignMemory>()) {
  Memories().push_back(memory_.get());
}

RealignMemoryScope::~RealignMemoryScope() {
  std::vector<RealignMemory*>& memories = Memories();
  memories.erase(std::remove(memories.begin(), memories.end(), memory_.get()), memories.end());
}

Int64 RealignMemoryScope::GetReused() const {
  return memory_->Reused();
}

}  // namespace host
