// A drawing area inside a dialog. The plug-in derives from GeUserArea and overrides the hooks; the
// services draw into the owning window's off-screen buffer while the host paints the area.
#pragma once

#include "host/core/datacontainer.h"
#include "host/core/image.h"
#include "host/core/types.h"
#include "host/gui/rect.h"

namespace host {

class GeDialog;
class WindowHost;

// InputEvent's messages from the window host. Mouse: container id kAreaInputMouse with the button
// (kAreaButton..., Int32) under kAreaInputButton, what happened (kAreaPointer...) under
// kAreaInputAction, the position in area pixels (Int32) under kAreaInputX / kAreaInputY and the
// keys held under kAreaInputQualifier (the editor's kQualifier... bits). Keyboard: container id
// kAreaInputKeyboard with the key under kAreaInputKey and the keys held as for the mouse.
constexpr Int32 kAreaInputMouse = 1;
constexpr Int32 kAreaInputKeyboard = 2;
constexpr Int32 kAreaInputButton = 10;
constexpr Int32 kAreaInputAction = 11;
constexpr Int32 kAreaInputX = 12;
constexpr Int32 kAreaInputY = 13;
constexpr Int32 kAreaInputQualifier = 14;
constexpr Int32 kAreaInputKey = 15;
constexpr Int32 kAreaButtonLeft = 1;
constexpr Int32 kAreaButtonRight = 2;
constexpr Int32 kAreaButtonMiddle = 3;
constexpr Int32 kAreaPointerMove = 0;
constexpr Int32 kAreaPointerPress = 1;
constexpr Int32 kAreaPointerRelease = 2;

class GeUserArea {
 public:
  GeUserArea() = default;
  GeUserArea(const GeUserArea&) = delete;
  GeUserArea& operator=(const GeUserArea&) = delete;
  // Detaches the area from its dialog; the dialog's gadget stays, drawn empty.
  virtual ~GeUserArea();

  // Hooks, called by the host; the defaults are the host's behaviour.
  // Called once when the area is attached to a dialog's gadget; false refuses the attachment.
  virtual Bool Init();
  // The smallest size the area wants in pixels; false (the default) means no preference.
  virtual Bool GetMinSize(Int32& width, Int32& height);
  // The area's size changed to width x height pixels; called before the next DrawMsg.
  virtual void Sized(Int32 width, Int32 height);
  // Paints the area's pixels x1..x2, y1..y2 (inclusive, area coordinates). The default fills them
  // with view colour 0. Drawing is clipped to the part of the area the window shows.
  virtual void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const DataContainer& msg);
  // Mouse or keyboard input; true when handled. The default handles nothing.
  virtual Bool InputEvent(const DataContainer& msg);

  // Services. Drawing calls act only while the host paints the area (inside DrawMsg); at other
  // times they do nothing. Coordinates are pixels of the area, (0, 0) its top-left corner.

  // The area's current size; 0 x 0 until the host has laid it out.
  Int32 GetAreaWidth() const { return width_; }
  Int32 GetAreaHeight() const { return height_; }
  // The dialog the area is attached to; nullptr when it is not attached.
  GeDialog* GetDialog() const { return dialog_; }

  // Draws the rest of this paint into a separate buffer that is copied to the window in one piece
  // when DrawMsg returns (the window never shows a half-drawn area).
  void UseOffScreenBuffer();
  // Restricts the rest of this paint to the inclusive rectangle (corners in any order), always
  // within the part of the area the window shows. Each paint starts clipped to that whole part.
  void ClipTo(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
  // Pen by view colour number (see GetViewColour); an unknown number leaves the pen as it is.
  void SetPenColour(Int32 viewColour);
  // Pen by RGB, each channel 0..1 (clamped; NaN counts as 0).
  void SetPenColour(const Vector& rgb);
  // A one-pixel line from (x1, y1) to (x2, y2), both ends included, in the pen colour.
  void DrawSegment(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
  // Fills the rectangle with inclusive corners (in any order) in the pen colour.
  void FillBox(Int32 x1, Int32 y1, Int32 x2, Int32 y2);
  // Has the window repaint the area now (DrawMsg runs before this returns). Does nothing when the
  // area is not shown in an open, rendered window, or while it is being painted.
  void RepaintNow();

 private:
  friend class GeDialog;
  friend class WindowHost;
  friend Image RenderUserArea(GeUserArea& area, Int32 width, Int32 height);

  // Paints the area into target at the rectangle place (target coordinates), only where it lies
  // within shown (target coordinates too; the whole target when empty); calls Sized first when the
  // size differs from the last one.
  void Paint(Image& target, const Rect& place, const Rect& shown = Rect{});
  void Plot(Int32 x, Int32 y);  // area coordinates, clipped
  void Detach();                // leaves the gadget and window it was shown in

  // Kept by the dialog and the window host: the gadget slot that points back at this area, and
  // where the area was last shown.
  GeDialog* dialog_ = nullptr;
  GeUserArea** slot_ = nullptr;
  Image* window_ = nullptr;
  Rect windowPlace_;
  Rect windowShown_;
  Int32 width_ = 0;
  Int32 height_ = 0;
  // Set only while painting.
  Image* target_ = nullptr;
  Rect place_;    // the area in target coordinates
  Rect visible_;  // area coordinates: the part of the area inside the target
  Rect clip_;     // area coordinates, always within visible_
  Rgba pen_{220, 220, 220, 255};
  bool offScreen_ = false;
  bool painting_ = false;
  Image buffer_;  // off-screen pixels of visible_ while offScreen_
};

// Paints an area that belongs to no window into a new width x height image, as a window would
// (Sized when the size is new, then DrawMsg over the whole area). Sizes below 1 give an empty image.
Image RenderUserArea(GeUserArea& area, Int32 width, Int32 height);

}  // namespace host
