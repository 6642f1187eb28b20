/*
 * Stores values of mixed types in one flat vector, in the order their ids first arrive, while a
 * hash index maps each id to its vector position. Setters go through Slot to find or append an
 * entry, then store the value inline or in a heap-allocated Heavy; getters go through the index
 * and fall back to the default. Removal only marks a slot, so the other positions stay valid until
 * Compact closes the gaps and rewrites the index. The number of index keys therefore equals the
 * number of live slots, and counting, browsing and comparison rely on that.
 */
#include "host/core/datacontainer.h"

#include <utility>
#include <variant>

namespace host {

// Values too large for the inline slot. Only strings, vectors and sub-containers pay for it, so a
// Bool or Int32 entry stays at 24 bytes.
struct DataEntry::Heavy {
  // The alternative held here has to match type_: the getters check type_ alone, then dereference
  // heavy_ and call std::get without a further test.
  std::variant<std::string, Vector, DataContainer> value;
};

// Entries with inline values have no heavy_, so copying them allocates nothing. A stored pointer
// is copied as an address, while a sub-container is copied with its whole tree.
DataEntry::DataEntry(const DataEntry& other)
    : id_(other.id_),
      type_(other.type_),
      small_(other.small_),
      heavy_(other.heavy_ ? std::make_unique<Heavy>(*other.heavy_) : nullptr) {}

DataEntry& DataEntry::operator=(const DataEntry& other) {
  if (this != &other) {
    // Copy first: other may live inside heavy_ (a sub-container's entry).
    std::unique_ptr<Heavy> heavy = other.heavy_ ? std::make_unique<Heavy>(*other.heavy_) : nullptr;
    // The fields of other are read before heavy_ is replaced, because that last step can destroy
    // other.
    id_ = other.id_;
    type_ = other.type_;
    small_ = other.small_;
    heavy_ = std::move(heavy);
  }
  return *this;
}

// Defined here because destroying the unique_ptr needs the complete Heavy type, which the header
// only declares.
DataEntry::~DataEntry() = default;

Bool DataEntry::GetBool(Bool def) const {
  // The match is exact and no getter converts: an entry set with SetInt32 to 7 and read with
  // GetInt64(-1) gives -1.
  return type_ == DataType::Bool ? small_.b : def;
}
Int32 DataEntry::GetInt32(Int32 def) const {
  return type_ == DataType::Int32 ? small_.i32 : def;
}
Int64 DataEntry::GetInt64(Int64 def) const {
  return type_ == DataType::Int64 ? small_.i64 : def;
}
Float DataEntry::GetFloat(Float def) const {
  return type_ == DataType::Float ? small_.f : def;
}
void* DataEntry::GetPointer(void* def) const {
  return type_ == DataType::Pointer ? small_.p : def;
}

std::string DataEntry::GetString(std::string_view def) const {
  if (type_ != DataType::String) return std::string(def);
  return std::get<std::string>(heavy_->value);
}

Vector DataEntry::GetVector(Vector def) const {
  return type_ == DataType::Vector ? std::get<Vector>(heavy_->value) : def;
}

const DataContainer* DataEntry::GetContainer() const {
  return type_ == DataType::Container ? &std::get<DataContainer>(heavy_->value) : nullptr;
}

namespace {

// Types are compared before values, so the getters below never fall back to their defaults. Floats
// use plain ==, so an entry holding NaN differs even from its own copy.
bool SameValue(const DataEntry& a, const DataEntry& b) {
  if (a.GetId() != b.GetId() || a.GetType() != b.GetType()) return false;
  switch (a.GetType()) {
    case DataType::None:
      return true;
    case DataType::Bool:
      return a.GetBool() == b.GetBool();
    case DataType::Int32:
      return a.GetInt32() == b.GetInt32();
    case DataType::Int64:
      return a.GetInt64() == b.GetInt64();
    case DataType::Float:
      return a.GetFloat() == b.GetFloat();
    case DataType::String:
      return a.GetString() == b.GetString();
    case DataType::Vector:
      return a.GetVector() == b.GetVector();
    case DataType::Pointer:
      return a.GetPointer() == b.GetPointer();
    case DataType::Container:
      // Recurses through DataContainer::operator==, so nested containers may differ in their own
      // IDs and still match.
      return *a.GetContainer() == *b.GetContainer();
  }
  return false;
}

}  // namespace

DataContainer::DataContainer(Int32 id) : id_(id) {
  index_.max_load_factor(kMaxLoadFactor);
}

DataContainer::DataContainer(const DataContainer& other)
    : id_(other.id_), entries_(other.entries_), index_(other.index_), removed_(other.removed_) {}

DataContainer& DataContainer::operator=(const DataContainer& other) {
  if (this != &other) {
    // Copy into a temporary first: other may be one of our own sub-containers.
    DataContainer copy(other);
    *this = std::move(copy);
  }
  return *this;
}

DataContainer::DataContainer(DataContainer&& other) noexcept
    : id_(other.id_),
      entries_(std::move(other.entries_)),
      index_(std::move(other.index_)),
      removed_(std::exchange(other.removed_, 0)) {
  // removed_ is already 0 for the source, so its vector and index must be empty too; it can then
  // be filled again and keeps its ID.
  other.entries_.clear();
  other.index_.clear();
}

DataContainer& DataContainer::operator=(DataContainer&& other) noexcept {
  if (this != &other) {
    id_ = other.id_;
    entries_ = std::move(other.entries_);
    index_ = std::move(other.index_);
    removed_ = std::exchange(other.removed_, 0);
    other.entries_.clear();
    other.index_.clear();
  }
  return *this;
}

DataContainer::~DataContainer() = default;

Int32 DataContainer::GetCount() const {
  // Counts index keys because entries_ may still contain removed slots.
  return static_cast<Int32>(index_.size());
}

bool DataContainer::Contains(Int32 id) const {
  return index_.find(id) != index_.end();
}

DataType DataContainer::GetType(Int32 id) const {
  auto it = index_.find(id);
  return it == index_.end() ? DataType::None : entries_[static_cast<std::size_t>(it->second)].GetType();
}

namespace {

// A template because the index type is private to DataContainer and cannot be named here. The
// returned pointer lasts only until entries_ reallocates or is compacted.
template <typename Index>
const DataEntry* Find(const Index& index, const std::vector<DataEntry>& entries, Int32 id) {
  auto it = index.find(id);
  return it == index.end() ? nullptr : &entries[static_cast<std::size_t>(it->second)];
}

}  // namespace

Bool DataContainer::GetBool(Int32 id, Bool def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetBool(def) : def;
}

Int32 DataContainer::GetInt32(Int32 id, Int32 def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetInt32(def) : def;
}

Int64 DataContainer::GetInt64(Int32 id, Int64 def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetInt64(def) : def;
}

Float DataContainer::GetFloat(Int32 id, Float def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetFloat(def) : def;
}

std::string DataContainer::GetString(Int32 id, std::string_view def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetString(def) : std::string(def);
}

Vector DataContainer::GetVector(Int32 id, Vector def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetVector(def) : def;
}

void* DataContainer::GetPointer(Int32 id, void* def) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetPointer(def) : def;
}

