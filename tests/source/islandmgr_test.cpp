/*
 * Checks the bookkeeping of IslandMgr: the list of islands with their keys, the map from polygon
 * to key, the seam set, the two change flags, and storage in data containers and tags. Most tests
 * load a manager from a container built by IslandData, because loading sets no change flag and a
 * later flag check then reflects the tested operation alone. Results are read back through
 * IslandsOf, key lookups and the console, where failed lookups leave messages. The map is separate
 * from the island list, and several tests pin down where the two may differ.
 */
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/scene/application.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "source/islandmgr.h"
#include "source/plenvoraids.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::DataContainer;
using Values = std::vector<Int32>;
using Lines = std::vector<std::string>;

// Taking a vector by value lets the tests write brace lists such as List({5, 6}).
Int32List List(Values values) {
  return Int32List(std::move(values));
}

// The end is left out: Range(0, 3) gives 0, 1, 2, and a range whose end does not exceed its start
// is empty.
Values Range(Int32 first, Int32 end) {
  Values v;
  for (Int32 i = first; i < end; ++i) v.push_back(i);
  return v;
}

// Serves both as input for IslandData and as the expected value when a manager's islands are
// compared.
struct StoredIsland {
  Int32 key;
  Values polygons;
};

// An island data container as the manager writes it.
DataContainer IslandData(const std::vector<StoredIsland>& islands, const Values& seams = {}) {
  // Id 1 holds the seam count, id 2 the seam list, id 3 the island count and id 4 the island list.
  // The counts are stored apart from the lists, so a test can overwrite one and make them
  // disagree.
  DataContainer data;
  data.SetInt32(1, static_cast<Int32>(seams.size()));
  data.SetContainer(2, List(seams).ToContainer());
  data.SetInt32(3, static_cast<Int32>(islands.size()));
  DataContainer list;
  for (std::size_t i = 0; i < islands.size(); ++i) {
    // Entries are numbered by position from 0, while the island's key is stored inside the entry
    // and can be any number.
    list.SetContainer(static_cast<Int32>(i), Island(islands[i].key, List(islands[i].polygons)).ToEntry());
  }
  data.SetContainer(4, std::move(list));
  return data;
}

std::vector<StoredIsland> IslandsOf(const IslandMgr& mgr) {
  std::vector<StoredIsland> out;
  for (const Island& island : mgr.GetIslands()) out.push_back({island.islandKey, island.polygons.ToVector()});
  return out;
}

// Polygon order counts: {1, {0, 1}} and {1, {1, 0}} differ. The tests rely on this to check the
// order in which lists are joined.
bool operator==(const StoredIsland& a, const StoredIsland& b) {
  return a.key == b.key && a.polygons == b.polygons;
}

// gtest finds this function by argument lookup. It prints the number of polygons in place of the
// whole list, which keeps failure messages short.
void PrintTo(const StoredIsland& s, std::ostream* os) {
  *os << "{key " << s.key << ", " << s.polygons.size() << " polygons}";
}

std::unique_ptr<host::PolygonObject> GridObject(int nx, int ny) {
  support::Mesh mesh = support::Grid(nx, ny);
  return host::PolygonObject::Create(mesh.points, mesh.polygons);
}

// Each test gets a fresh application and with it an empty console, so a test can compare the
// complete output it caused.
class IslandMgrTest : public ::testing::Test {
 protected:
  const Lines& Console() const { return app_.GetConsole(); }
  // A manager without an object, loaded from islands given by key and polygons.
  std::unique_ptr<IslandMgr> Loaded(const std::vector<StoredIsland>& islands) {
    // Without an object there is no polygon count to check against, so the tests may use indices
    // such as 89 without building a mesh.
    auto mgr = std::make_unique<IslandMgr>(nullptr);
    DataContainer data = IslandData(islands);
    // The result is ignored, since an empty island list makes loading return false and simply
    // leaves the manager empty.
    mgr->LoadFromContainer(&data);
    return mgr;
  }

  host::Application app_;
};

TEST_F(IslandMgrTest, FreshManagerIsEmpty) {
  IslandMgr mgr(nullptr);
  EXPECT_EQ(mgr.GetIslandCount(), 0);
  EXPECT_EQ(mgr.GetSeams().GetCount(), 0);
  EXPECT_FALSE(mgr.IsChanged());
  // Keys start at 1, and 0 stands for no island, both for a position past the end and for a
  // polygon that is not mapped.
  EXPECT_EQ(mgr.GetIslandKeyAt(0), 0);
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(0), 0);
}

