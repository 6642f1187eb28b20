/*
 * Holds a document's objects, scene hook nodes and undo history, and puts recorded states back on
 * undo and redo. Editing code calls StartUndo, then AddUndo before it changes an object, then
 * EndUndo, which files the step in undo_ and empties redo_. DoUndo and DoRedo share Restore: it
 * takes the newest step of one stack, exchanges recorded and current states through Capture and
 * Apply, and pushes the same step on the other stack. Entries find their object by identity, so
 * history never holds a pointer to an object that may be gone. After a restore, tags, scene hooks
 * and the active tool are told before the host is.
 */
#include "host/scene/document.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/core/datacontainer.h"
#include "host/core/selection.h"
#include "host/scene/application.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"

namespace host {
namespace {

// One tag's share of a change entry. The identity pairs it with the live tag on restore, so a
// changed tag order does not matter.
struct TagState {
  UInt64 identity = 0;
  std::string name;
  DataContainer data;
  bool hasRecords = false;  // a UVW tag
  std::vector<UvwRecord> records;
};

// What one undo entry holds of its object. A selection entry fills only the selections.
struct ObjectState {
  // Stays false for an object without geometry; Apply then leaves the selections and geometry
  // alone.
  bool polygon = false;
  Selection points;
  Selection polygons;
  Selection edges;
  Selection uvPolygons;
  Selection uvPoints;
  // Change entries only.
  std::string name;
  DataContainer data;
  Matrix matrix;
  std::vector<Vector> pointData;
  std::vector<Polygon> polygonData;
  std::vector<TagState> tags;
};

struct UndoEntry {
  Int32 type = 0;
  UInt64 object = 0;  // identity: the object may be gone when the entry is restored
  ObjectState state;
};

// Copies the object's state by value, so later edits cannot reach it. A selection entry returns
// early and avoids copying geometry, container and tags; for an object that is not a polygon
// object it holds nothing to restore.
ObjectState Capture(Int32 type, const BaseObject& object) {
  ObjectState state;
  if (const PolygonObject* poly = ToPolygonObject(&object)) {
    state.polygon = true;
    state.points = poly->GetPointSelection();
    state.polygons = poly->GetPolygonSelection();
    state.edges = poly->GetEdgeSelection();
    state.uvPolygons = poly->GetUvPolygonSelection();
    state.uvPoints = poly->GetUvPointSelection();
    if (type == kUndoChange) {
      state.pointData.assign(poly->GetPointR(), poly->GetPointR() + poly->GetPointCount());
      state.polygonData.assign(poly->GetPolygonR(), poly->GetPolygonR() + poly->GetPolygonCount());
    }
  }
  if (type != kUndoChange) return state;
  state.name = object.GetName();
  state.data = object.GetDataInstance();
  state.matrix = object.GetGlobalMatrix();
  for (Int32 i = 0; i < object.GetTagCount(); ++i) {
    BaseTag* tag = object.GetTag(i);
    TagState& t = state.tags.emplace_back();
    t.identity = tag->GetIdentity();
    t.name = tag->GetName();
    t.data = tag->GetDataInstance();
    if (const UvwTag* uvw = ToUvwTag(tag)) {
      t.hasRecords = true;
      t.records = uvw->GetRecords();
    }
  }
  return state;
}

// Tags are restored in place, so their plug-in data objects stay valid; tags made after the entry
// was recorded keep their contents, and recorded tags that were destroyed cannot come back.
void Apply(Int32 type, BaseObject& object, ObjectState& state) {
  // The recorded state is moved out piece by piece, so it can be applied once; Restore fills the
  // entry again afterwards.
  PolygonObject* poly = ToPolygonObject(&object);
  if (type == kUndoChange) {
    // Recorded geometry was valid when recorded, so it passes validation again.
    if (poly != nullptr && state.polygon) poly->SetGeometry(std::move(state.pointData), std::move(state.polygonData));
    object.SetName(std::move(state.name));
    object.GetDataInstance() = std::move(state.data);
    object.SetGlobalMatrix(state.matrix);
    for (TagState& t : state.tags) {
      for (Int32 i = 0; i < object.GetTagCount(); ++i) {
        BaseTag* tag = object.GetTag(i);
        if (tag->GetIdentity() != t.identity) continue;
        tag->SetName(std::move(t.name));
        tag->GetDataInstance() = std::move(t.data);
        if (UvwTag* uvw = ToUvwTag(tag); uvw != nullptr && t.hasRecords) uvw->SetRecords(std::move(t.records));
        // The recorded contents have been moved into this tag, so no further tag may be matched
        // against them.
        break;
      }
    }
    object.SetDirty(kDirtyData);
  }
  // Selections come after the geometry because their indices refer to it: a selection recorded
  // with 8 points is set on an object that has those 8 points again.
  if (poly != nullptr && state.polygon) {
    poly->SetPointSelection(state.points);
    poly->SetPolygonSelection(state.polygons);
    poly->SetEdgeSelection(state.edges);
    poly->SetUvPolygonSelection(state.uvPolygons);
    poly->SetUvPointSelection(state.uvPoints);
  }
}

}  // namespace

// Defined here so the entry types stay out of the header, which only declares the name.
struct Document::UndoStep {
  std::vector<UndoEntry> entries;
};

// The constructor and destructor are defined here because the unique_ptr members need UndoStep to
// be a complete type when they are destroyed.
Document::Document() = default;

Document::~Document() {
  // The raw pointers go first, so nothing that runs while the objects are destroyed can reach one
  // through them. Objects then go last to first, with the scene hooks still in place.
  activeObject_ = nullptr;
  activeObjects_.clear();
  while (!objects_.empty()) objects_.pop_back();
  for (auto& hook : sceneHooks_) hook.reset();  // in priority order
  sceneHooks_.clear();
}

BaseObject* Document::InsertObject(std::unique_ptr<BaseObject> object) {
  if (object == nullptr) return nullptr;
  object->document_ = this;
  objects_.push_back(std::move(object));
  return objects_.back().get();
}

// Hands ownership back to the caller. Undo entries that name the object stay in the history and
// are skipped as long as it is not in the document.
std::unique_ptr<BaseObject> Document::RemoveObject(BaseObject* object) {
  for (auto it = objects_.begin(); it != objects_.end(); ++it) {
    if (it->get() != object) continue;
    std::unique_ptr<BaseObject> removed = std::move(*it);
    objects_.erase(it);
    std::erase(activeObjects_, object);
    // The object has already left activeObjects_, so front() is the next one: with A, B and C
    // active, removing A makes B the active object.
    if (activeObject_ == object) activeObject_ = activeObjects_.empty() ? nullptr : activeObjects_.front();
    removed->document_ = nullptr;
    return removed;
  }
  return nullptr;
}

BaseObject* Document::FindObject(UInt64 identity) const {
  for (const auto& object : objects_)
    if (object->GetIdentity() == identity) return object.get();
  return nullptr;
}

void Document::SetActiveObject(BaseObject* object) {
  // Clearing comes before the check, so an object of another document also ends with nothing
  // active.
  activeObjects_.clear();
  activeObject_ = nullptr;
  if (object == nullptr || object->GetDocument() != this) return;
  activeObject_ = object;
  activeObjects_.push_back(object);
}

void Document::AddActiveObject(BaseObject* object) {
  if (object == nullptr || object->GetDocument() != this) return;
  if (std::find(activeObjects_.begin(), activeObjects_.end(), object) != activeObjects_.end()) return;
  activeObjects_.push_back(object);
  // Only an empty list has no active object, so this keeps activeObject_ equal to the first entry.
  if (activeObject_ == nullptr) activeObject_ = object;
}

BaseTag* Document::InsertTag(BaseObject* object, std::unique_ptr<BaseTag> tag) {
  if (object == nullptr || object->GetDocument() != this || tag == nullptr) return nullptr;
  BaseTag* inserted = object->InsertTag(std::move(tag));
  // The record lives on the stack for this call only; a hook that needs its contents later must
  // copy them.
  DocumentInfoData info{kDocumentInfoTagInserted, this, inserted};
  MessageSceneHooks(kMsgDocumentInfo, &info);
  return inserted;
}

BaseSceneHook* Document::FindSceneHook(Int32 pluginId) const {
  for (const auto& hook : sceneHooks_)
    if (hook->GetType() == pluginId) return hook.get();
  return nullptr;
}

BaseSceneHook* Document::AddSceneHook(std::unique_ptr<BaseSceneHook> hook) {
  if (hook == nullptr || FindSceneHook(hook->GetType()) != nullptr) return nullptr;
  // Finds the first hook of lower priority and inserts before it, so equal ones keep their order:
  // with priorities 10, 5, 5, a new 7 goes to index 1 and a new 5 to the end.
  auto place = std::find_if(sceneHooks_.begin(), sceneHooks_.end(),
                            [&](const auto& h) { return h->GetPriority() < hook->GetPriority(); });
  return sceneHooks_.insert(place, std::move(hook))->get();
}

void Document::MessageSceneHooks(Int32 type, void* data) {
  // By index: a hook's message handler may not add hooks, but must not invalidate the walk if it does.
  for (size_t i = 0; i < sceneHooks_.size(); ++i) sceneHooks_[i]->Message(type, data);
}

bool Document::StartUndo() {
  // Only the outermost call opens a step; nested calls just raise the depth and add their entries
  // to the same one.
  if (undoDepth_++ == 0) openStep_ = std::make_unique<UndoStep>();
  return true;
}

bool Document::AddUndo(Int32 type, BaseObject* object) {
  if (undoDepth_ == 0 || (type != kUndoChange && type != kUndoSelection)) return false;
  if (object == nullptr || object->GetDocument() != this) return false;
  // Comes after the checks, so a wrong call fails with or without history. The step stays empty
  // and EndUndo drops it.
  if (undoLimit_ == 0) return true;  // no history: the step would be dropped unseen
  openStep_->entries.push_back({type, object->GetIdentity(), Capture(type, *object)});
  return true;
}

void Document::SetUndoLimit(Int32 steps) {
  undoLimit_ = steps < 0 ? -1 : steps;
  if (undoLimit_ < 0) return;
  const std::size_t keep = static_cast<std::size_t>(undoLimit_);
  // The newest step is at the back, so the surplus is cut from the front: 5 steps with a limit of
  // 3 lose the first 2.
  if (undo_.size() > keep) undo_.erase(undo_.begin(), undo_.end() - static_cast<std::ptrdiff_t>(keep));
  if (redo_.size() > keep) redo_.erase(redo_.begin(), redo_.end() - static_cast<std::ptrdiff_t>(keep));
}

bool Document::EndUndo() {
  if (undoDepth_ == 0) return false;
  if (--undoDepth_ > 0) return true;
  std::unique_ptr<UndoStep> step = std::move(openStep_);
  // Returns before redo_ is cleared, so a step that recorded nothing does not cost the user the
  // redo history.
  if (step->entries.empty()) return true;
  undo_.push_back(std::move(step));
  redo_.clear();
  if (undoLimit_ >= 0 && undo_.size() > static_cast<std::size_t>(undoLimit_)) undo_.erase(undo_.begin());
  return true;
}

bool Document::DoUndo() {
  return Restore(undo_, redo_, kDocumentInfoUndo);
}
bool Document::DoRedo() {
  return Restore(redo_, undo_, kDocumentInfoRedo);
}

void Document::ClearUndo() {
  undo_.clear();
  redo_.clear();
}

// Each entry swaps its recorded state with the object's current one, so the same step serves for
// the way back: undo walks the entries last to first, redo first to last.
bool Document::Restore(std::vector<std::unique_ptr<UndoStep>>& from, std::vector<std::unique_ptr<UndoStep>>& to,
                       Int32 infoType) {
  if (from.empty() || undoDepth_ > 0) return false;
  std::unique_ptr<UndoStep> step = std::move(from.back());
  from.pop_back();
  auto swap = [&](UndoEntry& entry) {
    BaseObject* object = FindObject(entry.object);
    // The entry keeps its recorded state and travels with the step to the other stack.
    if (object == nullptr) return;
    // Must come before Apply, which overwrites the object and empties the recorded state.
    ObjectState now = Capture(entry.type, *object);
    Apply(entry.type, *object, entry.state);
    entry.state = std::move(now);
  };
  // The direction matters when a step records one object twice. Say a value is recorded at 1, set
  // to 2, recorded again and set to 3. Undo applies 2, then 1, and the entries now hold 2 and 3;
  // redo applies them in first-to-last order and ends at 3. Walking the other way, undo would end
  // at 2.
  if (infoType == kDocumentInfoUndo) {
    std::for_each(step->entries.rbegin(), step->entries.rend(), swap);
  } else {
    std::for_each(step->entries.begin(), step->entries.end(), swap);
  }
  to.push_back(std::move(step));
  // Sent once the step is on its new stack, so handlers that ask for the undo and redo counts get
  // the new ones.
  SendDocumentInfo(infoType);
  // The restored state is a change of the document like any edit.
  NotifyDocumentChanged();
  return true;
}

void Document::SendDocumentInfo(Int32 infoType) {
  DocumentInfoData info{infoType, this, nullptr};
  // Both loops go by index and read the count again on each pass, so a handler that adds a tag or
  // an object does not invalidate the walk.
  for (size_t o = 0; o < objects_.size(); ++o) {
    BaseObject* object = objects_[o].get();
    for (Int32 t = 0; t < object->GetTagCount(); ++t) object->GetTag(t)->Message(kMsgDocumentInfo, &info);
  }
  MessageSceneHooks(kMsgDocumentInfo, &info);
  // The document stores just the tool's id, so the plug-in is looked up in the current host;
  // without a host, tags and scene hooks have still been told.
  Application* app = Application::Current();
  BasePlugin* tool = app != nullptr ? app->GetPlugins().Find(activeToolId_, PluginKind::kTool) : nullptr;
  if (tool != nullptr) tool->GetToolData()->Message(this, *tool->GetToolSettings(), kMsgDocumentInfo, &info);
}

}  // namespace host
