// A host window built from a gadget layout. The plug-in derives from GeDialog, builds its gadgets
// in CreateLayout and answers commands and core messages; the window host lays it out and paints it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/types.h"
#include "host/gui/layout.h"

namespace host {

class GeUserArea;
class WindowHost;

// Messages the window host hands to GeDialog::Message, told apart by the container's ID.
constexpr Int32 kDialogCommandMessage = 1;  // entry 1: gadget ID, entry 2: the gadget's value
constexpr Int32 kDialogCoreMessage = 2;     // entry 1: core message ID, entry 2: the core message
// Entry of the container Command receives: the gadget's Int32 value (a combo's chosen value).
constexpr Int32 kGadgetValue = 1;

// Dialog type of a window that stays open beside the editor (the only kind the host opens).
constexpr Int32 kNonModalDialog = 20;

class GeDialog {
 public:
  GeDialog();
  GeDialog(const GeDialog&) = delete;
  GeDialog& operator=(const GeDialog&) = delete;
  // Closes the window when it is open.
  virtual ~GeDialog();

  // Hooks; the defaults are the host's behaviour.
  // Builds the gadgets with the calls below; false makes opening fail.
  virtual Bool CreateLayout();
  // Sets the gadgets' first values after the layout exists; false makes opening fail.
  virtual Bool InitValues();
  // A core message that reached every open window; the result tells whether it was handled.
  virtual Bool CoreMessage(Int32 id, const DataContainer& msg);
  // A gadget was used (button pressed, combo entry chosen); msg holds kGadgetValue.
  virtual Bool Command(Int32 gadgetId, const DataContainer& msg);
  // Every message to the window. The default turns kDialogCommandMessage into Command and
  // kDialogCoreMessage into CoreMessage and returns 1 when they return true, else 0; other
  // messages give 0. An override passes what it does not handle to this one.
  virtual Int32 Message(const DataContainer& msg, DataContainer& result);

  // Layout building, from CreateLayout. Gadgets go into the innermost open group (the window
  // itself at first), in order. Flags are the layout::k... values; ids need not be unique, and a
  // lookup by id takes the first gadget with it. Calls that cannot apply return false.
  void SetWindowTitle(std::string_view title);
  // A group of columns x rows cells (see Gadget); title empty for none; group flags are kept as given.
  bool OpenGroup(Int32 id, Int32 flags, Int32 columns, Int32 rows, std::string_view title, Int32 groupFlags);
  // Pixels kept free inside the innermost open group on each side (negative values count as 0).
  bool SetGroupBorder(Int32 left, Int32 top, Int32 right, Int32 bottom);
  bool CloseGroup();  // false when only the window is open
  bool PlaceText(Int32 id, Int32 flags, std::string_view text);
  bool PlaceCombo(Int32 id, Int32 flags);
  bool AddComboEntry(Int32 comboId, Int32 value, std::string_view text);  // false: no such combo
  bool SetGadgetValue(Int32 id, Int32 value);                             // a combo's shown value
  bool PlaceButton(Int32 id, Int32 flags, Int32 minWidth, Int32 minHeight, std::string_view text);
  // A gadget that shows a GeUserArea; returns whether the host created it (always, headless).
  bool PlaceUserArea(Int32 id, Int32 flags, Int32 minWidth, Int32 minHeight);
  // Shows area in the user-area gadget id. The area's Init runs; false there refuses it. An area
  // shown elsewhere moves here. The area must outlive the attachment or detach by being destroyed.
  bool BindUserArea(Int32 gadgetId, GeUserArea& area, Int32 userAreaFlags);

  const std::string& GetWindowTitle() const { return title_; }
  std::optional<Int32> GetGadgetValue(Int32 id) const;  // a combo's value; none without that combo
  const Gadget* FindGadget(Int32 id) const;             // nullptr when none has the id
  const Gadget& GetLayout() const { return *root_; }    // the window's own group

  // Opens the window beside the editor in the current WindowHost: clears the old layout, runs
  // CreateLayout and InitValues once, and places the window.
  // x, y           window position; -1 lets the host choose
  // width, height  window size in pixels; 0 takes the layout's minimum
  // returns false without a window host, or when CreateLayout or InitValues fail; true at once when
  //         the window is already open
  bool OpenNonModal(Int32 dialogType, Int32 pluginId, Int32 x = -1, Int32 y = -1, Int32 width = 0, Int32 height = 0,
                    Int32 subId = 0);
  bool CloseWindow();  // false when it was not open
  bool IsWindowOpen() const { return host_ != nullptr; }
  // Reopens a window that a saved layout holds. layout points to the DataContainer that
  // WindowHost::SaveLayout made; returns false when it is null or was saved for another pluginId
  // or subId, else as OpenNonModal.
  bool RestoreFromLayout(Int32 pluginId, Int32 subId, void* layout);

 private:
  friend class WindowHost;

  Gadget* Add(GadgetKind kind, Int32 id, Int32 flags);
  Gadget* Find(Int32 id, GadgetKind kind) const;
  void ClearLayout();  // detaches every area
  static void DetachAreas(Gadget& gadget);

  std::string title_;
  std::unique_ptr<Gadget> root_;
  std::vector<Gadget*> openGroups_;  // innermost last; the root always first
  WindowHost* host_ = nullptr;       // set while open
};

}  // namespace host
