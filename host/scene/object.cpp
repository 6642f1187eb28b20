/*
 * Keeps an object's tags, matrix, geometry and selections, and counts changes so that a reader can
 * detect them by comparing counts. Geometry comes in through SetGeometry, which validates before
 * it touches the object; Create builds an empty object and takes the same path. The point, polygon
 * and edge selection setters also notify the host, while the UV selection setters only raise the
 * counts.
 */
#include "host/scene/object.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "host/scene/application.h"
#include "host/scene/tag.h"

namespace host {
namespace {

UInt64 NextIdentity() {
  // The atomic increment keeps numbers distinct even when objects are made on several threads. It
  // happens before the value is returned, so the first object gets 1.
  static std::atomic<UInt64> counter{0};
  return ++counter;
}

}  // namespace

BaseObject::BaseObject(Int32 type) : BaseNode(type), identity_(NextIdentity()) {}

// Tags go first: a plug-in tag's Free may still look at its object.
BaseObject::~BaseObject() {
  while (!tags_.empty()) tags_.pop_back();
}

void BaseObject::SetGlobalMatrix(const Matrix& m) {
  globalMatrix_ = m;
  SetDirty(kDirtyMatrix);
}

BaseTag* BaseObject::InsertTag(std::unique_ptr<BaseTag> tag) {
  if (tag == nullptr) return nullptr;
  tag->object_ = this;
  // The vector holds pointers to the tags, so a returned BaseTag pointer stays valid when the
  // vector grows or another tag is removed.
  tags_.push_back(std::move(tag));
  SetDirty(kDirtyData);
  return tags_.back().get();
}

std::unique_ptr<BaseTag> BaseObject::RemoveTag(BaseTag* tag) {
  for (auto it = tags_.begin(); it != tags_.end(); ++it) {
    if (it->get() != tag) continue;
    // Ownership is taken out before the erase, which would otherwise destroy the tag. The erase
    // also invalidates the iterator, so the loop has to end here.
    std::unique_ptr<BaseTag> removed = std::move(*it);
    tags_.erase(it);
    removed->object_ = nullptr;
    SetDirty(kDirtyData);
    return removed;
  }
  return nullptr;
}

BaseTag* BaseObject::GetFirstTag(Int32 type) const {
  for (const auto& tag : tags_)
    if (tag->GetType() == type) return tag.get();
  return nullptr;
}

BaseTag* BaseObject::GetTag(Int32 index) const {
  if (index < 0 || index >= GetTagCount()) return nullptr;
  return tags_[static_cast<size_t>(index)].get();
}

// For example, a polygon object fresh from Create that then gets one SetGlobalMatrix call has
// matrix, data and selection counts of 1 each, so kDirtyMatrix | kDirtyData gives 2. Only a
// difference between two readings taken with the same flags has meaning.
Int32 BaseObject::GetDirty(Int32 flags) const {
  Int32 sum = 0;
  if (flags & kDirtyMatrix) sum += dirtyMatrix_;
  if (flags & kDirtyData) sum += dirtyData_;
  if (flags & kDirtySelect) sum += dirtySelect_;
  return sum;
}

void BaseObject::SetDirty(Int32 flags) {
  if (flags & kDirtyMatrix) ++dirtyMatrix_;
  if (flags & kDirtyData) ++dirtyData_;
  if (flags & kDirtySelect) ++dirtySelect_;
  // Rises once per call, whatever the flags: SetGeometry passes two flags and raises two counts,
  // but this one only by 1. Matrix changes count here too.
  ++changeCount_;
}

void BaseObject::Notify(Int32 value) {
  if (value == kNotifyDataChanged) SetDirty(kDirtyData);
}

PolygonObject::PolygonObject() : BaseObject(kObjectPolygon) {}

std::string PolygonObject::Validate(const std::vector<Vector>& points, const std::vector<Polygon>& polygons) {
  // Edge indices 4 x polygon + side must fit an Int32.
  constexpr size_t kMaxPolygons = static_cast<size_t>(std::numeric_limits<Int32>::max() / 4);
  // The limits come first, so the index arithmetic below and the Int32 counts elsewhere cannot
  // overflow. With 536870911 polygons, the most allowed, the last edge index is 4 x 536870910 + 3
  // = 2147483643, which still fits.
  if (points.size() > static_cast<size_t>(std::numeric_limits<Int32>::max()))
    return "too many points (" + std::to_string(points.size()) + ")";
  if (polygons.size() > kMaxPolygons) return "too many polygons (" + std::to_string(polygons.size()) + ")";
  for (size_t i = 0; i < points.size(); ++i) {
    if (!points[i].IsFinite()) return "point " + std::to_string(i) + " has a coordinate that is not a finite number";
  }
  const auto count = static_cast<Int64>(points.size());
  for (size_t i = 0; i < polygons.size(); ++i) {
    // All four corners must be valid in every polygon. Without points the range is empty, so a
    // single polygon is enough for a refusal.
    for (int corner = 0; corner < 4; ++corner) {
      Int32 p = polygons[i][corner];
      if (p < 0 || p >= count) {
        return "polygon " + std::to_string(i) + " refers to point " + std::to_string(p) + ", outside 0.." +
               std::to_string(count - 1);
      }
    }
  }
  return {};
}

std::unique_ptr<PolygonObject> PolygonObject::Create(std::vector<Vector> points, std::vector<Polygon> polygons,
                                                     std::string* error) {
  // The constructor is private, so std::make_unique cannot be used here.
  std::unique_ptr<PolygonObject> object(new PolygonObject());
  if (!object->SetGeometry(std::move(points), std::move(polygons), error)) return nullptr;
  return object;
}

bool PolygonObject::SetGeometry(std::vector<Vector> points, std::vector<Polygon> polygons, std::string* error) {
  std::string reason = Validate(points, polygons);
  // Nothing has been changed yet, so a refused call leaves the old geometry, selections and counts
  // as they were.
  if (!reason.empty()) {
    if (error != nullptr) *error = std::move(reason);
    return false;
  }
  points_ = std::move(points);
  polygons_ = std::move(polygons);
  // Selections hold indices into the old geometry. Edge 42, for example, is side 2 of polygon 10
  // and would mean nothing, or another edge, after the replacement.
  pointSelection_.DeselectAll();
  polygonSelection_.DeselectAll();
  edgeSelection_.DeselectAll();
  uvPolygonSelection_.DeselectAll();
  uvPointSelection_.DeselectAll();
  SetDirty(kDirtyData | kDirtySelect);
  return true;
}

// The change is counted when the pointer is handed out, not when points are written, and written
// values are not validated. A caller that keeps the pointer and writes later has to mark the data
// dirty again; SetGeometry makes the pointer invalid.
Vector* PolygonObject::GetPointW() {
  SetDirty(kDirtyData);
  return points_.data();
}

// The new selection and the raised count are in place before the host is told, so whoever reacts
// to the notification reads the new state.
void PolygonObject::SetPointSelection(const Selection& s) {
  pointSelection_ = s;
  SetDirty(kDirtySelect);
  NotifyDocumentChanged();
}
void PolygonObject::SetPolygonSelection(const Selection& s) {
  polygonSelection_ = s;
  SetDirty(kDirtySelect);
  NotifyDocumentChanged();
}
void PolygonObject::SetEdgeSelection(const Selection& s) {
  edgeSelection_ = s;
  SetDirty(kDirtySelect);
  NotifyDocumentChanged();
}
void PolygonObject::SetUvPolygonSelection(const Selection& s) {
  uvPolygonSelection_ = s;
  SetDirty(kDirtySelect);
}
void PolygonObject::SetUvPointSelection(const Selection& s) {
  uvPointSelection_ = s;
  SetDirty(kDirtySelect);
}

void PolygonObject::GetSelectedNeighborEdges(const Neighbor& neighbor, Selection& neighborEdges) const {
  EdgeSelectionToNeighborEdges(neighbor, GetPolygonCount(), edgeSelection_, neighborEdges);
}

// Replaces the whole edge selection and goes through SetEdgeSelection, so it counts as a selection
// change and notifies the host. The neighbor must have been built from the current polygons, since
// its edge numbers are translated against them.
void PolygonObject::SetSelectedNeighborEdges(const Neighbor& neighbor, const Selection& neighborEdges) {
  Selection edges;
  NeighborEdgesToEdgeSelection(neighbor, GetPolygonR(), GetPolygonCount(), neighborEdges, edges);
  SetEdgeSelection(edges);
}

bool PolygonObject::InitNeighbor(Neighbor& neighbor) const {
  return neighbor.Init(GetPointCount(), GetPolygonR(), GetPolygonCount(), nullptr);
}

// Both tests are needed: a plain BaseObject can be constructed with the type kObjectPolygon, and
// only the cast reveals that it has no geometry.
PolygonObject* ToPolygonObject(BaseNode* node) {
  if (node == nullptr || !node->IsInstanceOf(kObjectPolygon)) return nullptr;
  return dynamic_cast<PolygonObject*>(node);
}

const PolygonObject* ToPolygonObject(const BaseNode* node) {
  if (node == nullptr || !node->IsInstanceOf(kObjectPolygon)) return nullptr;
  return dynamic_cast<const PolygonObject*>(node);
}

}  // namespace host
