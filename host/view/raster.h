// Rasterizer internals shared by the view's draw calls and by picking. Not part of the host's
// public surface: plug-ins draw through View.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "host/core/types.h"
#include "host/view/camera.h"

namespace host::raster {

// Depth offsets move geometry towards the viewer by this fraction of its distance per step
// (perspective) or of the view width per step (orthographic).
constexpr Float kDepthOffsetStep = 1.0 / 1024.0;
constexpr Int32 kMaxDepthOffset = 256;
// Screen geometry is clipped to the frame grown by this many pixels, which keeps fixed-point
// coordinates small; anything beyond the band is cut off before it reaches the rasterizer.
constexpr Float kGuardBand = 64.0;
constexpr Int32 kSubpixelBits = 8;
constexpr Int64 kSubpixel = Int64{1} << kSubpixelBits;
// Camera-space coordinates beyond this are treated as broken input and the primitive is dropped.
constexpr Float kMaxCoordinate = 1e15;

// A screen vertex: position in pixels, depth key (smaller is nearer; linear across the screen) and
// colour channels in 0..255. Left uninitialised on purpose: the draw calls build these per
// primitive on the stack and fill every field.
struct Vertex {
  Float x;
  Float y;
  Float key;
  Float r;
  Float g;
  Float b;
};

// Where an edge picker samples a screen segment from (ax, ay) by (dx, dy): pixel centres
// c = i + 0.5 along its major axis, at least half a pixel inside both ends, for i from first to
// last; first > last when the segment is too short for any, and then its midpoint stands for it.
// The centre i lies at t = (i + 0.5 - from) / delta along the segment.
struct SampleSpan {
  bool alongX;
  Float from;
  Float delta;
  Float first;
  Float last;
};

inline SampleSpan SpanOfSegment(Float ax, Float ay, Float dx, Float dy) {
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const Float from = alongX ? ax : ay, delta = alongX ? dx : dy;
  const Float lo = std::min(from, from + delta), hi = std::max(from, from + delta);
  return {alongX, from, delta, std::ceil(lo), std::floor(hi - 1.0)};
}

// Camera-space vertex before projection.
struct CameraVertex {
  Vector p;
  Vector colour;  // 0..255
};

// Everything the draw calls need to go from object space to screen vertices.
struct Projector {
  Matrix toCamera;
  bool orthographic = false;
  Float scale = 0.0;  // see Camera::GetPixelScale
  Float centreX = 0.0;
  Float centreY = 0.0;
  Float nearZ = 0.01;
  Float farZ = 1e300;
  Float keyFactor = 1.0;  // perspective: distance scale of the depth offset
  Float keyShift = 0.0;   // orthographic: distance shift of the depth offset
  Int32 width = 0;
  Int32 height = 0;

  void Setup(const Camera& camera, const Matrix& objectToWorld, Int32 depthOffset) {
    toCamera = camera.GetInverseMatrix() * objectToWorld;
    orthographic = camera.GetProjection() == Projection::kOrthographic;
    scale = camera.GetPixelScale();
    width = camera.GetFrame().GetWidth();
    height = camera.GetFrame().GetHeight();
    centreX = 0.5 * width;
    centreY = 0.5 * height;
    nearZ = camera.GetNear();
    farZ = camera.GetFar();
    Int32 offset = std::clamp(depthOffset, -kMaxDepthOffset, kMaxDepthOffset);
    keyFactor = 1.0 - offset * kDepthOffsetStep;
    keyShift = offset * kDepthOffsetStep * camera.GetViewWidth();
  }

  bool IsEmpty() const { return width <= 0 || height <= 0 || !(scale > 0.0); }

  // Depth key of camera distance z (z >= near): -1 / z in perspective, which stays linear across the
  // screen, and z itself in orthographic views.
  Float Key(Float z) const { return orthographic ? z - keyShift : -1.0 / (z * keyFactor); }
  // Camera distance back from a depth key written with offset 0.
  Float KeyToDistance(Float key) const { return orthographic ? key : -1.0 / key; }

