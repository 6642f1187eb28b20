#include "source/uvview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "host/editor/editor.h"
#include "host/gui/layout.h"
#include "host/gui/theme.h"
#include "host/gui/windows.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "source/island.h"
#include "source/main.h"
#include "source/plenvoraids.h"

namespace plenvora {
namespace {

using host::Image;
using host::Rgba;
using host::UvwRecord;
using host::Vector;

const Rgba kBackground = *host::GetViewColour(0);
const Rgba kBorder = *host::GetViewColour(3);
const Rgba kMinor = *host::GetViewColour(4);
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kPaleBlue{191, 191, 255, 255};  // entry 15: 0.75, 0.75, 1.0

// The square and its grid lines as the view lays them out for one area size.
struct GridCase {
  Int32 width;
  Int32 height;
  Int32 left;
  Int32 top;
  Int32 side;
  std::vector<Int32> lines;  // offsets of the nine inner lines from left / top
};

// What the empty view shows: background, the border in colour 3 and the inner lines in colour 4,
// drawn after the border, so they cover it where they meet.
Image ExpectedGrid(const GridCase& c) {
  Image image(c.width, c.height, kBackground);
  for (Int32 t = 0; t <= c.side; ++t) {
    image.Set(c.left + t, c.top, kBorder);
    image.Set(c.left + t, c.top + c.side, kBorder);
    image.Set(c.left, c.top + t, kBorder);
    image.Set(c.left + c.side, c.top + t, kBorder);
  }
  for (Int32 d : c.lines) {
    for (Int32 t = 0; t <= c.side; ++t) {
      image.Set(c.left + t, c.top + d, kMinor);
      image.Set(c.left + d, c.top + t, kMinor);
    }
  }
  return image;
}

// Pixels that differ, as "(x, y)" for the failure message; at most a few.
std::string Differences(const Image& got, const Image& want) {
  if (got.GetWidth() != want.GetWidth() || got.GetHeight() != want.GetHeight()) return "size differs";
  std::string out;
  int shown = 0;
  for (Int32 y = 0; y < got.GetHeight(); ++y) {
    for (Int32 x = 0; x < got.GetWidth(); ++x) {
      if (got.At(x, y) == want.At(x, y)) continue;
      if (++shown > 8) return out + " ...";
      out += " (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    }
  }
  return out;
}

const GridCase k500x300{500, 300, 105, 5, 290, {29, 58, 87, 116, 145, 174, 203, 232, 261}};

// An island data container as a seam tag stores it: islands with the given keys and polygons.
host::DataContainer IslandData(const std::vector<std::pair<Int32, std::vector<Int32>>>& islands) {
  host::DataContainer data;
  data.SetInt32(1, 0);
  data.SetContainer(2, host::DataContainer{});
  data.SetInt32(3, static_cast<Int32>(islands.size()));
  host::DataContainer list;
  for (std::size_t i = 0; i < islands.size(); ++i) {
    list.SetContainer(static_cast<Int32>(i), Island(islands[i].first, Int32List(islands[i].second)).ToEntry());
  }
  data.SetContainer(4, std::move(list));
  return data;
}

UvwRecord Record(Vector a, Vector b, Vector c, Vector d) {
  return {a, b, c, d};
}

// Pixel of UV (u, v) in the 500 x 300 area.
Int32 PixelX(double u) {
  return 105 + static_cast<Int32>(u * 290.0);
}
Int32 PixelY(double v) {
  return 5 + static_cast<Int32>(v * 290.0);
}

class UVViewAreaTest : public ::testing::Test {
 protected:
  // Inserts the active polygon object: one polygon per record (triangles where `triangles` says),
  // with a UVW tag of `uvwCount` records (-1: one per polygon).
  host::PolygonObject* Insert(const std::vector<UvwRecord>& records, const std::vector<bool>& triangles = {},
                              Int32 uvwCount = -1) {
    std::vector<Vector> points;
    std::vector<host::Polygon> polygons;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const Int32 first = static_cast<Int32>(points.size());
      for (int k = 0; k < 4; ++k) points.push_back({static_cast<double>(i), static_cast<double>(k), 0.0});
      const bool triangle = i < triangles.size() && triangles[i];
      polygons.push_back({first, first + 1, first + 2, triangle ? first + 2 : first + 3});
    }
    std::string error;
    auto made = host::PolygonObject::Create(points, polygons, &error);
    EXPECT_NE(made, nullptr) << error;
    auto* object = static_cast<host::PolygonObject*>(doc->InsertObject(std::move(made)));
    auto* uvw = static_cast<host::UvwTag*>(object->InsertTag(
        std::make_unique<host::UvwTag>(uvwCount < 0 ? static_cast<Int32>(records.size()) : uvwCount)));
    for (Int32 i = 0; i < uvw->GetDataCount(); ++i) uvw->Set(i, records[static_cast<std::size_t>(i)]);
    doc->SetActiveObject(object);
    return object;
  }

  static void AddSeamTag(host::BaseObject* object, const host::DataContainer* islandData) {
    host::BaseTag* tag = object->InsertTag(std::make_unique<host::BaseTag>(kSeamTagId));
    if (islandData != nullptr) tag->GetDataInstance().SetContainer(kTagIslandData, *islandData);
  }

  Image Draw(Int32 width = 500, Int32 height = 300) { return host::RenderUserArea(area, width, height); }

  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  UVViewUserArea area;
};

class UVViewGridTest : public UVViewAreaTest, public ::testing::WithParamInterface<GridCase> {};

// The square is min(w, h) - 10 a side, centred with its corner truncated; the inner lines sit at
// trunc(i * side / 10), so a side of 67 gives 6, 13, 20, 26, ...
TEST_P(UVViewGridTest, EmptyViewIsTheCentredGrid) {
  const GridCase& c = GetParam();
  const Image image = Draw(c.width, c.height);
  EXPECT_EQ(Differences(image, ExpectedGrid(c)), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, UVViewGridTest,
                         ::testing::Values(k500x300, GridCase{300, 500, 5, 105, 290, k500x300.lines},
                                           GridCase{200, 77, 66, 5, 67, {6, 13, 20, 26, 33, 40, 46, 53, 60}},
                                           GridCase{101, 101, 5, 5, 91, {9, 18, 27, 36, 45, 54, 63, 72, 81}}));

TEST_F(UVViewAreaTest, NothingButTheGridWithoutAPolygonObjectWithUvs) {
  const Image grid = ExpectedGrid(k500x300);
  EXPECT_EQ(Differences(Draw(), grid), "") << "no active object";

  // An object that is not a polygon object, even with a UVW tag.
  auto* null = doc->InsertObject(std::make_unique<host::BaseObject>(host::kObjectNull));
  null->InsertTag(std::make_unique<host::UvwTag>(1));
  doc->SetActiveObject(null);
  EXPECT_EQ(Differences(Draw(), grid), "") << "null object";

  // A polygon object without a UVW tag.
  host::PolygonObject* object = Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0})});
  object->RemoveTag(object->GetFirstTag(host::kTagUvw));
  AddSeamTag(object, nullptr);
  EXPECT_EQ(Differences(Draw(), grid), "") << "no UVW tag";
}

