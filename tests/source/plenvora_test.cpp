/*
 * Checks the seam tool from outside: cursor moves, clicks, settings and messages go in, and
 * candidate edges, seam set, edge selection, console text, posted events and pixels are read back.
 * A hover collects an edge or a loop as candidates, a left click applies them to the seam set and
 * the selection, and undo makes the seam set follow the restored selection. The fixture tests
 * share a flat grid drawn at one unit per pixel, so their coordinates can be worked out by hand.
 * The closing scenario adds the change watcher and a seam tag, which is up to date once posted
 * events are processed.
 */
#include "source/plenvora.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/core/neighbor.h"
#include "host/editor/editor.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/view/view.h"
#include "source/main.h"
#include "source/plenvoraids.h"
#include "tests/source/seamtestsupport.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::Float;
using Edges = std::set<Int32>;

// The image holds channels from 0 to 255 and the viewport colour runs from 0 to 1, so the pixel is
// scaled first. The tolerance of 0.02 is about 5 steps of 255, enough to absorb rounding.
bool IsHighlight(const host::Image& image, int x, int y) {
  const host::Vector want = host::GetViewportColour(host::kViewportColourHighlight);
  const host::Rgba px = image.Get(x, y);
  return std::abs(px.r / 255.0 - want.x) < 0.02 && std::abs(px.g / 255.0 - want.y) < 0.02 &&
         std::abs(px.b / 255.0 - want.z) < 0.02;
}

// Both corners count: (110, 0) to (119, 10) covers 10 x 11 pixels. Nothing is clamped here, so
// callers pass rectangles inside the image.
int HighlightPixels(const host::Image& image, int x0, int y0, int x1, int y1) {
  int count = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) count += IsHighlight(image, x, y) ? 1 : 0;
  return count;
}

// The set drops order and duplicates, so results compare directly with SelectedEdges and a size is
// a count of distinct edges.
Edges EdgeNumbersOf(const std::vector<SeamEdgeRecord>& records) {
  Edges out;
  for (const SeamEdgeRecord& r : records) out.insert(r.edge);
  return out;
}

// The edge selection as Neighbor edge numbers.
Edges SelectedEdges(const host::PolygonObject& object) {
  // The selection holds edge indices per polygon side, so an inner edge can appear twice. Going
  // through Neighbor gives both sides the same number, which is also how seam records name their
  // edges.
  host::Neighbor neighbor;
  object.InitNeighbor(neighbor);
  host::Selection numbers;
  object.GetSelectedNeighborEdges(neighbor, numbers);
  std::vector<Int32> indices = numbers.GetIndices();
  return {indices.begin(), indices.end()};
}

