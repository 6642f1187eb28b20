// Text for the host's windows: DejaVu Sans through FreeType, measured and drawn anti-aliased.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/core/image.h"
#include "host/core/types.h"
#include "host/gui/rect.h"

namespace host {

// The DejaVu Sans file among the usual Debian locations; empty when none exists.
std::string FindDefaultFontPath();

// One face at one pixel size. Texts are UTF-8; malformed bytes are drawn as U+FFFD.
// Glyphs are rendered once and kept, so a Font is cheap to use for many draws (one thread at a time).
class Font {
 public:
  // path       a TrueType or OpenType file
  // pixelSize  the nominal em size in pixels, 1 to 512
  // returns nullptr when the file is missing or unreadable or the size is out of range; *error
  //         (when given) then names the file and the problem
  static std::unique_ptr<Font> Open(const std::string& path, Int32 pixelSize, std::string* error = nullptr);
  // Open(FindDefaultFontPath(), pixelSize, error), with a clear error when no font is installed.
  static std::unique_ptr<Font> OpenDefault(Int32 pixelSize, std::string* error = nullptr);

  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  Int32 GetPixelSize() const;
  Int32 GetAscent() const;      // pixels from the top of a line to its baseline
  Int32 GetLineHeight() const;  // pixels from one line's top to the next line's top

  // Advance width of the text in pixels (kerning included); 0 for an empty text.
  Int32 MeasureWidth(std::string_view text) const;

  // Draws one line of text whose line box has its top-left corner at (x, y) (the baseline lies at
  // y + GetAscent()), blending each glyph's coverage with colour's alpha over the image.
  // clip  only pixels inside it (and inside the image) change
  void Draw(Image& image, Int32 x, Int32 y, std::string_view text, Rgba colour, const Rect& clip) const;
  void Draw(Image& image, Int32 x, Int32 y, std::string_view text, Rgba colour) const;

 private:
  struct Impl;
  explicit Font(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace host
