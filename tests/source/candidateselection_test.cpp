#include "source/candidateselection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "host/core/neighbor.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/view/view.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::Polygon;
using host::Vector;
using Edges = std::set<Int32>;

// Neighbor edge numbers of a record list.
Edges EdgeNumbers(const std::vector<SeamEdgeRecord>& records) {
  Edges out;
  for (const SeamEdgeRecord& r : records) out.insert(r.edge);
  return out;
}

// Point pairs of a record list, each ordered low to high.
std::set<std::pair<Int32, Int32>> PointPairs(const std::vector<SeamEdgeRecord>& records) {
  std::set<std::pair<Int32, Int32>> out;
  for (const SeamEdgeRecord& r : records)
    out.insert({std::min(r.firstPoint, r.secondPoint), std::max(r.firstPoint, r.secondPoint)});
  return out;
}

class CandidateTest : public ::testing::Test {
 protected:
  // The mesh as the document's only and active object, its edge selection the given edge indices.
  host::PolygonObject* Insert(const support::Mesh& mesh, const std::vector<Int32>& selected = {}) {
    auto object = host::PolygonObject::Create(mesh.points, mesh.polygons);
    EXPECT_NE(object, nullptr);
    object_ = static_cast<host::PolygonObject*>(doc_->InsertObject(std::move(object)));
    doc_->SetActiveObject(object_);
    host::Selection s;
    for (Int32 e : selected) s.Select(e);
    object_->SetEdgeSelection(s);
    neighbor_ = std::make_unique<host::Neighbor>();
    EXPECT_TRUE(object_->InitNeighbor(*neighbor_));
    return object_;
  }
  // The Neighbor edge number of an edge index.
  Int32 EdgeNumber(Int32 edgeIndex) const { return neighbor_->GetPolyInfo(edgeIndex / 4)->edge[edgeIndex % 4]; }
  Edges EdgeNumbers(const std::vector<Int32>& edgeIndices) const {
    Edges out;
    for (Int32 e : edgeIndices) out.insert(EdgeNumber(e));
    return out;
  }
  // The selected edges as Neighbor edge numbers.
  Edges SelectedEdges() const {
    host::Selection numbers;
    object_->GetSelectedNeighborEdges(*neighbor_, numbers);
    std::vector<Int32> indices = numbers.GetIndices();
    return Edges(indices.begin(), indices.end());
  }
  void Update(Int32 picked, Int32 loop) { selection_.UpdateCandidates(object_, picked, settings_, loop); }
  const CandidateData& Candidate(size_t i = 0) const { return selection_.GetCandidates().at(i); }

  host::Application app_;
  host::Document* doc_ = app_.GetActiveDocument();
  host::PolygonObject* object_ = nullptr;
  std::unique_ptr<host::Neighbor> neighbor_;
  host::DataContainer settings_;
  CandidateSelection selection_;
};

TEST(GetPolygonSideTest, QuadAndTriangleSides) {
  const Polygon quad{10, 11, 12, 13};
  const Polygon tri{10, 11, 12, 12};
  struct Case {
    Polygon polygon;
    Int32 u, v, side;
  };
  const Case cases[] = {
      {quad, 10, 11, 0},
      {quad, 11, 10, 0},
      {quad, 11, 12, 1},
      {quad, 12, 11, 1},
      {quad, 12, 13, 2},
      {quad, 13, 12, 2},
      {quad, 13, 10, 3},
      {quad, 10, 13, 3},
      {quad, 10, 12, -1},
      {quad, 11, 13, -1},
      {quad, 10, 10, -1},
      {quad, 14, 10, -1},
      {quad, 10, 14, -1},
      // A triangle closes with c-a as side 3; b-c is side 1 either way round; side 2 never.
      {tri, 12, 10, 3},
      {tri, 10, 12, 3},
      {tri, 11, 12, 1},
      {tri, 12, 11, 1},
      {tri, 10, 11, 0},
      {tri, 11, 10, 0},
      {tri, 12, 12, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetPolygonSide(c.polygon, c.u, c.v), c.side)
        << c.u << "-" << c.v << (c.polygon.c == c.polygon.d ? " tri" : "");
  }
}

