/*
 * Tests the scene hook that tints islands and draws seams over the active object, and that reacts
 * to document messages. The fixture puts four quads in front of an orthographic camera; a test
 * stores islands, calls the hook's Draw on a cleared view, and reads single pixels at world
 * positions. View state left behind, stored islands and posted events are checked as well. The
 * colour table is tested without a scene.
 */
#include "source/scenehook.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/view/view.h"
#include "source/islandcolours.h"
#include "source/plenvoraids.h"
#include "tests/source/seamtestsupport.h"

namespace plenvora {
namespace {

using host::Int32;
using host::Rgba;

// Four unit quads in a row (polygon i covers x in [i, i + 1]), seen from the front at 50 pixels a unit.
class SceneHookTest : public ::testing::Test {
 protected:
  // The order matters: plug-ins first, then the object and its tag, then the camera. The camera
  // sits over the middle of the row and sees 4 units across 200 pixels, so (2, 0.5) falls in the
  // centre of the image.
  void SetUp() override {
    ASSERT_TRUE(test::RegisterSeamPlugins(app));
    obj = test::InsertObject(*doc, support::Grid(4, 1, 4.0, 1.0));
    test::AttachSeamTag(app, *obj);
    doc->SetActiveObject(obj);
    doc->SetMode(host::kModePolygons);
    host::Matrix camera;
    camera.off = {2.0, 0.5, -5.0};
    view.GetCamera().SetMatrix(camera);
    view.GetCamera().SetOrthographic(4.0);
    hook = doc->FindSceneHook(kSceneHookId);
    ASSERT_NE(hook, nullptr);
  }

  // Clears to black first, so each pixel comes from this call alone, and returns the hook's own
  // answer. The hook is called directly, which lets a test choose the pass flags.
  bool Draw(Int32 flags = 1) {
    view.Clear({0.0, 0.0, 0.0});
    help.document = doc;
    auto* data = static_cast<host::SceneHookData*>(hook->GetNodeData(0));
    return data->Draw(hook, doc, &view, &help, nullptr, flags);
  }
  Rgba Pixel(double x, double y) {
    host::ScreenPoint s;
    view.GetCamera().WorldToScreen({x, y, 0.0}, s);
    return view.GetImage().Get(static_cast<Int32>(s.x), static_cast<Int32>(s.y));
  }
  // The island colour as drawn over black: opacity 1 - 200 / 255.
  static bool IsTint(Rgba pixel, const host::Vector& colour) {
    // 1 - 200 / 255 leaves 55 / 255 of the colour, so a component of 1.0 reads 55 and 0.5 reads
    // 27.5. The tolerance of 2 absorbs rounding.
    auto near = [](int channel, double value) { return std::abs(channel - value * 55.0) <= 2.0; };
    return near(pixel.r, colour.x) && near(pixel.g, colour.y) && near(pixel.b, colour.z);
  }
  // Seams are opaque, unlike the tints, so the match is exact.
  static bool IsSeam(Rgba pixel) { return pixel.r == 45 && pixel.g == 255 && pixel.b == 45; }
  bool NothingDrawn() {
    // Alpha is left out because a cleared pixel reads {0, 0, 0, 255}.
    for (const Rgba& p : view.GetImage().GetPixels())
      if (p.r != 0 || p.g != 0 || p.b != 0) return false;
    return true;
  }

