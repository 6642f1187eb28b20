/*
 * Keeps a list of open dialogs, each with its own placement, image and pointer state, and connects
 * them to painting and input. Painting measures and arranges the gadget tree, then draws gadgets,
 * user areas and an open combo list in that order. Hit testing reads the rectangles left by that
 * pass, so pointer input is refused until a window has been rendered. Buttons and combos reach the
 * dialog through Message, user areas through InputEvent. Handlers may close dialogs, so windows
 * are looked up again after a dialog's Message has run.
 */
#include "host/gui/windows.h"

#include <algorithm>
#include <cmath>

#include "host/gui/layout.h"
#include "host/gui/theme.h"
#include "host/gui/userarea.h"

namespace host {

namespace {

// Newest host still alive; each host remembers the one before it in previous_, which forms a
// stack.
WindowHost* current = nullptr;

// Where windows without a position go: cascading from the top-left of the screen.
constexpr Int32 kFirstWindowX = 40;
constexpr Int32 kFirstWindowY = 40;
constexpr Int32 kCascadeStep = 24;

// Cuts the rectangle to the image before writing, so callers may pass rectangles that reach past
// its edges.
void FillRect(Image& image, const Rect& rect, Rgba colour) {
  Rect box = rect.Intersect(Rect::FromSize(0, 0, image.GetWidth(), image.GetHeight()));
  for (Int32 y = box.y1; y <= box.y2; ++y) {
    for (Int32 x = box.x1; x <= box.x2; ++x) image.At(x, y) = colour;
  }
}

void OutlineRect(Image& image, const Rect& rect, Rgba colour) {
  if (rect.IsEmpty()) return;
  FillRect(image, {rect.x1, rect.y1, rect.x2, rect.y1}, colour);
  FillRect(image, {rect.x1, rect.y2, rect.x2, rect.y2}, colour);
  FillRect(image, {rect.x1, rect.y1, rect.x1, rect.y2}, colour);
  FillRect(image, {rect.x2, rect.y1, rect.x2, rect.y2}, colour);
}

// Visits a gadget before its children and skips gadgets without an attached area, so visitors can
// use gadget.area without checking it.
void ForEachArea(Gadget& gadget, auto&& visit) {
  if (gadget.area != nullptr) visit(gadget);
  for (auto& child : gadget.children) ForEachArea(*child, visit);
}

}  // namespace

WindowHost::WindowHost() : previous_(current) {
  current = this;
  font_ = Font::OpenDefault(theme::kFontSize, &fontError_);
}

// Close removes its entry from windows_, so the loop takes the front one until none is left
// instead of iterating over a list that shrinks.
WindowHost::~WindowHost() {
  while (!windows_.empty()) Close(*windows_.front()->dialog);
  if (current == this) current = previous_;
}

WindowHost* WindowHost::Current() {
  return current;
}

// Matches by address. Windows are held by unique_ptr, so the returned pointer survives growth of
// the list and stays valid until that dialog is closed.
WindowHost::Window* WindowHost::FindWindow(const GeDialog& dialog) const {
  for (const auto& window : windows_) {
    if (window->dialog == &dialog) return window.get();
  }
  return nullptr;
}

std::vector<GeDialog*> WindowHost::GetOpenDialogs() const {
  std::vector<GeDialog*> out;
  for (const auto& window : windows_) out.push_back(window->dialog);
  return out;
}

std::optional<WindowHost::Placement> WindowHost::GetPlacement(const GeDialog& dialog) const {
  const Window* window = FindWindow(dialog);
  if (window == nullptr) return std::nullopt;
  return window->placement;
}

Int32 WindowHost::TitleBarHeight() const {
  return LineHeight(font_.get()) + 2 * theme::kTitleBarPadding;
}

std::pair<Int32, Int32> WindowHost::GetMinimumSize(GeDialog& dialog) const {
  Gadget& root = *dialog.root_;
  // Measuring writes the needed sizes into the gadgets themselves, so this updates the dialog's
  // tree although the method is const.
  MeasureGadget(root, font_.get());
  const Int32 titleWidth = TextWidth(font_.get(), dialog.title_) + 2 * theme::kTextPadding;
  return {std::max(root.needWidth, titleWidth), root.needHeight + TitleBarHeight()};
}

void WindowHost::Open(GeDialog& dialog, const Placement& requested) {
  auto window = std::make_unique<Window>();
  window->dialog = &dialog;
  window->placement = requested;
  auto [minW, minH] = GetMinimumSize(dialog);
  Placement& p = window->placement;
  // A size of zero or less means the measured minimum; the cap is applied last, so even a larger
  // minimum is cut to kMaxSize.
  p.width = std::min(p.width > 0 ? p.width : minW, theme::kMaxSize);
  p.height = std::min(p.height > 0 ? p.height : minH, theme::kMaxSize);
  // One missing coordinate is enough to replace both.
  if (p.x == -1 || p.y == -1) {
    // The third window opened (opened_ = 2) lands at 40 + 2 * 24 = 88, and the eleventh starts
    // over at 40. Windows opened at a given position count too, and closing one does not lower the
    // count.
    p.x = kFirstWindowX + kCascadeStep * (opened_ % 10);
    p.y = kFirstWindowY + kCascadeStep * (opened_ % 10);
  }
  ++opened_;
  dialog.host_ = this;
  windows_.push_back(std::move(window));
}

void WindowHost::Close(GeDialog& dialog) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](const auto& w) { return w->dialog == &dialog; });
  if (it == windows_.end()) return;
  // Each area holds a pointer to the image inside the Window, so it has to be cleared before the
  // erase below frees that image. Zoom and scroll are reset as well, so a reopened dialog starts
  // with its areas shown whole.
  ForEachArea(*dialog.root_, [](Gadget& gadget) {
    gadget.area->window_ = nullptr;
    gadget.areaZoom = 1.0;
    gadget.areaScrollX = gadget.areaScrollY = 0;
  });
  dialog.host_ = nullptr;
  windows_.erase(it);
}

