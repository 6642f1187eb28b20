#include "host/uv/realign.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "host/uv/internal/charts.h"
#include "host/uv/internal/pack_islands.h"
#include "host/uv/quality.h"
#include "tests/support/layout.h"
#include "tests/support/meshes.h"

namespace {

using host::Float;
using host::Int32;
using host::Int64;
using host::UvwRecord;
using host::Vector;

using support::Layout;

// A separate nx x ny patch of quads, width x height in 3D (placed at z = zOffset), whose UVs are
// its 3D positions scaled by uvScale, turned by uvTurn and moved to uvOffset. keep(i, j) drops quads.
template <class Keep>
void AddPatch(Layout& layout, int nx, int ny, Float width, Float height, Float uvScale, Float uvTurn, Float uvOffset,
              Keep keep) {
  // Taken before the new points go in, so the polygon indices below start at this patch's first
  // point. Patches therefore share no points, which keeps them separate in the mesh as well as in
  // UV space.
  const Int32 base = layout.mesh.PointCount();
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) layout.mesh.points.push_back({width * i / nx, height * j / ny, uvOffset});
  // uvOffset does three jobs: it is added to u, added to v, and is the z height of the points. The
  // third coordinate is a constant 0.25, there for the tests to confirm that it is left alone.
  auto uvOf = [&](Int32 point) {
    const Vector& p = layout.mesh.points[point];
    Float c = std::cos(uvTurn);
    Float s = std::sin(uvTurn);
    return Vector{uvOffset + uvScale * (c * p.x - s * p.y), uvOffset + uvScale * (s * p.x + c * p.y), 0.25};
  };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      // A dropped quad leaves its grid points in the mesh, so the index arithmetic below holds
      // whatever keep returns.
      if (!keep(i, j)) continue;
      Int32 a = base + j * (nx + 1) + i;
      // A row holds nx + 1 points, so the corner above a is a + nx + 1. With nx = 4, base = 0 and
      // i = j = 1 this gives a = 6 and the quad 6, 7, 12, 11, counterclockwise in x and y.
      host::Polygon poly{a, a + 1, a + nx + 2, a + nx + 1};
      layout.mesh.polygons.push_back(poly);
      layout.uvw.push_back({uvOf(poly.a), uvOf(poly.b), uvOf(poly.c), uvOf(poly.d)});
    }
  }
}

void AddPatch(Layout& layout, int nx, int ny, Float width, Float height, Float uvScale, Float uvTurn, Float uvOffset) {
  AddPatch(layout, nx, ny, width, height, uvScale, uvTurn, uvOffset, [](int, int) { return true; });
}

// Rectangles, L shapes and a C shape of different sizes, UV scales and turns.
Layout MixedPatches() {
  // Offsets 3 apart keep the islands clear of each other, as none is wider than about 1 in UV. UV
  // area over 3D area is uvScale squared, so it runs from 0.0025 (scale 0.05) to 4 (scale 2) and
  // equalizing has real work to do. The six patches hold 8, 5, 7, 1, 2 and 5 quads, 28 in all.
  Layout layout;
  AddPatch(layout, 4, 2, 2.0, 1.0, 0.3, 0.4, 0.0);
  AddPatch(layout, 3, 3, 1.5, 1.5, 0.1, -0.2, 3.0, [](int i, int j) { return i == 0 || j == 0; });
  AddPatch(layout, 3, 3, 1.2, 1.2, 0.5, 1.1, 6.0, [](int i, int j) { return !(i == 1 && j >= 1); });
  AddPatch(layout, 1, 1, 0.3, 0.5, 2.0, 0.0, 9.0);
  AddPatch(layout, 2, 1, 0.8, 0.2, 1.0, 2.5, 12.0);
  AddPatch(layout, 5, 1, 3.0, 0.4, 0.05, 0.7, 15.0);
  return layout;
}

// A sphere cut into its rings, each ring a UV island (longitude, latitude), poles as triangles.
Layout SphereBands() {
  Layout layout;
  layout.mesh = support::Sphere(12, 8);
  const int around = 12;
  layout.uvw.resize(layout.mesh.polygons.size());
  for (size_t p = 0; p < layout.mesh.polygons.size(); ++p) {
    const host::Polygon& poly = layout.mesh.polygons[p];
    // Integer division: with 12 polygons to a ring, polygon 25 falls in band 2. This relies on the
    // sphere listing its polygons ring by ring.
    Float band = static_cast<Float>(p / around);
    Float us[4];
    for (int c = 0; c < 4; ++c) {
      const Vector& q = layout.mesh.points[poly[c]];
      us[c] = (std::atan2(q.y, q.x) + std::numbers::pi) / (2.0 * std::numbers::pi);
    }
    // The largest u of the polygon is the reference for spotting a polygon that straddles the
    // seam, where longitude jumps from 1 back to 0.
    Float top = *std::max_element(us, us + 4);
    for (int c = 0; c < 4; ++c) {
      const Vector& q = layout.mesh.points[poly[c]];
      // Corners more than half a turn behind the largest are moved one turn on. A quad with
      // corners at 1.0 and 0.08 gets 1.0 and 1.08, a narrow quad instead of one stretched across
      // the whole band.
      Float u = us[c] < top - 0.5 ? us[c] + 1.0 : us[c];
      // The clamp keeps acos from returning NaN when rounding leaves z just beyond 1 or -1.
      Float v = std::acos(std::clamp(q.z, -1.0, 1.0)) / std::numbers::pi;
      // After the seam shift u stays below 1.5, so a step of 3 per band keeps the rings from
      // overlapping in UV.
      layout.uvw[p][c] = {u + 3.0 * band, v, 0.5};
    }
  }
  return layout;
}

