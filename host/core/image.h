// An RGBA image, 8 bits per channel, rows top to bottom. Drawing targets, bitmaps and icons use it.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/types.h"

namespace host {

struct Rgba {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  std::uint8_t a = 255;
  constexpr bool operator==(const Rgba& o) const = default;
};

// 0..1 floats to 8-bit channels, clamped; NaN gives 0.
constexpr std::uint8_t ToChannel(Float v) {
  if (!(v > 0.0)) return 0;
  if (v >= 1.0) return 255;
  return static_cast<std::uint8_t>(v * 255.0 + 0.5);
}
constexpr Rgba ToRgba(const Vector& colour, Float alpha = 1.0) {
  return {ToChannel(colour.x), ToChannel(colour.y), ToChannel(colour.z), ToChannel(alpha)};
}

class Image {
 public:
  Image() = default;
  Image(Int32 width, Int32 height, Rgba fill = {}) { Resize(width, height, fill); }

  void Resize(Int32 width, Int32 height, Rgba fill = {}) {
    width_ = width > 0 ? width : 0;
    height_ = height > 0 ? height : 0;
    pixels_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), fill);
  }
  Int32 GetWidth() const { return width_; }
  Int32 GetHeight() const { return height_; }
  bool IsEmpty() const { return pixels_.empty(); }
  bool Contains(Int32 x, Int32 y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

  // Unchecked access; callers test Contains first.
  Rgba& At(Int32 x, Int32 y) { return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x]; }
  const Rgba& At(Int32 x, Int32 y) const {
    return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + x];
  }
  // Checked access: outside pixels read as transparent black and ignore writes.
  Rgba Get(Int32 x, Int32 y) const { return Contains(x, y) ? At(x, y) : Rgba{0, 0, 0, 0}; }
  void Set(Int32 x, Int32 y, Rgba c) {
    if (Contains(x, y)) At(x, y) = c;
  }
  void Fill(Rgba c) { pixels_.assign(pixels_.size(), c); }

  const std::vector<Rgba>& GetPixels() const { return pixels_; }
  std::vector<Rgba>& GetPixels() { return pixels_; }

 private:
  Int32 width_ = 0;
  Int32 height_ = 0;
  std::vector<Rgba> pixels_;
};

}  // namespace host
