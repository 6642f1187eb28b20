/*
 * Draws polygons, lines, points, circles and meshes in software into a colour image and a depth
 * buffer of the same size; when a backend is set, those calls, clearing and the background go to
 * it instead. World points pass through a raster::Projector built from the camera and an object
 * matrix, then the raster fill routines call a plotter for each covered pixel, which tests depth
 * and stores colour. Single primitives share a cached projector and a memo of transformed corners,
 * both invalidated by SetMatrix and by camera changes, while shaded meshes set up their own.
 * Smaller depth keys are nearer.
 */
#include "host/view/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "host/view/picking.h"

namespace host {
namespace {

// Infinity lets the first finite key pass the k <= depth test, so a cleared pixel accepts whatever
// is drawn first.
constexpr Float32 kEmptyDepth = std::numeric_limits<Float32>::infinity();
constexpr Float kMaxLineWidth = 32.0;
constexpr Float kMaxPointSize = 64.0;

// 0..255 float channel to a byte; interpolation can stray a hair outside the corner values.
inline std::uint8_t Channel(Float v) {
  // Clamping first keeps the rounded value within a byte: 255.0 + 0.5 still truncates to 255. NaN
  // would pass through clamp, which is why ToChannels turns non-finite components into 0
  // beforehand.
  v = std::clamp(v, 0.0, 255.0);
  return static_cast<std::uint8_t>(v + 0.5);
}

inline Vector ToChannels(const Vector& colour) {
  auto one = [](Float c) { return std::isfinite(c) ? std::clamp(c, 0.0, 1.0) * 255.0 : 0.0; };
  return {one(colour.x), one(colour.y), one(colour.z)};
}

// alpha256 runs from 0 (keep dst) to 256 (exactly src), so the division is a shift. With s = 200,
// d = 100 and alpha256 = 128 the sum is 38528, which shifts down to 150. The result is stored as
// opaque whatever the inputs hold.
inline Rgba Blend(Rgba src, Rgba dst, std::uint32_t alpha256) {
  auto mix = [&](std::uint8_t s, std::uint8_t d) {
    return static_cast<std::uint8_t>((s * alpha256 + d * (256u - alpha256) + 128u) >> 8);
  };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255};
}

// Per-pixel work of a draw call, chosen at compile time so the inner loops carry no branches on state.
template <bool kWithColour, bool kTest, bool kWriteDepth, bool kBlend>
struct Plotter {
  static constexpr bool kColour = kWithColour;
  Rgba* pixels;
  Float32* depth;
  Rgba colour;
  std::uint32_t alpha256;

  // i is the row-major pixel index shared by both buffers. r, g and b are read only when kColour
  // is set; otherwise the constant colour is used.
  void operator()(std::size_t i, Float key, Float r, Float g, Float b) const {
    Float32 k = static_cast<Float32>(key);
    if constexpr (kTest) {
      // Equal keys pass, so of two surfaces at the same depth the later one wins. The negated form
      // also rejects a NaN key, which would otherwise end up in the depth buffer.
      if (!(k <= depth[i])) return;
    }
    if constexpr (kWriteDepth) depth[i] = k;
    Rgba c = colour;
    if constexpr (kColour) c = {Channel(r), Channel(g), Channel(b), 255};
    if constexpr (kBlend) {
      pixels[i] = Blend(c, pixels[i], alpha256);
    } else {
      pixels[i] = c;
    }
  }
};

// Runs body(plotter) with the plotter matching the runtime state.
template <bool kColour, class Body>
void WithPlotter(bool test, bool writeDepth, bool blend, Rgba* pixels, Float32* depth, Rgba colour, std::uint32_t alpha,
                 Body&& body) {
  // body is instantiated once per plotter type, so a generic lambda is required; it can read
  // kColour from the type it receives.
  auto run = [&](auto plotter) {
    plotter.pixels = pixels;
    plotter.depth = depth;
    plotter.colour = colour;
    plotter.alpha256 = alpha;
    body(plotter);
  };
  if (test) {
    if (writeDepth) {
      blend ? run(Plotter<kColour, true, true, true>{}) : run(Plotter<kColour, true, true, false>{});
    } else {
      blend ? run(Plotter<kColour, true, false, true>{}) : run(Plotter<kColour, true, false, false>{});
    }
  } else {
    // Without the depth test writeDepth is ignored and depth stays untouched, so an overlay cannot
    // hide what is drawn after it.
    blend ? run(Plotter<kColour, false, false, true>{}) : run(Plotter<kColour, false, false, false>{});
  }
}

}  // namespace