TEST_F(CandidateTest, SeamsLoadOneRecordPerEdgeAndSkipIndicesBeyondThePolygons) {
  // Grid 2 x 1: polygon 0 side 1 and polygon 1 side 3 are the same inner edge.
  Insert(support::Grid(2, 1), {1, 7, 4, 8, 1000});
  Seams seams;
  seams.LoadFromEdgeSelection(object_);
  // 1000 names no polygon. Edge 1 runs point 1 -> 4 in polygon 0, the lower of the inner edge's indices.
  ASSERT_EQ(seams.GetEdges().size(), 2u);
  EXPECT_EQ(seams.GetEdges()[0], (SeamEdgeRecord{1, 4, EdgeNumber(1)}));
  EXPECT_EQ(seams.GetEdges()[1], (SeamEdgeRecord{1, 2, EdgeNumber(4)}));
  EXPECT_TRUE(seams.TouchesPoint(1) && seams.TouchesPoint(2) && seams.TouchesPoint(4));
  EXPECT_FALSE(seams.TouchesPoint(0) || seams.TouchesPoint(5));

  seams.LoadFromEdgeSelection(nullptr);
  EXPECT_TRUE(seams.GetEdges().empty());
  EXPECT_FALSE(seams.TouchesPoint(1));
}

TEST(SeamsTest, AddAndRemoveKeepOrderAndPointUses) {
  Seams seams;
  seams.AddEdges({{0, 1, 10}, {1, 2, 11}, {2, 3, 12}});
  seams.AddEdges({{5, 6, 11}});  // present already: unchanged
  EXPECT_EQ(seams.GetEdges(), (std::vector<SeamEdgeRecord>{{0, 1, 10}, {1, 2, 11}, {2, 3, 12}}));
  seams.RemoveEdges({{9, 9, 99}});  // absent: unchanged
  EXPECT_EQ(seams.GetEdges().size(), 3u);

  // Removing by edge number, whatever points the list gives.
  seams.RemoveEdges({{7, 7, 11}});
  EXPECT_EQ(seams.GetEdges(), (std::vector<SeamEdgeRecord>{{0, 1, 10}, {2, 3, 12}}));
  EXPECT_FALSE(seams.ContainsEdge(11));
  // Point 1 and 2 still end one record each; nothing else touches a seam.
  for (Int32 p : {0, 1, 2, 3}) EXPECT_TRUE(seams.TouchesPoint(p)) << p;
  seams.RemoveEdges({{0, 0, 10}});
  EXPECT_FALSE(seams.TouchesPoint(0));
  EXPECT_FALSE(seams.TouchesPoint(1));
  EXPECT_TRUE(seams.TouchesPoint(2));
  seams.Clear();
  EXPECT_TRUE(seams.GetEdges().empty());
  EXPECT_FALSE(seams.ContainsEdge(12) || seams.TouchesPoint(3));
}

TEST_F(CandidateTest, LoopRoundATubeIsTheWholeRingWithoutEnds) {
  const int around = 8;
  Insert(support::Tube(around, 3));
  // Polygon (ring 1, segment 2), side 0 runs around the tube on point row 1.
  Update(host::EdgeIndex(1 * around + 2, 0), 1);
  ASSERT_EQ(selection_.GetCandidates().size(), 1u);
  std::vector<Int32> ring;
  for (int s = 0; s < around; ++s) ring.push_back(host::EdgeIndex(around + s, 0));
  EXPECT_EQ(plenvora::EdgeNumbers(Candidate().edges), EdgeNumbers(ring));
  EXPECT_EQ(Candidate().edges.size(), size_t(around));
  EXPECT_EQ(Candidate().edges.front().edge, EdgeNumber(host::EdgeIndex(around + 2, 0)));
  EXPECT_EQ(Candidate().firstEnd, -1);
  EXPECT_EQ(Candidate().secondEnd, -1);
  EXPECT_EQ(selection_.GetCandidateEdgeCount(), around);

  // Single-edge mode on the same edge rebuilds: just the edge.
  Update(host::EdgeIndex(around + 2, 0), 0);
  EXPECT_EQ(Candidate().edges.size(), 1u);
}

