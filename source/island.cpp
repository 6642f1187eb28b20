/*
 * Stores distinct integers in a vector, beside a hash index from value to slot, and converts lists
 * and islands to and from nested containers. Lookups and edits call EnsureIndex first, because a
 * list read from storage starts without an index. Remove only marks a slot, so the positions in
 * the index stay valid until Compact renumbers them. Island entries store the polygon count
 * separately from the polygons, and the reading side keeps that count unchanged.
 */
#include "source/island.h"

#include <algorithm>
#include <utility>

namespace plenvora {

Int32List::Int32List() {
  index_.max_load_factor(kMaxLoadFactor);
}

Int32List::Int32List(std::vector<Int32> values) : Int32List() {
  // Deduplicate in place: the first occurrence of each value keeps its order.
  ReserveEntries(index_, values.size());
  std::size_t kept = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    Int32 v = values[i];
    // Writing in place is possible because kept never passes i. For 5, 7, 5, 2 the second 5 is
    // refused, 2 moves to slot 2, and kept ends at 3.
    if (index_.try_emplace(v, static_cast<host::UInt32>(kept)).second) values[kept++] = v;
  }
  values.resize(kept);
  values_ = std::move(values);
  Recount();
}

Int32List::Int32List(const Int32List& other) = default;
Int32List& Int32List::operator=(const Int32List& other) = default;

Int32List::Int32List(Int32List&& other) noexcept
    : values_(std::move(other.values_)),
      removed_(std::move(other.removed_)),
      index_(std::move(other.index_)),
      unindexed_(std::exchange(other.unindexed_, false)),
      removedCount_(std::exchange(other.removedCount_, 0)),
      count_(std::exchange(other.count_, 0)) {
  // Emptying the source leaves it a usable empty list, whatever state the member moves left
  // behind.
  other.Clear();
}

Int32List& Int32List::operator=(Int32List&& other) noexcept {
  if (this != &other) {
    values_ = std::move(other.values_);
    removed_ = std::move(other.removed_);
    index_ = std::move(other.index_);
    unindexed_ = std::exchange(other.unindexed_, false);
    removedCount_ = std::exchange(other.removedCount_, 0);
    count_ = std::exchange(other.count_, 0);
    other.Clear();
  }
  return *this;
}

Int32List::~Int32List() = default;

bool Int32List::Contains(Int32 value) const {
  EnsureIndex();
  return index_.find(value) != index_.end();
}

void Int32List::EnsureIndex() const {
  if (!unindexed_) return;
  ReserveEntries(index_, values_.size());
  for (std::size_t slot = 0; slot < values_.size(); ++slot)
    index_.emplace(values_[slot], static_cast<host::UInt32>(slot));
  unindexed_ = false;
}

bool Int32List::Add(Int32 value) {
  EnsureIndex();
  // Slots are numbered in 32 bits; a list never holds more values than an Int32 can count.
  if (values_.size() >= std::numeric_limits<host::UInt32>::max()) Compact();
  // Still full after compacting means every slot is live, so the value is refused.
  if (values_.size() >= std::numeric_limits<host::UInt32>::max()) return false;
  if (!index_.try_emplace(value, static_cast<host::UInt32>(values_.size())).second) return false;
  values_.push_back(value);
  // The flags are either absent altogether or exactly one per slot, so they grow with the values
  // only once they exist.
  if (!removed_.empty()) removed_.push_back(false);
  CountUp();
  return true;
}

bool Int32List::Remove(Int32 value) {
  EnsureIndex();
  auto it = index_.find(value);
  if (it == index_.end()) return false;
  // The slot is copied out because the erase below invalidates the iterator.
  std::size_t slot = it->second;
  // Erase by key: erasing by iterator walks to the next occupied bucket, which turns removing most
  // of a large list quadratic once the table is sparse.
  index_.erase(value);
  if (removed_.empty()) removed_.assign(values_.size(), false);
  removed_[slot] = true;
  ++removedCount_;
  CountDown();
  // With five values, the first two removals leave 1 against 4 and 2 against 3; the third leaves 3
  // against 2 and compacts. Waiting for that majority spreads the cost of the pass over many
  // removals.
  if (removedCount_ > index_.size()) Compact();
  return true;
}

bool Int32List::AddAll(const Int32List& other) {
  if (&other == this) return false;  // every value is present already
  EnsureIndex();
  // An upper bound that treats all values of the other list as new; overlapping values merely
  // leave spare room.
  Reserve(index_.size() + other.GetSize());
  bool added = false;
  for (Int32 v : other) added |= Add(v);
  return added;
}

