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

namespace host {

// Entries of a saved window layout (WindowHost::SaveLayout, GeDialog::RestoreFromLayout).
constexpr Int32 kLayoutPluginId = 1;
constexpr Int32 kLayoutSubId = 2;
constexpr Int32 kLayoutDialogType = 3;
constexpr Int32 kLayoutX = 4;
constexpr Int32 kLayoutY = 5;
constexpr Int32 kLayoutWidth = 6;
constexpr Int32 kLayoutHeight = 7;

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
  };

  void Open(GeDialog& dialog, const Placement& requested);
  void Close(GeDialog& dialog);
  Window* FindWindow(const GeDialog& dialog) const;
  Int32 TitleBarHeight() const;
  void Paint(Window& window);
  void PaintGadget(Image& image, Gadget& gadget);

  WindowHost* previous_ = nullptr;
  std::unique_ptr<Font> font_;
  std::string fontError_;
  std::vector<std::unique_ptr<Window>> windows_;
  Int32 opened_ = 0;  // windows placed so far, for cascading default positions
};

}  // namespace host