// Rings of quads (each with a hole) and discs as fans of triangles, many short edges each and of
// different sizes, so that small ones can sit in the rings' holes.
Layout RoundIslands() {
  Layout layout;
  // UVs are the x and y positions, shifted in u only, so all these islands share one UV scale.
  // Their relative sizes are then the radii given below, with or without equalizing.
  auto uv = [](const Vector& p, Float offset) { return Vector{p.x + offset, p.y, 0.25}; };
  auto addRing = [&](int segments, Float inner, Float outer, Float offset) {
    const Int32 base = layout.mesh.PointCount();
    for (int s = 0; s < segments; ++s) {
      // Points are stored in pairs, the inner one at base + 2s and the outer one right after it,
      // which is why the quads below reach the outer circle with + 1.
      const Float angle = 2.0 * std::numbers::pi * s / segments;
      layout.mesh.points.push_back({inner * std::cos(angle), inner * std::sin(angle), offset});
      layout.mesh.points.push_back({outer * std::cos(angle), outer * std::sin(angle), offset});
    }
    for (int s = 0; s < segments; ++s) {
      const Int32 a = base + 2 * s;
      // The modulo closes the ring: with 64 segments, s = 63 wraps to pair 0 instead of running
      // past the last point.
      const Int32 b = base + 2 * ((s + 1) % segments);
      host::Polygon poly{a, b, b + 1, a + 1};
      layout.mesh.polygons.push_back(poly);
      const auto& pts = layout.mesh.points;
      layout.uvw.push_back(
          {uv(pts[poly.a], offset), uv(pts[poly.b], offset), uv(pts[poly.c], offset), uv(pts[poly.d], offset)});
    }
  };
  auto addDisc = [&](int segments, Float radius, Float offset) {
    const Int32 centre = layout.mesh.PointCount();
    layout.mesh.points.push_back({0.0, 0.0, offset});
    for (int s = 0; s < segments; ++s) {
      const Float angle = 2.0 * std::numbers::pi * s / segments;
      layout.mesh.points.push_back({radius * std::cos(angle), radius * std::sin(angle), offset});
    }
    for (int s = 0; s < segments; ++s) {
      const Int32 b = centre + 1 + s;
      const Int32 c = centre + 1 + (s + 1) % segments;
      // A triangle is stored as a polygon whose fourth index repeats the third, and its UV record
      // repeats the corner likewise.
      host::Polygon poly{centre, b, c, c};
      layout.mesh.polygons.push_back(poly);
      const auto& pts = layout.mesh.points;
      layout.uvw.push_back({uv(pts[centre], offset), uv(pts[b], offset), uv(pts[c], offset), uv(pts[c], offset)});
    }
  };
  // The hole radii 0.6 and 0.5 are both larger than the biggest disc, 0.45, so any of the three
  // discs can nest in either ring.
  addRing(64, 0.6, 1.0, 0.0);
  addRing(48, 0.5, 0.7, 5.0);
  addDisc(64, 0.45, 10.0);
  addDisc(40, 0.3, 15.0);
  addDisc(32, 0.2, 20.0);
  return layout;
}

// A strip whose UVs run forward and then fold back over themselves (part of it covered twice, its
// returning triangles flipped), beside plain patches.
Layout FoldedStrip() {
  Layout layout;
  const int quads = 8;
  const Int32 base = layout.mesh.PointCount();
  for (int i = 0; i <= quads; ++i) {
    layout.mesh.points.push_back({static_cast<Float>(i), 0.0, 0.0});
    layout.mesh.points.push_back({static_cast<Float>(i), 1.0, 0.0});
  }
  auto uvOf = [&](Int32 point) {
    // Points come in bottom and top pairs, so half the offset is the column and an odd offset
    // means the top row.
    const int i = (point - base) / 2;
    const bool top = (point - base) % 2 == 1;
    // u climbs to 1.5 at column 5 and then returns: columns 6, 7 and 8 land on 1.2, 0.9 and 0.6.
    // The last three quads thus lie over the stretch from 0.6 to 1.5 that is already covered.
    const Float u = 0.3 * (i <= 5 ? i : 10 - i);
    // The returning part is narrower, v from 0.1 to 0.7 instead of 0 to 1, so its corners fall
    // inside the strip and not on the corners of the forward part.
    return Vector{u, top ? (i <= 5 ? 1.0 : 0.7) : 0.1 * (i > 5), 0.25};
  };
  for (int i = 0; i < quads; ++i) {
    const Int32 a = base + 2 * i;
    host::Polygon poly{a, a + 2, a + 3, a + 1};
    layout.mesh.polygons.push_back(poly);
    layout.uvw.push_back({uvOf(poly.a), uvOf(poly.b), uvOf(poly.c), uvOf(poly.d)});
  }
  AddPatch(layout, 3, 2, 1.5, 1.0, 0.4, 0.3, 3.0);
  AddPatch(layout, 1, 4, 0.5, 2.0, 0.2, -0.5, 6.0);
  AddPatch(layout, 2, 2, 0.6, 0.6, 0.8, 1.0, 9.0, [](int i, int j) { return i == 0 || j == 0; });
  return layout;
}

struct Tri {
  host::Vector2 p[3];
};

using host::Orient;

Float PointSegment(const host::Vector2& p, const host::Vector2& a, const host::Vector2& b) {
  Float dx = b.x - a.x, dy = b.y - a.y;
  Float len2 = dx * dx + dy * dy;
  Float t = len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(p.x - a.x - t * dx, p.y - a.y - t * dy);
}

// Quads are split along the diagonal from a to c, the same split AreaRatios uses. For triangles
// the fourth record is ignored, as it repeats a corner in the mesh and may hold stale UVs after a
// realign.
std::vector<Tri> Triangles(const Layout& layout, const std::vector<Int32>& polygons) {
  std::vector<Tri> tris;
  for (Int32 p : polygons) {
    const UvwRecord& r = layout.uvw[p];
    tris.push_back({{{r.a.x, r.a.y}, {r.b.x, r.b.y}, {r.c.x, r.c.y}}});
    if (!layout.mesh.polygons[p].IsTriangle()) tris.push_back({{{r.a.x, r.a.y}, {r.c.x, r.c.y}, {r.d.x, r.d.y}}});
  }
  return tris;
}