  // Must stay declared before doc, whose initialiser uses it.
  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  host::PolygonObject* obj = nullptr;
  host::BaseSceneHook* hook = nullptr;
  host::View view{200, 100};
  host::DrawHelp help;
};

TEST_F(SceneHookTest, IslandsAreColouredByKeyModSixteen) {
  // Keys 1, 2, 17 and 16 on polygons 0 .. 3 (keys 3 .. 15 only reserved).
  std::vector<std::vector<Int32>> islands{{0}, {1}};
  // Thirteen empty lists follow the first two, so the next lists get keys 16 and 17. Empty lists
  // are not stored, hence the four islands counted below.
  for (Int32 key = 3; key <= 15; ++key) islands.push_back({});
  islands.push_back({3});
  islands.push_back({2});
  test::StoreIslands(*obj, islands, {});
  ASSERT_EQ(test::StoredIslands(*obj).size(), 4u);

  ASSERT_TRUE(Draw());
  EXPECT_TRUE(IsTint(Pixel(0.5, 0.5), {1.0, 0.0, 0.0}));
  EXPECT_TRUE(IsTint(Pixel(1.5, 0.5), {0.0, 1.0, 0.0}));
  // Polygon 2 has key 17 and 17 % 16 = 1, the same red as key 1. Polygon 3 has key 16, which wraps
  // to entry 0, white.
  EXPECT_TRUE(IsTint(Pixel(2.5, 0.5), {1.0, 0.0, 0.0}));
  EXPECT_TRUE(IsTint(Pixel(3.5, 0.5), {1.0, 1.0, 1.0}));
  EXPECT_EQ(IslandColour(17), IslandColour(1));
  EXPECT_EQ(IslandColour(16), IslandColour(0));
}

TEST(IslandColours, TableByKeyModSixteen) {
  const host::Vector table[16] = {
      {1.0, 1.0, 1.0},    {1.0, 0.0, 0.0},    {0.0, 1.0, 0.0},   {0.0, 0.0, 1.0},  {0.5, 0.5, 0.5},    {1.0, 0.5, 0.5},
      {0.5, 1.0, 0.5},    {0.5, 0.5, 1.0},    {0.25, 0.25, 0.25}, {1.0, 0.25, 0.25}, {0.25, 1.0, 0.25}, {0.25, 0.25, 1.0},
      {0.75, 0.75, 0.75}, {1.0, 0.75, 0.75}, {0.75, 1.0, 0.75}, {0.75, 0.75, 1.0}};
  // 48 keys run through the table three times, so a lookup that fails to wrap is noticed.
  for (Int32 key = 0; key < 48; ++key) EXPECT_EQ(IslandColour(key), table[key % 16]) << key;
  EXPECT_EQ(kSeamColour, (host::Vector{45.0 / 255.0, 1.0, 45.0 / 255.0}));
}

TEST_F(SceneHookTest, WithoutStoredIslandsEverythingIsRedAndUncoveredPolygonsAreNotDrawn) {
  ASSERT_TRUE(Draw());
  // An object without island data is drawn as if it were one island with key 1.
  for (double x : {0.5, 1.5, 2.5, 3.5}) EXPECT_TRUE(IsTint(Pixel(x, 0.5), {1.0, 0.0, 0.0})) << x;

  test::StoreIslands(*obj, {{0, 1}}, {});
  ASSERT_TRUE(Draw());
  EXPECT_TRUE(IsTint(Pixel(1.5, 0.5), {1.0, 0.0, 0.0}));
  // Once islands are stored, a polygon outside them keeps the black background and does not fall
  // back to red.
  EXPECT_EQ(Pixel(2.5, 0.5), (Rgba{0, 0, 0, 255}));
}

TEST_F(SceneHookTest, SeamsAreGreenLinesOutsideEdgeMode) {
  test::StoreIslands(*obj, {{0, 1}, {2, 3}}, {host::EdgeIndex(1, 1)});
  // An edge of a polygon the object does not have is passed over.
  host::Selection edges = obj->GetEdgeSelection();
  // This is edge 38 on an object whose last edge is 15. The hook reads seams from the edge
  // selection, so it meets this index in each draw that shows seams.
  edges.Select(host::EdgeIndex(9, 2));
  obj->SetEdgeSelection(edges);

  struct Case {
    Int32 mode;
    bool seams;
  };
  for (const Case& c : {Case{host::kModePolygons, true}, Case{host::kModePoints, true}, Case{host::kModeModel, true},
                        Case{host::kModeEdges, false}}) {
    doc->SetMode(c.mode);
    ASSERT_TRUE(Draw());
    // The seam is the right side of polygon 1, at x = 2. In edge mode the hook leaves it out,
    // while the tints on both sides stay.
    EXPECT_EQ(IsSeam(Pixel(2.0, 0.5)), c.seams) << c.mode;
    EXPECT_TRUE(IsTint(Pixel(1.0 - 0.2, 0.5), {1.0, 0.0, 0.0})) << c.mode;
    EXPECT_TRUE(IsTint(Pixel(2.0 + 0.2, 0.5), {0.0, 1.0, 0.0})) << c.mode;
    // Three pixels wide: 0.06 units is three pixels away from the line.
    EXPECT_FALSE(IsSeam(Pixel(2.06, 0.5)));
  }
  // Matrix, depth offset and transparency must be back at their defaults after drawing, or
  // whatever is drawn next in the view would inherit them.
  EXPECT_EQ(view.GetMatrix(), host::Matrix{});
  EXPECT_EQ(view.GetDepthOffset(), 0);
  EXPECT_EQ(view.GetTransparency(), 0);

  // The seam pass leaves the line width at 3 and the pen at the seam colour; edge mode sets neither.
  for (const Case& c : {Case{host::kModeEdges, false}, Case{host::kModePolygons, true}}) {
    // Reset before each draw, so the values read afterwards show what that one draw set.
    view.SetDrawParameter(host::kDrawParameterLineWidth, 1.0);
    view.SetPen({0.0, 0.0, 0.0});
    doc->SetMode(c.mode);
    ASSERT_TRUE(Draw());
    EXPECT_EQ(view.GetDrawParameter(host::kDrawParameterLineWidth), c.seams ? 3.0 : 1.0) << c.mode;
    EXPECT_EQ(view.GetPen(), c.seams ? kSeamColour : host::Vector{}) << c.mode;
  }
}

TEST_F(SceneHookTest, OnlyTheMainPassDraws) {
  // The flags are compared as a whole and not bit by bit: 3, 5 and -1 all contain bit 1 and still
  // draw nothing. A skipped pass is answered with true.
  for (Int32 flags : {0, 2, 3, 5, -1}) {
    EXPECT_TRUE(Draw(flags)) << flags;
    EXPECT_TRUE(NothingDrawn()) << flags;
  }
  EXPECT_TRUE(Draw(1));
  EXPECT_FALSE(NothingDrawn());
  auto* data = static_cast<host::SceneHookData*>(hook->GetNodeData(0));
  // A missing view, help, hook or document gives false, in contrast to the true of a skipped pass.
  EXPECT_FALSE(data->Draw(hook, doc, nullptr, &help, nullptr, 1));
  EXPECT_FALSE(data->Draw(hook, doc, &view, nullptr, nullptr, 1));
  EXPECT_FALSE(data->Draw(nullptr, doc, &view, &help, nullptr, 1));
  EXPECT_FALSE(data->Draw(hook, nullptr, &view, &help, nullptr, 1));
}

TEST_F(SceneHookTest, NothingIsDrawnWhenTheTagHidesIslandsOrTheObjectHasNoTag) {
  host::DataContainer& settings = obj->GetFirstTag(kSeamTagId)->GetDataInstance();
  for (Int32 off : {kTagEnabled, kTagShowIslands}) {
    // Both settings are switched on again first, so each one is shown to hide the islands by
    // itself.
    settings.SetBool(kTagEnabled, true);
    settings.SetBool(kTagShowIslands, true);
    settings.SetBool(off, false);
    EXPECT_TRUE(Draw());
    EXPECT_TRUE(NothingDrawn()) << off;
  }
  host::PolygonObject* bare = test::InsertObject(*doc, support::Grid(4, 1, 4.0, 1.0));
  doc->SetActiveObject(bare);
  // Having nothing to draw is no failure: an object without the tag and no active object at all
  // both give true.
  EXPECT_TRUE(Draw());
  EXPECT_TRUE(NothingDrawn());
  doc->SetActiveObject(nullptr);
  EXPECT_TRUE(Draw());
  EXPECT_TRUE(NothingDrawn());
}

TEST_F(SceneHookTest, TagInsertionRunsTheFullUpdateAndUndoRedoAreRelayed) {
  host::PolygonObject* other = test::InsertObject(*doc, support::Grid(4, 1, 4.0, 1.0));
  // The seam has to be selected before the tag goes in, because the update that follows insertion
  // reads it. It cuts off polygon 0, and the larger rest takes key 1.
  other->SetEdgeSelection(test::EdgesWithTwins(*other, {host::EdgeIndex(0, 1)}));
  // Inserting through the document sets off the full update, whereas AttachSeamTag in the fixture
  // does not.
  doc->InsertTag(other, app.GetPlugins().AllocTag(kSeamTagId));
  EXPECT_EQ(test::StoredIslands(*other), (std::map<Int32, std::set<Int32>>{{1, {1, 2, 3}}, {2, {0}}}));

  // A tag of another type is not updated.
  host::BaseTag* uvw = doc->InsertTag(other, std::make_unique<host::UvwTag>(4));
  ASSERT_NE(uvw, nullptr);
  app.ClearPostedEvents();
  for (Int32 type : {host::kDocumentInfoUndo, host::kDocumentInfoRedo}) {
    host::DocumentInfoData info{type, doc, nullptr};
    EXPECT_TRUE(hook->Message(host::kMsgDocumentInfo, &info));
  }
  // Null data is answered with true and adds no event to the two expected below.
  EXPECT_TRUE(hook->Message(host::kMsgDocumentInfo, nullptr));
  using Event = host::Application::SpecialEvent;
  // The relayed events carry the hook's own id and tell undo from redo by their first parameter.
  EXPECT_EQ(app.GetPostedEvents(), (std::vector<Event>{{kSceneHookId, 1013, 0}, {kSceneHookId, 1014, 0}}));
}

}  // namespace
}  // namespace plenvora
