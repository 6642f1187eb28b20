#include "host/uv/realign.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "host/uv/charts.h"
#include "host/uv/pack_islands.h"

namespace host {
namespace {

constexpr Float kInf = std::numeric_limits<Float>::infinity();

// Below this area, in units of the island's squared extent, an island has no usable UV area.
constexpr Float kFlatArea = 1e-12;

bool IsFinite(const PackPoint& p) {
  return std::isfinite(p.x) && std::isfinite(p.y);
}

// Power of two at or above the largest finite magnitude, so that values divided by it lie in
// [-1, 1] and their differences and products cannot overflow.
Float MagnitudeOf(std::span<const Float> values) {
  Float largest = 0.0;
  for (Float v : values)
    if (std::isfinite(v)) largest = std::max(largest, std::abs(v));
  if (!(largest > 0.0)) return 1.0;
  int exponent = 0;
  std::frexp(largest, &exponent);
  return std::ldexp(1.0, exponent);
}

Float SignedArea(const PackPoint& a, const PackPoint& b, const PackPoint& c) {
  return 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
}

// The similarity that takes raw positions of one island (UVs, or projected points) into its own
// frame: centred, its larger extent 1, turned, then scaled by its size relative to the largest.
struct IslandFrame {
  Float magnitude = 1.0;  // raw / magnitude lies in [-1, 1]
  PackPoint centre;       // magnitude units
  Float extent = 0.0;     // larger side of the bounding box, magnitude units; 0 = a point
  Float cosTurn = 1.0;
  Float sinTurn = 0.0;
  Float size = 0.0;  // relative size, 0..1