// The seam tool registered with a host, a 10 x 10 grid of 10-unit quads in edge mode seen from the
// front in a 120 x 120 view: point (i, j) lands on screen (10 + 10 i, 110 - 10 j).
class ToolTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes gtest skip the test body, so the tests can use the pointers set
  // below without checking them.
  void SetUp() override {
    ASSERT_TRUE(
        app_.GetPlugins().RegisterTool(kSeamToolId, "Plenvora", 0, nullptr, "Plenvora", std::make_unique<Plenvora>()));
    // Registration took ownership of the tool, so the test fetches the registered instance and
    // only borrows it.
    plugin_ = app_.GetPlugins().Find(kSeamToolId, host::PluginKind::kTool);
    tool_ = static_cast<Plenvora*>(plugin_->GetToolData());
    // This is the plugin's own container rather than a copy: values the tests write here steer the
    // tool at its next event.
    settings_ = plugin_->GetToolSettings();
    doc_->SetMode(host::kModeEdges);
    grid_ = Insert(support::Grid(10, 10, 100.0, 100.0));
    doc_->SetActiveObject(grid_);
    view_ = editor_.AddView(120, 120);
    // A width of 120 units over 120 pixels gives one unit per pixel. With the camera centred on
    // (50, 50), that point lands on pixel (60, 60), hence the offset of 10 in x and the flipped
    // 110 - y.
    ASSERT_TRUE(view_->GetCamera().SetOrthographic(120.0));
    host::Matrix m;
    m.off = {50.0, 50.0, -10.0};
    ASSERT_TRUE(view_->GetCamera().SetMatrix(m));
    ASSERT_TRUE(editor_.ActivateTool(kSeamToolId));
  }
  // The document keeps the object; the returned pointer is borrowed and stays typed as the polygon
  // object that Create made.
  host::PolygonObject* Insert(const support::Mesh& mesh) {
    return static_cast<host::PolygonObject*>(
        doc_->InsertObject(host::PolygonObject::Create(mesh.points, mesh.polygons)));
  }
  // Over the edge (3, 3)-(4, 3), whose loop is the 10 edges of row 3.
  bool Hover(Int32 qualifiers = 0) { return editor_.MoveCursor(view_, 45.0, 81.0, qualifiers); }
  Int32 CandidateEdges() const { return tool_->GetCandidateSelection().GetCandidateEdgeCount(); }
  Edges ToolSeams() const { return EdgeNumbersOf(tool_->GetCandidateSelection().GetSeams()->GetEdges()); }
  // A running total, so tests read it before an event and compare the difference afterwards.
  host::Int64 DrawCount() const { return editor_.GetWindow(view_)->GetDrawCount(); }

  // The order of declaration matters: editor_ and doc_ are initialised from app_, so app_ has to
  // come first, and it is destroyed last.
  host::Application app_;
  host::Editor editor_{app_};
  host::Document* doc_ = app_.GetActiveDocument();
  host::BasePlugin* plugin_ = nullptr;
  Plenvora* tool_ = nullptr;
  host::DataContainer* settings_ = nullptr;
  host::PolygonObject* grid_ = nullptr;
  host::View* view_ = nullptr;
};

TEST_F(ToolTest, DefaultSettingsInTheirOrder) {
  struct Entry {
    Int32 id;
    host::DataType type;
  };
  // The order is not by id: the three 21xx flags precede 2000 to 2004.
  const Entry expected[] = {{2101, host::DataType::Bool},  {2102, host::DataType::Bool}, {2103, host::DataType::Bool},
                            {2000, host::DataType::Float}, {2001, host::DataType::Bool}, {2002, host::DataType::Int32},
                            {2003, host::DataType::Int32}, {2004, host::DataType::Bool}};
  // This has to be an ASSERT, because the loop below indexes expected with a running counter and a
  // ninth entry would read past the array.
  ASSERT_EQ(settings_->GetCount(), 8);
  Int32 i = 0;
  for (const host::DataEntry& entry : *settings_) {
    EXPECT_EQ(entry.GetId(), expected[i].id) << i;
    EXPECT_EQ(entry.GetType(), expected[i].type) << i;
    ++i;
  }
  EXPECT_EQ(settings_->GetFloat(kToolSearchRadius), 10.0);
  EXPECT_EQ(settings_->GetInt32(kToolSelectionMode), 1);
  EXPECT_EQ(settings_->GetInt32(kToolModifierKey), 0);
  // With true as the fallback, a missing entry fails as well, so these flags must really be stored
  // as false.
  for (Int32 id : {2001, 2004, 2101, 2102, 2103}) EXPECT_FALSE(settings_->GetBool(id, true)) << id;
  EXPECT_EQ(tool_->GetToolPluginId(), kSeamToolId);
  EXPECT_EQ(tool_->GetResourceSymbol(), "PlenvoraTool");
}