TEST_F(UVViewAreaTest, QuadOutlineLandsOnTheUvPixels) {
  // UV (0, 0) is the square's top-left corner, v grows downwards.
  Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0})});
  const Image image = Draw();
  Image want = ExpectedGrid(k500x300);
  // 0.25 * 290 = 72.5 and 0.65 * 290 = 188.5, truncated.
  for (Int32 t = 0; t <= 116; ++t) {
    want.Set(177 + t, 77, kWhite);
    want.Set(177 + t, 193, kWhite);
    want.Set(177, 77 + t, kWhite);
    want.Set(293, 77 + t, kWhite);
  }
  EXPECT_EQ(Differences(image, want), "");
}

TEST_F(UVViewAreaTest, TriangleClosesAtItsThirdCornerAndQuadAtItsFourth) {
  // a-b horizontal, c below a; the record's d lies right of c. A triangle draws a-b, b-c, c-a; a
  // quad a-b, b-c, c-d, d-a.
  const UvwRecord uv = Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.25, 0.65, 0}, {0.65, 0.65, 0});
  const Int32 midX = PixelX(0.45);
  const Int32 midY = PixelY(0.45);
  struct Case {
    bool triangle;
    bool sideCA;  // the vertical line x = P(0.25), between a and c
    bool sideCD;  // the horizontal line y = P(0.65), between c and d
  };
  for (const Case& c : {Case{true, true, false}, Case{false, false, true}}) {
    SCOPED_TRACE(c.triangle ? "triangle" : "quad");
    doc->SetActiveObject(Insert({uv}, {c.triangle}));
    const Image image = Draw();
    EXPECT_EQ(image.At(midX, PixelY(0.25)), kWhite) << "a-b";
    EXPECT_EQ(image.At(PixelX(0.25), midY) == kWhite, c.sideCA) << "c-a";
    EXPECT_EQ(image.At(midX, PixelY(0.65)) == kWhite, c.sideCD) << "c-d";
    EXPECT_EQ(image.At(PixelX(0.65), midY), kBackground) << "never b-d";
  }
}

