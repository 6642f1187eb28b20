/*
 * Finds out which edges were selected or deselected by comparing the selection with a stored copy.
 * CoreMessage first filters by message, tool and object type; an object that was not the last one
 * seen then only has its state stored, while for the same object the differences go on to the seam
 * tag. Identity, copy and the two counters describe that last object together, and the counters
 * spare most of the edge comparison when nothing moved.
 */
#include "source/message.h"

#include <new>
#include <vector>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "source/plenvoraids.h"
#include "source/plenvoratagdata.h"

namespace plenvora {
namespace {

using host::Int32;

// The host's second change query, asked with this argument.
constexpr Int32 kChangeCountArgument = 2;

}  // namespace

bool IsWatchedTool(Int32 toolId) {
  return (toolId >= 200000083 && toolId <= 200000086) || toolId == 1011179 || toolId == 1011180 || toolId == 1011192 ||
         toolId == 1012129 || toolId == kSeamToolId;
}

// If the allocation fails the pointer stays null, which IsInCopy reads as nothing selected.
PlenvoraMessage::PlenvoraMessage() : selectionCopy(new (std::nothrow) host::Selection()) {}

PlenvoraMessage::~PlenvoraMessage() = default;

void PlenvoraMessage::TakeCopy(const host::Selection& edges) {
  selectionCopy.reset(new (std::nothrow) host::Selection(edges));
}

bool PlenvoraMessage::CoreMessage(Int32 id, const host::DataContainer&) {
  if (id != host::kMsgDocumentChanged) return true;
  host::Document* doc = host::GetActiveDocument();
  if (doc == nullptr) return true;
  const Int32 tool = doc->GetActiveToolId();
  // Nothing is stored here, so edges selected with another tool show up as differences at the next
  // watched change on the same object.
  if (!IsWatchedTool(tool)) return true;

  host::BaseObject* active = doc->GetActiveObject();
  host::PolygonObject* obj =
      active != nullptr && active->IsInstanceOf(host::kObjectPolygon) ? host::ToPolygonObject(active) : nullptr;
  if (obj == nullptr) {
    // With identity 0 the next polygon object counts as new, so the old copy is replaced before it
    // is compared with anything.
    lastObjectIdentity = 0;
    selectionDirty = 0;
    secondDirty = 0;
    host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
    return true;
  }

  const host::Selection& edges = obj->GetEdgeSelection();
  if (obj->GetIdentity() != lastObjectIdentity) {
    // Another object became active: its selection now is the reference, no update for it.
    lastObjectIdentity = obj->GetIdentity();
    selectionDirty = obj->GetDirty(host::kDirtySelect);
    secondDirty = obj->GetChangeCount(kChangeCountArgument);
    TakeCopy(edges);
    host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
    if (tool == kSeamToolId) {
      if (host::BasePlugin* seamTool = host::FindPlugin(kSeamToolId, host::PluginKind::kTool))
        seamTool->Message(host::kMsgDocumentChanged, nullptr);
    }
    return true;
  }

  // Each polygon has four edge slots, triangles too: 3 polygons give edges 0 to 11.
  const Int32 edgeEnd = 4 * obj->GetPolygonCount();
  const Int32 second = obj->GetChangeCount(kChangeCountArgument);
  const Int32 dirty = obj->GetDirty(host::kDirtySelect);
  // An unchanged selection count is not the last word: if the second count moved, the edges are
  // searched for a first difference, and only a full match ends the call.
  if (dirty == selectionDirty) {
    if (second == secondDirty) return true;
    secondDirty = second;
    Int32 e = 0;
    while (e < edgeEnd && edges.IsSelected(e) == IsInCopy(e)) ++e;
    if (e == edgeEnd) return true;
  }

  selectionDirty = dirty;
  std::vector<Int32> added;
  std::vector<Int32> removed;
  // With edges 2 and 5 in the copy and 5 and 7 selected now, 2 goes to removed and 7 to added.
  for (Int32 e = 0; e < edgeEnd; ++e) {
    const bool now = edges.IsSelected(e);
    const bool before = IsInCopy(e);
    if (now == before) continue;
    if (before) removed.push_back(e);
    if (now) added.push_back(e);
  }
  // Renewed before the tag is looked up, so these differences are not reported again later even
  // when the object has no seam tag.
  TakeCopy(edges);
  if (added.empty() && removed.empty()) return true;

  host::BaseTag* tag = obj->GetFirstTag(kSeamTagId);
  if (auto* seamTag = tag != nullptr ? dynamic_cast<PlenvoraTag*>(tag->GetNodeData(0)) : nullptr)
    seamTag->UpdateSeams(added, removed);
  return true;
}

}  // namespace plenvora