// Mode 1 picks the loop and mode 0 the edge, and holding the configured key swaps the two. Key 0
// stands for Shift and 1 for Ctrl; the other keys tried, 2 and 7, match no qualifier. Modes 2 and
// -1 give the edge whether or not the key is held.
TEST_F(ToolTest, SelectionModeAndModifierKeyDecideLoopOrEdge) {
  constexpr Int32 kShift = host::kQualifierShift;
  constexpr Int32 kCtrl = host::kQualifierCtrl;
  struct Case {
    Int32 mode, key, qualifiers;
    // Expected GetModifierHeld: 1 when the configured key is among the qualifiers, even with
    // others held too, as in the Shift and Ctrl case.
    Int32 held;
    Int32 edges;  // 10: the loop of row 3, 1: the edge alone
  };
  const Case cases[] = {
      {1, 0, 0, 0, 10},      {1, 0, kShift, 1, 1},          {1, 0, kCtrl, 0, 10},  // loop, Shift for the edge
      {0, 1, 0, 0, 1},       {0, 1, kCtrl, 1, 10},          {0, 1, kShift, 0, 1},  // edge, Ctrl for the loop
      {0, 0, kShift, 1, 10}, {0, 0, kShift | kCtrl, 1, 10},                        // edge, Shift for the loop
      {2, 0, 0, 0, 1},       {2, 0, kShift, 1, 1},          {-1, 1, kCtrl, 1, 1},  // always the edge
      {1, 2, kShift, 0, 10}, {0, 7, kCtrl | kShift, 0, 1},                         // no key counts
  };
  for (const Case& c : cases) {
    settings_->SetInt32(kToolSelectionMode, c.mode);
    settings_->SetInt32(kToolModifierKey, c.key);
    editor_.MoveCursor(view_, 120.0, 50.0, 0);  // outside: clears
    // Starting from zero proves that the count below comes from this hover and not from the case
    // before.
    ASSERT_EQ(CandidateEdges(), 0);
    EXPECT_TRUE(Hover(c.qualifiers));
    EXPECT_EQ(tool_->GetModifierHeld(), c.held) << c.mode << " " << c.key << " " << c.qualifiers;
    EXPECT_EQ(CandidateEdges(), c.edges) << c.mode << " " << c.key << " " << c.qualifiers;
  }
}

TEST_F(ToolTest, TheFrameEndsBeforeWidthAndHeight) {
  struct Case {
    Float x, y;
    bool inside;
  };
  // At 119 the border edge x = 110 is 9.5 pixels away, within the radius of 10.
  const Case cases[] = {{119.0, 50.0, true},  {120.0, 50.0, false}, {50.0, 119.0, true},
                        {50.0, 120.0, false}, {-0.5, 50.0, false},  {50.0, -1.0, false}};
  // Each case starts with the 10 edges of row 3 as candidates, so a position outside the frame has
  // something to clear.
  for (const Case& c : cases) {
    ASSERT_TRUE(Hover());
    ASSERT_EQ(CandidateEdges(), 10);
    // Read after the first hover, whose own redraw must not count.
    const host::Int64 draws = DrawCount();
    EXPECT_TRUE(editor_.MoveCursor(view_, c.x, c.y, 0));
    EXPECT_EQ(CandidateEdges() > 0, c.inside) << c.x << ", " << c.y;
    // A redraw follows only a pick.
    EXPECT_EQ(DrawCount(), draws + (c.inside ? 1 : 0)) << c.x << ", " << c.y;
    // The position is stored even when it lies outside the frame and nothing is picked.
    EXPECT_EQ(tool_->GetMouseX(), c.x);
    EXPECT_EQ(tool_->GetMouseY(), c.y);
  }
}

