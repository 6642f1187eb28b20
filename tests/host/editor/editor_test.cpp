#include "host/editor/editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/gui/windows.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

// Scene hooks are made through plain allocator functions, so they report through one log per test.
std::vector<std::string>* gLog = nullptr;
// Does nothing while no log is set, so a probe called outside a running fixture test, such as
// during its destruction, writes nowhere.
void Log(const std::string& line) {
  if (gLog != nullptr) gLog->push_back(line);
}

// Logs each Draw with its pass and what it finds in the view; then leaves state behind on purpose.
class ProbeHook : public SceneHookData {
 public:
  explicit ProbeHook(std::string name) : name_(std::move(name)) {}
  bool Draw(BaseSceneHook* node, Document* document, View* view, DrawHelp* drawHelp, ThreadHandle* thread,
            Int32 flags) override {
    // Both checks add text to the log line only on failure. A correct call logs just "high 1", so
    // an exact comparison of the log also proves the arguments and the draw state.
    bool args = node == Get() && document == GetActiveDocument() && drawHelp != nullptr &&
                drawHelp->document == document && thread == nullptr && view->GetDrawPass() == flags;
    // The draw state any hook should find: identity matrix, opaque, line width 1.
    bool fresh = view->GetMatrix() == Matrix{} && view->GetTransparency() == 0 &&
                 view->GetDrawParameter(kDrawParameterLineWidth) == 1.0;
    Log(name_ + " " + std::to_string(flags) + (args ? "" : " bad args") + (fresh ? "" : " stale state"));
    // The changed matrix, transparency and line width would show up as "stale state" or "stale" in
    // the next hook or tool pass if the caller did not restore the view between calls.
    Matrix moved;
    moved.off = {1.0, 2.0, 3.0};
    view->SetMatrix(moved, 6);
    view->SetTransparency(-100);
    view->SetDrawParameter(kDrawParameterLineWidth, 5.0);
    return true;
  }

 private:
  std::string name_;
};
// A plain function cannot capture a name, so each hook name needs an allocator of its own.
std::unique_ptr<NodeData> AllocHighHook() {
  return std::make_unique<ProbeHook>("high");
}
std::unique_ptr<NodeData> AllocLowHook() {
  return std::make_unique<ProbeHook>("low");
}

// A tool that records every hook call with the container entries it was given.
class ProbeTool : public ToolData {
 public:
  bool InitTool(Document*, DataContainer& settings, ThreadHandle*) override {
    // Entry 1 is set to 7 by InitDefaultSettings, so "init 7" in the log proves that the defaults
    // were in the container before activation.
    Log("init " + std::to_string(settings.GetInt32(1)));
    return initResult;
  }
  void FreeTool(Document*, DataContainer&) override { Log("free"); }
  void InitDefaultSettings(Document*, DataContainer& settings) override {
    ++defaults;
    settings.SetInt32(1, 7);
  }
  Int32 GetState(Document*) override { return state; }
  // Reads the qualifier with a default of -1, so a call without that entry logs "q-1" and differs
  // from one with no keys held, "q0".
  bool GetCursorInfo(Document* document, DataContainer&, View* view, Float x, Float y, DataContainer& result) override {
    Log("cursor " + std::to_string(result.GetId()) + " q" + std::to_string(result.GetInt32(kInputQualifier, -1)) + " " +
        std::to_string(static_cast<Int32>(x)) + "," + std::to_string(static_cast<Int32>(y)) +
        (document == GetActiveDocument() && view != nullptr ? "" : " bad args"));
    result.SetString(kBubbleHelp, "Probe");
    if (redrawOnCursor) {
      // The size is taken after the cursor line was logged, so the difference counts just the
      // lines that the redraw adds before it returns.
      const std::size_t before = gLog->size();
      RedrawViews(kRedrawActiveNow);
      drawnDuringCursor = static_cast<Int32>(gLog->size() - before);
    }
    return true;
  }
  bool MouseInput(Document*, DataContainer&, View*, EditorWindow* window, const DataContainer& msg) override {
    Log("mouse " + std::to_string(msg.GetId()) + " c" + std::to_string(msg.GetInt32(kInputChannel)) + " " +
        std::to_string(static_cast<Int32>(msg.GetFloat(kInputX))) + "," +
        std::to_string(static_cast<Int32>(msg.GetFloat(kInputY))) + " q" +
        std::to_string(msg.GetInt32(kInputQualifier)) + (window != nullptr ? "" : " no window"));
    return true;
  }
  bool KeyboardInput(Document*, DataContainer&, View*, EditorWindow*, const DataContainer& msg) override {
    Log("key " + std::to_string(msg.GetId()) + " k" + std::to_string(msg.GetInt32(kInputKey)) + " q" +
        std::to_string(msg.GetInt32(kInputQualifier)));
    // PressKey is expected to hand this false back to its caller, while the mouse and cursor hooks
    // answer true.
    return false;
  }
  Int32 Draw(Document*, DataContainer&, View* view, DrawHelp*, ThreadHandle*, Int32 flags) override {
    Log("tool " + std::to_string(flags) + (view->GetDrawParameter(kDrawParameterLineWidth) == 1.0 ? "" : " stale"));
    // Asks for a redraw from within a redraw; if the editor drew at once, this call would come
    // back here without end.
    if (redrawInDraw) RedrawViews(kRedrawActiveNow);
    return kToolDrawHandles | kToolDrawAxis;
  }