Vector GetViewportColour(Int32 number) {
  switch (number) {
    case kViewportColourBackgroundTop:
      return {0.42, 0.43, 0.45};
    case kViewportColourBackgroundBottom:
      return {0.20, 0.20, 0.21};
    case kViewportColourSurface:
      return {0.80, 0.80, 0.80};
    case kViewportColourWire:
      return {0.10, 0.10, 0.12};
    case kViewportColourSelection:
      return {1.0, 0.30, 0.10};
    case kViewportColourHighlight:
      return {1.0, 0.70, 0.0};
    default:
      // Unknown numbers give white rather than an error.
      return {1.0, 1.0, 1.0};
  }
}

View::View() = default;
View::View(Int32 width, Int32 height) {
  // Frame corners are inclusive, hence the - 1: 640 x 480 becomes {0, 0, 639, 479}. A non-positive
  // size leaves the view as default constructed.
  if (width > 0 && height > 0) SetFrame({0, 0, width - 1, height - 1});
}
View::~View() = default;
View::View(View&&) noexcept = default;
View& View::operator=(View&&) noexcept = default;

bool View::SetFrame(const Frame& frame) {
  // A frame the camera rejects leaves image and depth as they were. An accepted one is always
  // cleared, even at an unchanged size, where SyncBuffers alone would keep the old picture.
  if (!camera_.SetFrame(frame)) return false;
  SyncBuffers();
  Clear({0.0, 0.0, 0.0});
  return true;
}

// Image and depth are resized together, so one index is valid in both. Callers run this before
// touching either buffer; it costs two comparisons when the size is unchanged, and a real resize
// discards the old contents.
void View::SyncBuffers() {
  Int32 w = GetWidth(), h = GetHeight();
  if (image_.GetWidth() == w && image_.GetHeight() == h) return;
  image_.Resize(w, h, Rgba{0, 0, 0, 255});
  depth_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kEmptyDepth);
}

// Returns the projector for the current camera and matrix, rebuilding it only when the camera's
// version differs from the one it was built for. SetMatrix stores 0 as that version to force a
// rebuild, which relies on the camera not using 0 itself.
const raster::Projector& View::GetProjector() {
  SyncBuffers();
  if (projectorVersion_ != camera_.GetVersion()) {
    projector_.Setup(camera_, matrix_, depthOffset_);
    projectorVersion_ = camera_.GetVersion();
    // Raising the epoch makes all remembered corners stale without visiting them. When the counter
    // wraps to 0, old entries could match again by chance, so they are reset and counting restarts
    // at 1; 0 thus marks an entry that is not valid.
    if (++cornerEpoch_ == 0) {
      for (CornerMemo& memo : cornerMemo_) memo.epoch = 0;
      cornerEpoch_ = 1;
    }
  }
  return projector_;
}

// Transforms a corner and overwrites the memo slot with it. Screen position and key are kept only
// for fast corners; the camera-space position is not kept at all, so a later hit leaves
// corner.camera unset and DrawPolygon must compute it before clipping.
raster::CornerState View::RememberCorner(const raster::Projector& proj, const Vector& point, CornerMemo& memo,
                                         raster::MeshCorner& corner) {
  raster::CornerState state = raster::PrepareMeshCorner(proj, point, corner);
  memo.point = point;
  memo.epoch = cornerEpoch_;
  memo.state = state;
  if (state == raster::kCornerFast) {
    memo.key = corner.key;
    memo.x = corner.x;
    memo.y = corner.y;
  }
  return state;
}

// Looks a point up in a direct-mapped table, so neighbouring polygons that repeat a corner skip
// the transform. Two points that hash to one slot just evict each other, costing time but not
// correctness. proj must come from GetProjector, since that is what keeps cornerEpoch_ in step
// with it.
inline raster::CornerState View::TransformCorner(const raster::Projector& proj, const Vector& point,
                                                 raster::MeshCorner& corner) {
  constexpr int kMemoBits = 12;  // 4096 entries: a few rows of a dense grid
  // Allocated on first use, so a view that never fills a polygon here does not carry the table.
  if (cornerMemo_.empty()) cornerMemo_.resize(std::size_t{1} << kMemoBits);
  UInt64 bits[3];
  std::memcpy(bits, &point, sizeof(bits));
  // Each step folds high bits down before the multiply carries them up, so sign and exponent
  // changes (mirrored points on a lattice) spread over the index bits too.
  UInt64 hash = bits[0];
  hash = ((hash ^ (hash >> 29)) * 0x9E3779B97F4A7C15ull) ^ bits[1];
  hash = ((hash ^ (hash >> 29)) * 0xC2B2AE3D27D4EB4Full) ^ bits[2];
  hash = (hash ^ (hash >> 29)) * 0x165667B19E3779F9ull;
  // The top 12 bits pick the slot: shifting right by 52 gives 0 to 4095.
  CornerMemo& memo = cornerMemo_[static_cast<std::size_t>(hash >> (64 - kMemoBits))];
  // The full point is compared bit by bit, so a hash collision cannot return another point's
  // position. 0.0 and -0.0 count as different, which merely causes an extra transform.
  if (memo.epoch != cornerEpoch_ || std::memcmp(&memo.point, &point, sizeof(Vector)) != 0) {
    return RememberCorner(proj, point, memo, corner);
  }
  corner.key = memo.key;
  corner.x = memo.x;
  corner.y = memo.y;
  return memo.state;
}

