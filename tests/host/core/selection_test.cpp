/*
 * Checks a set of selected indices through its public calls: single and range edits, the runs it
 * reports, copying, equality and the limits of the index range. Several tests edit a selection and
 * compare the runs collected by Walk with a hand-written list. The last one repeats its edits on
 * an ordered set and derives the expected runs from that, so it needs no prepared answers.
 */
#include "host/core/selection.h"

#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace host {
namespace {

using Segments = std::vector<std::pair<Int32, Int32>>;

// Segments walked one by one through GetSegment, as callers do.
Segments Walk(const Selection& s) {
  Segments out;
  Int32 first = -1;
  Int32 last = -1;
  for (Int32 n = 0; s.GetSegment(n, &first, &last); ++n) out.emplace_back(first, last);
  return out;
}

TEST(Selection, SelectDeselectToggleReportChangesAndIgnoreNegatives) {
  Selection s;
  EXPECT_TRUE(s.Select(3));
  EXPECT_FALSE(s.Select(3));
  EXPECT_FALSE(s.Select(-1));
  EXPECT_FALSE(s.IsSelected(-1));
  EXPECT_FALSE(s.Deselect(-5));
  EXPECT_FALSE(s.Toggle(-2));
  EXPECT_FALSE(s.Deselect(1000));  // beyond anything stored
  EXPECT_TRUE(s.Toggle(200));
  // Toggle returns the state after the call, not whether something changed: 200 was off and gives
  // true, 3 was on and gives false.
  EXPECT_FALSE(s.Toggle(3));
  EXPECT_EQ(s.GetCount(), 1);
  EXPECT_EQ(s.GetIndices(), std::vector<Int32>{200});
  EXPECT_EQ(s.GetLastElement(), 200);
  EXPECT_TRUE(s.Deselect(200));
  EXPECT_TRUE(s.IsEmpty());
  EXPECT_EQ(s.GetLastElement(), -1);
  EXPECT_EQ(s.GetSegmentCount(), 0);
}

TEST(Selection, SegmentsAreAscendingInclusiveRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<Int32, Int32>> ranges;  // selected with SelectRange
    Segments expected;
  };
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"single", {{0, 0}}, {{0, 0}}},
      {"word boundary joins", {{60, 63}, {64, 70}}, {{60, 70}}},
      {"gap at 64", {{62, 63}, {65, 66}}, {{62, 63}, {65, 66}}},
      {"whole words", {{64, 255}}, {{64, 255}}},
      {"overlapping", {{5, 20}, {10, 30}, {40, 40}}, {{5, 30}, {40, 40}}},
      {"out of order", {{500, 510}, {1, 2}}, {{1, 2}, {500, 510}}},
      {"ends on last bit", {{100, 127}}, {{100, 127}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Selection s;
    // The overlapping {10, 30} must report true as well, though after {5, 20} it adds just 21 to
    // 30.
    for (auto [a, b] : c.ranges) EXPECT_TRUE(s.SelectRange(a, b));
    EXPECT_EQ(Walk(s), c.expected);
    EXPECT_EQ(s.GetSegments(), c.expected);
    EXPECT_EQ(s.GetSegmentCount(), static_cast<Int32>(c.expected.size()));
    Int32 count = 0;
    // Both ends belong to a run, so {5, 30} and {40, 40} add up to 26 + 1 = 27.
    for (auto [a, b] : c.expected) count += b - a + 1;
    EXPECT_EQ(s.GetCount(), count);
  }
}

