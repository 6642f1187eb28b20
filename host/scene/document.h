// A document: its objects, the active object, the editing mode and the active tool.
#pragma once

#include <memory>
#include <vector>

#include "host/core/types.h"

namespace host {

class BaseObject;

// Editing modes.
inline constexpr Int32 kModeModel = 1;
inline constexpr Int32 kModePoints = 5;
inline constexpr Int32 kModeEdges = 6;
inline constexpr Int32 kModePolygons = 7;
inline constexpr Int32 kModeUvPoints = 13;
inline constexpr Int32 kModeUvPolygons = 14;

class Document {
 public:
  Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;
  virtual ~Document();

  // Objects in order. Inserting hands the object to the document; nullptr is refused.
  BaseObject* InsertObject(std::unique_ptr<BaseObject> object);
  std::unique_ptr<BaseObject> RemoveObject(BaseObject* object);
  const std::vector<std::unique_ptr<BaseObject>>& GetObjects() const { return objects_; }
  BaseObject* FindObject(UInt64 identity) const;

  // The active object; setting it makes it the only active object. nullptr clears.
  BaseObject* GetActiveObject() const { return activeObject_; }
  void SetActiveObject(BaseObject* object);
  // Every active object (the active object first); AddActiveObject selects one more.
  const std::vector<BaseObject*>& GetActiveObjects() const { return activeObjects_; }
  void AddActiveObject(BaseObject* object);

  Int32 GetMode() const { return mode_; }
  void SetMode(Int32 mode) { mode_ = mode; }

  Int32 GetActiveToolId() const { return activeToolId_; }
  void SetActiveToolId(Int32 id) { activeToolId_ = id; }

 private:
  std::vector<std::unique_ptr<BaseObject>> objects_;
  BaseObject* activeObject_ = nullptr;
  std::vector<BaseObject*> activeObjects_;
  Int32 mode_ = kModeModel;
  Int32 activeToolId_ = 0;
};

}  // namespace host
