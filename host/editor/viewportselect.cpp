#include "host/editor/viewportselect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "host/editor/editor.h"
#include "host/scene/object.h"
#include "host/view/ownerdepth.h"
#include "host/view/raster.h"
#include "host/view/view.h"

namespace host {
namespace {

// A mesh key promises equal points and polygons for equal keys: the object's identity in the high
// half, its data change count in the low half (identities stay far below 2^32 in one session).
UInt64 MeshKey(const PolygonObject& object) {
  // The cast keeps the count to its low 32 bits, so it cannot spill into the identity: identity 3
  // with count 5 gives 0x300000005.
  UInt64 key = (object.GetIdentity() << 32) | static_cast<UInt32>(object.GetDirty(kDirtyData));
  return key != 0 ? key : 1;
}

bool CornersInRange(const Polygon& poly, Int32 pointCount) {
  for (int k = 0; k < 4; ++k)
    if (poly[k] < 0 || poly[k] >= pointCount) return false;
  return true;
}

// The edge's segment on screen, clipped to the depth range; false when nothing of it is left.
bool ProjectEdge(const raster::Projector& proj, const Vector& p, const Vector& q, raster::Vertex& a,
                 raster::Vertex& b) {
  Vector cp, cq;
  // Clipping comes before Project, in camera space, so only depths within range are projected; a
  // and b may thus lie inside the edge rather than at its points.
  if (!proj.ToCamera(p, cp) || !proj.ToCamera(q, cq) || !raster::ClipSegmentDepth(proj, cp, cq)) return false;
  a = proj.Project(cp);
  b = proj.Project(cq);
  return true;
}

// Takes the closest point at fraction t of the segment, held to 0..1 so that it stays between the
// ends; a segment without length uses a. From (0, 0) to (10, 0), the position (13, 4) gives t =
// 1.3, held to 1, and distance 5.
Float SegmentDistance(Float px, Float py, const raster::Vertex& a, const raster::Vertex& b) {
  Float dx = b.x - a.x, dy = b.y - a.y;
  Float len2 = dx * dx + dy * dy;
  Float t = len2 > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  Float ex = a.x + dx * t - px, ey = a.y + dy * t - py;
  return std::sqrt(ex * ex + ey * ey);
}

// One edge of the object with all its edge indices.
struct FilteredEdge {
  Int32 first;  // point indices
  Int32 second;
  Int32 begin;  // its edge indices are indices[begin .. end), ascending
  Int32 end;
};

}  // namespace

// What filtered queries need: every edge with all its edge indices, and the object's own depth render.
struct ViewportSelect::Filtered {
  std::vector<FilteredEdge> edges;
  std::vector<Int32> indices;
  // Made when picking visible edges only.
  bool renderReady = false;
  OwnerDepth render;
};

namespace {

// Groups the edge indices of the object's proper sides by the points they join.
void GroupEdges(const PolygonObject& object, std::vector<FilteredEdge>& edges, std::vector<Int32>& indices) {
  const Polygon* polygons = object.GetPolygonR();
  const Int32 pointCount = object.GetPointCount();
  const Int32 polygonCount = object.GetPolygonCount();
  std::vector<std::pair<UInt64, Int32>> keyed;
  keyed.reserve(static_cast<std::size_t>(polygonCount) * 4);
  for (Int32 p = 0; p < polygonCount; ++p) {
    const Polygon& poly = polygons[p];
    if (!CornersInRange(poly, pointCount)) continue;
    for (Int32 s = 0; s < 4; ++s) {
      if (s == 2 && poly.IsTriangle()) continue;
      Int32 u = poly[s], v = poly[(s + 1) % 4];
      if (u == v) continue;
      UInt64 key = (static_cast<UInt64>(std::min(u, v)) << 32) | static_cast<UInt32>(std::max(u, v));
      keyed.emplace_back(key, EdgeIndex(p, s));
    }
  }
  std::sort(keyed.begin(), keyed.end());
  indices.reserve(keyed.size());
  for (std::size_t i = 0; i < keyed.size();) {
    std::size_t j = i;
    Int32 begin = static_cast<Int32>(indices.size());
    while (j < keyed.size() && keyed[j].first == keyed[i].first) indices.push_back(keyed[j++].second);
    edges.push_back({static_cast<Int32>(keyed[i].first >> 32), static_cast<Int32>(keyed[i].first & 0xffffffffu), begin,
                     static_cast<Int32>(indices.size())});
    i = j;
  }
}

// The object's own depth render at proj.
void RenderObject(const raster::Projector& proj, const PolygonObject& object, OwnerDepth& render) {
  const Vector* points = object.GetPointR();
  const Int32 pointCount = object.GetPointCount();
  std::vector<raster::PreparedCorner> corners(static_cast<std::size_t>(pointCount));
  std::vector<std::uint8_t> usable(static_cast<std::size_t>(pointCount));
  for (Int32 i = 0; i < pointCount; ++i) usable[i] = raster::PrepareCorner(proj, points[i], {}, corners[i]);
  render.Render(proj, object.GetPolygonR(), object.GetPolygonCount(), pointCount, corners.data(), usable.data());
}

// The nearest sample to the cursor over the edges offered, as the picker samples them: pixel
// centres along the major axis, half a pixel clear of the ends.
class NearestSample {
 public:
  using Edge = FilteredEdge;