// The magnitude sets the opacity, with 0 opaque and 255 or more invisible; the sign tells
// DrawPolygon whether to write depth. A value of 51 gives opacity 0.8 and alpha256_ 205, and so
// does -51. Even 1 rounds to 255, below 256, so a non-zero value always takes the blending path.
void View::SetTransparency(Int32 transparency) {
  transparency_ = transparency;
  if (transparency == 0) {
    alpha256_ = 256;
  } else {
    // Converting to Float before abs avoids the overflow that negating the smallest Int32 would
    // cause.
    Float opacity = 1.0 - std::min(std::abs(static_cast<Float>(transparency)), 255.0) / 255.0;
    alpha256_ = static_cast<std::uint32_t>(std::lround(opacity * 256.0));
  }
}

const Image& View::GetImage() {
  SyncBuffers();
  return image_;
}

Float32 View::GetDepthKey(Int32 x, Int32 y) {
  SyncBuffers();
  // Positions outside the image read as empty, so callers need no bounds check of their own.
  if (!image_.Contains(x, y)) return kEmptyDepth;
  return depth_[static_cast<std::size_t>(y) * static_cast<std::size_t>(GetWidth()) + static_cast<std::size_t>(x)];
}

// Turns the stored key back into a distance. Orthographic keys already are depths; perspective
// keys are -1 / depth, so -0.25 gives 4. Empty pixels report infinity.
Float View::GetDepth(Int32 x, Int32 y) {
  Float32 key = GetDepthKey(x, y);
  if (!std::isfinite(key)) return std::numeric_limits<Float>::infinity();
  return camera_.GetProjection() == Projection::kOrthographic ? key : -1.0 / key;
}

void View::Clear(const Vector& colour) {
  // The backend takes over completely here: this view's own image and depth are not cleared.
  if (backend_ != nullptr) return backend_->Clear(*this, colour);
  SyncBuffers();
  Vector c = ToChannels(colour);
  image_.Fill({Channel(c.x), Channel(c.y), Channel(c.z), 255});
  ClearDepth();
}

void View::ClearDepth() {
  SyncBuffers();
  std::fill(depth_.begin(), depth_.end(), kEmptyDepth);
}

void View::DrawBackground() {
  if (backend_ != nullptr) {
    return backend_->DrawBackground(*this, GetViewportColour(kViewportColourBackgroundTop),
                                    GetViewportColour(kViewportColourBackgroundBottom));
  }
  SyncBuffers();
  Int32 w = GetWidth(), h = GetHeight();
  Vector top = ToChannels(GetViewportColour(kViewportColourBackgroundTop));
  Vector bottom = ToChannels(GetViewportColour(kViewportColourBackgroundBottom));
  for (Int32 y = 0; y < h; ++y) {
    // t goes from 0 in the first row to 1 in the last; a single-row image takes the top colour
    // instead of dividing by zero. With five rows the middle one has t = 0.5, so red is halfway
    // between 107.1 and 51 and is stored as 79.
    Float t = h > 1 ? static_cast<Float>(y) / (h - 1) : 0.0;
    Vector c = top + (bottom - top) * t;
    Rgba row{Channel(c.x), Channel(c.y), Channel(c.z), 255};
    std::fill_n(&image_.At(0, y), w, row);
  }
  // The gradient must lie behind everything, so depth is emptied rather than written.
  ClearDepth();
}

void View::SetMatrix(const Matrix& objectToWorld, Int32 depthOffset) {
  matrix_ = objectToWorld;
  depthOffset_ = depthOffset;
  // The camera's version does not change with the matrix, so without this GetProjector would go on
  // using the old matrix and offset.
  projectorVersion_ = 0;
}

bool View::SetDrawParameter(Int32 id, Float value) {
  // Values are stored as given; limits of 1 to 32 for lines and 1 to 64 for points are applied
  // when drawing, so GetDrawParameter can return more than is used.
  if (!std::isfinite(value) || !(value > 0.0)) return false;
  switch (id) {
    case kDrawParameterLineWidth:
      lineWidth_ = value;
      return true;
    case kDrawParameterPointSize:
      pointSize_ = value;
      return true;
    default:
      return false;
  }
}

