// The editor: the views of the running application, how a document is drawn into them, and the
// road from mouse, keyboard and redraw requests to the active tool's hooks. One Editor is the
// current editor while it lives (like Application); the free functions at the end reach it, as
// plug-ins do. The editor borrows the Application: it must outlive the Editor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/types.h"
#include "host/scene/application.h"
#include "host/scene/plugins.h"
#include "host/view/view.h"  // GetViewportColour: viewport colours by number for plug-ins

namespace host {

class WindowHost;

// Draw passes, as View::SetDrawPass and the draw hooks see them. A view is drawn as: background;
// every polygon object shaded; the main pass (scene hooks with kDrawPassMain, then the active tool
// with kDrawPassTool); the highlight pass (scene hooks, then the tool, both with kDrawPassHighlight).
// A scene hook that draws only in the main pass ignores the highlight pass.
inline constexpr Int32 kDrawPassTool = 0;       // the tool's own pass within the main pass
inline constexpr Int32 kDrawPassMain = 1;       // objects and scene hooks
inline constexpr Int32 kDrawPassHighlight = 2;  // drawn over the main pass, for highlights

// Flags of RedrawViews; 0 redraws every view at the next DrawPendingViews.
inline constexpr Int32 kRedrawNoAnimation = 0x002;  // this host never animates: accepted, no effect
inline constexpr Int32 kRedrawNow = 0x100;          // draw before the call returns, not later
inline constexpr Int32 kRedrawActiveOnly = 0x400;   // only the active view
inline constexpr Int32 kRedrawActiveNow = kRedrawActiveOnly | kRedrawNow | kRedrawNoAnimation;  // 0x502

// Input containers handed to the tool hooks.
// GetCursorInfo's result: id 0 while the cursor is over the view, kCursorRemoved once it left the
// window; entry kInputQualifier holds the keys held, the tool may put a text under kBubbleHelp.
inline constexpr Int32 kCursorRemoved = 0x6369726d;
inline constexpr Int32 kBubbleHelp = 2;               // String
inline constexpr Int32 kInputQualifier = 0x69707161;  // Int32, kQualifier... bits
inline constexpr Int32 kQualifierShift = 1;
inline constexpr Int32 kQualifierCtrl = 2;
// MouseInput's message: container id kInputMouse, the button in kInputChannel, the position in
// kInputX / kInputY (view pixels, Float) and the keys in kInputQualifier.
// KeyboardInput's message: container id kInputKeyboard, the key in kInputKey (a Unicode code
// point, or one of the host's own key numbers above 0x10ffff) and the keys in kInputQualifier.
inline constexpr Int32 kInputMouse = 1;
inline constexpr Int32 kInputKeyboard = 2;
inline constexpr Int32 kInputChannel = 0x69706361;  // Int32, kButton...
inline constexpr Int32 kButtonLeft = 1;
inline constexpr Int32 kButtonRight = 2;
inline constexpr Int32 kButtonMiddle = 3;
inline constexpr Int32 kInputX = 0x69707878;    // Float
inline constexpr Int32 kInputY = 0x69707979;    // Float
inline constexpr Int32 kInputKey = 0x69706b79;  // Int32

// How the editor shows polygon objects beneath what plug-ins draw.
struct DisplayOptions {
  // Every object's edges as thin lines over its surface, where they are kMinWireSpacing pixels
  // apart or more on screen (a denser wire would only darken the surface).
  bool wireframe = true;
  MeshSurface surface = MeshSurface::kShaded;
  Float checkerSquares = 8.0;  // MeshSurface::kChecker: squares along one UV unit
};

// Colours of the host's object display, RGB in 0..1.
inline constexpr Vector kWireColour{0.36, 0.36, 0.38};
inline constexpr Float kMinWireSpacing = 4.0;
// Selected edges, points and polygons: a cyan that none of the island colours comes near and that
// stands apart from the tools' orange highlight.
inline constexpr Vector kSelectionColour{0.0, 0.85, 1.0};
inline constexpr Float kSelectedEdgeWidth = 3.0;
inline constexpr Float kSelectedPointSize = 7.0;
inline constexpr Int32 kSelectedPolygonTransparency = -150;  // see View::SetTransparency

// Draws document into view as the editor shows it (see the draw passes above). Each polygon object
// is drawn with the surface of options (from its first UVW tag) and its wireframe when asked for.
// Then the scene hooks' main pass, and over it the active object's selection in the document's
// mode: selected points as dots in points mode, selected edges as thick lines in edges mode,
// selected polygons tinted in polygons mode, all in kSelectionColour. These two are the view's
// kept part (View::DrawKeptPart), under a key made of the application's change count and what the
// document's objects count of their own changes: a back end that keeps it draws it again without
// calling the hooks while nothing changed, so a hook's main pass must draw from the document alone.
// Then the plug-ins' other passes follow: the tool is the
// tool plug-in of the current host whose ID is the document's active tool id, none when there is no such one.
// The view's draw state (matrix, transparency, pen, line width, point size) is reset before each
// hook, so no plug-in sees what another left behind. Hooks get no thread (nullptr).
// The tool's Draw result (handles, axis) asks for nothing this host draws.
void DrawDocument(Document& document, View& view, const DisplayOptions& options = {});

// The window an editor view lives in; what tools get as their window argument.
class EditorWindow {
 public:
  View& GetView() { return view_; }
  const View& GetView() const { return view_; }
  // Times the view was drawn; whether a redraw waits for DrawPendingViews.
  Int64 GetDrawCount() const { return drawCount_; }
  bool IsRedrawPending() const { return redrawPending_; }

