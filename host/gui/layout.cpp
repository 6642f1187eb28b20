/*
 * Sizes and places a gadget tree in two passes. Measuring runs from the leaves up and stores the
 * size each gadget needs; arranging runs from the root down, hands each child a rectangle and
 * spreads spare space over the scaling columns and rows. Both derive the same grid from a group's
 * children, so measuring must come first, with the same font, and again after texts, entries or
 * children change.
 */
#include "host/gui/layout.h"

#include <algorithm>

#include "host/gui/font.h"
#include "host/gui/theme.h"
#include "host/gui/userarea.h"

namespace host {

namespace {

constexpr Int32 kFallbackLineHeight = 15;

// Maps a child's index to its cell. With columnMajor set, children fill downwards and rows must be
// above 0; otherwise they fill across and columns must be.
struct Grid {
  Int32 columns = 1;
  Int32 rows = 0;
  bool columnMajor = false;
  Int32 ColumnOf(Int32 i) const { return columnMajor ? i / rows : i % columns; }
  Int32 RowOf(Int32 i) const { return columnMajor ? i % rows : i / columns; }
};

// A column count wins over a row count, and the other dimension grows to hold the children. Five
// children in 2 columns need (5 + 1) / 2 = 3 rows; with only rows = 2 they make 3 columns, and
// child 3 lands in column 1, row 1.
Grid GridOf(const Gadget& group) {
  const Int32 n = static_cast<Int32>(group.children.size());
  Grid grid;
  if (group.columns > 0) {
    grid.columns = group.columns;
    grid.rows = (n + grid.columns - 1) / grid.columns;
  } else if (group.rows > 0) {
    grid.rows = group.rows;
    // Keeps one column for an empty group.
    grid.columns = std::max(1, (n + grid.rows - 1) / grid.rows);
    grid.columnMajor = true;
  } else {
    grid.rows = n;
  }
  return grid;
}

Int32 TitleHeight(const Gadget& group, const Font* font) {
  return group.text.empty() ? 0 : LineHeight(font) + theme::kSpacing;
}

// Sum of the spans plus the spacing between them.
Int32 Span(const std::vector<Int32>& sizes) {
  Int32 total = 0;
  for (Int32 s : sizes) total += s;
  // The check keeps size() - 1 from wrapping on an empty list. Sizes 30 and 20 span 54.
  if (!sizes.empty()) total += theme::kSpacing * static_cast<Int32>(sizes.size() - 1);
  return total;
}

// Spreads spare pixels evenly over the marked entries, the first ones taking the remainder.
void Share(std::vector<Int32>& sizes, const std::vector<bool>& marked, Int32 spare) {
  Int32 count = static_cast<Int32>(std::count(marked.begin(), marked.end(), true));
  // Negative spare space shrinks nothing, so cells keep their needed size and may run past the
  // group's rectangle.
  if (spare <= 0 || count == 0) return;
  // Ten spare pixels over three marked entries are handed out as 4, 3 and 3, leaving none over.
  Int32 each = spare / count;
  Int32 rest = spare % count;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (!marked[i]) continue;
    sizes[i] += each + (rest > 0 ? 1 : 0);
    if (rest > 0) --rest;
  }
}

// Where a gadget of size need sits in a cell [start, start + cell) for one axis's flag field.
std::pair<Int32, Int32> Place(Int32 start, Int32 cell, Int32 need, Int32 field, Int32 first, Int32 second,
                              Int32 scale) {
  // first is left or top, second right or bottom. Both bits together mean stretch, so this must be
  // settled before either is tested alone.
  const bool fit = (field & (first | second)) == (first | second);
  if ((field & scale) != 0 || fit || need >= cell) return {start, std::max(cell, need)};
  if ((field & second) != 0) return {start + cell - need, need};
  if ((field & first) != 0) return {start, need};
  // Centres the gadget, an odd pixel going to the far side: need 61 in a cell of 100 starts 19
  // pixels in.
  return {start + (cell - need) / 2, need};
}

}  // namespace

Int32 LineHeight(const Font* font) {
  return font != nullptr ? font->GetLineHeight() : kFallbackLineHeight;
}

Int32 TextWidth(const Font* font, const std::string& text) {
  return font != nullptr ? font->MeasureWidth(text) : 0;
}

const std::string& ShownEntryText(const Gadget& combo) {
  // Static, so the returned reference outlives the call. When several entries share the value, the
  // first one added is shown.
  static const std::string kNone;
  for (const auto& [value, text] : combo.entries) {
    if (value == combo.value) return text;
  }
  return kNone;
}

