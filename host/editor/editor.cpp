/*
 * Draws a document into views and carries mouse, keyboard and redraw requests to the active
 * document's tool. DrawDocument paints the layers from back to front, and hashes of identities and
 * change counters tell the view which meshes and which hook drawing it may reuse. Around it,
 * Editor owns the windows, and a pending flag per window together with a depth counter keeps a
 * redraw requested by a draw hook from nesting. Input methods look the tool up again on each call,
 * pack the event into a container and pass back the hook's answer. A file-wide pointer to the
 * current editor serves the free functions at the end.
 */
#include "host/editor/editor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "host/gui/windows.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"

namespace host {
namespace {

// Head of a chain: each Editor stores the value it found here in previous_ and puts it back when
// destroyed. Editors should therefore be destroyed in reverse order of creation.
Editor* current = nullptr;

// What a hook finds in the view before it draws: nothing another hook left behind.
void ResetDrawState(View& view, Int32 pass) {
  // Callers set their own matrix, pen and sizes after this call; set before it, they would be
  // lost.
  view.SetDrawPass(pass);
  view.ResetMatrix();
  view.SetTransparency(0);
  view.SetPen({1.0, 1.0, 1.0});
  view.SetDrawParameter(kDrawParameterLineWidth, 1.0);
  view.SetDrawParameter(kDrawParameterPointSize, 3.0);
}

void DrawSceneHooks(Document& document, View& view, Int32 pass) {
  for (const auto& hook : document.GetSceneHooks()) {
    auto* data = dynamic_cast<SceneHookData*>(hook->GetNodeData());
    // Hooks whose node data is of another type are skipped.
    if (data == nullptr) continue;
    ResetDrawState(view, pass);
    // Built anew for each hook, like the draw state, so nothing a hook writes into it reaches the
    // next one.
    DrawHelp help{&document, Matrix{}};
    data->Draw(hook.get(), &document, &view, &help, nullptr, pass);
  }
}

void DrawTool(Document& document, View& view, BasePlugin* tool, Int32 pass) {
  if (tool == nullptr) return;
  ResetDrawState(view, pass);
  DrawHelp help{&document, Matrix{}};
  tool->GetToolData()->Draw(&document, *tool->GetToolSettings(), &view, &help, nullptr, pass);
}

// Equal for equal points, polygons and UVs of one object while it lives.
UInt64 MeshKey(const PolygonObject& poly, const UvwTag* uvw) {
  // Multiplying by large odd constants spreads small counters over all 64 bits before they are
  // combined, so that neighbouring values of one input are unlikely to cancel those of another.
  UInt64 key = poly.GetIdentity() * 0x9E3779B97F4A7C15ull;
  key ^= static_cast<UInt64>(static_cast<UInt32>(poly.GetDirty(kDirtyData))) * 0xC2B2AE3D27D4EB4Full;
  // The + 1 tells a UV tag at version 0 from no tag at all, which adds 0.
  key ^= (uvw != nullptr ? uvw->GetVersion() + 1 : 0) * 0x165667B19E3779F9ull;
  return key != 0 ? key : 1;
}

// Whether the object's wire would show as lines rather than darken its surface: the median length
// on screen of a sample of its polygon sides is at least kMinWireSpacing pixels.
bool WireIsOpen(const PolygonObject& poly, const View& view) {
  constexpr Int32 kSamples = 257;
  const Int32 count = poly.GetPolygonCount();
  const auto pointLimit = static_cast<UInt32>(poly.GetPointCount());
  const Matrix& m = poly.GetGlobalMatrix();
  std::vector<Float> lengths;
  // Short meshes are measured whole, long ones in even steps: 100 polygons give step 1 and 100
  // samples, 1000 give step 3 and 334. Because the division rounds down, the sample can reach 513
  // but no more.
  const Int32 step = std::max<Int32>(1, count / kSamples);
  for (Int32 p = 0; p < count; p += step) {
    const Polygon& polygon = poly.GetPolygonR()[p];
    // Only the side from a to b stands for the polygon. The cast turns a negative index into a
    // huge one, so a single comparison rejects both ends of the range.
    if (static_cast<UInt32>(polygon.a) >= pointLimit || static_cast<UInt32>(polygon.b) >= pointLimit) continue;
    ScreenPoint a, b;
    if (!view.GetCamera().WorldToScreen(m * poly.GetPointR()[polygon.a], a) ||
        !view.GetCamera().WorldToScreen(m * poly.GetPointR()[polygon.b], b)) {
      continue;
    }
    lengths.push_back(std::hypot(a.x - b.x, a.y - b.y));
  }
  // Nothing could be measured, so no wire is drawn; this also keeps the median lookup below off an
  // empty vector.
  if (lengths.empty()) return false;
  // A full sort is not needed: this puts just the middle element in its place. With an even count
  // it is the upper of the two middle ones: lengths 2, 9, 5 and 3 give 5, which passes the limit
  // of 4.
  std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
  return lengths[lengths.size() / 2] >= kMinWireSpacing;
}

void DrawSelection(const Document& document, const PolygonObject& poly, View& view) {
  const Vector* points = poly.GetPointR();
  const Polygon* polygons = poly.GetPolygonR();
  const auto pointLimit = static_cast<UInt32>(poly.GetPointCount());
  const Int32 polygonCount = poly.GetPolygonCount();
  auto usable = [&](const Polygon& p) {
    // Corner d is tested for triangles too, because the polygons case below reads all four corners
    // whatever the shape.
    return static_cast<UInt32>(p.a) < pointLimit && static_cast<UInt32>(p.b) < pointLimit &&
           static_cast<UInt32>(p.c) < pointLimit && static_cast<UInt32>(p.d) < pointLimit;
  };
  ResetDrawState(view, kDrawPassMain);
  view.SetPen(kSelectionColour);
  switch (document.GetMode()) {
    case kModeEdges: {
      view.SetMatrix(poly.GetGlobalMatrix(), 6);
      view.SetDrawParameter(kDrawParameterLineWidth, kSelectedEdgeWidth);
      for (const auto& [first, last] : poly.GetEdgeSelection().GetSegments()) {
        for (Int32 e = first; e <= last; ++e) {
          // An edge number is four times the polygon plus the side: 14 is side 2 of polygon 3,
          // running from corner 2 to corner 3, and 15 is side 3, which closes the outline back to
          // corner 0.
          const Int32 p = e / 4, side = e % 4;
          // The test for e < 0 is needed beside the one on p, since -1 / 4 rounds to 0 and would
          // pass as polygon 0. It must come before polygons[p] is read.
          if (e < 0 || p >= polygonCount || !usable(polygons[p])) continue;
          const Polygon& polygon = polygons[p];
          if (polygon.IsTriangle() && side == 2) continue;  // no such side
          const Int32 next = polygon.IsTriangle() && side == 3 ? 0 : (side + 1) % 4;
          view.DrawLine(points[polygon[side]], points[polygon[next]], kLineDepthTest);
        }
      }
      break;
    }
    case kModePoints: {
      view.SetMatrix(poly.GetGlobalMatrix(), 8);
      view.SetDrawParameter(kDrawParameterPointSize, kSelectedPointSize);
      // Gathered first so that all dots go out in one call. They stay in object coordinates, as
      // the object's matrix is already set on the view.
      std::vector<Vector32> dots;
      for (Int32 i : poly.GetPointSelection().GetIndices()) {
        if (i >= 0 && static_cast<UInt32>(i) < pointLimit) {
          dots.push_back({static_cast<Float32>(points[i].x), static_cast<Float32>(points[i].y),
                          static_cast<Float32>(points[i].z)});
        }
      }
      view.DrawPoints(dots.data(), static_cast<Int32>(dots.size()));
      break;
    }
    case kModePolygons: {
      view.SetMatrix(poly.GetGlobalMatrix(), 0);
      view.SetTransparency(kSelectedPolygonTransparency);
      for (Int32 p : poly.GetPolygonSelection().GetIndices()) {
        if (p < 0 || p >= polygonCount || !usable(polygons[p])) continue;
        const Polygon& polygon = polygons[p];
        const Vector corners[4] = {points[polygon.a], points[polygon.b], points[polygon.c], points[polygon.d]};
        view.DrawPolygon(corners, nullptr, !polygon.IsTriangle());
      }
      break;
    }
    default:
      break;
  }
}

// Folds value into hash (the finaliser of splitmix64 after an add).
UInt64 Mix(UInt64 hash, UInt64 value) {
  // Each result feeds the next call, so the order of values counts: two objects that swap places
  // in the document give another key, which a plain XOR of their values would miss.
  UInt64 z = hash + 0x9E3779B97F4A7C15ull + value;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// What the kept part of a drawing (the active object's selection and the scene hooks' main pass)
// is drawn from: the changes the host was told of, and what each object counts of its own
// changes, its mode and its active object. Equal keys, equal drawings.
UInt64 KeptPartKey(const Document& document) {
  const Application* app = Application::Current();
  UInt64 key = Mix(0, app != nullptr ? app->GetChangeCount() : 0);
  // The address keeps two documents with the same counters apart.
  key = Mix(key, reinterpret_cast<std::uintptr_t>(&document));
  key = Mix(key, static_cast<UInt64>(static_cast<UInt32>(document.GetMode())));
  const BaseObject* active = document.GetActiveObject();
  key = Mix(key, active != nullptr ? active->GetIdentity() : 0);
  for (const auto& object : document.GetObjects()) {
    key = Mix(key, object->GetIdentity());
    key = Mix(key, static_cast<UInt32>(object->GetDirty(kDirtyMatrix)));
    key = Mix(key, static_cast<UInt32>(object->GetDirty(kDirtyData)));
    key = Mix(key, static_cast<UInt32>(object->GetDirty(kDirtySelect)));
    key = Mix(key, static_cast<UInt32>(object->GetChangeCount(2)));
    // Every UVW tag counts here, not just the first one that the mesh drawing uses, since a hook
    // may draw from any of them.
    for (Int32 t = 0; t < object->GetTagCount(); ++t) {
      const UvwTag* uvw = ToUvwTag(object->GetTag(t));
      if (uvw != nullptr) key = Mix(key, uvw->GetVersion());
    }
  }
  return key != 0 ? key : 1;
}

}  // namespace

void DrawDocument(Document& document, View& view, const DisplayOptions& options) {
  view.DrawBackground();
  for (const auto& object : document.GetObjects()) {
    const PolygonObject* poly = ToPolygonObject(object.get());
    if (poly == nullptr) continue;
    const UvwTag* uvw = ToUvwTag(poly->GetFirstTag(kTagUvw));
    MeshDraw mesh;
    mesh.points = poly->GetPointR();
    mesh.pointCount = poly->GetPointCount();
    mesh.polygons = poly->GetPolygonR();
    mesh.polygonCount = poly->GetPolygonCount();
    mesh.objectToWorld = poly->GetGlobalMatrix();
    mesh.surface = options.surface;
    mesh.checkerSquares = options.checkerSquares;
    // UVs are used only when the tag has exactly one entry per polygon; otherwise the mesh is
    // drawn without them.
    if (uvw != nullptr && uvw->GetDataCount() == mesh.polygonCount) mesh.uvw = uvw->GetDataR();
    // The key follows what is really drawn: a tag turned down above is keyed as no tag, so its
    // version changes do not alter the key.
    mesh.key = MeshKey(*poly, mesh.uvw != nullptr ? uvw : nullptr);
    view.DrawMesh(mesh);
    if (options.wireframe && WireIsOpen(*poly, view)) {
      ResetDrawState(view, kDrawPassMain);
      view.SetMatrix(mesh.objectToWorld, 4);
      view.SetPen(kWireColour);
      view.DrawWire(mesh);
    }
  }
  // The scene hooks' main pass and the selection over it draw what the document holds; while it
  // does not change, a back end that kept them draws them again for the new camera without a call.
  const UInt64 key = KeptPartKey(document);
  // False means the view has nothing to reuse for this key, so the part is drawn between Begin and
  // End. The key was taken before the hooks run: if one of them changes a counted value while
  // drawing, the next draw gets a different key and calls them again.
  if (!view.DrawKeptPart(key)) {
    view.BeginKeptPart(key);
    DrawSceneHooks(document, view, kDrawPassMain);
    if (const PolygonObject* active = ToPolygonObject(document.GetActiveObject())) DrawSelection(document, *active, view);
    view.EndKeptPart();
  }
  BasePlugin* tool = FindPlugin(document.GetActiveToolId(), PluginKind::kTool);
  DrawTool(document, view, tool, kDrawPassTool);
  // From the tool pass on, nothing is kept: these hooks are called at every draw and may depend on
  // more than the document, such as the cursor.
  DrawSceneHooks(document, view, kDrawPassHighlight);
  DrawTool(document, view, tool, kDrawPassHighlight);
  // Leaves the view in a neutral state, so the last hook's settings do not stay behind after the
  // drawing.
  ResetDrawState(view, kDrawPassTool);
}

// previous_ is initialised before the body runs, so it still sees the older editor.
Editor::Editor(Application& application) : previous_(current), application_(application) {
  current = this;
}

Editor::~Editor() {
  // Unregisters from the application first, so no core message is forwarded while the rest is torn
  // down.
  windowBridge_.reset();
  if (current == this) current = previous_;
}

Editor* Editor::Current() {
  return current;
}

View* Editor::AddView(Int32 width, Int32 height) {
  if (width <= 0 || height <= 0 || width > Camera::kMaxFrameSide || height > Camera::kMaxFrameSide) return nullptr;
  // The constructor is private and open to Editor as a friend, which std::make_unique is not.
  // Holding windows by pointer keeps each View at its address when the vector grows, so pointers
  // handed out earlier stay valid.
  windows_.push_back(std::unique_ptr<EditorWindow>(new EditorWindow(width, height)));
  View* view = &windows_.back()->GetView();
  if (activeView_ == nullptr) activeView_ = view;
  return view;
}

View* Editor::GetView(Int32 index) const {
  if (index < 0 || index >= GetViewCount()) return nullptr;
  return &windows_[static_cast<std::size_t>(index)]->GetView();
}

bool Editor::SetActiveView(View* view) {
  if (GetWindow(view) == nullptr) return false;
  activeView_ = view;
  return true;
}

EditorWindow* Editor::GetWindow(const View* view) const {
  if (view == nullptr) return nullptr;
  // Only addresses are compared, so a view belonging to another editor is simply not found.
  for (const auto& window : windows_)
    if (&window->GetView() == view) return window.get();
  return nullptr;
}

void Editor::Draw(EditorWindow& window) {
  // Cleared before drawing, not after: a redraw that a hook asks for meanwhile sets it again and
  // must survive until the next DrawPendingViews.
  window.redrawPending_ = false;
  Document* document = application_.GetActiveDocument();
  // While this is above 0, RedrawViews only marks windows, which stops a hook from starting a draw
  // inside a draw.
  ++drawDepth_;
  window.GetView().BeginDraw();
  if (document != nullptr) {
    DrawDocument(*document, window.GetView(), display_);
  } else {
    window.GetView().DrawBackground();
  }
  window.GetView().EndDraw();
  --drawDepth_;
  ++window.drawCount_;
}

bool Editor::RedrawViews(Int32 flags) {
  // Targets are copied out first, because a hook run by Draw could add a view and so invalidate an
  // iteration over windows_.
  std::vector<EditorWindow*> targets;
  if ((flags & kRedrawActiveOnly) != 0) {
    if (EditorWindow* active = GetWindow(activeView_)) targets.push_back(active);
  } else {
    for (const auto& window : windows_) targets.push_back(window.get());
  }
  if (targets.empty()) return false;
  // With kRedrawActiveNow the active view is drawn at once, but from inside a hook or while
  // drawing is held it is only marked. The result is true either way: it says that there was a
  // view, not that it has been drawn.
  const bool now = (flags & kRedrawNow) != 0 && drawDepth_ == 0 && !holdDrawing_;
  for (EditorWindow* window : targets) {
    if (now) {
      Draw(*window);
    } else {
      window->redrawPending_ = true;
    }
  }
  return true;
}

Int32 Editor::DrawPendingViews() {
  Int32 drawn = 0;
  // A hook may ask for another redraw while a view is drawn; that one waits for the next call.
  std::vector<EditorWindow*> pending;
  // Suppose two views wait and a hook in the first asks to redraw all: both flags are set, drawing
  // the second clears its own, and the first stays marked. The call returns 2. Drawing goes ahead
  // here even while HoldDrawing is on.
  for (const auto& window : windows_)
    if (window->redrawPending_) pending.push_back(window.get());
  for (EditorWindow* window : pending) {
    Draw(*window);
    ++drawn;
  }
  return drawn;
}

Editor::Tool Editor::GetActiveTool() const {
  Document* document = application_.GetActiveDocument();
  if (document == nullptr) return {};
  BasePlugin* plugin = application_.GetPlugins().Find(document->GetActiveToolId(), PluginKind::kTool);
  if (plugin == nullptr) return {};
  // Settings point at the plug-in's own container, so what a hook changes there lasts beyond the
  // call. Callers test only data, which is null in both early returns.
  return {plugin->GetToolData(), plugin->GetToolSettings(), document};
}

bool Editor::ActivateTool(Int32 id) {
  Document* document = application_.GetActiveDocument();
  BasePlugin* plugin = application_.GetPlugins().Find(id, PluginKind::kTool);
  if (document == nullptr || plugin == nullptr) return false;
  // Asked before SetActiveTool, so a tool that declines leaves the present one untouched.
  if (plugin->GetToolData()->GetState(document) == 0) return false;
  return application_.SetActiveTool(id);
}

bool Editor::MoveCursor(View* view, Float x, Float y, Int32 qualifiers, std::string* helpText) {
  // Done before any early return, so the caller never keeps the text of an earlier move.
  if (helpText != nullptr) helpText->clear();
  Tool tool = GetActiveTool();
  if (tool.data == nullptr || GetWindow(view) == nullptr) return false;
  DataContainer result(0);
  result.SetInt32(kInputQualifier, qualifiers);
  bool handled = tool.data->GetCursorInfo(tool.document, *tool.settings, view, x, y, result);
  // Read whatever the hook returned: a tool may supply text and still answer false.
  if (helpText != nullptr) *helpText = result.GetString(kBubbleHelp);
  return handled;
}

bool Editor::RemoveCursor(View* view) {
  Tool tool = GetActiveTool();
  if (tool.data == nullptr || GetWindow(view) == nullptr) return false;
  DataContainer result(kCursorRemoved);
  // The position is meaningless once the cursor has gone; -1 marks it.
  return tool.data->GetCursorInfo(tool.document, *tool.settings, view, -1.0, -1.0, result);
}

bool Editor::Click(View* view, Float x, Float y, Int32 button, Int32 qualifiers) {
  EditorWindow* window = GetWindow(view);
  Tool tool = GetActiveTool();
  if (tool.data == nullptr || window == nullptr) return false;
  // Set after the checks, so a rejected click leaves the active view alone, and before the hook,
  // so a tool that redraws the active view from MouseInput gets the one clicked.
  activeView_ = view;
  DataContainer msg(kInputMouse);
  msg.SetInt32(kInputChannel, button);
  msg.SetFloat(kInputX, x);
  msg.SetFloat(kInputY, y);
  msg.SetInt32(kInputQualifier, qualifiers);
  return tool.data->MouseInput(tool.document, *tool.settings, view, window, msg);
}

bool Editor::PressKey(View* view, Int32 key, Int32 qualifiers) {
  // Unlike Click, a key press does not change the active view.
  EditorWindow* window = GetWindow(view);
  Tool tool = GetActiveTool();
  if (tool.data == nullptr || window == nullptr) return false;
  DataContainer msg(kInputKeyboard);
  msg.SetInt32(kInputKey, key);
  msg.SetInt32(kInputQualifier, qualifiers);
  return tool.data->KeyboardInput(tool.document, *tool.settings, view, window, msg);
}

bool Editor::TakeViewportSelectFailure() {
  // After FailViewportSelectInit(2), three calls give true, true, false.
  if (failSelectInits_ <= 0) return false;
  --failSelectInits_;
  return true;
}

void Editor::ConnectWindows(WindowHost* windows) {
  // The old bridge must unregister before a new one registers; assigning directly would build the
  // new one first and leave both listening for a moment.
  windowBridge_.reset();
  if (windows != nullptr) windowBridge_ = std::make_unique<CoreMessageBridge>(application_, *windows);
}

CoreMessageBridge::CoreMessageBridge(Application& application, WindowHost& windows)
    : application_(application), windows_(windows) {
  // The application is given this object's address, which is why the bridge cannot be copied and
  // why its destructor has to unregister it.
  application_.AddCoreMessageListener(this);
}

CoreMessageBridge::~CoreMessageBridge() {
  application_.RemoveCoreMessageListener(this);
}

bool CoreMessageBridge::CoreMessage(Int32 id, const DataContainer& msg) {
  return windows_.SendCoreMessage(id, msg) > 0;
}

// Called by a plug-in from its draw hook, this meets the depth test in Editor::RedrawViews and
// only marks the views.
bool RedrawViews(Int32 flags) {
  return current != nullptr && current->RedrawViews(flags);
}

View* GetActiveView() {
  return current != nullptr ? current->GetActiveView() : nullptr;
}

}  // namespace host