  bool initResult = true;
  Int32 state = kCommandEnabled;
  Int32 defaults = 0;
  bool redrawOnCursor = false;
  // Stays -1 until a redraw has been measured, which keeps "never redrawn" apart from "redrawn,
  // but nothing logged".
  Int32 drawnDuringCursor = -1;
  bool redrawInDraw = false;
};

constexpr Int32 kToolId = 1038468;
constexpr Int32 kOtherToolId = 1038470;

// Members are destroyed in reverse order: the editor goes before the application it refers to, and
// the log goes last. TearDown has cleared gLog by then.
struct EditorFixture : ::testing::Test {
  std::vector<std::string> log;
  Application app;
  Editor editor{app};
  ProbeTool* tool = nullptr;
  ProbeTool* other = nullptr;
  PolygonObject* object = nullptr;
  View* view = nullptr;

  void SetUp() override {
    gLog = &log;
    auto probe = std::make_unique<ProbeTool>();
    // Registration takes over the unique_ptr, so the plain pointer must be fetched before the
    // move. It lets a test change the tool's answers later.
    tool = probe.get();
    ASSERT_TRUE(RegisterToolPlugin(kToolId, "probe", 0, nullptr, "", std::move(probe)));
    auto second = std::make_unique<ProbeTool>();
    other = second.get();
    ASSERT_TRUE(RegisterToolPlugin(kOtherToolId, "other", 0, nullptr, "", std::move(second)));
    // A 4 x 4 grid over [-1, 1]^2 filling the middle of a 64 x 64 view.
    support::Mesh grid = support::Grid(4, 4, 2.0, 2.0);
    for (Vector& p : grid.points) p -= Vector{1.0, 1.0, 0.0};
    Document* doc = app.GetActiveDocument();
    object = static_cast<PolygonObject*>(doc->InsertObject(PolygonObject::Create(grid.points, grid.polygons)));
    ASSERT_NE(object, nullptr);
    doc->SetActiveObject(object);
    view = editor.AddView(64, 64);
    ASSERT_NE(view, nullptr);
    Matrix camera;
    // The grid lies at z = 0, so a camera at z = -10 gives it a depth of 10.
    camera.off = {0.0, 0.0, -10.0};
    ASSERT_TRUE(view->GetCamera().SetMatrix(camera));
    // Four units across 64 pixels make 16 pixels a unit; the grid, 2 units wide, covers 32 pixels
    // around the middle.
    ASSERT_TRUE(view->GetCamera().SetOrthographic(4.0));
  }
  void TearDown() override { gLog = nullptr; }
};

