/*
 * Turns UTF-8 text into anti-aliased pixels through FreeType. Opening a font loads one face at a
 * fixed pixel size and derives its whole-pixel line metrics. Measuring and drawing then walk a
 * text the same way: decode a code point, fetch its glyph from a shared cache, add kerning against
 * the previous glyph and move a pen in 26.6 fixed point (64 units per pixel). Because the cache
 * fills during const calls, even measuring changes shared state.
 */
#include "host/gui/font.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace host {

namespace {

// Where Debian's fonts-dejavu-core and fonts-dejavu-extra put the face, and older layouts.
constexpr std::array<const char*, 4> kFontCandidates = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
    "/usr/local/share/fonts/DejaVuSans.ttf",
};

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the next code point at text[pos] and advances pos; malformed sequences give U+FFFD
// and skip one byte, so every input ends.
char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  // The cast matters where char is signed: without it, bytes from 0x80 up would turn negative and
  // fail the range tests below.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  // The lead byte's high bits give the sequence length and its low bits start the value. For C3
  // A9, 0xC3 leaves 3, and the loop below makes (3 << 6) | 0x29 = 0xE9.
  if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1Fu;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0Fu;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07u;
    minimum = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // A sequence cut off by the end of the text is rejected before its missing bytes are read.
  if (pos + static_cast<std::size_t>(extra) >= text.size()) {
    ++pos;
    return kReplacement;
  }
  for (int k = 1; k <= extra; ++k) {
    unsigned char next = byte(pos + static_cast<std::size_t>(k));
    if ((next & 0xC0) != 0x80) {
      ++pos;
      return kReplacement;
    }
    cp = (cp << 6) | (next & 0x3Fu);
  }
  // Rejects overlong forms, values past Unicode's end and surrogates. C0 80 decodes to 0, below
  // the two-byte minimum 0x80, so it counts as malformed.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += static_cast<std::size_t>(extra) + 1;
  return cp;
}

struct Glyph {
  FT_UInt index = 0;
  FT_Pos advance = 0;  // 26.6 fixed point
  Int32 left = 0;      // bitmap offset from the pen position, x to the right
  Int32 top = 0;       // bitmap top above the baseline
  Int32 width = 0;
  Int32 rows = 0;
  std::vector<std::uint8_t> coverage;  // width x rows, 0..255, top row first
};

// Weighted average of two channels, with 127 added to round to the nearest value. Alpha 0 gives
// dst and 255 gives src; src 200 over dst 100 at alpha 128 gives 38427 / 255 = 150.
std::uint8_t Mix(std::uint8_t src, std::uint8_t dst, Int32 alpha) {
  return static_cast<std::uint8_t>((src * alpha + dst * (255 - alpha) + 127) / 255);
}

}  // namespace

// Owns the FreeType handles and the glyph cache. The cache is keyed by code point alone, which
// holds only while face and size stay as Open set them.
struct Font::Impl {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Int32 pixelSize = 0;
  Int32 ascent = 0;
  Int32 lineHeight = 0;
  mutable std::unordered_map<char32_t, Glyph> glyphs;

  ~Impl() {
    // The face goes first, since closing the library also destroys the faces it still holds. The
    // null checks let a half-built Impl from a failed Open clean up too.
    if (face != nullptr) FT_Done_Face(face);
    if (library != nullptr) FT_Done_FreeType(library);
  }