  bool ToCamera(const Vector& objectPoint, Vector& c) const {
    c = toCamera * objectPoint;
    return std::abs(c.x) < kMaxCoordinate && std::abs(c.y) < kMaxCoordinate && std::abs(c.z) < kMaxCoordinate;
  }
  bool InDepthRange(Float z) const { return z >= nearZ && z <= farZ; }

  // Camera point with z inside [near, far] to a screen vertex.
  Vertex Project(const Vector& c, const Vector& colour = {}) const {
    Vertex v;
    if (orthographic) {
      v.x = centreX + c.x * scale;
      v.y = centreY - c.y * scale;
    } else {
      Float inv = scale / c.z;
      v.x = centreX + c.x * inv;
      v.y = centreY - c.y * inv;
    }
    v.key = Key(c.z);
    v.r = colour.x;
    v.g = colour.y;
    v.b = colour.z;
    return v;
  }

  bool InGuardBand(const Vertex& v) const {
    return v.x >= -kGuardBand && v.y >= -kGuardBand && v.x <= width + kGuardBand && v.y <= height + kGuardBand;
  }
};

// Pixels to fixed point, rounded. Inputs lie inside the guard band, so the bias keeps the sum
// positive and truncation rounds; this avoids a library call per coordinate.
inline Int64 ToFixed(Float v) {
  constexpr Float kBias = 1 << 30;
  return static_cast<Int64>(v * kSubpixel + (kBias + 0.5)) - static_cast<Int64>(kBias);
}

// 1 where the edge p -> q (direction dx, dy) must not take pixel centres lying exactly on it: the
// top-left rule, with y growing downwards, so a top edge runs in +x with dy = 0 and a left edge has
// dy < 0. As |dx| < 2^32 inside the guard band, (dy, -dx) compares lexicographically as
// dy * 2^32 - dx, whose sign bit gives the answer without branches.
inline Int64 EdgeBias(Int64 dx, Int64 dy) {
  return ((dy * (Int64{1} << 32) - dx) >> 63) + 1;
}

// Linear depth key (and colour, when kColour) over a triangle with positive area in fixed point,
// from the snapped positions, so depth matches exactly wherever the same triangle is drawn again.
template <bool kColour>
struct AttributePlanes {
  Float fax, fay;  // corner a in pixels
  Float kx, ky, rx = 0, ry = 0, gx = 0, gy = 0, blx = 0, bly = 0;

  template <class V>
  AttributePlanes(Int64 ax, Int64 ay, Int64 bx, Int64 by, Int64 cx, Int64 cy, const V& a, const V& b, const V& c) {
    constexpr Float kUnit = 1.0 / kSubpixel;
    auto toFloat = [](Int64 v) { return static_cast<Float>(v) * kUnit; };
    fax = toFloat(ax), fay = toFloat(ay);
    Float ux = toFloat(bx) - fax, uy = toFloat(by) - fay;
    Float vx = toFloat(cx) - fax, vy = toFloat(cy) - fay;
    Float inv = 1.0 / (ux * vy - uy * vx);
    auto gradient = [&](Float va, Float vb, Float vc, Float& ogx, Float& ogy) {
      Float du = vb - va, dv = vc - va;
      ogx = (du * vy - dv * uy) * inv;
      ogy = (dv * ux - du * vx) * inv;
    };
    gradient(a.key, b.key, c.key, kx, ky);
    if constexpr (kColour) {
      gradient(a.r, b.r, c.r, rx, ry);
      gradient(a.g, b.g, c.g, gx, gy);
      gradient(a.b, b.b, c.b, blx, bly);
    }
  }
};

// Plots pixel (px, py) when its centre lies inside the triangle, for a pixel that is the only
// one whose centre lies in the triangle's bounds, or lies outside them: the same pixel and values
// FillSnapped gives. Arguments as for FillSnapped.
template <bool kColour, class V, class Plot>
inline void FillSnappedAt(Int64 ax, Int64 ay, Int64 bx, Int64 by, Int64 cx, Int64 cy, const V& a, const V& b0,
                          const V& c0, Int64 px, Int64 py, Int32 width, Plot&& plot) {
  Int64 area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return;
  const V* b = &b0;
  const V* c = &c0;
  if (area < 0) {
    std::swap(b, c);
    std::swap(bx, cx);
    std::swap(by, cy);
  }
  const Int64 sx = px * kSubpixel + kSubpixel / 2, sy = py * kSubpixel + kSubpixel / 2;
  auto edge = [&](Int64 ex, Int64 ey, Int64 qx, Int64 qy) {
    Int64 dx = qx - ex, dy = qy - ey;
    return dx * (sy - ey) - dy * (sx - ex) - EdgeBias(dx, dy);
  };
  if ((edge(bx, by, cx, cy) | edge(cx, cy, ax, ay) | edge(ax, ay, bx, by)) < 0) return;
  AttributePlanes<kColour> planes(ax, ay, bx, by, cx, cy, a, *b, *c);
  Float dx = static_cast<Float>(px) + 0.5 - planes.fax;
  Float dy = static_cast<Float>(py) + 0.5 - planes.fay;
  Float r = 0, g = 0, bl = 0;
  if constexpr (kColour) {
    r = a.r + planes.rx * dx + planes.ry * dy;
    g = a.g + planes.gx * dx + planes.gy * dy;
    bl = a.b + planes.blx * dx + planes.bly * dy;
  }
  plot(static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px),
       a.key + planes.kx * dx + planes.ky * dy, r, g, bl);
}