TEST_F(UVViewAreaTest, PolygonsTakeTheColourOfTheirIslandKeyModSixteen) {
  // Five small horizontal-edged quads side by side; polygon 4 is in no island.
  std::vector<UvwRecord> records;
  for (int i = 0; i < 5; ++i) {
    const double u0 = 0.03 + 0.19 * i;
    records.push_back(Record({u0, 0.31, 0}, {u0 + 0.12, 0.31, 0}, {u0 + 0.12, 0.41, 0}, {u0, 0.41, 0}));
  }
  host::PolygonObject* object = Insert(records);
  const host::DataContainer islands = IslandData({{1, {0}}, {15, {1}}, {17, {2}}, {16, {3}}});
  AddSeamTag(object, &islands);

  const Image image = Draw();
  const Rgba want[5] = {kRed, kPaleBlue, kRed, kWhite, kWhite};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(image.At(PixelX(0.09 + 0.19 * i), PixelY(0.31)), want[i]) << "polygon " << i;
  }
}

TEST_F(UVViewAreaTest, WithoutIslandDataEveryPolygonIsWhite) {
  const std::vector<UvwRecord> records = {Record({0.1, 0.31, 0}, {0.3, 0.31, 0}, {0.3, 0.41, 0}, {0.1, 0.41, 0}),
                                          Record({0.5, 0.31, 0}, {0.7, 0.31, 0}, {0.7, 0.41, 0}, {0.5, 0.41, 0})};
  // No seam tag; a seam tag without island data; one whose island data is not a container.
  for (int variant = 0; variant < 3; ++variant) {
    SCOPED_TRACE(variant);
    host::PolygonObject* object = Insert(records);
    if (variant == 1) AddSeamTag(object, nullptr);
    if (variant == 2) {
      AddSeamTag(object, nullptr);
      object->GetFirstTag(kSeamTagId)->GetDataInstance().SetInt32(kTagIslandData, 7);
    }
    const Image image = Draw();
    EXPECT_EQ(image.At(PixelX(0.2), PixelY(0.31)), kWhite);
    EXPECT_EQ(image.At(PixelX(0.6), PixelY(0.31)), kWhite);
  }
}

TEST_F(UVViewAreaTest, LaterPolygonsDrawOverEarlierOnes) {
  // Two quads sharing the edge at v = 0.45: the higher index's island colour shows on it.
  host::PolygonObject* object = Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.45, 0}, {0.25, 0.45, 0}),
                                        Record({0.25, 0.45, 0}, {0.65, 0.45, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0})});
  const host::DataContainer islands = IslandData({{1, {0}}, {15, {1}}});
  AddSeamTag(object, &islands);
  const Image image = Draw();
  EXPECT_EQ(image.At(PixelX(0.45), PixelY(0.25)), kRed);
  EXPECT_EQ(image.At(PixelX(0.45), PixelY(0.45)), kPaleBlue);
}

