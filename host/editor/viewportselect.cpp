#include "host/editor/viewportselect.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "host/editor/editor.h"
#include "host/scene/object.h"
#include "host/view/raster.h"
#include "host/view/view.h"

namespace host {
namespace {

// A mesh key promises equal points and polygons for equal keys: the object's identity in the high
// half, its data change count in the low half (identities stay far below 2^32 in one session).
UInt64 MeshKey(const PolygonObject& object) {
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
  if (!proj.ToCamera(p, cp) || !proj.ToCamera(q, cq) || !raster::ClipSegmentDepth(proj, cp, cq)) return false;
  a = proj.Project(cp);
  b = proj.Project(cq);
  return true;
}

Float SegmentDistance(Float px, Float py, const raster::Vertex& a, const raster::Vertex& b) {
  Float dx = b.x - a.x, dy = b.y - a.y;
  Float len2 = dx * dx + dy * dy;
  Float t = len2 > 0.0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  Float ex = a.x + dx * t - px, ey = a.y + dy * t - py;
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// What filtered queries need: every edge with all its edge indices, and the object's own depth render.
struct ViewportSelect::Filtered {
  struct Edge {
    Int32 first;  // point indices
    Int32 second;
    Int32 begin;  // its edge indices are indices[begin .. end), ascending
    Int32 end;
  };
  std::vector<Edge> edges;
  std::vector<Int32> indices;
  View depth;  // the object alone, drawn with the view's camera; used when picking visible edges only
  bool depthReady = false;
};

ViewportSelect::ViewportSelect() = default;
ViewportSelect::~ViewportSelect() = default;

bool ViewportSelect::Init(Int32 width, Int32 height, View* view, BaseObject* object, Int32 mode, bool onlyVisible,
                          Int32 /*flags*/) {
  view_ = nullptr;
  object_ = nullptr;
  filtered_.reset();
  picker_ = EdgePicker();
  PolygonObject* poly = ToPolygonObject(object);
  if (view == nullptr || poly == nullptr || mode != kViewportSelectEdges) return false;
  if (width != view->GetWidth() || height != view->GetHeight()) return false;
  if (Editor* editor = Editor::Current(); editor != nullptr && editor->TakeViewportSelectFailure()) return false;
  PickMesh mesh{poly->GetPointR(),       poly->GetPointCount(),   poly->GetPolygonR(),
                poly->GetPolygonCount(), poly->GetGlobalMatrix(), MeshKey(*poly)};
  if (!picker_.Init(*view, mesh, onlyVisible)) return false;
  view_ = view;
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
  return PixelRecord{*edge, object_, ProjectedDistance(*edge, x, y)};
}

Float ViewportSelect::ProjectedDistance(Int32 edgeIndex, Int32 x, Int32 y) const {
  const Polygon& poly = object_->GetPolygonR()[edgeIndex / 4];
  Int32 side = edgeIndex % 4;
  raster::Projector proj;
  proj.Setup(view_->GetCamera(), object_->GetGlobalMatrix(), 0);
  raster::Vertex a, b;
  const Vector* points = object_->GetPointR();
  if (!ProjectEdge(proj, points[poly[side]], points[poly[(side + 1) % 4]], a, b))
    return std::numeric_limits<Float>::infinity();
  return SegmentDistance(x + 0.5, y + 0.5, a, b);
}

std::optional<Int32> ViewportSelect::SearchFiltered(Int32 x, Int32 y, Int32 radius, bool onlySelected,
                                                    std::span<const Int32> ignore) {
  const Vector* points = object_->GetPointR();
  const Polygon* polygons = object_->GetPolygonR();
  const Int32 pointCount = object_->GetPointCount();
  const Int32 polygonCount = object_->GetPolygonCount();
  if (!filtered_) {
    filtered_ = std::make_unique<Filtered>();
    // Group the edge indices by the points they join.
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
    filtered_->indices.reserve(keyed.size());
    for (std::size_t i = 0; i < keyed.size();) {
      std::size_t j = i;
      Int32 begin = static_cast<Int32>(filtered_->indices.size());
      while (j < keyed.size() && keyed[j].first == keyed[i].first) filtered_->indices.push_back(keyed[j++].second);
      filtered_->edges.push_back({static_cast<Int32>(keyed[i].first >> 32),
                                  static_cast<Int32>(keyed[i].first & 0xffffffffu), begin,
                                  static_cast<Int32>(filtered_->indices.size())});
      i = j;
    }
  }
  Filtered& f = *filtered_;
  const Int32 width = view_->GetWidth(), height = view_->GetHeight();
  if (onlyVisible_ && !f.depthReady) {
    f.depth.GetCamera() = view_->GetCamera();
    f.depth.ClearDepth();
    f.depth.DrawMesh(points, pointCount, polygons, polygonCount, object_->GetGlobalMatrix());
    f.depthReady = true;
  }

  std::vector<Int32> ignored(ignore.begin(), ignore.end());
  std::sort(ignored.begin(), ignored.end());
  const Selection& selection = object_->GetEdgeSelection();

  raster::Projector proj;
  proj.Setup(view_->GetCamera(), object_->GetGlobalMatrix(), 0);
  if (proj.IsEmpty()) return std::nullopt;
  // Same tolerance as a line drawn with depth offset 4 over its surface.
  const Float slack = 4.0 * raster::kDepthOffsetStep;
  auto visible = [&](Int32 px, Int32 py, Float key) {
    Float sample = proj.KeyToDistance(key);
    Float nearest = -1.0;  // the farthest surface seen around the pixel
    for (Int32 yy = std::max(0, py - 1); yy <= std::min(height - 1, py + 1); ++yy) {
      for (Int32 xx = std::max(0, px - 1); xx <= std::min(width - 1, px + 1); ++xx) {
        Float d = f.depth.GetDepth(xx, yy);
        if (std::isfinite(d)) nearest = std::max(nearest, d);
      }
    }
    if (nearest < 0.0) return true;
    return proj.orthographic ? sample <= nearest + slack * view_->GetCamera().GetViewWidth()
                             : sample <= nearest * (1.0 + slack);
  };

  const Float cx = x + 0.5, cy = y + 0.5;
  const Float r = std::min<Float>(radius, 4.0 * Camera::kMaxFrameSide);
  Float best = std::numeric_limits<Float>::infinity();
  Int32 bestEdge = -1;
  for (const Filtered::Edge& edge : f.edges) {
    Int32 answer = -1;
    bool skip = false;
    for (Int32 i = edge.begin; i < edge.end && !skip; ++i) {
      Int32 e = f.indices[static_cast<std::size_t>(i)];
      skip = std::binary_search(ignored.begin(), ignored.end(), e);
      if (answer < 0 && (!onlySelected || selection.IsSelected(e))) answer = e;
    }
    if (skip || answer < 0) continue;
    raster::Vertex a, b;
    if (!ProjectEdge(proj, points[edge.first], points[edge.second], a, b)) continue;
    if (SegmentDistance(cx, cy, a, b) > r) continue;
    if (!raster::ClipSegmentRect(a, b, 0.0, 0.0, width, height)) continue;
    // Pixel-centre samples along the major axis, half a pixel clear of the ends (as the picker).
    Float dx = b.x - a.x, dy = b.y - a.y;
    bool alongX = std::abs(dx) >= std::abs(dy);
    Float from = alongX ? a.x : a.y, delta = alongX ? dx : dy;
    Float lo = std::min(from, from + delta), hi = std::max(from, from + delta);
    Float firstCentre = std::ceil(lo), lastCentre = std::floor(hi - 1.0);
    // A sample farther than r along the major axis is farther than r from the cursor.
    Float major = alongX ? cx : cy;
    Float firstNear = std::max(firstCentre, std::floor(major - r - 1.0));
    Float lastNear = std::min(lastCentre, std::ceil(major + r));
    auto sample = [&](Float t) {
      Float sx = a.x + dx * t, sy = a.y + dy * t;
      Float d2 = (sx - cx) * (sx - cx) + (sy - cy) * (sy - cy);
      if (d2 > r * r || d2 > best || (d2 == best && answer >= bestEdge)) return;
      Int32 px = std::clamp(static_cast<Int32>(std::floor(sx)), 0, width - 1);
      Int32 py = std::clamp(static_cast<Int32>(std::floor(sy)), 0, height - 1);
      if (onlyVisible_ && !visible(px, py, a.key + (b.key - a.key) * t)) return;
      best = d2;
      bestEdge = answer;
    };
    if (firstCentre > lastCentre) {
      sample(0.5);
      continue;
    }
    for (Float i = firstNear; i <= lastNear; i += 1.0) sample((i + 0.5 - from) / delta);
  }
  if (bestEdge < 0) return std::nullopt;
  return bestEdge;
}

}  // namespace host