  PackPoint Unit(const PackPoint& raw) const {
    if (!(extent > 0.0) || !IsFinite(raw)) return {};
    return {(raw.x / magnitude - centre.x) / extent, (raw.y / magnitude - centre.y) / extent};
  }
  PackPoint Apply(const PackPoint& raw) const {
    PackPoint u = Unit(raw);
    return {(cosTurn * u.x - sinTurn * u.y) * size, (sinTurn * u.x + cosTurn * u.y) * size};
  }
  // log of the raw length of one frame unit.
  Float LogExtent() const { return extent > 0.0 ? std::log(extent) + std::log(magnitude) : -kInf; }
};

IslandFrame FrameOf(std::span<const PackPoint> raw) {
  IslandFrame frame;
  std::vector<Float> values;
  values.reserve(raw.size() * 2);
  for (const PackPoint& p : raw) {
    values.push_back(p.x);
    values.push_back(p.y);
  }
  frame.magnitude = MagnitudeOf(values);
  PackPoint lo{kInf, kInf};
  PackPoint hi{-kInf, -kInf};
  for (const PackPoint& p : raw) {
    if (!IsFinite(p)) continue;
    PackPoint q{p.x / frame.magnitude, p.y / frame.magnitude};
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
  std::vector<PackPoint> vertexUv;              // UV per vertex
  std::vector<std::array<Int32, 3>> triangles;  // a-b-c and a-c-d, in vertices
  bool relaid = false;                          // UVs unusable: laid out again from the points
  bool point = false;                           // no area in UV nor in 3D: collapses to a point
  std::vector<PackPoint> raw;                   // per vertex: the UV, or the projected point when relaid
  IslandFrame frame;
  Float unitArea = 0.0;     // signed area of the triangles in frame units, before the size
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

// The island's points on their mean plane (magnitude-scaled), and the log of its 3D area.
std::vector<PackPoint> ProjectSurface(const MeshView& mesh, Island& island) {
  const size_t count = island.vertexPoint.size();
  std::vector<Float> values;
  values.reserve(count * 3);
  for (Int32 point : island.vertexPoint) {
    const Vector& p = mesh.points[point];
    values.insert(values.end(), {p.x, p.y, p.z});
  }
  const Float magnitude = MagnitudeOf(values);
  std::vector<Vector> p(count);
  for (size_t v = 0; v < count; ++v) {
    Vector q = mesh.points[island.vertexPoint[v]] / magnitude;
    p[v] = q.IsFinite() ? q : Vector{};
  }
  Vector normal;
  Float area = 0.0;
  for (const auto& t : island.triangles) {
    Vector n = Cross(p[t[1]] - p[t[0]], p[t[2]] - p[t[0]]);
    normal += n;
    area += 0.5 * n.GetLength();
  }
  island.logArea3d = area > 0.0 ? std::log(area) + 2.0 * std::log(magnitude) : -kInf;

  Vector axis = normal.GetNormalized();
  if (!(axis.GetLength() > 0.5)) {
    // No mean direction (a closed or folded piece): look along the axis of least extent.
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
    axis = Vector{};
    axis[least] = 1.0;
  }
  Vector helper = std::abs(axis.x) < 0.9 ? Vector{1.0, 0.0, 0.0} : Vector{0.0, 1.0, 0.0};
  Vector t1 = Cross(axis, helper).GetNormalized();
  Vector t2 = Cross(axis, t1);
  std::vector<PackPoint> projected(count);
  for (size_t v = 0; v < count; ++v) {
    projected[v] = {Dot(p[v], t1) * magnitude, Dot(p[v], t2) * magnitude};
    if (!IsFinite(projected[v])) projected[v] = {};
  }
  return projected;
}

Float UnitArea(const Island& island) {
  Float area = 0.0;
  for (const auto& t : island.triangles) {
    area += SignedArea(island.frame.Unit(island.raw[t[0]]), island.frame.Unit(island.raw[t[1]]),
                       island.frame.Unit(island.raw[t[2]]));
  }
  return area;
}

Float AbsUnitArea(const Island& island) {
  Float area = 0.0;
  for (const auto& t : island.triangles) {
    area += std::abs(SignedArea(island.frame.Unit(island.raw[t[0]]), island.frame.Unit(island.raw[t[1]]),
                                island.frame.Unit(island.raw[t[2]])));
  }
  return area;
}

Float Median(std::vector<Float> values, Float fallback) {
  if (values.empty()) return fallback;
  auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

bool RealignUvs(const MeshView& mesh, const Selection& polygons, const RealignOptions& options, UvwRecord* uvw) {
  if (uvw == nullptr) return false;
  std::vector<Int32> selected;
  if (polygons.IsEmpty()) {
    selected.resize(static_cast<size_t>(std::max(mesh.polygonCount, 0)));
    for (Int32 p = 0; p < mesh.polygonCount; ++p) selected[p] = p;
  } else {
    for (Int32 p : polygons.GetIndices())
      if (p < mesh.polygonCount) selected.push_back(p);
  }
  if (selected.empty() || mesh.points == nullptr || mesh.polygons == nullptr) return true;

  std::vector<Island> islands;
  for (const UvChartMesh& chart : FindUvChartMeshes(mesh, uvw, selected, nullptr)) {
    Island island = GatherIsland(mesh, uvw, chart);
    if (!island.polygons.empty()) islands.push_back(std::move(island));
  }
  if (islands.empty()) return true;

  // UV frame, UV area and 3D area of every island. An island whose UVs have no area, or any
  // non-finite UV, is laid out again from its points projected onto their mean plane.
  std::vector<Float> logRatios;  // log of UV length per 3D length, over islands that have both
  Float majority = 0.0;          // sign of the UV orientation most islands have
  for (Island& island : islands) {
    std::vector<PackPoint> projected = ProjectSurface(mesh, island);
    bool finite = std::all_of(island.vertexUv.begin(), island.vertexUv.end(), IsFinite);
    island.raw = island.vertexUv;
    island.frame = FrameOf(island.raw);
    island.unitArea = UnitArea(island);
    Float absArea = AbsUnitArea(island);
    if (finite && absArea > kFlatArea) {
      majority += island.unitArea > 0.0 ? 1.0 : -1.0;
      if (std::isfinite(island.logArea3d)) {
        Float logUvArea = std::log(absArea) + 2.0 * island.frame.LogExtent();
        logRatios.push_back(0.5 * (logUvArea - island.logArea3d));
      }
      continue;
    }
    island.relaid = true;
    island.raw = std::move(projected);
    island.frame = FrameOf(island.raw);
    island.unitArea = UnitArea(island);
    island.point = !(AbsUnitArea(island) > kFlatArea);
  }
  const Float typicalLogRatio = Median(logRatios, 0.0);

  // Sizes in one common unit: 3D length when equalizing, UV length otherwise. An island whose
  // other measure is missing borrows the typical ratio of UV to 3D length.
  Float largestLogSize = -kInf;
  for (Island& island : islands) {
    if (island.point) continue;
    if (island.relaid) {
      // Mirror a re-laid island to the orientation most islands have.
      if ((majority < 0.0) != (island.unitArea < 0.0)) {
        for (PackPoint& p : island.raw) p.x = -p.x;
        island.frame = FrameOf(island.raw);
      }
      island.logSize = island.frame.LogExtent() + (options.equalize ? 0.0 : typicalLogRatio);
    } else if (!options.equalize) {
      island.logSize = island.frame.LogExtent();
    } else if (std::isfinite(island.logArea3d)) {
      island.logSize = 0.5 * (island.logArea3d - std::log(AbsUnitArea(island)));
    } else {
      island.logSize = island.frame.LogExtent() - typicalLogRatio;
    }
    largestLogSize = std::max(largestLogSize, island.logSize);
  }

  std::vector<PackShape> shapes(islands.size());
  for (size_t i = 0; i < islands.size(); ++i) {
    Island& island = islands[i];
    PackShape& shape = shapes[i];
    if (island.point) {
      island.frame.size = 0.0;
      shape.points = {PackPoint{}};
      continue;
    }
    island.frame.size = std::isfinite(largestLogSize) ? std::exp(island.logSize - largestLogSize) : 0.0;
    if (!options.preserveOrientation) {
      std::vector<PackPoint> unit(island.raw.size());
      for (size_t v = 0; v < unit.size(); ++v) unit[v] = island.frame.Unit(island.raw[v]);
      Float turn = MinAreaRectangleTurn(unit);
      island.frame.cosTurn = std::cos(turn);
      island.frame.sinTurn = std::sin(turn);
    }
    shape.points.resize(island.raw.size());
    for (size_t v = 0; v < island.raw.size(); ++v) shape.points[v] = island.frame.Apply(island.raw[v]);
    shape.triangles = island.triangles;
  }

  PackOptions pack;
  pack.spacing = options.spacing;
  pack.quarterTurns = !options.preserveOrientation && options.quarterTurns;
  pack.footprint = options.packer != 1;
  pack.effort = options.effort;
  const PackResult packed = PackIslands(shapes, pack);

  // Final positions per corner (each corner from its own UV, so corners that differ by less than
  // the joining tolerance keep their difference).
  auto place = [&](size_t i, const PackPoint& raw) {
    const PackPlacement& at = packed.placements[i];
    PackPoint p = QuarterTurn(islands[i].frame.Apply(raw), at.quarterTurns);
    return PackPoint{at.offset.x + packed.scale * p.x, at.offset.y + packed.scale * p.y};
  };
  auto rawOf = [&](const Island& island, size_t k, int corner) {
    if (island.relaid) return island.raw[island.corners[k][corner]];
    const Vector& uv = uvw[island.polygons[k]][corner];
    return PackPoint{uv.x, uv.y};
  };
  PackPoint lo{kInf, kInf};
  PackPoint hi{-kInf, -kInf};
  std::vector<std::vector<std::array<PackPoint, 4>>> placed(islands.size());
  for (size_t i = 0; i < islands.size(); ++i) {
    const Island& island = islands[i];
    placed[i].resize(island.polygons.size());
    for (size_t k = 0; k < island.polygons.size(); ++k) {
      const int corners = mesh.polygons[island.polygons[k]].IsTriangle() ? 3 : 4;
      for (int c = 0; c < corners; ++c) {
        PackPoint p = place(i, rawOf(island, k, c));
        if (!IsFinite(p)) p = packed.placements[i].offset;
        placed[i][k][c] = p;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
      }
    }
  }

  // Scale the layout up from its low corner until it reaches the far edge: uniformly, or in u and
  // v apart when stretching to fit. Growing never brings islands closer.
  const Float margin = packed.spacing;
  const Float room = 1.0 - 2.0 * margin;
  Float ku = hi.x - lo.x > 0.0 ? room / (hi.x - lo.x) : 1.0;
  Float kv = hi.y - lo.y > 0.0 ? room / (hi.y - lo.y) : 1.0;
  if (!options.stretchToFit) ku = kv = std::min(ku, kv);
  for (size_t i = 0; i < islands.size(); ++i) {
    const Island& island = islands[i];
    for (size_t k = 0; k < island.polygons.size(); ++k) {
      UvwRecord& record = uvw[island.polygons[k]];
      const int corners = mesh.polygons[island.polygons[k]].IsTriangle() ? 3 : 4;
      for (int c = 0; c < corners; ++c) {
        const PackPoint& p = placed[i][k][c];
        Float u = std::clamp(margin + (p.x - lo.x) * ku, 0.0, 1.0);
        Float v = std::clamp(margin + (p.y - lo.y) * kv, 0.0, 1.0);
        record[c].x = std::isfinite(u) ? u : margin;
        record[c].y = std::isfinite(v) ? v : margin;
      }
    }
  }
  return true;
}

}  // namespace host