TEST_F(IslandMgrTest, FreeKeyIsTheSmallestUnused) {
  // The search looks for the first gap from 1 upwards and not for the highest key plus one: {2, 3}
  // gives 1. The order of the islands plays no part, as {3, 1, 2} gives 4.
  const std::pair<Values, Int32> cases[] = {{{1, 2, 4}, 3}, {{}, 1}, {{2, 3}, 1}, {{3, 1, 2}, 4}};
  for (const auto& [keys, free] : cases) {
    std::vector<StoredIsland> islands;
    for (Int32 k : keys) islands.push_back({k, {k}});
    EXPECT_EQ(Loaded(islands)->GetFreeIslandKey(), free);
  }
}

TEST_F(IslandMgrTest, AddIslandTakesTheFreeKeyAndMapsItsPolygons) {
  auto mgr = Loaded({{1, {0}}, {3, {1}}});
  // Keys 1 and 3 are taken, so the first new island fills the gap with 2 and the next one gets 4.
  // New islands go to the end of the list, whatever their key.
  EXPECT_EQ(mgr->AddIsland(List({5, 6})), 2);
  EXPECT_EQ(mgr->AddIsland(List({7})), 4);
  EXPECT_EQ(mgr->GetIslandKeyAt(2), 2);
  EXPECT_EQ(mgr->GetIslandKeyAt(3), 4);
  EXPECT_EQ(mgr->GetIslandKeyAt(4), 0);
  EXPECT_EQ(mgr->GetIslandKeyAt(-1), 0);
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(6), 2);
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(7), 4);
  EXPECT_FALSE(mgr->IsChanged());  // the island operations themselves set no flag
}

TEST_F(IslandMgrTest, RemoveIslandKeepsTheMapping) {
  auto mgr = Loaded({{1, {0, 1}}, {2, {2}}, {3, {3}}});
  EXPECT_TRUE(mgr->RemoveIsland(2));
  EXPECT_FALSE(mgr->RemoveIsland(2));
  EXPECT_EQ(IslandsOf(*mgr), (std::vector<StoredIsland>{{1, {0, 1}}, {3, {3}}}));
  // The removed island's polygon still answers with the old key. Code that removes an island has
  // to map its polygons anew, as AssignPolygons does next.
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(2), 2);
  mgr->AssignPolygons(List({2}), 3);
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(2), 3);
  EXPECT_TRUE(Console().empty());
}

// Lookups by key go through an index kept beside the list: after every kind of change each key
// must still find the island at its position, and a removed key none.
TEST_F(IslandMgrTest, LookupsByKeyFollowEveryChange) {
  // The steps leave these keys in list order: 1, 3, 4 after the removal, then 1, 3, 4, 2 with
  // sizes 2, 3, 1 and 4. Sorting moves the lists, so key 1 now owns the four polygons 7 to 10 and
  // wins the merge, which leaves 1 and 3. The split then takes key 2 once more.
  auto mgr = Loaded({{1, {0, 1}}, {2, {2}}, {3, {3, 4, 5}}, {4, {6}}});
  auto expectLookupsMatchTheList = [&](const char* step) {
    SCOPED_TRACE(step);
    for (const Island& island : mgr->GetIslands()) {
      const Island* found = mgr->GetIsland(island.islandKey);
      ASSERT_NE(found, nullptr);
      // Comparing addresses is stricter than comparing keys: an index that points to a wrong or
      // outdated position is caught here.
      EXPECT_EQ(found, &island) << "key " << island.islandKey;
    }
  };
  expectLookupsMatchTheList("loaded");
  ASSERT_TRUE(mgr->RemoveIsland(2));
  expectLookupsMatchTheList("a middle island removed");
  EXPECT_EQ(mgr->AddIsland(List({7, 8, 9, 10})), 2);
  expectLookupsMatchTheList("its key taken again at the end");
  mgr->SortIslands();
  expectLookupsMatchTheList("sorted");
  EXPECT_EQ(mgr->MergeIslands(List({1, 4, 2})), 1);  // sorting gave key 1 the largest list
  expectLookupsMatchTheList("merged");
  mgr->SplitIsland(3, List({3}), List({4, 5}));
  expectLookupsMatchTheList("split");
  EXPECT_TRUE(Console().empty());
  // Keys 2 and 4 went in the merge and the split took back just 2, so 4 must not be found. This
  // lookup is the first one that prints.
  EXPECT_EQ(mgr->GetIsland(4), nullptr);
  EXPECT_EQ(Console(), (Lines{"IslandMgr::GetIsland for islandKey: 4 NOT FOUND !!!"}));
}