  // render is null when hidden samples count as well.
  NearestSample(Float cx, Float cy, Float r, Int32 width, Int32 height, const OwnerDepth* render,
                const std::vector<Int32>& indices)
      : cx_(cx), cy_(cy), r_(r), width_(width), height_(height), render_(render), indices_(indices) {}

  // Samples the screen segment a-b of edge, which answers with edge index `answer`.
  void Offer(const Edge& edge, Int32 answer, const raster::Vertex& a, const raster::Vertex& b) {
    const raster::SampleSpan span = raster::SpanOfSegment(a.x, a.y, b.x - a.x, b.y - a.y);
    if (span.first > span.last) {
      Sample(edge, answer, a, b, 0.5);
      return;
    }
    // A sample farther than r along the major axis is farther than r from the cursor.
    Float major = span.alongX ? cx_ : cy_;
    Float firstNear = std::max(span.first, std::floor(major - r_ - 1.0));
    Float lastNear = std::min(span.last, std::ceil(major + r_));
    for (Float i = firstNear; i <= lastNear; i += 1.0) Sample(edge, answer, a, b, (i + 0.5 - span.from) / span.delta);
  }

  std::optional<Int32> Best() const {
    if (bestEdge_ < 0) return std::nullopt;
    return bestEdge_;
  }

 private:
  void Sample(const Edge& edge, Int32 answer, const raster::Vertex& a, const raster::Vertex& b, Float t) {
    Float sx = a.x + (b.x - a.x) * t, sy = a.y + (b.y - a.y) * t;
    Float d2 = (sx - cx_) * (sx - cx_) + (sy - cy_) * (sy - cy_);
    if (d2 > r_ * r_ || d2 > best_ || (d2 == best_ && answer >= bestEdge_)) return;
    Int32 px = std::clamp(static_cast<Int32>(std::floor(sx)), 0, width_ - 1);
    Int32 py = std::clamp(static_cast<Int32>(std::floor(sy)), 0, height_ - 1);
    if (render_ != nullptr && !render_->Shows(px, py, a.key + (b.key - a.key) * t, [&](Int32 o) {
          for (Int32 i = edge.begin; i < edge.end; ++i)
            if (indices_[static_cast<std::size_t>(i)] / 4 == o) return true;
          return false;
        }))
      return;
    best_ = d2;
    bestEdge_ = answer;
  }

