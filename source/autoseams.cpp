#include "source/autoseams.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <queue>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/neighbor.h"
#include "host/core/vector2.h"
#include "host/scene/object.h"
#include "host/uv/uvset.h"
#include "source/candidateselection.h"

namespace plenvora {
namespace {

using host::Int64;
using host::Polygon;
using host::Vector;
using host::Vector2;

constexpr Float kPi = 3.14159265358979323846;
constexpr Float kInf = std::numeric_limits<Float>::infinity();
// Merged charts up to this many polygons are flattened whole on trial when the larger chart's
// flattening cannot hold the smaller one.
constexpr std::size_t kFullTrialFaces = 20000;
// A chart with at least this share of the surface is split when the smallest rectangle around its
// flattening is longer than kMaxChartAspect times its width: a long strip packs badly in a square.
constexpr Float kLongChartShare = 0.1;
constexpr Float kMaxChartAspect = 2.5;
// Edge loops tried for a straight split of a quad chart.
constexpr Int32 kLoopSplitTries = 24;
// Charts of more than this many polygons are checked by the plain conformal map, without repair.
constexpr std::size_t kPlainConformalFaces = 20000;
// Merged charts up to this many polygons that fail held are flattened whole.
constexpr std::size_t kSmallFullTrialFaces = 5000;

// What an edge is besides a plain inner edge.
enum EdgeFlag : std::uint8_t {
  kBorder = 1,  // one polygon only (or non-manifold): never a seam, always a chart border
  kKeep = 2,    // a seam the caller keeps, or one fixed by the mirror pass
  kSharp = 4,   // normals too far apart: always cut
  kNever = 8,   // the caller forbids a cut here
  kSlit = 16,   // cut inside a chart to open it into a disc
};

// Union-find with the lower root winning, so results do not depend on the order of unions.
struct DisjointSets {
  // A root is its own parent, and parent[x] <= x holds for each entry, so the root of a set is its
  // lowest member. Code that numbers sets in ascending order relies on this to get the same
  // numbers on every run.
  std::vector<Int32> parent;
  explicit DisjointSets(std::size_t n) : parent(n) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<Int32>(i);
  }
  // Shortens the path while walking: each visited entry is linked to its grandparent. With the
  // chain 3 -> 2 -> 1 -> 0, Find(3) links 3 to 1, moves to 1 and then reaches 0. x must be a valid
  // index.
  Int32 Find(Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  // False means that a and b were already in one set. MakeDisc uses this as its test for an edge
  // that would close a cycle among polygons already joined.
  bool Union(Int32 a, Int32 b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return false;
    if (b < a) std::swap(a, b);
    parent[b] = a;
    return true;
  }
};

// How a chart flattened.
struct ChartCheck {
  bool flattened = false;
  Float angleP95 = 1.0;  // sigma1 / sigma2
  Float areaP95 = 1.0;   // area scale against the chart's mean, as a factor >= 1
  Int32 flips = 0;       // triangles against the majority orientation, or with zero UV area
  bool overlaps = false;
  Float fill = 1.0;      // UV area over the area of its convex hull: how well the chart packs
  Float aspect = 1.0;    // long over short side of the smallest rectangle around it
  Float share = 0.0;     // its share of the surface area
};

// How a chart's topology came out after MakeDisc.
enum class DiscState { kDisc, kClosed, kNotDisc };

// sigma1 / sigma2 of the map from the 3D triangle to its UV triangle, with the UV area's sign; false
// for a triangle without 3D area.
bool TriangleStretch(const Vector p[3], const Vector2 uv[3], Float& ratio, Float& uvArea, Float& area3d) {
  const Vector e1 = p[1] - p[0];
  const Vector e2 = p[2] - p[0];
  const Vector n = Cross(e1, e2);
  area3d = 0.5 * n.GetLength();
  uvArea = 0.5 * Orient(uv[0], uv[1], uv[2]);
  const Float l1 = e1.GetLength();
  if (!(area3d > 0.0) || !(l1 > 0.0)) return false;
  const Vector xAxis = e1 / l1;
  const Vector yAxis = Cross(n, e1).GetNormalized();
  const Float q2x = Dot(e2, xAxis);
  const Float q2y = Dot(e2, yAxis);
  const Vector2 w1 = uv[1] - uv[0];
  const Vector2 w2 = uv[2] - uv[0];
  const Float a = w1.x / l1;
  const Float b = (w2.x - w1.x * q2x / l1) / q2y;
  const Float c = w1.y / l1;
  const Float d = (w2.y - w1.y * q2x / l1) / q2y;
  const Float conformal = std::hypot(0.5 * (a + d), 0.5 * (c - b));
  const Float anti = std::hypot(0.5 * (a - d), 0.5 * (c + b));
  const Float sigma2 = std::abs(conformal - anti);
  ratio = sigma2 > 0.0 ? (conformal + anti) / sigma2 : kInf;
  if (!std::isfinite(ratio)) ratio = kInf;
  return true;
}

// Area of the convex hull of the points (monotone chain); the points are reordered, and aspect
// receives the long side over the short side of the smallest rectangle around the hull (1 for
// fewer than three points).
Float HullArea(std::vector<Vector2>& points, Float& aspect) {
  aspect = 1.0;
  if (points.size() < 3) return 0.0;
  std::sort(points.begin(), points.end(),
            [](const Vector2& a, const Vector2& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; });
  std::vector<Vector2> hull(2 * points.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    while (k >= 2 && Orient(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  for (std::size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Orient(hull[k - 2], hull[k - 1], points[i]) <= 0.0) --k;
    hull[k++] = points[i];
  }
  Float area = 0.0;
  for (std::size_t i = 0; i + 1 < k; ++i) area += Cross(hull[i], hull[i + 1]);
  // The smallest rectangle has a side along a hull edge.
  Float best = kInf;
  for (std::size_t i = 0; i + 1 < k; ++i) {
    const Vector2 edge = hull[i + 1] - hull[i];
    const Float length = edge.GetLength();
    if (!(length > 0.0)) continue;
    const Vector2 u = edge / length;
    Float lo = kInf, hi = -kInf, top = 0.0;
    for (std::size_t j = 0; j + 1 < k; ++j) {
      const Float along = Dot(hull[j] - hull[i], u);
      const Float across = std::abs(Cross(u, hull[j] - hull[i]));
      lo = std::min(lo, along);
      hi = std::max(hi, along);
      top = std::max(top, across);
    }
    const Float w = hi - lo;
    if (w * top < best && top > 0.0) {
      best = w * top;
      aspect = std::max(w, top) / std::min(w, top);
    }
  }
  return 0.5 * std::abs(area);
}

// The area-weighted 95th percentile of values: the first value, in ascending order, at which the
// running weight reaches 95 % of the total. A selection, not a sort: the range that holds it halves
// each step.
Float WeightedP95(std::vector<std::pair<Float, Float>>& valueWeight) {
  if (valueWeight.empty()) return 1.0;
  Float total = 0.0;
  for (const auto& [value, weight] : valueWeight) total += weight;
  const Float target = 0.95 * total;
  auto lo = valueWeight.begin(), hi = valueWeight.end();
  Float before = 0.0;  // weight of everything ordered before lo
  while (hi - lo > 64) {
    const auto mid = lo + (hi - lo) / 2;
    std::nth_element(lo, mid, hi);
    Float left = 0.0;
    for (auto it = lo; it <= mid; ++it) left += it->second;
    if (before + left >= target) {
      hi = mid + 1;
    } else {
      before += left;
      lo = mid + 1;
    }
  }
  std::sort(lo, hi);
  for (auto it = lo; it != hi; ++it) {
    before += it->second;
    if (before >= target) return it->first;
  }
  return (hi - 1)->first;
}

class Engine {
 public:
  Engine(const host::PolygonObject& object, const AutoSeamOptions& options)
      : object_(object),
        options_(options),
        points_(object.GetPointR()),
        polys_(object.GetPolygonR()),
        pointCount_(object.GetPointCount()),
        polyCount_(object.GetPolygonCount()) {}

  bool Init(const host::Selection& keep, const host::Selection& neverCut);
  void Grow();
  void Smooth();
  void CheckAll();
  // Opens and checks the given charts, splitting those over the bound until every part passes.
  void Check(std::vector<Int32> work);
  void Merge();
  void Symmetrize();
  AutoSeamResult Result();

 private:
  // Gives -1 across an edge with a single polygon, so callers either ask Interior first or test
  // the result for < 0.
  Int32 Other(Int32 e, Int32 f) const { return edgeF0_[e] == f ? edgeF1_[e] : edgeF0_[e]; }
  bool Interior(Int32 e) const { return edgeF1_[e] >= 0; }
  // The order of the tests is the order of precedence: a kept edge is a seam even when it is also
  // marked never-cut, and never-cut beats sharp, slit and a difference of charts. Mesh borders are
  // no seams, though IsCutSide treats them as cut.
  bool IsSeam(Int32 e) const {
    if (!Interior(e)) return false;
    const std::uint8_t f = flags_[e];
    if (f & kKeep) return true;
    if (f & kNever) return false;
    return (f & (kSharp | kSlit)) != 0 || label_[edgeF0_[e]] != label_[edgeF1_[e]];
  }
  // A side of a chart polygon across which the chart does not continue.
  bool IsCutSide(Int32 e) const { return !Interior(e) || IsSeam(e); }
  // Growth crosses inner edges that are neither kept nor sharp; never-cut edges always.
  bool Passable(Int32 e) const {
    // Kept is tested before never-cut, in the same order as in IsSeam; otherwise growth could run
    // through an edge that is a seam in the end.
    if (!Interior(e)) return false;
    if (flags_[e] & kKeep) return false;
    return (flags_[e] & kNever) != 0 || (flags_[e] & kSharp) == 0;
  }
  // The Neighbor edge numbers of a polygon's sides that join two points (-1 for the others).
  void FaceEdges(Int32 f, Int32 edges[4]) const {
    // The index s stays the side number, so f * 4 + s is the side's place in an edge selection. A
    // triangle repeats its corner c as d, so its side 2 gives -1 and its closing side from c to a
    // is number 3.
    const Polygon& p = polys_[f];
    const host::PolyInfo* info = nb_.GetPolyInfo(f);
    for (int s = 0; s < 4; ++s) edges[s] = (info == nullptr || p[s] == p[(s + 1) % 4]) ? -1 : info->edge[s];
  }
  // How much a cut of this edge shows: concave creases and sharp folds hide a seam, flat convex
  // surface shows it. Multiplies the edge's length.
  Float Visibility(Int32 e) const {
    // Runs from 1 on a flat surface down to 0.5 at the sharp angle and beyond, and half of that in
    // a crease, so at least 0.25. A concave edge bent by half the sharp angle gives (1 - 0.25) *
    // 0.5 = 0.375.
    Float v = 1.0 - 0.5 * std::min(edgeAngle_[e] / sharpRadians_, 1.0);
    if (edgeConcave_[e]) v *= 0.5;
    return v;
  }
  // Cannot be negative, which the cheapest-path search in OpenRing relies on.
  Float CutCost(Int32 e) const { return edgeLength_[e] * Visibility(e); }

  void RefreshFaces(const std::vector<Int32>& faces);
  void RefreshEdge(Int32 e);
  Int32 NewChart();
  void RebuildCharts();
  void AddAtom(Int32 f, Int32 chart, Vector& normalSum);
  Vector ChartNormal(Int32 chart) const;
  // Separates the parts of the charts that no uncut edge joins into charts of their own; returns
  // every chart id that now holds faces of the given ones.
  std::vector<Int32> SplitDisconnected(const std::vector<Int32>& charts);

  DiscState MakeDisc(Int32 chart);
  bool OpenRing(Int32 chart, const std::vector<Int32>& cornerClass, Int32 classCount);
  // V - E + F of the chart as cut, with the corner classes (one per chart vertex).
  Int32 Euler(Int32 chart, std::vector<Int32>& cornerClass, Int32& classCount, bool& hasBorder);
  // Flattens the charts with the host's Relax in one call and measures each.
  std::vector<ChartCheck> FlattenMany(const std::vector<Int32>& charts);
  void Measure(Int32 chart, ChartCheck& check);
  bool WithinBound(const ChartCheck& check) const {
    return check.flattened && check.flips == 0 && !check.overlaps && check.angleP95 <= options_.maxAngleDistortion &&
           check.areaP95 <= options_.maxAreaDistortion && (check.fill >= options_.minChartFill || Isometric(check)) &&
           (check.aspect <= kMaxChartAspect || check.share < kLongChartShare);
  }
  // A chart that flattens without stretch (a flat face, a strip of a cylinder) stays whole however
  // little of its hull it fills: cutting it would add a seam for packing alone. Only a large chart
  // far longer than wide is split all the same (it would take the square's whole width).
  static bool Isometric(const ChartCheck& check) { return check.angleP95 <= 1.001 && check.areaP95 <= 1.001; }
  // Whether the chart may be split: more than one never-cut group.
  bool Splittable(Int32 chart) const;
  // Makes the chart a disc and says what it needs: nothing more, a split, or a check by flattening.
  enum class Readiness { kDone, kSplit, kFlatten };
  Readiness Prepare(Int32 chart);
  // Whether the flattened chart stays as it is (within the bound, or not splittable).
  bool Judge(Int32 chart, const ChartCheck& check);
  std::vector<Int32> Split(Int32 chart);
  // Where the chart's polygons are quads meeting four at a point, replaces the two sides of a
  // split (owner 0 or 1 per polygon, in the order of faces; local_ holds the positions) by the two
  // sides of the cheapest edge loop run that crosses the chart from border to border, or closes,
  // and parts it much as the split did. Leaves owner as it is when there is none.
  void LoopSplit(const std::vector<Int32>& faces, std::vector<Int32>& owner);
  // A merge of chart b into chart a on trial, with what undoes it.
  struct MergeTrial {
    Int32 a, b;
    std::vector<Int32> oldA, oldB;
    std::vector<std::pair<Int32, std::uint8_t>> oldFlags;
    bool disc;  // the merged chart could be opened into a disc
    std::vector<std::pair<Int32, host::UvwRecord>> oldUv;  // UVs the trial flattens over, to put back
    bool flatA, flatB;                   // chartFlat_ of both before
  };
  MergeTrial BeginMerge(Int32 a, Int32 b);
  void RevertMerge(const MergeTrial& trial);
  // Polygons, points and UVs of the pieces flattened against charts held in place, side by side.
  struct HeldMesh {
    std::vector<Vector> points;
    std::vector<Polygon> polygons;
    std::vector<host::UvwRecord> uv;
    host::Selection selected;
    host::Selection cuts;
  };
  // A merge checked by flattening only the smaller chart, its shared border held at the UVs of the
  // larger chart's last flattening: the two together are a flattening of the merged chart.
  struct HeldTrial {
    std::size_t trial;                 // into the round's trials
    std::vector<Int32> faces;          // the polygons flattened
    Int32 first;                       // their first polygon in the held mesh
    std::vector<std::tuple<Int32, int, Float, Float>> pins;  // polygon, corner, held u and v
  };
  // Adds the moving polygons of a begun merge to the held mesh; false when the larger chart's UVs
  // cannot hold them (its cuts changed, fewer than two shared points, a point held at two places).
  bool AddHeld(const MergeTrial& trial, const std::vector<Int32>& fixed, const std::vector<Int32>& moving,
               HeldMesh& held, HeldTrial& out);
  // Adds the chart to the held mesh with two of its inner points held; false when it has fewer.
  bool AddPinned(Int32 chart, HeldMesh& held);
  // Flattens the charts where they lie, each a free piece of the whole mesh.
  std::vector<ChartCheck> FlattenFree(const std::vector<Int32>& charts);
  // Flattens the held mesh in one host call and measures each held trial's merged chart.
  void FlattenHeld(HeldMesh& held, const std::vector<HeldTrial>& helds, const std::vector<MergeTrial>& trials,
                   std::vector<ChartCheck>& checks);

  const host::PolygonObject& object_;
  AutoSeamOptions options_;
  const Vector* points_;
  const Polygon* polys_;
  Int32 pointCount_;
  Int32 polyCount_;
  Float sharpRadians_ = 1.0;
  Float totalArea_ = 0.0;

  host::Neighbor nb_;
  std::vector<Int32> edgeA_, edgeB_, edgeF0_, edgeF1_, edgeS0_, edgeS1_;
  std::vector<Float> edgeLength_, edgeAngle_;
  std::vector<bool> edgeConcave_;
  std::vector<std::uint8_t> flags_;
  std::vector<Vector> faceNormal_, faceCentroid_;
  std::vector<Float> faceArea_, facePerimeter_;
  std::vector<Int32> atomOf_;                 // index into atoms_ for polygons of never-cut groups, else -1
  std::vector<std::vector<Int32>> atoms_;     // groups of two or more polygons joined by never-cut edges
  std::vector<Int32> label_;                  // chart of each polygon
  std::vector<std::vector<Int32>> charts_;    // ascending polygons per chart; empty for charts merged away
  std::vector<Int32> local_;                  // scratch: position of a polygon in the chart at hand, else -1
  host::Selection cuts_;                      // edge indices of every seam side, kept current
  std::vector<host::UvwRecord> uv_;           // scratch UVs of the chart being checked
  std::vector<Float> chartAngle_;  // 95th percentile of sigma1 / sigma2 at the chart's last check
  std::vector<bool> chartOver_;    // accepted over the bound (one never-cut group that cannot split)
  std::vector<bool> chartFlat_;    // uv_ holds the chart's last flattening, within the bound, as one piece
  std::vector<Int32> pointMap_;    // scratch: a point's index in the held mesh, else -1
  std::vector<Int32> holdOf_;      // scratch: a held point's index in the held list, else -1
  std::vector<std::uint8_t> pointMark_;  // scratch: points on the border of the chart being split
  std::vector<std::uint8_t> edgeMark_;   // scratch: edges of loop runs tried while splitting
  std::vector<std::uint8_t> moving_;  // scratch: polygons being flattened against a held chart
};

bool Engine::Init(const host::Selection& keep, const host::Selection& neverCut) {
  if (polyCount_ <= 0 || !object_.InitNeighbor(nb_)) return false;
  sharpRadians_ = std::clamp(options_.sharpAngle, 1.0, 180.0) * kPi / 180.0;
  const Int32 edgeCount = nb_.GetEdgeCount();
  const auto n = static_cast<std::size_t>(edgeCount);
  edgeA_.assign(n, -1);
  edgeB_.assign(n, -1);
  edgeF0_.assign(n, -1);
  edgeF1_.assign(n, -1);
  edgeS0_.assign(n, -1);
  edgeS1_.assign(n, -1);
  edgeLength_.assign(n, 0.0);
  edgeAngle_.assign(n, 0.0);
  edgeConcave_.assign(n, false);
  flags_.assign(n, 0);
  const auto faces = static_cast<std::size_t>(polyCount_);
  faceNormal_.assign(faces, {});
  faceCentroid_.assign(faces, {});
  faceArea_.assign(faces, 0.0);
  facePerimeter_.assign(faces, 0.0);

  for (Int32 f = 0; f < polyCount_; ++f) {
    const Polygon& p = polys_[f];
    const int corners = p.IsTriangle() ? 3 : 4;
    Vector newell, centroid;
    for (int k = 0; k < corners; ++k) {
      const Vector& a = points_[p[k]];
      const Vector& b = points_[p[(k + 1) % corners]];
      newell += Cross(a, b);
      centroid += a;
    }
    faceArea_[f] = 0.5 * newell.GetLength();
    faceNormal_[f] = newell.GetNormalized();
    faceCentroid_[f] = centroid / corners;
    totalArea_ += faceArea_[f];
    Int32 edges[4];
    FaceEdges(f, edges);
    const host::PolyInfo* info = nb_.GetPolyInfo(f);
    for (int s = 0; s < 4; ++s) {
      const Int32 e = edges[s];
      if (e < 0) continue;
      if (edgeF0_[e] < 0) {
        edgeF0_[e] = f;
        edgeS0_[e] = s;
        edgeA_[e] = p[s];
        edgeB_[e] = p[(s + 1) % 4];
        edgeLength_[e] = (points_[p[s]] - points_[p[(s + 1) % 4]]).GetLength();
      } else if (info->face[s] >= 0 && edgeF1_[e] < 0 && edgeF0_[e] != f) {
        edgeF1_[e] = f;
        edgeS1_[e] = s;
      }
      facePerimeter_[f] += (points_[p[s]] - points_[p[(s + 1) % 4]]).GetLength();
    }
  }
  for (Int32 e = 0; e < edgeCount; ++e) {
    if (edgeF0_[e] < 0) continue;
    if (!Interior(e)) {
      flags_[e] |= kBorder;
      continue;
    }
    const Vector& n0 = faceNormal_[edgeF0_[e]];
    const Vector& n1 = faceNormal_[edgeF1_[e]];
    if (n0.GetSquaredLength() > 0.0 && n1.GetSquaredLength() > 0.0) {
      edgeAngle_[e] = std::acos(std::clamp(Dot(n0, n1), -1.0, 1.0));
      const Vector across = faceCentroid_[edgeF1_[e]] - faceCentroid_[edgeF0_[e]];
      edgeConcave_[e] = Dot(n0, across) > 1e-9 * across.GetLength() && edgeAngle_[e] > 1e-3;
    }
    if (edgeAngle_[e] >= sharpRadians_) flags_[e] |= kSharp;
  }
  auto mark = [&](const host::Selection& selection, std::uint8_t flag) {
    for (const auto& [first, last] : selection.GetSegments()) {
      for (Int32 i = first; i <= last && i / 4 < polyCount_; ++i) {
        Int32 edges[4];
        FaceEdges(i / 4, edges);
        if (edges[i % 4] >= 0) flags_[edges[i % 4]] |= flag;
      }
    }
  };
  mark(keep, kKeep);
  mark(neverCut, kNever);

  // Never-cut groups move as one polygon.
  DisjointSets groups(faces);
  for (Int32 e = 0; e < edgeCount; ++e) {
    if (Interior(e) && (flags_[e] & kNever) && !(flags_[e] & kKeep)) groups.Union(edgeF0_[e], edgeF1_[e]);
  }
  atomOf_.assign(faces, -1);
  std::vector<Int32> atomOfRoot(faces, -1);
  for (Int32 f = 0; f < polyCount_; ++f) {
    const Int32 root = groups.Find(f);
    if (atomOfRoot[root] < 0) {
      atomOfRoot[root] = static_cast<Int32>(atoms_.size());
      atoms_.emplace_back();
    }
    atoms_[atomOfRoot[root]].push_back(f);
  }
  std::vector<std::vector<Int32>> groupsOfTwo;
  for (std::vector<Int32>& atom : atoms_) {
    if (atom.size() < 2) continue;
    for (Int32 f : atom) atomOf_[f] = static_cast<Int32>(groupsOfTwo.size());
    groupsOfTwo.push_back(std::move(atom));
  }
  atoms_ = std::move(groupsOfTwo);

  label_.assign(faces, -1);
  local_.assign(faces, -1);
  moving_.assign(faces, 0);
  pointMap_.assign(static_cast<std::size_t>(pointCount_), -1);
  holdOf_.assign(static_cast<std::size_t>(pointCount_), -1);
  pointMark_.assign(static_cast<std::size_t>(pointCount_), 0);
  edgeMark_.assign(n, 0);
  uv_.assign(faces, {});
  return true;
}

Int32 Engine::NewChart() {
  charts_.emplace_back();
  chartAngle_.push_back(1.0);
  chartOver_.push_back(false);
  chartFlat_.push_back(false);
  return static_cast<Int32>(charts_.size() - 1);
}

// Needs a valid label on each polygon. The ascending scan leaves each list sorted, and charts
// without polygons stay as empty entries so that the ids of the others do not shift.
void Engine::RebuildCharts() {
  for (auto& chart : charts_) chart.clear();
  for (Int32 f = 0; f < polyCount_; ++f) charts_[label_[f]].push_back(f);
}

// Brings both sides of one edge in cuts_ in line with IsSeam. For an edge that is side 1 of
// polygon 2 and side 3 of polygon 5 these are the entries 9 and 23.
void Engine::RefreshEdge(Int32 e) {
  if (e < 0 || edgeF0_[e] < 0) return;
  const bool seam = IsSeam(e);
  const Int32 sides[2] = {edgeF0_[e] * 4 + edgeS0_[e], Interior(e) ? edgeF1_[e] * 4 + edgeS1_[e] : -1};
  for (Int32 side : sides) {
    if (side < 0) continue;
    if (seam) {
      cuts_.Select(side);
    } else {
      cuts_.Deselect(side);
    }
  }
}

// Covers the edges towards neighbouring charts as well. Edges inside the set are refreshed twice,
// with the same outcome.
void Engine::RefreshFaces(const std::vector<Int32>& faces) {
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) RefreshEdge(e);
  }
}

// Labels the polygon with its whole never-cut group, so in Grow a look at one member's label tells
// whether the group is taken. The normals are weighted by area, so slivers hardly turn the chart's
// normal.
void Engine::AddAtom(Int32 f, Int32 chart, Vector& normalSum) {
  auto add = [&](Int32 g) {
    label_[g] = chart;
    normalSum += faceNormal_[g] * faceArea_[g];
  };
  if (atomOf_[f] < 0) {
    add(f);
  } else {
    for (Int32 g : atoms_[atomOf_[f]]) add(g);
  }
}

Vector Engine::ChartNormal(Int32 chart) const {
  Vector sum;
  for (Int32 f : charts_[chart]) sum += faceNormal_[f] * faceArea_[f];
  return sum.GetNormalized();
}

void Engine::Grow() {
  // The limits keep cosMax below 1, so the division by 1 - cosMax in the cost is defined. At a
  // limit of 60 degrees cosMax is 0.5, and a polygon tilted by exactly 60 degrees has a deviation
  // cost of 0.5 / 0.5 = 1.
  const Float cosMax = std::cos(std::clamp(options_.chartNormalDeviation, 1.0, 89.0) * kPi / 180.0);
  // Flat polygons seed first, so charts start where the surface is calm.
  std::vector<std::pair<Float, Int32>> order(static_cast<std::size_t>(polyCount_));
  for (Int32 f = 0; f < polyCount_; ++f) {
    Int32 edges[4];
    FaceEdges(f, edges);
    Float bend = 0.0;
    for (Int32 e : edges)
      if (e >= 0) bend += edgeAngle_[e] * edgeLength_[e];
    // The mean bend along the polygon's sides, weighted by their length. The polygon number as
    // second member settles ties, so equally flat seeds come in a fixed order.
    order[f] = {facePerimeter_[f] > 0.0 ? bend / facePerimeter_[f] : 0.0, f};
  }
  std::sort(order.begin(), order.end());

  using Entry = std::pair<Float, Int32>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  // Charts grow one after the other, and the heap is empty again when one is finished. A polygon
  // that no chart accepted is reached here later and starts its own, so each polygon has a label
  // at the end.
  for (const auto& [bend, seed] : order) {
    if (label_[seed] >= 0) continue;
    const Int32 chart = NewChart();
    Vector normalSum;
    std::vector<Int32> added;
    // Queues the unlabelled neighbours with a cheap first value, the deviation from the normal
    // before scaling. The full cost is worked out when the entry reaches the top, since it depends
    // on how far the chart has grown by then.
    auto push = [&](Int32 f, const Vector& normal) {
      Int32 edges[4];
      FaceEdges(f, edges);
      for (Int32 e : edges) {
        if (e < 0 || !Passable(e)) continue;
        const Int32 g = Other(e, f);
        if (g < 0 || label_[g] >= 0) continue;
        heap.push({1.0 - Dot(faceNormal_[g], normal), g});
      }
    };
    auto cost = [&](Int32 g, const Vector& normal) {
      const Float deviation = faceArea_[g] > 0.0 ? (1.0 - Dot(faceNormal_[g], normal)) / (1.0 - cosMax) : 0.0;
      Int32 edges[4];
      FaceEdges(g, edges);
      Float shared = 0.0;
      Float concave = 0.0;
      for (Int32 e : edges) {
        if (e < 0 || !Interior(e) || label_[Other(e, g)] != chart) continue;
        shared += edgeLength_[e];
        if (edgeConcave_[e]) concave += edgeLength_[e] * std::min(edgeAngle_[e] / sharpRadians_, 1.0);
      }
      const Float perimeter = facePerimeter_[g] > 0.0 ? facePerimeter_[g] : 1.0;
      // The middle term favours polygons that touch the chart along much of their outline, which
      // keeps charts compact; the last one holds growth back at creases, where a seam shows least.
      // A polygon with deviation 0.2 that shares 1 of its perimeter 4, without a crease, costs 0.2
      // + 0.5 * 0.75 = 0.575.
      return deviation + 0.5 * (1.0 - shared / perimeter) + (shared > 0.0 ? concave / shared : 0.0);
    };
    AddAtom(seed, chart, normalSum);
    push(seed, normalSum.GetNormalized());
    if (atomOf_[seed] >= 0)
      for (Int32 g : atoms_[atomOf_[seed]]) push(g, normalSum.GetNormalized());
    while (!heap.empty()) {
      auto [queued, g] = heap.top();
      heap.pop();
      // The same polygon may be queued from several neighbours; the later entries are dropped
      // here.
      if (label_[g] >= 0) continue;
      const Vector normal = normalSum.GetNormalized();
      const Float now = cost(g, normal);
      // The chart has changed since this entry was queued, so the entry goes back with its present
      // cost and a cheaper one may come first. If nothing joins in between, the cost is the same
      // next time and the entry is taken; the small tolerance keeps rounding from sending it round
      // again.
      if (now > queued + 1e-9) {
        heap.push({now, g});
        continue;
      }
      // The whole never-cut group must fit the chart's normal.
      Vector groupNormal = faceNormal_[g] * faceArea_[g];
      if (atomOf_[g] >= 0) {
        groupNormal = {};
        for (Int32 h : atoms_[atomOf_[g]]) groupNormal += faceNormal_[h] * faceArea_[h];
      }
      const Float groupArea = groupNormal.GetLength();
      // A refused polygon is not queued again from here, but comes back if another of its
      // neighbours joins the chart. A group without area has no direction and joins untested.
      if (groupArea > 0.0 && Dot(groupNormal / groupArea, normal) < cosMax) continue;
      AddAtom(g, chart, normalSum);
      const Vector grown = normalSum.GetNormalized();
      push(g, grown);
      // The other members of the group border on polygons that g does not touch, so each of them
      // queues its own neighbours.
      if (atomOf_[g] >= 0)
        for (Int32 h : atoms_[atomOf_[g]]) push(h, grown);
    }
  }
  RebuildCharts();
}

void Engine::Smooth() {
  const Float cosMax = std::cos(std::clamp(options_.chartNormalDeviation, 1.0, 89.0) * kPi / 180.0);
  std::vector<Vector> normalSum(charts_.size());
  for (Int32 f = 0; f < polyCount_; ++f) normalSum[label_[f]] += faceNormal_[f] * faceArea_[f];
  std::vector<Int32> count(charts_.size());
  for (std::size_t c = 0; c < charts_.size(); ++c) count[c] = static_cast<Int32>(charts_[c].size());
  // A polygon that touches its chart on one side and another chart on two or more moves over:
  // the teeth of a ragged border go, the border runs straighter.
  for (int pass = 0; pass < 4; ++pass) {
    bool moved = false;
    for (Int32 f = 0; f < polyCount_; ++f) {
      // Moving one member alone would tear a never-cut group apart.
      if (atomOf_[f] >= 0) continue;
      const Int32 own = label_[f];
      // The last polygon stays, so smoothing cannot empty a chart.
      if (count[own] <= 1) continue;
      Int32 edges[4];
      FaceEdges(f, edges);
      Int32 ownSides = 0;
      Int32 bestLabel = -1;
      Int32 bestSides = 0;
      Float bestLength = 0.0;
      for (Int32 e : edges) {
        if (e < 0 || !Interior(e)) continue;
        const Int32 l = label_[Other(e, f)];
        if (l == own) {
          ++ownSides;
          continue;
        }
        if (!Passable(e)) continue;
        // Counts all sides towards this neighbouring chart at once. A chart met through two sides
        // is simply counted twice with equal results. Ties go to the longer shared length, then to
        // the lower chart number.
        Int32 sides = 0;
        Float length = 0.0;
        for (Int32 e2 : edges) {
          if (e2 >= 0 && Interior(e2) && Passable(e2) && label_[Other(e2, f)] == l) {
            ++sides;
            length += edgeLength_[e2];
          }
        }
        if (sides > bestSides || (sides == bestSides && length > bestLength) ||
            (sides == bestSides && length == bestLength && l < bestLabel)) {
          bestLabel = l;
          bestSides = sides;
          bestLength = length;
        }
      }
      // A quad with one side on its own chart and three on another goes over; one with two and two
      // stays, as it could otherwise swing back and forth between passes.
      if (bestLabel < 0 || ownSides > 1 || bestSides < 2) continue;
      // The normal limit of Grow holds here too, so a straighter border does not bring in a
      // polygon that bends too far from the chart.
      if (faceArea_[f] > 0.0 && Dot(faceNormal_[f], normalSum[bestLabel].GetNormalized()) < cosMax) continue;
      normalSum[own] -= faceNormal_[f] * faceArea_[f];
      normalSum[bestLabel] += faceNormal_[f] * faceArea_[f];
      --count[own];
      ++count[bestLabel];
      label_[f] = bestLabel;
      moved = true;
    }
    if (!moved) break;
  }
  RebuildCharts();
  // A polygon that moved may have been the bridge between two parts of its old chart, so all
  // charts are tested for connection. The ids are listed first because new charts are appended
  // during the split. The refresh after it covers the whole mesh and leaves cuts_ complete for the
  // first flattening.
  std::vector<Int32> all(charts_.size());
  for (std::size_t c = 0; c < charts_.size(); ++c) all[c] = static_cast<Int32>(c);
  SplitDisconnected(all);
  std::vector<Int32> faces(static_cast<std::size_t>(polyCount_));
  for (Int32 f = 0; f < polyCount_; ++f) faces[f] = f;
  RefreshFaces(faces);
}

std::vector<Int32> Engine::SplitDisconnected(const std::vector<Int32>& charts) {
  std::vector<Int32> result;
  std::vector<Int32> stack;
  std::vector<Int32> seen;
  for (Int32 chart : charts) {
    if (charts_[chart].empty()) continue;
    const std::vector<Int32> faces = charts_[chart];
    for (Int32 f : faces) local_[f] = 0;
    bool first = true;
    for (Int32 start : faces) {
      if (local_[start] != 0) continue;
      // One connected part: the first keeps the chart, the others get new ones.
      const Int32 target = first ? chart : NewChart();
      first = false;
      std::vector<Int32> part;
      local_[start] = 1;
      stack.assign(1, start);
      while (!stack.empty()) {
        const Int32 f = stack.back();
        stack.pop_back();
        part.push_back(f);
        Int32 edges[4];
        FaceEdges(f, edges);
        for (Int32 e : edges) {
          if (e < 0 || IsCutSide(e)) continue;
          const Int32 g = Other(e, f);
          if (g < 0 || local_[g] != 0 || label_[g] != chart) continue;
          local_[g] = 1;
          stack.push_back(g);
        }
      }
      std::sort(part.begin(), part.end());
      for (Int32 f : part) label_[f] = target;
      if (part.size() != faces.size()) chartFlat_[chart] = false;
      charts_[target] = std::move(part);
      result.push_back(target);
    }
    for (Int32 f : faces) local_[f] = -1;
    // Parts that were split off change the seams around them.
    if (charts_.size() > 0) RefreshFaces(faces);
  }
  return result;
}

// Each polygon starts with four corners of its own, and corners are joined along uncut edges; the
// sets that remain are the vertices of the chart after cutting. A single quad gives 4 - 4 + 1 = 1,
// a ring of four quads 8 - 12 + 4 = 0, a closed cube 8 - 12 + 6 = 2. cornerClass is indexed by
// position in the chart * 4 + corner.
Int32 Engine::Euler(Int32 chart, std::vector<Int32>& cornerClass, Int32& classCount, bool& hasBorder) {
  const std::vector<Int32>& faces = charts_[chart];
  for (std::size_t i = 0; i < faces.size(); ++i) local_[faces[i]] = static_cast<Int32>(i);
  DisjointSets corners(faces.size() * 4);
  Int32 edgeCount = 0;
  hasBorder = false;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const Int32 f = faces[i];
    const Polygon& p = polys_[f];
    Int32 edges[4];
    FaceEdges(f, edges);
    // A triangle's corner d is its corner c.
    if (p.IsTriangle()) corners.Union(static_cast<Int32>(i * 4 + 2), static_cast<Int32>(i * 4 + 3));
    for (int s = 0; s < 4; ++s) {
      const Int32 e = edges[s];
      if (e < 0) continue;
      const Int32 g = Other(e, f);
      // A cut edge with the chart on both sides is counted once from each, since after the cut it
      // is two separate border edges.
      const bool cut = IsCutSide(e) || g < 0 || local_[g] < 0 || label_[g] != chart;
      if (cut) {
        ++edgeCount;
        hasBorder = true;
        continue;
      }
      if (g < f) continue;  // each inner edge once, from its lower polygon
      ++edgeCount;
      const Polygon& q = polys_[g];
      const Int32 j = local_[g];
      for (int end = 0; end < 2; ++end) {
        // Both polygons name the shared points by index, so each end is looked up in the neighbour
        // and the two corners become one vertex. For a triangle the first match for its repeated
        // point is c, which is already joined with d.
        const Int32 point = p[(s + end) % 4];
        for (int k = 0; k < 4; ++k) {
          if (q[k] == point) {
            corners.Union(static_cast<Int32>(i * 4 + (s + end) % 4), j * 4 + k);
            break;
          }
        }
      }
    }
  }
  cornerClass.assign(faces.size() * 4, -1);
  std::vector<Int32> classOfRoot(faces.size() * 4, -1);
  classCount = 0;
  for (std::size_t c = 0; c < faces.size() * 4; ++c) {
    const Int32 root = corners.Find(static_cast<Int32>(c));
    if (classOfRoot[root] < 0) classOfRoot[root] = classCount++;
    cornerClass[c] = classOfRoot[root];
  }
  for (Int32 f : faces) local_[f] = -1;
  return classCount - edgeCount + static_cast<Int32>(faces.size());
}

// Opens the chart with slit edges until it can be laid flat, and reports how far that went. The
// chart must be connected for the counts below to mean what they are taken for. The reference to
// the polygon list stays valid because no chart is created here.
DiscState Engine::MakeDisc(Int32 chart) {
  const std::vector<Int32>& faces = charts_[chart];
  // Earlier openings of this chart go; the chart is opened afresh.
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      if (e >= 0 && (flags_[e] & kSlit)) {
        flags_[e] &= static_cast<std::uint8_t>(~kSlit);
        RefreshEdge(e);
      }
    }
  }
  std::vector<Int32> cornerClass;
  Int32 classCount = 0;
  bool hasBorder = false;
  Int32 euler = Euler(chart, cornerClass, classCount, hasBorder);
  // Without a border there is nothing for a cut path to start from; Prepare has such a chart split
  // where it can be.
  if (!hasBorder) return DiscState::kClosed;
  if (euler == 1) return DiscState::kDisc;

  // A ring: one cut path between its two borders, straight along an edge loop where there is one.
  if (euler == 0 && OpenRing(chart, cornerClass, classCount)) {
    // The new slits split vertices, so the classes are counted again; the cut graph below needs
    // the new numbers if the ring did not open cleanly.
    euler = Euler(chart, cornerClass, classCount, hasBorder);
    if (euler == 1) return DiscState::kDisc;
  }

  // Otherwise a cut graph: the polygons joined by a spanning tree over the edges that show most,
  // the other inner edges cut, and the cuts that lead nowhere pruned away.
  for (std::size_t i = 0; i < faces.size(); ++i) local_[faces[i]] = static_cast<Int32>(i);
  std::vector<std::pair<Float, Int32>> inner;
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      if (e < 0 || IsCutSide(e) || edgeF0_[e] != f) continue;
      const Int32 g = edgeF1_[e];
      if (local_[g] < 0) continue;
      // An infinite weight sorts never-cut edges first, so they join polygons before other edges
      // do and end up in the cut graph only where they form a cycle among themselves.
      const Float keepWeight = (flags_[e] & kNever) ? kInf : CutCost(e);
      inner.push_back({keepWeight, e});
    }
  }
  std::sort(inner.begin(), inner.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  DisjointSets tree(faces.size());
  std::vector<Int32> cutGraph;
  for (const auto& [weight, e] : inner) {
    // Four quads round an inner vertex have four edges between them: the three that show most join
    // the quads and the fourth lands here. It ends at a vertex that no other cut reaches, so the
    // pruning below removes it again.
    if (!tree.Union(local_[edgeF0_[e]], local_[edgeF1_[e]])) cutGraph.push_back(e);
  }
  // Prune on chart vertices: a cut edge with an end that no other cut or border reaches is dropped.
  std::vector<Int32> degree(static_cast<std::size_t>(classCount), 0);
  // Gives the chart vertices at the edge's ends as seen from polygon f. The polygon matters,
  // because the two sides of a cut can have different vertices at the same point.
  auto endsOf = [&](Int32 e, Int32 f, Int32& u, Int32& v) {
    const Int32 i = local_[f];
    const Polygon& p = polys_[f];
    Int32 su = -1, sv = -1;
    for (int k = 0; k < 4; ++k) {
      if (p[k] == edgeA_[e] && su < 0) su = k;
      if (p[k] == edgeB_[e] && sv < 0) sv = k;
    }
    u = cornerClass[i * 4 + su];
    v = cornerClass[i * 4 + sv];
  };
  // Border sides count towards the degree, so a vertex on the border is not mistaken for a loose
  // end, and a cut that runs from border to border survives.
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      if (e < 0) continue;
      const Int32 g = Other(e, f);
      if (!(IsCutSide(e) || g < 0 || local_[g] < 0)) continue;
      Int32 u, v;
      endsOf(e, f, u, v);
      ++degree[u];
      ++degree[v];
    }
  }
  std::vector<std::pair<Int32, Int32>> ends(cutGraph.size());
  std::vector<std::vector<Int32>> at(static_cast<std::size_t>(classCount));
  for (std::size_t i = 0; i < cutGraph.size(); ++i) {
    endsOf(cutGraph[i], edgeF0_[cutGraph[i]], ends[i].first, ends[i].second);
    ++degree[ends[i].first];
    ++degree[ends[i].second];
    at[ends[i].first].push_back(static_cast<Int32>(i));
    at[ends[i].second].push_back(static_cast<Int32>(i));
  }
  std::vector<bool> removed(cutGraph.size(), false);
  std::vector<Int32> leaves;
  for (Int32 v = 0; v < classCount; ++v)
    if (degree[v] == 1) leaves.push_back(v);
  while (!leaves.empty()) {
    const Int32 v = leaves.back();
    leaves.pop_back();
    // The vertex may have lost its last cut since it was queued.
    if (degree[v] != 1) continue;
    for (Int32 i : at[v]) {
      if (removed[i]) continue;
      removed[i] = true;
      --degree[ends[i].first];
      --degree[ends[i].second];
      const Int32 w = ends[i].first == v ? ends[i].second : ends[i].first;
      if (degree[w] == 1) leaves.push_back(w);
      break;
    }
  }
  for (Int32 f : faces) local_[f] = -1;
  for (std::size_t i = 0; i < cutGraph.size(); ++i) {
    const Int32 e = cutGraph[i];
    // A never-cut edge is not slit even when the cut graph asks for it. The chart can then fall
    // short of a disc, which the final count reports.
    if (removed[i] || (flags_[e] & kNever)) continue;
    flags_[e] |= kSlit;
    RefreshEdge(e);
  }
  euler = Euler(chart, cornerClass, classCount, hasBorder);
  return euler == 1 ? DiscState::kDisc : DiscState::kNotDisc;
}