  // Renders a glyph on first use and returns the cached one afterwards. The reference stays valid
  // as the cache grows, because unordered_map does not move its elements when it rehashes.
  const Glyph& GetGlyph(char32_t cp) const {
    auto it = glyphs.find(cp);
    if (it != glyphs.end()) return it->second;
    Glyph glyph;
    glyph.index = FT_Get_Char_Index(face, cp);
    // The slot belongs to the face and is overwritten by the next load, so everything needed is
    // copied out here. A failed load is cached as well, as an empty glyph with no advance, and is
    // not tried again.
    if (FT_Load_Glyph(face, glyph.index, FT_LOAD_RENDER) == 0) {
      FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      glyph.advance = slot->advance.x;
      glyph.left = slot->bitmap_left;
      glyph.top = slot->bitmap_top;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY || bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        glyph.width = static_cast<Int32>(bitmap.width);
        glyph.rows = static_cast<Int32>(bitmap.rows);
        glyph.coverage.resize(static_cast<std::size_t>(glyph.width) * static_cast<std::size_t>(glyph.rows));
        // A negative pitch means the rows are stored bottom-up from the buffer's start.
        const unsigned char* top = bitmap.buffer;
        // Moves to the top row; the loop then steps back through memory. With pitch -8 and 3 rows,
        // top becomes buffer + 16 and the rows are read at 16, 8 and 0.
        if (bitmap.pitch < 0 && glyph.rows > 0) top -= static_cast<std::ptrdiff_t>(bitmap.pitch) * (glyph.rows - 1);
        for (Int32 r = 0; r < glyph.rows; ++r) {
          const unsigned char* row = top + static_cast<std::ptrdiff_t>(bitmap.pitch) * r;
          for (Int32 c = 0; c < glyph.width; ++c) {
            // Monochrome bitmaps pack eight pixels to a byte, leftmost in the highest bit: column
            // 10 is byte 1, mask 0x20. They widen to 0 or 255 so drawing handles one format.
            std::uint8_t value = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY
                                     ? row[c]
                                     : static_cast<std::uint8_t>((row[c >> 3] & (0x80 >> (c & 7))) != 0 ? 255 : 0);
            glyph.coverage[static_cast<std::size_t>(r) * static_cast<std::size_t>(glyph.width) +
                           static_cast<std::size_t>(c)] = value;
          }
        }
      }
    }
    return glyphs.emplace(cp, std::move(glyph)).first->second;
  }

  // Adjustment between two neighbouring glyphs in 26.6 units, often negative. Index 0 is the
  // missing glyph and also marks the start of a text, so neither gets kerning.
  FT_Pos Kerning(FT_UInt previous, FT_UInt current) const {
    if (previous == 0 || current == 0 || !FT_HAS_KERNING(face)) return 0;
    FT_Vector delta{0, 0};
    if (FT_Get_Kerning(face, previous, current, FT_KERNING_DEFAULT, &delta) != 0) return 0;
    return delta.x;
  }
};