DataContainer WindowHost::SaveLayout(const GeDialog& dialog) const {
  DataContainer saved;
  const Window* window = FindWindow(dialog);
  if (window == nullptr) return saved;
  const Placement& p = window->placement;
  saved.SetInt32(kLayoutPluginId, p.pluginId);
  saved.SetInt32(kLayoutSubId, p.subId);
  saved.SetInt32(kLayoutDialogType, p.dialogType);
  saved.SetInt32(kLayoutX, p.x);
  saved.SetInt32(kLayoutY, p.y);
  saved.SetInt32(kLayoutWidth, p.width);
  saved.SetInt32(kLayoutHeight, p.height);
  return saved;
}

Int32 WindowHost::SendCoreMessage(Int32 id, const DataContainer& msg) {
  // Entry 1 carries the message id and entry 2 its payload; the container's own id marks it as a
  // core message for the dialog.
  DataContainer wrapped(kDialogCoreMessage);
  wrapped.SetInt32(1, id);
  wrapped.SetContainer(2, msg);
  Int32 delivered = 0;
  // Iterates over a copy of the list, because handlers may open or close dialogs. Dialogs opened
  // meanwhile are not in the copy, and closed ones fail the lookup and are not counted.
  for (GeDialog* dialog : GetOpenDialogs()) {
    if (FindWindow(*dialog) == nullptr) continue;  // closed by an earlier handler
    DataContainer result;
    dialog->Message(wrapped, result);
    ++delivered;
  }
  return delivered;
}

bool WindowHost::PressButton(GeDialog& dialog, Int32 gadgetId) {
  if (FindWindow(dialog) == nullptr || dialog.Find(gadgetId, GadgetKind::Button) == nullptr) return false;
  DataContainer msg(kDialogCommandMessage);
  msg.SetInt32(1, gadgetId);
  // The second entry holds a combo's chosen value; a button has none and sends 0.
  msg.SetInt32(2, 0);
  DataContainer result;
  dialog.Message(msg, result);
  return true;
}