// Fills the triangle's pixels whose centres lie inside it (top-left rule, so triangles that share
// an edge never both take a pixel), calling plot(pixelIndex, key, r, g, b) for each. Positions are
// fixed point (ToFixed) inside the guard band; a, b and c give each corner's depth key and, with
// kColour, its r, g, b (with kColour false the colour arguments are 0). Either winding is drawn.
template <bool kColour, class V, class Plot>
inline void FillSnapped(Int64 ax, Int64 ay, Int64 bx, Int64 by, Int64 cx, Int64 cy, const V& a, const V& b0,
                        const V& c0, Int32 width, Int32 height, Plot&& plot) {
  // Pixels whose centres (i * kSubpixel + kSubpixel / 2) fall inside the bounds; the shifts round
  // towards minus infinity, also left of and above the frame. Small triangles between pixel
  // centres end here.
  constexpr Int64 kHalf = kSubpixel / 2;
  const Int64 minX = std::max<Int64>(0, (std::min({ax, bx, cx}) + (kSubpixel - 1 - kHalf)) >> kSubpixelBits);
  const Int64 maxX = std::min<Int64>(width - 1, (std::max({ax, bx, cx}) - kHalf) >> kSubpixelBits);
  const Int64 minY = std::max<Int64>(0, (std::min({ay, by, cy}) + (kSubpixel - 1 - kHalf)) >> kSubpixelBits);
  const Int64 maxY = std::min<Int64>(height - 1, (std::max({ay, by, cy}) - kHalf) >> kSubpixelBits);
  if (minX > maxX || minY > maxY) return;
  if (minX == maxX && minY == maxY) {  // the common case on a dense mesh
    FillSnappedAt<kColour>(ax, ay, bx, by, cx, cy, a, b0, c0, minX, minY, width, plot);
    return;
  }

  Int64 area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  if (area == 0) return;
  const V* b = &b0;
  const V* c = &c0;
  if (area < 0) {
    std::swap(b, c);
    std::swap(bx, cx);
    std::swap(by, cy);
  }

  // Edge function of p -> q at pixel centre s: (q - p) x (s - p); positive inside after the swap.
  struct Edge {
    Int64 stepX;
    Int64 stepY;
    Int64 row;
  };
  const Int64 sx = minX * kSubpixel + kHalf, sy = minY * kSubpixel + kHalf;
  auto makeEdge = [&](Int64 px, Int64 py, Int64 qx, Int64 qy) {
    Int64 dx = qx - px, dy = qy - py;
    return Edge{-dy * kSubpixel, dx * kSubpixel, dx * (sy - py) - dy * (sx - px) - EdgeBias(dx, dy)};
  };
  Edge e0 = makeEdge(bx, by, cx, cy);
  Edge e1 = makeEdge(cx, cy, ax, ay);
  Edge e2 = makeEdge(ax, ay, bx, by);

  // Coverage first, in integers only: the attribute planes (a division) are set up only once a
  // pixel is known to be inside.
  Int64 y = minY, from = minX;
  Int64 w0 = e0.row, w1 = e1.row, w2 = e2.row;
  for (;;) {
    while (from <= maxX && (w0 | w1 | w2) < 0) {
      ++from;
      w0 += e0.stepX;
      w1 += e1.stepX;
      w2 += e2.stepX;
    }
    if (from <= maxX) break;
    if (++y > maxY) return;
    e0.row += e0.stepY;
    e1.row += e1.stepY;
    e2.row += e2.stepY;
    w0 = e0.row, w1 = e1.row, w2 = e2.row;
    from = minX;
  }

  const AttributePlanes<kColour> planes(ax, ay, bx, by, cx, cy, a, *b, *c);
  const Float kx = planes.kx, rx = planes.rx, gx = planes.gx, blx = planes.blx;
  const Float startX = static_cast<Float>(minX) + 0.5 - planes.fax;

  // Attributes start at minX of each row and step per pixel, also over the pixels a row skips,
  // so every pixel gets the same value whichever way it was reached. A triangle's pixels in a row
  // are one run: the row ends at the first pixel outside after it.
  for (;;) {
    while (from <= maxX && (w0 | w1 | w2) < 0) {
      ++from;
      w0 += e0.stepX;
      w1 += e1.stepX;
      w2 += e2.stepX;
    }
    if (from <= maxX) {
      Float dy = static_cast<Float>(y) + 0.5 - planes.fay;
      Float key = a.key + kx * startX + planes.ky * dy;
      Float r = 0, g = 0, bl = 0;
      if constexpr (kColour) {
        r = a.r + rx * startX + planes.ry * dy;
        g = a.g + gx * startX + planes.gy * dy;
        bl = a.b + blx * startX + planes.bly * dy;
      }
      for (Int64 x = minX; x < from; ++x) {
        key += kx;
        if constexpr (kColour) {
          r += rx;
          g += gx;
          bl += blx;
        }
      }
      std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(from);
      for (Int64 x = from; x <= maxX && (w0 | w1 | w2) >= 0; ++x, ++index) {
        plot(index, key, r, g, bl);
        w0 += e0.stepX;
        w1 += e1.stepX;
        w2 += e2.stepX;
        key += kx;
        if constexpr (kColour) {
          r += rx;
          g += gx;
          bl += blx;
        }
      }
    }
    if (++y > maxY) return;
    e0.row += e0.stepY;
    e1.row += e1.stepY;
    e2.row += e2.stepY;
    w0 = e0.row, w1 = e1.row, w2 = e2.row;
    from = minX;
  }
}

