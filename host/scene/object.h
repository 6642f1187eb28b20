// Objects of a document. A polygon object holds points, polygons, their selections and tags.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/core/neighbor.h"
#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/scene/node.h"

namespace host {

class BaseTag;

inline constexpr Int32 kObjectPolygon = 5100;
inline constexpr Int32 kObjectNull = 5140;

// Dirty flags and change counts.
inline constexpr Int32 kDirtyMatrix = 1;
inline constexpr Int32 kDirtyData = 2;
inline constexpr Int32 kDirtySelect = 8;

// Object change notification values.
inline constexpr Int32 kNotifyDataChanged = 4;

class BaseObject : public BaseNode {
 public:
  // A plain object without geometry (a null object by default).
  explicit BaseObject(Int32 type = kObjectNull);
  ~BaseObject() override;

  Document* GetDocument() const override { return document_; }

  // Unique among all objects the host ever made; stable while the object exists; never 0.
  UInt64 GetIdentity() const { return identity_; }

  const Matrix& GetGlobalMatrix() const { return globalMatrix_; }
  void SetGlobalMatrix(const Matrix& m);

  // Tags in order. Inserting hands the tag to the object; nullptr is refused.
  BaseTag* InsertTag(std::unique_ptr<BaseTag> tag);
  std::unique_ptr<BaseTag> RemoveTag(BaseTag* tag);
  BaseTag* GetFirstTag(Int32 type) const;
  Int32 GetTagCount() const { return static_cast<Int32>(tags_.size()); }
  BaseTag* GetTag(Int32 index) const;

  // kDirtySelect counts selection changes, kDirtyData geometry and tag changes, kDirtyMatrix the
  // matrix; any other flag combination sums the counts of its bits.
  Int32 GetDirty(Int32 flags) const;
  void SetDirty(Int32 flags);
  // The second change query: argument 2 counts every change of the object's data, selections
  // included (a coarse trigger for comparing selections); other arguments give 0.
  Int32 GetChangeCount(Int32 argument) const { return argument == 2 ? changeCount_ : 0; }

  // Tells the host that part of the object changed; kNotifyDataChanged (4) marks its data dirty.
  void Notify(Int32 value);

 private:
  friend class Document;
  Document* document_ = nullptr;
  UInt64 identity_;
  Matrix globalMatrix_;
  std::vector<std::unique_ptr<BaseTag>> tags_;
  Int32 dirtyMatrix_ = 0;
  Int32 dirtyData_ = 0;
  Int32 dirtySelect_ = 0;
  Int32 changeCount_ = 0;
};

class PolygonObject : public BaseObject {
 public:
  // Validates: point coordinates finite, point indices inside 0 .. point count - 1, counts that fit
  // an Int32 edge index. Refused data gives nullptr and the reason in `error`.
  static std::unique_ptr<PolygonObject> Create(std::vector<Vector> points, std::vector<Polygon> polygons,
                                               std::string* error = nullptr);
  // The reason `points` and `polygons` would be refused, or an empty string.
  static std::string Validate(const std::vector<Vector>& points, const std::vector<Polygon>& polygons);

  Int32 GetPointCount() const { return static_cast<Int32>(points_.size()); }
  Int32 GetPolygonCount() const { return static_cast<Int32>(polygons_.size()); }
  const Vector* GetPointR() const { return points_.data(); }
  const Polygon* GetPolygonR() const { return polygons_.data(); }
  // Writable points; marks the object's data changed.
  Vector* GetPointW();
  // Replaces the geometry after validating it; selections are cleared. False and the reason when refused.
  bool SetGeometry(std::vector<Vector> points, std::vector<Polygon> polygons, std::string* error = nullptr);

  const Selection& GetPointSelection() const { return pointSelection_; }
  const Selection& GetPolygonSelection() const { return polygonSelection_; }
  // Edge indices 4 x polygon + side.
  const Selection& GetEdgeSelection() const { return edgeSelection_; }
  // Each marks the selection dirty and tells the current host that the document changed.
  void SetPointSelection(const Selection& s);
  void SetPolygonSelection(const Selection& s);
  void SetEdgeSelection(const Selection& s);

  // The selections the host's UV editing works on; empty unless set.
  const Selection& GetUvPolygonSelection() const { return uvPolygonSelection_; }
  const Selection& GetUvPointSelection() const { return uvPointSelection_; }
  void SetUvPolygonSelection(const Selection& s);
  void SetUvPointSelection(const Selection& s);

  // The edge selection as Neighbor edge numbers, and back (every side of a selected edge).
  void GetSelectedNeighborEdges(const Neighbor& neighbor, Selection& neighborEdges) const;
  void SetSelectedNeighborEdges(const Neighbor& neighbor, const Selection& neighborEdges);

  // A Neighbor over all polygons; false when it cannot be built.
  bool InitNeighbor(Neighbor& neighbor) const;

 private:
  PolygonObject();
  std::vector<Vector> points_;
  std::vector<Polygon> polygons_;
  Selection pointSelection_;
  Selection polygonSelection_;
  Selection edgeSelection_;
  Selection uvPolygonSelection_;
  Selection uvPointSelection_;
};

// The object as a polygon object, or nullptr.
PolygonObject* ToPolygonObject(BaseNode* node);
const PolygonObject* ToPolygonObject(const BaseNode* node);

}  // namespace host
