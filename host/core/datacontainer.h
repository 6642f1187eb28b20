// Container of typed entries keyed by Int32, kept in the order they were first stored.
// Lookups are constant time on average and a copy is linear, also for a million entries
// (island data keeps one entry per polygon). Sub-containers are owned and deep-copied;
// raw pointers are stored as they are and never owned.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/robin_map.h>

#include "host/core/types.h"

namespace host {

// The enumerators are named after the types they stand for; being scoped, they hide nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class DataType : std::uint8_t { None, Bool, Int32, Int64, Float, String, Vector, Pointer, Container };
#pragma GCC diagnostic pop

class DataContainer;

// One stored entry, as browsing hands it out. Typed reads of another type give the default.
class DataEntry {
 public:
  Int32 GetId() const { return id_; }
  DataType GetType() const { return type_; }
  Bool GetBool(Bool def = false) const;
  Int32 GetInt32(Int32 def = 0) const;
  Int64 GetInt64(Int64 def = 0) const;
  Float GetFloat(Float def = 0.0) const;
  std::string GetString(std::string_view def = {}) const;
  Vector GetVector(Vector def = {}) const;
  void* GetPointer(void* def = nullptr) const;
  const DataContainer* GetContainer() const;  // nullptr unless a sub-container

  // Public only because std::vector needs them; an entry is filled through its container.
  DataEntry() = default;
  DataEntry(const DataEntry& other);
  DataEntry& operator=(const DataEntry& other);
  DataEntry(DataEntry&&) noexcept = default;
  DataEntry& operator=(DataEntry&&) noexcept = default;
  ~DataEntry();

 private:
  friend class DataContainer;
  struct Heavy;

  Int32 id_ = 0;
  DataType type_ = DataType::None;  // None marks a removed slot awaiting compaction
  union {
    Bool b;
    Int32 i32;
    Int64 i64;
    Float f;
    void* p;
  } small_{.i64 = 0};
  std::unique_ptr<Heavy> heavy_;  // string, vector or sub-container
};

class DataContainer {
 public:
  explicit DataContainer(Int32 id = 0);
  DataContainer(const DataContainer& other);
  DataContainer& operator=(const DataContainer& other);
  DataContainer(DataContainer&& other) noexcept;
  DataContainer& operator=(DataContainer&& other) noexcept;
  virtual ~DataContainer();

  // The container's own ID (a message or result container is told apart by it).
  Int32 GetId() const { return id_; }
  void SetId(Int32 id) { id_ = id; }

  Int32 GetCount() const;
  bool Contains(Int32 id) const;
  DataType GetType(Int32 id) const;  // DataType::None when missing

  // Reads: the default when the entry is missing or holds another type.
  Bool GetBool(Int32 id, Bool def = false) const;
  Int32 GetInt32(Int32 id, Int32 def = 0) const;
  Int64 GetInt64(Int32 id, Int64 def = 0) const;
  Float GetFloat(Int32 id, Float def = 0.0) const;
  std::string GetString(Int32 id, std::string_view def = {}) const;
  Vector GetVector(Int32 id, Vector def = {}) const;
  void* GetPointer(Int32 id, void* def = nullptr) const;
  const DataContainer* GetContainer(Int32 id) const;  // nullptr when missing or not a container
  DataContainer* GetContainer(Int32 id);

  // Writes: a new id is appended; an existing id keeps its place and takes the new type and value.
  void SetBool(Int32 id, Bool value);
  void SetInt32(Int32 id, Int32 value);
  void SetInt64(Int32 id, Int64 value);
  void SetFloat(Int32 id, Float value);
  void SetString(Int32 id, std::string_view value);
  void SetVector(Int32 id, const Vector& value);
  void SetPointer(Int32 id, void* value);
  DataContainer& SetContainer(Int32 id, const DataContainer& value);  // returns the stored copy
  DataContainer& SetContainer(Int32 id, DataContainer&& value);

  bool Remove(Int32 id);  // false when missing; the others keep their order
  void Clear();           // removes every entry; the container's ID stays
  void Reserve(Int32 count);

  // Browsing in stored order: for (const DataEntry& e : container) ...
  class Iterator {
   public:
    const DataEntry& operator*() const { return *entry_; }
    const DataEntry* operator->() const { return entry_; }
    Iterator& operator++();
    bool operator==(const Iterator& o) const { return entry_ == o.entry_; }

   private:
    friend class DataContainer;
    Iterator(const DataEntry* entry, const DataEntry* end) : entry_(entry), end_(end) { Skip(); }
    void Skip();
    const DataEntry* entry_;
    const DataEntry* end_;
  };
  Iterator begin() const;
  Iterator end() const;

  // Entry by position in stored order (0 .. GetCount() - 1); nullptr outside.
  // Constant time; after removals the first call compacts removed slots (linear), which
  // invalidates iterators and entry pointers taken before it.
  const DataEntry* GetEntryAt(Int32 index) const;

  // Same entries, types, values and order (sub-containers compared deeply, pointers by address).
  // The containers' own IDs are not compared.
  bool operator==(const DataContainer& other) const;

 private:
  DataEntry& Slot(Int32 id);  // existing or appended
  void Compact() const;

  // Prime bucket counts keep a million entries at about 1.6 million buckets instead of the next
  // power of two; with the 0.65 load limit that is some 19 bytes of index per entry.
  using Index = tsl::robin_map<Int32, Int32, std::hash<Int32>, std::equal_to<Int32>,
                               std::allocator<std::pair<Int32, Int32>>, false, tsl::rh::prime_growth_policy>;
  static constexpr float kMaxLoadFactor = 0.65f;

  Int32 id_ = 0;
  mutable std::vector<DataEntry> entries_;
  mutable Index index_;        // id -> position in entries_
  mutable Int32 removed_ = 0;  // slots of type None inside entries_
};

}  // namespace host
