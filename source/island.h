// The island module's two value types: Int32List, an insertion-ordered set of Int32 that carries its
// own count, and Island, one UV island of a polygon object (a key and its polygon indices).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include <tsl/robin_map.h>

#include "host/core/datacontainer.h"
#include "host/core/types.h"

namespace plenvora {

using host::Int32;

// Hash for Int32 keys. The identity hash of std::hash lets keys that come in strides (polygon
// indices in breadth-first order on a grid, for one) pile up into long probe runs; mixing the bits
// spreads them.
struct Int32Hash {
  std::size_t operator()(Int32 value) const noexcept {
    std::uint64_t x = static_cast<std::uint32_t>(value);  // the 64-bit finaliser of MurmurHash3
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return static_cast<std::size_t>(x);
  }
};

// Grows a hash map so that n entries fit without a rehash. A map that holds them already is left
// alone: robin_map::reserve rebuilds the whole table on every call, even when nothing grows.
template <typename Map>
void ReserveEntries(Map& map, std::size_t n) {
  if (n > static_cast<std::size_t>(static_cast<float>(map.bucket_count()) * map.max_load_factor())) map.reserve(n);
}

// Distinct Int32 values in the order of their first addition, with a count beside them.
// Membership, Add and Remove are constant time on average; Remove keeps the order of the others
// (the slot is marked removed and the storage compacted once removed slots outnumber live ones).
//
// The count follows every Add and Remove. A list read back from storage takes the stored count as
// it is (it is not recounted), so GetCount() may differ from the number of values iterated; it is
// never used to reach memory. Count changes saturate at the Int32 limits.
class Int32List {
 public:
  Int32List();
  // Adds the values in order; repeats are dropped. The count is the number of distinct values.
  explicit Int32List(std::vector<Int32> values);
  Int32List(const Int32List& other);
  Int32List& operator=(const Int32List& other);
  Int32List(Int32List&& other) noexcept;
  Int32List& operator=(Int32List&& other) noexcept;
  virtual ~Int32List();

  bool Contains(Int32 value) const;
  // true if the value was absent and has been appended
  bool Add(Int32 value);
  // true if the value was present and has been removed
  bool Remove(Int32 value);
  // Add / Remove of every value of `other` in its order; true if at least one value was added / removed.
  bool AddAll(const Int32List& other);
  bool RemoveAll(const Int32List& other);

  Int32 GetCount() const { return count_; }
  // Number of values iterated (equals GetCount() unless a stored count was loaded).
  std::size_t GetSize() const { return values_.size() - removedCount_; }
  bool IsEmpty() const { return GetSize() == 0; }
  // Removes every value; the count becomes 0.
  void Clear();
  // Sets the count to the number of values (after a stored count was loaded, for example).
  void Recount();
  // The values in list order.
  std::vector<Int32> ToVector() const;

  // Persisted form: one Bool entry (true) per value, id = value, in list order. The count is not
  // inside; whoever stores the list stores it beside.
  host::DataContainer ToContainer() const;
  // Reads a persisted form. Every Bool entry holding true is a value, in stored order; entries of
  // another type or holding false are passed over, as are ids outside minValue .. maxValue.
  // `count` is taken as given.
  static Int32List FromContainer(const host::DataContainer& values, Int32 count,
                                 Int32 minValue = std::numeric_limits<Int32>::min(),
                                 Int32 maxValue = std::numeric_limits<Int32>::max());

  // Iteration in list order: for (Int32 value : list) ...
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Int32;
    using difference_type = std::ptrdiff_t;
    using pointer = const Int32*;
    using reference = const Int32&;

    Iterator() = default;
    const Int32& operator*() const { return list_->values_[pos_]; }
    Iterator& operator++() {
      ++pos_;
      Skip();
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const Iterator& o) const { return pos_ == o.pos_; }

   private:
    friend class Int32List;
    Iterator(const Int32List* list, std::size_t pos) : list_(list), pos_(pos) { Skip(); }
    void Skip() {
      if (list_->removedCount_ == 0) return;
      while (pos_ < list_->values_.size() && list_->removed_[pos_]) ++pos_;
    }
    const Int32List* list_ = nullptr;
    std::size_t pos_ = 0;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, values_.size()); }

 private:
  // Prime bucket counts keep the index near the 0.65 load limit instead of the next power of two.
  // Slots are 32-bit to keep the index at 12 bytes a bucket.
  using Index = tsl::robin_map<Int32, host::UInt32, Int32Hash, std::equal_to<Int32>,
                               std::allocator<std::pair<Int32, host::UInt32>>, false, tsl::rh::prime_growth_policy>;
  static constexpr float kMaxLoadFactor = 0.65f;

  void Reserve(std::size_t n);
  void EnsureIndex() const;
  void Compact();
  void CountUp();
  void CountDown();

  std::vector<Int32> values_;  // list order; removed slots stay until Compact
  std::vector<bool> removed_;  // per slot of values_; sized at the first removal
  // value -> slot in values_. A list read from storage (distinct values already) has none until
  // the first lookup, Add or Remove: a layout's islands are often only read.
  mutable Index index_;
  mutable bool unindexed_ = false;
  std::size_t removedCount_ = 0;
  Int32 count_ = 0;
};

// One UV island: its key (1 or greater inside a manager; 0 means no island) and its polygon indices.
class Island {
 public:
  Island() = default;
  Island(Int32 key, Int32List polygonList);
  Island(const Island&) = default;
  Island& operator=(const Island&) = default;
  Island(Island&&) noexcept = default;
  Island& operator=(Island&&) noexcept = default;
  virtual ~Island() = default;

  // Persisted island entry: id 1 Int32 key, id 2 Int32 count of the polygons, id 3 the polygons'
  // container (Int32List::ToContainer).
  host::DataContainer ToEntry() const;
  // Reads a persisted entry: ids 1 and 2 give 0 when missing or not Int32, a missing id 3 gives no
  // polygons. The count is the stored id 2 value as it is. Polygon indices
  // outside 0 .. polygonLimit - 1 are dropped (polygonLimit < 0: only negative ones).
  static Island FromEntry(const host::DataContainer& entry, Int32 polygonLimit = -1);

  Int32 islandKey = 0;
  Int32List polygons;
};

}  // namespace plenvora