TEST_F(CandidateTest, TheNeighborIsKeptUntilTheObjectOrItsGeometryChanges) {
  // Ring 1 of a tube of `around` segments: polygon (1, s), side 0.
  auto ringEdge = [](int around, int s) { return host::EdgeIndex(around + s, 0); };
  host::PolygonObject* tube = Insert(support::Tube(8, 3));
  Update(ringEdge(8, 2), 1);
  EXPECT_EQ(Candidate().edges.size(), 8u);
  EXPECT_EQ(selection_.GetNeighborBuildCount(), 1);
  // Other edges, modes and seams on the same mesh reuse it.
  Update(ringEdge(8, 5), 1);
  Update(ringEdge(8, 5), 0);
  host::Selection seam;
  seam.Select(ringEdge(8, 0));
  tube->SetEdgeSelection(seam);
  selection_.GetSeams()->LoadFromEdgeSelection(tube);
  Update(ringEdge(8, 3), 1);
  EXPECT_EQ(Candidate().edges.size(), 7u);  // both walks stop at the seam's points
  EXPECT_EQ(selection_.GetNeighborBuildCount(), 1);

  // New geometry of the same object: the loop follows the new ring.
  const support::Mesh wider = support::Tube(12, 3);
  ASSERT_TRUE(tube->SetGeometry(wider.points, wider.polygons));
  selection_.GetSeams()->LoadFromEdgeSelection(tube);
  Update(ringEdge(12, 2), 1);
  EXPECT_EQ(Candidate().edges.size(), 12u);
  EXPECT_EQ(selection_.GetNeighborBuildCount(), 2);
  // Another active object, then the first one again.
  Insert(support::Tube(5, 3));
  Update(ringEdge(5, 2), 1);
  EXPECT_EQ(Candidate().edges.size(), 5u);
  EXPECT_EQ(selection_.GetNeighborBuildCount(), 3);
  doc_->SetActiveObject(tube);
  Update(ringEdge(12, 4), 1);
  EXPECT_EQ(Candidate().edges.size(), 12u);
  EXPECT_EQ(selection_.GetNeighborBuildCount(), 4);
}

TEST_F(CandidateTest, LoopStopsAtTheBorderAndAtAnExistingSeam) {
  // Grid 6 x 6, points (i, j) = j * 7 + i. The seam is the vertical edge (4, 2)-(4, 3): side 1 of
  // polygon (3, 2).
  const int nx = 6;
  auto point = [](int i, int j) { return j * 7 + i; };
  Insert(support::Grid(nx, nx), {host::EdgeIndex(2 * nx + 3, 1)});
  selection_.GetSeams()->LoadFromEdgeSelection(object_);
  // Start: side 0 of polygon (1, 3), from (1, 3) to (2, 3).
  Update(host::EdgeIndex(3 * nx + 1, 0), 1);
  const CandidateData& c = Candidate();
  EXPECT_EQ(PointPairs(c.edges), (std::set<std::pair<Int32, Int32>>{{point(0, 3), point(1, 3)},
                                                                    {point(1, 3), point(2, 3)},
                                                                    {point(2, 3), point(3, 3)},
                                                                    {point(3, 3), point(4, 3)}}));
  EXPECT_EQ(c.firstEnd, -1);            // the border
  EXPECT_EQ(c.secondEnd, point(4, 3));  // on the seam, the edge reaching it included

  // A walk does not start from a point on a seam: hovering the edge (4, 3)-(5, 3) grows only away.
  Update(host::EdgeIndex(3 * nx + 4, 0), 1);
  EXPECT_EQ(PointPairs(Candidate().edges),
            (std::set<std::pair<Int32, Int32>>{{point(4, 3), point(5, 3)}, {point(5, 3), point(6, 3)}}));
  EXPECT_EQ(Candidate().firstEnd, point(4, 3));
  EXPECT_EQ(Candidate().secondEnd, -1);
}