// FillSnapped on screen vertices (inside the guard band).
template <bool kColour, class Plot>
inline void FillTriangle(const Vertex& a, const Vertex& b, const Vertex& c, Int32 width, Int32 height, Plot&& plot) {
  FillSnapped<kColour>(ToFixed(a.x), ToFixed(a.y), ToFixed(b.x), ToFixed(b.y), ToFixed(c.x), ToFixed(c.y), a, b, c,
                       width, height, plot);
}

// Sutherland-Hodgman against one plane: keeps the side where distance(v) >= 0. Returns the count.
template <class V, class Distance, class Lerp>
inline int ClipPolygon(const V* in, int count, V* out, Distance&& distance, Lerp&& lerp) {
  int n = 0;
  for (int i = 0; i < count; ++i) {
    const V& p = in[i];
    const V& q = in[(i + 1) % count];
    Float dp = distance(p), dq = distance(q);
    if (dp >= 0) out[n++] = p;
    if ((dp >= 0) != (dq >= 0)) out[n++] = lerp(p, q, dp / (dp - dq));
  }
  return n;
}

inline CameraVertex Lerp(const CameraVertex& p, const CameraVertex& q, Float t) {
  return {p.p + (q.p - p.p) * t, p.colour + (q.colour - p.colour) * t};
}
inline Vertex Lerp(const Vertex& p, const Vertex& q, Float t) {
  return {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.key + (q.key - p.key) * t,
          p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t};
}