// Opens a ring by cutting from one border loop to the other. It first finds the cheapest path,
// then prefers a run along a mesh edge loop if that costs little more. False, with no flag
// changed, when there are not exactly two loops or no allowed edge path joins them.
bool Engine::OpenRing(Int32 chart, const std::vector<Int32>& cornerClass, Int32 classCount) {
  const std::vector<Int32>& faces = charts_[chart];
  for (std::size_t i = 0; i < faces.size(); ++i) local_[faces[i]] = static_cast<Int32>(i);
  // The border loops: chart vertices joined along the cut sides.
  DisjointSets loops(static_cast<std::size_t>(classCount));
  std::vector<bool> onBorder(static_cast<std::size_t>(classCount), false);
  std::vector<Int32> classPoint(static_cast<std::size_t>(classCount), -1);
  auto cornerOf = [&](Int32 f, Int32 point) {
    const Polygon& p = polys_[f];
    for (int k = 0; k < 4; ++k)
      if (p[k] == point) return cornerClass[local_[f] * 4 + k];
    return -1;
  };
  for (Int32 f : faces) {
    const Polygon& p = polys_[f];
    // The mesh point under each chart vertex. Several vertices can share a point where the chart
    // touches itself along a cut.
    for (int k = 0; k < 4; ++k) classPoint[cornerClass[local_[f] * 4 + k]] = p[k];
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      if (e < 0) continue;
      const Int32 g = Other(e, f);
      if (!(IsCutSide(e) || g < 0 || local_[g] < 0)) continue;
      const Int32 u = cornerOf(f, edgeA_[e]);
      const Int32 v = cornerOf(f, edgeB_[e]);
      onBorder[u] = onBorder[v] = true;
      loops.Union(u, v);
    }
  }
  Int32 firstLoop = -1;
  Int32 loopCount = 0;
  std::vector<Int32> roots;
  for (Int32 v = 0; v < classCount; ++v) {
    if (!onBorder[v]) continue;
    const Int32 root = loops.Find(v);
    if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(root);
  }
  loopCount = static_cast<Int32>(roots.size());
  if (loopCount != 2) {
    for (Int32 f : faces) local_[f] = -1;
    return false;
  }
  firstLoop = std::min(roots[0], roots[1]);

  // Inner edges of the chart, by chart vertex.
  std::vector<std::vector<std::pair<Int32, Int32>>> adjacent(static_cast<std::size_t>(classCount));
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      // Taking an edge only from its first polygon enters it once. Never-cut edges are left out,
      // so neither kind of path can use them.
      if (e < 0 || IsCutSide(e) || edgeF0_[e] != f || (flags_[e] & kNever)) continue;
      if (local_[edgeF1_[e]] < 0) continue;
      const Int32 u = cornerOf(f, edgeA_[e]);
      const Int32 v = cornerOf(f, edgeB_[e]);
      adjacent[u].push_back({v, e});
      adjacent[v].push_back({u, e});
    }
  }
  // Cheapest path from the first loop to the second.
  std::vector<Float> dist(static_cast<std::size_t>(classCount), kInf);
  std::vector<Int32> via(static_cast<std::size_t>(classCount), -1);
  using Entry = std::pair<Float, Int32>;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  // All vertices of the first loop start at distance 0, so the search picks the best starting
  // point by itself.
  for (Int32 v = 0; v < classCount; ++v) {
    if (onBorder[v] && loops.Find(v) == firstLoop) {
      dist[v] = 0.0;
      heap.push({0.0, v});
    }
  }
  Int32 reached = -1;
  while (!heap.empty()) {
    const auto [d, v] = heap.top();
    heap.pop();
    if (d > dist[v]) continue;
    // Entries leave the heap by rising cost, so the first vertex of the other loop to appear is
    // the cheapest one to reach.
    if (onBorder[v] && loops.Find(v) != firstLoop) {
      reached = v;
      break;
    }
    for (const auto& [w, e] : adjacent[v]) {
      const Float nd = d + CutCost(e);
      if (nd < dist[w]) {
        dist[w] = nd;
        via[w] = e;
        heap.push({nd, w});
      }
    }
  }
  if (reached < 0) {
    for (Int32 f : faces) local_[f] = -1;
    return false;
  }
  std::vector<Int32> path;
  // Walks back from the far loop. The starting vertices have no via edge, which ends the walk.
  for (Int32 v = reached; via[v] >= 0;) {
    const Int32 e = via[v];
    path.push_back(e);
    const Int32 a = cornerOf(edgeF0_[e], edgeA_[e]);
    v = a == v ? cornerOf(edgeF0_[e], edgeB_[e]) : a;
  }
  const Float best = dist[reached];

  // A straight run along an edge loop from the first loop to the second, when one is at most a
  // quarter dearer than the cheapest path.
  std::vector<Int32> pointClass(static_cast<std::size_t>(pointCount_), -1);  // -2: several vertices
  for (Int32 v = 0; v < classCount; ++v) {
    const Int32 p = classPoint[v];
    if (p < 0) continue;
    // The walk below moves by mesh points, so it can continue only where a point stands for a
    // single chart vertex; elsewhere it would not be clear which side of a cut it is on.
    pointClass[p] = pointClass[p] == -1 ? v : -2;
  }
  std::vector<Int32> straight;
  // With a cheapest path of 4.0, a straight run must cost less than 5.0. The limit drops to the
  // cost of each run that is accepted, so the cheapest straight run wins.
  Float straightCost = 1.25 * best;
  const Int32 limit = std::min<Int32>(kWalkLimit, static_cast<Int32>(faces.size()) + 2);
  for (Int32 start = 0; start < classCount; ++start) {
    if (!onBorder[start] || loops.Find(start) != firstLoop || pointClass[classPoint[start]] != start) continue;
    for (const auto& [first, e0] : adjacent[start]) {
      if (onBorder[first]) continue;
      std::vector<Int32> run{e0};
      Float cost = CutCost(e0);
      Int32 previous = classPoint[start];
      Int32 current = classPoint[first];
      bool done = false;
      // Follows the edge loop point by point. It gives up when the run gets too dear, the loop
      // ends, or the next edge is cut, never-cut or outside the chart, and succeeds only on
      // reaching the other border loop. The step limit ends walks that would circle round the
      // ring.
      for (Int32 step = 0; step < limit && cost < straightCost; ++step) {
        const Int32 v = pointClass[current];
        if (v < 0) break;
        if (onBorder[v]) {
          done = loops.Find(v) != firstLoop;
          break;
        }
        const auto next = NextLoopEdgeOf(object_, nb_, current, previous);
        if (!next || next->edge < 0) break;
        const Int32 e = next->edge;
        if (IsCutSide(e) || (flags_[e] & kNever) || local_[edgeF0_[e]] < 0 || local_[edgeF1_[e]] < 0) break;
        run.push_back(e);
        cost += CutCost(e);
        previous = current;
        current = next->point;
      }
      if (done && cost < straightCost) {
        straightCost = cost;
        straight = std::move(run);
      }
    }
  }
  for (Int32 f : faces) local_[f] = -1;
  for (Int32 e : straight.empty() ? path : straight) {
    flags_[e] |= kSlit;
    RefreshEdge(e);
  }
  return true;
}