TEST_F(CandidateTest, LoopStopsAtPointsWhereThreeOrFivePolygonsMeet) {
  // A sphere's meridian runs from pole to pole and goes on over a pole only where four triangles meet.
  const int rings = 6;
  struct Case {
    int around;
    size_t edges;
  };
  for (const Case& k : {Case{3, size_t(rings)}, Case{4, size_t(2 * rings)}, Case{5, size_t(rings)}}) {
    doc_->RemoveObject(object_);
    Insert(support::Sphere(k.around, rings));
    // Quad (row 1, segment 0) after the `around` polar triangles; side 0 runs along the meridian.
    Update(host::EdgeIndex(k.around + k.around, 0), 1);
    EXPECT_EQ(Candidate().edges.size(), k.edges) << k.around << " around";
    EXPECT_EQ(Candidate().firstEnd, -1);
    EXPECT_EQ(Candidate().secondEnd, -1);
  }
  // On a cube the middle of one of its edges grows to the two corners, where three faces meet.
  doc_->RemoveObject(object_);
  Insert(support::Cube(3));
  // Face 0 (x = +1) polygon (i = 1, j = 0): side 0 lies on the cube edge y = +-1, z = -1.
  Update(host::EdgeIndex(1, 0), 1);
  EXPECT_EQ(Candidate().edges.size(), 3u);
}

TEST_F(CandidateTest, RemovingFollowsTheSeamStretchAlongTheLoop) {
  // Grid 8 x 8, points (i, j) = j * 9 + i. Seams: (2, 4)-(5, 4) along row 4, then up to (5, 6).
  const int nx = 8;
  auto point = [](int i, int j) { return j * 9 + i; };
  auto along = [](int i, int j) { return host::EdgeIndex(j * 8 + i, 0); };   // (i, j)-(i + 1, j)
  auto up = [](int i, int j) { return host::EdgeIndex(j * 8 + i - 1, 1); };  // (i, j)-(i, j + 1)
  const std::vector<Int32> stretch = {along(2, 4), along(3, 4), along(4, 4)};
  const std::vector<Int32> turn = {up(5, 4), up(5, 5)};
  std::vector<Int32> all = stretch;
  all.insert(all.end(), turn.begin(), turn.end());
  Insert(support::Grid(nx, nx), all);
  selection_.GetSeams()->LoadFromEdgeSelection(object_);

  Update(along(3, 4), 1);
  const CandidateData& c = Candidate();
  EXPECT_EQ(plenvora::EdgeNumbers(c.edges), EdgeNumbers(stretch));
  EXPECT_EQ(c.edges.size(), 3u);
  EXPECT_EQ(c.firstEnd, point(2, 4));
  EXPECT_EQ(c.secondEnd, point(5, 4));

  selection_.ApplyCandidates(doc_);
  EXPECT_TRUE(selection_.GetCandidates().empty());
  EXPECT_EQ(SelectedEdges(), EdgeNumbers(turn));
  EXPECT_EQ(plenvora::EdgeNumbers(selection_.GetSeams()->GetEdges()), EdgeNumbers(turn));
  // One undo step brings the stretch back.
  ASSERT_TRUE(doc_->DoUndo());
  EXPECT_EQ(SelectedEdges(), EdgeNumbers(all));
}

TEST_F(CandidateTest, WalksEndAtTheWalkLimit) {
  // A ring of 3000 edges is longer than the two walks may go: the start edge and 1002 steps each.
  const int around = 3000;
  Insert(support::Tube(around, 2));
  Update(host::EdgeIndex(around + 7, 0), 1);
  EXPECT_EQ(Candidate().edges.size(), size_t(1 + 2 * (kWalkLimit + 2)));
  EXPECT_EQ(Candidate().firstEnd, -1);
  EXPECT_EQ(Candidate().secondEnd, -1);
}

