// The seam tool: shows the edge or edge loop under the cursor on the active polygon object (and its
// mirrors), and a left click turns them into seams or back into ordinary edges, as one undo step.
#pragma once

#include <string>

#include "host/core/datacontainer.h"
#include "host/core/types.h"
#include "host/scene/plugins.h"
#include "source/candidateselection.h"

namespace plenvora {

// Tool settings (the tool's data container). kToolSymmetryX..Z come with the candidate selection.
inline constexpr Int32 kToolSearchRadius = 2000;             // Float, pixels, 10.0; truncated for picking
inline constexpr Int32 kToolShowSearchRadius = 2001;         // Bool, false: circle of the radius at the cursor
inline constexpr Int32 kToolSelectionMode = 2002;            // Int32, 1: 0 edge (loop with modifier), 1 loop
                                                             // (edge with modifier), other always edge
inline constexpr Int32 kToolModifierKey = 2003;              // Int32, 0: 0 Shift, 1 Ctrl, other none
inline constexpr Int32 kToolCandidatesInExtraPasses = 2004;  // Bool, false: candidates in pass 0, else in
                                                             // every other pass

// Resource string of the tool's name, shown as the cursor's bubble help.
inline constexpr Int32 kToolNameString = 50000;

class Plenvora : public host::DescriptionToolData {
 public:
  Plenvora() = default;
  ~Plenvora() override;

  // Cursor position forgotten, seam set read from the active object.
  bool InitTool(host::Document* document, host::DataContainer& settings, host::ThreadHandle* thread) override;
  void FreeTool(host::Document* document, host::DataContainer& settings) override;
  // The left button applies the candidates; true.
  bool MouseInput(host::Document* document, host::DataContainer& settings, host::View* view, host::EditorWindow* window,
                  const host::DataContainer& msg) override;
  // Keys are not handled: false.
  bool KeyboardInput(host::Document* document, host::DataContainer& settings, host::View* view,
                     host::EditorWindow* window, const host::DataContainer& msg) override;
  // Candidates of the object the seam set was read from, and the search circle; handles and axis.
  Int32 Draw(host::Document* document, host::DataContainer& settings, host::View* view, host::DrawHelp* drawHelp,
             host::ThreadHandle* thread, Int32 flags) override;
  // Picks the edge under the cursor, grows candidates from it and redraws the active view at once.
  // The cursor outside the view's frame clears the candidates; leaving the window keeps them. True.
  bool GetCursorInfo(host::Document* document, host::DataContainer& settings, host::View* view, host::Float x,
                     host::Float y, host::DataContainer& result) override;
  std::string GetResourceSymbol() override;
  // Enabled in the point, edge, polygon and the two UV editing modes with exactly one active
  // polygon object.
  Int32 GetState(host::Document* document) override;
  void InitDefaultSettings(host::Document* document, host::DataContainer& settings) override;
  // Undo, redo and a change of the active object reload the seam set.
  bool Message(host::Document* document, host::DataContainer& settings, Int32 type, void* data) override;
  Int32 GetToolPluginId() override;

  // Reads the seam set from the active document's active object and posts the plug-in change event.
  // Candidates of another object than the last one read are dropped.
  void RefreshSeams();

  const CandidateSelection& GetCandidateSelection() const { return candidateSelection; }
  host::Float GetMouseX() const { return mouseX; }
  host::Float GetMouseY() const { return mouseY; }
  Int32 GetModifierHeld() const { return modifierHeld; }

 private:
  Int32 modifierHeld = 0;  // 1 while the chosen modifier key was held at the last cursor update
  CandidateSelection candidateSelection;
  host::Float mouseX = -1.0;  // view pixels; -1.0 in either: the cursor is not over a view
  host::Float mouseY = -1.0;
  host::UInt64 objectIdentity = 0;  // of the active object at the last RefreshSeams; 0 none
};

}  // namespace plenvora
