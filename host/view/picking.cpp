#include "host/view/picking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "host/core/adjacency.h"
#include "host/view/raster.h"

namespace host {
namespace {

constexpr Int32 kCellSize = 8;  // pixels per side of a bin
// Edge samples are one pixel apart until the whole mesh would need more than this many; then the
// spacing grows so a pathological mesh cannot exhaust memory.
constexpr Float kSampleBudget = 16.0 * 1024.0 * 1024.0;

// Tests all four entries, for a triangle too. Edge building and the depth render both use it, so
// they leave out the same polygons.
bool CornersInRange(const Polygon& poly, Int32 pointCount) {
  for (int k = 0; k < 4; ++k) {
    if (poly[k] < 0 || poly[k] >= pointCount) return false;
  }
  return true;
}

// A polygon side as the edge build sees it: its higher point and its edge index.
struct Side {
  Int32 high;
  Int32 edgeIndex;
};

// The sides of the polygons whose corners are in range, bucketed by their lower point (a counting
// sort): the sides of point p are sides[start[p]..start[p + 1]). Polygons and sides are visited in
// ascending order, so within a bucket the sides come by edge index.
void SidesByLowerPoint(const PickMesh& mesh, std::vector<Int32>& start, std::vector<Side>& sides) {
  auto forEachSide = [&](auto&& visit) {
    for (Int32 p = 0; p < mesh.polygonCount; ++p) {
      const Polygon& poly = mesh.polygons[p];
      if (!CornersInRange(poly, mesh.pointCount)) continue;
      for (Int32 side = 0; side < 4; ++side) {
        if (side == 2 && poly.IsTriangle()) continue;
        Int32 u = poly[side], v = poly[(side + 1) % 4];
        if (u != v) visit(std::min(u, v), Side{std::max(u, v), EdgeIndex(p, side)});
      }
    }
  };
  BuildAdjacency(static_cast<std::size_t>(mesh.pointCount), forEachSide, start, sides);
}

// The edges of one point's bucket, grouped by their higher point inside the small bucket (linear in
// the mesh and cache friendly): emit(higher point, lowest edge index, the polygon of a later side
// that is not the first side's, or -1) once per edge.
template <class Emit>
void GroupBucket(std::span<Side> bucket, Emit&& emit) {
  std::stable_sort(bucket.begin(), bucket.end(), [](const Side& a, const Side& b) { return a.high < b.high; });
  for (auto it = bucket.begin(); it != bucket.end();) {
    const auto group = it;
    Int32 second = -1;
    for (++it; it != bucket.end() && it->high == group->high; ++it) {
      if (second < 0 && it->edgeIndex / 4 != group->edgeIndex / 4) second = it->edgeIndex / 4;
    }
    emit(group->high, group->edgeIndex, second);
  }
}

}  // namespace

void EdgePickCache::Clear() {
  // The count survives the reset. A picker still pointing here finds cellsX_ 0, gets an empty cell
  // range and answers -1.
  Int64 rebuilds = rebuilds_;
  *this = EdgePickCache();
  rebuilds_ = rebuilds;
}

bool EdgePickCache::PrepareTopology(const PickMesh& mesh) {
  if (topologyValid_ && mesh.key != 0 && mesh.key == meshKey_ && mesh.pointCount == pointCount_ &&
      mesh.polygonCount == polygonCount_) {
    return true;
  }
  topologyValid_ = false;
  screenValid_ = false;
  edges_.clear();

  std::vector<Int32> start;
  std::vector<Side> sides;
  SidesByLowerPoint(mesh, start, sides);
  edges_.reserve(sides.size() / 2 + 16);
  for (Int32 low = 0; low < mesh.pointCount; ++low) {
    const std::span<Side> bucket(sides.begin() + start[low], sides.begin() + start[low + 1]);
    GroupBucket(bucket, [&](Int32 high, Int32 edgeIndex, Int32 second) {
      edges_.push_back(Edge{edgeIndex, low, high, edgeIndex / 4, second});
    });
  }
  meshKey_ = mesh.key;
  pointCount_ = mesh.pointCount;
  polygonCount_ = mesh.polygonCount;
  topologyValid_ = true;
  return true;
}

bool EdgePickCache::PrepareScreen(const Camera& camera, const PickMesh& mesh, bool visibleOnly) {
  Int32 width = camera.GetFrame().GetWidth(), height = camera.GetFrame().GetHeight();
  if (screenValid_ && cameraVersion_ == camera.GetVersion() && width_ == width && height_ == height &&
      matrix_ == mesh.objectToWorld && visibleOnly_ == visibleOnly) {
    return true;
  }
  screenValid_ = false;
  ++rebuilds_;

  raster::Projector proj;
  proj.Setup(camera, mesh.objectToWorld, 0);
  if (proj.IsEmpty()) return false;

  std::vector<raster::PreparedCorner>& corners = corners_;
  std::vector<std::uint8_t>& usable = usable_;
  corners.resize(static_cast<std::size_t>(mesh.pointCount));
  usable.resize(static_cast<std::size_t>(mesh.pointCount));
  for (Int32 i = 0; i < mesh.pointCount; ++i) usable[i] = raster::PrepareCorner(proj, mesh.points[i], {}, corners[i]);

  if (visibleOnly) {
    render_.Render(proj, mesh.polygons, mesh.polygonCount, mesh.pointCount, corners.data(), usable.data());
  } else {
    render_.Clear();
  }

  // Project every edge into the frame; remember the clipped screen segments for sampling.
  std::vector<Segment>& segments = segments_;
  segments.clear();
  Float totalLength = 0.0;
  for (std::size_t e = 0; e < edges_.size(); ++e) {
    const Edge& edge = edges_[e];
    if (!usable[edge.first] || !usable[edge.second]) continue;
    Vector p = corners[edge.first].camera.p, q = corners[edge.second].camera.p;
    if (!raster::ClipSegmentDepth(proj, p, q)) continue;
    raster::Vertex a = proj.Project(p), b = proj.Project(q);
    if (!raster::ClipSegmentRect(a, b, 0.0, 0.0, width, height)) continue;
    totalLength += std::max(std::abs(b.x - a.x), std::abs(b.y - a.y));
    segments.push_back({a.x, a.y, a.key, b.x, b.y, b.key, static_cast<Int32>(e)});
  }
  Float spacing = std::max(1.0, totalLength / kSampleBudget);

  // Samples stay half a pixel clear of the ends, where edges of hidden polygons meet visible
  // corners.
  auto visible = [&](const Edge& edge, Int32 px, Int32 py, Float key) {
    return render_.Shows(px, py, key, [&](Int32 o) { return o == edge.polygonA || o == edge.polygonB; });
  };

  cellsX_ = (width + kCellSize - 1) / kCellSize;
  cellsY_ = (height + kCellSize - 1) / kCellSize;
  std::vector<Sample>& raw = raw_;
  std::vector<Int32>& rawCell = rawCell_;
  raw.clear();
  rawCell.clear();
  auto addSample = [&](const Segment& s, Float t) {
    Float x = s.ax + (s.bx - s.ax) * t, y = s.ay + (s.by - s.ay) * t;
    Int32 px = std::clamp(static_cast<Int32>(std::floor(x)), 0, width - 1);
    Int32 py = std::clamp(static_cast<Int32>(std::floor(y)), 0, height - 1);
    if (visibleOnly && !visible(edges_[static_cast<std::size_t>(s.edge)], px, py, s.akey + (s.bkey - s.akey) * t)) {
      return;
    }
    raw.push_back({static_cast<Float32>(x), static_cast<Float32>(y), s.edge});
    rawCell.push_back((py / kCellSize) * cellsX_ + px / kCellSize);
  };
  for (const Segment& s : segments) {
    const raster::SampleSpan span = raster::SpanOfSegment(s.ax, s.ay, s.bx - s.ax, s.by - s.ay);
    if (span.first > span.last) {
      addSample(s, 0.5);
      continue;
    }
    for (Float i = span.first; i <= span.last; i += spacing) addSample(s, (i + 0.5 - span.from) / span.delta);
  }

  // Counting sort of the samples by cell.
  std::size_t cellCount = static_cast<std::size_t>(cellsX_) * static_cast<std::size_t>(cellsY_);
  auto forEachSample = [&](auto&& emit) {
    for (std::size_t i = 0; i < raw.size(); ++i) emit(rawCell[i], raw[i]);
  };
  BuildAdjacency(cellCount, forEachSample, cellStart_, samples_, fill_);

  cameraVersion_ = camera.GetVersion();
  width_ = width;
  height_ = height;
  matrix_ = mesh.objectToWorld;
  visibleOnly_ = visibleOnly;
  screenValid_ = true;
  return true;
}

bool EdgePicker::Init(View& view, const PickMesh& mesh, bool visibleOnly) {
  return Init(view, view.GetEdgePickCache(), mesh, visibleOnly);
}

bool EdgePicker::Init(const View& view, EdgePickCache& cache, const PickMesh& mesh, bool visibleOnly) {
  // Cleared first, so a failed Init answers -1 instead of using the earlier mesh.
  cache_ = nullptr;
  const Camera& camera = view.GetCamera();
  if (camera.GetFrame().IsEmpty() || !(camera.GetPixelScale() > 0.0)) return false;
  if (mesh.pointCount < 0 || mesh.polygonCount < 0) return false;
  if ((mesh.pointCount > 0 && !mesh.points) || (mesh.polygonCount > 0 && !mesh.polygons)) return false;
  if (!cache.PrepareTopology(mesh) || !cache.PrepareScreen(camera, mesh, visibleOnly)) return false;
  cache_ = &cache;
  return true;
}

Int32 EdgePicker::GetNearestEdge(Int32 x, Int32 y, Int32 radius) const {
  if (!cache_ || radius < 0) return -1;
  const EdgePickCache& cache = *cache_;
  Float cx = x + 0.5, cy = y + 0.5;
  // The cap of 65536 pixels exceeds the diagonal of the largest frame, so it loses nothing for a
  // cursor inside the frame.
  Float r = std::min<Float>(radius, 4.0 * Camera::kMaxFrameSide);
  Float r2 = r * r;
  // Cells touched by the circle's bounding square: x = 20 with radius 6 spans 14.5 to 26.5, cells
  // 1 to 3. A square wholly off the frame leaves first above last, so the loops do not run.
  Int32 cellX0 = static_cast<Int32>(std::max(0.0, std::floor((cx - r) / kCellSize)));
  Int32 cellY0 = static_cast<Int32>(std::max(0.0, std::floor((cy - r) / kCellSize)));
  Int32 cellX1 = static_cast<Int32>(std::min<Float>(cache.cellsX_ - 1, std::floor((cx + r) / kCellSize)));
  Int32 cellY1 = static_cast<Int32>(std::min<Float>(cache.cellsY_ - 1, std::floor((cy + r) / kCellSize)));

  Float best = std::numeric_limits<Float>::infinity();
  Int32 bestEdge = -1;
  for (Int32 cellY = cellY0; cellY <= cellY1; ++cellY) {
    for (Int32 cellX = cellX0; cellX <= cellX1; ++cellX) {
      std::size_t cell =
          static_cast<std::size_t>(cellY) * static_cast<std::size_t>(cache.cellsX_) + static_cast<std::size_t>(cellX);
      for (Int32 i = cache.cellStart_[cell]; i < cache.cellStart_[cell + 1]; ++i) {
        const EdgePickCache::Sample& s = cache.samples_[static_cast<std::size_t>(i)];
        Float dx = s.x - cx, dy = s.y - cy;
        Float d2 = dx * dx + dy * dy;
        // Ties pass this test so that the next one can settle them by edge index, independent of
        // cell order.
        if (d2 > r2 || d2 > best) continue;
        Int32 edgeIndex = cache.edges_[static_cast<std::size_t>(s.edge)].edgeIndex;
        if (d2 < best || edgeIndex < bestEdge) {
          best = d2;
          bestEdge = edgeIndex;
        }
      }
    }
  }
  return bestEdge;
}

}  // namespace host