TEST(Selection, SegmentCacheFollowsChanges) {
  Selection s;
  s.SelectRange(10, 20);
  EXPECT_EQ(Walk(s), (Segments{{10, 20}}));
  // The walk before each edit matters: a run list kept from it would still show 10 to 20 here.
  s.Deselect(15);
  EXPECT_EQ(Walk(s), (Segments{{10, 14}, {16, 20}}));
  s.Toggle(15);
  s.Select(21);
  EXPECT_EQ(Walk(s), (Segments{{10, 21}}));
  Selection copy;
  s.CopyTo(copy);
  s.DeselectAll();
  EXPECT_EQ(Walk(s), Segments{});
  EXPECT_EQ(Walk(copy), (Segments{{10, 21}}));
  EXPECT_FALSE(copy.GetSegment(-1, nullptr, nullptr));
}

TEST(Selection, RejectsInvalidRangesAndClampsAtTheTop) {
  Selection s;
  EXPECT_FALSE(s.SelectRange(5, 4));
  EXPECT_FALSE(s.SelectRange(-3, 4));
  // A negative start refuses the whole range instead of moving it up to 0, while an end that is
  // too large is cut to kMaxIndex below.
  EXPECT_FALSE(s.SelectRange(std::numeric_limits<Int32>::min(), std::numeric_limits<Int32>::max()));
  EXPECT_FALSE(s.Select(std::numeric_limits<Int32>::max()));
  EXPECT_TRUE(s.IsEmpty());

  // The top of the index range: counts and segment ends must not wrap.
  const Int32 top = Selection::kMaxIndex;
  EXPECT_TRUE(s.SelectRange(top - 2, std::numeric_limits<Int32>::max()));
  EXPECT_EQ(s.GetCount(), 3);
  EXPECT_EQ(Walk(s), (Segments{{top - 2, top}}));
  EXPECT_EQ(s.GetLastElement(), top);
  EXPECT_FALSE(s.IsSelected(std::numeric_limits<Int32>::max()));
}

TEST(Selection, EqualityIgnoresStorageLeftByDeselection) {
  Selection a;
  Selection b;
  b.Select(5000);
  b.Deselect(5000);
  EXPECT_EQ(a, b);
  a.Select(7);
  EXPECT_NE(a, b);
  b.Select(7);
  EXPECT_EQ(a, b);
  EXPECT_EQ(b, a);
}

// Random edits against std::set: indices, counts and segments agree.
TEST(Selection, MatchesAnOrderedSetThroughRandomEdits) {
  // The fixed seed repeats the same edits on each run with the same standard library.
  std::mt19937 rng(7);
  std::uniform_int_distribution<Int32> indexOf(0, 2000);
  Selection s;
  std::set<Int32> model;
  for (int step = 0; step < 5000; ++step) {
    Int32 i = indexOf(rng);
    switch (rng() % 4) {
      case 0:
        EXPECT_EQ(s.Select(i), model.insert(i).second);
        break;
      case 1:
        EXPECT_EQ(s.Deselect(i), model.erase(i) == 1);
        break;
      case 2: {
        bool now = s.Toggle(i);
        // erase returns 0 when i was absent, and then the toggle has to insert it.
        if (!model.erase(i)) model.insert(i);
        EXPECT_EQ(now, model.count(i) == 1);
        break;
      }
      default: {
        // A range holds 1 to 100 indices and can end as high as 2099, past the largest single
        // index drawn.
        Int32 last = i + static_cast<Int32>(rng() % 100);
        s.SelectRange(i, last);
        for (Int32 k = i; k <= last; ++k) model.insert(k);
      }
    }
    if (step % 250 == 0) {
      ASSERT_EQ(s.GetCount(), static_cast<Int32>(model.size()));
      EXPECT_EQ(s.GetIndices(), std::vector<Int32>(model.begin(), model.end()));
      Segments expected;
      for (Int32 k : model) {
        // The set iterates in ascending order, so k either lengthens the last run or starts a new
        // one: 4, 5, 9 become {4, 5} and {9, 9}.
        if (!expected.empty() && expected.back().second + 1 == k) {
          expected.back().second = k;
        } else {
          expected.emplace_back(k, k);
        }
      }
      EXPECT_EQ(Walk(s), expected);
    }
  }
}

}  // namespace
}  // namespace host
