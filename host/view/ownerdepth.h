// A mesh's own depth render for picking: per pixel the nearest depth key and the polygon seen
// there, and the rule that decides whether an edge sample shows against it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "host/core/types.h"
#include "host/view/raster.h"

namespace host {

class OwnerDepth {
 public:
  // What a pixel no polygon was drawn at holds.
  static constexpr Float32 kEmptyDepth = std::numeric_limits<Float32>::infinity();

  // Draws every polygon with all its point indices in range and all its corners usable, in
  // polygon order; at equal depth the later polygon owns the pixel. corners and usable hold one
  // entry per point (raster::PrepareCorner with proj).
  void Render(const raster::Projector& proj, const Polygon* polygons, Int32 polygonCount, Int32 pointCount,
              const raster::PreparedCorner* corners, const std::uint8_t* usable);
  void Clear();

  // Whether an edge sample at pixel (px, py), inside the render, with depth key `key` shows: when
  // one of the edge's own polygons (ownPolygon(o) is true) is seen at the pixel or a neighbour,
  // when no polygon at all is seen around it, or when a surface is drawn at the pixel and the
  // sample is at least as near as it.
  template <class OwnPolygon>
  bool Shows(Int32 px, Int32 py, Float key, OwnPolygon&& ownPolygon) const {
    bool anySeen = false;
    for (Int32 y = std::max(0, py - 1); y <= std::min(height_ - 1, py + 1); ++y) {
      for (Int32 x = std::max(0, px - 1); x <= std::min(width_ - 1, px + 1); ++x) {
        const Int32 o = owner_[Pixel(x, y)];
        if (o < 0) continue;
        if (ownPolygon(o)) return true;
        anySeen = true;
      }
    }
    if (!anySeen) return true;
    return SurfaceAllows(depth_[Pixel(px, py)], key);
  }

  // The depth half of Shows: a surface is drawn at the pixel (it holds less than kEmptyDepth) and
  // the sample's key is at or before it.
  static bool SurfaceAllows(Float32 surface, Float key) {
    return surface < kEmptyDepth && static_cast<Float32>(key) <= surface;
  }

 private:
  std::size_t Pixel(Int32 x, Int32 y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
  }

  Int32 width_ = 0;
  Int32 height_ = 0;
  std::vector<Float32> depth_;  // depth keys, kEmptyDepth where nothing was drawn
  std::vector<Int32> owner_;    // polygon seen at each pixel, -1 for none
};

}  // namespace host