Float View::GetDrawParameter(Int32 id) const {
  switch (id) {
    case kDrawParameterLineWidth:
      return lineWidth_;
    case kDrawParameterPointSize:
      return pointSize_;
    default:
      // Zero cannot be a stored width or size, as SetDrawParameter refuses it, so it identifies an
      // unknown id.
      return 0.0;
  }
}

// points, and colours if given, must hold four entries for a quad and three otherwise. If all
// corners are fast the polygon is filled straight from their screen positions; otherwise it goes
// through the clipping fill.
void View::DrawPolygon(const Vector* points, const Vector* colours, bool quad) {
  if (!points) return;
  if (backend_ != nullptr) return backend_->DrawPolygon(*this, points, colours, quad);
  const raster::Projector& proj = GetProjector();
  if (proj.IsEmpty()) return;
  int count = quad ? 4 : 3;
  raster::MeshCorner corners[4];
  const raster::MeshCorner* ptrs[4];
  bool fast = true;
  for (int i = 0; i < count; ++i) {
    raster::CornerState state = TransformCorner(proj, points[i], corners[i]);
    // One unusable corner drops the whole polygon.
    if (state == raster::kCornerUnusable) return;
    fast = fast && state == raster::kCornerFast;
    ptrs[i] = &corners[i];
  }
  std::uint32_t alpha = GetAlpha256();
  if (alpha == 0) return;
  raster::PixelBounds bounds{};
  if (fast) {
    bounds = raster::GetPixelBounds(ptrs, count, proj.width, proj.height);
    if (bounds.IsEmpty()) return;
  } else {
    // A memo hit fills in only key, x and y, so camera positions are computed here for every
    // corner, including the fast ones.
    for (int i = 0; i < count; ++i) proj.ToCamera(points[i], corners[i].camera);  // clipping needs all
  }
  auto fill = [&](const Vector* channels, const auto& plot) {
    constexpr bool kColour = std::remove_cvref_t<decltype(plot)>::kColour;
    if (fast) {
      raster::FillFastPolygon<kColour>(proj, ptrs, channels, quad, bounds, plot);
    } else {
      raster::FillClippedPolygon<kColour>(proj, ptrs, channels, quad, plot);
    }
  };
  // A negative transparency leaves depth alone, so later geometry behind this polygon can still be
  // drawn over it. The depth test itself stays on in both cases.
  bool writeDepth = transparency_ >= 0, blend = alpha < 256;
  Rgba* pixels = image_.GetPixels().data();

  // One colour over the whole polygon (the pen, or equal corner colours, as island fills give)
  // interpolates to exactly that colour, so it is plotted as a constant.
  if (!colours || (colours[1] == colours[0] && colours[2] == colours[0] && (!quad || colours[3] == colours[0]))) {
    Vector c = ToChannels(colours ? colours[0] : pen_);
    WithPlotter<false>(true, writeDepth, blend, pixels, depth_.data(), Rgba{Channel(c.x), Channel(c.y), Channel(c.z), 255},
                       alpha, [&](const auto& plot) { fill(nullptr, plot); });
    return;
  }
  Vector channels[4];
  for (int i = 0; i < count; ++i) channels[i] = ToChannels(colours[i]);
  WithPlotter<true>(true, writeDepth, blend, pixels, depth_.data(), Rgba{}, alpha,
                    [&](const auto& plot) { fill(channels, plot); });
}

// Clips the segment in depth, projects it, widens it to lineWidth_ pixels and fills it as two
// triangles. Lines test depth only if kLineDepthTest is set and never write it.
void View::DrawLine(const Vector& p1, const Vector& p2, Int32 flags) {
  if (backend_ != nullptr) return backend_->DrawLine(*this, p1, p2, flags);
  const raster::Projector& proj = GetProjector();
  if (proj.IsEmpty()) return;
  Vector c1, c2;
  if (!proj.ToCamera(p1, c1) || !proj.ToCamera(p2, c2)) return;
  // Depth clipping has to come before Project, because a perspective projection divides by depth
  // and is meaningless for points at or behind the eye.
  if (!raster::ClipSegmentDepth(proj, c1, c2)) return;
  raster::Vertex s1 = proj.Project(c1), s2 = proj.Project(c2);
  Float half = 0.5 * std::clamp(lineWidth_, 1.0, kMaxLineWidth);
  // The clip rectangle reaches past the frame by half the width plus one pixel, so the square end
  // made by clipping falls outside the visible image. A width of 4 gives half = 2 and pad = 3.
  Float pad = half + 1.0;
  if (!raster::ClipSegmentRect(s1, s2, -pad, -pad, proj.width + pad, proj.height + pad)) return;
  Float dx = s2.x - s1.x, dy = s2.y - s1.y;
  Float length = std::sqrt(dx * dx + dy * dy);
  // A segment without length on screen has no direction to widen across and would divide by zero
  // below, so it draws nothing.
  if (!(length > 1e-9)) return;
  // The line is a rectangle around the segment; its depth varies along the segment only.
  Float nx = -dy / length * half, ny = dx / length * half;
  raster::Vertex a = s1, b = s1, c = s2, d = s2;
  // The corners keep the key of the end they were copied from. For (10,5) to (20,5) with half = 2
  // the offset is (0,2), giving a = (10,7), b = (10,3), c = (20,3) and d = (20,7).
  a.x += nx, a.y += ny, b.x -= nx, b.y -= ny;
  c.x -= nx, c.y -= ny, d.x += nx, d.y += ny;
  std::uint32_t alpha = GetAlpha256();
  if (alpha == 0) return;
  Vector pen = ToChannels(pen_);
  Rgba colour{Channel(pen.x), Channel(pen.y), Channel(pen.z), 255};
  WithPlotter<false>((flags & kLineDepthTest) != 0, false, alpha < 256, image_.GetPixels().data(), depth_.data(),
                     colour, alpha, [&](const auto& plot) {
                       raster::FillTriangle<false>(a, b, c, proj.width, proj.height, plot);
                       raster::FillTriangle<false>(a, c, d, proj.width, proj.height, plot);
                     });
}