// Asks for the charts of the whole mesh by passing each polygon index in order.
std::vector<host::UvChart> Charts(const Layout& layout) {
  std::vector<Int32> all(layout.mesh.polygons.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Int32>(i);
  return host::FindUvCharts(layout.View(), layout.uvw.data(), all, nullptr);
}

using Gaps = support::LayoutGaps;

Gaps MeasureGaps(const Layout& layout) { return support::MeasureGaps(layout.View(), layout.uvw.data()); }

// UV area over 3D area of each island of `before`'s charts, in the layout `after`.
std::vector<Float> AreaRatios(const Layout& layout, const std::vector<host::UvChart>& charts) {
  std::vector<Float> ratios;
  for (const host::UvChart& chart : charts) {
    Float uv = 0.0;
    Float surface = 0.0;
    for (Int32 p : chart.polygons) {
      const host::Polygon& poly = layout.mesh.polygons[p];
      const UvwRecord& r = layout.uvw[p];
      for (int t = 0; t < (poly.IsTriangle() ? 1 : 2); ++t) {
        // The first triangle takes corners 0, 1, 2 and the second 0, 2, 3. The absolute value lets
        // flipped triangles add to the UV area instead of cancelling it.
        int c1 = t == 0 ? 1 : 2, c2 = t == 0 ? 2 : 3;
        uv += std::abs(Orient({r.a.x, r.a.y}, {r[c1].x, r[c1].y}, {r[c2].x, r[c2].y})) * 0.5;
        Vector e1 = layout.mesh.points[poly[c1]] - layout.mesh.points[poly.a];
        Vector e2 = layout.mesh.points[poly[c2]] - layout.mesh.points[poly.a];
        surface += 0.5 * host::Cross(e1, e2).GetLength();
      }
    }
    ratios.push_back(uv / surface);
  }
  return ratios;
}

// True when every island of `after` is `before` moved by a turn, a uniform scale and a shift.
void ExpectSimilar(const Layout& before, const Layout& after, const std::vector<host::UvChart>& charts, bool sameTurn) {
  for (const host::UvChart& chart : charts) {
    const UvwRecord& r0 = before.uvw[chart.polygons.front()];
    const UvwRecord& s0 = after.uvw[chart.polygons.front()];
    // The complex ratio (after - anchor) / (before - anchor) is one number for a similarity.
    Float bx = r0.c.x - r0.a.x, by = r0.c.y - r0.a.y;
    Float ax = s0.c.x - s0.a.x, ay = s0.c.y - s0.a.y;
    Float den = bx * bx + by * by;
    // Complex division written out: (ax + i ay) times (bx - i by), over the squared length of b.
    // With b = (1,0) and a = (0,2) it gives zr = 0 and zi = 2, a quarter turn at twice the size.
    Float zr = (ax * bx + ay * by) / den, zi = (ay * bx - ax * by) / den;
    // An unchanged direction means a positive real ratio. The sign check is needed as well, since
    // a half turn also has zi = 0 but a negative zr.
    if (sameTurn) {
      EXPECT_NEAR(zi, 0.0, 1e-9 * std::abs(zr));
      EXPECT_GT(zr, 0.0);
    }
    for (Int32 p : chart.polygons) {
      int corners = before.mesh.polygons[p].IsTriangle() ? 3 : 4;
      for (int c = 0; c < corners; ++c) {
        Float px = before.uvw[p][c].x - r0.a.x, py = before.uvw[p][c].y - r0.a.y;
        Float qx = after.uvw[p][c].x - s0.a.x, qy = after.uvw[p][c].y - s0.a.y;
        EXPECT_NEAR(qx, zr * px - zi * py, 1e-9);
        EXPECT_NEAR(qy, zi * px + zr * py, 1e-9);
      }
    }
  }
}

// One parameter set for the suite. The name ends up in the test's name, so it has to be unique and
// use only letters, digits and underscores. make is a plain function pointer, so a builder cannot
// carry state.
struct InvariantCase {
  std::string name;
  Layout (*make)();
  host::RealignOptions options;
};

class RealignInvariants : public testing::TestWithParam<InvariantCase> {};

TEST_P(RealignInvariants, PacksInsideTheSquareApartAndKeepsShapes) {
  const InvariantCase& c = GetParam();
  const Layout before = c.make();
  Layout after = before;
  const auto charts = Charts(before);
  ASSERT_GT(charts.size(), 3u);
  ASSERT_TRUE(host::RealignUvs(after.View(), host::Selection{}, c.options, after.uvw.data()));

  EXPECT_EQ(Charts(after).size(), charts.size());
  // Each island is padded by half the spacing: that far from the edge (which is reached, below) and
  // the spacing from the others; a folded island keeps its fold.
  const Float spacing = c.options.spacing;
  support::LayoutRules rules;
  rules.spacing = spacing;
  rules.flipsAllowed = c.name == "folded";
  EXPECT_EQ(support::CheckLayout(after, rules), "");
  for (size_t p = 0; p < after.uvw.size(); ++p) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(after.uvw[p][k].z, before.uvw[p][k].z);  // w kept
    if (after.mesh.polygons[p].IsTriangle()) {
      EXPECT_EQ(after.uvw[p].d, before.uvw[p].d);
    }
  }
  if (!c.options.stretchToFit) {
    ExpectSimilar(before, after, charts, c.options.preserveOrientation);
    // The layout reaches the far edge in u or v.
    Float hi = 0.0;
    for (size_t p = 0; p < after.uvw.size(); ++p)
      for (int k = 0; k < (after.mesh.polygons[p].IsTriangle() ? 3 : 4); ++k)
        hi = std::max({hi, after.uvw[p][k].x, after.uvw[p][k].y});
    EXPECT_NEAR(hi, 1.0 - 0.5 * spacing, 1e-9);
  }
  const std::vector<Float> ratios = AreaRatios(after, charts);
  const std::vector<Float> ratiosBefore = AreaRatios(before, charts);
  for (size_t i = 1; i < ratios.size(); ++i) {
    if (c.options.stretchToFit) break;
    if (c.options.equalize) {
      EXPECT_NEAR(ratios[i] / ratios[0], 1.0, 1e-9) << "island " << i;
    } else {
      EXPECT_NEAR(ratios[i] / ratios[0], ratiosBefore[i] / ratiosBefore[0], 1e-9) << "island " << i;
    }
  }

  // Deterministic: the same input gives the same layout.
  Layout again = before;
  host::RealignUvs(again.View(), host::Selection{}, c.options, again.uvw.data());
  EXPECT_EQ(again.uvw, after.uvw);
}

// Starts from the default options and applies one edit, so a case states only what differs. A
// lambda without captures converts to the function pointer this takes.
host::RealignOptions With(void (*edit)(host::RealignOptions&)) {
  host::RealignOptions o;
  edit(o);
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RealignInvariants,
    testing::Values(
        InvariantCase{"patches", MixedPatches, {}}, InvariantCase{"sphere_bands", SphereBands, {}},
        InvariantCase{"preserve_orientation", MixedPatches,
                      With([](host::RealignOptions& o) { o.preserveOrientation = true; })},
        InvariantCase{"keep_relative_sizes", SphereBands, With([](host::RealignOptions& o) { o.equalize = false; })},
        InvariantCase{"no_spacing", MixedPatches, With([](host::RealignOptions& o) { o.spacing = 0.0; })},
        InvariantCase{"wide_spacing", SphereBands, With([](host::RealignOptions& o) { o.spacing = 0.08; })},
        InvariantCase{"bounding_rectangles", MixedPatches, With([](host::RealignOptions& o) { o.packer = 1; })},
        InvariantCase{"no_quarter_turns", MixedPatches, With([](host::RealignOptions& o) { o.quarterTurns = false; })},
        InvariantCase{"stretch", MixedPatches, With([](host::RealignOptions& o) { o.stretchToFit = true; })},
        InvariantCase{"round", RoundIslands, {}},
        InvariantCase{"round_no_spacing", RoundIslands, With([](host::RealignOptions& o) { o.spacing = 0.0; })},
        InvariantCase{"round_wide_spacing_fine", RoundIslands, With([](host::RealignOptions& o) {
                        o.spacing = 0.06;
                        o.effort = 1.0;
                      })},
        InvariantCase{"folded", FoldedStrip, {}}),
    [](const testing::TestParamInfo<InvariantCase>& param) { return param.param.name; });

// Stronger than the shared invariant, which asks for one far edge only: here the layout has to
// touch both margins in u and in v. For a spacing of 0.03 these are 0.015 and 0.985.
TEST(Realign, StretchToFitReachesAllFourMargins) {
  for (Float spacing : {0.0, 0.03}) {
    Layout layout = SphereBands();
    host::RealignOptions options;
    options.stretchToFit = true;
    options.spacing = spacing;
    ASSERT_TRUE(host::RealignUvs(layout.View(), host::Selection{}, options, layout.uvw.data()));
    Float lo[2] = {1.0, 1.0};
    Float hi[2] = {0.0, 0.0};
    for (size_t p = 0; p < layout.uvw.size(); ++p) {
      // The fourth record of a triangle is not moved by a realign, so including it would mix old
      // coordinates into the extremes.
      int corners = layout.mesh.polygons[p].IsTriangle() ? 3 : 4;
      for (int c = 0; c < corners; ++c) {
        lo[0] = std::min(lo[0], layout.uvw[p][c].x);
        lo[1] = std::min(lo[1], layout.uvw[p][c].y);
        hi[0] = std::max(hi[0], layout.uvw[p][c].x);
        hi[1] = std::max(hi[1], layout.uvw[p][c].y);
      }
    }
    for (int axis = 0; axis < 2; ++axis) {
      EXPECT_NEAR(lo[axis], 0.5 * spacing, 1e-12);
      EXPECT_NEAR(hi[axis], 1.0 - 0.5 * spacing, 1e-12);
    }
  }
}

