#include "tests/support/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

using host::UvwRecord;
using host::Vector;

// Two unit quads of the grid as separate islands: the first at (0.1, 0.1), the second at
// (0.6, 0.1), each 0.3 wide, so 0.2 apart and 0.1 from the square's edge.
support::Layout TwoIslands() {
  support::Layout layout;
  layout.mesh = support::Grid(2, 1);
  for (double left : {0.1, 0.6}) {
    layout.uvw.push_back(UvwRecord{{left, 0.1, 0}, {left + 0.3, 0.1, 0}, {left + 0.3, 0.4, 0}, {left, 0.4, 0}});
  }
  return layout;
}

TEST(CheckLayout, NamesTheFirstRuleBroken) {
  struct Case {
    const char* name;
    void (*edit)(support::Layout&);
    support::LayoutRules rules;
    std::string problem;  // a part of the sentence; empty: the layout passes
  };
  const Case cases[] = {
      {"valid", [](support::Layout&) {}, {}, ""},
      {"valid at its spacing", [](support::Layout&) {}, {.spacing = 0.2}, ""},
      {"closer than the spacing", [](support::Layout&) {}, {.insideSquare = false, .spacing = 0.25},
       "islands 0 and 1 are 0.2 apart"},
      {"too near the edge for the spacing", [](support::Layout&) {}, {.spacing = 0.22}, "not 0.11 inside"},
      {"not finite", [](support::Layout& l) { l.uvw[1].c.y = std::numeric_limits<double>::quiet_NaN(); }, {},
       "polygon 1 corner 2 has no finite UV"},
      {"outside", [](support::Layout& l) { l.uvw[0].a.x = -0.01; }, {}, "polygon 0 corner 0"},
      {"outside but not asked",
       [](support::Layout& l) {
         for (UvwRecord& r : l.uvw)
           for (int c = 0; c < 4; ++c) r[c].x -= 2.0;
       },
       {.insideSquare = false}, ""},
      {"overlapping", [](support::Layout& l) { l.uvw[1].a.x = l.uvw[1].d.x = 0.35; }, {}, "are 0 apart"},
      // Along the first island's right side, but not at its corners' UVs (which would join them).
      {"touching", [](support::Layout& l) { l.uvw[1].a = {0.4, 0.15, 0}, l.uvw[1].d = {0.4, 0.35, 0}; }, {}, "(touching)"},
      {"overlapping but not asked", [](support::Layout& l) { l.uvw[1].a.x = l.uvw[1].d.x = 0.35; }, {.apart = false}, ""},
      // Both quads one island again, the second mirrored onto the first's right side.
      {"flipped", [](support::Layout& l) { l.uvw[1] = {l.uvw[0].b, {0.1, 0.1, 0}, {0.1, 0.4, 0}, l.uvw[0].c}; },
       {.apart = false}, "polygon 1 of island 0 is flipped"},
      {"flipped but allowed", [](support::Layout& l) { l.uvw[1] = {l.uvw[0].b, {0.1, 0.1, 0}, {0.1, 0.4, 0}, l.uvw[0].c}; },
       {.apart = false, .flipsAllowed = true}, ""},
      // A dart: concave at d, valid along the b-d diagonal only.
      {"concave quad", [](support::Layout& l) { l.uvw[1].d = {0.7, 0.3, 0}; }, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::Layout layout = TwoIslands();
    c.edit(layout);
    const std::string problem = support::CheckLayout(layout, c.rules);
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

TEST(MeasureGaps, LeastDistancesBetweenIslandsAndToTheEdge) {
  const support::LayoutGaps gaps = support::MeasureGaps(TwoIslands().View(), TwoIslands().uvw.data());
  EXPECT_NEAR(gaps.between, 0.2, 1e-12);
  EXPECT_NEAR(gaps.border, 0.1, 1e-12);
}

}  // namespace