// Draws each point as a round dot with one depth for all its pixels. Dots are tested against depth
// but do not write it, so overlapping dots appear in array order.
void View::DrawPoints(const Vector32* points, Int32 count) {
  if (!points || count <= 0) return;
  if (backend_ != nullptr) return backend_->DrawPoints(*this, points, count);
  const raster::Projector& proj = GetProjector();
  if (proj.IsEmpty()) return;
  std::uint32_t alpha = GetAlpha256();
  if (alpha == 0) return;
  // Whole-pixel diameters: even sizes centre on a pixel corner, odd sizes on a pixel centre, so a
  // dot of size n is n pixels across.
  Float size = std::round(std::clamp(pointSize_, 1.0, kMaxPointSize));
  bool even = std::fmod(size, 2.0) == 0.0;
  Float radius = 0.5 * size;
  Float radius2 = radius * radius;
  Vector pen = ToChannels(pen_);
  Rgba colour{Channel(pen.x), Channel(pen.y), Channel(pen.z), 255};
  WithPlotter<false>(
      true, false, alpha < 256, image_.GetPixels().data(), depth_.data(), colour, alpha, [&](const auto& plot) {
        for (Int32 i = 0; i < count; ++i) {
          Vector c;
          if (!proj.ToCamera({points[i].x, points[i].y, points[i].z}, c)) continue;
          // Both checks come before the conversions to Int32 below, which are undefined for values
          // that do not fit.
          if (!proj.InDepthRange(c.z)) continue;
          raster::Vertex s = proj.Project(c);
          if (!proj.InGuardBand(s)) continue;
          // For s.x = 10.7, size 3 centres on 10.5 and covers pixels 9 to 11, while size 4 centres
          // on 11 and covers 9 to 12. The box below may be a pixel too wide; the distance test
          // removes the excess, as well as the corners of larger dots.
          Float cx = even ? std::round(s.x) : std::floor(s.x) + 0.5;
          Float cy = even ? std::round(s.y) : std::floor(s.y) + 0.5;
          Int32 x0 = std::max(0, static_cast<Int32>(std::floor(cx - radius)));
          Int32 x1 = std::min(proj.width - 1, static_cast<Int32>(std::ceil(cx + radius)));
          Int32 y0 = std::max(0, static_cast<Int32>(std::floor(cy - radius)));
          Int32 y1 = std::min(proj.height - 1, static_cast<Int32>(std::ceil(cy + radius)));
          for (Int32 y = y0; y <= y1; ++y) {
            Float ddy = y + 0.5 - cy;
            for (Int32 x = x0; x <= x1; ++x) {
              Float ddx = x + 0.5 - cx;
              if (ddx * ddx + ddy * ddy > radius2) continue;
              plot(static_cast<std::size_t>(y) * static_cast<std::size_t>(proj.width) + static_cast<std::size_t>(x),
                   s.key, 0, 0, 0);
            }
          }
        }
      });
}