std::vector<ChartCheck> Engine::FlattenMany(const std::vector<Int32>& charts) {
  std::vector<ChartCheck> checks(charts.size());
  if (charts.empty()) return checks;
  // Large conformal charts are flattened as a mesh of their own, held at two inner points: the
  // host's plain conformal map, without the repair it gives a free piece whose map flips (such a
  // chart is split instead; on a large one the repair takes far longer than the split).
  std::vector<Int32> rest;
  std::vector<std::size_t> restAt;
  if (options_.relaxMethod == 0) {
    HeldMesh held;
    std::vector<std::pair<std::size_t, Int32>> firsts;  // check, first polygon in the held mesh
    for (std::size_t i = 0; i < charts.size(); ++i) {
      const Int32 first = static_cast<Int32>(held.polygons.size());
      if (charts_[charts[i]].size() > kPlainConformalFaces && AddPinned(charts[i], held)) {
        firsts.push_back({i, first});
      } else {
        rest.push_back(charts[i]);
        restAt.push_back(i);
      }
    }
    if (!firsts.empty()) {
      host::DataContainer settings;
      settings.SetBool(host::kRelaxCut, true);
      settings.SetPointer(host::kRelaxCutEdges, &held.cuts);
      settings.SetBool(host::kRelaxPinBorder, false);
      settings.SetBool(host::kRelaxPinNeighbors, true);
      settings.SetInt32(host::kRelaxMethod, 0);
      host::CallUVCommand(held.points.data(), static_cast<Int32>(held.points.size()), held.polygons.data(),
                          static_cast<Int32>(held.polygons.size()), held.uv.data(), &held.selected, nullptr, nullptr, 0,
                          host::kUvCommandRelax, settings);
      for (const auto& [i, first] : firsts) {
        const std::vector<Int32>& faces = charts_[charts[i]];
        for (std::size_t k = 0; k < faces.size(); ++k) uv_[faces[k]] = held.uv[first + k];
        checks[i].flattened = true;
        Measure(charts[i], checks[i]);
      }
    }
    if (rest.empty()) return checks;
    if (rest.size() != charts.size()) {
      const std::vector<ChartCheck> others = FlattenFree(rest);
      for (std::size_t k = 0; k < rest.size(); ++k) checks[restAt[k]] = others[k];
      return checks;
    }
  }
  return FlattenFree(charts);
}