TEST_F(IslandMgrTest, PolygonsInAndOutOfIslands) {
  auto mgr = Loaded({{1, {0, 1}}, {2, {2}}});
  // Polygon 1 is appended to island 2 and mapped to it, but it also stays in the list of island 1
  // until it is removed there.
  mgr->AddPolygonsToIsland(2, List({1, 5}));
  EXPECT_EQ(mgr->GetIslandPolygons(2).ToVector(), (Values{2, 1, 5}));
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(1), 2);
  // One hit is enough for true: 1 is removed and 9 is passed over. With 9 alone nothing is removed
  // and the result is false.
  EXPECT_TRUE(mgr->RemovePolygonsFromIsland(1, List({1, 9})));
  EXPECT_FALSE(mgr->RemovePolygonsFromIsland(1, List({9})));
  EXPECT_EQ(mgr->GetIslandPolygons(1).ToVector(), (Values{0}));
  EXPECT_EQ(mgr->GetIslandPolygons(1).GetCount(), 1);
  EXPECT_TRUE(Console().empty());

  mgr->AddPolygonsToIsland(7, List({8}));
  EXPECT_FALSE(mgr->RemovePolygonsFromIsland(7, List({0})));
  // When the island is missing, its polygons are not mapped either; otherwise 8 would point to a
  // key without an island.
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(8), 0);
  EXPECT_EQ(Console(), (Lines{"IslandMgr::GetIsland for islandKey: 7 NOT FOUND !!!",
                              "IslandMgr::GetIsland for islandKey: 7 NOT FOUND !!!"}));
}

TEST_F(IslandMgrTest, MissingIslandLookupsPrintAndYieldEmpty) {
  auto mgr = Loaded({{1, {0}}});
  EXPECT_EQ(mgr->GetIsland(7), nullptr);
  // A missing key still yields a reference to an empty list, so callers can read it without a null
  // check. The call prints two lines, one from the lookup inside it and one of its own.
  const Int32List& polygons = mgr->GetIslandPolygons(7);
  EXPECT_TRUE(polygons.IsEmpty());
  EXPECT_EQ(polygons.GetCount(), 0);
  EXPECT_EQ(Console(), (Lines{"IslandMgr::GetIsland for islandKey: 7 NOT FOUND !!!",
                              "IslandMgr::GetIsland for islandKey: 7 NOT FOUND !!!",
                              "NULLPTR - IslandMgr::GetIslandPolygons (key 7)"}));
}

TEST_F(IslandMgrTest, MergeIntoTheFirstLargestIsland) {
  auto mgr = Loaded({{3, Range(0, 10)}, {5, Range(10, 50)}, {8, Range(50, 90)}});
  // Islands 5 and 8 tie with 40 polygons, and the first of them becomes the target. It keeps its
  // own polygons in front, followed by the lists of 3 and 8 in that order.
  EXPECT_EQ(mgr->MergeIslands(List({3, 5, 8})), 5);
  EXPECT_TRUE(mgr->IsIslandsChanged());
  EXPECT_FALSE(mgr->IsSeamsChanged());
  Values expected = Range(10, 50);
  for (Int32 p : Range(0, 10)) expected.push_back(p);
  for (Int32 p : Range(50, 90)) expected.push_back(p);
  EXPECT_EQ(IslandsOf(*mgr), (std::vector<StoredIsland>{{5, expected}}));
  EXPECT_EQ(mgr->GetIsland(5)->polygons.GetCount(), 90);
  for (Int32 p : {0, 9, 10, 50, 89}) EXPECT_EQ(mgr->GetIslandKeyOfPolygon(p), 5) << p;
  EXPECT_TRUE(Console().empty());
}

TEST_F(IslandMgrTest, MergeWithNothingToMergeSetsNoFlag) {
  auto mgr = Loaded({{1, {0, 1}}, {2, {}}, {3, {}}});
  EXPECT_EQ(mgr->MergeIslands(List({1})), 1);
  EXPECT_EQ(mgr->MergeIslands(List({})), 0);
  // Islands 2 and 3 have no polygons, so neither can be the largest. The result 0 means that there
  // is no target and nothing was changed.
  EXPECT_EQ(mgr->MergeIslands(List({2, 3})), 0);
  EXPECT_FALSE(mgr->IsChanged());
  EXPECT_EQ(mgr->GetIslandCount(), 3);
  EXPECT_TRUE(Console().empty());
}

