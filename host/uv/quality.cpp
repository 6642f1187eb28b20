#include "host/uv/quality.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/core/vector2.h"
#include "host/core/workers.h"
#include "host/uv/internal/charts.h"
#include "host/uv/internal/quadsplit.h"

namespace host {
namespace {

constexpr Float kInf = std::numeric_limits<Float>::infinity();
constexpr Float kMaxFloat = std::numeric_limits<Float>::max();

// A triangle is degenerate when its area is below this share of its longest edge squared.
constexpr Float kFlatShare = 1e-12;

// One triangle measured in a scale-free way: areas as logs, edges normalized by the longest one.
struct TriangleMeasure {
  // Starts true so that every early return from Measure reports a degenerate triangle; only the
  // full path clears it.
  bool degenerate = true;
  Float sign = 0.0;  // sign of the UV area
  Float logUvArea = -kInf;
  Float logArea3d = -kInf;
  Float stretchRatio = 1.0;  // sigma1 / sigma2
};

TriangleMeasure Measure(const Vector p[3], const Vector2 uv[3]) {
  TriangleMeasure m;
  Vector e1 = p[1] - p[0];
  Vector e2 = p[2] - p[0];
  Vector e3 = p[2] - p[1];
  Float length3d = std::sqrt(std::max({e1.GetSquaredLength(), e2.GetSquaredLength(), e3.GetSquaredLength()}));
  Vector2 w1 = uv[1] - uv[0];
  Vector2 w2 = uv[2] - uv[0];
  const Vector2 w3 = uv[2] - uv[1];
  Float lengthUv = std::sqrt(std::max({w1.GetSquaredLength(), w2.GetSquaredLength(), w3.GetSquaredLength()}));
  if (!(length3d > 0.0) || !(lengthUv > 0.0) || !std::isfinite(length3d) || !std::isfinite(lengthUv)) return m;
  e1 = e1 / length3d;
  e2 = e2 / length3d;
  w1 = w1 / lengthUv;
  w2 = w2 / lengthUv;
  Float area3d = 0.5 * Cross(e1, e2).GetLength();
  Float areaUv = 0.5 * Cross(w1, w2);
  if (!(area3d > kFlatShare) || !(std::abs(areaUv) > kFlatShare)) return m;

  // The 3D triangle in a frame of its own plane: q1 = (|e1|, 0), q2 = (e2.x', e2.y').
  Float l1 = e1.GetLength();
  Vector xAxis = e1 / l1;
  Vector yAxis = Cross(Cross(e1, e2), e1).GetNormalized();
  Float q2x = Dot(e2, xAxis);
  Float q2y = Dot(e2, yAxis);
  // J = [w1 w2] [q1 q2]^-1, with [q1 q2] = [[l1, q2x], [0, q2y]].
  Float inv00 = 1.0 / l1;
  Float inv01 = -q2x / (l1 * q2y);
  Float inv11 = 1.0 / q2y;
  Float a = w1.x * inv00;
  Float b = w1.x * inv01 + w2.x * inv11;
  Float c = w1.y * inv00;
  Float d = w1.y * inv01 + w2.y * inv11;
  // Singular values of a 2 x 2 matrix from its conformal and anti-conformal parts.
  Float conformal = std::hypot(0.5 * (a + d), 0.5 * (c - b));
  Float anti = std::hypot(0.5 * (a - d), 0.5 * (c + b));
  Float sigma1 = conformal + anti;
  Float sigma2 = std::abs(conformal - anti);
  if (!(sigma2 > 0.0)) return m;
  m.degenerate = false;
  m.sign = areaUv > 0.0 ? 1.0 : -1.0;
  m.logUvArea = std::log(std::abs(areaUv)) + 2.0 * std::log(lengthUv);
  m.logArea3d = std::log(area3d) + 2.0 * std::log(length3d);
  m.stretchRatio = std::min(sigma1 / sigma2, kMaxFloat);
  return m;
}

// log(sum exp(values)) without overflow; -inf for none.
Float LogSum(const std::vector<Float>& values) {
  Float top = -kInf;
  for (Float v : values) top = std::max(top, v);
  // Covers the empty list, and keeps v - top from becoming NaN when every value is -inf.
  if (!std::isfinite(top)) return top;
  Float sum = 0.0;
  for (Float v : values) sum += std::exp(v - top);
  // Two values of 1000 give 1000 + ln 2, although exp(1000) itself would overflow.
  return top + std::log(sum);
}

// The -inf that LogSum returns for an island without usable triangles becomes area 0; a finite log
// too large for exp becomes kMaxFloat.
Float ExpClamped(Float logValue) {
  return std::isfinite(logValue) ? std::min(std::exp(logValue), kMaxFloat) : 0.0;
}

// Area of the triangle's part inside [0,1]^2 (Sutherland-Hodgman against the four sides).
Float AreaInsideSquare(const Vector2 tri[3]) {
  std::vector<Vector2> poly(tri, tri + 3);
  std::vector<Vector2> next;
  for (int side = 0; side < 4; ++side) {
    auto inside = [&](const Vector2& p) {
      switch (side) {
        case 0:
          return p.x >= 0.0;
        case 1:
          return p.x <= 1.0;
        case 2:
          return p.y >= 0.0;
        default:
          return p.y <= 1.0;
      }
    };
    auto cut = [&](const Vector2& a, const Vector2& b) {
      Float t = 0.0;
      switch (side) {
        case 0:
          t = (0.0 - a.x) / (b.x - a.x);
          break;
        case 1:
          t = (1.0 - a.x) / (b.x - a.x);
          break;
        case 2:
          t = (0.0 - a.y) / (b.y - a.y);
          break;
        default:
          t = (1.0 - a.y) / (b.y - a.y);
          break;
      }
      return a + t * (b - a);
    };
    next.clear();
    for (size_t i = 0; i < poly.size(); ++i) {
      const Vector2& a = poly[i];
      const Vector2& b = poly[(i + 1) % poly.size()];
      bool ina = inside(a);
      bool inb = inside(b);
      if (ina) next.push_back(a);
      if (ina != inb) next.push_back(cut(a, b));
    }
    poly.swap(next);
    if (poly.size() < 3) return 0.0;
  }
  Float area = 0.0;
  for (size_t i = 1; i + 1 < poly.size(); ++i) area += Orient(poly[0], poly[i], poly[i + 1]);
  return std::abs(area) * 0.5;
}

// Marks the cells of `owner` whose centres lie in the triangle (either orientation); cells that a
// second island reaches become -2.
void RasterizeOwner(const Vector2 tri[3], Int32 island, Int32 resolution, std::vector<Int32>& owner) {
  const Float r = resolution;
  Vector2 p[3];
  for (int i = 0; i < 3; ++i) p[i] = tri[i] * r;
  Float area = Orient(p[0], p[1], p[2]);
  if (!(std::abs(area) > 0.0) || !std::isfinite(area)) return;
  Float lo[2] = {std::min({p[0].x, p[1].x, p[2].x}), std::min({p[0].y, p[1].y, p[2].y})};
  Float hi[2] = {std::max({p[0].x, p[1].x, p[2].x}), std::max({p[0].y, p[1].y, p[2].y})};
  if (hi[0] < 0.0 || hi[1] < 0.0 || lo[0] > r || lo[1] > r) return;
  auto first = [&](Float v) { return static_cast<Int32>(std::clamp(std::ceil(v - 0.5), 0.0, r)); };
  auto last = [&](Float v) { return static_cast<Int32>(std::clamp(std::floor(v - 0.5), -1.0, r - 1.0)); };
  const Float orientation = area > 0.0 ? 1.0 : -1.0;
  for (Int32 y = first(lo[1]); y <= last(hi[1]); ++y) {
    for (Int32 x = first(lo[0]); x <= last(hi[0]); ++x) {
      Vector2 c{x + 0.5, y + 0.5};
      if (Orient(p[0], p[1], c) * orientation < 0.0 || Orient(p[1], p[2], c) * orientation < 0.0 ||
          Orient(p[2], p[0], c) * orientation < 0.0)
        continue;
      // Islands are rasterised side by side: a cell ends as its one island or -2 whatever the order.
      std::atomic_ref<Int32> cell(owner[static_cast<size_t>(y) * static_cast<size_t>(resolution) + static_cast<size_t>(x)]);
      Int32 seen = cell.load(std::memory_order_relaxed);
      while (seen != island && seen != -2 &&
             !cell.compare_exchange_weak(seen, seen == -1 ? island : -2, std::memory_order_relaxed)) {
      }
    }
  }
}

// Counts, per cell of an island's own raster, the triangles whose interior holds the cell's
// centre (a centre on an edge counts for neither side, so neighbours never double it).
class SelfRaster {
 public:
  void Reset(Float loX, Float loY, Float hiX, Float hiY, Int32 side) {
    side_ = side;
    loX_ = loX;
    loY_ = loY;
    scale_ = static_cast<Float>(side) / std::max(hiX - loX, hiY - loY);
    if (!(scale_ > 0.0) || !std::isfinite(scale_)) side_ = 0;
    count_.assign(static_cast<size_t>(side_) * static_cast<size_t>(side_), 0);
  }
  void Add(const Vector2 tri[3]) {
    if (side_ == 0) return;
    Vector2 p[3];
    for (int i = 0; i < 3; ++i) p[i] = {(tri[i].x - loX_) * scale_, (tri[i].y - loY_) * scale_};
    const Float area = Orient(p[0], p[1], p[2]);
    if (!(std::abs(area) > 0.0) || !std::isfinite(area)) return;
    const Float orientation = area > 0.0 ? 1.0 : -1.0;
    const Float r = side_;
    auto first = [&](Float v) { return static_cast<Int32>(std::clamp(std::ceil(v - 0.5), 0.0, r)); };
    auto last = [&](Float v) { return static_cast<Int32>(std::clamp(std::floor(v - 0.5), -1.0, r - 1.0)); };
    for (Int32 y = first(std::min({p[0].y, p[1].y, p[2].y})); y <= last(std::max({p[0].y, p[1].y, p[2].y})); ++y) {
      for (Int32 x = first(std::min({p[0].x, p[1].x, p[2].x})); x <= last(std::max({p[0].x, p[1].x, p[2].x})); ++x) {
        Vector2 c{x + 0.5, y + 0.5};
        if (!(Orient(p[0], p[1], c) * orientation > 0.0) || !(Orient(p[1], p[2], c) * orientation > 0.0) ||
            !(Orient(p[2], p[0], c) * orientation > 0.0))
          continue;
        std::uint8_t& cell = count_[static_cast<size_t>(y) * static_cast<size_t>(side_) + static_cast<size_t>(x)];
        if (cell < 2) ++cell;
      }
    }
  }
  // Share of covered cells covered twice or more.
  Float Overlap() const {
    size_t covered = 0, twice = 0;
    for (std::uint8_t c : count_) {
      covered += c > 0;
      twice += c > 1;
    }
    return covered > 0 ? static_cast<Float>(twice) / static_cast<Float>(covered) : 0.0;
  }