// Draws a ring around the centre of pixel (x, y), in image coordinates and without reading or
// writing depth. Rows and columns are stepped as Float and converted only after limiting to the
// frame, so a huge radius cannot overflow an Int32.
void View::DrawCircle2D(Int32 x, Int32 y, Float radius) {
  if (backend_ != nullptr) return backend_->DrawCircle2D(*this, x, y, radius);
  SyncBuffers();
  Int32 w = GetWidth(), h = GetHeight();
  if (w <= 0 || h <= 0 || !std::isfinite(radius) || radius < 0.0) return;
  std::uint32_t alpha = GetAlpha256();
  if (alpha == 0) return;
  Float half = 0.5 * std::clamp(lineWidth_, 1.0, kMaxLineWidth);
  Float cx = x + 0.5, cy = y + 0.5;
  // A radius below half the line width leaves no hole, so radius 0 draws a filled dot.
  Float outer = radius + half, inner = std::max(0.0, radius - half);
  Float outer2 = outer * outer, inner2 = inner * inner;
  Vector pen = ToChannels(pen_);
  Rgba colour{Channel(pen.x), Channel(pen.y), Channel(pen.z), 255};
  // Pixels whose centres lie in the ring: per row one span left and one right of the hole.
  Float rowTop = std::max(0.0, std::floor(cy - outer)), rowBottom = std::min<Float>(h - 1, std::ceil(cy + outer));
  for (Float row = rowTop; row <= rowBottom; row += 1.0) {
    Float dy = row + 0.5 - cy;
    Float reach2 = outer2 - dy * dy;
    if (reach2 < 0.0) continue;
    Float reach = std::sqrt(reach2);
    // With radius 5 and width 2 the centre row has reach 6 and hole 4, giving pixels x-6 to x-4
    // and x+4 to x+6. The strict comparison keeps the hole wider than zero, so the two spans do
    // not both cover the centre and blend it twice. Rows beyond the hole get -1 and one span.
    Float hole = dy * dy < inner2 ? std::sqrt(inner2 - dy * dy) : -1.0;
    auto span = [&](Float from, Float to) {
      // Pixel centres px + 0.5 in [from, to], limited to the frame.
      Float first = std::max(0.0, std::ceil(from - 0.5));
      Float last = std::min<Float>(w - 1, std::floor(to - 0.5));
      Int32 py = static_cast<Int32>(row);
      for (Float px = first; px <= last; px += 1.0) {
        Rgba& p = image_.At(static_cast<Int32>(px), py);
        p = alpha < 256 ? Blend(colour, p, alpha) : colour;
      }
    };
    if (hole < 0.0) {
      span(cx - reach, cx + reach);
    } else {
      span(cx - reach, cx - hole);
      span(cx + hole, cx + reach);
    }
  }
}

void View::DrawMesh(const Vector* points, Int32 pointCount, const Polygon* polygons, Int32 polygonCount,
                    const Matrix& objectToWorld) {
  // Fields not set here keep the defaults of MeshDraw.
  MeshDraw mesh;
  mesh.points = points;
  mesh.pointCount = pointCount;
  mesh.polygons = polygons;
  mesh.polygonCount = polygonCount;
  mesh.objectToWorld = objectToWorld;
  DrawMesh(mesh);
}

namespace {

// The checker's light and dark squares, before the headlight.
constexpr Float kCheckerLight = 0.85;
constexpr Float kCheckerDark = 0.35;

// Plots a checker from interpolated channels: (u, v) in squares and the headlight's shade.
struct CheckerPlotter {
  static constexpr bool kColour = true;
  Rgba* pixels;
  Float32* depth;

  void operator()(std::size_t i, Float key, Float u, Float v, Float shade) const {
    Float32 k = static_cast<Float32>(key);
    if (!(k <= depth[i])) return;
    depth[i] = k;
    // A square is light when the sum of its indices is even: (2.3, 1.7) gives 2 + 1 = 3, dark.
    // Using floor instead of truncation keeps the pattern regular across zero, where truncation
    // would merge the squares on either side.
    const bool light = ((static_cast<Int64>(std::floor(u)) + static_cast<Int64>(std::floor(v))) & 1) == 0;
    const std::uint8_t c = Channel((light ? kCheckerLight : kCheckerDark) * shade * 255.0);
    pixels[i] = {c, c, c, 255};
  }
};

// Half the cross product of the diagonals gives a quad's area; d is ignored for triangles. For a
// unit square the diagonals (1,1) and (-1,1) give 2, so the area is 1.
Float PolygonArea(const Vector& a, const Vector& b, const Vector& c, const Vector& d, bool quad) {
  return 0.5 * (quad ? Cross(c - a, d - b) : Cross(b - a, c - a)).GetLength();
}

}  // namespace