TEST_F(EditorFixture, DocumentDrawsObjectsThenHooksByPriorityThenToolPasses) {
  // The hook with the lower priority is registered first, so an order taken from registration
  // would fail the comparison below.
  ASSERT_TRUE(RegisterSceneHookPlugin(500, "low", 0, AllocLowHook, 10, 0));
  ASSERT_TRUE(RegisterSceneHookPlugin(501, "high", 0, AllocHighHook, 5000, 0));
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  log.clear();

  ASSERT_TRUE(editor.RedrawViews(kRedrawNow));
  EXPECT_EQ(log, (std::vector<std::string>{"high 1", "low 1", "tool 0", "high 2", "low 2", "tool 2"}));
  EXPECT_EQ(editor.GetWindow(view)->GetDrawCount(), 1);

  // The grid covers the middle (pixels 16 .. 47) and is shaded grey; the corner keeps the background.
  const Image& image = view->GetImage();
  const Rgba centre = image.At(32, 32);
  const Rgba corner = image.At(2, 2);
  EXPECT_EQ(centre.r, centre.g);
  EXPECT_EQ(centre.g, centre.b);
  EXPECT_GT(centre.r, corner.r + 40);
  EXPECT_NEAR(view->GetDepth(32, 32), 10.0, 1e-6);
  // A pixel that nothing was drawn to keeps an infinite depth.
  EXPECT_TRUE(std::isinf(view->GetDepth(2, 2)));
}

// The host's own object display: the wireframe on every side, and the active object's selection
// in the document's mode only (the seams stay visible while the seam tool edits them in edges mode).
TEST_F(EditorFixture, TheActiveObjectsSelectionShowsInItsModeOverTheWireframe) {
  Document* doc = app.GetActiveDocument();
  const Vector* points = object->GetPointR();
  const Polygon& polygon = object->GetPolygonR()[5];  // an inner cell
  // The middle of the side from b to c, which is the edge selected below; the side from d to a
  // serves later as the unselected one.
  const Vector edgeMiddle = (points[polygon.b] + points[polygon.c]) * 0.5;
  const Vector corner = points[polygon.c];
  const Vector centre = (points[polygon.a] + points[polygon.b] + points[polygon.c] + points[polygon.d]) * 0.25;
  auto pixel = [&](const Vector& world) {
    ScreenPoint s;
    EXPECT_TRUE(view->GetCamera().WorldToScreen(world, s));
    return view->GetImage().Get(static_cast<Int32>(s.x), static_cast<Int32>(s.y));
  };
  // A one-pixel line on a pixel boundary lands on either side of it.
  auto darkest = [&](const Vector& world) {
    // Takes the lowest red value of the 3 x 3 pixels around the point. For example, world x = 0
    // projects to screen x = 32, the border of columns 31 and 32, and the line may fill either.
    ScreenPoint s;
    EXPECT_TRUE(view->GetCamera().WorldToScreen(world, s));
    Int32 dark = 255;
    for (Int32 dy = -1; dy <= 1; ++dy)
      for (Int32 dx = -1; dx <= 1; ++dx)
        dark = std::min<Int32>(dark, view->GetImage().Get(static_cast<Int32>(s.x) + dx, static_cast<Int32>(s.y) + dy).r);
    return dark;
  };
  auto draw = [&](Int32 mode) {
    // The mode is set before drawing because it decides which selection shows. DrawDocument is
    // called directly, so the editor's pending redraws play no part.
    doc->SetMode(mode);
    DrawDocument(*doc, *view);
  };
  auto isSelection = [](Rgba p) { return p.r < 60 && p.g > 170 && p.b > 200; };
  // The shaded surface is grey, with red equal to blue, so a clear excess of blue can only come
  // from the face selection.
  auto tinted = [](Rgba p) { return p.b > p.r + 40; };

  draw(kModeEdges);
  // Taken before anything is selected; later comparisons use this grey as their reference.
  const Rgba surface = pixel(centre);
  EXPECT_LT(darkest(edgeMiddle) + 40, surface.r);  // the wire is drawn

  Selection edge, point, face;
  // An edge index is four times the polygon plus the side: 4 * 5 + 1 = 21 is side 1 of polygon 5,
  // from b to c.
  edge.Select(4 * 5 + 1);
  point.Select(polygon.c);
  face.Select(5);
  // All three selections are set together and stay set, so what shows in each case below depends
  // on the mode alone.
  object->SetEdgeSelection(edge);
  object->SetPointSelection(point);
  object->SetPolygonSelection(face);
  struct Case {
    Int32 mode;
    bool edgeShows, pointShows, faceShows;
  };
  for (const Case& c : {Case{kModeEdges, true, false, false}, Case{kModePoints, false, true, false},
                        Case{kModePolygons, false, false, true}, Case{kModeModel, false, false, false}}) {
    SCOPED_TRACE(c.mode);
    draw(c.mode);
    EXPECT_EQ(isSelection(pixel(edgeMiddle)), c.edgeShows);
    EXPECT_EQ(isSelection(pixel(corner)), c.pointShows || c.edgeShows);  // the selected edge ends there
    EXPECT_EQ(tinted(pixel(centre)), c.faceShows);
  }

  // Without the wireframe an unselected side between two cells is plain surface.
  const Vector unselectedMiddle = (points[polygon.d] + points[polygon.a]) * 0.5;
  // The loop ended in model mode, so edges mode is drawn again before looking at the side without
  // a selection.
  draw(kModeEdges);
  EXPECT_LT(darkest(unselectedMiddle) + 40, surface.r);
  DisplayOptions plain;
  plain.wireframe = false;
  DrawDocument(*doc, *view, plain);
  // An exact match is possible because the grid is flat and shaded in one grey.
  EXPECT_EQ(darkest(unselectedMiddle), surface.r);

  // A wire denser than a line every few pixels is left out: the surface stays its own grey.
  support::Mesh dense = support::Grid(64, 64, 2.0, 2.0);
  for (Vector& p : dense.points) p -= Vector{1.0, 1.0, 0.0};
  doc->SetActiveObject(doc->InsertObject(PolygonObject::Create(dense.points, dense.polygons)));
  draw(kModeEdges);
  EXPECT_EQ(pixel(centre), surface);
}