TEST_F(IslandMgrTest, MergeReportsMissingKeysInBothWalks) {
  auto mgr = Loaded({{1, {0}}, {2, {1, 2}}});
  EXPECT_EQ(mgr->MergeIslands(List({7, 2, 1})), 2);
  EXPECT_EQ(IslandsOf(*mgr), (std::vector<StoredIsland>{{2, {1, 2, 0}}}));
  // The first walk looks for the largest island and prints one line for key 7. The second one
  // moves the polygons, looks 7 up again and adds the line of MergeIslands.
  EXPECT_EQ(Console(), (Lines{"IslandMgr::GetIsland for islandKey: 7 NOT FOUND !!!",
                              "IslandMgr::GetIsland for islandKey: 7 NOT FOUND !!!",
                              "NULLPTR - IslandMgr::MergeIslands (key 7)"}));

  // Without a target the second walk does not happen.
  app_.ClearConsole();
  IslandMgr empty(nullptr);
  EXPECT_EQ(empty.MergeIslands(List({4})), 0);
  EXPECT_EQ(Console(), (Lines{"IslandMgr::GetIsland for islandKey: 4 NOT FOUND !!!"}));
  EXPECT_FALSE(empty.IsChanged());
}

TEST_F(IslandMgrTest, SplitTurnsTheSmallerPartIntoANewIsland) {
  struct Case {
    const char* name;
    Values partA;
    Values partB;
    Values staying;
    Values leaving;
  };
  // The larger part keeps the old key so that fewer polygons need a new one. On a tie A leaves.
  const Case cases[] = {
      {"equal parts: A leaves", {0, 1}, {2, 3}, {2, 3}, {0, 1}},
      {"A larger: B leaves", {0, 1, 2}, {3, 4}, {0, 1, 2}, {3, 4}},
      {"B larger: A leaves", {0}, {1, 2, 3, 4}, {1, 2, 3, 4}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Values all = c.partA;
    all.insert(all.end(), c.partB.begin(), c.partB.end());
    auto mgr = Loaded({{1, all}});
    mgr->SplitIsland(1, List(c.partA), List(c.partB));
    EXPECT_EQ(IslandsOf(*mgr), (std::vector<StoredIsland>{{1, c.staying}, {2, c.leaving}}));
    EXPECT_EQ(mgr->GetIslandKeyOfPolygon(c.leaving[0]), 2);
    EXPECT_TRUE(mgr->IsIslandsChanged());
  }
  EXPECT_TRUE(Console().empty());

  IslandMgr mgr(nullptr);
  // Island 4 does not exist, which prints a message, yet the smaller part {2} still becomes an
  // island under the free key 1.
  mgr.SplitIsland(4, List({0, 1}), List({2}));
  EXPECT_EQ(IslandsOf(mgr), (std::vector<StoredIsland>{{1, {2}}}));
  EXPECT_EQ(Console(), (Lines{"IslandMgr::GetIsland for islandKey: 4 NOT FOUND !!!"}));
}

TEST_F(IslandMgrTest, SortMovesPolygonListsAndKeepsKeys) {
  Values five = Range(0, 5);
  Values nineA = Range(5, 14);
  Values nineB = Range(14, 23);
  // The container lives outside the block so that it carries the sorted islands from the first
  // manager to the second.
  DataContainer data = IslandData({{1, five}, {2, nineA}, {3, nineB}});
  {
    IslandMgr mgr(nullptr);
    mgr.LoadFromContainer(&data);
    mgr.SortIslands();
    EXPECT_TRUE(mgr.IsIslandsChanged());
    // Keys belong to positions and the lists move between them. The two lists of nine keep their
    // order, so nineA ends up under key 1, and the map follows: polygon 5 answers 1 and polygon 0
    // answers 3.
    EXPECT_EQ(IslandsOf(mgr), (std::vector<StoredIsland>{{1, nineA}, {2, nineB}, {3, five}}));
    EXPECT_EQ(mgr.GetIslandKeyOfPolygon(5), 1);
    EXPECT_EQ(mgr.GetIslandKeyOfPolygon(0), 3);
    mgr.SaveToContainer(&data);
  }
  IslandMgr again(nullptr);
  again.LoadFromContainer(&data);
  again.SortIslands();
  // The list was stored sorted, so there is nothing to exchange and the flag stays clear. Sorting
  // twice does not cause a needless save.
  EXPECT_FALSE(again.IsChanged());
  EXPECT_EQ(IslandsOf(again), (std::vector<StoredIsland>{{1, nineA}, {2, nineB}, {3, five}}));
}

// The sort must give exactly what a stable bubble sort by count gives.
TEST_F(IslandMgrTest, SortMatchesAStableBubbleSort) {
  const std::vector<Values> cases = {{2, 5, 5, 1, 5}, {1, 2, 3, 4}, {4, 3, 3, 1}, {0, 0, 1, 0}, {3}, {}};
  for (const Values& counts : cases) {
    std::vector<StoredIsland> islands;
    Int32 next = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      // Each island gets its own run of indices, so lists of equal size can be told apart and a
      // swap between them would show. For counts 2, 5, 5 the runs are 0 to 1, 2 to 6 and 7 to 11.
      islands.push_back({static_cast<Int32>(i + 1), Range(next, next + counts[i])});
      next += counts[i];
    }
    std::vector<StoredIsland> expected = islands;
    bool exchanged = false;
    for (std::size_t p = 0; p < expected.size(); ++p) {
      bool any = false;
      for (std::size_t j = 0; j + 1 + p < expected.size(); ++j) {
        // The strict comparison leaves ties in place, which makes the sort stable. Swapping just
        // the polygons keeps the keys where they are. Counts 0, 0, 1, 0 become 0, 1, 0, 0 in the
        // first pass and 1, 0, 0, 0 in the second.
        if (expected[j].polygons.size() < expected[j + 1].polygons.size()) {
          std::swap(expected[j].polygons, expected[j + 1].polygons);
          any = exchanged = true;
        }
      }
      if (!any) break;
    }
    auto mgr = Loaded(islands);
    mgr->SortIslands();
    EXPECT_EQ(IslandsOf(*mgr), expected);
    EXPECT_EQ(mgr->IsIslandsChanged(), exchanged);
  }
}

