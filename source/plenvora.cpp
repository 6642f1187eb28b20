/*
 * Runs the interactive seam tool: moving the cursor picks the nearest edge and grows candidate
 * edges from it, Draw shows them, and a left click applies them. The candidate selection holds
 * both the candidates and the seams, and objectIdentity records the object they were last
 * refreshed for. RefreshSeams keeps the two in step; it runs when the tool starts, after undo or
 * redo, and when a change message finds another object active. GetCursorInfo also leaves the
 * cursor position for Draw's search circle.
 */
#include "source/plenvora.h"

#include <memory>
#include <new>
#include <optional>

#include "host/editor/editor.h"
#include "host/editor/viewportselect.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/view/view.h"
#include "source/main.h"
#include "source/plenvoraids.h"

namespace plenvora {

namespace {

constexpr host::Float kNoCursor = -1.0;
constexpr host::Float kDefaultSearchRadius = 10.0;
constexpr Int32 kDefaultSelectionMode = 1;
constexpr Int32 kToolDrawResult = host::kToolDrawHandles | host::kToolDrawAxis;  // 3

// Pixels as picking takes them: truncated towards zero; not a number gives -1, which finds nothing.
Int32 TruncatePixels(host::Float value) {
  // Written as a negated range test because comparisons with not-a-number are false, so it lands
  // here too. The limits also keep the cast within Int32: 10.7 gives 10, 2e9 gives 1000000000 and
  // -2e9 gives -1.
  if (!(value > -1e9 && value < 1e9)) return value >= 1e9 ? 1000000000 : -1;
  return static_cast<Int32>(value);
}

bool IsToolMode(Int32 mode) {
  return mode == host::kModePoints || mode == host::kModeEdges || mode == host::kModePolygons ||
         mode == host::kModeUvPoints || mode == host::kModeUvPolygons;
}

}  // namespace

Plenvora::~Plenvora() = default;

bool Plenvora::InitTool(host::Document* document, host::DataContainer& settings, host::ThreadHandle* thread) {
  // The base class goes first; if it refuses, the cursor and the seams stay as they were.
  if (!DescriptionToolData::InitTool(document, settings, thread)) return false;
  mouseX = kNoCursor;
  mouseY = kNoCursor;
  RefreshSeams();
  return true;
}

void Plenvora::FreeTool(host::Document* document, host::DataContainer& settings) {
  DescriptionToolData::FreeTool(document, settings);
}

// Buttons other than the left one change nothing, and the result is true for them as well.
bool Plenvora::MouseInput(host::Document*, host::DataContainer&, host::View*, host::EditorWindow*,
                          const host::DataContainer& msg) {
  // One press applies once; there is no dragging.
  if (msg.GetInt32(host::kInputChannel) == host::kButtonLeft)
    candidateSelection.ApplyCandidates(host::GetActiveDocument());
  return true;
}

bool Plenvora::KeyboardInput(host::Document*, host::DataContainer&, host::View*, host::EditorWindow*,
                             const host::DataContainer&) {
  return false;
}

Int32 Plenvora::Draw(host::Document* document, host::DataContainer& settings, host::View* view, host::DrawHelp*,
                     host::ThreadHandle*, Int32 flags) {
  if (view == nullptr) return kToolDrawResult;
  host::BaseObject* object = document != nullptr ? document->GetActiveObject() : nullptr;
  // Candidates grown on an object that is no longer active are never drawn.
  if (object != nullptr && candidateSelection.GetCandidateEdgeCount() > 0 && object->GetIdentity() == objectIdentity) {
    const bool extraPasses = settings.GetBool(kToolCandidatesInExtraPasses, false);
    // The setting picks one kind of pass, flags 0 or flags other than 0, so the candidates are not
    // drawn in both. The circle below does not look at flags.
    if ((flags == 0 && !extraPasses) || (flags != 0 && extraPasses)) candidateSelection.DrawCandidates(view, object);
  }
  if (mouseX != kNoCursor && mouseY != kNoCursor && settings.GetBool(kToolShowSearchRadius, false)) {
    view->SetPen(host::GetViewportColour(host::kViewportColourHighlight));
    view->DrawCircle2D(static_cast<Int32>(mouseX), static_cast<Int32>(mouseY),
                       settings.GetFloat(kToolSearchRadius, kDefaultSearchRadius));
  }
  return kToolDrawResult;
}

bool Plenvora::GetCursorInfo(host::Document* document, host::DataContainer& settings, host::View* view, host::Float x,
                             host::Float y, host::DataContainer& result) {
  if (result.GetId() == host::kCursorRemoved) {
    // The candidates stay: the cursor may come back to the same edge.
    mouseX = kNoCursor;
    // Both coordinates go back to the marker value, which makes Draw leave out the search circle.
    mouseY = kNoCursor;
    return true;
  }
  host::BaseObject* object = document != nullptr ? document->GetActiveObject() : nullptr;
  if (object == nullptr) return true;
  // Stored before the frame test and the picking, so Draw has the position even when one of those
  // ends the call early.
  mouseX = x;
  mouseY = y;
  result.SetString(host::kBubbleHelp, GetResources().GetString(kToolNameString));

  const Int32 qualifiers = result.GetInt32(host::kInputQualifier);
  // Setting 0 listens to Shift and 1 to Ctrl; with any other value no key counts as held. The
  // result is kept as 0 or 1 because mode 0 below uses it directly as the loop flag.
  switch (settings.GetInt32(kToolModifierKey, 0)) {
    case 0:
      modifierHeld = (qualifiers & host::kQualifierShift) != 0 ? 1 : 0;
      break;
    case 1:
      modifierHeld = (qualifiers & host::kQualifierCtrl) != 0 ? 1 : 0;
      break;
    default:
      modifierHeld = 0;
      break;
  }

  if (view == nullptr) return true;
  const host::Frame& frame = view->GetFrame();
  // The frame's right and bottom edges belong to it, hence the + 1: left 0 and right 799 make a
  // width of 800, and x = 800 is already outside.
  const Int32 width = frame.right - frame.left + 1;
  const Int32 height = frame.bottom - frame.top + 1;
  if (x < 0.0 || x >= width || y < 0.0 || y >= height) {
    // Outside the frame there is no edge to pick, so the candidates of the last one are dropped.
    candidateSelection.ClearCandidates();
    return true;
  }

  // Built afresh for each cursor call, so the picking matches the present view and object. If it
  // fails, the candidates stay as they are.
  std::unique_ptr<host::ViewportSelect> select(new (std::nothrow) host::ViewportSelect());
  if (select == nullptr || !select->Init(width, height, view, object, host::kViewportSelectEdges, true, 0)) {
    host::Print("Failed ViewportSelect Init");
    host::RedrawViews(host::kRedrawActiveNow);
    return true;
  }
  const Int32 radius = TruncatePixels(settings.GetFloat(kToolSearchRadius, kDefaultSearchRadius));
  const std::optional<host::PixelRecord> hit =
      select->GetNearestEdge(object, static_cast<Int32>(x), static_cast<Int32>(y), radius, false, {});

  Int32 loop = 0;
  // Mode 0 asks for a loop only while the modifier is held, mode 1 only while it is not, and any
  // other mode never does. With the default mode 1 and Shift as the key, plain movement gives loop
  // = 1 and Shift gives 0.
  switch (settings.GetInt32(kToolSelectionMode, kDefaultSelectionMode)) {
    case 0:
      loop = modifierHeld;
      break;
    case 1:
      loop = modifierHeld != 0 ? 0 : 1;
      break;
    default:
      loop = 0;
      break;
  }
  // An index of -1 stands for no edge within the radius; the call is made all the same, so the
  // candidates follow the cursor off an edge too.
  candidateSelection.UpdateCandidates(object, hit ? hit->index : -1, settings, loop);
  host::RedrawViews(host::kRedrawActiveNow);
  return true;
}

std::string Plenvora::GetResourceSymbol() {
  return "PlenvoraTool";
}

Int32 Plenvora::GetState(host::Document* document) {
  if (document == nullptr || !IsToolMode(document->GetMode())) return 0;
  Int32 polygonObjects = 0;
  for (const host::BaseObject* object : document->GetActiveObjects()) {
    // Other active objects are not counted: one polygon object beside a light still enables the
    // tool, two polygon objects do not.
    if (object != nullptr && object->IsInstanceOf(host::kObjectPolygon)) ++polygonObjects;
  }
  return polygonObjects == 1 ? host::kCommandEnabled : 0;
}

// The values match the fallbacks that Draw and GetCursorInfo pass when reading, so a missing entry
// acts like a default one; change both together.
void Plenvora::InitDefaultSettings(host::Document* document, host::DataContainer& settings) {
  modifierHeld = 0;
  settings.SetBool(kToolSymmetryX, false);
  settings.SetBool(kToolSymmetryY, false);
  settings.SetBool(kToolSymmetryZ, false);
  settings.SetFloat(kToolSearchRadius, kDefaultSearchRadius);
  settings.SetBool(kToolShowSearchRadius, false);
  settings.SetInt32(kToolSelectionMode, kDefaultSelectionMode);
  settings.SetInt32(kToolModifierKey, 0);
  settings.SetBool(kToolCandidatesInExtraPasses, false);
  DescriptionToolData::InitDefaultSettings(document, settings);
}

bool Plenvora::Message(host::Document* document, host::DataContainer& settings, Int32 type, void* data) {
  if (document == nullptr) {
    host::Print("Plenvora::Message -> no doc, skip");
    return true;
  }
  if (type == host::kMsgDocumentInfo) {
    if (data == nullptr) return false;
    const Int32 subType = static_cast<const host::DocumentInfoData*>(data)->type;
    // Undo and redo can change the edge selection while the same object stays active, so the seams
    // are reloaded without comparing identities.
    if (subType == host::kDocumentInfoUndo || subType == host::kDocumentInfoRedo) RefreshSeams();
  } else if (type == host::kMsgDocumentChanged) {
    // The change watcher's word that another object became active.
    const host::BaseObject* active = document->GetActiveObject();
    // No active object counts as identity 0, the same value RefreshSeams stores, so repeated
    // messages without an object reload nothing.
    const host::UInt64 identity = active != nullptr ? active->GetIdentity() : 0;
    if (identity != objectIdentity) RefreshSeams();
  }
  return DescriptionToolData::Message(document, settings, type, data);
}

Int32 Plenvora::GetToolPluginId() {
  return kSeamToolId;
}

void Plenvora::RefreshSeams() {
  host::Document* document = host::GetActiveDocument();
  if (document == nullptr) return;
  host::BaseObject* object = document->GetActiveObject();
  const host::UInt64 identity = object != nullptr ? object->GetIdentity() : 0;
  // Candidates name points and edges of the object they were grown on; on another they would show
  // and apply wrong edges.
  if (identity != objectIdentity) candidateSelection.ClearCandidates();
  // Stored only after the comparison above, which needs the former identity. On the same object,
  // as after an undo, the candidates are kept.
  objectIdentity = identity;
  if (Seams* seams = candidateSelection.GetSeams()) {
    if (object == nullptr) {
      // Without an object the seam set is emptied, so that it does not keep the seams of the
      // previous one.
      seams->Clear();
    } else {
      seams->LoadFromEdgeSelection(object);
    }
  }
  // Sent whenever there is an active document, even when nothing differs from before.
  host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
}

}  // namespace plenvora
