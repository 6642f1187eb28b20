/*
 * Opens the default face at known pixel sizes, measures strings with it and draws them into small
 * in-memory images, then judges the result from the pixels. No reference picture is used: the
 * expectations are ranges, ratios and bounding boxes. DefaultFont supplies the face, and Touched
 * reduces a drawn image to the box of changed pixels. The tests need a default font installed on
 * the machine.
 */
#include "host/gui/font.h"

#include <gtest/gtest.h>

namespace host {
namespace {

constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

// An ASSERT macro needs a void function, so a failed open is only recorded here and null is
// returned. Callers assert on the pointer again before they use it.
std::unique_ptr<Font> DefaultFont() {
  std::string error;
  std::unique_ptr<Font> font = Font::OpenDefault(13, &error);
  EXPECT_NE(font, nullptr) << error;
  return font;
}

// Bounding box of the pixels that differ from the fill; empty when none do.
Rect Touched(const Image& image, Rgba fill) {
  // Starts inside out, so the first differing pixel sets all four sides: one at (3, 2) gives {3,
  // 2, 3, 2}. With no such pixel x2 stays -1, left of x1.
  Rect box{image.GetWidth(), image.GetHeight(), -1, -1};
  for (Int32 y = 0; y < image.GetHeight(); ++y) {
    for (Int32 x = 0; x < image.GetWidth(); ++x) {
      if (image.At(x, y) == fill) continue;
      box = {std::min(box.x1, x), std::min(box.y1, y), std::max(box.x2, x), std::max(box.y2, y)};
    }
  }
  return box;
}

TEST(Font, OpenReportsMissingFileAndBadSize) {
  std::string error;
  EXPECT_EQ(Font::Open("/nonexistent/face.ttf", 13, &error), nullptr);
  EXPECT_NE(error.find("/nonexistent/face.ttf"), std::string::npos) << error;

  std::string path = FindDefaultFontPath();
  ASSERT_FALSE(path.empty()) << "DejaVu Sans is not installed";
  for (Int32 size : {0, -4, 100000}) {
    // Emptied for each size, so a message left by the previous failure cannot satisfy the check.
    error.clear();
    EXPECT_EQ(Font::Open(path, size, &error), nullptr) << size;
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(Font::Open(path, 0), nullptr);  // no error string wanted
}

TEST(Font, MetricsAndWidthsFollowTheText) {
  auto font = DefaultFont();
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetPixelSize(), 13);
  EXPECT_GT(font->GetAscent(), 8);
  EXPECT_GE(font->GetLineHeight(), font->GetAscent() + 2);

  EXPECT_EQ(font->MeasureWidth(""), 0);
  EXPECT_LT(font->MeasureWidth("iii"), font->MeasureWidth("WWW"));
  const Int32 one = font->MeasureWidth("Refresh");
  EXPECT_GT(one, 30);
  EXPECT_LT(one, 70);
  // Widths add up along a line, up to rounding and kerning.
  EXPECT_NEAR(font->MeasureWidth("RefreshRefresh"), 2 * one, 2);
  // A bigger face gives wider text.
  auto big = Font::OpenDefault(26);
  ASSERT_NE(big, nullptr);
  EXPECT_NEAR(big->MeasureWidth("Refresh"), 2 * one, 3);
}

TEST(Font, DrawsAntialiasedTextInsideItsLineBox) {
  auto font = DefaultFont();
  ASSERT_NE(font, nullptr);
  Image image(200, 40, kBlack);
  font->Draw(image, 20, 10, "Mode: Hg", kWhite);

  Rect box = Touched(image, kBlack);
  ASSERT_FALSE(box.IsEmpty());
  EXPECT_GE(box.x1, 20);
  EXPECT_LE(box.x2, 20 + font->MeasureWidth("Mode: Hg") + 1);
  EXPECT_GE(box.y1, 10);
  EXPECT_LE(box.y2, 10 + font->GetLineHeight());
  // Stems are fully covered, edges only partly.
  bool full = false;
  bool partial = false;
  for (const Rgba& p : image.GetPixels()) {
    EXPECT_TRUE(p.r == p.g && p.g == p.b);
    full = full || p.r == 255;
    partial = partial || (p.r > 0 && p.r < 255);
  }
  EXPECT_TRUE(full);
  EXPECT_TRUE(partial);
}

TEST(Font, BlendsWithColourAlphaAndHonoursClip) {
  auto font = DefaultFont();
  ASSERT_NE(font, nullptr);
  const Rgba blue{0, 0, 200, 255};
  Image image(120, 30, blue);
  // Full coverage at alpha 128 gives red 128 and blue about 200 * 127 / 255 = 100. Scaled back,
  // 100 * 255 / 200 is 127, and 128 + 127 makes the 255 expected below.
  font->Draw(image, 2, 2, "WWWWWW", Rgba{255, 0, 0, 128}, Rect{0, 0, 40, 29});

  Rect box = Touched(image, blue);
  ASSERT_FALSE(box.IsEmpty());
  EXPECT_LE(box.x2, 40);
  std::uint8_t maxRed = 0;
  for (const Rgba& p : image.GetPixels()) {
    maxRed = std::max(maxRed, p.r);
    EXPECT_EQ(p.a, 255);
    // Half the red, half the blue that was there.
    if (p.r > 0) {
      EXPECT_NEAR(p.r + p.b * 255 / 200, 255, 3);
    }
  }
  EXPECT_NEAR(maxRed, 128, 1);
}

TEST(Font, MalformedTextAndFarPositionsAreHarmless) {
  auto font = DefaultFont();
  ASSERT_NE(font, nullptr);
  Image image(60, 20, kBlack);
  // The explicit length of 3 keeps the null byte inside the string; built from the literal alone
  // it would end after the x.
  const std::string bad[] = {"\xff", "\xe2\x82", "a\xc0\xafz", std::string("x\0y", 3), "\xed\xa0\x80"};
  for (const std::string& text : bad) {
    EXPECT_GT(font->MeasureWidth(text), 0);
    font->Draw(image, 1, 1, text, kWhite);
  }
  EXPECT_FALSE(Touched(image, kBlack).IsEmpty());

  Image untouched(60, 20, kBlack);
  font->Draw(untouched, 2000000000, -2000000000, "far away", kWhite);
  font->Draw(untouched, -2000000000, 5, "far away", kWhite);
  // The clip's right edge lies left of its left edge, so it holds no pixel and even text placed
  // inside the image must leave nothing.
  font->Draw(untouched, 5, 5, "clipped out", kWhite, Rect{10, 10, 5, 5});
  EXPECT_TRUE(Touched(untouched, kBlack).IsEmpty());
}

}  // namespace
}  // namespace host