TEST(Realign, SelectionLimitsWhatMoves) {
  Layout layout = MixedPatches();
  const Layout before = layout;
  const auto charts = Charts(before);
  host::Selection chosen;
  // Selects every second chart as a whole, leaving unselected islands between selected ones in
  // chart order.
  for (size_t i = 0; i < charts.size(); i += 2)
    for (Int32 p : charts[i].polygons) chosen.Select(p);
  ASSERT_TRUE(host::RealignUvs(layout.View(), chosen, {}, layout.uvw.data()));
  for (size_t i = 0; i < charts.size(); ++i) {
    for (Int32 p : charts[i].polygons) {
      if (i % 2 == 1) {
        // Exact comparison: an unselected island must not even be rewritten with rounded values.
        EXPECT_EQ(layout.uvw[p], before.uvw[p]);
      } else {
        EXPECT_NE(layout.uvw[p], before.uvw[p]);
        for (int c = 0; c < 4; ++c) {
          EXPECT_GE(layout.uvw[p][c].x, 0.01 - 1e-9);
          EXPECT_LE(layout.uvw[p][c].x, 0.99 + 1e-9);
        }
      }
    }
  }
}

// With a memory, a call whose mesh, selection, options and input UVs are exactly those of the last
// one writes the last layout again; any change among them lays the islands out anew. Every call
// writes the bits a call without the memory writes.
TEST(Realign, MemoryRepeatsOnlyAnUnchangedLayout) {
  const Layout input = MixedPatches();
  auto layOut = [](const Layout& from, const host::Selection& selection, const host::RealignOptions& options) {
    Layout layout = from;
    EXPECT_TRUE(host::RealignUvs(layout.View(), selection, options, layout.uvw.data()));
    return layout.uvw;
  };
  Layout movedUv = input;
  movedUv.uvw[3].b.x += 0.01;
  Layout movedPoint = input;
  movedPoint.mesh.points[movedPoint.mesh.polygons[5].c].z += 0.2;
  host::Selection some;
  some.SelectRange(0, 7);
  host::RealignOptions wide;
  wide.spacing = 0.05;
  struct Case {
    const char* name;
    const Layout& layout;
    host::Selection selection;
    host::RealignOptions options;
  };
  const std::vector<Case> cases = {{"first", input, {}, {}},        {"again", input, {}, {}},
                                   {"uv moved", movedUv, {}, {}},   {"point moved", movedPoint, {}, {}},
                                   {"selection", movedPoint, some, {}}, {"options", movedPoint, some, wide},
                                   {"options again", movedPoint, some, wide}};
  const host::RealignMemoryScope memory;
  Int64 reused = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<UvwRecord> fresh;
    {
      // The memory in use is the last one made: an inner scope without anything kept.
      const host::RealignMemoryScope none;
      fresh = layOut(c.layout, c.selection, c.options);
    }
    const std::vector<UvwRecord> remembered = layOut(c.layout, c.selection, c.options);
    ASSERT_EQ(remembered.size(), fresh.size());
    EXPECT_EQ(std::memcmp(remembered.data(), fresh.data(), fresh.size() * sizeof(UvwRecord)), 0);
    const bool again = std::string(c.name).ends_with("again");
    reused += again ? 1 : 0;
    EXPECT_EQ(memory.GetReused(), reused);
  }
}

TEST(Realign, BadIslandsGetFiniteRoomOfTheirOwn) {
  Layout layout = MixedPatches();
  const size_t goodPolygons = layout.uvw.size();
  const Float nan = std::numeric_limits<Float>::quiet_NaN();
  AddPatch(layout, 2, 2, 1.0, 1.0, 1.0, 0.0, 20.0);  // NaN UVs
  // One NaN corner in each of the four quads, so no polygon of this island has a complete set of
  // usable UVs.
  for (size_t p = goodPolygons; p < layout.uvw.size(); ++p) layout.uvw[p].b.x = nan;
  size_t flat = layout.uvw.size();
  AddPatch(layout, 2, 1, 1.0, 1.0, 1.0, 0.0, 30.0);  // all UVs on one point
  for (size_t p = flat; p < layout.uvw.size(); ++p)
    for (int c = 0; c < 4; ++c) layout.uvw[p][c] = {0.5, 0.5, 0.0};
  // Coordinates of this size are finite, but their squares are about 1e500 and overflow a double,
  // so an area computed directly from them is infinite.
  AddPatch(layout, 1, 1, 1.0, 1.0, 1e250, 0.3, 40.0);  // huge UVs
  size_t collapsed = layout.uvw.size();
  AddPatch(layout, 1, 1, 0.0, 0.0, 1.0, 0.0, 50.0);          // zero 3D area, zero UV area
  // The width 1e-300 times the scale 1e300 gives an ordinary UV square from 60 to 61. It is huge
  // only against its 3D area, which underflows to 0 when the sides are multiplied.
  AddPatch(layout, 1, 1, 1e-300, 1e-300, 1e300, 0.0, 60.0);  // tiny in 3D, huge in UV
  ASSERT_GT(layout.uvw.size(), collapsed);

  // Both settings matter, as they size the islands differently: by 3D area when equalizing, by
  // their incoming UV size otherwise. The zero areas strain the first and the huge UVs the second.
  for (bool equalize : {true, false}) {
    Layout out = layout;
    host::RealignOptions options;
    options.equalize = equalize;
    ASSERT_TRUE(host::RealignUvs(out.View(), host::Selection{}, options, out.uvw.data()));
    for (const UvwRecord& r : out.uvw) {
      for (int c = 0; c < 4; ++c) {
        // An ASSERT because the measurements below depend on it: std::min passes over a NaN
        // operand given second, so NaN corners could leave the gaps looking fine.
        ASSERT_TRUE(std::isfinite(r[c].x) && std::isfinite(r[c].y));
        EXPECT_GE(r[c].x, 0.0);
        EXPECT_LE(r[c].x, 1.0);
        EXPECT_GE(r[c].y, 0.0);
        EXPECT_LE(r[c].y, 1.0);
      }
    }
    // Re-laid and collapsed islands keep the spacing like the others.
    const Gaps gaps = MeasureGaps(out);
    EXPECT_GE(gaps.between, options.spacing - 1e-9);
    EXPECT_GE(gaps.border, 0.5 * options.spacing - 1e-9);
    const host::LayoutQuality q = host::MeasureLayout(out.View(), out.uvw.data(), {});
    EXPECT_EQ(q.overlapFraction, 0.0);
    EXPECT_NEAR(q.outsideArea, 0.0, 1e-12);
  }
}