TEST_F(EditorFixture, DocumentWithoutToolDrawsHooksOnly) {
  ASSERT_TRUE(RegisterSceneHookPlugin(500, "low", 0, AllocLowHook, 10, 0));
  DrawDocument(*app.GetActiveDocument(), *view);
  EXPECT_EQ(log, (std::vector<std::string>{"low 1", "low 2"}));
}

TEST_F(EditorFixture, ActivationRunsDefaultsOnceInitAndFree) {
  EXPECT_EQ(tool->defaults, 1);  // at registration
  Document* doc = app.GetActiveDocument();
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  EXPECT_EQ(doc->GetActiveToolId(), kToolId);
  ASSERT_TRUE(editor.ActivateTool(kOtherToolId));
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  // The old tool is freed before the new one is initialised, and coming back to a tool runs
  // InitTool again but not its defaults.
  EXPECT_EQ(log, (std::vector<std::string>{"init 7", "free", "init 7", "free", "init 7"}));
  EXPECT_EQ(tool->defaults, 1);
  EXPECT_EQ(other->defaults, 1);

  // A greyed-out tool, an unknown id: refused, the current tool stays and is not freed.
  log.clear();
  // Without kCommandEnabled the tool is refused before the current one is touched, which is why
  // the log stays empty.
  other->state = 0;
  EXPECT_FALSE(editor.ActivateTool(kOtherToolId));
  EXPECT_FALSE(editor.ActivateTool(424242));
  EXPECT_EQ(doc->GetActiveToolId(), kToolId);
  EXPECT_TRUE(log.empty());

  // InitTool failing leaves no tool.
  other->state = kCommandEnabled;
  other->initResult = false;
  EXPECT_FALSE(editor.ActivateTool(kOtherToolId));
  // Unlike the refusals above, a failure in InitTool does not bring the former tool back; id 0
  // stands for no tool.
  EXPECT_EQ(doc->GetActiveToolId(), 0);
}