TEST_F(IslandMgrTest, SeamRecordsChangeTheSeamSetByEdgeNumber) {
  IslandMgr mgr(nullptr);
  mgr.RemoveSeams({{0, 1, 4}});
  EXPECT_FALSE(mgr.IsSeamsChanged());
  // The third number is the edge, and it alone identifies a seam. The records {0, 1, 4} and {5, 6,
  // 4} name the same edge, so the set holds 4 and 9.
  mgr.AddSeams({{0, 1, 4}, {1, 2, 9}, {5, 6, 4}});
  EXPECT_TRUE(mgr.IsSeamsChanged());
  EXPECT_EQ(mgr.GetSeams().ToVector(), (Values{4, 9}));
  EXPECT_EQ(mgr.GetSeams().GetCount(), 2);
  // The points do not match those of the added record, but edge 4 is removed all the same; edge 11
  // is not in the set and is passed over.
  mgr.RemoveSeams({{7, 7, 4}, {0, 0, 11}});
  EXPECT_EQ(mgr.GetSeams().ToVector(), (Values{9}));
  EXPECT_FALSE(mgr.IsIslandsChanged());

  IslandMgr other(nullptr);
  other.AddSeams({});
  EXPECT_FALSE(other.IsChanged());
}

TEST_F(IslandMgrTest, ClearAndResetToSingleIsland) {
  auto grid = GridObject(3, 2);
  IslandMgr mgr(grid.get());
  mgr.AddSeams({{0, 0, 1}});
  // Polygon 9 lies outside the grid's six polygons. It is mapped here to show that the reset also
  // empties the map.
  mgr.AddIsland(List({0, 1, 9}));
  mgr.ResetToSingleIsland();
  EXPECT_TRUE(mgr.GetSeams().IsEmpty());
  EXPECT_EQ(IslandsOf(mgr), (std::vector<StoredIsland>{{1, Range(0, 6)}}));
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(5), 1);
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(9), 0);

  // Unlike RemoveIsland, Clear drops the mapping together with the islands.
  mgr.Clear();
  EXPECT_EQ(mgr.GetIslandCount(), 0);
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(5), 0);

  auto empty = host::PolygonObject::Create({}, {});
  ASSERT_NE(empty, nullptr);
  host::BaseObject null(host::kObjectNull);
  struct Case {
    host::BaseObject* object;
    std::vector<StoredIsland> islands;
  };
  // A polygon object without polygons still gets its one island, with an empty list. An object of
  // another kind and a null pointer get no island, but the old content is dropped and both flags
  // are set in each case.
  const Case cases[] = {{empty.get(), {{1, {}}}}, {&null, {}}, {nullptr, {}}};
  for (const Case& c : cases) {
    IslandMgr reset(c.object);
    reset.AddIsland(List({3}));
    reset.ResetToSingleIsland();
    EXPECT_EQ(IslandsOf(reset), c.islands);
    EXPECT_EQ(reset.GetIslandKeyOfPolygon(3), 0);
    EXPECT_TRUE(reset.IsSeamsChanged());
    EXPECT_TRUE(reset.IsIslandsChanged());
  }
}

