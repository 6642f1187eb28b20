/*
 * Draws a user area into an image for the length of one DrawMsg call. Paint works out which part
 * of the area shows, sets target, clip and pen, runs the hook and clears the target again, so
 * drawing calls made outside it return early. Lines and boxes go through Plot, which applies the
 * clip and chooses between the target and the off-screen buffer. RepaintNow repeats Paint with the
 * window and rectangles stored by the window host, while RenderUserArea runs it on a fresh image.
 */
#include "host/gui/userarea.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "host/gui/theme.h"

namespace host {

// Callers that dereference the result directly use constants handled here, so removing a case
// would break them.
std::optional<Rgba> GetViewColour(Int32 number) {
  switch (number) {
    case 0:
      return Rgba{45, 45, 45, 255};
    case 1:
      return Rgba{220, 220, 220, 255};
    case 2:
      return Rgba{20, 20, 20, 255};
    case 3:
      return Rgba{170, 170, 170, 255};
    case 4:
      return Rgba{100, 100, 100, 255};
    case 5:
      return Rgba{80, 140, 220, 255};
    default:
      return std::nullopt;
  }
}

namespace {

Rect Normalized(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
  return {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// floor(n / d) for d > 0.
Int64 FloorDiv(Int64 n, Int64 d) {
  // Integer division truncates toward zero, so negative inexact quotients need one less: -7 / 4
  // gives -1 and becomes -2, while -8 / 4 stays -2.
  Int64 q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}

}  // namespace

GeUserArea::~GeUserArea() {
  Detach();
}

// Clears the gadget's pointer through slot_ before forgetting slot_, so the gadget does not keep
// pointing at a destroyed area.
void GeUserArea::Detach() {
  if (slot_ != nullptr) *slot_ = nullptr;
  slot_ = nullptr;
  dialog_ = nullptr;
  window_ = nullptr;
}

Bool GeUserArea::Init() {
  return true;
}
Bool GeUserArea::GetMinSize(Int32&, Int32&) {
  return false;
}
void GeUserArea::Sized(Int32, Int32) {}
void GeUserArea::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const DataContainer&) {
  SetPenColour(0);
  FillBox(x1, y1, x2, y2);
}
Bool GeUserArea::InputEvent(const DataContainer&) {
  return false;
}

void GeUserArea::Paint(Image& target, const Rect& place, const Rect& shown) {
  if (painting_) return;
  const Int32 w = place.GetWidth();
  const Int32 h = place.GetHeight();
  if (w != width_ || h != height_) {
    // The size is stored before the hook runs, so Sized reads the new values and a repaint at that
    // size from inside it does not call Sized again.
    width_ = w;
    height_ = h;
    Sized(w, h);
  }
  if (w == 0 || h == 0) return;
  place_ = place;
  // Only the part inside the target can show; drawing elsewhere is skipped.
  Rect inTarget = Rect::FromSize(-place.x1, -place.y1, target.GetWidth(), target.GetHeight());
  if (!shown.IsEmpty()) {
    // Converts window to area coordinates: with place.x1 = -50 and shown.x1 = 10, the first area
    // column that shows is 60.
    inTarget = inTarget.Intersect({shown.x1 - place.x1, shown.y1 - place.y1, shown.x2 - place.x1, shown.y2 - place.y1});
  }
  visible_ = Rect::FromSize(0, 0, w, h).Intersect(inTarget);
  if (visible_.IsEmpty()) return;
  clip_ = visible_;
  pen_ = *GetViewColour(1);
  offScreen_ = false;
  painting_ = true;
  target_ = &target;
  DrawMsg(0, 0, w - 1, h - 1, DataContainer{});
  if (offScreen_) {
    // Buffer pixel (0, 0) is the top-left of visible_, not of the area, hence the different
    // offsets on the two sides.
    for (Int32 y = visible_.y1; y <= visible_.y2; ++y) {
      for (Int32 x = visible_.x1; x <= visible_.x2; ++x) {
        target.At(place.x1 + x, place.y1 + y) = buffer_.At(x - visible_.x1, y - visible_.y1);
      }
    }
    buffer_ = Image{};
  }
  offScreen_ = false;
  target_ = nullptr;
  painting_ = false;
}

void GeUserArea::UseOffScreenBuffer() {
  // A second call in the same paint must not refill the buffer, as that would discard what was
  // drawn since the first.
  if (target_ == nullptr || offScreen_) return;
  // The buffer starts as what the window shows, so pixels this paint leaves alone stay.
  buffer_.Resize(visible_.GetWidth(), visible_.GetHeight());
  for (Int32 y = visible_.y1; y <= visible_.y2; ++y) {
    for (Int32 x = visible_.x1; x <= visible_.x2; ++x) {
      buffer_.At(x - visible_.x1, y - visible_.y1) = target_->At(place_.x1 + x, place_.y1 + y);
    }
  }
  offScreen_ = true;
}

void GeUserArea::ClipTo(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
  if (target_ == nullptr) return;
  // Intersects with visible_ rather than the current clip_, so a later call can widen the clip
  // again.
  clip_ = Normalized(x1, y1, x2, y2).Intersect(visible_);
}

void GeUserArea::SetPenColour(Int32 viewColour) {
  if (std::optional<Rgba> colour = GetViewColour(viewColour)) pen_ = *colour;
}

void GeUserArea::SetPenColour(const Vector& rgb) {
  pen_ = ToRgba(rgb);
}

void GeUserArea::Plot(Int32 x, Int32 y) {
  if (!clip_.Contains(x, y)) return;
  if (offScreen_) {
    buffer_.At(x - visible_.x1, y - visible_.y1) = pen_;
  } else {
    target_->At(place_.x1 + x, place_.y1 + y) = pen_;
  }
}

void GeUserArea::DrawSegment(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
  if (target_ == nullptr || clip_.IsEmpty()) return;
  // Step along the major axis, only over the part inside the clip rectangle, and round the minor
  // coordinate to the nearest pixel; ends are swapped so both directions give the same pixels.
  const bool xMajor = std::llabs(Int64{x2} - x1) >= std::llabs(Int64{y2} - y1);
  Int64 a1 = xMajor ? x1 : y1;
  Int64 b1 = xMajor ? y1 : x1;
  Int64 a2 = xMajor ? x2 : y2;
  Int64 b2 = xMajor ? y2 : x2;
  if (a2 < a1) {
    std::swap(a1, a2);
    std::swap(b1, b2);
  }
  const Int64 da = a2 - a1;
  const Int64 db = b2 - b1;
  const Int64 lo = std::max<Int64>(a1, xMajor ? clip_.x1 : clip_.y1);
  const Int64 hi = std::min<Int64>(a2, xMajor ? clip_.x2 : clip_.y2);
  // Int64 products are exact while both spans fit 31 bits; longer lines round in double.
  const bool exact = da < (Int64{1} << 31) && std::llabs(db) < (Int64{1} << 31);
  for (Int64 a = lo; a <= hi; ++a) {
    Int64 b = b1;
    // A single-point line has da = 0 and would divide by zero below.
    if (da > 0) {
      const Int64 t = a - a1;
      // Adding da before dividing by 2 * da rounds halves up: from (0, 0) to (4, 2), t = 1 gives 8
      // / 8 = 1 and t = 2 gives 12 / 8 = 1.
      b += exact ? FloorDiv(2 * t * db + da, 2 * da)
                 : static_cast<Int64>(
                       std::floor(static_cast<double>(t) * static_cast<double>(db) / static_cast<double>(da) + 0.5));
    }
    const Int64 minorLo = xMajor ? clip_.y1 : clip_.x1;
    const Int64 minorHi = xMajor ? clip_.y2 : clip_.x2;
    // Skips instead of stopping, because a slanted line can start outside the clip and enter it
    // further on.
    if (b < minorLo || b > minorHi) continue;
    const Int32 pa = static_cast<Int32>(a);
    const Int32 pb = static_cast<Int32>(b);
    if (xMajor) {
      Plot(pa, pb);
    } else {
      Plot(pb, pa);
    }
  }
}

void GeUserArea::FillBox(Int32 x1, Int32 y1, Int32 x2, Int32 y2) {
  if (target_ == nullptr) return;
  Rect box = Normalized(x1, y1, x2, y2).Intersect(clip_);
  for (Int32 y = box.y1; y <= box.y2; ++y) {
    for (Int32 x = box.x1; x <= box.x2; ++x) Plot(x, y);
  }
}

void GeUserArea::RepaintNow() {
  if (window_ == nullptr || painting_) return;
  Paint(*window_, windowPlace_, windowShown_);
}

Image RenderUserArea(GeUserArea& area, Int32 width, Int32 height) {
  if (width < 1 || height < 1) return Image{};
  Image image(width, height, *GetViewColour(0));
  area.Paint(image, Rect::FromSize(0, 0, width, height));
  return image;
}

}  // namespace host