 private:
  friend class Editor;
  EditorWindow(Int32 width, Int32 height) : view_(width, height) {}

  View view_;
  Int64 drawCount_ = 0;
  bool redrawPending_ = false;
};

class Editor {
 public:
  // Becomes the current editor; the previous one is current again once this one is destroyed.
  explicit Editor(Application& application);
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;
  virtual ~Editor();

  static Editor* Current();
  Application& GetApplication() const { return application_; }

  // A new view of width x height pixels with a default camera; the first view becomes the active
  // one. nullptr for a side <= 0 or above Camera::kMaxFrameSide.
  View* AddView(Int32 width, Int32 height);
  Int32 GetViewCount() const { return static_cast<Int32>(windows_.size()); }
  View* GetView(Int32 index) const;  // nullptr outside 0 .. count - 1
  View* GetActiveView() const { return activeView_; }
  // False (nothing changed) for a view that is not the editor's.
  bool SetActiveView(View* view);
  // The window of one of the editor's views; nullptr otherwise.
  EditorWindow* GetWindow(const View* view) const;

  // Redraws views with the active document: kRedrawActiveOnly limits it to the active view;
  // kRedrawNow draws before returning, otherwise the views wait for DrawPendingViews. A redraw
  // asked for from inside a draw hook is never drawn inside that hook: it waits instead.
  // Returns false when there is no view to draw (no views, or no active view for kRedrawActiveOnly).
  bool RedrawViews(Int32 flags);
  // Draws the views that wait for a redraw; returns how many were drawn.
  Int32 DrawPendingViews();
  // While held, a redraw asked for with kRedrawNow waits for DrawPendingViews as any other does:
  // for a front end that runs document work on one thread and draws on another.
  void HoldDrawing(bool hold) { holdDrawing_ = hold; }
  bool IsDrawingHeld() const { return holdDrawing_; }
  // How the views show objects; takes effect at the next draw.
  void SetDisplayOptions(const DisplayOptions& options) { display_ = options; }
  const DisplayOptions& GetDisplayOptions() const { return display_; }

  // Makes tool plug-in id the active document's tool: FreeTool of the previous tool, then InitTool.
  // The settings are the host's container for that tool, filled by InitDefaultSettings once when
  // the tool registered. Returns false, the current tool staying, when id is no registered tool,
  // there is no active document or the tool's GetState for it is 0; false with no tool (id 0)
  // when InitTool fails.
  bool ActivateTool(Int32 id);

  // Input from one of the editor's views, handed to the active document's tool. Each returns the
  // hook's result, false when there is no tool or the view is not the editor's.
  // The cursor is at (x, y) view pixels with the kQualifier... keys held. helpText, when given,
  // receives what the tool put under kBubbleHelp (empty for nothing).
  bool MoveCursor(View* view, Float x, Float y, Int32 qualifiers, std::string* helpText = nullptr);
  // The cursor left the view's window.
  bool RemoveCursor(View* view);
  // A press of kButton... at (x, y); the view becomes the active view first.
  bool Click(View* view, Float x, Float y, Int32 button, Int32 qualifiers);
  // A key press (see kInputKey).
  bool PressKey(View* view, Int32 key, Int32 qualifiers);

  // The next `count` ViewportSelect::Init calls fail, as when the host cannot make the picking
  // buffers; for tests of a tool's failure path. Negative counts count as 0.
  void FailViewportSelectInit(Int32 count = 1) { failSelectInits_ = count > 0 ? count : 0; }
  // Consumes one failure set up above; true when this Init must fail.
  bool TakeViewportSelectFailure();

  // Hands every core message of the application to the open dialogs of windows (which must
  // outlive the editor or be disconnected first), so a window redraws on the events it watches.
  // Connecting again replaces the previous window host; nullptr disconnects.
  void ConnectWindows(WindowHost* windows);

 private:
  struct Tool {
    ToolData* data = nullptr;
    DataContainer* settings = nullptr;
    Document* document = nullptr;
  };
  // The active document's tool; data nullptr when there is none.
  Tool GetActiveTool() const;
  void Draw(EditorWindow& window);

  Editor* previous_;
  Application& application_;
  std::vector<std::unique_ptr<EditorWindow>> windows_;
  View* activeView_ = nullptr;
  Int32 drawDepth_ = 0;  // > 0 while a view is being drawn
  bool holdDrawing_ = false;
  Int32 failSelectInits_ = 0;
  DisplayOptions display_;
  std::unique_ptr<CoreMessageListener> windowBridge_;
};

// Delivers an application's core messages to a window host's open dialogs while it lives.
class CoreMessageBridge : public CoreMessageListener {
 public:
  // Registers with application; both must outlive the bridge.
  CoreMessageBridge(Application& application, WindowHost& windows);
  CoreMessageBridge(const CoreMessageBridge&) = delete;
  CoreMessageBridge& operator=(const CoreMessageBridge&) = delete;
  ~CoreMessageBridge() override;

  // Forwards to WindowHost::SendCoreMessage; true when an open dialog got it.
  bool CoreMessage(Int32 id, const DataContainer& msg) override;

 private:
  Application& application_;
  WindowHost& windows_;
};

// The same services on the current editor, as plug-ins call them.
// Editor::RedrawViews; false without an editor.
bool RedrawViews(Int32 flags);
// The current editor's active view; nullptr without an editor.
View* GetActiveView();

}  // namespace host
