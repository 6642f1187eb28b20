/*
 * Shows the active polygon object's UVs as outlines over a grid, in a window opened by a menu
 * command. The command owns the dialog and the dialog owns the drawing area, so all three live
 * equally long. The Refresh button and the plug-in change event both just ask the area to repaint,
 * and DrawMsg then looks up the object, its UVW tag and its stored islands again. UV values reach
 * the screen through ToPixel, which maps the unit range onto a centred square.
 */
#include "source/uvview.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "host/core/datacontainer.h"
#include "host/gui/dialog.h"
#include "host/gui/layout.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "source/islandcolours.h"
#include "source/islandmgr.h"
#include "source/main.h"
#include "source/plenvoraids.h"

namespace plenvora {

namespace {

// User-area flag the area is attached with.
constexpr Int32 kUserAreaFlags = 4;

// A pixel of the UV view: the corner's position left + trunc(u * side), top + trunc(v * side).
struct PixelPoint {
  Int32 x = 0;
  Int32 y = 0;
};

// origin + trunc(t * side) in pixels; none when it is not finite (NaN UVs). Finite results beyond
// the Int32 range are held at its ends: the line still runs off the area, and the host draws only
// what the clip rectangle keeps.
std::optional<Int32> ToPixel(Int32 origin, host::Float t, Int32 side) {
  // Example: origin 5, t = 0.25 and side 390 give 5 + trunc(97.5) = 102; t = -0.25 truncates
  // toward zero and gives 5 - 97 = -92.
  const host::Float pixel = static_cast<host::Float>(origin) + std::trunc(t * static_cast<host::Float>(side));
  // The finite test has to come before the clamp, which lets NaN through, and the clamp before the
  // cast, because converting a floating-point value outside the integer's range is undefined in
  // C++.
  if (!std::isfinite(pixel)) return std::nullopt;
  constexpr host::Float kLow = std::numeric_limits<Int32>::min();
  constexpr host::Float kHigh = std::numeric_limits<Int32>::max();
  return static_cast<Int32>(std::clamp(pixel, kLow, kHigh));
}

std::optional<PixelPoint> ToPixelPoint(const host::Vector& uvw, Int32 left, Int32 top, Int32 side) {
  const std::optional<Int32> x = ToPixel(left, uvw.x, side);
  const std::optional<Int32> y = ToPixel(top, uvw.y, side);
  if (!x || !y) return std::nullopt;
  return PixelPoint{*x, *y};
}

void DrawEdge(host::GeUserArea& area, const std::optional<PixelPoint>& from, const std::optional<PixelPoint>& to) {
  if (from && to) area.DrawSegment(from->x, from->y, to->x, to->y);
}

}  // namespace

void DrawUVGrid(host::GeUserArea& area, Int32 left, Int32 top, Int32 side) {
  area.SetPenColour(3);
  area.DrawSegment(left, top, left + side, top);
  area.DrawSegment(left, top, left, top + side);
  area.DrawSegment(left, top + side, left + side, top + side);
  area.DrawSegment(left + side, top, left + side, top + side);

  area.SetPenColour(4);
  const host::Float32 step = static_cast<host::Float32>(side) / 10.0f;
  for (Int32 i = 1; i <= 9; ++i) {
    // Each product is truncated by itself, so rounding does not add up from line to line: side 95
    // has step 9.5 and lines at 9, 19, 28 and so on up to 85.
    const Int32 d = static_cast<Int32>(static_cast<host::Float32>(i) * step);
    area.DrawSegment(left, top + d, left + side, top + d);
    area.DrawSegment(left + d, top, left + d, top + side);
  }
}

UVViewUserArea::~UVViewUserArea() = default;

Bool UVViewUserArea::Init() {
  return true;
}

Bool UVViewUserArea::GetMinSize(Int32& width, Int32& height) {
  width = 100;
  height = 100;
  return true;
}

void UVViewUserArea::Sized(Int32 /*width*/, Int32 /*height*/) {}

void UVViewUserArea::DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const host::DataContainer& /*msg*/) {
  // Drawing goes to a buffer first, so the cleared background does not flicker. The clip rectangle
  // lets the code below draw the whole grid and every outline while just the requested part
  // changes.
  UseOffScreenBuffer();
  ClipTo(x1, y1, x2, y2);
  SetPenColour(0);
  FillBox(x1, y1, x2, y2);

  // The square follows the whole area, not the part being repainted.
  const Int32 width = GetAreaWidth();
  const Int32 height = GetAreaHeight();
  // Example: an area of 400 x 300 gives side 290, left 55 and top 5, so the shorter direction
  // keeps a margin of 5 pixels at both ends.
  const Int32 side = std::min(width, height) - 10;
  const Int32 left = static_cast<Int32>(static_cast<host::Float>(width - side) * 0.5);
  const Int32 top = static_cast<Int32>(static_cast<host::Float>(height - side) * 0.5);
  DrawUVGrid(*this, left, top, side);

  host::Document* document = host::GetActiveDocument();
  host::BaseObject* object = document != nullptr ? document->GetActiveObject() : nullptr;
  // Background and grid are already drawn here, so without a polygon object or UVW tag the window
  // shows an empty grid.
  if (object == nullptr || !object->IsInstanceOf(host::kObjectPolygon)) return;
  const host::PolygonObject* polygonObject = host::ToPolygonObject(object);
  const host::UvwTag* uvwTag = host::ToUvwTag(object->GetFirstTag(host::kTagUvw));
  if (polygonObject == nullptr || uvwTag == nullptr) return;

  // With no seam tag or no stored islands the manager stays as constructed, and the colour still
  // comes from the key it returns for each polygon.
  IslandMgr islands(object);
  if (const host::BaseTag* seamTag = object->GetFirstTag(kSeamTagId)) {
    if (const host::DataContainer* islandData = seamTag->GetDataInstance().GetContainer(kTagIslandData)) {
      islands.LoadFromContainer(islandData);
    }
  }

  const host::Polygon* polygons = polygonObject->GetPolygonR();
  const host::UvwRecord* records = uvwTag->GetDataR();
  // A UVW tag can hold fewer records than the object has polygons; the rest have no UVs to show.
  const Int32 count = std::min(polygonObject->GetPolygonCount(), uvwTag->GetDataCount());
  for (Int32 i = 0; i < count; ++i) {
    const host::UvwRecord& uvw = records[i];
    SetPenColour(IslandColour(islands.GetIslandKeyOfPolygon(i)));
    const std::optional<PixelPoint> a = ToPixelPoint(uvw.a, left, top, side);
    const std::optional<PixelPoint> b = ToPixelPoint(uvw.b, left, top, side);
    const std::optional<PixelPoint> c = ToPixelPoint(uvw.c, left, top, side);
    DrawEdge(*this, a, b);
    DrawEdge(*this, b, c);
    if (polygons[i].IsTriangle()) {
      DrawEdge(*this, c, a);
    } else {
      const std::optional<PixelPoint> d = ToPixelPoint(uvw.d, left, top, side);
      DrawEdge(*this, c, d);
      DrawEdge(*this, d, a);
    }
  }
}

