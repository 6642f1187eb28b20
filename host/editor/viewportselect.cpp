/*
 * Finds the edge of a polygon object nearest to a pixel, with its distance on screen. Init ties
 * the picker to one view and object and keeps the camera; GetNearestEdge then sends plain queries
 * to the EdgePicker and those with a selection or ignore filter to SearchFiltered, which builds
 * its own edge table and, for visible edges, a depth render on first use. Both roads end in an
 * edge index that ProjectedDistance measures with the kept camera. While object_ is null queries
 * find nothing, so Init has to succeed first.
 */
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

}  // namespace

// What filtered queries need: every edge with all its edge indices, and the object's own depth render.
struct ViewportSelect::Filtered {
  // One entry for each pair of points joined by an edge, whichever polygons use it. Side 1 of
  // polygon 0 and side 3 of polygon 1 on the same points share an entry with indices 1 and 7.
  struct Edge {
    Int32 first;  // point indices
    Int32 second;
    Int32 begin;  // its edge indices are indices[begin .. end), ascending
    Int32 end;
  };
  std::vector<Edge> edges;
  std::vector<Int32> indices;
  // The object's own depth render (depth keys) and the polygon seen at each pixel (-1 for none),
  // made when picking visible edges only.
  bool renderReady = false;
  std::vector<Float32> depth;
  std::vector<Int32> owner;
};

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
  const Vector* points = object_->GetPointR();
  const Polygon* polygons = object_->GetPolygonR();
  const Int32 pointCount = object_->GetPointCount();
  const Int32 polygonCount = object_->GetPolygonCount();
  // The table depends on the mesh alone, not on the filters, so one build serves the filtered
  // queries until the next Init.
  if (!filtered_) {
    filtered_ = std::make_unique<Filtered>();
    // Group the edge indices by the points they join.
    std::vector<std::pair<UInt64, Int32>> keyed;
    keyed.reserve(static_cast<std::size_t>(polygonCount) * 4);
    for (Int32 p = 0; p < polygonCount; ++p) {
      const Polygon& poly = polygons[p];
      if (!CornersInRange(poly, pointCount)) continue;
      for (Int32 s = 0; s < 4; ++s) {
        // A triangle is closed by side 3, from corner 3 back to corner 0; side 2 is no edge of it.
        if (s == 2 && poly.IsTriangle()) continue;
        Int32 u = poly[s], v = poly[(s + 1) % 4];
        if (u == v) continue;
        // The smaller point index goes into the high half, so both directions meet in one key: 5
        // to 2 and 2 to 5 give 0x200000005.
        UInt64 key = (static_cast<UInt64>(std::min(u, v)) << 32) | static_cast<UInt32>(std::max(u, v));
        keyed.emplace_back(key, EdgeIndex(p, s));
      }
    }
    // Brings equal keys together and, within a key, orders the edge indices upwards; the grouping
    // below and the choice of the lowest passing index rely on this.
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
  const Int32 width = camera_.GetFrame().GetWidth(), height = camera_.GetFrame().GetHeight();
  std::vector<Int32> ignored(ignore.begin(), ignore.end());
  std::sort(ignored.begin(), ignored.end());
  const Selection& selection = object_->GetEdgeSelection();

  raster::Projector proj;
  proj.Setup(camera_, object_->GetGlobalMatrix(), 0);
  if (proj.IsEmpty()) return std::nullopt;
  if (onlyVisible_ && !f.renderReady) {
    const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    f.depth.assign(pixelCount, std::numeric_limits<Float32>::infinity());
    f.owner.assign(pixelCount, -1);
    std::vector<raster::PreparedCorner> corners(static_cast<std::size_t>(pointCount));
    std::vector<std::uint8_t> usable(static_cast<std::size_t>(pointCount));
    // Points are prepared once and shared by their polygons; a polygon with an unusable corner is
    // left out whole and hides nothing.
    for (Int32 i = 0; i < pointCount; ++i) usable[i] = raster::PrepareCorner(proj, points[i], {}, corners[i]);
    Int32 polygon = -1;
    auto plot = [&](std::size_t i, Float key, Float, Float, Float) {
      const Float32 k = static_cast<Float32>(key);
      // Smaller keys are nearer. Both sides are Float32, as stored, and a tie goes to the polygon
      // drawn last.
      if (k <= f.depth[i]) {
        f.depth[i] = k;
        f.owner[i] = polygon;
      }
    };
    for (Int32 p = 0; p < polygonCount; ++p) {
      const Polygon& poly = polygons[p];
      if (!CornersInRange(poly, pointCount)) continue;
      const bool quad = !poly.IsTriangle();
      const raster::PreparedCorner* c[4];
      bool ok = true;
      for (int k = 0; k < (quad ? 4 : 3) && ok; ++k) {
        ok = usable[poly[k]] != 0;
        c[k] = &corners[poly[k]];
      }
      if (!ok) continue;
      polygon = p;
      raster::FillPrepared<false>(proj, c, quad, plot);
    }
    f.renderReady = true;
  }
  // The picker's rule: a sample shows when one of the edge's own polygons is seen at its pixel or a
  // neighbour, when no polygon is seen around it, or when it is at least as near as the surface.
  auto visible = [&](const Filtered::Edge& edge, Int32 px, Int32 py, Float key) {
    bool anySeen = false;
    for (Int32 yy = std::max(0, py - 1); yy <= std::min(height - 1, py + 1); ++yy) {
      for (Int32 xx = std::max(0, px - 1); xx <= std::min(width - 1, px + 1); ++xx) {
        const Int32 o =
            f.owner[static_cast<std::size_t>(yy) * static_cast<std::size_t>(width) + static_cast<std::size_t>(xx)];
        if (o < 0) continue;
        for (Int32 i = edge.begin; i < edge.end; ++i)
          if (f.indices[static_cast<std::size_t>(i)] / 4 == o) return true;
        anySeen = true;
      }
    }
    if (!anySeen) return true;
    // Only other polygons are seen around here, so the sample's own pixel decides; if that one is
    // empty its depth is infinite and the sample counts as hidden.
    const Float32 surface =
        f.depth[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)];
    return std::isfinite(surface) && static_cast<Float32>(key) <= surface;
  };

  const Float cx = x + 0.5, cy = y + 0.5;
  const Float r = std::min<Float>(radius, 4.0 * Camera::kMaxFrameSide);
  Float best = std::numeric_limits<Float>::infinity();
  Int32 bestEdge = -1;
  for (const Filtered::Edge& edge : f.edges) {
    Int32 answer = -1;
    bool skip = false;
    // Runs on after an answer is found, since a later index may still be ignored: with indices 1
    // and 7 and 7 ignored, the edge is skipped. When only 7 is selected and asked for, the answer
    // is 7.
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
    // A span from 2.3 to 7.2 gives 3 and 6, so samples at 3.5 to 6.5.
    Float firstCentre = std::ceil(lo), lastCentre = std::floor(hi - 1.0);
    // A sample farther than r along the major axis is farther than r from the cursor.
    Float major = alongX ? cx : cy;
    Float firstNear = std::max(firstCentre, std::floor(major - r - 1.0));
    Float lastNear = std::min(lastCentre, std::ceil(major + r));
    auto sample = [&](Float t) {
      Float sx = a.x + dx * t, sy = a.y + dy * t;
      Float d2 = (sx - cx) * (sx - cx) + (sy - cy) * (sy - cy);
      // Edges come in the order of their points, not of their indices, so a tie needs the index
      // comparison for the lower one to win. These cheap tests stand before the visibility test,
      // which scans up to nine pixels.
      if (d2 > r * r || d2 > best || (d2 == best && answer >= bestEdge)) return;
      Int32 px = std::clamp(static_cast<Int32>(std::floor(sx)), 0, width - 1);
      Int32 py = std::clamp(static_cast<Int32>(std::floor(sy)), 0, height - 1);
      if (onlyVisible_ && !visible(edge, px, py, a.key + (b.key - a.key) * t)) return;
      best = d2;
      bestEdge = answer;
    };
    // An edge too short for such a pixel centre is tried at its middle, so it can still be picked.
    if (firstCentre > lastCentre) {
      sample(0.5);
      continue;
    }
    // Here the span is at least one pixel, as ceil(lo) <= floor(hi - 1), so delta is not zero; a
    // negative delta still gives t within 0..1.
    for (Float i = firstNear; i <= lastNear; i += 1.0) sample((i + 0.5 - from) / delta);
  }
  if (bestEdge < 0) return std::nullopt;
  return bestEdge;
}

}  // namespace host