TEST_F(CandidateTest, AllThreeSymmetriesGiveEightCandidatesAndOneDecision) {
  Insert(support::Cube(4));  // lattice at -1, -0.5, 0, 0.5, 1
  // Face 0 (x = +1), polygon (i = 3, j = 1): side 0 from (1, 0.5, -0.5) to (1, 1, -0.5).
  const Int32 hovered = host::EdgeIndex(1 * 4 + 3, 0);
  const Polygon& poly = object_->GetPolygonR()[hovered / 4];
  ASSERT_EQ(object_->GetPointR()[poly.a], Vector(1.0, 0.5, -0.5));
  settings_.SetBool(kToolSymmetryX, true);
  settings_.SetBool(kToolSymmetryY, true);
  settings_.SetBool(kToolSymmetryZ, true);
  Update(hovered, 0);
  ASSERT_EQ(selection_.GetCandidates().size(), 8u);
  // Every sign combination of the hovered edge's points, once each.
  std::set<std::tuple<double, double, double, double, double, double>> seen;
  Edges numbers;
  for (const CandidateData& c : selection_.GetCandidates()) {
    ASSERT_EQ(c.edges.size(), 1u);
    Vector p = object_->GetPointR()[c.edges[0].firstPoint];
    Vector q = object_->GetPointR()[c.edges[0].secondPoint];
    if (std::make_tuple(p.x, p.y, p.z) > std::make_tuple(q.x, q.y, q.z)) std::swap(p, q);
    EXPECT_EQ(std::abs(p.x), 1.0);
    EXPECT_EQ(std::abs(p.z), 0.5);
    EXPECT_EQ(std::abs(q.z), 0.5);
    EXPECT_EQ(std::min(std::abs(p.y), std::abs(q.y)), 0.5);
    EXPECT_EQ(std::max(std::abs(p.y), std::abs(q.y)), 1.0);
    seen.insert({p.x, p.y, p.z, q.x, q.y, q.z});
    numbers.insert(c.edges[0].edge);
  }
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_EQ(numbers.size(), 8u);
  selection_.ApplyCandidates(doc_);
  EXPECT_EQ(SelectedEdges(), numbers);

  // With only the hovered edge selected, the click removes it and leaves the unselected mirrors so.
  host::Selection only;
  only.Select(hovered);
  object_->SetEdgeSelection(only);
  selection_.GetSeams()->LoadFromEdgeSelection(object_);
  Update(hovered, 0);
  EXPECT_EQ(selection_.GetCandidates().size(), 8u);
  selection_.ApplyCandidates(doc_);
  EXPECT_TRUE(SelectedEdges().empty());
  EXPECT_TRUE(selection_.GetSeams()->GetEdges().empty());
}

TEST_F(CandidateTest, TheSameEdgeInTheSameModeKeepsItsCandidates) {
  Insert(support::Cube(4));
  const Int32 hovered = host::EdgeIndex(1 * 4 + 3, 0);
  Update(hovered, 0);
  ASSERT_EQ(selection_.GetCandidates().size(), 1u);
  // Changed settings and seams do not rebuild while the edge and mode stay.
  settings_.SetBool(kToolSymmetryX, true);
  const Polygon& poly = object_->GetPolygonR()[hovered / 4];
  selection_.GetSeams()->AddEdges({{poly.a, poly.b, EdgeNumber(hovered)}});
  Update(hovered, 0);
  EXPECT_EQ(selection_.GetCandidates().size(), 1u);
  // Another mode rebuilds with the setting now on.
  Update(hovered, 1);
  EXPECT_EQ(selection_.GetCandidates().size(), 2u);
  EXPECT_EQ(selection_.GetLoopMode(), 1);
  // No picked edge clears.
  Update(-1, 1);
  EXPECT_TRUE(selection_.GetCandidates().empty());
}

TEST_F(CandidateTest, AClickWithoutCandidatesRemovesEverySeam) {
  Insert(support::Grid(4, 4), {0, 5, 9});
  selection_.GetSeams()->LoadFromEdgeSelection(object_);
  ASSERT_EQ(selection_.GetSeams()->GetEdges().size(), 3u);
  const Int32 undoSteps = doc_->GetUndoCount();
  selection_.ApplyCandidates(doc_);
  EXPECT_TRUE(object_->GetEdgeSelection().IsEmpty());
  EXPECT_TRUE(selection_.GetSeams()->GetEdges().empty());
  EXPECT_EQ(doc_->GetUndoCount(), undoSteps + 1);
  ASSERT_TRUE(doc_->DoUndo());
  EXPECT_EQ(object_->GetEdgeSelection().GetIndices(), (std::vector<Int32>{0, 5, 9}));
}