Bool UVViewUserArea::InputEvent(const host::DataContainer& /*msg*/) {
  return false;
}

UVViewDialog::~UVViewDialog() = default;

Bool UVViewDialog::CreateLayout() {
  SetWindowTitle(GetResources().GetString(kUvViewTitleString));

  OpenGroup(0, host::layout::kFillBoth, 1, 0, "", 0);
  SetGroupBorder(4, 4, 4, 4);

  OpenGroup(0, host::layout::kScaleFitWidth, 4, 0, "", 0);
  PlaceText(0, host::layout::kAlignLeft, "Mode:");
  PlaceCombo(kUvViewModeCombo, host::layout::kAlignLeft);
  AddComboEntry(kUvViewModeCombo, 0, "Single object");
  AddComboEntry(kUvViewModeCombo, 1, "Multi object");
  // The empty text takes the spare width of the row and so pushes Refresh to the right edge.
  PlaceText(0, host::layout::kScaleWidth, "");
  PlaceButton(kUvViewRefresh, host::layout::kAlignRight, 100, 10, "Refresh");
  CloseGroup();
  SetGadgetValue(kUvViewModeCombo, 0);

  if (PlaceUserArea(kUvViewArea, host::layout::kFillBoth, 400, 400)) {
    BindUserArea(kUvViewArea, area_, kUserAreaFlags);
  }
  CloseGroup();
  return host::GeDialog::CreateLayout();
}

Bool UVViewDialog::InitValues() {
  return host::GeDialog::InitValues();
}

Bool UVViewDialog::CoreMessage(Int32 id, const host::DataContainer& msg) {
  // UnwrapUV posts this event when it is destroyed after changing the active object's UVs.
  if (id == kPluginChangeEvent) area_.RepaintNow();
  return host::GeDialog::CoreMessage(id, msg);
}

Bool UVViewDialog::Command(Int32 gadgetId, const host::DataContainer& /*msg*/) {
  if (gadgetId == kUvViewRefresh) area_.RepaintNow();
  return true;
}

Int32 UVViewDialog::Message(const host::DataContainer& msg, host::DataContainer& result) {
  return host::GeDialog::Message(msg, result);
}

UVView::~UVView() = default;

bool UVView::Execute(host::Document* /*document*/) {
  // The call returns while the window stays open, so the dialog has to be a member and not a
  // local. RestoreLayout passes the same command id, which ties a saved window to this command.
  return dialog_.OpenNonModal(host::kNonModalDialog, kUvViewCommandId, -1, -1, 0, 0, 0);
}

Int32 UVView::GetState(host::Document* /*document*/) {
  return host::kCommandEnabled;
}

bool UVView::RestoreLayout(void* handle) {
  return dialog_.RestoreFromLayout(kUvViewCommandId, 0, handle);
}

}  // namespace plenvora