  Float cx_, cy_, r_;
  Int32 width_, height_;
  const OwnerDepth* render_;
  const std::vector<Int32>& indices_;
  Float best_ = std::numeric_limits<Float>::infinity();
  Int32 bestEdge_ = -1;
};

}  // namespace

ViewportSelect::ViewportSelect() = default;
ViewportSelect::~ViewportSelect() = default;

bool ViewportSelect::Init(Int32 width, Int32 height, View* view, BaseObject* object, Int32 mode, bool onlyVisible,
                          Int32 /*flags*/) {
  // Cleared before any check, so a failed Init leaves no object to query and no tables of an
  // earlier mesh.
  object_ = nullptr;
  filtered_.reset();
  picker_ = EdgePicker();
  PolygonObject* poly = ToPolygonObject(object);
  if (view == nullptr || poly == nullptr || mode != kViewportSelectEdges) return false;
  if (width != view->GetWidth() || height != view->GetHeight()) return false;
  // Asked after the argument checks, so a call they reject does not use up a planned failure.
  if (Editor* editor = Editor::Current(); editor != nullptr && editor->TakeViewportSelectFailure()) return false;
  PickMesh mesh{poly->GetPointR(),       poly->GetPointCount(),   poly->GetPolygonR(),
                poly->GetPolygonCount(), poly->GetGlobalMatrix(), MeshKey(*poly)};
  if (!picker_.Init(*view, mesh, onlyVisible)) return false;
  camera_ = view->GetCamera();
  object_ = poly;
  onlyVisible_ = onlyVisible;
  return true;
}

std::optional<PixelRecord> ViewportSelect::GetNearestEdge(BaseObject* object, Int32 x, Int32 y, Int32 radius,
                                                          bool onlySelected, std::span<const Int32> ignore) {
  if (object_ == nullptr || object != object_ || radius < 0) return std::nullopt;
  std::optional<Int32> edge;
  if (!onlySelected && ignore.empty()) {
    Int32 found = picker_.GetNearestEdge(x, y, radius);
    if (found >= 0) edge = found;
  } else {
    edge = SearchFiltered(x, y, radius, onlySelected, ignore);
  }
  if (!edge) return std::nullopt;
  // The distance is to the edge's whole projection within the depth range, so it can be smaller
  // than that to the visible sample that won the search.
  return PixelRecord{*edge, object_, ProjectedDistance(*edge, x, y)};
}

Float ViewportSelect::ProjectedDistance(Int32 edgeIndex, Int32 x, Int32 y) const {
  // The object may have changed since Init; an edge it no longer has is infinitely far.
  if (edgeIndex < 0 || edgeIndex / 4 >= object_->GetPolygonCount()) return std::numeric_limits<Float>::infinity();
  const Polygon& poly = object_->GetPolygonR()[edgeIndex / 4];
  if (!CornersInRange(poly, object_->GetPointCount())) return std::numeric_limits<Float>::infinity();
  Int32 side = edgeIndex % 4;
  raster::Projector proj;
  proj.Setup(camera_, object_->GetGlobalMatrix(), 0);
  raster::Vertex a, b;
  const Vector* points = object_->GetPointR();
  if (!ProjectEdge(proj, points[poly[side]], points[poly[(side + 1) % 4]], a, b))
    return std::numeric_limits<Float>::infinity();
  return SegmentDistance(x + 0.5, y + 0.5, a, b);
}

std::optional<Int32> ViewportSelect::SearchFiltered(Int32 x, Int32 y, Int32 radius, bool onlySelected,
                                                    std::span<const Int32> ignore) {
  if (!filtered_) {
    filtered_ = std::make_unique<Filtered>();
    GroupEdges(*object_, filtered_->edges, filtered_->indices);
  }
  Filtered& f = *filtered_;
  raster::Projector proj;
  proj.Setup(camera_, object_->GetGlobalMatrix(), 0);
  if (proj.IsEmpty()) return std::nullopt;
  if (onlyVisible_ && !f.renderReady) {
    RenderObject(proj, *object_, f.render);
    f.renderReady = true;
  }

  std::vector<Int32> ignored(ignore.begin(), ignore.end());
  std::sort(ignored.begin(), ignored.end());
  const Selection& selection = object_->GetEdgeSelection();
  // The lowest edge index of the edge that passes the filters, or -1 (also when any is ignored).
  auto answerOf = [&](const FilteredEdge& edge) {
    Int32 answer = -1;
    for (Int32 i = edge.begin; i < edge.end; ++i) {
      Int32 e = f.indices[static_cast<std::size_t>(i)];
      if (std::binary_search(ignored.begin(), ignored.end(), e)) return -1;
      if (answer < 0 && (!onlySelected || selection.IsSelected(e))) answer = e;
    }
    return answer;
  };

  const Vector* points = object_->GetPointR();
  const Int32 width = camera_.GetFrame().GetWidth(), height = camera_.GetFrame().GetHeight();
  const Float cx = x + 0.5, cy = y + 0.5;
  const Float r = std::min<Float>(radius, 4.0 * Camera::kMaxFrameSide);
  NearestSample nearest(cx, cy, r, width, height, onlyVisible_ ? &f.render : nullptr, f.indices);
  for (const FilteredEdge& edge : f.edges) {
    const Int32 answer = answerOf(edge);
    if (answer < 0) continue;
    raster::Vertex a, b;
    if (!ProjectEdge(proj, points[edge.first], points[edge.second], a, b)) continue;
    if (SegmentDistance(cx, cy, a, b) > r) continue;
    if (!raster::ClipSegmentRect(a, b, 0.0, 0.0, width, height)) continue;
    nearest.Offer(edge, answer, a, b);
  }
  return nearest.Best();
}

}  // namespace host