TEST_F(UVViewAreaTest, UvwTagShorterThanThePolygonsDrawsOnlyThePolygonsItCovers) {
  // Three polygons, one UVW record: polygons 1 and 2 have no UVs and are not drawn.
  Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0}),
          Record({0.7, 0.7, 0}, {0.9, 0.7, 0}, {0.9, 0.9, 0}, {0.7, 0.9, 0}), UvwRecord{}},
         {}, 1);
  const Image image = Draw();
  EXPECT_EQ(image.At(PixelX(0.45), PixelY(0.25)), kWhite);
  EXPECT_EQ(image.At(105, 5), kBorder) << "no zero record drawn at UV (0, 0)";
}

TEST_F(UVViewAreaTest, NonFiniteAndHugeUvsDrawWhatCanBeDrawn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // a-b is ordinary; c is NaN; d lies far to the right, so d-a runs to the area's right edge.
  // The second polygon has no finite corner at all.
  Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {nan, 0.5, 0}, {1e300, 0.25, 0}),
          Record({inf, -inf, 0}, {nan, nan, 0}, {-1e300, 1e300, 0}, {inf, 0.0, 0})});
  const Image image = Draw();
  EXPECT_EQ(image.At(PixelX(0.45), PixelY(0.25)), kWhite) << "a-b";
  EXPECT_EQ(image.At(450, PixelY(0.25)), kWhite) << "d-a runs outside the square";
  EXPECT_EQ(image.At(499, PixelY(0.25)), kWhite) << "up to the clip edge";
  // Nothing lies left of a: no line runs to the NaN corner or from the second polygon.
  Int32 whiteLeftOfA = 0;
  for (Int32 y = 0; y < image.GetHeight(); ++y) {
    for (Int32 x = 0; x < PixelX(0.25); ++x) whiteLeftOfA += image.At(x, y) == kWhite ? 1 : 0;
  }
  EXPECT_EQ(whiteLeftOfA, 0);
}

TEST_F(UVViewAreaTest, AreaHooks) {
  Int32 width = 0;
  Int32 height = 0;
  EXPECT_TRUE(area.GetMinSize(width, height));
  EXPECT_EQ(width, 100);
  EXPECT_EQ(height, 100);
  EXPECT_TRUE(area.Init());
  EXPECT_FALSE(area.InputEvent(host::DataContainer{}));
}

// The gadget tree in one line: kind, id, flags, sizes, texts, entries, groups with their cells.
std::string Describe(const host::Gadget& g) {
  std::string out;
  switch (g.kind) {
    case host::GadgetKind::Group:
      out = "group " + std::to_string(g.id) + " f" + std::to_string(g.flags) + " c" + std::to_string(g.columns) + " r" +
            std::to_string(g.rows) + " g" + std::to_string(g.groupFlags) + " b" + std::to_string(g.borderLeft) +
            std::to_string(g.borderTop) + std::to_string(g.borderRight) + std::to_string(g.borderBottom) + " '" +
            g.text + "' [";
      for (const auto& child : g.children) out += Describe(*child) + "; ";
      return out + "]";
    case host::GadgetKind::Text:
      return "text " + std::to_string(g.id) + " f" + std::to_string(g.flags) + " '" + g.text + "'";
    case host::GadgetKind::Combo:
      out = "combo " + std::to_string(g.id) + " f" + std::to_string(g.flags) + " {";
      for (const auto& [value, text] : g.entries) out += std::to_string(value) + " " + text + ",";
      return out + "} = " + std::to_string(g.value);
    case host::GadgetKind::Button:
      return "button " + std::to_string(g.id) + " f" + std::to_string(g.flags) + " " + std::to_string(g.minWidth) +
             "x" + std::to_string(g.minHeight) + " '" + g.text + "'";
    case host::GadgetKind::UserArea:
      return "area " + std::to_string(g.id) + " f" + std::to_string(g.flags) + " " + std::to_string(g.minWidth) + "x" +
             std::to_string(g.minHeight) + " a" + std::to_string(g.areaFlags);
  }
  return out;
}

Image Crop(const Image& image, const host::Rect& r) {
  Image out(r.GetWidth(), r.GetHeight());
  for (Int32 y = 0; y < out.GetHeight(); ++y) {
    for (Int32 x = 0; x < out.GetWidth(); ++x) out.At(x, y) = image.Get(r.x1 + x, r.y1 + y);
  }
  return out;
}