TEST_F(CandidateTest, StartEdgesAndPointsOutsideTheMeshGiveNothing) {
  Insert(support::Grid(2, 2), {0});
  selection_.GetSeams()->LoadFromEdgeSelection(object_);
  // Edge 4 x 4 + 0 names a fifth polygon the grid does not have.
  Update(host::EdgeIndex(4, 0), 1);
  ASSERT_EQ(selection_.GetCandidates().size(), 1u);
  EXPECT_TRUE(Candidate().edges.empty());
  EXPECT_EQ(selection_.GetCandidateEdgeCount(), 0);
  const Int32 undoSteps = doc_->GetUndoCount();
  selection_.ApplyCandidates(doc_);
  EXPECT_EQ(object_->GetEdgeSelection().GetIndices(), (std::vector<Int32>{0}));
  EXPECT_EQ(selection_.GetSeams()->GetEdges().size(), 1u);
  EXPECT_EQ(doc_->GetUndoCount(), undoSteps);

  EXPECT_FALSE(selection_.NextLoopEdge(9, 4));
  EXPECT_FALSE(selection_.NextLoopEdge(4, -1));
  EXPECT_FALSE(selection_.NextLoopEdge(4, 0));  // 4 and 0 are no edge
  // Through the centre (4) of the 2 x 2 grid, (3 -> 4) goes on to 5.
  EXPECT_EQ(selection_.NextLoopEdge(4, 3), (CandidateSelection::LoopStep{5, EdgeNumber(host::EdgeIndex(1, 2))}));
}

TEST_F(CandidateTest, DrawingRestoresTheLineWidthAndDrawsEndDotsLast) {
  const int nx = 6;
  Insert(support::Grid(nx, nx, 6.0, 6.0), {host::EdgeIndex(2 * nx + 3, 1)});
  selection_.GetSeams()->LoadFromEdgeSelection(object_);
  host::View view(240, 240);
  ASSERT_TRUE(view.GetCamera().SetOrthographic(8.0));
  ASSERT_TRUE(view.GetCamera().FrameBox({0, 0, 0}, {6, 6, 0}, {0, 0, -1}));
  view.DrawBackground();
  view.SetDrawParameter(host::kDrawParameterLineWidth, 1.5);

  // Single edges: lines only, at depth offset 6.
  Update(host::EdgeIndex(3 * nx + 1, 0), 0);
  selection_.DrawCandidates(&view, object_);
  EXPECT_EQ(view.GetDepthOffset(), 6);
  EXPECT_EQ(view.GetDrawParameter(host::kDrawParameterLineWidth), 1.5);
  EXPECT_EQ(view.GetDrawParameter(host::kDrawParameterPointSize), 3.0);
  EXPECT_EQ(view.GetPen(), host::GetViewportColour(host::kViewportColourHighlight));

  // A loop reaching the seam at (4, 3) ends in a dot there, drawn at offset 8 and size 10.
  Update(host::EdgeIndex(3 * nx + 1, 0), 1);
  ASSERT_EQ(Candidate().secondEnd, 3 * 7 + 4);
  view.DrawBackground();
  selection_.DrawCandidates(&view, object_);
  EXPECT_EQ(view.GetDepthOffset(), 8);
  EXPECT_EQ(view.GetDrawParameter(host::kDrawParameterPointSize), 10.0);
  EXPECT_EQ(view.GetDrawParameter(host::kDrawParameterLineWidth), 1.5);
  // The dot covers pixels a few pixels off the line, which a 3-pixel line does not reach.
  host::ScreenPoint s;
  ASSERT_TRUE(view.GetCamera().WorldToScreen({4.0, 3.0, 0.0}, s));
  const host::Image& image = view.GetImage();
  const Vector highlight = host::GetViewportColour(host::kViewportColourHighlight);
  auto isHighlight = [&](int x, int y) {
    const host::Rgba px = image.Get(x, y);
    return std::abs(px.r / 255.0 - highlight.x) < 0.02 && std::abs(px.g / 255.0 - highlight.y) < 0.02 &&
           std::abs(px.b / 255.0 - highlight.z) < 0.02;
  };
  const int cx = static_cast<int>(s.x);
  const int cy = static_cast<int>(s.y);
  EXPECT_TRUE(isHighlight(cx, cy - 3));
  EXPECT_TRUE(isHighlight(cx, cy + 3));
  // The start of the loop at the border (0, 3) has no dot.
  ASSERT_TRUE(view.GetCamera().WorldToScreen({1.0, 3.0, 0.0}, s));
  EXPECT_FALSE(isHighlight(static_cast<int>(s.x), static_cast<int>(s.y) - 3));
}