TEST_F(IslandMgrTest, LoadReadsSeamsIslandsAndMap) {
  DataContainer data = IslandData({{2, {4, 0}}, {1, {1, 2, 3}}}, {7, 3});
  IslandMgr mgr(nullptr);
  // No island has key 9: the map accepts a key without checking that an island owns it.
  mgr.AssignPolygons(List({50}), 9);
  EXPECT_TRUE(mgr.LoadFromContainer(&data));
  EXPECT_EQ(mgr.GetSeams().ToVector(), (Values{7, 3}));
  EXPECT_EQ(IslandsOf(mgr), (std::vector<StoredIsland>{{2, {4, 0}}, {1, {1, 2, 3}}}));
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(0), 2);
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(3), 1);
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(50), 9);  // loading does not empty the map
  EXPECT_FALSE(mgr.IsChanged());

  // A null container empties the seams and islands and returns false, while the map keeps its old
  // entries, so polygon 0 still answers 2.
  EXPECT_FALSE(mgr.LoadFromContainer(nullptr));
  EXPECT_EQ(mgr.GetIslandCount(), 0);
  EXPECT_TRUE(mgr.GetSeams().IsEmpty());
  EXPECT_EQ(mgr.GetIslandKeyOfPolygon(0), 2);
}

TEST_F(IslandMgrTest, LoadWithoutSeamCountOrIslands) {
  DataContainer data = IslandData({}, {4, 5});
  data.SetInt32(1, 0);
  IslandMgr mgr(nullptr);
  // A seam count of 0 means that the seam list is not read, although it holds 4 and 5. The result
  // speaks for the islands alone and is false here because there are none.
  EXPECT_FALSE(mgr.LoadFromContainer(&data));  // no island number
  EXPECT_TRUE(mgr.GetSeams().IsEmpty());
  EXPECT_EQ(mgr.GetSeams().GetCount(), 0);

  data.SetInt32(1, 5);  // kept as stored, not recounted
  EXPECT_FALSE(mgr.LoadFromContainer(&data));
  EXPECT_EQ(mgr.GetSeams().ToVector(), (Values{4, 5}));
  EXPECT_EQ(mgr.GetSeams().GetCount(), 5);
}

TEST_F(IslandMgrTest, SaveWritesExactlyTheChangedParts) {
  DataContainer before;
  // The old values under ids 1 to 3 are deliberately odd, and id 99 is foreign to the manager, so
  // a write to a part that did not change shows up in the comparison.
  before.SetInt32(1, 77);
  before.SetString(2, "old seams");
  before.SetInt32(3, 66);
  before.SetInt32(99, 5);

  IslandMgr unchanged(nullptr);
  // Adding an island sets no flag, so the save below must leave the container as it was. Code that
  // wants the island stored has to call SetIslandsChanged.
  unchanged.AddIsland(List({1}));
  DataContainer data = before;
  unchanged.SaveToContainer(&data);
  EXPECT_EQ(data, before);
  unchanged.SaveToContainer(nullptr);

  IslandMgr islandsOnly(nullptr);
  islandsOnly.AddIsland(List({3, 1}));
  islandsOnly.AddIsland(List({}));
  islandsOnly.SetIslandsChanged();
  islandsOnly.SaveToContainer(&data);
  DataContainer expected = before;
  // With just the island flag set, ids 3 and 4 are written, and the seam count 77 and the string
  // under id 2 survive.
  expected.SetInt32(3, 2);
  DataContainer list;
  list.SetContainer(0, Island(1, List({3, 1})).ToEntry());
  list.SetContainer(1, Island(2, List({})).ToEntry());
  expected.SetContainer(4, list);
  EXPECT_EQ(data, expected);

  IslandMgr seamsOnly(nullptr);
  seamsOnly.AddSeams({{0, 1, 8}, {1, 2, 2}});
  seamsOnly.SaveToContainer(&data);
  expected.SetInt32(1, 2);
  // A seam is stored as a true Bool whose id is the edge number. The islands written in the step
  // before stay in place.
  DataContainer seams;
  seams.SetBool(8, true);
  seams.SetBool(2, true);
  expected.SetContainer(2, seams);
  EXPECT_EQ(data, expected);
}

TEST_F(IslandMgrTest, SaveAndLoadRoundTripEntryForEntry) {
  DataContainer data = IslandData({{3, {5, 1, 7}}, {1, {0}}, {2, {2, 3, 4, 6}}}, {12, 0, 5});
  IslandMgr first(nullptr);
  ASSERT_TRUE(first.LoadFromContainer(&data));
  // Loading leaves both flags clear, so without these two calls nothing would be written and the
  // saved container would stay empty.
  first.SetSeamsChanged();
  first.SetIslandsChanged();
  DataContainer saved;
  first.SaveToContainer(&saved);
  EXPECT_EQ(saved, data);

  IslandMgr second(nullptr);
  ASSERT_TRUE(second.LoadFromContainer(&saved));
  EXPECT_EQ(IslandsOf(second), IslandsOf(first));
  EXPECT_EQ(second.GetSeams().ToVector(), first.GetSeams().ToVector());
}