bool Int32List::RemoveAll(const Int32List& other) {
  if (&other == this) {
    // Removing compacts the storage being iterated; walk a copy instead.
    Int32List copy(other);
    return RemoveAll(copy);
  }
  bool removedAny = false;
  for (Int32 v : other) removedAny |= Remove(v);
  return removedAny;
}

void Int32List::Clear() {
  values_.clear();
  removed_.clear();
  index_.clear();
  // Set again because Clear also runs on a list whose map has just been moved from.
  index_.max_load_factor(kMaxLoadFactor);
  unindexed_ = false;
  removedCount_ = 0;
  count_ = 0;
}

void Int32List::Recount() {
  count_ = static_cast<Int32>(std::min<std::size_t>(GetSize(), std::numeric_limits<Int32>::max()));
}

std::vector<Int32> Int32List::ToVector() const {
  std::vector<Int32> out;
  out.reserve(GetSize());
  for (Int32 v : *this) out.push_back(v);
  return out;
}

host::DataContainer Int32List::ToContainer() const {
  host::DataContainer container;
  container.Reserve(static_cast<Int32>(std::min<std::size_t>(GetSize(), std::numeric_limits<Int32>::max())));
  for (Int32 v : *this) container.SetBool(v, true);
  return container;
}

Int32List Int32List::FromContainer(const host::DataContainer& values, Int32 count, Int32 minValue, Int32 maxValue) {
  // A container's IDs are distinct, so the values are appended as they are.
  Int32List list;
  list.values_.reserve(static_cast<std::size_t>(std::max(values.GetCount(), 0)));
  for (const host::DataEntry& e : values) {
    if (e.GetType() != host::DataType::Bool || !e.GetBool()) continue;
    Int32 v = e.GetId();
    if (v < minValue || v > maxValue) continue;
    if (list.values_.size() >= std::numeric_limits<host::UInt32>::max()) break;
    list.values_.push_back(v);
  }
  // Defers the index: the first lookup or edit builds it from the values.
  list.unindexed_ = !list.values_.empty();
  list.count_ = count;
  return list;
}

void Int32List::Reserve(std::size_t n) {
  EnsureIndex();
  if (n <= index_.size()) return;
  // Keep the vector's geometric growth: many small additions must not copy it each time.
  std::size_t slots = n + removedCount_;
  if (slots > values_.capacity()) values_.reserve(std::max(slots, 2 * values_.capacity()));
  ReserveEntries(index_, n);
}

void Int32List::Compact() {
  if (removedCount_ == 0) return;
  std::size_t live = 0;
  for (std::size_t i = 0; i < values_.size(); ++i) {
    if (removed_[i]) continue;
    // Values before the first gap keep their slot and need no index update. With 4, 9, 6 and the 4
    // removed, 9 moves to slot 0 and 6 to slot 1. The index must already be built here.
    if (live != i) {
      values_[live] = values_[i];
      index_[values_[live]] = static_cast<host::UInt32>(live);
    }
    ++live;
  }
  values_.resize(live);
  removed_.clear();
  removedCount_ = 0;
}

void Int32List::CountUp() {
  if (count_ < std::numeric_limits<Int32>::max()) ++count_;
}

void Int32List::CountDown() {
  if (count_ > std::numeric_limits<Int32>::min()) --count_;
}

Island::Island(Int32 key, Int32List polygonList) : islandKey(key), polygons(std::move(polygonList)) {}

host::DataContainer Island::ToEntry() const {
  host::DataContainer entry;
  entry.SetInt32(1, islandKey);
  entry.SetInt32(2, polygons.GetCount());
  entry.SetContainer(3, polygons.ToContainer());
  return entry;
}

Island Island::FromEntry(const host::DataContainer& entry, Int32 polygonLimit) {
  Int32 key = entry.GetInt32(1, 0);
  const Int32 count = entry.GetInt32(2, 0);
  const host::DataContainer* stored = entry.GetContainer(3);
  // The stored count survives even though the list is empty.
  if (stored == nullptr) return Island(key, Int32List::FromContainer(host::DataContainer(), count));
  // A limit of 10 keeps 0 to 9; a limit of 0 gives -1, below the minimum, so every index is
  // dropped.
  Int32 maxValue = polygonLimit < 0 ? std::numeric_limits<Int32>::max() : polygonLimit - 1;
  return Island(key, Int32List::FromContainer(*stored, count, 0, maxValue));
}

}  // namespace plenvora