TEST_F(EditorFixture, InputReachesToolWithItsEntries) {
  View* second = editor.AddView(32, 32);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(editor.MoveCursor(view, 1.0, 1.0, 0));  // no tool yet
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  log.clear();

  std::string help;
  // The qualifiers are bits: shift is 1 and ctrl is 2, so both together are logged as "q3".
  EXPECT_TRUE(editor.MoveCursor(view, 12.0, 30.0, kQualifierShift | kQualifierCtrl, &help));
  EXPECT_EQ(help, "Probe");
  // The help string is optional; a caller who does not want it leaves the pointer out.
  EXPECT_TRUE(editor.MoveCursor(view, 5.0, 6.0, kQualifierCtrl));
  // Reaches the tool through GetCursorInfo as well, marked by the id of the result container and
  // without a qualifier entry.
  EXPECT_TRUE(editor.RemoveCursor(view));
  EXPECT_TRUE(editor.Click(view, 3.0, 4.0, kButtonLeft, kQualifierShift));
  EXPECT_TRUE(editor.Click(view, 3.0, 4.0, kButtonRight, 0));
  EXPECT_EQ(editor.GetActiveView(), view);
  EXPECT_TRUE(editor.Click(second, 3.0, 4.0, kButtonMiddle, 0));
  EXPECT_EQ(editor.GetActiveView(), second);  // a press makes its view the active one
  EXPECT_FALSE(editor.PressKey(view, 'a', kQualifierCtrl));

  const std::string removed = std::to_string(kCursorRemoved);
  // The channel tells the button: 1 for left, 2 for right, 3 for middle. The key is logged as its
  // character code, 97 for 'a'.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "cursor 0 q3 12,30",
                     "cursor 0 q2 5,6",
                     "cursor " + removed + " q-1 -1,-1",
                     "mouse 1 c1 3,4 q1",
                     "mouse 1 c2 3,4 q0",
                     "mouse 1 c3 3,4 q0",
                     "key 2 k97 q2",
                 }));

  // A view that is not the editor's reaches nothing.
  log.clear();
  View stray(16, 16);
  EXPECT_FALSE(editor.MoveCursor(&stray, 1.0, 1.0, 0));
  EXPECT_FALSE(editor.Click(&stray, 1.0, 1.0, kButtonLeft, 0));
  EXPECT_FALSE(editor.Click(nullptr, 1.0, 1.0, kButtonLeft, 0));
  EXPECT_TRUE(log.empty());
}

TEST_F(EditorFixture, ActiveViewRedrawsSynchronouslyInsideTheCursorHook) {
  View* second = editor.AddView(32, 32);
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  tool->redrawOnCursor = true;
  log.clear();
  ASSERT_TRUE(editor.MoveCursor(view, 10.0, 10.0, 0));
  // No scene hook is registered here, so the two lines are "tool 0" and "tool 2".
  EXPECT_EQ(tool->drawnDuringCursor, 2);  // both tool passes ran before RedrawViews returned
  EXPECT_EQ(editor.GetWindow(view)->GetDrawCount(), 1);
  // The request covers the active view alone; the second view is not drawn.
  EXPECT_EQ(editor.GetWindow(second)->GetDrawCount(), 0);
  EXPECT_EQ(GetActiveView(), view);
}

TEST_F(EditorFixture, RedrawWithoutNowWaitsForPendingDraw) {
  View* second = editor.AddView(32, 32);
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  log.clear();
  ASSERT_TRUE(RedrawViews(0));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(editor.GetWindow(view)->IsRedrawPending());
  EXPECT_TRUE(editor.GetWindow(second)->IsRedrawPending());
  // Returns how many views it drew and clears their requests, so the second call finds none.
  EXPECT_EQ(editor.DrawPendingViews(), 2);
  EXPECT_EQ(editor.DrawPendingViews(), 0);
  EXPECT_EQ(editor.GetWindow(second)->GetDrawCount(), 1);

  ASSERT_TRUE(RedrawViews(kRedrawActiveOnly));
  EXPECT_TRUE(editor.GetWindow(view)->IsRedrawPending());
  EXPECT_FALSE(editor.GetWindow(second)->IsRedrawPending());

  // Held (work on another thread), a redraw at once waits too.
  ASSERT_EQ(editor.DrawPendingViews(), 1);
  editor.HoldDrawing(true);
  log.clear();
  ASSERT_TRUE(RedrawViews(kRedrawActiveNow));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(editor.GetWindow(view)->IsRedrawPending());
  // Releasing the hold does not draw by itself; the request is still there for DrawPendingViews to
  // carry out.
  editor.HoldDrawing(false);

  // A tool asking for a redraw from its Draw hook is not drawn into itself: the request waits.
  ASSERT_EQ(editor.DrawPendingViews(), 1);
  tool->redrawInDraw = true;
  log.clear();
  ASSERT_TRUE(RedrawViews(kRedrawActiveNow));
  // One pair of passes shows that the requests made from inside Draw started no second drawing;
  // they leave the view pending instead.
  EXPECT_EQ(log, (std::vector<std::string>{"tool 0", "tool 2"}));
  EXPECT_TRUE(editor.GetWindow(view)->IsRedrawPending());
}