bool Engine::AddPinned(Int32 chart, HeldMesh& held) {
  const std::vector<Int32>& faces = charts_[chart];
  // Points on a cut or border side may stand for several chart vertices; the two held are inner
  // ones, far apart along the projection's first axis.
  std::vector<Int32> touched;
  for (Int32 f : faces) {
    const Polygon& p = polys_[f];
    Int32 edges[4];
    FaceEdges(f, edges);
    for (int s = 0; s < 4; ++s) {
      if (edges[s] < 0) continue;
      const Int32 g = Other(edges[s], f);
      if (!(IsCutSide(edges[s]) || g < 0 || label_[g] != chart)) continue;
      for (const Int32 point : {p[s], p[(s + 1) % 4]}) {
        if (pointMap_[point] == -2) continue;
        pointMap_[point] = -2;
        touched.push_back(point);
      }
    }
  }
  const Vector normal = ChartNormal(chart);
  Vector t1 = std::abs(normal.x) < 0.9 ? Cross(normal, Vector{1, 0, 0}) : Cross(normal, Vector{0, 1, 0});
  t1 = t1.GetNormalized();
  if (t1.GetSquaredLength() == 0.0) t1 = {1, 0, 0};
  const Vector t2 = Cross(normal, t1).GetNormalized();
  Int32 low = -1, high = -1;
  Float lowX = kInf, highX = -kInf;
  for (Int32 f : faces) {
    const Polygon& p = polys_[f];
    for (int k = 0; k < 4; ++k) {
      const Int32 point = p[k];
      if (pointMap_[point] == -2) continue;
      const Float x = Dot(points_[point], t1);
      if (x < lowX || (x == lowX && point < low)) {
        lowX = x;
        low = point;
      }
      if (x > highX || (x == highX && point < high)) {
        highX = x;
        high = point;
      }
    }
  }
  for (Int32 point : touched) pointMap_[point] = -1;
  touched.clear();
  if (low < 0 || high < 0 || low == high) return false;
  auto mapPoint = [&](Int32 point) {
    if (pointMap_[point] < 0) {
      pointMap_[point] = static_cast<Int32>(held.points.size());
      held.points.push_back(points_[point]);
      touched.push_back(point);
    }
    return pointMap_[point];
  };
  for (Int32 f : faces) {
    const Polygon& p = polys_[f];
    const auto index = static_cast<Int32>(held.polygons.size());
    held.polygons.push_back({mapPoint(p.a), mapPoint(p.b), mapPoint(p.c), mapPoint(p.d)});
    held.selected.Select(index);
    host::UvwRecord uv;
    for (int k = 0; k < 4; ++k) {
      const Vector& q = points_[p[k]];
      uv[k] = Vector(Dot(q, t1), Dot(q, t2), 0.0);
      if (cuts_.IsSelected(4 * f + k)) held.cuts.Select(4 * index + k);
    }
    held.uv.push_back(uv);
  }
  // One polygon that is not flattened holds the two points.
  const Int32 t = static_cast<Int32>(held.points.size());
  held.points.push_back(points_[low] + (points_[high] - points_[low]).GetLength() * normal);
  held.polygons.push_back({mapPoint(low), mapPoint(high), t, t});
  held.uv.push_back({});
  for (Int32 point : touched) pointMap_[point] = -1;
  return true;
}