TEST(Realign, NullUvwIsRefusedAndEmptyMeshIsFine) {
  Layout layout = MixedPatches();
  EXPECT_FALSE(host::RealignUvs(layout.View(), host::Selection{}, {}, nullptr));
  Layout empty;
  // A real record to point at, so that the empty mesh is the only unusual thing about this call.
  UvwRecord unused;
  EXPECT_TRUE(host::RealignUvs(empty.View(), host::Selection{}, {}, &unused));
  host::Selection outside;
  // The mesh has 28 polygons, 0 to 27, and this selects 33. The selection is thus not empty, which
  // would mean the whole mesh as in the other tests, yet it names no existing polygon, so nothing
  // may move.
  outside.Select(layout.mesh.PolygonCount() + 5);
  const Layout before = layout;
  EXPECT_TRUE(host::RealignUvs(layout.View(), outside, {}, layout.uvw.data()));
  EXPECT_EQ(layout.uvw, before.uvw);
}

TEST(Realign, FixedTexelDensityHoldsOrLeavesTheUvsWhenTheIslandsDoNotFit) {
  const Layout before = MixedPatches();
  const auto charts = Charts(before);
  host::RealignOptions options;
  options.texelDensity = 0.1;  // UV units per 3D unit
  Layout fixed = before;
  ASSERT_TRUE(host::RealignUvs(fixed.View(), host::Selection{}, options, fixed.uvw.data()));
  // Density is a length ratio, so the area ratio is its square: 0.1 gives 0.01. The patches have a
  // total 3D area of 5.88 and so cover about 0.06 of the square, which leaves ample room.
  for (Float ratio : AreaRatios(fixed, charts)) EXPECT_NEAR(ratio, 0.01, 1e-9);
  const Gaps gaps = MeasureGaps(fixed);
  EXPECT_GE(gaps.between, options.spacing - 1e-9);
  EXPECT_GE(gaps.border, 0.5 * options.spacing - 1e-9);

  // At this density the first patch alone, 2 by 1 in 3D, would need a UV area of 200 in a square
  // of area 1. The call has to report failure and leave the UVs exactly as they were.
  options.texelDensity = 10.0;
  Layout tooLarge = before;
  EXPECT_FALSE(host::RealignUvs(tooLarge.View(), host::Selection{}, options, tooLarge.uvw.data()));
  EXPECT_EQ(tooLarge.uvw, before.uvw);
}

// Keeping the layout: islands as they were keep their UVs to the bit; a changed one finds room
// among them; a new one too large for the room left has everything laid out anew.
TEST(Realign, KeptLayoutMovesOnlyWhatChanged) {
  Layout first = MixedPatches();
  ASSERT_TRUE(host::RealignUvs(first.View(), host::Selection{}, {}, first.uvw.data()));
  const auto charts = Charts(first);
  const size_t changed = 4;  // a small patch, stretched along u
  host::RealignOptions options;
  options.previousLayout = first.uvw;

  // Starts from the builder's unpacked UVs and not from the packed ones, so equality with `first`
  // below shows that the unchanged islands were put back at their previous places.
  Layout second = MixedPatches();
  for (Int32 p : charts[changed].polygons)
    for (int c = 0; c < 4; ++c) second.uvw[p][c].x *= 1.7;
  ASSERT_TRUE(host::RealignUvs(second.View(), host::Selection{}, options, second.uvw.data()));
  for (size_t i = 0; i < charts.size(); ++i) {
    for (Int32 p : charts[i].polygons) {
      const bool same = second.uvw[p].a.x == first.uvw[p].a.x && second.uvw[p].a.y == first.uvw[p].a.y &&
                        second.uvw[p].c.x == first.uvw[p].c.x && second.uvw[p].c.y == first.uvw[p].c.y;
      // Checks both directions at once: unchanged islands match to the bit, and each polygon of
      // the changed one has to differ. Corners a and c stand for the whole polygon.
      EXPECT_EQ(same, i != changed) << "island " << i << " polygon " << p;
    }
  }
  const Gaps gaps = MeasureGaps(second);
  EXPECT_GE(gaps.between, options.spacing - 1e-9);
  EXPECT_GE(gaps.border, 0.5 * options.spacing - 1e-9);

  // A large new island: no room among the kept ones.
  Layout third = MixedPatches();
  // Its 3D area is 36, against 5.88 for the other six patches together, so it cannot go into the
  // gaps they leave.
  AddPatch(third, 4, 4, 6.0, 6.0, 1.0, 0.0, 40.0);
  std::vector<UvwRecord> previous = first.uvw;
  // The new polygons come last in the mesh, so padding at the end gives the previous layout one
  // record per polygon and keeps the old ones at their indices.
  previous.resize(third.uvw.size(), UvwRecord{});
  options.previousLayout = previous;
  // Copied before `third` is realigned, so both calls start from the same UVs and differ only in
  // previousLayout. Equal results show that the fallback is a full layout and not a partial one.
  Layout anew = third;
  ASSERT_TRUE(host::RealignUvs(third.View(), host::Selection{}, options, third.uvw.data()));
  ASSERT_TRUE(host::RealignUvs(anew.View(), host::Selection{}, {}, anew.uvw.data()));
  EXPECT_EQ(third.uvw, anew.uvw);
}

// An L-shaped patch, its mirror image (mirrored in 3D, its corners in reverse order so that it
// faces the same way), the patch again with its UVs turned, and a bar. Stacking, the mirror image
// and the copy lie on the patch and the bar keeps its distance.
Layout MirroredPair() {
  Layout layout;
  auto notL = [](int i, int j) { return !(i >= 1 && j >= 1); };
  AddPatch(layout, 3, 3, 1.5, 1.0, 0.3, 0.4, 0.0, notL);
  const Int32 points = layout.mesh.PointCount();
  const size_t polygons = layout.mesh.polygons.size();
  AddPatch(layout, 3, 3, 1.5, 1.0, 0.3, 0.4, 3.0, notL);
  for (Int32 p = points; p < layout.mesh.PointCount(); ++p) layout.mesh.points[p].x = -layout.mesh.points[p].x;
  for (size_t k = polygons; k < layout.mesh.polygons.size(); ++k) {
    host::Polygon& poly = layout.mesh.polygons[k];
    UvwRecord& r = layout.uvw[k];
    std::swap(poly.b, poly.d);
    std::swap(r.b, r.d);
    for (int c = 0; c < 4; ++c) r[c].x = -r[c].x;
  }
  AddPatch(layout, 3, 3, 1.5, 1.0, 0.7, 2.0, 6.0, notL);
  AddPatch(layout, 4, 1, 2.0, 0.5, 0.3, 0.0, 9.0);
  return layout;
}

// Signed UV area of each triangle of the polygons.
std::vector<Float> SignedAreas(const Layout& layout, const std::vector<Int32>& polygons) {
  std::vector<Float> areas;
  for (const Tri& t : Triangles(layout, polygons)) areas.push_back(0.5 * Orient(t.p[0], t.p[1], t.p[2]));
  return areas;
}

