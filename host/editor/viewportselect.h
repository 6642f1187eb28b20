// Picking of a polygon object's elements under the cursor in an editor view. The object's edges
// are kept with the view (its edge pick cache), keyed by the object's identity and data change
// count, so picking again with neither the camera nor the mesh changed prepares nothing anew.
// A ViewportSelect borrows the view and the object from Init to its last query (one host call).
#pragma once

#include <memory>
#include <optional>
#include <span>

#include "host/core/types.h"
#include "host/view/camera.h"
#include "host/view/picking.h"

namespace host {

class BaseObject;
class PolygonObject;
class View;

// Picking modes of ViewportSelect::Init, numbered as the editing modes.
inline constexpr Int32 kViewportSelectEdges = 6;

// What a pick found.
struct PixelRecord {
  Int32 index = -1;              // element index; for edges the edge index 4 x polygon + side
  BaseObject* object = nullptr;  // the object it belongs to
  Float distance = 0.0;          // pixels from the query pixel's centre to the element's projection
};

class ViewportSelect {
 public:
  ViewportSelect();
  ViewportSelect(const ViewportSelect&) = delete;
  ViewportSelect& operator=(const ViewportSelect&) = delete;
  virtual ~ViewportSelect();

  // Prepares picking of object's elements in view, at the view's camera and frame.
  // width, height  must equal the view's frame size
  // mode           kViewportSelectEdges (the only mode this host picks)
  // onlyVisible    elements hidden behind the object's own surface are never picked
  // flags          none are defined; ignored
  // returns false for a missing view or object, an object that is not a polygon object, a size
  //         that does not match the frame, another mode, when the current Editor was told to
  //         fail it, or when the view cannot pick (empty frame); queries then find nothing
  bool Init(Int32 width, Int32 height, View* view, BaseObject* object, Int32 mode, bool onlyVisible, Int32 flags);

  // The edge of object nearest to the centre of pixel (x, y) with a (visible) part within radius
  // pixels, or none. Two polygons sharing an edge answer with the lower edge index that passes.
  // onlySelected  only edges with an edge index in the object's edge selection
  // ignore        edge indices never answered (an edge shared by two polygons is skipped when
  //               either of its indices is listed)
  // None for another object than Init's, a negative radius or after a failed Init. Of two edges
  // at the same distance the lower edge index wins.
  std::optional<PixelRecord> GetNearestEdge(BaseObject* object, Int32 x, Int32 y, Int32 radius,
                                            bool onlySelected = false, std::span<const Int32> ignore = {});

 private:
  struct Filtered;
  std::optional<Int32> SearchFiltered(Int32 x, Int32 y, Int32 radius, bool onlySelected, std::span<const Int32> ignore);
  Float ProjectedDistance(Int32 edgeIndex, Int32 x, Int32 y) const;

  Camera camera_;  // the view's camera and frame at Init; queries project with it
  PolygonObject* object_ = nullptr;
  bool onlyVisible_ = false;
  EdgePicker picker_;
  std::unique_ptr<Filtered> filtered_;  // made on the first filtered query
};

}  // namespace host