std::vector<ChartCheck> Engine::FlattenFree(const std::vector<Int32>& charts) {
  std::vector<ChartCheck> checks(charts.size());
  if (charts.empty()) return checks;
  // A start that agrees across each chart's inner edges: its points projected onto the plane of
  // its mean normal. The charts are cut apart, so one call flattens them all, side by side.
  host::Selection selection;
  for (Int32 chart : charts) {
    const Vector normal = ChartNormal(chart);
    Vector t1 = std::abs(normal.x) < 0.9 ? Cross(normal, Vector{1, 0, 0}) : Cross(normal, Vector{0, 1, 0});
    t1 = t1.GetNormalized();
    if (t1.GetSquaredLength() == 0.0) t1 = {1, 0, 0};
    const Vector t2 = Cross(normal, t1).GetNormalized();
    for (Int32 f : charts_[chart]) {
      selection.Select(f);
      const Polygon& p = polys_[f];
      for (int k = 0; k < 4; ++k) {
        const Vector& q = points_[p[k]];
        uv_[f][k] = Vector(Dot(q, t1), Dot(q, t2), 0.0);
      }
    }
  }
  host::DataContainer settings;
  settings.SetBool(host::kRelaxCut, true);
  settings.SetPointer(host::kRelaxCutEdges, &cuts_);
  settings.SetBool(host::kRelaxPinBorder, false);
  settings.SetBool(host::kRelaxPinNeighbors, false);
  settings.SetInt32(host::kRelaxMethod, options_.relaxMethod);
  settings.SetInt32(host::kRelaxIterations, 10);
  const bool flattened = host::CallUVCommand(points_, pointCount_, polys_, polyCount_, uv_.data(), &selection, nullptr,
                                             const_cast<host::PolygonObject*>(&object_), 0, host::kUvCommandRelax,
                                             settings);
  // The command tells only that some piece failed: then each chart is flattened on its own.
  if (!flattened && charts.size() > 1) {
    for (std::size_t i = 0; i < charts.size(); ++i) checks[i] = FlattenFree({charts[i]}).front();
    return checks;
  }
  for (std::size_t i = 0; i < charts.size(); ++i) {
    checks[i].flattened = flattened;
    if (flattened) Measure(charts[i], checks[i]);
  }
  return checks;
}