void MeasureGadget(Gadget& gadget, const Font* font) {
  const Int32 line = LineHeight(font);
  Int32 w = 0;
  Int32 h = 0;
  switch (gadget.kind) {
    case GadgetKind::Text:
      w = TextWidth(font, gadget.text);
      h = line;
      break;
    case GadgetKind::Combo: {
      Int32 widest = 0;
      // Uses the widest entry, not the shown one, so choosing another entry does not alter the
      // needed width.
      for (const auto& entry : gadget.entries) widest = std::max(widest, TextWidth(font, entry.second));
      w = widest + 2 * theme::kTextPadding + theme::kArrowWidth;
      h = line + 2 * theme::kFieldPadding;
      break;
    }
    case GadgetKind::Button:
      w = TextWidth(font, gadget.text) + 2 * theme::kTextPadding;
      h = line + 2 * theme::kFieldPadding;
      break;
    case GadgetKind::UserArea:
      if (gadget.area != nullptr) {
        Int32 areaW = 0;
        Int32 areaH = 0;
        // Without an area, or when it states no size, only the dialog's minimums count.
        if (gadget.area->GetMinSize(areaW, areaH)) {
          w = areaW;
          h = areaH;
        }
      }
      break;
    case GadgetKind::Group: {
      Grid grid = GridOf(gadget);
      std::vector<Int32> widths(static_cast<std::size_t>(grid.columns), 0);
      std::vector<Int32> heights(static_cast<std::size_t>(grid.rows), 0);
      for (std::size_t i = 0; i < gadget.children.size(); ++i) {
        Gadget& child = *gadget.children[i];
        // The child must be measured before its needs are read; each column and row then grows to
        // its largest child.
        MeasureGadget(child, font);
        auto c = static_cast<std::size_t>(grid.ColumnOf(static_cast<Int32>(i)));
        auto r = static_cast<std::size_t>(grid.RowOf(static_cast<Int32>(i)));
        widths[c] = std::max(widths[c], child.needWidth);
        heights[r] = std::max(heights[r], child.needHeight);
      }
      // A long title can widen the group beyond its cells. Two columns of 40 and 60 with side
      // borders of 5 need 40 + 4 + 60 + 10 = 114.
      w = std::max(Span(widths), TextWidth(font, gadget.text)) + gadget.borderLeft + gadget.borderRight;
      h = Span(heights) + TitleHeight(gadget, font) + gadget.borderTop + gadget.borderBottom;
      break;
    }
  }
  // The asked minimum can only enlarge the content's size, and the ceiling is applied last, so it
  // also cuts an oversized minimum.
  gadget.needWidth = std::clamp(std::max(w, gadget.minWidth), 0, theme::kMaxSize);
  gadget.needHeight = std::clamp(std::max(h, gadget.minHeight), 0, theme::kMaxSize);
}

void ArrangeGadget(Gadget& gadget, const Rect& rect, const Font* font) {
  gadget.rect = rect;
  if (gadget.kind != GadgetKind::Group || gadget.children.empty()) return;
  Grid grid = GridOf(gadget);
  std::vector<Int32> widths(static_cast<std::size_t>(grid.columns), 0);
  std::vector<Int32> heights(static_cast<std::size_t>(grid.rows), 0);
  std::vector<bool> scaleColumn(widths.size(), false);
  std::vector<bool> scaleRow(heights.size(), false);
  for (std::size_t i = 0; i < gadget.children.size(); ++i) {
    const Gadget& child = *gadget.children[i];
    auto c = static_cast<std::size_t>(grid.ColumnOf(static_cast<Int32>(i)));
    auto r = static_cast<std::size_t>(grid.RowOf(static_cast<Int32>(i)));
    widths[c] = std::max(widths[c], child.needWidth);
    heights[r] = std::max(heights[r], child.needHeight);
    // One scaling child is enough to make its whole column or row take spare space.
    if ((child.flags & layout::kScaleWidth) != 0) scaleColumn[c] = true;
    if ((child.flags & layout::kScaleHeight) != 0) scaleRow[r] = true;
  }
  const Int32 left = rect.x1 + gadget.borderLeft;
  const Int32 top = rect.y1 + gadget.borderTop + TitleHeight(gadget, font);
  const Int32 innerW = rect.GetWidth() - gadget.borderLeft - gadget.borderRight;
  const Int32 innerH = rect.GetHeight() - gadget.borderTop - gadget.borderBottom - TitleHeight(gadget, font);
  // In a borderless group 200 wide with columns of 40 and 60, the spare is 200 - 104 = 96. If only
  // the second scales, it grows to 156 and ends on the group's last pixel.
  Share(widths, scaleColumn, innerW - Span(widths));
  Share(heights, scaleRow, innerH - Span(heights));

  std::vector<Int32> xs(widths.size(), left);
  // Starts follow from the final widths, so this has to come after sharing: left 10 with a first
  // width of 50 puts the second column at 64.
  for (std::size_t c = 1; c < xs.size(); ++c) xs[c] = xs[c - 1] + widths[c - 1] + theme::kSpacing;
  std::vector<Int32> ys(heights.size(), top);
  for (std::size_t r = 1; r < ys.size(); ++r) ys[r] = ys[r - 1] + heights[r - 1] + theme::kSpacing;

  for (std::size_t i = 0; i < gadget.children.size(); ++i) {
    Gadget& child = *gadget.children[i];
    auto c = static_cast<std::size_t>(grid.ColumnOf(static_cast<Int32>(i)));
    auto r = static_cast<std::size_t>(grid.RowOf(static_cast<Int32>(i)));
    // The masks cut out one axis's three flag bits, 0x38 horizontal and 0x07 vertical. The cell is
    // never smaller than the child, as it was sized from the largest need in its column or row.
    auto [x, w] = Place(xs[c], widths[c], child.needWidth, child.flags & 0x38, layout::kAlignLeft, layout::kAlignRight,
                        layout::kScaleWidth);
    auto [y, h] = Place(ys[r], heights[r], child.needHeight, child.flags & 0x07, layout::kAlignTop,
                        layout::kAlignBottom, layout::kScaleHeight);
    // A nested group shares out the rectangle it was just given, so its own children can scale
    // only if the group itself was stretched.
    ArrangeGadget(child, Rect::FromSize(x, y, w, h), font);
  }
}

}  // namespace host