// Symmetry helper on small meshes: positions decide, not point order.

class SymmetryTest : public CandidateTest {
 protected:
  support::Mesh Strip(std::vector<Vector> points) {
    support::Mesh mesh;
    mesh.points = std::move(points);
    for (Int32 i = 0; i + 3 < mesh.PointCount(); i += 4) mesh.polygons.push_back({i, i + 1, i + 2, i + 3});
    return mesh;
  }
};

TEST_F(SymmetryTest, MirrorEdgesByPosition) {
  // Quad 0 on x > 0, quad 1 its mirror across x = 0 with points in another order; quad 2 lies
  // across the plane x = 0 with its side 1 on it.
  Insert(Strip({{1, 0, 0},
                {2, 0, 0},
                {2, 1, 0},
                {1, 1, 0},
                {-2, 1, 0},
                {-2, 0, 0},
                {-1, 0, 0},
                {-1, 1, 0},
                {-1, 5, 0},
                {0, 5, 0},
                {0, 6, 0},
                {-1, 6, 0}}));
  CandidateSelection::SymmetryHelper symmetry(object_);
  using Mirror = CandidateSelection::SymmetryHelper::Mirror;
  // Edge 0-1 of quad 0 mirrors to points 6 and 5: side 1 of quad 1.
  EXPECT_EQ(symmetry.MirrorEdge({0, 1, 0}, 0), (Mirror{6, 5, host::EdgeIndex(1, 1)}));
  // The edge on the plane is its own mirror.
  EXPECT_EQ(symmetry.MirrorEdge({9, 10, 0}, 0), (Mirror{9, 10, host::EdgeIndex(2, 1)}));
  // Across y = 0 nothing lies at (1, 0) - (1, -1): the first point matches, no edge joins them.
  EXPECT_EQ(symmetry.MirrorEdge({0, 3, 0}, 1), (Mirror{0, -1, -1}));
  // No mirror of the first point: nothing at all.
  EXPECT_EQ(symmetry.MirrorEdge({8, 9, 0}, 1), (Mirror{-1, -1, -1}));
  // Points the mesh does not have.
  EXPECT_EQ(symmetry.MirrorEdge({12, 0, 0}, 0), Mirror{});
  EXPECT_EQ(symmetry.MirrorEdge({0, -1, 0}, 0), Mirror{});
  // Tolerance: strictly within 0.01 per coordinate.
  EXPECT_EQ(symmetry.FindMirrorEdge({-1.0, 0.0, 0.0099}, {-2.0, 0.0, 0.0}).edgeIndex, host::EdgeIndex(1, 1));
  EXPECT_EQ(symmetry.FindMirrorEdge({-1.0, 0.0, 0.01}, {-2.0, 0.0, 0.0}), (Mirror{-1, 5, -1}));

  CandidateSelection::SymmetryHelper none(nullptr);
  EXPECT_EQ(none.MirrorEdge({0, 1, 0}, 0), Mirror{});
}

TEST_F(SymmetryTest, CoincidentPointsTakeTheLaterMatch) {
  // Points 4 and 5 both lie at the mirror of point 0; the scan stops at 7 (the mirror of point 1),
  // so the later of the two is the one whose polygons are searched. Only 5-7 is a side of quad 1.
  support::Mesh mesh =
      Strip({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, 0, 0.005}, {-1, 1, 0}, {-2, 0, 0}});
  mesh.polygons[1] = {4, 6, 7, 5};
  Insert(mesh);
  CandidateSelection::SymmetryHelper symmetry(object_);
  EXPECT_EQ(symmetry.MirrorEdge({0, 1, 0}, 0),
            (CandidateSelection::SymmetryHelper::Mirror{5, 7, host::EdgeIndex(1, 2)}));
}

}  // namespace
}  // namespace plenvora