const DataContainer* DataContainer::GetContainer(Int32 id) const {
  const DataEntry* e = Find(index_, entries_, id);
  return e ? e->GetContainer() : nullptr;
}

DataContainer* DataContainer::GetContainer(Int32 id) {
  // as_const selects the const overload; without it this function would call itself. Casting the
  // const away is valid because this object is not const here.
  return const_cast<DataContainer*>(std::as_const(*this).GetContainer(id));
}

DataEntry& DataContainer::Slot(Int32 id) {
  // The new position counts removed slots as well: with two live entries and one removed slot, the
  // next id gets position 3. An id that was removed and is set again goes to the end.
  auto [it, inserted] = index_.try_emplace(id, static_cast<Int32>(entries_.size()));
  if (inserted) {
    DataEntry& e = entries_.emplace_back();
    e.id_ = id;
    return e;
  }
  return entries_[static_cast<std::size_t>(it->second)];
}

void DataContainer::SetBool(Int32 id, Bool value) {
  DataEntry& e = Slot(id);
  e.heavy_.reset();
  // Clears the full width of the slot first, so no bytes of an earlier, wider value remain beside
  // the new one.
  e.small_.i64 = 0;
  e.small_.b = value;
  e.type_ = DataType::Bool;
}

void DataContainer::SetInt32(Int32 id, Int32 value) {
  DataEntry& e = Slot(id);
  e.heavy_.reset();
  e.small_.i64 = 0;
  e.small_.i32 = value;
  e.type_ = DataType::Int32;
}

void DataContainer::SetInt64(Int32 id, Int64 value) {
  DataEntry& e = Slot(id);
  e.heavy_.reset();
  e.small_.i64 = value;
  e.type_ = DataType::Int64;
}

void DataContainer::SetFloat(Int32 id, Float value) {
  DataEntry& e = Slot(id);
  e.heavy_.reset();
  e.small_.f = value;
  e.type_ = DataType::Float;
}

void DataContainer::SetPointer(Int32 id, void* value) {
  DataEntry& e = Slot(id);
  e.heavy_.reset();
  e.small_.p = value;
  e.type_ = DataType::Pointer;
}

void DataContainer::SetString(Int32 id, std::string_view value) {
  // Build the value before touching the slot: value may point into this container.
  auto heavy = std::make_unique<DataEntry::Heavy>(DataEntry::Heavy{std::string(value)});
  DataEntry& e = Slot(id);
  e.heavy_ = std::move(heavy);
  e.small_.i64 = 0;
  e.type_ = DataType::String;
}