void Engine::Measure(Int32 chart, ChartCheck& check) {
  const std::vector<Int32>& faces = charts_[chart];
  std::vector<std::pair<Float, Float>> stretch, scale;
  std::vector<std::pair<Float, Float>> signedArea;  // UV area, 3D area
  Float uvTotal = 0.0, areaTotal = 0.0, positive = 0.0, negative = 0.0;
  for (Int32 f : faces) {
    const Polygon& p = polys_[f];
    const int triangles = p.IsTriangle() ? 1 : 2;
    for (int t = 0; t < triangles; ++t) {
      const int k[3] = {0, t + 1, t + 2};
      const Vector q[3] = {points_[p[k[0]]], points_[p[k[1]]], points_[p[k[2]]]};
      const Vector2 w[3] = {
          {uv_[f][k[0]].x, uv_[f][k[0]].y}, {uv_[f][k[1]].x, uv_[f][k[1]].y}, {uv_[f][k[2]].x, uv_[f][k[2]].y}};
      Float ratio = 1.0, uvArea = 0.0, area = 0.0;
      if (!TriangleStretch(q, w, ratio, uvArea, area)) continue;
      if (!std::isfinite(uvArea)) {
        check.flattened = false;
        return;
      }
      stretch.push_back({ratio, area});
      signedArea.push_back({uvArea, area});
      (uvArea > 0.0 ? positive : negative) += std::abs(uvArea);
      uvTotal += std::abs(uvArea);
      areaTotal += area;
    }
  }
  const Float majority = positive >= negative ? 1.0 : -1.0;
  const Float mean = areaTotal > 0.0 ? uvTotal / areaTotal : 1.0;
  for (const auto& [uvArea, area] : signedArea) {
    if (!(uvArea * majority > 0.0)) ++check.flips;
    const Float s = std::abs(uvArea) / area / mean;
    scale.push_back({s > 0.0 ? std::exp(std::abs(std::log(s))) : kInf, area});
  }
  check.angleP95 = WeightedP95(stretch);
  check.share = totalArea_ > 0.0 ? areaTotal / totalArea_ : 1.0;
  check.areaP95 = WeightedP95(scale);

  // Overlap: a chart mapped without flips overlaps itself exactly when its border crosses itself.
  struct Segment {
    Vector2 a, b;
  };
  std::vector<Segment> border;
  Float minX = kInf, minY = kInf, maxX = -kInf, maxY = -kInf;
  for (Int32 f : faces) local_[f] = 0;
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (int s = 0; s < 4; ++s) {
      const Int32 e = edges[s];
      if (e < 0) continue;
      const Int32 g = Other(e, f);
      if (!(IsCutSide(e) || g < 0 || local_[g] < 0)) continue;
      // A triangle's corner d keeps its start UV (Relax writes a, b and c): its side 3 starts at c.
      const int from = polys_[f].IsTriangle() && s == 3 ? 2 : s;
      const int to = (s + 1) % 4;
      const Segment seg{{uv_[f][from].x, uv_[f][from].y}, {uv_[f][to].x, uv_[f][to].y}};
      border.push_back(seg);
      minX = std::min({minX, seg.a.x, seg.b.x});
      maxX = std::max({maxX, seg.a.x, seg.b.x});
      minY = std::min({minY, seg.a.y, seg.b.y});
      maxY = std::max({maxY, seg.a.y, seg.b.y});
    }
  }
  for (Int32 f : faces) local_[f] = -1;
  {
    // The hull of a chart mapped without flips is the hull of its border.
    std::vector<Vector2> hull;
    hull.reserve(2 * border.size());
    for (const Segment& seg : border) {
      hull.push_back(seg.a);
      hull.push_back(seg.b);
    }
    const Float hullArea = HullArea(hull, check.aspect);
    check.fill = hullArea > 0.0 ? std::min(1.0, uvTotal / hullArea) : 1.0;
  }
  if (border.size() > 3) {
    const Float extent = std::max({maxX - minX, maxY - minY, 1e-300});
    const Int32 side = std::clamp(static_cast<Int32>(std::sqrt(static_cast<Float>(border.size()))), 1, 1024);
    const Float cell = extent / side * (1.0 + 1e-9);
    std::vector<std::vector<Int32>> grid(static_cast<std::size_t>(side) * static_cast<std::size_t>(side));
    auto cellOf = [&](Float x, Float lo) { return std::clamp(static_cast<Int32>((x - lo) / cell), 0, side - 1); };
    for (std::size_t i = 0; i < border.size(); ++i) {
      const Segment& s = border[i];
      const Int32 x0 = cellOf(std::min(s.a.x, s.b.x), minX), x1 = cellOf(std::max(s.a.x, s.b.x), minX);
      const Int32 y0 = cellOf(std::min(s.a.y, s.b.y), minY), y1 = cellOf(std::max(s.a.y, s.b.y), minY);
      for (Int32 y = y0; y <= y1; ++y)
        for (Int32 x = x0; x <= x1; ++x) grid[static_cast<std::size_t>(y) * side + x].push_back(static_cast<Int32>(i));
    }
    const Float eps = 1e-12 * extent * extent;
    for (const std::vector<Int32>& bucket : grid) {
      for (std::size_t i = 0; i < bucket.size() && !check.overlaps; ++i) {
        const Segment& s = border[bucket[i]];
        for (std::size_t j = i + 1; j < bucket.size(); ++j) {
          const Segment& t = border[bucket[j]];
          if (s.a == t.a || s.a == t.b || s.b == t.a || s.b == t.b) continue;
          const Float d1 = Orient(t.a, t.b, s.a), d2 = Orient(t.a, t.b, s.b);
          const Float d3 = Orient(s.a, s.b, t.a), d4 = Orient(s.a, s.b, t.b);
          if (((d1 > eps && d2 < -eps) || (d1 < -eps && d2 > eps)) &&
              ((d3 > eps && d4 < -eps) || (d3 < -eps && d4 > eps))) {
            check.overlaps = true;
            break;
          }
        }
      }
      if (check.overlaps) break;
    }
  }
}

// Comparing sizes is enough: a group as large as the chart that holds its first polygon fills the
// chart. A chart of 6 polygons with a group of 5 can be split, one of 5 cannot.
bool Engine::Splittable(Int32 chart) const {
  const std::vector<Int32>& faces = charts_[chart];
  if (faces.size() < 2) return false;
  return atomOf_[faces.front()] < 0 || atoms_[atomOf_[faces.front()]].size() != faces.size();
}

Engine::Readiness Engine::Prepare(Int32 chart) {
  chartAngle_[chart] = 1.0;
  chartOver_[chart] = false;
  chartFlat_[chart] = false;
  if (MakeDisc(chart) == DiscState::kClosed) return Splittable(chart) ? Readiness::kSplit : Readiness::kDone;
  return charts_[chart].size() == 1 ? Readiness::kDone : Readiness::kFlatten;
}

bool Engine::Judge(Int32 chart, const ChartCheck& check) {
  chartAngle_[chart] = check.flattened ? check.angleP95 : kInf;
  if (WithinBound(check)) {
    chartFlat_[chart] = true;
    return true;
  }
  if (Splittable(chart)) return false;
  chartOver_[chart] = true;
  return true;
}

std::vector<Int32> Engine::Split(Int32 chart) {
  const std::vector<Int32> faces = charts_[chart];
  for (std::size_t i = 0; i < faces.size(); ++i) local_[faces[i]] = static_cast<Int32>(i);
  // Distances over the chart's polygons, longer across bends, so the two halves part where the
  // surface turns.
  auto weight = [&](Int32 e, Int32 f, Int32 g) {
    return (faceCentroid_[f] - faceCentroid_[g]).GetLength() * (1.0 + 4.0 * edgeAngle_[e] / kPi);
  };
  std::vector<Float> dist(faces.size());
  std::vector<Int32> owner(faces.size());
  auto run = [&](const std::vector<Int32>& seeds) {
    std::fill(dist.begin(), dist.end(), kInf);
    std::fill(owner.begin(), owner.end(), -1);
    using Entry = std::tuple<Float, Int32, Int32>;  // distance, seed, polygon
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    for (std::size_t s = 0; s < seeds.size(); ++s) {
      dist[local_[seeds[s]]] = 0.0;
      owner[local_[seeds[s]]] = static_cast<Int32>(s);
      heap.push({0.0, static_cast<Int32>(s), seeds[s]});
    }
    Int32 farthest = seeds.front();
    while (!heap.empty()) {
      const auto [d, s, f] = heap.top();
      heap.pop();
      const Int32 i = local_[f];
      if (d > dist[i] || owner[i] != s) continue;
      farthest = f;
      Int32 edges[4];
      FaceEdges(f, edges);
      for (Int32 e : edges) {
        if (e < 0 || IsCutSide(e)) continue;
        const Int32 g = Other(e, f);
        if (g < 0 || local_[g] < 0) continue;
        const Float nd = d + weight(e, f, g);
        const Int32 j = local_[g];
        if (nd < dist[j] || (nd == dist[j] && s < owner[j])) {
          dist[j] = nd;
          owner[j] = s;
          heap.push({nd, s, g});
        }
      }
    }
    return farthest;
  };
  const Int32 a = run({faces.front()});
  Int32 b = run({a});
  if (b == a) b = faces.back() != a ? faces.back() : faces.front();
  run({a, b});
  LoopSplit(faces, owner);
  // Never-cut groups go whole to the side of their lowest polygon.
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const Int32 atom = atomOf_[faces[i]];
    if (atom >= 0) owner[i] = owner[local_[atoms_[atom].front()]];
    if (owner[i] < 0) owner[i] = 0;
  }
  const Int32 other = NewChart();
  std::vector<Int32> kept, moved;
  for (std::size_t i = 0; i < faces.size(); ++i) (owner[i] == 1 ? moved : kept).push_back(faces[i]);
  for (Int32 f : faces) local_[f] = -1;
  if (moved.empty() || kept.empty()) {
    // Nothing parted them (one never-cut group reaches both seeds): halve by polygon order.
    kept.assign(faces.begin(), faces.begin() + static_cast<std::ptrdiff_t>(faces.size() / 2));
    moved.assign(faces.begin() + static_cast<std::ptrdiff_t>(faces.size() / 2), faces.end());
  }
  for (Int32 f : moved) label_[f] = other;
  charts_[chart] = kept;
  charts_[other] = moved;
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges)
      if (e >= 0) flags_[e] &= static_cast<std::uint8_t>(~kSlit);
  }
  RefreshFaces(faces);
  return SplitDisconnected({chart, other});
}