// Draws a convex camera-space polygon of 3 or 4 vertices: clips it to near / far, projects it,
// clips it to the guard band and fills it as a fan. Vertices must be finite and within
// kMaxCoordinate.
template <bool kColour, class Plot>
inline void FillCameraPolygon(const Projector& proj, const CameraVertex* in, int count, Plot&& plot) {
  CameraVertex bufA[8], bufB[8];
  const CameraVertex* poly = in;
  bool clipNear = false, clipFar = false;
  for (int i = 0; i < count; ++i) {
    clipNear |= in[i].p.z < proj.nearZ;
    clipFar |= in[i].p.z > proj.farZ;
  }
  if (clipNear) {
    count = ClipPolygon(
        poly, count, bufA, [&](const CameraVertex& v) { return v.p.z - proj.nearZ; },
        [](const CameraVertex& p, const CameraVertex& q, Float t) { return Lerp(p, q, t); });
    poly = bufA;
  }
  if (clipFar && count >= 3) {
    CameraVertex* dst = poly == bufA ? bufB : bufA;
    count = ClipPolygon(
        poly, count, dst, [&](const CameraVertex& v) { return proj.farZ - v.p.z; },
        [](const CameraVertex& p, const CameraVertex& q, Float t) { return Lerp(p, q, t); });
    poly = dst;
  }
  if (count < 3) return;

  Vertex sA[16], sB[16];
  bool inside = true;
  for (int i = 0; i < count; ++i) {
    sA[i] = proj.Project(poly[i].p, poly[i].colour);
    inside = inside && proj.InGuardBand(sA[i]);
  }
  Vertex* screen = sA;
  if (!inside) {
    // Clip to a rectangle a little inside the guard band against the four sides in turn.
    const Float lo = -kGuardBand * 0.5, hiX = proj.width + kGuardBand * 0.5, hiY = proj.height + kGuardBand * 0.5;
    auto lerp = [](const Vertex& p, const Vertex& q, Float t) { return Lerp(p, q, t); };
    count = ClipPolygon(
        sA, count, sB, [&](const Vertex& v) { return v.x - lo; }, lerp);
    count = ClipPolygon(
        sB, count, sA, [&](const Vertex& v) { return hiX - v.x; }, lerp);
    count = ClipPolygon(
        sA, count, sB, [&](const Vertex& v) { return v.y - lo; }, lerp);
    count = ClipPolygon(
        sB, count, sA, [&](const Vertex& v) { return hiY - v.y; }, lerp);
    if (count < 3) return;
  }
  for (int i = 1; i + 1 < count; ++i)
    FillTriangle<kColour>(screen[0], screen[i], screen[i + 1], proj.width, proj.height, plot);
}

// A corner made ready for filling: camera position and, when fast, its screen vertex.
struct PreparedCorner {
  CameraVertex camera;
  Vertex screen;  // set only when fast
  bool fast;      // inside the depth range and the guard band: no clipping needed
};

// Transforms an object-space corner; false when it is not finite or out of range.
inline bool PrepareCorner(const Projector& proj, const Vector& point, const Vector& colour, PreparedCorner& corner) {
  if (!proj.ToCamera(point, corner.camera.p)) return false;  // NaN fails the range test as well
  corner.camera.colour = colour;
  corner.fast = false;
  if (proj.InDepthRange(corner.camera.p.z)) {
    corner.screen = proj.Project(corner.camera.p, colour);
    corner.fast = proj.InGuardBand(corner.screen);
  }
  return true;
}

// Fills a triangle (quad false: corners 0..2) or a quad as (0, 1, 2) + (0, 2, 3). Every path that
// draws the same polygon comes through here, so repeated draws produce identical depth.
template <bool kColour, class Plot>
inline void FillPrepared(const Projector& proj, const PreparedCorner* const* c, bool quad, Plot&& plot) {
  bool fast = c[0]->fast && c[1]->fast && c[2]->fast && (!quad || c[3]->fast);
  if (fast) {
    FillTriangle<kColour>(c[0]->screen, c[1]->screen, c[2]->screen, proj.width, proj.height, plot);
    if (quad) FillTriangle<kColour>(c[0]->screen, c[2]->screen, c[3]->screen, proj.width, proj.height, plot);
    return;
  }
  CameraVertex first[3] = {c[0]->camera, c[1]->camera, c[2]->camera};
  FillCameraPolygon<kColour>(proj, first, 3, plot);
  if (quad) {
    CameraVertex second[3] = {c[0]->camera, c[2]->camera, c[3]->camera};
    FillCameraPolygon<kColour>(proj, second, 3, plot);
  }
}