// A back end that keeps one part, as a display with a graphics card does; every other call is
// dropped.
class KeepingBackend : public ViewBackend {
 public:
  void BeginDraw(const View&) override {}
  void EndDraw(const View&) override {}
  void Clear(const View&, const Vector&) override {}
  void DrawBackground(const View&, const Vector&, const Vector&) override {}
  void DrawPolygon(const View&, const Vector*, const Vector*, bool) override {}
  void DrawLine(const View&, const Vector&, const Vector&, Int32) override {}
  void DrawPoints(const View&, const Vector32*, Int32) override {}
  void DrawCircle2D(const View&, Int32, Int32, Float) override {}
  void DrawMesh(const View&, const MeshDraw&) override {}
  void DrawWire(const View&, const MeshDraw&) override {}
  // True means the part was replayed and the hooks need not run. The key must therefore change
  // whenever the hooks could draw something else.
  bool DrawKeptPart(const View&, UInt64 key) override { return key == kept; }
  void BeginKeptPart(const View&, UInt64 key) override { recording = key; }
  // The key counts as kept only once the recording is complete, and it replaces the former one.
  void EndKeptPart(const View&) override { kept = recording; }
  UInt64 kept = 0;
  UInt64 recording = 0;
};

// The scene hooks' main pass is kept while only the camera moves, and drawn afresh after any
// change the host hears of; the tool's passes and the highlight pass are drawn every time.
TEST_F(EditorFixture, HooksMainPassIsKeptUntilTheDocumentChanges) {
  ASSERT_TRUE(RegisterSceneHookPlugin(500, "low", 0, AllocLowHook, 10, 0));
  ASSERT_TRUE(editor.ActivateTool(kToolId));
  KeepingBackend backend;
  // The view outlives this local back end, so it is detached again at the end of the test.
  view->SetBackend(&backend);
  // The lists differ just in "low 1", the hook's main pass; "low 2" and both tool passes appear in
  // either.
  const std::vector<std::string> fresh{"low 1", "tool 0", "low 2", "tool 2"};
  const std::vector<std::string> kept{"tool 0", "low 2", "tool 2"};
  auto redraw = [&] {
    log.clear();
    EXPECT_TRUE(editor.RedrawViews(kRedrawNow));
    // Returns a copy, so the next redraw can clear the log without changing a result already
    // taken.
    return log;
  };
  EXPECT_EQ(redraw(), fresh);
  Matrix turned;
  turned.off = {0.5, 0.0, -10.0};
  ASSERT_TRUE(view->GetCamera().SetMatrix(turned));
  EXPECT_EQ(redraw(), kept);

  Document* doc = app.GetActiveDocument();
  Selection edge;
  edge.Select(3);
  // Each entry changes something by a different route: the object, the document, or an event with
  // no visible change to the scene.
  const std::vector<std::pair<const char*, std::function<void()>>> changes{
      {"edge selection", [&] { object->SetEdgeSelection(edge); }},
      {"document changed", [&] { NotifyDocumentChanged(); }},
      {"special event", [&] { SpecialEventAdd(1038468); }},
      {"mode", [&] { doc->SetMode(kModePolygons); }},
      {"points", [&] { object->GetPointW()[0].z += 0.25; }},
      {"active object", [&] { doc->SetActiveObject(nullptr); }},
  };
  for (const auto& [what, change] : changes) {
    SCOPED_TRACE(what);
    change();
    EXPECT_EQ(redraw(), fresh);
    // The second redraw shows that a change costs one fresh pass and that its result is then kept
    // in turn.
    EXPECT_EQ(redraw(), kept);
  }
  view->SetBackend(nullptr);
  EXPECT_EQ(redraw(), fresh);  // the view's own image keeps nothing
  EXPECT_EQ(redraw(), fresh);
}