bool WindowHost::ChooseComboEntry(GeDialog& dialog, Int32 comboId, Int32 value) {
  if (FindWindow(dialog) == nullptr) return false;
  Gadget* combo = dialog.Find(comboId, GadgetKind::Combo);
  if (combo == nullptr) return false;
  bool known =
      std::any_of(combo->entries.begin(), combo->entries.end(), [&](const auto& e) { return e.first == value; });
  if (!known) return false;
  // Stored before the message goes out, so a handler that reads the combo gets the new choice.
  // Nothing is repainted here; HandlePointer does that after the call.
  combo->value = value;
  DataContainer msg(kDialogCommandMessage);
  msg.SetInt32(1, comboId);
  msg.SetInt32(2, value);
  DataContainer result;
  dialog.Message(msg, result);
  return true;
}

bool WindowHost::SendInput(GeDialog& dialog, Int32 areaId, const DataContainer& msg) {
  if (FindWindow(dialog) == nullptr) return false;
  Gadget* gadget = dialog.Find(areaId, GadgetKind::UserArea);
  if (gadget == nullptr || gadget->area == nullptr) return false;
  return gadget->area->InputEvent(msg);
}

const Image* WindowHost::Render(GeDialog& dialog, Int32 width, Int32 height) {
  Window* window = FindWindow(dialog);
  if (window == nullptr) return nullptr;
  // Updates the stored placement, so later repaints without a size, such as those after pointer
  // input, keep these dimensions.
  if (width > 0) window->placement.width = std::min(width, theme::kMaxSize);
  if (height > 0) window->placement.height = std::min(height, theme::kMaxSize);
  Paint(*window);
  return &window->image;
}

const Image* WindowHost::GetWindowImage(const GeDialog& dialog) const {
  const Window* window = FindWindow(dialog);
  return window != nullptr && window->rendered ? &window->image : nullptr;
}

std::optional<Rect> WindowHost::GetGadgetRect(const GeDialog& dialog, Int32 id) const {
  const Window* window = FindWindow(dialog);
  const Gadget* gadget = dialog.FindGadget(id);
  if (window == nullptr || !window->rendered || gadget == nullptr) return std::nullopt;
  return gadget->rect;
}

Rect WindowHost::GetTitleBarRect(const GeDialog& dialog) const {
  const Window* window = FindWindow(dialog);
  if (window == nullptr) return {};
  return Rect::FromSize(0, 0, window->placement.width, TitleBarHeight());
}

Rect WindowHost::GetBodyRect(const GeDialog& dialog) const {
  const Window* window = FindWindow(dialog);
  if (window == nullptr) return {};
  const Int32 bar = TitleBarHeight();
  return Rect::FromSize(0, bar, window->placement.width, window->placement.height - bar);
}

// Full repaint with a fixed order: measuring must precede arranging, and arranging sets the
// rectangles that the drawing, the area placement and the combo list depend on.
void WindowHost::Paint(Window& window) {
  GeDialog& dialog = *window.dialog;
  const Font* font = font_.get();
  window.image.Resize(window.placement.width, window.placement.height, theme::kWindow);
  // Set before user areas run, so a hook that asks for the window image or a gadget's rectangle
  // during this paint gets an answer.
  window.rendered = true;

  const Rect bar = GetTitleBarRect(dialog);
  FillRect(window.image, bar, theme::kTitleBar);
  if (font != nullptr) {
    font->Draw(window.image, bar.x1 + theme::kTextPadding, bar.y1 + theme::kTitleBarPadding, dialog.title_,
               theme::kTitleText, bar);
  }

  Gadget& root = *dialog.root_;
  MeasureGadget(root, font);
  ArrangeGadget(root, GetBodyRect(dialog), font);
  PaintGadget(window.image, root, window);
  // Areas last, so a handler that reads the window sees every gadget drawn.
  ForEachArea(root, [&](Gadget& gadget) {
    // Needs the rectangle just arranged, since a resized gadget has a different scroll range.
    ClampScroll(gadget);
    const Rect& r = gadget.rect;
    // The zoomed area is placed so that the scrolled part falls on the gadget: at x1 = 10, width
    // 100, zoom 2 and scroll 50, it starts at -40 and is 200 wide, so window column 10 shows area
    // column 50.
    const Rect place = Rect::FromSize(r.x1 - gadget.areaScrollX, r.y1 - gadget.areaScrollY,
                                      static_cast<Int32>(std::lround(r.GetWidth() * gadget.areaZoom)),
                                      static_cast<Int32>(std::lround(r.GetHeight() * gadget.areaZoom)));
    // These three fields are what RepaintNow uses between window paints, and they are set before
    // Paint because its hooks may already call it.
    gadget.area->window_ = &window.image;
    gadget.area->windowPlace_ = place;
    gadget.area->windowShown_ = r;
    gadget.area->Paint(window.image, place, r);
  });
  // Drawn after the user areas because the list may lie over them.
  if (window.openCombo != nullptr) PaintComboList(window);
}

