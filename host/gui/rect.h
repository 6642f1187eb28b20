// Pixel rectangles with inclusive corners, as window layout and user-area drawing use them.
#pragma once

#include <algorithm>

#include "host/core/types.h"

namespace host {

// Empty when x2 < x1 or y2 < y1. Coordinates are pixels, x to the right, y downwards.
struct Rect {
  Int32 x1 = 0;
  Int32 y1 = 0;
  Int32 x2 = -1;
  Int32 y2 = -1;

  static constexpr Rect FromSize(Int32 x, Int32 y, Int32 width, Int32 height) {
    return {x, y, x + width - 1, y + height - 1};
  }
  constexpr Int32 GetWidth() const { return x2 >= x1 ? x2 - x1 + 1 : 0; }
  constexpr Int32 GetHeight() const { return y2 >= y1 ? y2 - y1 + 1 : 0; }
  constexpr bool IsEmpty() const { return x2 < x1 || y2 < y1; }
  constexpr bool Contains(Int32 x, Int32 y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
  constexpr Rect Intersect(const Rect& o) const {
    return {std::max(x1, o.x1), std::max(y1, o.y1), std::min(x2, o.x2), std::min(y2, o.y2)};
  }
  constexpr bool operator==(const Rect& o) const = default;
};

}  // namespace host