TEST(EditorTest, ViewsAndCurrentEditor) {
  Application app;
  EXPECT_EQ(GetActiveView(), nullptr);
  // Without an editor the free functions answer with null or false.
  EXPECT_FALSE(RedrawViews(kRedrawNow));
  {
    Editor editor(app);
    EXPECT_EQ(Editor::Current(), &editor);
    EXPECT_FALSE(editor.RedrawViews(kRedrawActiveNow));  // nothing to draw
    EXPECT_EQ(editor.AddView(0, 10), nullptr);
    // A side of 0 and one past the largest allowed frame side are both refused with null.
    EXPECT_EQ(editor.AddView(10, Camera::kMaxFrameSide + 1), nullptr);
    View* first = editor.AddView(20, 10);
    View* second = editor.AddView(8, 8);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetWidth(), 20);
    // The first view becomes the active one, and adding another does not change that.
    EXPECT_EQ(editor.GetActiveView(), first);
    EXPECT_EQ(editor.GetView(1), second);
    EXPECT_EQ(editor.GetView(2), nullptr);
    View stray(4, 4);
    EXPECT_FALSE(editor.SetActiveView(&stray));
    EXPECT_TRUE(editor.SetActiveView(second));
    EXPECT_EQ(GetActiveView(), second);
    {
      // The newest editor becomes the current one. It has no views yet, so there is no active
      // view, although the outer editor still has one; destroying it makes the outer editor
      // current again.
      Editor inner(app);
      EXPECT_EQ(GetActiveView(), nullptr);
    }
    EXPECT_EQ(Editor::Current(), &editor);
  }
  EXPECT_EQ(Editor::Current(), nullptr);
}

// Records the core messages that reach it as an open window.
class ProbeDialog : public GeDialog {
 public:
  Bool CoreMessage(Int32 id, const DataContainer& msg) override {
    ids.push_back(id);
    firsts.push_back(msg.GetInt64(kCoreMessageFirst));
    // Passes the message on after recording it, so the dialog's normal handling still runs.
    return GeDialog::CoreMessage(id, msg);
  }
  std::vector<Int32> ids;
  std::vector<Int64> firsts;
};

TEST(EditorTest, CoreMessagesReachOpenDialogs) {
  constexpr Int32 kChangeEvent = 1038468;
  Application app;
  Editor editor(app);
  WindowHost windows;
  ProbeDialog open;
  // Never opened, to show that a dialog that merely exists receives nothing.
  ProbeDialog closed;
  ASSERT_TRUE(open.OpenNonModal(kNonModalDialog, 1038469));

  app.PostSpecialEvent(kChangeEvent, 0, 0);
  // Processing uses the event up: it is not delivered later, when the windows are connected.
  app.ProcessEvents();
  EXPECT_TRUE(open.ids.empty());  // not connected yet

  editor.ConnectWindows(&windows);
  app.PostSpecialEvent(kChangeEvent, 5, 0);
  app.RequestDocumentChanged();
  EXPECT_EQ(app.ProcessEvents(), 2);
  // Both the posted event and the document change arrive, in the order in which they were
  // requested.
  EXPECT_EQ(open.ids, (std::vector<Int32>{kChangeEvent, kMsgDocumentChanged}));
  EXPECT_EQ(open.firsts.front(), 5);
  EXPECT_TRUE(closed.ids.empty());

  // The editor was declared before the window host and outlives it, so the connection is ended
  // while the host still exists.
  editor.ConnectWindows(nullptr);
  app.PostSpecialEvent(kChangeEvent, 0, 0);
  app.ProcessEvents();
  EXPECT_EQ(open.ids.size(), 2u);
}

}  // namespace
}  // namespace host
