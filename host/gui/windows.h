// The host's open windows, headless: it opens and closes dialogs, hands them core messages and
// gadget commands, lays them out and paints them into images that tests and front ends read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/image.h"
#include "host/core/types.h"
#include "host/gui/dialog.h"
#include "host/gui/font.h"
#include "host/gui/rect.h"
#include "host/gui/userarea.h"

namespace host {

// Entries of a saved window layout (WindowHost::SaveLayout, GeDialog::RestoreFromLayout).
constexpr Int32 kLayoutPluginId = 1;
constexpr Int32 kLayoutSubId = 2;
constexpr Int32 kLayoutDialogType = 3;
constexpr Int32 kLayoutX = 4;
constexpr Int32 kLayoutY = 5;
constexpr Int32 kLayoutWidth = 6;
constexpr Int32 kLayoutHeight = 7;

// Pointer input over a window, in window pixels as its last render laid it out.
enum class PointerAction { kMove, kPress, kRelease, kLeave };
struct PointerEvent {
  PointerAction action = PointerAction::kMove;
  Int32 x = 0;
  Int32 y = 0;
  Int32 button = kAreaButtonLeft;  // kAreaButton..., for presses and releases
  Int32 qualifiers = 0;            // keys held, passed on to user areas
};

class WindowHost {
 public:
  // Becomes the current window host, where dialogs open; the previous one is current again once
  // this one is destroyed. Opens the window font (DejaVu Sans); without it texts are not drawn
  // and measure 0, and GetFontError says why.
  WindowHost();
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  // Closes every window still open.
  ~WindowHost();

  static WindowHost* Current();

  const Font* GetFont() const { return font_.get(); }
  const std::string& GetFontError() const { return fontError_; }

  struct Placement {
    Int32 x = -1;  // -1: not yet placed
    Int32 y = -1;
    Int32 width = 0;  // pixels, title bar included
    Int32 height = 0;
    Int32 dialogType = kNonModalDialog;
    Int32 pluginId = 0;
    Int32 subId = 0;
  };
  // Open dialogs in opening order.
  std::vector<GeDialog*> GetOpenDialogs() const;
  std::optional<Placement> GetPlacement(const GeDialog& dialog) const;  // none when not open here
  // The layout's smallest window size (title bar included), from a fresh measurement.
  std::pair<Int32, Int32> GetMinimumSize(GeDialog& dialog) const;
  // The window's state for a saved layout (the kLayout... entries); empty when not open here.
  DataContainer SaveLayout(const GeDialog& dialog) const;

  // Hands the core message to every open dialog, in opening order, through its Message hook.
  // Dialogs closed or opened by a handler on the way are skipped. Returns how many got it.
  Int32 SendCoreMessage(Int32 id, const DataContainer& msg);
  // A click on the open dialog's button gadgetId: the dialog's Message (and so Command) runs.
  // Returns false, calling nothing, when the dialog is not open here or has no such button.
  bool PressButton(GeDialog& dialog, Int32 gadgetId);
  // The user picks the entry with value in combo comboId: the value is shown, then Command runs.
  // false, changing nothing, when the dialog is not open here, the combo or the entry is missing.
  bool ChooseComboEntry(GeDialog& dialog, Int32 comboId, Int32 value);
  // Mouse or keyboard input over the user area shown in gadget areaId; the area's InputEvent
  // result, false when there is no such area.
  bool SendInput(GeDialog& dialog, Int32 areaId, const DataContainer& msg);

  // The window system's side of the gadgets: pointer and keys routed to what lies under the pointer.
  // The gadget (not a group) at window pixel (x, y) as of the last render; an open combo box's
  // list counts as that combo. nullptr over groups, gaps and outside.
  const Gadget* GetGadgetAt(const GeDialog& dialog, Int32 x, Int32 y) const;
  // A press and a release over the same button run it (Command, as PressButton). A press on a
  // combo box opens its list over the window; a press on an entry there chooses it (as
  // ChooseComboEntry), anywhere else closes the list. Presses, releases and moves over a user area
  // go to its InputEvent as a kAreaInputMouse message in area pixels (a press there also makes it
  // the area that gets keys). Returns true when the window's picture changed (it is painted again
  // at once) or a gadget acted; false when the dialog is not open here or nothing happened.
  bool HandlePointer(GeDialog& dialog, const PointerEvent& event);
  // A key for the user area last pressed in the window (kAreaInputKeyboard); false when there is
  // none or it did not handle the key.
  bool HandleKey(GeDialog& dialog, Int32 key, Int32 qualifiers);

  // Zoom and scroll of a user area, as a scrolling group shows an area larger than itself: the area
  // is laid out zoom times the gadget's size (1 .. kMaxAreaZoom) and painted only where it shows.
  // ZoomArea multiplies the zoom keeping the area's point under window pixel (x, y) in place;
  // ScrollArea moves the area by (dx, dy) window pixels (dragging it); ResetAreaView shows it whole.
  // Each repaints the window; false when the dialog is not open here or has no such user area.
  static constexpr Float kMaxAreaZoom = 32.0;
  bool ZoomArea(GeDialog& dialog, Int32 areaId, Float factor, Int32 x, Int32 y);
  bool ScrollArea(GeDialog& dialog, Int32 areaId, Int32 dx, Int32 dy);
  bool ResetAreaView(GeDialog& dialog, Int32 areaId);

  // Lays out and paints the open dialog into its window image at width x height pixels (0 keeps
  // the current size; the window's size becomes the given one, at most theme::kMaxSize a side).
  // User areas get Sized when their size changed, then DrawMsg over their whole rectangle.
  // Returns the window image, valid until the window closes; nullptr when the dialog is not open here.
  const Image* Render(GeDialog& dialog, Int32 width = 0, Int32 height = 0);
  const Image* GetWindowImage(const GeDialog& dialog) const;  // the last render; nullptr if none
  // Window rectangle of the first gadget with the id, as of the last render; none before.
  std::optional<Rect> GetGadgetRect(const GeDialog& dialog, Int32 id) const;
  // The window's title bar and its body (where the layout goes), for the window's current size.
  Rect GetTitleBarRect(const GeDialog& dialog) const;
  Rect GetBodyRect(const GeDialog& dialog) const;

 private:
  friend class GeDialog;
  struct Window {
    GeDialog* dialog = nullptr;
    Placement placement;
    Image image;
    bool rendered = false;
    // Pointer state, by gadget id and kind (gadgets are rebuilt when the layout is).
    const Gadget* pressed = nullptr;     // the button held down
    const Gadget* openCombo = nullptr;   // the combo box whose list is open
    Int32 hoverEntry = -1;               // its list's entry under the pointer
    const Gadget* keyArea = nullptr;     // the user area that gets keys
  };

  void Open(GeDialog& dialog, const Placement& requested);
  void Close(GeDialog& dialog);
  Window* FindWindow(const GeDialog& dialog) const;
  Int32 TitleBarHeight() const;
  void Paint(Window& window);
  void PaintGadget(Image& image, Gadget& gadget, const Window& window);
  void PaintComboList(Window& window);
  // The open combo's list: the rectangle of entry i (window pixels).
  Rect ComboEntryRect(const Window& window, Int32 entry) const;
  Gadget* FindUserArea(const GeDialog& dialog, Int32 id) const;
  static void ClampScroll(Gadget& gadget);

  WindowHost* previous_ = nullptr;
  std::unique_ptr<Font> font_;
  std::string fontError_;
  std::vector<std::unique_ptr<Window>> windows_;
  Int32 opened_ = 0;  // windows placed so far, for cascading default positions
};

}  // namespace host