TEST(Realign, StackedIslandsLieOnTheirShapeAndKeepTheirWinding) {
  const Layout before = MirroredPair();
  const auto charts = Charts(before);
  ASSERT_EQ(charts.size(), 4u);
  for (bool stack : {true, false}) {
    Layout layout = MirroredPair();
    host::RealignOptions options;
    options.stackSimilar = stack;
    host::RealignSummary summary;
    ASSERT_TRUE(host::RealignUvs(layout.View(), host::Selection{}, options, layout.uvw.data(), &summary));
    EXPECT_EQ(summary.stacked, stack ? 2 : 0);
    std::vector<host::Vector2> first;
    for (const Tri& t : Triangles(layout, charts[0].polygons)) first.insert(first.end(), t.p, t.p + 3);
    for (size_t i = 0; i < charts.size(); ++i) {
      // Every triangle of an island turns the way it did, but for a stacked mirror image, which turns
      // the other way as a whole.
      const std::vector<Float> was = SignedAreas(before, charts[i].polygons);
      const std::vector<Float> is = SignedAreas(layout, charts[i].polygons);
      const bool reversed = stack && i == 1;
      for (size_t k = 0; k < was.size(); ++k) EXPECT_EQ((was[k] > 0.0) != (is[k] > 0.0), reversed) << i << " " << k;
      // The mirror image and the copy lie on the first island, corner on corner.
      if (i == 1 || i == 2) {
        Float worst = 0.0;
        for (const Tri& t : Triangles(layout, charts[i].polygons)) {
          for (const auto& p : t.p) {
            Float nearest = 1.0;
            for (const auto& q : first) nearest = std::min(nearest, std::hypot(p.x - q.x, p.y - q.y));
            worst = std::max(worst, nearest);
          }
        }
        EXPECT_EQ(worst < 1e-9, stack) << i << " " << worst;
      }
    }
    const host::LayoutQuality quality = host::MeasureLayout(layout.View(), layout.uvw.data(), {});
    EXPECT_EQ(quality.flippedTriangles, 0);
    // The islands not stacked keep the spacing, from the stack too.
    Layout apart;
    apart.mesh.points = layout.mesh.points;
    for (size_t i = 0; i < charts.size(); ++i) {
      if (stack && (i == 1 || i == 2)) continue;
      for (Int32 p : charts[i].polygons) {
        apart.mesh.polygons.push_back(layout.mesh.polygons[p]);
        apart.uvw.push_back(layout.uvw[p]);
      }
    }
    const Gaps gaps = MeasureGaps(apart);
    EXPECT_GE(gaps.between, options.spacing - 1e-9);
    EXPECT_GE(gaps.border, 0.5 * options.spacing - 1e-9);
  }
}

// Keeping the layout, islands kept in place are not stacked; when a new island leaves no room and
// everything is laid anew, they are.
TEST(Realign, StacksFormAgainWhenTheKeptLayoutIsDropped) {
  Layout first = MirroredPair();
  ASSERT_TRUE(host::RealignUvs(first.View(), host::Selection{}, {}, first.uvw.data()));
  for (bool large : {false, true}) {
    Layout next = MirroredPair();
    if (large) AddPatch(next, 4, 4, 6.0, 6.0, 1.0, 0.0, 40.0);
    std::vector<UvwRecord> previous = first.uvw;
    previous.resize(next.uvw.size(), UvwRecord{});
    host::RealignOptions options;
    options.previousLayout = previous;
    options.stackSimilar = true;
    host::RealignSummary summary;
    ASSERT_TRUE(host::RealignUvs(next.View(), host::Selection{}, options, next.uvw.data(), &summary));
    EXPECT_EQ(summary.stacked, large ? 2 : 0) << large;
  }
}

TEST(Realign, SpacingTooWideForTheIslandsIsNarrowedUntilTheyFit) {
  Layout layout;
  // A spacing of 0.3 pads each square by 0.15 on all sides, so each would take more than 0.09 of
  // the area and 30 of them more than 2.7. The requested spacing is impossible, hence the checks
  // ask only for gaps above 0.
  for (int i = 0; i < 30; ++i) AddPatch(layout, 1, 1, 1.0, 1.0, 1.0, 0.0, 2.0 * i);
  host::RealignOptions options;
  options.spacing = 0.3;
  ASSERT_TRUE(host::RealignUvs(layout.View(), host::Selection{}, options, layout.uvw.data()));
  const Gaps gaps = MeasureGaps(layout);
  EXPECT_GT(gaps.between, 0.0);
  EXPECT_GT(gaps.border, 0.0);
}

// Packer on its own: a C shape takes a small square into its hole.
TEST(PackIslands, SmallIslandNestsInsideAConcaveOne) {
  host::PackShape c;
  // C shape of 3 x 3 unit cells without the middle and right-middle cell.
  auto addCell = [](host::PackShape& s, Float x, Float y, Float size) {
    Int32 b = static_cast<Int32>(s.points.size());
    s.points.insert(s.points.end(), {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
    s.triangles.push_back({b, b + 1, b + 2});
    s.triangles.push_back({b, b + 2, b + 3});
  };
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i)
      if (!(j == 1 && i >= 1)) addCell(c, i, j, 1.0);
  host::PackShape square;
  addCell(square, 0.0, 0.0, 0.8);
  const std::vector<host::PackShape> shapes = {c, square};
  host::PackOptions options;
  options.spacing = 0.0;
  options.quarterTurns = false;
  const host::PackResult result = host::PackIslands(shapes, options);
  ASSERT_EQ(result.placements.size(), 2u);
  // The square's centre lies in the C's hole.
  auto at = [&](int i, host::Vector2 p) {
    return host::Vector2{result.placements[i].offset.x + result.scale * p.x,
                         result.placements[i].offset.y + result.scale * p.y};
  };
  host::Vector2 centre = at(1, {0.4, 0.4});
  host::Vector2 holeLo = at(0, {1.0, 1.0});
  host::Vector2 holeHi = at(0, {3.0, 2.0});
  EXPECT_GT(centre.x, holeLo.x);
  EXPECT_LT(centre.x, holeHi.x);
  EXPECT_GT(centre.y, holeLo.y);
  EXPECT_LT(centre.y, holeHi.y);
  // The C alone decides the scale: it spans nearly the whole square.
  EXPECT_GT(result.scale * 3.0, 0.95);
}

// Distance between two placed polygons given by their corners; 0 when a corner of one lies in the other.
Float PolygonGap(const std::vector<host::Vector2>& a, const std::vector<host::Vector2>& b) {
  auto inside = [](const host::Vector2& p, const std::vector<host::Vector2>& poly) {
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
      if ((poly[i].y > p.y) != (poly[j].y > p.y) &&
          p.x < poly[j].x + (p.y - poly[j].y) * (poly[i].x - poly[j].x) / (poly[i].y - poly[j].y))
        in = !in;
    }
    return in;
  };
  Float gap = std::numeric_limits<Float>::infinity();
  for (int pass = 0; pass < 2; ++pass) {
    const auto& p = pass == 0 ? a : b;
    const auto& q = pass == 0 ? b : a;
    for (const host::Vector2& corner : p) {
      if (inside(corner, q)) return 0.0;
      for (size_t j = 0; j < q.size(); ++j) gap = std::min(gap, PointSegment(corner, q[j], q[(j + 1) % q.size()]));
    }
  }
  return gap;
}