// Gives one colour per polygon by comparing its share of the total UV area with its share of the
// total surface area, so overall scale does not matter. Polygons that cannot be judged stay grey.
// The totals must be complete before a share can be computed, hence two passes.
void GetStretchColours(const MeshDraw& mesh, std::vector<Vector>& colours) {
  colours.assign(static_cast<std::size_t>(std::max(mesh.polygonCount, 0)), Vector(0.5, 0.5, 0.5));
  if (mesh.uvw == nullptr || mesh.points == nullptr || mesh.polygons == nullptr) return;
  std::vector<Float> surface(colours.size()), uv(colours.size());
  Float surfaceTotal = 0.0, uvTotal = 0.0;
  const auto pointLimit = static_cast<UInt32>(std::max(mesh.pointCount, 0));
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const Polygon& poly = mesh.polygons[p];
    const bool quad = !poly.IsTriangle();
    bool inside = true;
    // All four indices are checked even for a triangle, because pt[poly.d] is formed below in
    // either case. As unsigned, a negative index becomes huge and fails the same comparison.
    for (int k = 0; k < 4; ++k) inside = inside && static_cast<UInt32>(poly[k]) < pointLimit;
    if (!inside) continue;
    const Vector* pt = mesh.points;
    const UvwRecord& r = mesh.uvw[p];
    auto flat = [](const Vector& t) { return Vector(t.x, t.y, 0.0); };
    const Float a3 = PolygonArea(pt[poly.a], pt[poly.b], pt[poly.c], pt[poly.d], quad);
    const Float a2 = PolygonArea(flat(r.a), flat(r.b), flat(r.c), flat(r.d), quad);
    // A skipped polygon keeps the zeros in surface and uv, which the second pass reads as no
    // result. Letting one NaN into the totals would spoil every polygon's share.
    if (!std::isfinite(a3) || !std::isfinite(a2)) continue;
    surface[p] = a3;
    uv[p] = a2;
    surfaceTotal += a3;
    uvTotal += a2;
  }
  if (!(surfaceTotal > 0.0) || !(uvTotal > 0.0)) return;
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    if (!(surface[p] > 0.0) || !(uv[p] > 0.0)) continue;
    // log4 of the polygon's UV share over its surface share, limited to -1 .. 1.
    const Float ratio = (uv[p] / uvTotal) / (surface[p] / surfaceTotal);
    // An even share is white. Ratio 4 gives t = 1 and red (1, 0.2, 0.2), ratio 1/4 gives blue
    // (0.2, 0.2, 1), and ratio 2 gives t = 0.5 and (1, 0.6, 0.6).
    const Float t = std::clamp(std::log(ratio) / std::log(4.0), -1.0, 1.0);
    colours[p] = t >= 0.0 ? Vector(1.0, 1.0 - 0.8 * t, 1.0 - 0.8 * t) : Vector(1.0 + 0.8 * t, 1.0 + 0.8 * t, 1.0);
  }
}