// A point made ready for single-colour filling, less than half the size of PreparedCorner so that
// a large mesh's points stay in cache: camera position and, when fast, the snapped screen position
// and depth key of the same projection PrepareCorner makes.
struct MeshCorner {
  Vector camera;
  Float key;  // set only when fast
  Int32 x;    // ToFixed of the screen position, set only when fast
  Int32 y;
};

// What PrepareMeshCorner found: unusable (not finite or out of range), in need of clipping, or
// inside the depth range and the guard band.
enum CornerState : std::uint8_t { kCornerUnusable = 0, kCornerClipped = 1, kCornerFast = 2 };

inline CornerState PrepareMeshCorner(const Projector& proj, const Vector& point, MeshCorner& corner) {
  if (!proj.ToCamera(point, corner.camera)) return kCornerUnusable;
  if (!proj.InDepthRange(corner.camera.z)) return kCornerClipped;
  Vertex s = proj.Project(corner.camera);
  if (!proj.InGuardBand(s)) return kCornerClipped;
  corner.key = s.key;
  corner.x = static_cast<Int32>(ToFixed(s.x));
  corner.y = static_cast<Int32>(ToFixed(s.y));
  return kCornerFast;
}

// Pixels of the frame whose centres lie in the bounding box of some fast corners; empty when the
// polygon through them draws nothing.
struct PixelBounds {
  Int32 x0, y0, x1, y1;
  bool IsEmpty() const { return x0 > x1 || y0 > y1; }
  bool IsSingle() const { return x0 == x1 && y0 == y1; }
};

inline PixelBounds GetPixelBounds(const MeshCorner* const* c, int count, Int32 width, Int32 height) {
  Int32 x0 = c[0]->x, x1 = c[0]->x, y0 = c[0]->y, y1 = c[0]->y;
  for (int i = 1; i < count; ++i) {
    x0 = std::min(x0, c[i]->x), x1 = std::max(x1, c[i]->x);
    y0 = std::min(y0, c[i]->y), y1 = std::max(y1, c[i]->y);
  }
  constexpr Int32 kHalf = static_cast<Int32>(kSubpixel / 2), kBits = kSubpixelBits;
  constexpr Int32 kRound = static_cast<Int32>(kSubpixel) - 1 - kHalf;
  return {std::max(0, (x0 + kRound) >> kBits), std::max(0, (y0 + kRound) >> kBits),
          std::min(width - 1, (x1 - kHalf) >> kBits), std::min(height - 1, (y1 - kHalf) >> kBits)};
}

// FillPrepared on mesh corners, with the same pixels and depth: colours holds each corner's
// channels (0..255) when kColour and is not read otherwise. FillFastPolygon takes corners that
// are all kCornerFast with their GetPixelBounds, FillClippedPolygon any usable corners with
// camera positions set.
template <bool kColour, class Plot>
inline void FillFastPolygon(const Projector& proj, const MeshCorner* const* c, const Vector* colours, bool quad,
                            const PixelBounds& bounds, Plot&& plot) {
  auto fill = [&](int i, int j, int k) {
    auto run = [&](const auto& ai, const auto& aj, const auto& ak) {
      if (bounds.IsSingle()) {
        // The only pixel centre near the polygon: each triangle takes it or not.
        FillSnappedAt<kColour>(c[i]->x, c[i]->y, c[j]->x, c[j]->y, c[k]->x, c[k]->y, ai, aj, ak, bounds.x0, bounds.y0,
                               proj.width, plot);
      } else {
        FillSnapped<kColour>(c[i]->x, c[i]->y, c[j]->x, c[j]->y, c[k]->x, c[k]->y, ai, aj, ak, proj.width, proj.height,
                             plot);
      }
    };
    if constexpr (kColour) {
      auto attributes = [&](int n) { return Vertex{0.0, 0.0, c[n]->key, colours[n].x, colours[n].y, colours[n].z}; };
      run(attributes(i), attributes(j), attributes(k));
    } else {
      run(*c[i], *c[j], *c[k]);
    }
  };
  if (bounds.IsEmpty()) return;
  fill(0, 1, 2);
  if (quad) fill(0, 2, 3);
}