void WindowHost::ClampScroll(Gadget& gadget) {
  // The finite check comes first because std::clamp would pass NaN straight through to the
  // rounding below.
  gadget.areaZoom = std::clamp(std::isfinite(gadget.areaZoom) ? gadget.areaZoom : 1.0, 1.0, kMaxAreaZoom);
  const Int32 spareX = static_cast<Int32>(std::lround(gadget.rect.GetWidth() * gadget.areaZoom)) - gadget.rect.GetWidth();
  const Int32 spareY = static_cast<Int32>(std::lround(gadget.rect.GetHeight() * gadget.areaZoom)) - gadget.rect.GetHeight();
  // Scroll runs from 0 to the hidden extent: a gadget 100 wide at zoom 1.5 has an area 150 wide
  // and can scroll 50. At zoom 1 the range is empty and the scroll becomes 0.
  gadget.areaScrollX = std::clamp(gadget.areaScrollX, 0, std::max(spareX, 0));
  gadget.areaScrollY = std::clamp(gadget.areaScrollY, 0, std::max(spareY, 0));
}

// Requires openCombo to be set. Painting and hit testing both use this method, so the rows that
// are drawn match the rows that react.
Rect WindowHost::ComboEntryRect(const Window& window, Int32 entry) const {
  const Gadget& combo = *window.openCombo;
  const Int32 row = LineHeight(font_.get()) + 2 * theme::kFieldPadding;
  Int32 width = combo.rect.GetWidth();
  for (const auto& e : combo.entries) width = std::max(width, TextWidth(font_.get(), e.second) + 2 * theme::kTextPadding);
  const Int32 count = static_cast<Int32>(combo.entries.size());
  // Below the combo box, or above it when the window ends first.
  Int32 top = combo.rect.y2 + 1;
  // With window height 300, five rows of 20 and a combo at y 250 to 269, the list would end past
  // 300, so it moves up to start at 150. If it does not fit above either, it stays below and is
  // cut off.
  if (top + count * row > window.placement.height && combo.rect.y1 - count * row >= 0) top = combo.rect.y1 - count * row;
  return Rect::FromSize(combo.rect.x1, top + entry * row, width, row);
}

void WindowHost::PaintComboList(Window& window) {
  const Gadget& combo = *window.openCombo;
  const Int32 count = static_cast<Int32>(combo.entries.size());
  if (count == 0) return;
  const Rect first = ComboEntryRect(window, 0);
  const Rect all{first.x1, first.y1, first.x2, ComboEntryRect(window, count - 1).y2};
  FillRect(window.image, all, theme::kField);
  for (Int32 i = 0; i < count; ++i) {
    const Rect r = ComboEntryRect(window, i);
    if (i == window.hoverEntry) FillRect(window.image, r, *GetViewColour(5));
    if (font_ != nullptr) {
      font_->Draw(window.image, r.x1 + theme::kTextPadding, r.y1 + theme::kFieldPadding, combo.entries[i].second,
                  theme::kText, r);
    }
  }
  // Outlined last, because the highlighted row's fill spans the full width and would cover the
  // border.
  OutlineRect(window.image, all, theme::kBorder);
}