// Transforms every point once, then lights and fills each polygon from the shared corners. The
// mesh is opaque: pen and transparency have no effect.
void View::DrawMesh(const MeshDraw& mesh) {
  if (!mesh.points || !mesh.polygons || mesh.pointCount <= 0 || mesh.polygonCount <= 0) return;
  if (backend_ != nullptr) return backend_->DrawMesh(*this, mesh);
  // This path does not go through GetProjector, so it must size the buffers itself. Its local
  // projector uses the mesh's matrix with offset 0 and leaves matrix_ and the cached projector
  // alone.
  SyncBuffers();
  raster::Projector proj;
  proj.Setup(camera_, mesh.objectToWorld, 0);
  if (proj.IsEmpty()) return;
  const Int32 pointCount = mesh.pointCount;
  // Checker and stretch need UVs; without them the mesh falls back to plain shading.
  const MeshSurface surfaceKind = mesh.uvw != nullptr ? mesh.surface : MeshSurface::kShaded;
  std::vector<Vector> stretch;
  if (surfaceKind == MeshSurface::kStretch) GetStretchColours(mesh, stretch);
  const Float squares = std::isfinite(mesh.checkerSquares) && mesh.checkerSquares > 0.0 ? mesh.checkerSquares : 8.0;

  // These are members so that their storage is reused from one draw to the next.
  meshCorners_.resize(static_cast<std::size_t>(pointCount));
  meshStates_.resize(static_cast<std::size_t>(pointCount));
  for (Int32 i = 0; i < pointCount; ++i) {
    meshStates_[i] = raster::PrepareMeshCorner(proj, mesh.points[i], meshCorners_[i]);
  }

  Vector surface = ToChannels(GetViewportColour(kViewportColourSurface));
  Plotter<false, true, true, false> plot{image_.GetPixels().data(), depth_.data(), Rgba{}, 256};
  CheckerPlotter checker{image_.GetPixels().data(), depth_.data()};
  const auto pointLimit = static_cast<UInt32>(pointCount);
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const Polygon& poly = mesh.polygons[p];
    bool quad = !poly.IsTriangle();
    int count = quad ? 4 : 3;
    const raster::MeshCorner* c[4];
    bool usable = true, fast = true;
    for (int k = 0; k < count && usable; ++k) {
      Int32 index = poly[k];
      // The range check must come first, since it guards the read of meshStates_. One bad or
      // unusable corner skips only this polygon.
      usable = static_cast<UInt32>(index) < pointLimit && meshStates_[index] != raster::kCornerUnusable;
      if (usable) {
        c[k] = &meshCorners_[index];
        fast = fast && meshStates_[index] == raster::kCornerFast;
      }
    }
    if (!usable) continue;
    // Most polygons of a dense mesh are about a pixel across; those between pixel centres need no light.
    raster::PixelBounds bounds{};
    if (fast) {
      bounds = raster::GetPixelBounds(c, count, proj.width, proj.height);
      if (bounds.IsEmpty()) continue;
    }
    // Headlight: light comes from the eye, so brightness is |cos| between normal and view ray.
    const Vector& a = c[0]->camera;
    // The camera position is read for fast corners too, so this path needs corners straight from
    // PrepareMeshCorner; entries from the corner memo would not do.
    Vector normal = quad ? Cross(c[2]->camera - a, c[3]->camera - c[1]->camera) : Cross(c[1]->camera - a, c[2]->camera - a);
    // In camera space the eye is the origin, so in perspective the corner's own position serves as
    // the view ray. Taking the absolute cosine lights both sides alike.
    Vector toEye = proj.orthographic ? Vector(0.0, 0.0, 1.0) : a;
    Float denominator = std::sqrt(normal.GetSquaredLength() * toEye.GetSquaredLength());
    Float light = denominator > 0.0 ? std::abs(Dot(normal, toEye)) / denominator : 0.0;
    if (!std::isfinite(light)) light = 0.0;
    // Faces seen edge-on, and degenerate ones with light 0, keep a quarter of the brightness; at
    // 60 degrees the cosine 0.5 gives 0.625.
    Float shade = 0.25 + 0.75 * light;
    if (surfaceKind == MeshSurface::kChecker) {
      const UvwRecord& r = mesh.uvw[p];
      // Scaling UVs here makes one unit in u or v equal one square: with 8 squares, u = 0.3
      // becomes 2.4 and falls in square 2.
      const Vector channels[4] = {{r.a.x * squares, r.a.y * squares, shade},
                                  {r.b.x * squares, r.b.y * squares, shade},
                                  {r.c.x * squares, r.c.y * squares, shade},
                                  {r.d.x * squares, r.d.y * squares, shade}};
      if (fast) {
        raster::FillFastPolygon<true>(proj, c, channels, quad, bounds, checker);
      } else {
        raster::FillClippedPolygon<true>(proj, c, channels, quad, checker);
      }
      continue;
    }
    const Vector base = surfaceKind == MeshSurface::kStretch ? ToChannels(stretch[static_cast<std::size_t>(p)]) : surface;
    plot.colour = {Channel(base.x * shade), Channel(base.y * shade), Channel(base.z * shade), 255};
    if (fast) {
      raster::FillFastPolygon<false>(proj, c, nullptr, quad, bounds, plot);
    } else {
      raster::FillClippedPolygon<false>(proj, c, nullptr, quad, plot);
    }
  }
}

// Outlines each polygon through DrawLine, using the current pen, transparency and depth offset but
// a width of 1. An edge shared by two polygons is drawn once for each.
void View::DrawWire(const MeshDraw& mesh) {
  if (!mesh.points || !mesh.polygons || mesh.pointCount <= 0 || mesh.polygonCount <= 0) return;
  if (backend_ != nullptr) return backend_->DrawWire(*this, mesh);
  const Matrix saved = matrix_;
  const Int32 offset = depthOffset_;
  const Float width = lineWidth_;
  // Set once before the loop, so the projector is rebuilt for the first line and reused for the
  // rest.
  SetMatrix(mesh.objectToWorld, offset);
  lineWidth_ = 1.0;
  const auto pointLimit = static_cast<UInt32>(mesh.pointCount);
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const Polygon& poly = mesh.polygons[p];
    const int sides = poly.IsTriangle() ? 3 : 4;
    bool inside = true;
    for (int k = 0; k < sides; ++k) inside = inside && static_cast<UInt32>(poly[k]) < pointLimit;
    if (!inside) continue;
    for (int k = 0; k < sides; ++k) {
      // The remainder closes the outline: in a quad, side 3 runs from corner 3 back to corner 0.
      DrawLine(mesh.points[poly[k]], mesh.points[poly[(k + 1) % sides]], kLineDepthTest);
    }
  }
  // Matrix and width were changed on the view itself, so an exit added above must restore them
  // too. SetMatrix also marks the projector stale, so the next draw does not use the mesh's
  // matrix.
  lineWidth_ = width;
  SetMatrix(saved, offset);
}

EdgePickCache& View::GetEdgePickCache() {
  // Created on first request, so views that never pick edges do not pay for it; later calls return
  // the same cache.
  if (!pickCache_) pickCache_ = std::make_unique<EdgePickCache>();
  return *pickCache_;
}

}  // namespace host
