// The UV view: a menu command that opens a window showing the active object's UV layout over a
// 10 x 10 grid, each polygon outlined in the colour of its island. The window redraws on the
// plug-in change event and on "Refresh"; it never polls.
#pragma once

#include "host/core/datacontainer.h"
#include "host/core/types.h"
#include "host/gui/dialog.h"
#include "host/gui/userarea.h"
#include "host/scene/plugins.h"

namespace host {
class Document;
}

namespace plenvora {

using host::Bool;
using host::Int32;

// Gadgets of the UV view window.
inline constexpr Int32 kUvViewModeCombo = 1000;  // "Single object" (0) / "Multi object" (1); no effect
inline constexpr Int32 kUvViewRefresh = 1001;
inline constexpr Int32 kUvViewArea = 60003;
// Resource string of the window title.
inline constexpr Int32 kUvViewTitleString = 51001;

// Draws the square grid the UV layout is shown over: the border in view colour 3, nine lines each
// way in view colour 4 at trunc(i * (side / 10)) pixels, i = 1 .. 9 (single precision, as the
// original drawing did, so the lines land on the same pixels).
// left, top  the square's top-left corner in area pixels
// side       its side in pixels
void DrawUVGrid(host::GeUserArea& area, Int32 left, Int32 top, Int32 side);

// The window's drawing area. It keeps no state: each paint reads the active object, its UVW tag
// and its seam tag afresh. Polygon i is drawn only when the UVW tag has a record for it; corners
// whose pixel position is not finite are left out with the lines that meet them.
class UVViewUserArea : public host::GeUserArea {
 public:
  ~UVViewUserArea() override;

  Bool Init() override;
  // 100 x 100.
  Bool GetMinSize(Int32& width, Int32& height) override;
  void Sized(Int32 width, Int32 height) override;
  // Background, the grid in the centred square of side min(width, height) - 10, then the outline
  // of every polygon of the active polygon object with UV (0, 0) at the square's top-left corner.
  void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const host::DataContainer& msg) override;
  // Input is not handled: false.
  Bool InputEvent(const host::DataContainer& msg) override;
};

// The UV view window: a control row ("Mode:" combo, "Refresh") over the drawing area.
class UVViewDialog : public host::GeDialog {
 public:
  ~UVViewDialog() override;

  Bool CreateLayout() override;
  Bool InitValues() override;
  // The plug-in change event repaints the area at once; every message then goes to the base.
  Bool CoreMessage(Int32 id, const host::DataContainer& msg) override;
  // "Refresh" repaints the area at once; true for every gadget.
  Bool Command(Int32 gadgetId, const host::DataContainer& msg) override;
  Int32 Message(const host::DataContainer& msg, host::DataContainer& result) override;

  UVViewUserArea& GetUserArea() { return area_; }

 private:
  UVViewUserArea area_;
};

// The menu command (plug-in 1038469) that opens the one UV view window.
class UVView : public host::CommandData {
 public:
  ~UVView() override;

  // Opens the window beside the editor; false when the host cannot open it.
  bool Execute(host::Document* document) override;
  // Always enabled.
  Int32 GetState(host::Document* document) override;
  // Brings the window back from a saved layout.
  bool RestoreLayout(void* handle) override;

  UVViewDialog& GetDialog() { return dialog_; }

 private:
  UVViewDialog dialog_;
};

}  // namespace plenvora