const Gadget* WindowHost::GetGadgetAt(const GeDialog& dialog, Int32 x, Int32 y) const {
  const Window* window = FindWindow(dialog);
  if (window == nullptr || !window->rendered) return nullptr;
  // The list covers other gadgets, so it is tested before the tree.
  if (window->openCombo != nullptr) {
    for (Int32 i = 0; i < static_cast<Int32>(window->openCombo->entries.size()); ++i) {
      if (ComboEntryRect(*window, i).Contains(x, y)) return window->openCombo;
    }
  }
  const Gadget* found = nullptr;
  auto visit = [&](const Gadget& gadget, auto&& self) -> void {
    // A miss here skips the children too, so a child is found just where it overlaps its parent.
    // Among overlapping siblings the later one wins, because it overwrites found.
    if (!gadget.rect.Contains(x, y)) return;
    if (gadget.kind != GadgetKind::Group) found = &gadget;
    for (const auto& child : gadget.children) self(*child, self);
  };
  visit(*dialog.root_, visit);
  return found;
}

// Also requires the dialog to be open here, which is why callers can dereference FindWindow after
// a non-null result.
Gadget* WindowHost::FindUserArea(const GeDialog& dialog, Int32 id) const {
  if (FindWindow(dialog) == nullptr) return nullptr;
  Gadget* gadget = dialog.Find(id, GadgetKind::UserArea);
  return gadget != nullptr && gadget->area != nullptr ? gadget : nullptr;
}

bool WindowHost::HandlePointer(GeDialog& dialog, const PointerEvent& event) {
  Window* window = FindWindow(dialog);
  if (window == nullptr || !window->rendered) return false;
  // The open list takes the pointer first.
  if (window->openCombo != nullptr) {
    const Gadget* combo = window->openCombo;
    Int32 entry = -1;
    for (Int32 i = 0; i < static_cast<Int32>(combo->entries.size()); ++i) {
      if (ComboEntryRect(*window, i).Contains(event.x, event.y)) entry = i;
    }
    if (event.action == PointerAction::kMove || event.action == PointerAction::kLeave) {
      const Int32 hover = event.action == PointerAction::kLeave ? -1 : entry;
      // Repaints just when the highlighted row changes, not on each move within a row.
      if (hover == window->hoverEntry) return false;
      window->hoverEntry = hover;
      Paint(*window);
      return true;
    }
    // The release that follows the opening press arrives here and is ignored; otherwise a simple
    // click would open the list and close it at once.
    if (event.action != PointerAction::kPress) return false;
    // Closed before the choice is delivered, so a handler that renders the window does not draw
    // the list again.
    window->openCombo = nullptr;
    window->hoverEntry = -1;
    if (entry >= 0) ChooseComboEntry(dialog, combo->id, combo->entries[static_cast<std::size_t>(entry)].first);
    // The command handler may have closed the dialog, which frees the Window, so the earlier
    // pointer must not be used here.
    if (Window* still = FindWindow(dialog)) Paint(*still);
    // A press outside the list is used up by closing it; the gadget underneath does not receive
    // it.
    return true;
  }
  const Gadget* gadget = GetGadgetAt(dialog, event.x, event.y);
  // Translates window pixels to area pixels, the inverse of the placement in Paint: event x 30
  // over a gadget at x1 = 10 with scroll 50 gives 30 - 10 + 50 = 70. The position is in zoomed
  // pixels, matching the size passed to Sized.
  auto toArea = [&](const Gadget& area, Int32 action) {
    DataContainer msg(kAreaInputMouse);
    msg.SetInt32(kAreaInputButton, event.button);
    msg.SetInt32(kAreaInputAction, action);
    msg.SetInt32(kAreaInputX, event.x - area.rect.x1 + area.areaScrollX);
    msg.SetInt32(kAreaInputY, event.y - area.rect.y1 + area.areaScrollY);
    msg.SetInt32(kAreaInputQualifier, event.qualifiers);
    return area.area->InputEvent(msg);
  };
  switch (event.action) {
    case PointerAction::kPress:
      if (gadget == nullptr) return false;
      if (gadget->kind == GadgetKind::Button) {
        window->pressed = gadget;
        Paint(*window);
        return true;
      }
      if (gadget->kind == GadgetKind::Combo && !gadget->entries.empty()) {
        window->openCombo = gadget;
        window->hoverEntry = -1;
        Paint(*window);
        return true;
      }
      if (gadget->kind == GadgetKind::UserArea && gadget->area != nullptr) {
        // Set before the press is delivered and kept when other kinds of gadget are pressed, so
        // keys continue to go to this area.
        window->keyArea = gadget;
        return toArea(*gadget, kAreaPointerPress);
      }
      return false;
    case PointerAction::kRelease: {
      if (const Gadget* pressed = window->pressed) {
        // Cleared before painting, so the button is drawn released before its command runs. A
        // release elsewhere still repaints but runs no command.
        window->pressed = nullptr;
        const Int32 id = pressed->id;
        Paint(*window);
        // Only a release over the same button counts as a click.
        if (gadget == pressed) PressButton(dialog, id);
        return true;
      }
      // The release goes to the area under the pointer, which need not be the one that received
      // the press.
      if (gadget != nullptr && gadget->kind == GadgetKind::UserArea && gadget->area != nullptr) {
        return toArea(*gadget, kAreaPointerRelease);
      }
      return false;
    }
    case PointerAction::kMove:
      if (gadget != nullptr && gadget->kind == GadgetKind::UserArea && gadget->area != nullptr) {
        return toArea(*gadget, kAreaPointerMove);
      }
      return false;
    case PointerAction::kLeave:
      // Leaving the window cancels a held button, so a later release over it no longer counts as a
      // click.
      if (window->pressed == nullptr) return false;
      window->pressed = nullptr;
      Paint(*window);
      return true;
  }
  return false;
}

