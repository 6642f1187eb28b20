/*
 * Paints user areas into images with RenderUserArea and compares pixels, so pens, boxes, lines,
 * clipping and off-screen drawing are checked exactly. A ScriptArea carries the drawing calls as a
 * function: the renderer calls Sized when the size has changed, then DrawMsg, which fills the
 * background and runs the function. PixelsOf then lists where a colour ended up. Coordinates
 * include both ends, so a width of 30 runs from 0 to 29.
 */
#include "host/gui/userarea.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "host/gui/theme.h"

namespace host {
namespace {

constexpr Rgba kRed{255, 0, 0, 255};

// Draws whatever the test hands it and records the hooks the host called.
class ScriptArea : public GeUserArea {
 public:
  explicit ScriptArea(std::function<void(GeUserArea&)> draw = {}) : draw_(std::move(draw)) {}
  void Sized(Int32 w, Int32 h) override { sizes.push_back({w, h}); }
  void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const DataContainer& msg) override {
    drawn.push_back({x1, y1, x2, y2});
    GeUserArea::DrawMsg(x1, y1, x2, y2, msg);  // background
    // Runs after the fill, which would otherwise wipe out what the function drew. An area built
    // without a function stops at the background.
    if (draw_) draw_(*this);
  }
  std::vector<std::pair<Int32, Int32>> sizes;
  std::vector<Rect> drawn;

 private:
  std::function<void(GeUserArea&)> draw_;
};

Rgba Background() {
  return *GetViewColour(0);
}

std::vector<std::pair<Int32, Int32>> PixelsOf(const Image& image, Rgba colour) {
  std::vector<std::pair<Int32, Int32>> out;
  for (Int32 y = 0; y < image.GetHeight(); ++y) {
    for (Int32 x = 0; x < image.GetWidth(); ++x) {
      if (image.At(x, y) == colour) out.push_back({x, y});
    }
  }
  return out;
}

TEST(GeUserArea, PaintCallsSizedOnChangeThenDrawMsgOverTheWholeArea) {
  ScriptArea area;
  EXPECT_TRUE(area.Init());
  Int32 w = -1, h = -1;
  EXPECT_FALSE(area.GetMinSize(w, h));
  EXPECT_FALSE(area.InputEvent(DataContainer{}));

  Image first = RenderUserArea(area, 30, 20);
  // Same size again: this adds a DrawMsg call but no Sized call, so three renders leave two sizes
  // and three drawn rectangles.
  RenderUserArea(area, 30, 20);
  RenderUserArea(area, 12, 40);
  EXPECT_EQ(area.sizes, (std::vector<std::pair<Int32, Int32>>{{30, 20}, {12, 40}}));
  EXPECT_EQ(area.drawn, (std::vector<Rect>{{0, 0, 29, 19}, {0, 0, 29, 19}, {0, 0, 11, 39}}));
  EXPECT_EQ(area.GetAreaWidth(), 12);
  EXPECT_EQ(area.GetAreaHeight(), 40);
  EXPECT_EQ(PixelsOf(first, Background()).size(), 600u);  // the default DrawMsg fills view colour 0

  EXPECT_TRUE(RenderUserArea(area, 0, 5).IsEmpty());
  // Outside a paint the services change nothing and never fail.
  area.FillBox(0, 0, 5, 5);
  area.DrawSegment(0, 0, 5, 5);
  area.ClipTo(1, 1, 2, 2);
  area.RepaintNow();
}

TEST(GeUserArea, PensByViewColourNumberAndRgb) {
  struct Case {
    std::function<void(GeUserArea&)> setPen;
    Rgba expected;
  };
  // Components from 0 to 1 scale to 0 to 255 and are limited there: 0.5 gives 127.5, rounded to
  // 128, and 2.0 gives 255.
  const Case cases[] = {
      {[](GeUserArea& a) { a.SetPenColour(3); }, *GetViewColour(3)},
      {[](GeUserArea& a) { a.SetPenColour(4); }, *GetViewColour(4)},
      {[](GeUserArea& a) { a.SetPenColour(Vector(1.0, 0.0, 0.0)); }, kRed},
      {[](GeUserArea& a) { a.SetPenColour(Vector(0.0, 0.5, 2.0)); }, Rgba{0, 128, 255, 255}},
      // An unknown number keeps the pen that was set before.
      {[](GeUserArea& a) {
         a.SetPenColour(Vector(1.0, 0.0, 0.0));
         a.SetPenColour(99);
         a.SetPenColour(-1);
       },
       kRed},
  };
  // Were these colours equal, picking the wrong entry could go unnoticed in the cases below.
  EXPECT_NE(*GetViewColour(0), *GetViewColour(3));
  EXPECT_NE(*GetViewColour(3), *GetViewColour(4));
  for (const Case& c : cases) {
    ScriptArea area([&](GeUserArea& a) {
      c.setPen(a);
      a.FillBox(1, 1, 1, 1);
    });
    Image image = RenderUserArea(area, 3, 3);
    EXPECT_EQ(image.At(1, 1), c.expected);
    EXPECT_EQ(image.At(0, 0), Background());
  }
}

TEST(GeUserArea, FilledBoxIncludesBothCornersInEitherOrder) {
  for (bool reversed : {false, true}) {
    ScriptArea area([&](GeUserArea& a) {
      a.SetPenColour(Vector(1.0, 0.0, 0.0));
      if (reversed) {
        a.FillBox(5, 7, 2, 3);
      } else {
        a.FillBox(2, 3, 5, 7);
      }
    });
    Image image = RenderUserArea(area, 10, 10);
    for (Int32 y = 0; y < 10; ++y) {
      for (Int32 x = 0; x < 10; ++x) {
        bool inside = x >= 2 && x <= 5 && y >= 3 && y <= 7;
        EXPECT_EQ(image.At(x, y) == kRed, inside) << x << "," << y << " reversed " << reversed;
      }
    }
  }
}

TEST(GeUserArea, LinesHitEndsAndStayInsideTheClip) {
  struct Case {
    Int32 x1, y1, x2, y2;
    std::vector<std::pair<Int32, Int32>> pixels;  // in row order, as PixelsOf lists them
  };
  // The image is 8 by 8, so lines running past it keep only columns 0 to 7. From INT_MIN to
  // INT_MAX the length does not fit Int32, so the drawing has to cope with a wider difference. In
  // the shallow line y grows by a half per column, and the halves at x = 1 and x = 3 go to rows 1
  // and 2 in both directions.
  const Case cases[] = {
      {1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {2, 3, 2, 1, {{2, 1}, {2, 2}, {2, 3}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},  // shallow: one pixel per column
      {4, 2, 0, 0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},  // same pixels backwards
      {6, 6, 6, 6, {{6, 6}}},
      {-5, 2, 20, 2, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}}},
      {INT_MIN, 3, INT_MAX, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {7, 3}}},
      {20, 20, 30, 40, {}},
  };
  for (const Case& c : cases) {
    ScriptArea area([&](GeUserArea& a) {
      a.SetPenColour(Vector(1.0, 0.0, 0.0));
      a.DrawSegment(c.x1, c.y1, c.x2, c.y2);
    });
    EXPECT_EQ(PixelsOf(RenderUserArea(area, 8, 8), kRed), c.pixels)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }

  // Clipped: a fan of lines through the whole area and beyond leaves everything outside untouched.
  ScriptArea clipped([](GeUserArea& a) {
    a.ClipTo(30, 25, 10, 5);  // corners in any order
    a.SetPenColour(Vector(1.0, 0.0, 0.0));
    // Eighteen values of k, from -60 to 59, give two lines each. The two ends of a line average to
    // (20, 20): for the first, (-20 + 60) / 2 and (k + 40 - k) / 2. So each line starts and ends
    // outside the clip but passes through a point inside it.
    for (Int32 k = -60; k <= 60; k += 7) {
      a.DrawSegment(-20, k, 60, 40 - k);
      a.DrawSegment(k, -20, 40 - k, 60);
    }
    // Row 27 is inside the image but below the clip's last row, 25, so this box must leave no
    // pixel.
    a.FillBox(-100, 27, 100, 27);
  });
  Image image = RenderUserArea(clipped, 40, 30);
  auto red = PixelsOf(image, kRed);
  EXPECT_GT(red.size(), 50u);
  for (auto [x, y] : red) EXPECT_TRUE(x >= 10 && x <= 30 && y >= 5 && y <= 25) << x << "," << y;
  // The clip rectangle is inclusive: lines reach its first and last columns.
  auto inColumn = [&](Int32 column) {
    return std::count_if(red.begin(), red.end(), [&](auto p) { return p.first == column; });
  };
  EXPECT_GT(inColumn(10), 0);
  EXPECT_GT(inColumn(30), 0);
}

TEST(GeUserArea, OffScreenDrawingShowsTheSamePixels) {
  auto draw = [](GeUserArea& a) {
    a.SetPenColour(3);
    a.DrawSegment(0, 0, 15, 9);
    a.SetPenColour(Vector(0.0, 0.0, 1.0));
    a.FillBox(3, 3, 6, 6);
  };
  ScriptArea direct(draw);
  ScriptArea buffered([&](GeUserArea& a) {
    // The background is already painted when the buffer is requested, and it must still be there
    // around the drawing afterwards.
    a.UseOffScreenBuffer();
    draw(a);
  });
  Image expected = RenderUserArea(direct, 16, 10);
  EXPECT_EQ(RenderUserArea(buffered, 16, 10).GetPixels(), expected.GetPixels());
  // The box spans 3 to 6 both ways, 4 by 4 pixels. It is drawn after the line that crosses it, so
  // it keeps all 16.
  EXPECT_EQ(PixelsOf(expected, Rgba{0, 0, 255, 255}).size(), 16u);
}

}  // namespace
}  // namespace host