TEST_F(ToolTest, LeavingTheWindowKeepsTheCandidatesAndHidesTheCircle) {
  settings_->SetBool(kToolShowSearchRadius, true);
  // With the small radius, (115, 5) is about 5 pixels from the nearest borders at x = 110 and y =
  // 10, so no candidate can account for highlighted pixels there.
  settings_->SetFloat(kToolSearchRadius, 3.0);
  // Near the top-right corner, over no edge within 3 pixels: only the circle shows.
  ASSERT_TRUE(editor_.MoveCursor(view_, 115.0, 5.0, 0));
  EXPECT_EQ(CandidateEdges(), 0);
  EXPECT_GT(HighlightPixels(view_->GetImage(), 110, 0, 119, 10), 0);

  // Over row 3 the circle shows below the line too; once the cursor left, only the candidates do.
  ASSERT_TRUE(editor_.MoveCursor(view_, 45.0, 81.0, 0));
  ASSERT_EQ(CandidateEdges(), 10);
  // Row 3 is drawn at y = 80, while a circle of radius 3 around y = 81 reaches down to about 84.
  // Rows 83 to 86 therefore catch the circle and miss the candidate line.
  EXPECT_GT(HighlightPixels(view_->GetImage(), 42, 83, 49, 86), 0);
  EXPECT_TRUE(editor_.RemoveCursor(view_));
  // -1 in both coordinates marks that no cursor is in the window.
  EXPECT_EQ(tool_->GetMouseX(), -1.0);
  EXPECT_EQ(tool_->GetMouseY(), -1.0);
  EXPECT_EQ(CandidateEdges(), 10);
  // Redrawn explicitly, so that the pixels checked next show the state after the cursor left.
  ASSERT_TRUE(editor_.RedrawViews(host::kRedrawActiveNow));
  EXPECT_TRUE(IsHighlight(view_->GetImage(), 45, 80));
  EXPECT_EQ(HighlightPixels(view_->GetImage(), 42, 83, 49, 86), 0);
}

TEST_F(ToolTest, BubbleHelpIsTheToolName) {
  // The strings must be loaded before the cursor moves, since that call fills in the help text.
  GetResources().SetPath(std::string(PLENVORA_SOURCE_DIR) + "/resources");
  ASSERT_TRUE(GetResources().LoadStrings());
  std::string help;
  ASSERT_TRUE(editor_.MoveCursor(view_, 45.0, 81.0, 0, &help));
  EXPECT_EQ(help, GetResources().GetString(kToolNameString));
  // Rules out that the comparison above passed with two empty strings.
  EXPECT_FALSE(help.empty());
}

TEST_F(ToolTest, FailedPickingIsReportedAndRedraws) {
  // Makes one pick initialisation fail; the second hover below succeeds without any reset.
  editor_.FailViewportSelectInit(1);
  const host::Int64 draws = DrawCount();
  EXPECT_TRUE(Hover());
  EXPECT_EQ(app_.GetConsole(), std::vector<std::string>{"Failed ViewportSelect Init"});
  // The view is redrawn although the pick failed, unlike a move outside the frame, which draws
  // nothing.
  EXPECT_EQ(DrawCount(), draws + 1);
  EXPECT_EQ(CandidateEdges(), 0);
  // The next pick works again.
  EXPECT_TRUE(Hover());
  EXPECT_EQ(CandidateEdges(), 10);
  EXPECT_EQ(app_.GetConsole().size(), 1u);
}

TEST_F(ToolTest, LeftClicksApplyAndAClickOverNothingRemovesEverySeam) {
  ASSERT_TRUE(Hover());
  // Copied before the click, because applying the candidates empties their list.
  const Edges loop = EdgeNumbersOf(tool_->GetCandidateSelection().GetCandidates().at(0).edges);
  ASSERT_EQ(loop.size(), 10u);
  // Other buttons do nothing.
  EXPECT_TRUE(editor_.Click(view_, 45.0, 81.0, host::kButtonRight, 0));
  EXPECT_TRUE(grid_->GetEdgeSelection().IsEmpty());
  EXPECT_TRUE(editor_.Click(view_, 45.0, 81.0, host::kButtonLeft, 0));
  EXPECT_EQ(SelectedEdges(*grid_), loop);
  EXPECT_EQ(ToolSeams(), loop);
  EXPECT_EQ(CandidateEdges(), 0);

  // Hovering the seam now offers its removal; a click where nothing is picked clears all instead.
  ASSERT_TRUE(Hover());
  ASSERT_EQ(CandidateEdges(), 10);
  // This point is inside the frame but 9 pixels right of and 9 below the grid corner at (110,
  // 110). That is about 12.7 pixels away, beyond the default radius of 10, so nothing is picked.
  ASSERT_TRUE(editor_.MoveCursor(view_, 119.0, 119.0, 0));
  EXPECT_EQ(CandidateEdges(), 0);
  EXPECT_TRUE(editor_.Click(view_, 119.0, 119.0, host::kButtonLeft, 0));
  EXPECT_TRUE(grid_->GetEdgeSelection().IsEmpty());
  EXPECT_TRUE(ToolSeams().empty());
}

