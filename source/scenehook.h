// The scene hook: draws the active polygon object's islands as see-through coloured polygons and,
// outside edge mode, its seams (the selected edges) as thick green lines; has a newly inserted seam
// tag build its islands and relays undo and redo as a core event.
#pragma once

#include <memory>

#include "host/core/types.h"
#include "host/scene/plugins.h"

namespace plenvora {

// Seam lines: 45/255, 1, 45/255, three pixels wide.
inline constexpr host::Vector kSeamColour{45.0 / 255.0, 1.0, 45.0 / 255.0};
inline constexpr host::Float kSeamLineWidth = 3.0;

class PlenvoraSceneHook : public host::SceneHookData {
 public:
  // The allocator the scene hook registers: one data object per document.
  static std::unique_ptr<host::NodeData> Alloc();

  // Document information: a seam tag inserted runs its FullUpdate; undo and redo post special
  // event 1038547 with the sub-type. Every message then goes to the host's default handling.
  bool Message(host::BaseNode* node, host::Int32 type, void* data) override;
  // Draws in the main pass only (flags exactly 1). false when node, document, view or draw help is
  // missing; true otherwise, also when there is nothing to draw.
  bool Draw(host::BaseSceneHook* node, host::Document* document, host::View* view, host::DrawHelp* drawHelp,
            host::ThreadHandle* thread, host::Int32 flags) override;
};

}  // namespace plenvora