bool WindowHost::HandleKey(GeDialog& dialog, Int32 key, Int32 qualifiers) {
  Window* window = FindWindow(dialog);
  // The gadget can outlive its area, whose destructor sets the gadget's pointer to null, so both
  // are checked.
  if (window == nullptr || window->keyArea == nullptr || window->keyArea->area == nullptr) return false;
  DataContainer msg(kAreaInputKeyboard);
  msg.SetInt32(kAreaInputKey, key);
  msg.SetInt32(kAreaInputQualifier, qualifiers);
  return window->keyArea->area->InputEvent(msg);
}

bool WindowHost::ZoomArea(GeDialog& dialog, Int32 areaId, Float factor, Int32 x, Int32 y) {
  Gadget* gadget = FindUserArea(dialog, areaId);
  // Written as a negated comparison so that NaN is rejected along with zero and negative factors.
  if (gadget == nullptr || !(factor > 0.0) || !std::isfinite(factor)) return false;
  const Float before = gadget->areaZoom;
  const Float after = std::clamp(before * factor, 1.0, kMaxAreaZoom);
  // The area's point under (x, y) stays there.
  const Int32 cx = std::clamp(x, gadget->rect.x1, gadget->rect.x2) - gadget->rect.x1;
  const Int32 cy = std::clamp(y, gadget->rect.y1, gadget->rect.y2) - gadget->rect.y1;
  gadget->areaZoom = after;
  // At zoom 1 and scroll 0, doubling around cx = 50 moves that point to area pixel 100, so the
  // scroll becomes 100 - 50 = 50 and it stays under the pointer. The ratio uses the clamped zoom,
  // so nothing moves once a limit is reached, and Paint brings the scroll back into range.
  gadget->areaScrollX = static_cast<Int32>(std::lround((cx + gadget->areaScrollX) * (after / before))) - cx;
  gadget->areaScrollY = static_cast<Int32>(std::lround((cy + gadget->areaScrollY) * (after / before))) - cy;
  Paint(*FindWindow(dialog));
  return true;
}