class UVViewWindowTest : public UVViewAreaTest {
 protected:
  void SetUp() override { ASSERT_TRUE(command.Execute(doc)); }

  // What the window's drawing area shows now, as of the last paint.
  Image AreaPixels() {
    const host::Image* window = windows.GetWindowImage(dialog);
    const std::optional<host::Rect> rect = windows.GetGadgetRect(dialog, kUvViewArea);
    if (window == nullptr || !rect) return Image{};
    return Crop(*window, *rect);
  }
  // What a fresh area of the window area's size draws for the document as it is now.
  Image Fresh() {
    const std::optional<host::Rect> rect = windows.GetGadgetRect(dialog, kUvViewArea);
    UVViewUserArea other;
    return rect ? host::RenderUserArea(other, rect->GetWidth(), rect->GetHeight()) : Image{};
  }

  host::WindowHost windows;
  host::CoreMessageBridge bridge{app, windows};
  UVView command;
  UVViewDialog& dialog = command.GetDialog();
};

TEST_F(UVViewWindowTest, CommandOpensTheOneWindowBesideTheEditor) {
  EXPECT_EQ(command.GetState(doc), 0x40000000);
  ASSERT_TRUE(dialog.IsWindowOpen());
  const auto placement = windows.GetPlacement(dialog);
  ASSERT_TRUE(placement);
  EXPECT_EQ(placement->dialogType, 20);
  EXPECT_EQ(placement->pluginId, 1038469);
  EXPECT_EQ(placement->subId, 0);
  EXPECT_TRUE(command.Execute(doc));
  EXPECT_EQ(windows.GetOpenDialogs().size(), 1u);
}

TEST_F(UVViewWindowTest, LayoutIsAControlRowOverTheDrawingArea) {
  ASSERT_EQ(dialog.GetLayout().children.size(), 1u);
  EXPECT_EQ(Describe(*dialog.GetLayout().children[0]),
            "group 0 f63 c1 r0 g0 b4444 '' [group 0 f56 c4 r0 g0 b0000 '' ["
            "text 0 f8 'Mode:'; combo 1000 f8 {0 Single object,1 Multi object,} = 0; text 0 f32 ''; "
            "button 1001 f16 100x10 'Refresh'; ]; area 60003 f63 400x400 a4; ]");
  const host::Gadget* gadget = dialog.FindGadget(kUvViewArea);
  ASSERT_NE(gadget, nullptr);
  EXPECT_EQ(gadget->area, &dialog.GetUserArea());

  // The button sits at the right end of the row, the area below it takes the rest.
  windows.Render(dialog, 640, 520);
  const auto button = windows.GetGadgetRect(dialog, kUvViewRefresh);
  const auto combo = windows.GetGadgetRect(dialog, kUvViewModeCombo);
  const auto drawing = windows.GetGadgetRect(dialog, kUvViewArea);
  ASSERT_TRUE(button && combo && drawing);
  EXPECT_GT(button->x1, combo->x2 + 100);
  EXPECT_EQ(button->x2, drawing->x2);
  EXPECT_GT(drawing->y1, button->y2);
  EXPECT_GE(drawing->GetWidth(), 400);
  EXPECT_GE(drawing->GetHeight(), 400);
}

TEST_F(UVViewWindowTest, TitleIsResourceString51001) {
  // Before the strings are loaded the title is empty.
  EXPECT_EQ(dialog.GetWindowTitle(), "");
  dialog.CloseWindow();
  GetResources().SetPath(PLENVORA_SOURCE_DIR "/resources");
  ASSERT_TRUE(GetResources().LoadStrings());
  ASSERT_FALSE(GetResources().GetString(kUvViewTitleString).empty());
  ASSERT_TRUE(command.Execute(doc));
  EXPECT_EQ(dialog.GetWindowTitle(), GetResources().GetString(kUvViewTitleString));
  GetResources().SetPath("");
}