// Fine raster, a large disc of many short edges and small squares packed round it: the gap holds
// even where an edge is much shorter than a cell and the disc's outline bulges between corners.
TEST(PackIslands, FineRasterKeepsTheSpacingRoundACurvedOutline) {
  std::vector<host::PackShape> shapes;
  host::PackShape disc;
  const int segments = 2000;
  disc.points.push_back({0.0, 0.0});
  for (int s = 0; s < segments; ++s) {
    const Float angle = 2.0 * std::numbers::pi * s / segments;
    disc.points.push_back({std::cos(angle), std::sin(angle)});
    disc.triangles.push_back({0, 1 + s, 1 + (s + 1) % segments});
  }
  shapes.push_back(disc);
  for (int i = 0; i < 120; ++i) {
    const Float side = 0.08 + 0.04 * (i % 5);
    host::PackShape square;
    square.points = {{0.0, 0.0}, {side, 0.0}, {side, side}, {0.0, side}};
    square.triangles = {{0, 1, 2}, {0, 2, 3}};
    shapes.push_back(square);
  }
  host::PackOptions options;
  options.spacing = 0.004;
  options.quarterTurns = false;
  options.resolution = 4096;
  const host::PackResult result = host::PackIslands(shapes, options);
  ASSERT_EQ(result.placements.size(), shapes.size());
  EXPECT_EQ(result.spacing, options.spacing);
  auto placed = [&](size_t i) {
    std::vector<host::Vector2> corners;
    const auto& points = shapes[i].points;
    for (size_t k = i == 0 ? 1 : 0; k < points.size(); ++k) {
      const host::Vector2 p = host::QuarterTurn(points[k], result.placements[i].quarterTurns);
      corners.push_back(
          {result.placements[i].offset.x + result.scale * p.x, result.placements[i].offset.y + result.scale * p.y});
    }
    return corners;
  };
  const std::vector<host::Vector2> round = placed(0);
  Float least = std::numeric_limits<Float>::infinity();
  for (size_t i = 1; i < shapes.size(); ++i) least = std::min(least, PolygonGap(round, placed(i)));
  EXPECT_GE(least, options.spacing - 1e-12);
  // Squares do come close: the gap is not kept by leaving the disc alone.
  EXPECT_LT(least, 2.0 * options.spacing);
}

TEST(PackIslands, MinAreaRectangleTurnAlignsATurnedRectangle) {
  for (Float angle : {0.0, 0.3, -1.0, 2.0}) {
    std::vector<host::Vector2> points;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {3.0, 0.0}, {3.0, 1.0}, {0.0, 1.0}, {1.5, 0.5}})
      points.push_back({std::cos(angle) * x - std::sin(angle) * y, std::sin(angle) * x + std::cos(angle) * y});
    Float turn = host::MinAreaRectangleTurn(points);
    // Turned back, the rectangle is axis-aligned with its long side along x.
    Float lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (const auto& p : points) {
      Float x = std::cos(turn) * p.x - std::sin(turn) * p.y;
      Float y = std::sin(turn) * p.x + std::cos(turn) * p.y;
      lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
      lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    }
    EXPECT_NEAR(hi[0] - lo[0], 3.0, 1e-9) << angle;
    EXPECT_NEAR(hi[1] - lo[1], 1.0, 1e-9) << angle;
  }
  EXPECT_EQ(host::MinAreaRectangleTurn(std::vector<host::Vector2>{{0, 0}, {1, 1}}), 0.0);
}

// A lone island's best turn makes the larger side of its box smallest: a long strip lies along the
// diagonal, a turned square goes back square.
TEST(PackIslands, MinSquareTurnGivesTheSmallestBoundingSquare) {
  auto side = [](const std::vector<host::Vector2>& points, Float turn) {
    Float lo[2] = {1e9, 1e9}, hi[2] = {-1e9, -1e9};
    for (const auto& p : points) {
      const Float x = std::cos(turn) * p.x - std::sin(turn) * p.y;
      const Float y = std::sin(turn) * p.x + std::cos(turn) * p.y;
      lo[0] = std::min(lo[0], x), hi[0] = std::max(hi[0], x);
      lo[1] = std::min(lo[1], y), hi[1] = std::max(hi[1], y);
    }
    return std::max(hi[0] - lo[0], hi[1] - lo[1]);
  };
  const std::vector<host::Vector2> strip = {{0, 0}, {1.4, 0}, {1.4, 0.1}, {0, 0.1}};
  EXPECT_NEAR(side(strip, host::MinSquareTurn(strip)), 1.5 / std::sqrt(2.0), 1e-5);
  std::vector<host::Vector2> square;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
    square.push_back({std::cos(0.5) * x - std::sin(0.5) * y, std::sin(0.5) * x + std::cos(0.5) * y});
  EXPECT_NEAR(side(square, host::MinSquareTurn(square)), 1.0, 1e-5);
  EXPECT_EQ(host::MinSquareTurn(std::vector<host::Vector2>{{0, 0}, {1, 1}}), 0.0);
}

TEST(PackIslands, ManyRectanglesPackDenselyWithTurns) {
  std::vector<host::PackShape> shapes;
  Float area = 0.0;
  for (int i = 0; i < 60; ++i) {
    // The modular products spread the sizes without a random generator, so the set is the same on
    // each run. For i = 1, 37 % 11 = 4 and 17 % 7 = 3 give a rectangle of 0.52 by 0.45.
    Float w = 0.2 + 0.8 * ((i * 37) % 11) / 10.0;
    Float h = 0.2 + 0.5 * ((i * 17) % 7) / 6.0;
    host::PackShape s;
    s.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    s.triangles = {{0, 1, 2}, {0, 2, 3}};
    shapes.push_back(s);
    area += w * h;
  }
  host::PackOptions options;
  options.spacing = 0.0;
  const host::PackResult result = host::PackIslands(shapes, options);
  // Areas grow with the square of the scale, so this is the fraction of the unit square covered,
  // with at least 70 percent expected.
  EXPECT_GT(area * result.scale * result.scale, 0.70);
}

host::PackShape Rectangle(Float w, Float h) {
  host::PackShape s;
  s.points = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  s.triangles = {{0, 1, 2}, {0, 2, 3}};
  return s;
}

// Fraction of the square the shapes cover once placed.
Float Filled(const std::vector<host::PackShape>& shapes, const host::PackResult& result) {
  Float area = 0.0;
  for (const host::PackShape& s : shapes) {
    for (const auto& t : s.triangles) area += 0.5 * std::abs(Orient(s.points[t[0]], s.points[t[1]], s.points[t[2]]));
  }
  return area * result.scale * result.scale;
}