 private:
  Int32 side_ = 0;
  Float loX_ = 0.0, loY_ = 0.0, scale_ = 1.0;
  std::vector<std::uint8_t> count_;
};

// Side of an island's own raster: about eight cells per triangle edge.
Int32 SelfRasterSide(Int32 triangles) {
  // 100 triangles give side 80; one triangle is raised to 32, and from 16,384 triangles on the
  // side stays at 1024.
  return std::clamp(static_cast<Int32>(8.0 * std::sqrt(static_cast<Float>(std::max(triangles, 1)))), 32, 1024);
}

// Ratio above which one squashed triangle counts as no worse in the mean, so slivers cannot dominate it.
constexpr Float kAngleMeanCap = 100.0;

// Area-weighted percentile of values (value, weight).
Float WeightedPercentile(std::vector<std::pair<Float, Float>> samples, Float share) {
  // A ratio of 1 means no angle distortion.
  if (samples.empty()) return 1.0;
  std::sort(samples.begin(), samples.end());
  Float total = 0.0;
  for (const auto& s : samples) total += s.second;
  Float running = 0.0;
  for (const auto& s : samples) {
    running += s.second;
    // Values 1, 2, 10 with weights 5, 4, 1 and share 0.95 aim for 9.5; the running sums 5, 9, 10
    // reach it at the value 10.
    if (running >= share * total) return s.first;
  }
  return samples.back().first;
}

// A triangle measured, kept for the sums (which are taken in triangle order).
struct MeasuredTriangle {
  Float logUvArea;
  Float logArea3d;
  Float stretchRatio;
  Float inside;  // UV area inside the square
  Int32 polygon;
  std::array<std::int8_t, 3> corner;
  std::int8_t sign;
};

// A run of one island's polygons. The triangles are measured and rasterised side by side, a part
// at a time; the sums are then taken in triangle order, so the result is the same for any thread
// count.
struct MeasurePart {
  std::size_t chart;
  std::size_t begin, end;  // polygons of the chart
  Int32 triangles = 0;
  Int32 degenerate = 0;
  std::vector<MeasuredTriangle> measured;  // the non-degenerate triangles, in order
};

// One non-degenerate triangle's measures as the distortion sums take them.
struct Sample {
  Float ratio;
  Float logArea3d;
  Float logAreaRatio;  // ln sigma1 sigma2
};

constexpr std::size_t kPartPolygons = 4096;

// The charts' polygons in parts of at most kPartPolygons (an empty chart has one empty part);
// chartParts receives the first part of each chart, and the part count at the end.
std::vector<MeasurePart> SplitIntoParts(const std::vector<UvChart>& charts, std::vector<std::size_t>& chartParts) {
  std::vector<MeasurePart> parts;
  chartParts.assign(charts.size() + 1, 0);
  for (std::size_t c = 0; c < charts.size(); ++c) {
    chartParts[c] = parts.size();
    const std::size_t n = charts[c].polygons.size();
    for (std::size_t b = 0; b < n || b == 0; b += kPartPolygons) parts.push_back({c, b, std::min(n, b + kPartPolygons), 0, 0, {}});
  }
  chartParts[charts.size()] = parts.size();
  return parts;
}

// Measures the part's triangles (a quad split along its better diagonal) and rasterises them into
// the owner raster as the island's, when there is one. A polygon with a corner out of range counts
// its triangles as degenerate.
void MeasurePartTriangles(const MeshView& mesh, const UvwRecord* uvw, const UvChart& chart, Int32 resolution,
                          std::vector<Int32>& owner, MeasurePart& part) {
  const Int32 islandIndex = static_cast<Int32>(part.chart);
  part.measured.reserve(2 * (part.end - part.begin));
  for (std::size_t at = part.begin; at < part.end; ++at) {
    const Int32 polygonIndex = chart.polygons[at];
    const Polygon& poly = mesh.polygons[polygonIndex];
    bool valid = true;
    for (int c = 0; c < 4; ++c) valid = valid && poly[c] >= 0 && poly[c] < mesh.pointCount;
    const int triangles = poly.IsTriangle() ? 1 : 2;
    if (!valid) {
      part.triangles += triangles;
      part.degenerate += triangles;
      continue;
    }
    const QuadSplit split = poly.IsTriangle() ? QuadSplit{{{0, 1, 2}, {0, 2, 3}}}
                                              : SplitQuad(mesh.points[poly.a], mesh.points[poly.b], mesh.points[poly.c],
                                                          mesh.points[poly.d]);
    for (int t = 0; t < triangles; ++t) {
      ++part.triangles;
      const auto& corner = split[static_cast<std::size_t>(t)];
      Vector p[3];
      Vector2 uv[3];
      for (int i = 0; i < 3; ++i) {
        p[i] = mesh.points[poly[corner[i]]];
        const Vector& w = uvw[polygonIndex][corner[i]];
        uv[i] = {w.x, w.y};
      }
      TriangleMeasure m = Measure(p, uv);
      if (m.degenerate) {
        ++part.degenerate;
        continue;
      }
      if (resolution > 0) RasterizeOwner(uv, islandIndex, resolution, owner);
      part.measured.push_back({m.logUvArea,
                               m.logArea3d,
                               m.stretchRatio,
                               AreaInsideSquare(uv),
                               polygonIndex,
                               {static_cast<std::int8_t>(corner[0]), static_cast<std::int8_t>(corner[1]),
                                static_cast<std::int8_t>(corner[2])},
                               static_cast<std::int8_t>(m.sign)});
    }
  }
}

std::array<Vector2, 3> UvOf(const UvwRecord* uvw, const MeasuredTriangle& t) {
  std::array<Vector2, 3> uv;
  for (int i = 0; i < 3; ++i) {
    const Vector& w = uvw[t.polygon][t.corner[static_cast<std::size_t>(i)]];
    uv[static_cast<std::size_t>(i)] = {w.x, w.y};
  }
  return uv;
}

// The share of an island's UV area that it covers twice, from its own raster over its bounds; 0
// for an island of one triangle or none.
Float IslandSelfOverlap(const UvwRecord* uvw, std::span<const MeasurePart> parts) {
  std::size_t count = 0;
  Float lo[2] = {kMaxFloat, kMaxFloat}, hi[2] = {-kMaxFloat, -kMaxFloat};
  for (const MeasurePart& part : parts) {
    count += part.measured.size();
    for (const MeasuredTriangle& t : part.measured) {
      for (const Vector2& q : UvOf(uvw, t)) {
        lo[0] = std::min(lo[0], q.x);
        lo[1] = std::min(lo[1], q.y);
        hi[0] = std::max(hi[0], q.x);
        hi[1] = std::max(hi[1], q.y);
      }
    }
  }
  if (count <= 1) return 0.0;
  SelfRaster selfRaster;
  selfRaster.Reset(lo[0], lo[1], hi[0], hi[1], SelfRasterSide(static_cast<Int32>(count)));
  for (const MeasurePart& part : parts) {
    for (const MeasuredTriangle& t : part.measured) selfRaster.Add(UvOf(uvw, t).data());
  }
  return selfRaster.Overlap();
}

// What the layout's sums take from the islands, island by island in triangle order.
struct IslandSums {
  std::vector<Sample> samples;           // non-degenerate triangles of every island
  std::vector<std::size_t> islandStart;  // first sample of each island, and the count at the end
  std::vector<Float> islandLogRatio;     // ln (island UV area / island 3D area)
  Float insideArea = 0.0;
  Float totalArea = 0.0;
};

// One island's counts, areas and flips from its measured parts (whose triangles are then let go);
// its samples and areas go into the sums.
IslandQuality SumIsland(const UvChart& chart, std::span<MeasurePart> parts, Float selfOverlap, IslandSums& sums) {
  IslandQuality island;
  island.firstPolygon = chart.polygons.empty() ? -1 : chart.polygons.front();
  island.polygonCount = static_cast<Int32>(chart.polygons.size());
  island.selfOverlap = selfOverlap;
  const std::size_t start = sums.samples.size();
  std::vector<Float> logUv;
  std::vector<Float> log3d;
  Float signedSum = 0.0;
  for (const MeasurePart& part : parts) {
    island.triangleCount += part.triangles;
    island.degenerateTriangles += part.degenerate;
    for (const MeasuredTriangle& t : part.measured) {
      logUv.push_back(t.logUvArea);
      log3d.push_back(t.logArea3d);
      sums.samples.push_back({t.stretchRatio, t.logArea3d, t.logUvArea - t.logArea3d});
      const Float area = ExpClamped(t.logUvArea);
      signedSum += t.sign * area;
      sums.insideArea += t.inside;
      sums.totalArea += area;
    }
  }
  const Float majority = signedSum >= 0.0 ? 1.0 : -1.0;
  for (MeasurePart& part : parts) {
    for (const MeasuredTriangle& t : part.measured) island.flippedTriangles += t.sign != majority ? 1 : 0;
    part.measured = {};
  }
  const Float islandLogUv = LogSum(logUv);
  const Float islandLog3d = LogSum(log3d);
  island.uvArea = ExpClamped(islandLogUv);
  island.surfaceArea = ExpClamped(islandLog3d);
  sums.islandStart.push_back(start);
  sums.islandLogRatio.push_back(islandLogUv - islandLog3d);
  return island;
}

// The angle and area distortion of every island and of the layout, and the layout's totals of
// the islands' counts and self-overlap. Weights are 3D areas relative to the largest triangle's,
// so that they never overflow.
void SumDistortion(const IslandSums& sums, const QualityOptions& options, LayoutQuality& quality) {
  Float topLog = -kInf;
  for (const Sample& s : sums.samples) topLog = std::max(topLog, s.logArea3d);
  std::vector<std::pair<Float, Float>> weighted;
  weighted.reserve(sums.samples.size());
  Float weightSum = 0.0;
  Float angleSum = 0.0;
  Float areaSum = 0.0;
  Float selfOverlapArea = 0.0, uvAreaSum = 0.0;
  for (size_t i = 0; i < quality.islands.size(); ++i) {
    IslandQuality& island = quality.islands[i];
    Float islandWeight = 0.0;
    Float islandAngle = 0.0;
    Float islandArea = 0.0;
    for (size_t k = sums.islandStart[i]; k < sums.islandStart[i + 1]; ++k) {
      const Sample& s = sums.samples[k];
      Float w = std::exp(s.logArea3d - topLog);
      Float areaDistortion = std::abs(s.logAreaRatio - sums.islandLogRatio[i]);
      islandWeight += w;
      islandAngle += w * std::min(s.ratio, kAngleMeanCap);
      quality.angleDistortionMax = std::max(quality.angleDistortionMax, s.ratio);
      quality.angleDistortionOverBound += s.ratio > options.angleBound;
      islandArea += w * areaDistortion;
      weighted.emplace_back(s.ratio, w);
    }
    if (islandWeight > 0.0) {
      island.angleDistortionMean = std::min(islandAngle / islandWeight, kMaxFloat);
      island.areaDistortionMean = std::min(islandArea / islandWeight, kMaxFloat);
    }
    weightSum += islandWeight;
    angleSum += islandAngle;
    areaSum += islandArea;
    quality.triangleCount += island.triangleCount;
    quality.flippedTriangles += island.flippedTriangles;
    quality.degenerateTriangles += island.degenerateTriangles;
    selfOverlapArea += island.selfOverlap * island.uvArea;
    uvAreaSum += island.uvArea;
  }
  if (uvAreaSum > 0.0 && std::isfinite(uvAreaSum))
    quality.selfOverlap = std::clamp(selfOverlapArea / uvAreaSum, 0.0, 1.0);
  if (weightSum > 0.0) {
    quality.angleDistortionMean = std::min(angleSum / weightSum, kMaxFloat);
    quality.areaDistortionMean = std::min(areaSum / weightSum, kMaxFloat);
    quality.angleDistortionP95 = WeightedPercentile(std::move(weighted), 0.95);
  }
}

// How much of the square the islands cover, once and twice: from the owner raster when there is
// one, else the UV area inside the square.
void SumCoverage(const IslandSums& sums, const std::vector<Int32>& owner, Int32 resolution, LayoutQuality& quality) {
  quality.packingEfficiency = std::clamp(sums.insideArea, 0.0, 1.0);
  quality.outsideArea = std::clamp(sums.totalArea - sums.insideArea, 0.0, kMaxFloat);
  if (resolution > 0) {
    size_t shared = static_cast<size_t>(std::count(owner.begin(), owner.end(), -2));
    quality.overlapFraction = static_cast<Float>(shared) / static_cast<Float>(owner.size());
    // Folded islands cover cells twice: the covered share never exceeds the square.
    size_t covered = owner.size() - static_cast<size_t>(std::count(owner.begin(), owner.end(), -1));
    quality.packingEfficiency = static_cast<Float>(covered) / static_cast<Float>(owner.size());
  }
}

}  // namespace

LayoutQuality MeasureLayout(const MeshView& mesh, const UvwRecord* uvw, std::span<const Int32> polygons,
                            const QualityOptions& options) {
  LayoutQuality quality;
  if (uvw == nullptr || mesh.points == nullptr || mesh.polygons == nullptr) return quality;
  std::vector<Int32> all;
  if (polygons.empty()) {
    all.resize(static_cast<size_t>(std::max(mesh.polygonCount, 0)));
    for (Int32 p = 0; p < mesh.polygonCount; ++p) all[p] = p;
    polygons = all;
  }
  const std::vector<UvChart> charts = FindUvCharts(mesh, uvw, polygons, nullptr, options.chartTolerance);
  const Int32 resolution = std::clamp(options.overlapResolution, 0, 8192);
  std::vector<Int32> owner(static_cast<size_t>(resolution) * static_cast<size_t>(resolution), -1);
  std::vector<std::size_t> chartParts;
  std::vector<MeasurePart> parts = SplitIntoParts(charts, chartParts);
  ParallelFor(parts.size(), [&](std::size_t k) {
    MeasurePartTriangles(mesh, uvw, charts[parts[k].chart], resolution, owner, parts[k]);
  });
  const auto partsOf = [&](std::size_t c) {
    return std::span(parts).subspan(chartParts[c], chartParts[c + 1] - chartParts[c]);
  };
  // Each island's own overlap, side by side.
  std::vector<Float> selfOverlap(charts.size(), 0.0);
  if (resolution > 0)
    ParallelFor(charts.size(), [&](std::size_t c) { selfOverlap[c] = IslandSelfOverlap(uvw, partsOf(c)); });
  IslandSums sums;
  for (std::size_t c = 0; c < charts.size(); ++c)
    quality.islands.push_back(SumIsland(charts[c], partsOf(c), selfOverlap[c], sums));
  sums.islandStart.push_back(sums.samples.size());
  SumDistortion(sums, options, quality);
  quality.islandCount = static_cast<Int32>(quality.islands.size());
  SumCoverage(sums, owner, resolution, quality);
  return quality;
}

}  // namespace host
