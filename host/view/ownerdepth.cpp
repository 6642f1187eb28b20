/*
 * Builds two parallel per-pixel arrays, the nearest depth key and the polygon it came from.
 * Rendering first resets both to the projector's frame size, then passes usable polygons one by
 * one to the shared rasterizer. Its plot callback does the depth test and takes the owner from a
 * variable set just before each fill.
 */
#include "host/view/ownerdepth.h"

namespace host {
namespace {

bool CornersInRange(const Polygon& poly, Int32 pointCount) {
  for (int k = 0; k < 4; ++k) {
    if (poly[k] < 0 || poly[k] >= pointCount) return false;
  }
  return true;
}

}  // namespace

void OwnerDepth::Render(const raster::Projector& proj, const Polygon* polygons, Int32 polygonCount, Int32 pointCount,
                        const raster::PreparedCorner* corners, const std::uint8_t* usable) {
  width_ = proj.width;
  height_ = proj.height;
  const std::size_t pixelCount = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  depth_.assign(pixelCount, kEmptyDepth);
  owner_.assign(pixelCount, -1);
  Int32 polygon = -1;
  Float32* depth = depth_.data();
  Int32* owner = owner_.data();
  auto plot = [&](std::size_t i, Float key, Float, Float, Float) {
    // Narrowed before comparing, so a key equal to the stored Float32 still ties and the later
    // polygon wins.
    const Float32 k = static_cast<Float32>(key);
    if (k <= depth[i]) {
      depth[i] = k;
      owner[i] = polygon;
    }
  };
  for (Int32 p = 0; p < polygonCount; ++p) {
    const Polygon& poly = polygons[p];
    if (!CornersInRange(poly, pointCount)) continue;
    const bool quad = !poly.IsTriangle();
    // For a triangle c[3] stays unset; FillPrepared reads it only for quads.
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
}

void OwnerDepth::Clear() {
  width_ = 0;
  height_ = 0;
  depth_.clear();
  owner_.clear();
}

}  // namespace host
