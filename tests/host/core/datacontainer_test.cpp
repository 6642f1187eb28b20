/*
 * Checks a container of typed entries that are found by id but kept in the order they were first
 * stored. The early tests pin down single rules with small hand-built containers: what reads
 * return, what a copy shares with its source, and what equality looks at. The last one runs a long
 * random series of edits on a container and a plain vector side by side and compares the two.
 * Nothing is shared between tests, so each can run alone.
 */
#include "host/core/datacontainer.h"

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace host {
namespace {

// Collects ids by walking begin() to end(), so comparing the result checks both the order of
// iteration and that removed entries are skipped.
std::vector<Int32> Ids(const DataContainer& c) {
  std::vector<Int32> ids;
  for (const DataEntry& e : c) ids.push_back(e.GetId());
  return ids;
}

TEST(DataContainer, KeepsStoredOrderThroughSetRemoveAndReset) {
  DataContainer c(7);
  c.SetBool(5, true);
  c.SetInt32(2, 1);
  c.SetBool(9, true);
  c.SetString(2, "two");  // existing id: same place, new type
  EXPECT_EQ(Ids(c), (std::vector<Int32>{5, 2, 9}));
  EXPECT_EQ(c.GetType(2), DataType::String);
  EXPECT_EQ(c.GetString(2), "two");

  EXPECT_TRUE(c.Remove(5));
  EXPECT_FALSE(c.Remove(5));
  c.SetBool(5, false);  // re-set after removal goes to the end
  EXPECT_EQ(Ids(c), (std::vector<Int32>{2, 9, 5}));
  EXPECT_EQ(c.GetCount(), 3);
  ASSERT_NE(c.GetEntryAt(2), nullptr);
  EXPECT_EQ(c.GetEntryAt(0)->GetId(), 2);
  // Positions count only the entries still present: after the removal the order is 2, 9, 5, so
  // position 2 holds id 5 and position 3 is already past the end.
  EXPECT_EQ(c.GetEntryAt(2)->GetId(), 5);
  EXPECT_EQ(c.GetEntryAt(3), nullptr);
  EXPECT_EQ(c.GetEntryAt(-1), nullptr);

  c.Clear();
  EXPECT_EQ(c.GetCount(), 0);
  EXPECT_EQ(c.begin(), c.end());
  // Clear drops the entries but keeps the id the container was constructed with.
  EXPECT_EQ(c.GetId(), 7);
}

// Reads do not convert: an entry answers only to the getter of its own type, and other getters
// give the caller's default. Id 9 is never stored, which covers the missing entry in the same
// loop.
TEST(DataContainer, ReadsGiveTheDefaultForMissingEntriesAndOtherTypes) {
  int target = 0;
  DataContainer sub(3);
  sub.SetInt32(1, 11);
  DataContainer c;
  c.SetBool(1, true);
  c.SetInt32(2, -4);
  // Needs more than 32 bits, so a value cut short on the way in or out would fail the comparison.
  c.SetInt64(3, Int64{1} << 40);
  c.SetFloat(4, 2.5);
  c.SetString(5, "text");
  c.SetVector(6, {1.0, 2.0, 3.0});
  c.SetPointer(7, &target);
  c.SetContainer(8, sub);

  // Each row: id, and whether each typed read of that id returns the stored value.
  for (Int32 id = 1; id <= 9; ++id) {
    SCOPED_TRACE(id);
    EXPECT_EQ(c.GetBool(id, false), id == 1);
    EXPECT_EQ(c.GetInt32(id, 99), id == 2 ? -4 : 99);
    EXPECT_EQ(c.GetInt64(id, 99), id == 3 ? Int64{1} << 40 : 99);
    EXPECT_EQ(c.GetFloat(id, 9.5), id == 4 ? 2.5 : 9.5);
    EXPECT_EQ(c.GetString(id, "def"), id == 5 ? "text" : "def");
    EXPECT_EQ(c.GetVector(id, {9, 9, 9}), id == 6 ? Vector(1, 2, 3) : Vector(9, 9, 9));
    EXPECT_EQ(c.GetPointer(id, nullptr), id == 7 ? &target : nullptr);
    EXPECT_EQ(c.GetContainer(id) != nullptr, id == 8);
    EXPECT_EQ(c.Contains(id), id != 9);
  }
  EXPECT_EQ(c.GetType(9), DataType::None);
  EXPECT_EQ(c.GetContainer(8)->GetInt32(1), 11);
  EXPECT_EQ(c.GetContainer(8)->GetId(), 3);

  // An Int32 overwritten by a Bool reads as a Bool only (no leftover bits of the old value).
  c.SetInt32(10, -1);
  c.SetBool(10, false);
  EXPECT_FALSE(c.GetBool(10, true));
  EXPECT_EQ(c.GetInt32(10, 5), 5);
}

TEST(DataContainer, CopiesSubContainersDeeplyAndPointersShallowly) {
  int target = 0;
  DataContainer original;
  // SetContainer returns a reference to the stored child, not to the argument, so the edits
  // through sub end up inside original.
  DataContainer& sub = original.SetContainer(1, DataContainer(10));
  sub.SetBool(4, true);
  sub.SetContainer(2, DataContainer()).SetInt32(0, 5);
  original.SetPointer(2, &target);

  DataContainer copy(original);
  EXPECT_EQ(copy, original);
  // The edits reach one and two levels down, so a copy that shared children at either level would
  // change original too.
  copy.GetContainer(1)->GetContainer(2)->SetInt32(0, 6);
  copy.GetContainer(1)->Remove(4);
  EXPECT_EQ(original.GetContainer(1)->GetContainer(2)->GetInt32(0), 5);
  EXPECT_TRUE(original.GetContainer(1)->GetBool(4));
  EXPECT_EQ(copy.GetPointer(2), &target);
  EXPECT_NE(copy, original);

  DataContainer assigned;
  // Id 3 exists only in the target, so its absence afterwards shows that assignment replaces the
  // old entries and does not merge.
  assigned.SetFloat(3, 1.0);
  assigned = original;
  EXPECT_EQ(Ids(assigned), (std::vector<Int32>{1, 2}));
  EXPECT_EQ(assigned, original);

  DataContainer moved(std::move(assigned));
  EXPECT_EQ(moved, original);
  EXPECT_EQ(assigned.GetCount(), 0);  // NOLINT(bugprone-use-after-move): moved-from stays usable
  assigned.SetBool(1, true);
  EXPECT_TRUE(assigned.GetBool(1));
}

TEST(DataContainer, StoresCopiesOfItselfAndOfItsOwnParts) {
  DataContainer c;
  c.SetString(1, "abc");
  c.SetContainer(2, DataContainer()).SetBool(7, true);

  // The argument lives inside the entry being overwritten, so its value has to be taken before the
  // old one is destroyed.
  c.SetContainer(2, *c.GetContainer(2));  // replaces the entry with a copy of its own value
  EXPECT_TRUE(c.GetContainer(2)->GetBool(7));

  DataContainer before(c);
  c.SetContainer(4, c);  // a snapshot of c as it was
  EXPECT_EQ(*c.GetContainer(4), before);
  // The source is owned by the destination; clearing c before copying would destroy what is being
  // copied.
  c = *c.GetContainer(4);
  EXPECT_EQ(c, before);
}

TEST(DataContainer, EqualityComparesOrderTypesAndValuesButNotOwnIds) {
  auto make = [](Int32 ownId) {
    DataContainer c(ownId);
    c.SetBool(1, true);
    c.SetContainer(2, DataContainer()).SetFloat(1, 0.5);
    return c;
  };
  const DataContainer base = make(1);
  EXPECT_EQ(base, make(2));

  DataContainer reordered;
  reordered.SetContainer(2, DataContainer()).SetFloat(1, 0.5);
  reordered.SetBool(1, true);
  EXPECT_NE(base, reordered);

  DataContainer otherType = make(1);
  // Overwrites the Bool true with an Int32 of 1 in the same place, so only the type can make the
  // two differ.
  otherType.SetInt32(1, 1);
  EXPECT_NE(base, otherType);

  DataContainer nested = make(1);
  nested.GetContainer(2)->SetFloat(1, 0.25);
  EXPECT_NE(base, nested);

  DataContainer removedAndBack = make(1);  // removed slots do not count
  removedAndBack.SetBool(3, true);
  removedAndBack.Remove(3);
  EXPECT_EQ(base, removedAndBack);
}

// Random sets and removals against a plain ordered list: order, lookups and GetEntryAt stay right
// through the compactions that removals trigger.
TEST(DataContainer, MatchesAnOrderedListThroughRandomEdits) {
  // The fixed seed repeats the same edits on each run, so a failure can be reproduced.
  std::mt19937 rng(12345);
  // With 500 ids and 20000 steps, ids come up again and again, which exercises overwriting,
  // removing and storing anew.
  std::uniform_int_distribution<Int32> idOf(0, 499);
  std::vector<std::pair<Int32, Int32>> model;  // id, value in stored order
  DataContainer c;
  for (int step = 0; step < 20000; ++step) {
    Int32 id = idOf(rng);
    auto it = std::find_if(model.begin(), model.end(), [id](const auto& e) { return e.first == id; });
    if (rng() % 3 == 0) {
      EXPECT_EQ(c.Remove(id), it != model.end());
      if (it != model.end()) model.erase(it);
    } else {
      Int32 value = static_cast<Int32>(rng() % 1000);
      c.SetInt32(id, value);
      // The model follows the container's rule: an existing id keeps its place and a new one goes
      // to the end.
      if (it != model.end()) {
        it->second = value;
      } else {
        model.emplace_back(id, value);
      }
    }
    if (step % 1000 == 0) {
      ASSERT_EQ(c.GetCount(), static_cast<Int32>(model.size()));
      std::size_t k = 0;
      for (const DataEntry& e : c) {
        // Stops before model[k] is read out of bounds if the container yields too many entries;
        // the check after the loop catches too few.
        ASSERT_LT(k, model.size());
        EXPECT_EQ(e.GetId(), model[k].first);
        EXPECT_EQ(e.GetInt32(), model[k].second);
        ++k;
      }
      EXPECT_EQ(k, model.size());
    }
  }
  for (const auto& [id, value] : model) EXPECT_EQ(c.GetInt32(id, -1), value);
  for (std::size_t k = 0; k < model.size(); ++k) {
    const DataEntry* e = c.GetEntryAt(static_cast<Int32>(k));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetId(), model[k].first);
  }
}

}  // namespace
}  // namespace host