bool WindowHost::ScrollArea(GeDialog& dialog, Int32 areaId, Int32 dx, Int32 dy) {
  Gadget* gadget = FindUserArea(dialog, areaId);
  if (gadget == nullptr) return false;
  // Subtracted because dragging right by 10 reveals what lies further left, which is a scroll
  // lower by 10. Overshoot is corrected when Paint clamps the scroll.
  gadget->areaScrollX -= dx;
  gadget->areaScrollY -= dy;
  Paint(*FindWindow(dialog));
  return true;
}

bool WindowHost::ResetAreaView(GeDialog& dialog, Int32 areaId) {
  Gadget* gadget = FindUserArea(dialog, areaId);
  if (gadget == nullptr) return false;
  gadget->areaZoom = 1.0;
  gadget->areaScrollX = gadget->areaScrollY = 0;
  Paint(*FindWindow(dialog));
  return true;
}

void WindowHost::PaintGadget(Image& image, Gadget& gadget, const Window& window) {
  const Font* font = font_.get();
  const Rect& r = gadget.rect;
  const Int32 line = LineHeight(font);
  // Centres one text line vertically: height 30 and line height 16 put the text 7 pixels below the
  // top.
  const Int32 textY = r.y1 + (r.GetHeight() - line) / 2;
  auto text = [&](Int32 x, const std::string& s, const Rect& clip) {
    if (font != nullptr) font->Draw(image, x, textY, s, theme::kText, clip);
  };
  switch (gadget.kind) {
    case GadgetKind::Group:
      if (!gadget.text.empty()) {
        // A titled group: a frame through the middle of its title line, the title on a gap in it.
        Rect frame{r.x1, r.y1 + line / 2, r.x2, r.y2};
        OutlineRect(image, frame, theme::kBorder);
        const Int32 titleX = r.x1 + theme::kTextPadding;
        // Erases the frame behind the title with two spare pixels on each side, so it must come
        // after the outline and before the text.
        FillRect(image, Rect::FromSize(titleX - 2, r.y1, TextWidth(font, gadget.text) + 4, line), theme::kWindow);
        if (font != nullptr) font->Draw(image, titleX, r.y1, gadget.text, theme::kText, r);
      }
      for (auto& child : gadget.children) PaintGadget(image, *child, window);
      break;
    case GadgetKind::Text:
      text(r.x1, gadget.text, r);
      break;
    case GadgetKind::Combo: {
      FillRect(image, r, theme::kField);
      OutlineRect(image, r, window.openCombo == &gadget ? *GetViewColour(5) : theme::kBorder);
      // Ends before the arrow zone, so a long entry is cut off instead of running under the arrow.
      Rect label{r.x1 + 1, r.y1 + 1, r.x2 - theme::kArrowWidth, r.y2 - 1};
      text(r.x1 + theme::kTextPadding, ShownEntryText(gadget), label);
      // Drop arrow: a downward triangle, 9 pixels wide and 5 high, centred in the arrow zone.
      const Int32 cx = r.x2 - theme::kArrowWidth / 2;
      const Int32 cy = r.y1 + r.GetHeight() / 2 - 2;
      // Each row loses one pixel on both sides: k = 0 spans cx - 4 to cx + 4, and k = 4 is the
      // single pixel at cx.
      for (Int32 k = 0; k < 5; ++k)
        FillRect(image, Rect{cx - 4 + k, cy + k, cx + 4 - k, cy + k}.Intersect(r), theme::kText);
      break;
    }
    case GadgetKind::Button: {
      FillRect(image, r, window.pressed == &gadget ? theme::kButtonPressed : theme::kButton);
      OutlineRect(image, r, theme::kBorder);
      text(r.x1 + (r.GetWidth() - TextWidth(font, gadget.text)) / 2, gadget.text, r);
      break;
    }
    case GadgetKind::UserArea:
      // Fills just gadgets without an area; attached areas draw themselves later in Paint.
      if (gadget.area == nullptr) FillRect(image, r, *GetViewColour(0));
      break;
  }
}

}  // namespace host