void Engine::LoopSplit(const std::vector<Int32>& faces, std::vector<Int32>& owner) {
  for (Int32 f : faces)
    if (polys_[f].IsTriangle()) return;
  const Int32 chart = label_[faces.front()];
  // The chart's border points: on a side it does not continue across.
  std::vector<Int32> marked;
  for (Int32 f : faces) {
    const Polygon& p = polys_[f];
    Int32 edges[4];
    FaceEdges(f, edges);
    for (int s = 0; s < 4; ++s) {
      const Int32 e = edges[s];
      const Int32 g = e < 0 ? -1 : Other(e, f);
      if (e >= 0 && !IsCutSide(e) && g >= 0 && label_[g] == chart) continue;
      for (const Int32 point : {p[s], p[(s + 1) % 4]}) {
        if (pointMark_[point]) continue;
        pointMark_[point] = 1;
        marked.push_back(point);
      }
    }
  }
  auto inside = [&](Int32 e) {
    return e >= 0 && Interior(e) && !IsCutSide(e) && !(flags_[e] & kNever) && label_[edgeF0_[e]] == chart &&
           label_[edgeF1_[e]] == chart;
  };
  // Walks the loop from current (coming from previous) to the border; false where it cannot go on.
  const Int32 limit = std::min<Int32>(kWalkLimit, static_cast<Int32>(faces.size()) + 2);
  auto walk = [&](Int32 previous, Int32 current, Int32 start, std::vector<Int32>& run) {
    for (Int32 step = 0; step < limit; ++step) {
      if (pointMark_[current] || current == start) return true;
      const auto next = NextLoopEdgeOf(object_, nb_, current, previous);
      if (!next || !inside(next->edge)) return false;
      run.push_back(next->edge);
      previous = current;
      current = next->point;
    }
    return false;
  };
  // Candidates: inner edges between the split's two sides, each loop once.
  std::vector<Int32> candidates;
  for (Int32 f : faces) {
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      if (!inside(e) || edgeF0_[e] != f || owner[local_[edgeF0_[e]]] == owner[local_[edgeF1_[e]]]) continue;
      candidates.push_back(e);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  std::vector<Int32> best;
  std::vector<Int32> bestOwner;
  Float bestCost = kInf;
  std::vector<Int32> part(faces.size());
  std::vector<Int32> stack;
  std::vector<Int32> markedEdges;
  Int32 tried = 0;
  for (Int32 e0 : candidates) {
    if (edgeMark_[e0]) continue;  // on a loop already tried
    if (++tried > kLoopSplitTries) break;
    std::vector<Int32> run{e0};
    if (!walk(edgeA_[e0], edgeB_[e0], edgeA_[e0], run)) continue;
    const bool closed = run.size() > 1 && !pointMark_[edgeA_[e0]] &&
                        (edgeA_[run.back()] == edgeA_[e0] || edgeB_[run.back()] == edgeA_[e0]);
    if (!closed && !walk(edgeB_[e0], edgeA_[e0], edgeB_[e0], run)) continue;
    // 2 stops the fill along this run; 1, left afterwards, keeps its loop from being tried again.
    for (Int32 e : run) {
      if (!edgeMark_[e]) markedEdges.push_back(e);
      edgeMark_[e] = 2;
    }
    // The parts the run leaves, which must be two.
    std::fill(part.begin(), part.end(), -1);
    Int32 parts = 0;
    for (std::size_t i = 0; i < faces.size() && parts <= 2; ++i) {
      if (part[i] >= 0) continue;
      part[i] = parts;
      stack.assign(1, faces[i]);
      while (!stack.empty()) {
        const Int32 f = stack.back();
        stack.pop_back();
        Int32 edges[4];
        FaceEdges(f, edges);
        for (Int32 e : edges) {
          if (!inside(e) || edgeMark_[e] == 2) continue;
          const Int32 g = Other(e, f);
          if (part[local_[g]] >= 0) continue;
          part[local_[g]] = parts;
          stack.push_back(g);
        }
      }
      ++parts;
    }
    for (Int32 e : run) edgeMark_[e] = 1;
    if (parts != 2) continue;
    // Agreement with the split: most polygons on the same side (either way round).
    std::size_t same = 0;
    for (std::size_t i = 0; i < faces.size(); ++i) same += part[i] == owner[i] ? 1 : 0;
    const std::size_t agree = std::max(same, faces.size() - same);
    if (agree * 5 < faces.size() * 4) continue;
    Float cost = 0.0;
    for (Int32 e : run) cost += CutCost(e);
    if (cost < bestCost) {
      bestCost = cost;
      best = run;
      bestOwner = part;
      if (same * 2 < faces.size())
        for (Int32& o : bestOwner) o = 1 - o;
    }
  }
  for (Int32 e : markedEdges) edgeMark_[e] = 0;
  for (Int32 point : marked) pointMark_[point] = 0;
  if (best.empty()) return;
  owner = std::move(bestOwner);
}

void Engine::CheckAll() {
  std::vector<Int32> work;
  for (std::size_t c = 0; c < charts_.size(); ++c)
    if (!charts_[c].empty()) work.push_back(static_cast<Int32>(c));
  Check(std::move(work));
}

void Engine::Check(std::vector<Int32> work) {
  // In generations: every chart of a generation is opened and flattened in one host call; the
  // halves of those that fail make the next generation.
  while (!work.empty()) {
    std::vector<Int32> next, ready;
    for (Int32 chart : work) {
      if (charts_[chart].empty()) continue;
      const Readiness readiness = Prepare(chart);
      if (readiness == Readiness::kFlatten) ready.push_back(chart);
      if (readiness != Readiness::kSplit) continue;
      for (Int32 part : Split(chart)) next.push_back(part);
    }
    const std::vector<ChartCheck> checks = FlattenMany(ready);
    for (std::size_t i = 0; i < ready.size(); ++i) {
      if (Judge(ready[i], checks[i])) continue;
      for (Int32 part : Split(ready[i])) next.push_back(part);
    }
    work = std::move(next);
  }
}

Engine::MergeTrial Engine::BeginMerge(Int32 a, Int32 b) {
  MergeTrial trial{a, b, charts_[a], charts_[b], {}, false, {}, chartFlat_[a], chartFlat_[b]};
  for (const std::vector<Int32>* faces : {&trial.oldA, &trial.oldB}) {
    for (Int32 f : *faces) {
      Int32 edges[4];
      FaceEdges(f, edges);
      for (Int32 e : edges)
        if (e >= 0) trial.oldFlags.push_back({e, flags_[e]});
    }
  }
  std::vector<Int32> merged = trial.oldA;
  merged.insert(merged.end(), trial.oldB.begin(), trial.oldB.end());
  std::sort(merged.begin(), merged.end());
  for (Int32 f : trial.oldB) label_[f] = a;
  charts_[a] = std::move(merged);
  charts_[b].clear();
  // Only edges on b's polygons join the two charts.
  RefreshFaces(trial.oldB);
  chartFlat_[a] = chartFlat_[b] = false;
  trial.disc = MakeDisc(a) == DiscState::kDisc;
  return trial;
}

void Engine::RevertMerge(const MergeTrial& trial) {
  for (Int32 f : trial.oldB) label_[f] = trial.b;
  charts_[trial.a] = trial.oldA;
  charts_[trial.b] = trial.oldB;
  // Seams change on b's polygons and wherever the opening into a disc changed a flag.
  std::vector<Int32> changed;
  for (const auto& [e, f] : trial.oldFlags) {
    if (flags_[e] == f) continue;
    flags_[e] = f;
    changed.push_back(e);
  }
  RefreshFaces(trial.oldB);
  for (Int32 e : changed) RefreshEdge(e);
  chartFlat_[trial.a] = trial.flatA;
  chartFlat_[trial.b] = trial.flatB;
  for (const auto& [f, uv] : trial.oldUv) uv_[f] = uv;
}

bool Engine::AddHeld(const MergeTrial& trial, const std::vector<Int32>& fixed, const std::vector<Int32>& moving,
                     HeldMesh& held, HeldTrial& out) {
  const Int32 chart = trial.a;
  // The larger chart's own cuts must be as they were when it was flattened.
  for (Int32 f : moving) moving_[f] = 1;
  bool same = true;
  for (const auto& [e, old] : trial.oldFlags) {
    const Int32 f0 = edgeF0_[e], f1 = edgeF1_[e];
    if (f1 < 0 || label_[f0] != chart || label_[f1] != chart || moving_[f0] || moving_[f1]) continue;
    if ((old & kSlit) != (flags_[e] & kSlit)) {
      same = false;
      break;
    }
  }
  // Its UV scale, which the moving polygons take.
  Float uvArea = 0.0, area = 0.0;
  for (Int32 f : fixed) {
    const Polygon& p = polys_[f];
    const int corners = p.IsTriangle() ? 3 : 4;
    Float twice = 0.0;
    for (int k = 0; k < corners; ++k) {
      const host::UvwRecord& uv = uv_[f];
      twice += uv[k].x * uv[(k + 1) % corners].y - uv[(k + 1) % corners].x * uv[k].y;
    }
    uvArea += 0.5 * std::abs(twice);
    area += faceArea_[f];
  }
  const Float scale = area > 0.0 && uvArea > 0.0 ? std::sqrt(uvArea / area) : 0.0;
  std::vector<Int32> touched;
  auto mapPoint = [&](Int32 point) {
    if (pointMap_[point] < 0) {
      pointMap_[point] = static_cast<Int32>(held.points.size());
      held.points.push_back(points_[point]);
      touched.push_back(point);
    }
    return pointMap_[point];
  };
  // Points held, with the fixed chart's UV there.
  std::vector<std::pair<Int32, host::Vector>> holds;  // point, UV
  std::vector<std::array<Int32, 3>> extra;            // held polygons: the shared side's points and a third
  bool ok = same && scale > 0.0;
  for (Int32 f : moving) {
    if (!ok) break;
    Int32 edges[4];
    FaceEdges(f, edges);
    for (Int32 e : edges) {
      if (e < 0 || IsCutSide(e)) continue;
      const Int32 g = Other(e, f);
      if (g < 0 || label_[g] != chart || moving_[g]) continue;
      const Polygon& q = polys_[g];
      Int32 third = -1;
      for (int k = 0; k < 4; ++k) {
        const Int32 point = q[k];
        if (point == edgeA_[e] || point == edgeB_[e]) {
          const Vector uv = uv_[g][k];
          if (holdOf_[point] >= 0) {
            if ((holds[holdOf_[point]].second - uv).GetSquaredLength() > 0.0) ok = false;
          } else {
            holdOf_[point] = static_cast<Int32>(holds.size());
            holds.push_back({point, uv});
          }
        } else if (third < 0) {
          third = point;
        }
      }
      if (third < 0) ok = false;
      extra.push_back({edgeA_[e], edgeB_[e], third});
    }
  }
  if (holds.size() < 2) ok = false;
  if (!ok) {
    for (const auto& [point, at] : holds) holdOf_[point] = -1;
    for (Int32 f : moving) moving_[f] = 0;
    return false;
  }
  // A start for the free points: the moving polygons projected onto their mean plane at the fixed
  // chart's scale.
  Vector normal;
  for (Int32 f : moving) normal += faceNormal_[f] * faceArea_[f];
  normal = normal.GetNormalized();
  Vector t1 = std::abs(normal.x) < 0.9 ? Cross(normal, Vector{1, 0, 0}) : Cross(normal, Vector{0, 1, 0});
  t1 = t1.GetNormalized();
  if (t1.GetSquaredLength() == 0.0) t1 = {1, 0, 0};
  const Vector t2 = Cross(normal, t1).GetNormalized();
  out.faces = moving;
  out.first = static_cast<Int32>(held.polygons.size());
  out.pins.clear();
  for (Int32 f : moving) {
    const Polygon& p = polys_[f];
    const auto index = static_cast<Int32>(held.polygons.size());
    held.polygons.push_back({mapPoint(p.a), mapPoint(p.b), mapPoint(p.c), mapPoint(p.d)});
    held.selected.Select(index);
    host::UvwRecord uv;
    for (int k = 0; k < 4; ++k) {
      const Vector& q = points_[p[k]];
      uv[k] = Vector(Dot(q, t1) * scale, Dot(q, t2) * scale, 0.0);
      if (holdOf_[p[k]] >= 0) {
        const Vector& at = holds[holdOf_[p[k]]].second;
        uv[k] = at;
        out.pins.push_back({f, k, at.x, at.y});
      }
      if (cuts_.IsSelected(4 * f + k)) held.cuts.Select(4 * index + k);
    }
    held.uv.push_back(uv);
  }
  // Each shared side gets a polygon of the fixed chart that is not flattened: its points are held.
  for (const auto& [a, b, third] : extra) {
    const Int32 t = static_cast<Int32>(held.points.size());
    held.points.push_back(points_[third]);
    const Int32 ma = mapPoint(a), mb = mapPoint(b);
    held.polygons.push_back({mb, ma, t, t});
    held.uv.push_back({});
  }
  for (Int32 point : touched) pointMap_[point] = -1;
  for (const auto& [point, at] : holds) holdOf_[point] = -1;
  for (Int32 f : moving) moving_[f] = 0;
  return true;
}

void Engine::FlattenHeld(HeldMesh& held, const std::vector<HeldTrial>& helds, const std::vector<MergeTrial>& trials,
                         std::vector<ChartCheck>& checks) {
  if (helds.empty()) return;
  host::DataContainer settings;
  settings.SetBool(host::kRelaxCut, true);
  settings.SetPointer(host::kRelaxCutEdges, &held.cuts);
  settings.SetBool(host::kRelaxPinBorder, false);
  settings.SetBool(host::kRelaxPinNeighbors, true);
  settings.SetInt32(host::kRelaxMethod, options_.relaxMethod);
  settings.SetInt32(host::kRelaxIterations, 10);
  host::CallUVCommand(held.points.data(), static_cast<Int32>(held.points.size()), held.polygons.data(),
                      static_cast<Int32>(held.polygons.size()), held.uv.data(), &held.selected, nullptr, nullptr, 0,
                      host::kUvCommandRelax, settings);
  for (const HeldTrial& h : helds) {
    for (std::size_t i = 0; i < h.faces.size(); ++i) uv_[h.faces[i]] = held.uv[h.first + i];
    // A piece that was not flattened, or moved off the held points, does not join the fixed chart.
    bool joined = true;
    for (const auto& [f, k, u, v] : h.pins)
      if (uv_[f][k].x != u || uv_[f][k].y != v) joined = false;
    ChartCheck& check = checks[h.trial];
    check.flattened = joined;
    if (joined) Measure(trials[h.trial].a, check);
  }
}

void Engine::Merge() {
  // Attempts are bounded: each flattens the merged chart once.
  Int64 budget = 12 * static_cast<Int64>(polyCount_) + 20000;
  const Float smallArea = options_.minChartShare * totalArea_;
  // Pairs that failed, with the charts' sizes then: tried again only once either chart changed.
  std::set<std::tuple<Int32, Int32, std::size_t, std::size_t>> failed;
  // Large pairs whose merged chart flattened too distorted (flipped, overlapped, or over the angle
  // or area bound). Charts only grow while merging, and a chart that holds both of such a pair takes
  // in all the curvature that distorted them and more: the charts that hold them now are not tried
  // together again, as each such trial is a large solve that seldom passes. Small charts are tried
  // again all the same: their trials are cheap, and there the grown pair passes often enough to
  // leave fewer islands. A shape too hollow or too long is no such failure, since more surface may
  // fill it out.
  std::vector<std::pair<Int32, Int32>> distorted;
  std::vector<Int32> grownInto(charts_.size());  // the chart each chart was merged into, else itself
  for (std::size_t c = 0; c < grownInto.size(); ++c) grownInto[c] = static_cast<Int32>(c);
  auto holder = [&](Int32 c) {
    while (grownInto[c] != c) c = grownInto[c] = grownInto[grownInto[c]];
    return c;
  };
  auto tooDistorted = [&](const ChartCheck& check) {
    return check.flattened && (check.flips > 0 || check.overlaps || check.angleP95 > options_.maxAngleDistortion ||
                               check.areaP95 > options_.maxAreaDistortion);
  };
  for (int round = 0; round < 64 && budget > 0; ++round) {
    std::vector<Float> perimeter(charts_.size(), 0.0);
    std::vector<Float> area(charts_.size(), 0.0);
    std::vector<std::tuple<Int32, Int32, Float, bool>> shared;  // low chart, high chart, length, across a sharp edge
    for (Int32 f = 0; f < polyCount_; ++f) area[label_[f]] += faceArea_[f];
    for (std::size_t e = 0; e < edgeF0_.size(); ++e) {
      if (edgeF0_[e] < 0) continue;
      const auto edge = static_cast<Int32>(e);
      if (IsCutSide(edge)) {
        perimeter[label_[edgeF0_[e]]] += edgeLength_[e];
        if (Interior(edge)) perimeter[label_[edgeF1_[e]]] += edgeLength_[e];
      }
      if (!Interior(edge) || (flags_[e] & kKeep)) continue;
      const Int32 l0 = label_[edgeF0_[e]], l1 = label_[edgeF1_[e]];
      if (l0 == l1) continue;
      shared.push_back({std::min(l0, l1), std::max(l0, l1), edgeLength_[e], (flags_[e] & kSharp) != 0});
    }
    std::sort(shared.begin(), shared.end());
    struct Pair {
      Float score;
      Int32 a, b;
    };
    std::vector<Pair> pairs;
    for (std::size_t i = 0; i < shared.size();) {
      std::size_t j = i;
      Float length = 0.0;
      bool sharp = false;
      while (j < shared.size() && std::get<0>(shared[j]) == std::get<0>(shared[i]) &&
             std::get<1>(shared[j]) == std::get<1>(shared[i])) {
        length += std::get<2>(shared[j]);
        sharp = sharp || std::get<3>(shared[j]);
        ++j;
      }
      const Int32 a = std::get<0>(shared[i]), b = std::get<1>(shared[i]);
      const bool small = area[a] < smallArea || area[b] < smallArea;
      // Sharp edges stay cut unless a chart is too small to stand alone.
      if (!sharp || small) {
        const Float score = length / std::max(std::min(perimeter[a], perimeter[b]), 1e-300) + (small ? 1.0 : 0.0);
        pairs.push_back({score, a, b});
      }
      i = j;
    }
    std::sort(pairs.begin(), pairs.end(), [](const Pair& x, const Pair& y) {
      return x.score != y.score ? x.score > y.score : (x.a != y.a ? x.a < y.a : x.b < y.b);
    });
    std::set<std::pair<Int32, Int32>> hopeless;
    for (const auto& [x, y] : distorted) {
      const Int32 hx = holder(x), hy = holder(y);
      if (hx != hy) hopeless.insert({std::min(hx, hy), std::max(hx, hy)});
    }
    // Disjoint pairs, best first, merged on trial and flattened in one host call.
    std::vector<bool> touched(charts_.size(), false);
    std::vector<MergeTrial> trials;
    std::vector<bool> isHeld;
    std::vector<HeldTrial> helds;
    HeldMesh held;
    for (const Pair& pair : pairs) {
      if (budget <= 0) break;
      if (touched[pair.a] || touched[pair.b] || charts_[pair.a].empty() || charts_[pair.b].empty()) continue;
      if (pair.score < 0.05) continue;  // a merge that removes almost no seam is not worth its flattening
      const std::pair<std::size_t, std::size_t> sizes{charts_[pair.a].size(), charts_[pair.b].size()};
      if (failed.contains({pair.a, pair.b, sizes.first, sizes.second}) || hopeless.contains({pair.a, pair.b}))
        continue;
      touched[pair.a] = touched[pair.b] = true;
      // The larger chart, when its flattening is at hand, holds still and only the smaller is flattened.
      const bool aFixed = sizes.first >= sizes.second;
      const bool canHold = chartFlat_[aFixed ? pair.a : pair.b];
      MergeTrial trial = BeginMerge(pair.a, pair.b);
      if (!trial.disc) {
        RevertMerge(trial);
        failed.insert({pair.a, pair.b, sizes.first, sizes.second});
        continue;
      }
      HeldTrial heldTrial;
      if (canHold && AddHeld(trial, aFixed ? trial.oldA : trial.oldB, aFixed ? trial.oldB : trial.oldA, held,
                             heldTrial)) {
        budget -= static_cast<Int64>(std::min(sizes.first, sizes.second));
        heldTrial.trial = trials.size();
        for (Int32 f : heldTrial.faces) trial.oldUv.push_back({f, uv_[f]});
        helds.push_back(std::move(heldTrial));
        isHeld.push_back(true);
      } else if (canHold && sizes.first + sizes.second > kFullTrialFaces) {
        // The larger chart's cuts would have to change: too dear to flatten whole on trial.
        RevertMerge(trial);
        failed.insert({pair.a, pair.b, sizes.first, sizes.second});
        continue;
      } else {
        budget -= static_cast<Int64>(sizes.first + sizes.second);
        for (const std::vector<Int32>* faces : {&trial.oldA, &trial.oldB})
          for (Int32 f : *faces) trial.oldUv.push_back({f, uv_[f]});
        isHeld.push_back(false);
      }
      trials.push_back(std::move(trial));
    }
    if (trials.empty()) break;
    std::vector<Int32> merged;
    std::vector<std::size_t> mergedTrial;
    for (std::size_t i = 0; i < trials.size(); ++i) {
      if (isHeld[i]) continue;
      merged.push_back(trials[i].a);
      mergedTrial.push_back(i);
    }
    std::vector<ChartCheck> checks(trials.size());
    const std::vector<ChartCheck> full = FlattenMany(merged);
    for (std::size_t i = 0; i < merged.size(); ++i) checks[mergedTrial[i]] = full[i];
    FlattenHeld(held, helds, trials, checks);
    // Holding one chart still is stricter than flattening both together: a small merged chart that
    // failed so is flattened whole.
    std::vector<Int32> again;
    std::vector<std::size_t> againTrial;
    for (const HeldTrial& h : helds) {
      const MergeTrial& trial = trials[h.trial];
      if (WithinBound(checks[h.trial]) || charts_[trial.a].size() > kSmallFullTrialFaces) continue;
      again.push_back(trial.a);
      againTrial.push_back(h.trial);
      // The held chart's UVs are flattened over too.
      for (Int32 f : h.faces == trial.oldB ? trial.oldA : trial.oldB) trials[h.trial].oldUv.push_back({f, uv_[f]});
    }
    const std::vector<ChartCheck> retried = FlattenMany(again);
    for (std::size_t i = 0; i < again.size(); ++i) checks[againTrial[i]] = retried[i];
    for (std::size_t i = trials.size(); i-- > 0;) {
      const MergeTrial& trial = trials[i];
          if (WithinBound(checks[i])) {
        chartAngle_[trial.a] = checks[i].angleP95;
        chartOver_[trial.a] = false;
        chartFlat_[trial.a] = true;
        grownInto[trial.b] = trial.a;
        continue;
      }
      failed.insert({trial.a, trial.b, trial.oldA.size(), trial.oldB.size()});
      if (trial.oldA.size() + trial.oldB.size() > kFullTrialFaces && tooDistorted(checks[i]))
        distorted.push_back({trial.a, trial.b});
      RevertMerge(trial);
    }
  }
}

void Engine::Symmetrize() {
  if (options_.symmetry == SeamSymmetry::kNone) return;
  const Int32 axis = static_cast<Int32>(options_.symmetry);
  const CandidateSelection::SymmetryHelper mirror(&object_, &nb_);
  for (int round = 0; round < 4; ++round) {
    std::vector<Int32> add;
    for (std::size_t e = 0; e < edgeF0_.size(); ++e) {
      const auto edge = static_cast<Int32>(e);
      if (!IsSeam(edge)) continue;
      const CandidateSelection::SymmetryHelper::Mirror m = mirror.MirrorEdge({edgeA_[e], edgeB_[e], edge}, axis);
      if (m.edgeIndex < 0) continue;
      Int32 edges[4];
      FaceEdges(m.edgeIndex / 4, edges);
      const Int32 me = edges[m.edgeIndex % 4];
      if (me >= 0 && Interior(me) && !IsSeam(me) && !(flags_[me] & kNever)) add.push_back(me);
    }
    if (add.empty()) return;
    // Every seam so far stays; the mirrored ones join them; only the charts they cut are checked
    // again, as the parts the seams now enclose.
    for (std::size_t e = 0; e < edgeF0_.size(); ++e)
      if (IsSeam(static_cast<Int32>(e))) flags_[e] |= kKeep;
    std::vector<Int32> cut;
    for (Int32 e : add) {
      flags_[e] |= kKeep;
      RefreshEdge(e);
      cut.push_back(label_[edgeF0_[e]]);
      cut.push_back(label_[edgeF1_[e]]);
    }
    std::sort(cut.begin(), cut.end());
    cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
    Check(SplitDisconnected(cut));
  }
}

// Each seam edge is counted once here, although the returned selection contains both of its sides.
// Topology is counted anew from the final seams, while distortion is taken from each chart's last
// check and can be infinite if that flattening failed.
AutoSeamResult Engine::Result() {
  AutoSeamResult result;
  result.seams = cuts_;
  for (std::size_t e = 0; e < edgeF0_.size(); ++e) {
    if (edgeF0_[e] < 0 || !IsSeam(static_cast<Int32>(e))) continue;
    ++result.seamEdgeCount;
    result.seamLength += edgeLength_[e];
  }
  std::vector<Int32> cornerClass;
  for (std::size_t c = 0; c < charts_.size(); ++c) {
    if (charts_[c].empty()) continue;
    ++result.chartCount;
    Int32 classCount = 0;
    bool hasBorder = false;
    if (Euler(static_cast<Int32>(c), cornerClass, classCount, hasBorder) != 1) ++result.notDiscCharts;
    if (chartOver_[c]) ++result.overBoundCharts;
    result.worstAngleDistortion = std::max(result.worstAngleDistortion, chartAngle_[c]);
  }
  return result;
}

}  // namespace

// The steps build on each other: Smooth needs a label on each polygon, CheckAll the complete cuts_
// that Smooth leaves, and Merge starts from charts already checked. Symmetrize runs last because
// it fixes all seams as kept. If Init fails, the result is a default one without seams.
AutoSeamResult SuggestSeams(const host::PolygonObject& object, const host::Selection& keep,
                            const host::Selection& neverCut, const AutoSeamOptions& options) {
  Engine engine(object, options);
  if (!engine.Init(keep, neverCut)) return {};
  engine.Grow();
  engine.Smooth();
  engine.CheckAll();
  engine.Merge();
  engine.Symmetrize();
  return engine.Result();
}

}  // namespace plenvora