TEST_F(ToolTest, StateNeedsAnEditingModeAndOnePolygonObject) {
  host::PolygonObject* other = Insert(support::Grid(2, 2));
  // Not a null pointer but a plain object without polygons. Next to the grid it does not disturb
  // the count of polygon objects; alone it leaves the tool disabled.
  host::BaseObject* null = doc_->InsertObject(std::make_unique<host::BaseObject>());
  struct Case {
    Int32 mode;
    std::vector<host::BaseObject*> active;
    bool enabled;
  };
  const Case cases[] = {
      {host::kModePoints, {grid_}, true},
      {host::kModeEdges, {grid_}, true},
      {host::kModePolygons, {grid_}, true},
      {host::kModeUvPoints, {grid_}, true},
      {host::kModeUvPolygons, {grid_}, true},
      {host::kModeModel, {grid_}, false},
      {8, {grid_}, false},
      {host::kModeEdges, {}, false},
      {host::kModeEdges, {grid_, other}, false},
      {host::kModeEdges, {null, grid_}, true},
      {host::kModeEdges, {null}, false},
  };
  for (const Case& c : cases) {
    doc_->SetMode(c.mode);
    // Empties the active list first, since AddActiveObject adds to it and objects from earlier
    // cases would pile up.
    doc_->SetActiveObject(nullptr);
    for (host::BaseObject* o : c.active) doc_->AddActiveObject(o);
    EXPECT_EQ(tool_->GetState(doc_), c.enabled ? host::kCommandEnabled : 0)
        << c.mode << " with " << c.active.size() << " active";
  }
  EXPECT_EQ(tool_->GetState(nullptr), 0);
}

TEST_F(ToolTest, CandidatesDrawInThePassTheSettingChooses) {
  ASSERT_TRUE(Hover());
  struct Case {
    bool extraPasses;
    Int32 flags;
    bool drawn;
  };
  // With the setting off, candidates show for flags 0 and not for 2; with it on, they show for 1
  // and 2 and not for 0.
  const Case cases[] = {{false, 0, true}, {false, 2, false}, {true, 0, false}, {true, 2, true}, {true, 1, true}};
  for (const Case& c : cases) {
    settings_->SetBool(kToolCandidatesInExtraPasses, c.extraPasses);
    // Wipes the highlight left by the previous case, which would otherwise count as drawn.
    view_->DrawBackground();
    // The return value is the same whether or not the candidates are drawn in this pass.
    EXPECT_EQ(tool_->Draw(doc_, *settings_, view_, nullptr, nullptr, c.flags), 3);
    EXPECT_EQ(IsHighlight(view_->GetImage(), 45, 80), c.drawn) << c.extraPasses << " " << c.flags;
  }
}