TEST_F(IslandMgrTest, TagLoadAndSave) {
  auto grid = GridObject(2, 1);
  IslandMgr noTag(grid.get());
  noTag.AddIsland(List({0}));
  noTag.SetIslandsChanged();
  noTag.SaveToTag();  // nothing to save into
  // A failed load from a tag leaves the manager as it was, whereas LoadFromContainer with a null
  // pointer empties its islands and seams.
  EXPECT_FALSE(noTag.LoadFromTag());
  EXPECT_EQ(noTag.GetIslandCount(), 1);  // unchanged

  host::BaseTag* tag = grid->InsertTag(std::make_unique<host::BaseTag>(kSeamTagId));
  // Id 2000 stands for other settings on the tag; saving must add the island data next to them and
  // not replace them.
  tag->GetDataInstance().SetInt32(2000, 1);
  EXPECT_FALSE(noTag.LoadFromTag());  // no island data yet
  EXPECT_EQ(noTag.GetIslandCount(), 1);

  IslandMgr writer(grid.get());
  // The reset comes before the seam because it empties the seam set. It also sets both flags, so
  // the save writes islands and seams.
  writer.ResetToSingleIsland();
  writer.AddSeams({{1, 4, 3}});
  writer.SaveToTag();
  const DataContainer* stored = tag->GetDataInstance().GetContainer(kTagIslandData);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, IslandData({{1, {0, 1}}}, {3}));
  EXPECT_EQ(tag->GetDataInstance().GetInt32(2000), 1);

  IslandMgr reader(grid.get());
  EXPECT_TRUE(reader.LoadFromTag());
  EXPECT_EQ(IslandsOf(reader), (std::vector<StoredIsland>{{1, {0, 1}}}));
  EXPECT_EQ(reader.GetSeams().ToVector(), (Values{3}));

  IslandMgr noObject(nullptr);
  EXPECT_FALSE(noObject.LoadFromTag());
  noObject.SetIslandsChanged();
  noObject.SaveToTag();
}

