// The change watcher: after every document change made while a selection tool or the seam tool is
// active, compares the active polygon object's edge selection with its copy from last time and
// hands the newly selected and the deselected edges to the object's seam tag (UpdateSeams).
#pragma once

#include <memory>

#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/scene/plugins.h"

namespace plenvora {

// Whether the watcher looks at the selection while the tool with this ID is the document's tool:
// the host's selection tools and the seam tool.
bool IsWatchedTool(host::Int32 toolId);

class PlenvoraMessage : public host::MessageData {
 public:
  // Starts with an empty selection copy and no object seen.
  PlenvoraMessage();
  ~PlenvoraMessage() override;

  // Acts on "document changed" (604) only; always true.
  bool CoreMessage(host::Int32 id, const host::DataContainer& msg) override;

 private:
  // Copies the object's edge selection as the reference for the next comparison.
  void TakeCopy(const host::Selection& edges);
  bool IsInCopy(host::Int32 edge) const { return selectionCopy != nullptr && selectionCopy->IsSelected(edge); }

  host::UInt64 lastObjectIdentity = 0;             // identity of the active object seen last; 0 none
  std::unique_ptr<host::Selection> selectionCopy;  // its edge selection as last seen
  host::Int32 selectionDirty = 0;                  // its selection dirty count (flag 8) as last seen
  host::Int32 secondDirty = 0;                     // its change count (argument 2) as last seen
};

}  // namespace plenvora