TEST_F(ToolTest, MessagesReloadTheSeamsAfterUndoAndAnotherActiveObject) {
  EXPECT_TRUE(tool_->Message(nullptr, *settings_, host::kMsgDocumentInfo, nullptr));
  EXPECT_EQ(app_.GetConsole(), std::vector<std::string>{"Plenvora::Message -> no doc, skip"});
  EXPECT_FALSE(tool_->Message(doc_, *settings_, host::kMsgDocumentInfo, nullptr));

  // Another object becomes active: the watcher's 604 reloads from it, and the candidates grown on
  // the grid are no longer drawn.
  ASSERT_TRUE(Hover());
  // Same shape and place as the grid, so candidates wrongly drawn for it would show at the same
  // pixel (45, 80).
  host::PolygonObject* other = Insert(support::Grid(10, 10, 100.0, 100.0));
  host::Selection edges;
  edges.Select(0);
  other->SetEdgeSelection(edges);
  doc_->SetActiveObject(other);
  view_->DrawBackground();
  // Drawn before the change message is sent, so the tool has to notice by itself that its
  // candidates belong to another object.
  tool_->Draw(doc_, *settings_, view_, nullptr, nullptr, 0);
  EXPECT_FALSE(IsHighlight(view_->GetImage(), 45, 80));
  app_.ClearPostedEvents();
  EXPECT_TRUE(plugin_->Message(host::kMsgDocumentChanged));
  ASSERT_EQ(ToolSeams().size(), 1u);
  EXPECT_EQ(app_.GetPostedEvents(), (std::vector<host::Application::SpecialEvent>{{kPluginChangeEvent, 0, 0}}));
  EXPECT_EQ(CandidateEdges(), 0);
  // The same object again: nothing to reload.
  app_.ClearPostedEvents();
  EXPECT_TRUE(plugin_->Message(host::kMsgDocumentChanged));
  EXPECT_TRUE(app_.GetPostedEvents().empty());

  // Undo of a seam click: the seam set follows the restored selection.
  ASSERT_TRUE(editor_.MoveCursor(view_, 45.0, 81.0, 0));
  ASSERT_TRUE(editor_.Click(view_, 45.0, 81.0, host::kButtonLeft, 0));
  // The one edge selected above plus the 10 of the row 3 loop, which does not contain it.
  ASSERT_EQ(ToolSeams().size(), 11u);
  ASSERT_TRUE(doc_->DoUndo());
  // No message is sent by hand here: DoUndo alone has to bring the seam set back in line.
  EXPECT_EQ(ToolSeams(), SelectedEdges(*other));
  EXPECT_EQ(ToolSeams().size(), 1u);
  ASSERT_TRUE(doc_->DoRedo());
  EXPECT_EQ(ToolSeams().size(), 11u);

  // No active object: the seam set empties and cursor updates leave the position alone.
  doc_->SetActiveObject(nullptr);
  EXPECT_TRUE(plugin_->Message(host::kMsgDocumentChanged));
  EXPECT_TRUE(ToolSeams().empty());
  // Resets the position to -1, so the check below can tell that the next move, though it returns
  // true, stored nothing.
  editor_.RemoveCursor(view_);
  EXPECT_TRUE(editor_.MoveCursor(view_, 45.0, 81.0, 0));
  EXPECT_EQ(tool_->GetMouseX(), -1.0);
}