// Rectangles whose best layout is plain to see: it is found, up to the raster's rounding.
TEST(PackIslands, FewIslandsTakeTheLayoutAPersonWouldDraw) {
  struct Case {
    const char* name;
    std::vector<std::pair<Float, Float>> sides;
    Float best;  // the fraction of the square the best layout fills
  };
  const Case cases[] = {
      {"one square", {{1, 1}}, 1.0},
      {"two squares side by side", {{1, 1}, {1, 1}}, 0.5},
      {"three squares in a corner", {{1, 1}, {1, 1}, {1, 1}}, 0.75},
      {"a bar under two squares", {{1, 1}, {2, 1}, {1, 1}}, 1.0},
      {"a tall bar beside a stack", {{1, 1}, {1, 2}, {1, 1}}, 1.0},
      {"four bars stacked", {{4, 1}, {4, 1}, {4, 1}, {4, 1}}, 1.0},
      {"a square and a strip round its corner", {{3, 3}, {4, 1}, {1, 3}}, 1.0},
  };
  for (const Case& c : cases) {
    std::vector<host::PackShape> shapes;
    for (auto [w, h] : c.sides) shapes.push_back(Rectangle(w, h));
    host::PackOptions options;
    options.spacing = 0.0;
    const host::PackResult result = host::PackIslands(shapes, options);
    EXPECT_GT(Filled(shapes, result), 0.96 * c.best) << c.name;
  }
  // Two L shapes of four unit squares fill a 3 x 3 square but for one cell only when one is turned
  // half round.
  host::PackShape l;
  l.points = {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 2}, {0, 2}, {1, 0}, {0, 1}};
  l.triangles = {{0, 6, 3}, {0, 3, 7}, {6, 1, 2}, {6, 2, 3}, {7, 3, 4}, {7, 4, 5}};
  const std::vector<host::PackShape> locked = {l, l};
  host::PackOptions options;
  options.spacing = 0.0;
  EXPECT_GT(Filled(locked, host::PackIslands(locked, options)), 0.96 * 8.0 / 9.0) << "two L shapes locked together";
}

// Bars of a 4 x 4 square handed over turned off the axes, by multiples of 15 degrees: the finer
// turns lay them flat again, apart and inside, as a person would; quarter turns alone (at the
// lowest effort) leave them crooked and the square half empty.
TEST(PackIslands, FinerTurnsLayCrookedIslandsFlat) {
  const std::pair<Float, Float> sides[] = {{4, 1}, {4, 1}, {4, 2}};
  const Float angles[] = {0.25 * std::numbers::pi, -std::numbers::pi / 6.0, std::numbers::pi / 12.0};
  std::vector<host::PackShape> shapes;
  for (size_t i = 0; i < 3; ++i) {
    host::PackShape s = Rectangle(sides[i].first, sides[i].second);
    for (host::Vector2& p : s.points) {
      p = {std::cos(angles[i]) * p.x - std::sin(angles[i]) * p.y, std::sin(angles[i]) * p.x + std::cos(angles[i]) * p.y};
    }
    shapes.push_back(s);
  }
  struct Row {
    Float effort;
    Float least, most;  // of the fill
  };
  for (const Row& row : {Row{0.5, 0.9, 1.0}, Row{1.0, 0.9, 1.0}, Row{0.1, 0.0, 0.6}}) {
    host::PackOptions options;
    options.spacing = 0.005;
    options.effort = row.effort;
    const host::PackResult result = host::PackIslands(shapes, options);
    const Float filled = Filled(shapes, result);
    EXPECT_GE(filled, row.least) << row.effort;
    EXPECT_LE(filled, row.most) << row.effort;
    std::vector<std::vector<host::Vector2>> placed;
    for (size_t i = 0; i < shapes.size(); ++i) {
      auto& corners = placed.emplace_back();
      for (const host::Vector2& p : shapes[i].points) {
        corners.push_back(host::Placed(result.placements[i], result.scale, p));
        EXPECT_GE(std::min(corners.back().x, corners.back().y), 0.5 * options.spacing - 1e-9);
        EXPECT_LE(std::max(corners.back().x, corners.back().y), 1.0 - 0.5 * options.spacing + 1e-9);
      }
    }
    for (size_t i = 0; i < placed.size(); ++i)
      for (size_t j = i + 1; j < placed.size(); ++j) EXPECT_GE(PolygonGap(placed[i], placed[j]), options.spacing - 1e-9);
  }
}

TEST(PackIslands, SearchBeatsTheFirstLayoutTheSameWayOnAnyThreadCount) {
  std::mt19937 random(11);
  std::uniform_real_distribution<Float> side(0.2, 1.0);
  Float gained = 0.0;
  for (int count : {5, 7, 40}) {
    std::vector<host::PackShape> shapes;
    for (int i = 0; i < count; ++i) shapes.push_back(Rectangle(side(random), side(random)));
    host::PackOptions options;
    options.spacing = 0.01;
    options.search = false;
    const host::PackResult first = host::PackIslands(shapes, options);
    options.search = true;
    options.threads = 1;
    const host::PackResult searched = host::PackIslands(shapes, options);
    EXPECT_GE(searched.scale, first.scale) << count;
    gained = std::max(gained, Filled(shapes, searched) / Filled(shapes, first));
    for (Int32 threads : {2, 4}) {
      options.threads = threads;
      const host::PackResult again = host::PackIslands(shapes, options);
      EXPECT_EQ(again.scale, searched.scale) << count << " islands, " << threads << " threads";
      for (size_t i = 0; i < shapes.size(); ++i) {
        EXPECT_EQ(again.placements[i].quarterTurns, searched.placements[i].quarterTurns);
        EXPECT_EQ(again.placements[i].fineTurn, searched.placements[i].fineTurn);
        EXPECT_EQ(again.placements[i].offset.x, searched.placements[i].offset.x);
        EXPECT_EQ(again.placements[i].offset.y, searched.placements[i].offset.y);
      }
    }
  }
  EXPECT_GT(gained, 1.05) << "the search finds a tighter layout on some of the sets";
}

// Past the raster's island count: rectangles on a skyline, apart by the spacing and inside the
// square's margin, filling it well.
TEST(PackIslands, ThousandsOfIslandsPackAsRectanglesApartAndInside) {
  std::mt19937 random(5);
  std::uniform_real_distribution<Float> side(0.2, 1.0);
  std::vector<host::PackShape> shapes;
  for (int i = 0; i < 6000; ++i) shapes.push_back(Rectangle(side(random), side(random)));
  host::PackOptions options;
  options.spacing = 0.001;
  const host::PackResult result = host::PackIslands(shapes, options);
  ASSERT_EQ(result.placements.size(), shapes.size());
  EXPECT_EQ(result.spacing, options.spacing);
  struct Box {
    Float x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (size_t i = 0; i < shapes.size(); ++i) {
    Box b{1e9, 1e9, -1e9, -1e9};
    for (const host::Vector2& p : shapes[i].points) {
      const host::Vector2 q = host::QuarterTurn(p, result.placements[i].quarterTurns);
      const Float x = result.placements[i].offset.x + result.scale * q.x;
      const Float y = result.placements[i].offset.y + result.scale * q.y;
      b = {std::min(b.x0, x), std::min(b.y0, y), std::max(b.x1, x), std::max(b.y1, y)};
    }
    EXPECT_GE(std::min(b.x0, b.y0), 0.5 * options.spacing - 1e-12);
    EXPECT_LE(std::max(b.x1, b.y1), 1.0 - 0.5 * options.spacing + 1e-12);
    boxes.push_back(b);
  }
  // Rectangles apart by the spacing in x or in y; sorted by left end, only near ones can touch.
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  Float least = 1.0;
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1 + options.spacing; ++j) {
      least = std::min(least, std::max({boxes[j].x0 - boxes[i].x1, boxes[i].y0 - boxes[j].y1, boxes[j].y0 - boxes[i].y1}));
    }
  }
  EXPECT_GE(least, options.spacing - 1e-12);
  EXPECT_GT(Filled(shapes, result), 0.75);
}

}  // namespace