void DataContainer::SetVector(Int32 id, const Vector& value) {
  // Allocating before Slot means a failed allocation throws while the container is still
  // unchanged.
  auto heavy = std::make_unique<DataEntry::Heavy>(DataEntry::Heavy{value});
  DataEntry& e = Slot(id);
  e.heavy_ = std::move(heavy);
  e.small_.i64 = 0;
  e.type_ = DataType::Vector;
}

DataContainer& DataContainer::SetContainer(Int32 id, const DataContainer& value) {
  // Copy first: value may be this container or one of its sub-containers.
  return SetContainer(id, DataContainer(value));
}

DataContainer& DataContainer::SetContainer(Int32 id, DataContainer&& value) {
  auto heavy = std::make_unique<DataEntry::Heavy>(DataEntry::Heavy{std::move(value)});
  DataEntry& e = Slot(id);
  e.heavy_ = std::move(heavy);
  e.small_.i64 = 0;
  e.type_ = DataType::Container;
  // The sub-container lives on the heap, so this reference survives growth and compaction of
  // entries_, but not removing or overwriting this id.
  return std::get<DataContainer>(e.heavy_->value);
}

bool DataContainer::Remove(Int32 id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  DataEntry& e = entries_[static_cast<std::size_t>(it->second)];
  // Frees a large value at once; only the small slot waits for compaction.
  e.heavy_.reset();
  e.type_ = DataType::None;
  // By key: erasing by iterator looks for the next filled bucket, which is slow on a sparse table.
  index_.erase(id);
  ++removed_;
  // Compacts once removed slots outnumber live ones, which spreads the linear cost over many
  // removals. Starting from 5 entries, the third removal leaves 3 removed against 2 live and
  // triggers it.
  if (removed_ > GetCount()) Compact();
  return true;
}

void DataContainer::Clear() {
  entries_.clear();
  index_.clear();
  removed_ = 0;
}

// count is the expected total, not an addition to the present size.
void DataContainer::Reserve(Int32 count) {
  if (count <= 0) return;
  entries_.reserve(static_cast<std::size_t>(count));
  // Only grow: reserving what already fits would rebuild the table.
  if (static_cast<double>(count) > static_cast<double>(index_.bucket_count()) * kMaxLoadFactor)
    index_.reserve(static_cast<std::size_t>(count));
}

// Const because the visible content and order stay the same, although it rewrites the mutable
// members. With slots 1 and 3 of 5 removed, slot 2 moves to 1 and slot 4 to 2, their index
// positions follow, and the last two slots are erased.
void DataContainer::Compact() const {
  if (removed_ == 0) return;
  std::size_t live = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].type_ == DataType::None) continue;
    // Entries before the first gap are already in place, which avoids moving an entry onto itself.
    if (live != i) {
      entries_[live] = std::move(entries_[i]);
      index_[entries_[live].id_] = static_cast<Int32>(live);
    }
    ++live;
  }
  // Moved-from entries keep their type_ but have lost heavy_, so this tail must go before anything
  // reads it.
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(live), entries_.end());
  removed_ = 0;
}

DataContainer::Iterator& DataContainer::Iterator::operator++() {
  ++entry_;
  Skip();
  return *this;
}

// Also run by the constructor, so an iterator rests either on a live entry or on end_.
void DataContainer::Iterator::Skip() {
  while (entry_ != end_ && entry_->GetType() == DataType::None) ++entry_;
}

// Iterators are raw pointers into entries_: appending may reallocate it and Remove may compact it,
// so neither belongs inside a browsing loop.
DataContainer::Iterator DataContainer::begin() const {
  const DataEntry* first = entries_.data();
  const DataEntry* last = first + entries_.size();
  return Iterator(first, last);
}

DataContainer::Iterator DataContainer::end() const {
  const DataEntry* last = entries_.data() + entries_.size();
  return Iterator(last, last);
}

const DataEntry* DataContainer::GetEntryAt(Int32 index) const {
  if (index < 0 || index >= GetCount()) return nullptr;
  // Without gaps, the position in stored order equals the vector position. The range check above
  // stays valid because compaction does not change the count.
  Compact();
  return &entries_[static_cast<std::size_t>(index)];
}

bool DataContainer::operator==(const DataContainer& other) const {
  if (GetCount() != other.GetCount()) return false;
  Iterator a = begin();
  Iterator b = other.begin();
  // Testing a alone is enough, since equal counts make both iterators yield the same number of
  // live entries. Order matters: ids 1, 2 and ids 2, 1 compare unequal.
  for (; a != end(); ++a, ++b) {
    if (!SameValue(*a, *b)) return false;
  }
  return true;
}

}  // namespace host