// Sides of the view volume the camera-space point lies beyond: the depth range, and the frame
// grown by a pixel (so rounding in the projection never matters). A polygon whose corners share a
// side draws nothing.
inline unsigned OutsideSides(const Projector& proj, const Vector& p) {
  Float w = proj.orthographic ? 1.0 : p.z;  // screen x = centreX + scale * x / w
  Float sx = proj.scale * p.x, sy = proj.scale * p.y;
  return (sx + (proj.centreX + 1.0) * w < 0.0 ? 1u : 0u) | ((proj.centreX + 1.0) * w - sx < 0.0 ? 2u : 0u) |
         ((proj.centreY + 1.0) * w - sy < 0.0 ? 4u : 0u) | ((proj.centreY + 1.0) * w + sy < 0.0 ? 8u : 0u) |
         (p.z < proj.nearZ ? 16u : 0u) | (p.z > proj.farZ ? 32u : 0u);
}

template <bool kColour, class Plot>
inline void FillClippedPolygon(const Projector& proj, const MeshCorner* const* c, const Vector* colours, bool quad,
                               Plot&& plot) {
  unsigned shared = OutsideSides(proj, c[0]->camera) & OutsideSides(proj, c[1]->camera) &
                    OutsideSides(proj, c[2]->camera) & (quad ? OutsideSides(proj, c[3]->camera) : ~0u);
  if (shared != 0) return;
  auto corner = [&](int n) { return CameraVertex{c[n]->camera, kColour ? colours[n] : Vector{}}; };
  CameraVertex first[3] = {corner(0), corner(1), corner(2)};
  FillCameraPolygon<kColour>(proj, first, 3, plot);
  if (quad) {
    CameraVertex second[3] = {corner(0), corner(2), corner(3)};
    FillCameraPolygon<kColour>(proj, second, 3, plot);
  }
}

// Clips the camera-space segment p-q to [near, far]; false when nothing is left.
inline bool ClipSegmentDepth(const Projector& proj, Vector& p, Vector& q) {
  auto clip = [](Vector& a, Vector& b, Float da, Float db) {
    if (da < 0 && db < 0) return false;
    if (da < 0) a = a + (b - a) * (da / (da - db));
    if (db < 0) b = b + (a - b) * (db / (db - da));
    return true;
  };
  if (!clip(p, q, p.z - proj.nearZ, q.z - proj.nearZ)) return false;
  if (proj.farZ < 1e300 && !clip(p, q, proj.farZ - p.z, proj.farZ - q.z)) return false;
  return true;
}

// Clips screen segment p-q (attributes follow linearly) to [x0, x1] x [y0, y1]; false when outside.
inline bool ClipSegmentRect(Vertex& p, Vertex& q, Float x0, Float y0, Float x1, Float y1) {
  auto inside = [&](const Vertex& v) { return v.x >= x0 && v.x <= x1 && v.y >= y0 && v.y <= y1; };
  if (inside(p) && inside(q)) return true;  // the usual case, and what the clip below leaves
  Float t0 = 0.0, t1 = 1.0;
  Float dx = q.x - p.x, dy = q.y - p.y;
  auto side = [&](Float denom, Float num) {
    // Keeps t where num + t * denom >= 0.
    if (denom == 0.0) return num >= 0.0;
    Float t = -num / denom;
    if (denom > 0.0) {
      t0 = std::max(t0, t);
    } else {
      t1 = std::min(t1, t);
    }
    return t0 <= t1;
  };
  if (!side(dx, p.x - x0) || !side(-dx, x1 - p.x) || !side(dy, p.y - y0) || !side(-dy, y1 - p.y)) return false;
  Vertex a = p, b = q;
  if (t0 > 0.0) p = Lerp(a, b, t0);
  if (t1 < 1.0) q = Lerp(a, b, t1);
  return true;
}

}  // namespace host::raster