// Stored data comes from documents and is never trusted; every case loads into the stated state.
TEST_F(IslandMgrTest, CorruptStoredDataLoadsIntoADefinedState) {
  auto grid = GridObject(4, 2);  // 8 polygons
  DataContainer islandEntry = Island(1, List({0, 1})).ToEntry();
  struct Case {
    const char* name;
    DataContainer data;
    bool result;
    std::vector<StoredIsland> islands;
    // Kept apart from the polygon lists because loading takes the stored count as it is and does
    // not count again.
    Values counts;  // stored counts of the loaded islands
    Values seams;
    Int32 seamCount;
  };
  std::vector<Case> cases;
  auto add = [&cases](const char* name, DataContainer data, bool result, std::vector<StoredIsland> islands,
                      Values counts, Values seams = {}, Int32 seamCount = 0) {
    cases.push_back(
        {name, std::move(data), result, std::move(islands), std::move(counts), std::move(seams), seamCount});
  };
  {
    DataContainer d = IslandData({{1, {0}}});
    d.SetInt32(4, 3);
    add("island list not a container", d, false, {}, {});
  }
  {
    DataContainer d = IslandData({{1, {0}}});
    d.SetInt32(3, -4);
    add("negative island number", d, true, {}, {});  // not 0, and the list is there
  }
  {
    DataContainer d = IslandData({{1, {0}}, {2, {1}}});
    // The stored number is an upper limit and not a promise: reading stops at the entries that
    // exist, and in the next case at 2 although there are three.
    d.SetInt32(3, std::numeric_limits<Int32>::max());
    add("island number beyond the entries", d, true, {{1, {0}}, {2, {1}}}, {1, 1});
  }
  {
    DataContainer d = IslandData({{1, {0}}, {2, {1}}, {3, {2}}});
    d.SetInt32(3, 2);
    add("island number below the entries", d, true, {{1, {0}}, {2, {1}}}, {1, 1});
  }
  {
    DataContainer d = IslandData({{1, {0}}, {2, {1}}, {3, {2}}});
    // The broken entry in the middle is skipped without ending the load, and island 3 keeps its
    // key though it is now second.
    d.GetContainer(4)->SetInt32(1, 2);
    add("island entry not a container", d, true, {{1, {0}}, {3, {2}}}, {1, 1});
  }
  {
    // Keys below 1 are dropped because 0 means no island. Of two islands with key 2 the first one
    // stays, so a key never names two islands.
    DataContainer d = IslandData({{0, {0}}, {-3, {1}}, {2, {2}}, {2, {3}}, {4, {4}}});
    add("key 0, negative and repeated keys", d, true, {{2, {2}}, {4, {4}}}, {1, 1});
  }
  {
    // The object has polygons 0 to 7, so -2, 8 and 100 are left out and 5 and 1 keep their order.
    // The count remains the stored 5.
    DataContainer d = IslandData({{1, {5, -2, 8, 1, 100}}});
    add("polygon indices out of range", d, true, {{1, {5, 1}}}, {5});
  }
  {
    DataContainer d = IslandData({{1, {0, 1}}});
    DataContainer* entry = d.GetContainer(4)->GetContainer(0);
    // In an island entry id 2 is the polygon count and id 3 the polygon list. Polygons 2 and 3 are
    // left out, since an entry counts as a member when it is a Bool and true.
    entry->SetInt32(2, -9);
    entry->GetContainer(3)->SetInt32(2, 1);
    entry->GetContainer(3)->SetBool(3, false);
    add("negative count, non-Bool and false entries", d, true, {{1, {0, 1}}}, {-9});
  }
  {
    DataContainer d = IslandData({{1, {0}}, {2, {1}}}, {6, 2});
    // A seam count below zero is handled like 0: the seam list is skipped, but the islands still
    // load.
    d.SetInt32(1, -1);
    add("negative seam count", d, true, {{1, {0}}, {2, {1}}}, {1, 1});
  }
  {
    DataContainer d = IslandData({{1, {0}}}, {6, 2});
    d.SetInt32(1, std::numeric_limits<Int32>::max());
    // The seam count is kept even when it is far larger than the list, so code must not use it as
    // the number of entries to read.
    add("oversized seam count", d, true, {{1, {0}}}, {1}, {6, 2}, std::numeric_limits<Int32>::max());
  }
  {
    DataContainer d;
    d.SetFloat(1, 2.0);
    d.SetInt32(2, 4);
    d.SetBool(3, true);
    d.SetContainer(4, DataContainer());
    // The outcome is the same as if the entries were missing: no seams, no islands and the result
    // false.
    add("every entry of the wrong type", d, false, {}, {});
  }
  {
    // Entries stored out of id order load in id order.
    DataContainer d;
    d.SetInt32(3, 2);
    DataContainer list;
    list.SetContainer(1, Island(2, List({3})).ToEntry());
    list.SetContainer(0, islandEntry);
    d.SetContainer(4, list);
    add("entries out of order", d, true, {{1, {0, 1}}, {2, {3}}}, {2, 1});
  }

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IslandMgr mgr(grid.get());
    EXPECT_EQ(mgr.LoadFromContainer(&c.data), c.result);
    EXPECT_EQ(IslandsOf(mgr), c.islands);
    Values counts;
    for (const Island& island : mgr.GetIslands()) counts.push_back(island.polygons.GetCount());
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(mgr.GetSeams().ToVector(), c.seams);
    EXPECT_EQ(mgr.GetSeams().GetCount(), c.seamCount);
    for (Int32 p = 0; p < 8; ++p) {
      Int32 key = mgr.GetIslandKeyOfPolygon(p);
      if (key != 0) {
        // A mapped polygon must lead to an island that exists and contains it. This catches map
        // entries left behind by islands or polygons that were rejected while loading.
        EXPECT_TRUE(mgr.GetIsland(key) != nullptr && mgr.GetIsland(key)->polygons.Contains(p));
      }
    }
    // What was loaded stays usable.
    mgr.AddSeams({{0, 1, 40}});
    // Some of these keys are missing in many of the cases, which costs a console message and does
    // not stop the merge.
    mgr.MergeIslands(List({1, 2, 3, 4}));
    mgr.SortIslands();
    mgr.SetIslandsChanged();
    DataContainer out;
    mgr.SaveToContainer(&out);
    // Saving writes the real number of islands, so a wrong stored number is replaced.
    EXPECT_EQ(out.GetInt32(3), mgr.GetIslandCount());
  }
}

TEST_F(IslandMgrTest, PolygonInTwoIslandsMapsToTheLaterOne) {
  // Both islands keep polygon 1 in their lists. The map is filled in list order and the later
  // entry overwrites the earlier one.
  auto mgr = Loaded({{1, {0, 1}}, {2, {1, 2}}});
  EXPECT_EQ(IslandsOf(*mgr), (std::vector<StoredIsland>{{1, {0, 1}}, {2, {1, 2}}}));
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(1), 2);
  EXPECT_EQ(mgr->GetIslandKeyOfPolygon(0), 1);
}

}  // namespace
}  // namespace plenvora
