#include "host/scene/document.h"

#include <algorithm>

#include "host/scene/object.h"

namespace host {

Document::Document() = default;

Document::~Document() {
  activeObject_ = nullptr;
  activeObjects_.clear();
  while (!objects_.empty()) objects_.pop_back();
}

BaseObject* Document::InsertObject(std::unique_ptr<BaseObject> object) {
  if (object == nullptr) return nullptr;
  object->document_ = this;
  objects_.push_back(std::move(object));
  return objects_.back().get();
}

std::unique_ptr<BaseObject> Document::RemoveObject(BaseObject* object) {
  for (auto it = objects_.begin(); it != objects_.end(); ++it) {
    if (it->get() != object) continue;
    std::unique_ptr<BaseObject> removed = std::move(*it);
    objects_.erase(it);
    std::erase(activeObjects_, object);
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
  if (activeObject_ == nullptr) activeObject_ = object;
}

}  // namespace host
