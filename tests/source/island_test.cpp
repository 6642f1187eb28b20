/*
 * Checks an ordered list of unique Int32 values and the island record that pairs such a list with
 * a key, down to the containers both are saved in. The list tests mostly compare ToVector, which
 * exposes the order, and GetCount, which is tracked apart from the values held. The two can
 * disagree once a list has been read from a container, because the saved count is taken as it is.
 * The island tests add the outer entry, where key, count and polygons sit under separate ids.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "source/island.h"

namespace plenvora {
namespace {

using host::DataContainer;
using host::DataType;
using Values = std::vector<Int32>;

Int32List List(Values values) {
  return Int32List(std::move(values));
}

// Removing 2 gives up its place: 5, 2, 9 becomes 5, 9, and adding 2 again puts it last. The
// repeated Add(5) returns false and leaves 5 at the front.
TEST(Int32List, AddAndRemoveKeepFirstAdditionOrder) {
  Int32List list;
  EXPECT_TRUE(list.Add(5));
  EXPECT_TRUE(list.Add(2));
  EXPECT_TRUE(list.Add(9));
  EXPECT_FALSE(list.Add(5));
  EXPECT_TRUE(list.Remove(2));
  EXPECT_FALSE(list.Remove(2));
  EXPECT_TRUE(list.Add(2));
  EXPECT_EQ(list.ToVector(), (Values{5, 9, 2}));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(list.Contains(9));
  EXPECT_FALSE(list.Contains(7));
}

TEST(Int32List, ConstructionDropsRepeats) {
  Int32List list = List({4, -1, 4, 0, -1, 7});
  EXPECT_EQ(list.ToVector(), (Values{4, -1, 0, 7}));
  EXPECT_EQ(list.GetCount(), 4);
}

TEST(Int32List, AddAllAndRemoveAllReportWhetherAnythingChanged) {
  struct Case {
    const char* name;
    Values start;
    Values other;
    bool add;  // AddAll, else RemoveAll
    // True only if at least one value was really added or removed. In "add some new", 2 and 1 are
    // already there, so just 8 and 6 are appended, in the order the other list holds them.
    bool result;
    Values after;
  };
  const Case cases[] = {
      {"add all present", {1, 2, 3}, {3, 1}, true, false, {1, 2, 3}},
      {"add empty", {1, 2}, {}, true, false, {1, 2}},
      {"add some new", {1, 2}, {2, 8, 1, 6}, true, true, {1, 2, 8, 6}},
      {"remove absent", {1, 2, 3}, {4, 5}, false, false, {1, 2, 3}},
      {"remove empty", {1, 2}, {}, false, false, {1, 2}},
      {"remove some", {1, 2, 3, 4}, {9, 3, 1}, false, true, {2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Int32List list = List(c.start);
    Int32List other = List(c.other);
    EXPECT_EQ(c.add ? list.AddAll(other) : list.RemoveAll(other), c.result);
    EXPECT_EQ(list.ToVector(), c.after);
    EXPECT_EQ(list.GetCount(), static_cast<Int32>(c.after.size()));
  }
}

TEST(Int32List, ListAgainstItself) {
  Int32List list = List({3, 1, 2});
  // The list is both target and argument here. RemoveAll has to empty it completely even though
  // the values it reads are the ones it is removing.
  EXPECT_FALSE(list.AddAll(list));
  EXPECT_EQ(list.GetCount(), 3);
  EXPECT_TRUE(list.RemoveAll(list));
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.GetCount(), 0);
}

// Many removals compact the storage; order, membership and later additions must survive it.
TEST(Int32List, LargeRemovalKeepsOrderAndMembership) {
  const Int32 n = 200000;
  Values all;
  for (Int32 i = 0; i < n; ++i) all.push_back(n - 1 - i);  // descending, so order is not value order
  Int32List list(all);
  Values odd;
  for (Int32 v = 1; v < n; v += 2) odd.push_back(v);
  EXPECT_TRUE(list.RemoveAll(Int32List(odd)));
  ASSERT_EQ(list.GetCount(), n / 2);

  Values expected;
  for (Int32 v : all) {
    if (v % 2 == 0) expected.push_back(v);
  }
  EXPECT_EQ(list.ToVector(), expected);
  for (Int32 v : {0, 2, n - 2}) EXPECT_TRUE(list.Contains(v)) << v;
  for (Int32 v : {1, 3, n - 1}) EXPECT_FALSE(list.Contains(v)) << v;

  EXPECT_TRUE(list.Add(1));  // appended after the survivors
  EXPECT_TRUE(list.Remove(n - 2));
  // The largest even value, 199998, heads the expected order because the values run downwards and
  // 199999 was removed as odd. Erasing the first element therefore mirrors Remove(n - 2).
  expected.erase(expected.begin());
  expected.push_back(1);
  EXPECT_EQ(list.ToVector(), expected);
  // Removing every value, then adding again, starts a fresh order.
  EXPECT_TRUE(list.RemoveAll(Int32List(list)));
  EXPECT_TRUE(list.IsEmpty());
  list.Add(42);
  EXPECT_EQ(list.ToVector(), (Values{42}));
}

TEST(Int32List, CopyIsDeepAndMoveEmptiesTheSource) {
  Int32List a = List({1, 2, 3});
  // The source already has a removal behind it when it is copied, so the copy must carry 1 and 3
  // without bringing 2 back.
  a.Remove(2);
  Int32List b = a;
  b.Add(4);
  b.Remove(1);
  EXPECT_EQ(a.ToVector(), (Values{1, 3}));
  EXPECT_EQ(a.GetCount(), 2);
  EXPECT_EQ(b.ToVector(), (Values{3, 4}));

  Int32List c = std::move(b);
  EXPECT_EQ(c.ToVector(), (Values{3, 4}));
  EXPECT_EQ(b.GetCount(), 0);  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_TRUE(b.Add(3));
  EXPECT_EQ(b.ToVector(), (Values{3}));
}

TEST(Int32List, PersistedFormIsOneTrueBoolPerValueInListOrder) {
  Int32List list = List({7, -3, 0, 12});
  list.Remove(0);
  list.Add(5);
  DataContainer expected;
  // The values themselves serve as ids. 0 is gone and 5 was added last, hence this order.
  for (Int32 v : {7, -3, 12, 5}) expected.SetBool(v, true);
  EXPECT_EQ(list.ToContainer(), expected);
}

TEST(Int32List, ReadingTakesTheStoredCountAndOnlyTrueBools) {
  DataContainer stored;
  stored.SetBool(4, true);
  stored.SetInt32(9, 1);  // not a Bool
  stored.SetBool(1, false);
  stored.SetBool(-2, true);
  stored.SetBool(30, true);
  // Three entries qualify, but GetCount repeats the 17 passed in. Add(8) later moves it to 18, the
  // refused Add(4) leaves it there, and Recount brings it down to the four values held.
  Int32List list = Int32List::FromContainer(stored, 17);
  EXPECT_EQ(list.ToVector(), (Values{4, -2, 30}));
  EXPECT_EQ(list.GetSize(), 3u);
  EXPECT_EQ(list.GetCount(), 17);  // not recounted
  // A list read back knows its values as well as one built by adding them, copied or moved.
  for (const Int32List& read : {Int32List(list), Int32List::FromContainer(stored, 17)}) {
    EXPECT_TRUE(read.Contains(-2));
    EXPECT_FALSE(read.Contains(9));
  }
  // Moved before any lookup was made on it, so the refused Add(30) shows that the new owner knows
  // the values that were read.
  Int32List moved = Int32List::FromContainer(stored, 3);
  Int32List taken(std::move(moved));
  EXPECT_FALSE(taken.Add(30));
  EXPECT_TRUE(taken.Remove(4));
  EXPECT_EQ(taken.ToVector(), (Values{-2, 30}));
  EXPECT_TRUE(list.Add(8));
  EXPECT_FALSE(list.Add(4));
  EXPECT_EQ(list.GetCount(), 18);
  list.Recount();
  EXPECT_EQ(list.GetCount(), 4);

  // The limits 0 and 29 shut out -2 and 30, which leaves 4.
  Int32List ranged = Int32List::FromContainer(stored, 3, 0, 29);
  EXPECT_EQ(ranged.ToVector(), (Values{4}));
}

TEST(Int32List, CountSaturatesInsteadOfOverflowing) {
  DataContainer stored;
  stored.SetBool(1, true);
  Int32List list = Int32List::FromContainer(stored, std::numeric_limits<Int32>::max());
  // The value is stored although the count cannot rise. The Remove below still subtracts one, so
  // the count ends one lower than it began while the list is back to its single value.
  EXPECT_TRUE(list.Add(2));
  EXPECT_EQ(list.GetCount(), std::numeric_limits<Int32>::max());
  EXPECT_TRUE(list.Remove(2));
  EXPECT_EQ(list.GetCount(), std::numeric_limits<Int32>::max() - 1);
}

TEST(Island, EntryRoundTrip) {
  Island island(6, List({3, 1, 2}));
  island.polygons.Remove(1);
  DataContainer entry = island.ToEntry();

  DataContainer polygons;
  polygons.SetBool(3, true);
  polygons.SetBool(2, true);
  DataContainer expected;
  // Id 1 holds the key, id 2 the count and id 3 the polygons. The count is 2 because polygon 1 was
  // removed before the entry was made.
  expected.SetInt32(1, 6);
  expected.SetInt32(2, 2);
  expected.SetContainer(3, polygons);
  EXPECT_EQ(entry, expected);

  Island back = Island::FromEntry(entry);
  EXPECT_EQ(back.islandKey, 6);
  EXPECT_EQ(back.polygons.GetCount(), 2);
  EXPECT_EQ(back.polygons.ToVector(), (Values{3, 2}));
}

TEST(Island, EntriesWithMissingOrBadParts) {
  DataContainer polygons;
  for (Int32 p : {4, -1, 9, 2}) polygons.SetBool(p, true);

  DataContainer noPolygons;
  noPolygons.SetInt32(1, 3);
  noPolygons.SetInt32(2, 12);
  Island a = Island::FromEntry(noPolygons);
  EXPECT_EQ(a.islandKey, 3);
  EXPECT_EQ(a.polygons.GetCount(), 12);
  EXPECT_TRUE(a.polygons.IsEmpty());

  DataContainer noKeyNoCount;
  noKeyNoCount.SetContainer(3, polygons);
  Island b = Island::FromEntry(noKeyNoCount);
  EXPECT_EQ(b.islandKey, 0);
  EXPECT_EQ(b.polygons.GetCount(), 0);
  EXPECT_EQ(b.polygons.ToVector(), (Values{4, 9, 2}));  // a negative polygon index is dropped

  DataContainer wrongTypes;
  // A Float under id 1 is not converted, so the key falls back to 0, and an Int32 under id 3 gives
  // an empty polygon list.
  wrongTypes.SetFloat(1, 2.0);
  wrongTypes.SetInt32(2, -5);
  wrongTypes.SetInt32(3, 1);
  Island c = Island::FromEntry(wrongTypes);
  EXPECT_EQ(c.islandKey, 0);
  EXPECT_EQ(c.polygons.GetCount(), -5);  // the stored count, unchanged
  EXPECT_TRUE(c.polygons.IsEmpty());

  DataContainer limited;
  limited.SetInt32(1, 1);
  limited.SetInt32(2, 4);
  limited.SetContainer(3, polygons);
  // With 5 as the limit, polygon 9 is dropped as well as -1, while 4 and 2 keep their order. A
  // limit of 0 leaves no polygon.
  Island d = Island::FromEntry(limited, 5);
  EXPECT_EQ(d.polygons.ToVector(), (Values{4, 2}));
  EXPECT_EQ(d.polygons.GetCount(), 4);  // as stored
  EXPECT_TRUE(Island::FromEntry(limited, 0).polygons.IsEmpty());
}

}  // namespace
}  // namespace plenvora
