// Tags: nodes attached to an object. The UVW tag holds one UVW record per polygon; a plug-in tag
// gets its behaviour from the plug-in's data object.
#pragma once

#include <utility>
#include <vector>

#include "host/core/types.h"
#include "host/scene/node.h"

namespace host {

class BaseObject;

inline constexpr Int32 kTagPoint = 5600;
inline constexpr Int32 kTagPolygon = 5604;
inline constexpr Int32 kTagUvw = 5671;

class BaseTag : public BaseNode {
 public:
  // A tag of any type; plug-in tags get their data object through AttachNodeData.
  explicit BaseTag(Int32 type);
  ~BaseTag() override;

  BaseObject* GetObject() const { return object_; }
  Document* GetDocument() const override;

  // Unique among all tags the host ever made; stable while the tag exists; never 0.
  UInt64 GetIdentity() const { return identity_; }

 private:
  friend class BaseObject;
  BaseObject* object_ = nullptr;
  UInt64 identity_;
};

class UvwTag : public BaseTag {
 public:
  explicit UvwTag(Int32 count);

  Int32 GetDataCount() const { return static_cast<Int32>(records_.size()); }
  // Out of range reads give a zero record; out of range writes are ignored (false).
  UvwRecord Get(Int32 index) const;
  bool Set(Int32 index, const UvwRecord& record);
  const UvwRecord* GetDataR() const { return records_.data(); }
  void Resize(Int32 count);
  // Every record at once (undo, the document file).
  const std::vector<UvwRecord>& GetRecords() const { return records_; }
  void SetRecords(std::vector<UvwRecord> records) {
    records_ = std::move(records);
    ++version_;
  }
  // Counts the writes above (Set, Resize, SetRecords), so a display can tell the records changed.
  UInt64 GetVersion() const { return version_; }

  // Tells the host that the tag's records changed (marks the object's data dirty).
  void NotifyChanged();

 private:
  std::vector<UvwRecord> records_;
  UInt64 version_ = 0;
};

UvwTag* ToUvwTag(BaseTag* tag);

}  // namespace host
