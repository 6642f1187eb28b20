/*
 * Gives each tag its identity and holds UVW records whose writes advance only a version counter;
 * marking the object dirty takes a separate NotifyChanged call after the writes.
 */
#include "host/scene/tag.h"

#include <atomic>

#include "host/scene/object.h"

namespace host {
namespace {

UInt64 NextTagIdentity() {
  static std::atomic<UInt64> counter{0};
  // Pre-increment makes the first identity 1, so 0 stays unused.
  return ++counter;
}

}  // namespace

BaseTag::BaseTag(Int32 type) : BaseNode(type), identity_(NextTagIdentity()) {}

// The plug-in data object is freed while the tag still knows its object.
BaseTag::~BaseTag() {
  ReleaseNodeData();
}

Document* BaseTag::GetDocument() const {
  return object_ != nullptr ? object_->GetDocument() : nullptr;
}

UvwTag::UvwTag(Int32 count) : BaseTag(kTagUvw) {
  Resize(count);
}

UvwRecord UvwTag::Get(Int32 index) const {
  if (index < 0 || index >= GetDataCount()) return {};
  return records_[static_cast<size_t>(index)];
}

bool UvwTag::Set(Int32 index, const UvwRecord& record) {
  if (index < 0 || index >= GetDataCount()) return false;
  records_[static_cast<size_t>(index)] = record;
  ++version_;
  return true;
}

void UvwTag::Resize(Int32 count) {
  // A negative count empties the tag; cast directly, -1 would become a huge size.
  records_.resize(count > 0 ? static_cast<size_t>(count) : 0);
  ++version_;
}

void UvwTag::NotifyChanged() {
  if (GetObject() != nullptr) GetObject()->SetDirty(kDirtyData);
}

UvwTag* ToUvwTag(BaseTag* tag) {
  if (tag == nullptr || tag->GetType() != kTagUvw) return nullptr;
  // A plain BaseTag constructed with kTagUvw passes the type test, yet gives nullptr here.
  return dynamic_cast<UvwTag*>(tag);
}

}  // namespace host