std::string FindDefaultFontPath() {
  for (const char* candidate : kFontCandidates) {
    // With an error code the check reports trouble as false instead of throwing, and the search
    // goes on to the next candidate.
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

std::unique_ptr<Font> Font::Open(const std::string& path, Int32 pixelSize, std::string* error) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Font> {
    if (error != nullptr) *error = path + ": " + why;
    return nullptr;
  };
  if (pixelSize < 1 || pixelSize > 512) return fail("font size " + std::to_string(pixelSize) + " is out of range");
  // Each early return below destroys impl, which releases whatever had been opened by then.
  auto impl = std::make_unique<Impl>();
  if (FT_Init_FreeType(&impl->library) != 0) return fail("FreeType could not start");
  if (FT_New_Face(impl->library, path.c_str(), 0, &impl->face) != 0) return fail("not a readable font file");
  if (FT_Set_Pixel_Sizes(impl->face, 0, static_cast<FT_UInt>(pixelSize)) != 0) {
    return fail("the face has no size " + std::to_string(pixelSize));
  }
  const FT_Size_Metrics& metrics = impl->face->size->metrics;
  impl->pixelSize = pixelSize;
  // Rounds 26.6 metrics up so that a line box does not cut off part of a pixel: 781 units (12.2
  // pixels) become 844 >> 6 = 13.
  impl->ascent = static_cast<Int32>((metrics.ascender + 63) >> 6);
  impl->lineHeight = static_cast<Int32>((metrics.height + 63) >> 6);
  return std::unique_ptr<Font>(new Font(std::move(impl)));
}

std::unique_ptr<Font> Font::OpenDefault(Int32 pixelSize, std::string* error) {
  std::string path = FindDefaultFontPath();
  if (path.empty()) {
    if (error != nullptr) *error = "DejaVuSans.ttf: not found in /usr/share/fonts (install fonts-dejavu-core)";
    return nullptr;
  }
  return Open(path, pixelSize, error);
}

Font::Font(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
Font::~Font() = default;

Int32 Font::GetPixelSize() const {
  return impl_->pixelSize;
}
Int32 Font::GetAscent() const {
  return impl_->ascent;
}
Int32 Font::GetLineHeight() const {
  return impl_->lineHeight;
}

Int32 Font::MeasureWidth(std::string_view text) const {
  FT_Pos pen = 0;
  FT_UInt previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Glyph& glyph = impl_->GetGlyph(NextCodePoint(text, pos));
    pen += impl_->Kerning(previous, glyph.index) + glyph.advance;
    previous = glyph.index;
  }
  // Rounds once, after summing in 26.6, so fractions do not add up glyph by glyph: 672 units (10.5
  // pixels) give 704 >> 6 = 11.
  return static_cast<Int32>((pen + 32) >> 6);
}

void Font::Draw(Image& image, Int32 x, Int32 y, std::string_view text, Rgba colour) const {
  Draw(image, x, y, text, colour, Rect::FromSize(0, 0, image.GetWidth(), image.GetHeight()));
}

void Font::Draw(Image& image, Int32 x, Int32 y, std::string_view text, Rgba colour, const Rect& clip) const {
  Rect bounds = clip.Intersect(Rect::FromSize(0, 0, image.GetWidth(), image.GetHeight()));
  if (bounds.IsEmpty() || colour.a == 0) return;
  // Positions are 64-bit so that coordinates near the Int32 limits cannot overflow before
  // clipping.
  const Int64 baseline = static_cast<Int64>(y) + impl_->ascent;
  FT_Pos pen = 0;  // 26.6, relative to x
  FT_UInt previous = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Glyph& glyph = impl_->GetGlyph(NextCodePoint(text, pos));
    pen += impl_->Kerning(previous, glyph.index);
    previous = glyph.index;
    // The pen itself keeps its fraction; only this glyph's position is rounded to a pixel. The
    // bearing is added for placement alone and does not move the pen.
    const Int64 left = static_cast<Int64>(x) + ((pen + 32) >> 6) + glyph.left;
    const Int64 top = baseline - glyph.top;
    pen += glyph.advance;
    for (Int32 r = 0; r < glyph.rows; ++r) {
      const Int64 py = top + r;
      if (py < bounds.y1 || py > bounds.y2) continue;
      for (Int32 c = 0; c < glyph.width; ++c) {
        const Int64 px = left + c;
        if (px < bounds.x1 || px > bounds.x2) continue;
        Int32 cover = glyph.coverage[static_cast<std::size_t>(r) * static_cast<std::size_t>(glyph.width) +
                                     static_cast<std::size_t>(c)];
        // Scales coverage by the colour's own alpha: coverage 128 with alpha 128 gives 16511 / 255
        // = 64.
        Int32 alpha = (cover * colour.a + 127) / 255;
        if (alpha == 0) continue;
        Rgba& dst = image.At(static_cast<Int32>(px), static_cast<Int32>(py));
        dst.r = Mix(colour.r, dst.r, alpha);
        dst.g = Mix(colour.g, dst.g, alpha);
        dst.b = Mix(colour.b, dst.b, alpha);
        // Source-over alpha, so an opaque image stays opaque: 64 over 255 gives 64 + 191 = 255.
        dst.a = static_cast<std::uint8_t>(alpha + (dst.a * (255 - alpha) + 127) / 255);
      }
    }
  }
}

}  // namespace host