// From the cursor over a rendered torus to islands in its seam tag, and back with undo.
TEST(SeamToolScenario, LoopsClickedOnATorusCutItIntoIslandsAndUndoRestoresThem) {
  constexpr int kAround = 24;
  constexpr int kTube = 12;
  host::Application app;
  host::Editor editor(app);
  ASSERT_TRUE(test::RegisterSeamPlugins(app));
  ASSERT_TRUE(
      app.GetPlugins().RegisterTool(kSeamToolId, "Plenvora", 0, nullptr, "Plenvora", std::make_unique<Plenvora>()));
  auto* tool = static_cast<Plenvora*>(app.GetPlugins().Find(kSeamToolId, host::PluginKind::kTool)->GetToolData());
  host::Document* doc = app.GetActiveDocument();
  doc->SetMode(host::kModeEdges);
  host::PolygonObject* torus = test::InsertObject(*doc, support::Torus(kAround, kTube));
  ASSERT_NE(torus, nullptr);
  doc->SetActiveObject(torus);
  // The tag type comes from RegisterSeamPlugins, so allocating it has to follow that call.
  ASSERT_NE(doc->InsertTag(torus, app.GetPlugins().AllocTag(kSeamTagId)), nullptr);
  host::View* view = editor.AddView(640, 400);
  ASSERT_TRUE(view->GetCamera().FrameBox({-1.35, -1.35, -0.35}, {1.35, 1.35, 0.35}, {0.0, 0.0, -1.0}));
  ASSERT_TRUE(editor.ActivateTool(kSeamToolId));
  // The watcher takes the active object as its reference.
  host::NotifyDocumentChanged();
  // The notification is only queued; processing the events delivers it. Without this step the
  // first click would merely set the watcher's reference and the tag would miss that change.
  app.ProcessEvents();
  ASSERT_EQ(test::StoredIslands(*torus).size(), 1u);

  // The edge of polygon (i, 2) around the tube, near its top: from point (i + 1, 2) to (i + 1, 3).
  // Its loop is the ring of the tube at i + 1.
  auto clickLoop = [&](int i) {
    // Points are stored ring by ring, kTube to a ring: for i = 2 the edge joins points 38 and 39.
    // The index does not wrap, so i + 1 must stay below kAround. A failed ASSERT leaves just this
    // lambda, not the test.
    const host::Vector* p = torus->GetPointR();
    const host::Vector mid = (p[(i + 1) * kTube + 2] + p[(i + 1) * kTube + 3]) * 0.5;
    host::ScreenPoint s;
    ASSERT_TRUE(view->GetCamera().WorldToScreen(torus->GetGlobalMatrix() * mid, s));
    ASSERT_TRUE(editor.MoveCursor(view, s.x, s.y, 0));
    const auto& candidates = tool->GetCandidateSelection().GetCandidates();
    ASSERT_EQ(candidates.size(), 1u);
    ASSERT_EQ(candidates[0].edges.size(), size_t(kTube));
    for (const SeamEdgeRecord& r : candidates[0].edges) {
      // Integer division turns a point index into its ring: 38 / 12 = 3, which is i + 1 for i = 2.
      EXPECT_EQ(r.firstPoint / kTube, i + 1);
      EXPECT_EQ(r.secondPoint / kTube, i + 1);
    }
    // The redraw inside the cursor update drew the loop under the cursor.
    EXPECT_TRUE(IsHighlight(view->GetImage(), static_cast<int>(s.x), static_cast<int>(s.y)));
    ASSERT_TRUE(editor.Click(view, s.x, s.y, host::kButtonLeft, 0));
    // The click has changed the selection and the tool's seam set; the seam tag follows when the
    // watcher handles the queued event.
    app.ProcessEvents();
  };

  clickLoop(2);
  const Edges first = SelectedEdges(*torus);
  ASSERT_EQ(first.size(), size_t(kTube));
  EXPECT_EQ(test::StoredSeams(*torus), first);
  EXPECT_EQ(test::StoredIslands(*torus).size(), 1u);  // one cut leaves a torus in one piece

  // Cuts ring 15, 12 rings from the first cut at ring 3. That halves the 24 segments, so each
  // island gets 24 * 12 / 2 = 144 polygons.
  clickLoop(14);
  EXPECT_EQ(SelectedEdges(*torus).size(), size_t(2 * kTube));
  EXPECT_EQ(test::StoredSeams(*torus), SelectedEdges(*torus));
  std::map<Int32, std::set<Int32>> islands = test::StoredIslands(*torus);
  ASSERT_EQ(islands.size(), 2u);
  for (const auto& [key, polygons] : islands) EXPECT_EQ(polygons.size(), size_t(kAround * kTube / 2)) << key;

  // Undo reaches the tool through the document information message.
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(SelectedEdges(*torus), first);
  EXPECT_EQ(EdgeNumbersOf(tool->GetCandidateSelection().GetSeams()->GetEdges()), first);
  // The selection and the tool's seam set are already restored at this point, but the tag still
  // needs the notification and a round of events.
  host::NotifyDocumentChanged();
  app.ProcessEvents();
  EXPECT_EQ(test::StoredSeams(*torus), first);
  EXPECT_EQ(test::StoredIslands(*torus).size(), 1u);
}

}  // namespace
}  // namespace plenvora