TEST_F(UVViewWindowTest, RedrawsOnThePluginChangeEventAndOnRefreshOnly) {
  windows.Render(dialog, 600, 520);
  const Image empty = AreaPixels();
  ASSERT_FALSE(empty.IsEmpty());
  EXPECT_EQ(Differences(empty, Fresh()), "");

  host::PolygonObject* object = Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0})});
  const Image withQuad = Fresh();
  ASSERT_NE(Differences(withQuad, empty), "");

  // Other core messages leave the window as it was.
  app.RequestDocumentChanged();
  host::SpecialEventAdd(kSceneHookId, 0, 0);
  EXPECT_EQ(app.ProcessEvents(), 2);
  EXPECT_EQ(Differences(AreaPixels(), empty), "");

  host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
  EXPECT_EQ(app.ProcessEvents(), 1);
  EXPECT_EQ(Differences(AreaPixels(), withQuad), "");

  // A changed layout shows after "Refresh".
  auto* uvw = host::ToUvwTag(object->GetFirstTag(host::kTagUvw));
  uvw->Set(0, Record({0.1, 0.7, 0}, {0.3, 0.7, 0}, {0.3, 0.9, 0}, {0.1, 0.9, 0}));
  const Image moved = Fresh();
  ASSERT_NE(Differences(moved, withQuad), "");
  EXPECT_EQ(Differences(AreaPixels(), withQuad), "");
  EXPECT_TRUE(windows.PressButton(dialog, kUvViewRefresh));
  EXPECT_EQ(Differences(AreaPixels(), moved), "");

  // Refresh with no active object: the empty grid again.
  doc->SetActiveObject(nullptr);
  EXPECT_TRUE(windows.PressButton(dialog, kUvViewRefresh));
  EXPECT_EQ(Differences(AreaPixels(), empty), "");
}

TEST_F(UVViewWindowTest, CommandsAndMessagesAnswerAsTheHostExpects) {
  host::DataContainer msg;
  for (Int32 id : {0, kUvViewModeCombo, kUvViewRefresh, kUvViewArea, 12345}) {
    EXPECT_TRUE(dialog.Command(id, msg)) << id;
  }
  EXPECT_TRUE(dialog.CoreMessage(kPluginChangeEvent, msg));
  EXPECT_TRUE(dialog.CoreMessage(604, msg));
  host::DataContainer result;
  host::DataContainer other(77);
  EXPECT_EQ(dialog.Message(other, result), 0);
}

TEST_F(UVViewWindowTest, MultiObjectShowsTheActiveObjectAlone) {
  host::PolygonObject* first = Insert({Record({0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0})});
  host::PolygonObject* second = Insert({Record({0.7, 0.7, 0}, {0.9, 0.7, 0}, {0.9, 0.9, 0}, {0.7, 0.9, 0})});
  doc->SetActiveObject(first);
  doc->AddActiveObject(second);
  windows.Render(dialog, 600, 520);
  const Image single = AreaPixels();
  EXPECT_EQ(Differences(single, Fresh()), "");

  ASSERT_TRUE(windows.ChooseComboEntry(dialog, kUvViewModeCombo, 1));
  EXPECT_EQ(dialog.GetGadgetValue(kUvViewModeCombo), 1);
  EXPECT_TRUE(windows.PressButton(dialog, kUvViewRefresh));
  EXPECT_EQ(Differences(AreaPixels(), single), "");
}

TEST_F(UVViewWindowTest, RestoreLayoutReopensASavedWindow) {
  const host::DataContainer saved = windows.SaveLayout(dialog);
  ASSERT_TRUE(dialog.CloseWindow());
  EXPECT_FALSE(command.RestoreLayout(nullptr));
  host::DataContainer foreign = saved;
  foreign.SetInt32(host::kLayoutPluginId, kSeamToolId);
  EXPECT_FALSE(command.RestoreLayout(&foreign));
  EXPECT_FALSE(dialog.IsWindowOpen());
  host::DataContainer copy = saved;
  EXPECT_TRUE(command.RestoreLayout(&copy));
  EXPECT_TRUE(dialog.IsWindowOpen());
}

}  // namespace
}  // namespace plenvora
