// A document: its objects, the active object, the editing mode, the active tool, its scene hook
// nodes and its undo history.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/relaxresult.h"
#include "host/core/types.h"

namespace host {

class BaseNode;
class BaseObject;
class BaseSceneHook;
class BaseTag;

// Undo entry kinds. A change entry records the object with its tags: geometry, selections, matrix,
// name, data container, and each tag's name, data container and UVW records. A selection entry
// records the object's point, polygon, edge and UV selections.
inline constexpr Int32 kUndoChange = 40;
inline constexpr Int32 kUndoSelection = 43;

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

  // The document's own settings that host commands read (the UV commands' among them), by ID.
  DataContainer& GetSettings() { return settings_; }
  const DataContainer& GetSettings() const { return settings_; }

  Int32 GetMode() const { return mode_; }
  void SetMode(Int32 mode) { mode_ = mode; }

  Int32 GetActiveToolId() const { return activeToolId_; }
  void SetActiveToolId(Int32 id) { activeToolId_ = id; }

  // Inserts tag into object (which must be in this document) and tells the scene hooks: document
  // information kDocumentInfoTagInserted with the tag as node. nullptr when refused.
  BaseTag* InsertTag(BaseObject* object, std::unique_ptr<BaseTag> tag);

  // Scene hook nodes, highest priority first (equal priorities in the order they were added).
  const std::vector<std::unique_ptr<BaseSceneHook>>& GetSceneHooks() const { return sceneHooks_; }
  BaseSceneHook* FindSceneHook(Int32 pluginId) const;
  // Takes a hook node; refused (nullptr) when one with its type is already there.
  BaseSceneHook* AddSceneHook(std::unique_ptr<BaseSceneHook> hook);
  // Sends a node message to every scene hook node, in priority order.
  void MessageSceneHooks(Int32 type, void* data);

  // Undo steps. StartUndo opens a step (nested calls count; the step closes with the last
  // EndUndo). AddUndo records the object's state now, before the change it is about to undergo;
  // false outside a step, for an unknown kind or for an object not in this document. A closed step
  // without entries is dropped; a closed step with entries drops what could be redone.
  bool StartUndo();
  bool AddUndo(Int32 type, BaseObject* object);
  bool EndUndo();
  bool IsUndoOpen() const { return undoDepth_ > 0; }
  // The most closed steps kept, the oldest dropped first; 0 keeps no history at all: steps still
  // open, nest and close and AddUndo still accepts its entries, but nothing is recorded (a front
  // end without undo, such as the command line, saves the copy of every changed object). Negative:
  // no limit (the default).
  void SetUndoLimit(Int32 steps);
  Int32 GetUndoLimit() const { return undoLimit_; }
  // Restores the last step (redo: the last undone one). Entries for objects that no longer exist
  // are skipped. Afterwards every tag, every scene hook and the active tool get document
  // information kDocumentInfoUndo (kDocumentInfoRedo), and the current host is told that the
  // document changed. False when there is nothing to restore or a step is open.
  bool DoUndo();
  bool DoRedo();
  Int32 GetUndoCount() const { return static_cast<Int32>(undo_.size()); }
  Int32 GetRedoCount() const { return static_cast<Int32>(redo_.size()); }
  void ClearUndo();

  // What the host's Relax did with each piece of this document's objects, one record per piece in
  // the order flattened; the host appends, whoever drives the host reads and clears.
  std::vector<RelaxPieceResult>& GetRelaxResults() { return relaxResults_; }

  // The layout each object's last Realign left (one record per polygon), by object identity, for a
  // Realign that keeps unchanged islands in place; empty for an object without one.
  std::vector<UvwRecord>& GetLastLayout(UInt64 identity) { return lastLayouts_[identity]; }

  // How many islands each object's last Realign laid on another of their shape, by object identity.
  Int32& GetStackedIslands(UInt64 identity) { return stackedIslands_[identity]; }

 private:
  struct UndoStep;
  bool Restore(std::vector<std::unique_ptr<UndoStep>>& from, std::vector<std::unique_ptr<UndoStep>>& to,
               Int32 infoType);
  void SendDocumentInfo(Int32 infoType);

  std::vector<std::unique_ptr<BaseObject>> objects_;
  BaseObject* activeObject_ = nullptr;
  std::vector<BaseObject*> activeObjects_;
  Int32 mode_ = kModeModel;
  DataContainer settings_;
  Int32 activeToolId_ = 0;
  std::vector<std::unique_ptr<BaseSceneHook>> sceneHooks_;
  std::vector<std::unique_ptr<UndoStep>> undo_;
  std::vector<std::unique_ptr<UndoStep>> redo_;
  std::unique_ptr<UndoStep> openStep_;
  Int32 undoDepth_ = 0;
  Int32 undoLimit_ = -1;
  std::vector<RelaxPieceResult> relaxResults_;
  std::map<UInt64, std::vector<UvwRecord>> lastLayouts_;
  std::map<UInt64, Int32> stackedIslands_;
};

}  // namespace host
