// The gadget tree a dialog builds, and how the window host sizes and places it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/core/types.h"
#include "host/gui/rect.h"

namespace host {

class Font;
class GeUserArea;

// Layout flags of a gadget, as the host numbers them. Two fields of three bits each:
//   horizontal (bits 3..5): 8 left, 16 right, 24 (left and right) fit: stretch to the cell's width;
//                           32 scale: the column takes a share of the group's spare width and the
//                           gadget stretches to it; neither left nor right: centred
//   vertical   (bits 0..2): 1 top, 2 bottom, 3 fit, 4 scale (spare height), neither: centred
// so 56 scales and fits horizontally, 7 vertically, and 63 fills the cell both ways.
namespace layout {
constexpr Int32 kAlignTop = 1;
constexpr Int32 kAlignBottom = 2;
constexpr Int32 kFitHeight = 3;
constexpr Int32 kScaleHeight = 4;
constexpr Int32 kScaleFitHeight = 7;
constexpr Int32 kAlignLeft = 8;
constexpr Int32 kAlignRight = 16;
constexpr Int32 kFitWidth = 24;
constexpr Int32 kScaleWidth = 32;
constexpr Int32 kScaleFitWidth = 56;
constexpr Int32 kFillBoth = 63;
}  // namespace layout

enum class GadgetKind { Group, Text, Combo, Button, UserArea };

struct Gadget {
  GadgetKind kind = GadgetKind::Group;
  Int32 id = 0;
  Int32 flags = 0;     // layout flags
  Int32 minWidth = 0;  // as the dialog asked, pixels
  Int32 minHeight = 0;
  std::string text;  // label, or a group's title (empty: none)

  // Groups: children in rows of `columns` (columns 0 and rows > 0: in columns of `rows`; both 0:
  // one column); border space in pixels inside the group's rectangle.
  Int32 columns = 0;
  Int32 rows = 0;
  Int32 groupFlags = 0;
  Int32 borderLeft = 0;
  Int32 borderTop = 0;
  Int32 borderRight = 0;
  Int32 borderBottom = 0;
  std::vector<std::unique_ptr<Gadget>> children;

  // Combo boxes: entries (value, text) in the order added, and the value shown.
  std::vector<std::pair<Int32, std::string>> entries;
  Int32 value = 0;

  // User-area gadgets: the attached area (nullptr: none, drawn empty) and its flags, and how the
  // window shows it: the area is areaZoom times the gadget's size and scrolled by areaScroll
  // pixels (the part of it at the gadget's top-left corner), as in a scrolling group.
  GeUserArea* area = nullptr;
  Int32 areaFlags = 0;
  Float areaZoom = 1.0;
  Int32 areaScrollX = 0;
  Int32 areaScrollY = 0;

  // Filled in by MeasureGadget and ArrangeGadget.
  Int32 needWidth = 0;
  Int32 needHeight = 0;
  Rect rect;  // window pixels
};

// Pixel height of one text line; the font's, or a fixed fallback without a font.
Int32 LineHeight(const Font* font);
// Pixel width of a text; 0 without a font.
Int32 TextWidth(const Font* font, const std::string& text);
// The title text shown in the combo box: the text of the entry whose value is shown; empty if none.
const std::string& ShownEntryText(const Gadget& combo);

// Computes needWidth and needHeight of the gadget and everything below it: texts measured with
// the font, given minimums, user areas' own wishes, group borders and the spacing between cells.
void MeasureGadget(Gadget& gadget, const Font* font);
// Places a measured gadget and its children inside rect (window pixels), sharing spare space by
// the layout flags. A rect smaller than needed keeps every child at its needed size.
void ArrangeGadget(Gadget& gadget, const Rect& rect, const Font* font);

}  // namespace host
