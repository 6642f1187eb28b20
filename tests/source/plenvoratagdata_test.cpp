/*
 * Drives the seam tag on small grid objects and checks the islands, seams and UVs it leaves
 * behind. Most update tests store islands and seams first, then call UpdateSeams with the added
 * and the removed edges, FullUpdate, or RunUnwrapCommand, and read the results back from the tag
 * and the UVW tag. The grids start with sheared UVs, so an island whose UV shape is similar to its
 * XY shape must have been relaxed, while one still similar to its earlier UV shape was only moved.
 * Other tests cover defaults, icons, messages, and the functions that build edge records and merge
 * groups.
 */
#include "source/plenvoratagdata.h"

#include <gtest/gtest.h>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "source/plenvoraids.h"
#include "tests/source/seamtestsupport.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::Int32;
using test::GridBlock;
using test::Similar;
using test::StoredIslands;
using test::StoredSeams;
using test::UvShape;
using test::XyShape;

std::set<Int32> AsSet(const std::vector<Int32>& v) {
  return {v.begin(), v.end()};
}
// The first set is taken by value, so the caller's set stays as it was.
std::set<Int32> Minus(std::set<Int32> a, const std::set<Int32>& b) {
  for (Int32 x : b) a.erase(x);
  return a;
}
std::vector<host::UvwRecord> Records(const host::PolygonObject& obj) {
  return host::ToUvwTag(obj.GetFirstTag(host::kTagUvw))->GetRecords();
}
// The right sides (side 1) of grid column i, rows 0 .. ny - 1: a seam line between columns i and i + 1.
std::vector<Int32> ColumnLine(int nx, int ny, int i) {
  std::vector<Int32> edges;
  // Polygons are numbered row by row, so a step up one row adds nx. For nx = 10, ny = 5 and i = 7
  // the polygons are 7, 17, 27, 37 and 47, and their right sides are edges 29, 69, 109, 149 and
  // 189 (4 * polygon + side).
  for (int j = 0; j < ny; ++j) edges.push_back(host::EdgeIndex(j * nx + i, 1));
  return edges;
}

// Gives each test its own application with the seam plugins registered and its document in edge
// mode. Grid builds into whatever document doc points to and leaves tag pointing at the newest
// grid's seam tag, so a test with two grids must create the one under test last.
class SeamTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::RegisterSeamPlugins(app));
    doc->SetMode(host::kModeEdges);
  }

  // A grid object with a seam tag (no full update run), active unless told otherwise, with sheared UVs.
  host::PolygonObject* Grid(int nx, int ny, bool active = true) {
    host::PolygonObject* obj = test::InsertObject(*doc, support::Grid(nx, ny));
    tag = test::AttachSeamTag(app, *obj);
    // An ASSERT macro returns without a value and so cannot be used in a function that returns a
    // pointer.
    EXPECT_NE(tag, nullptr);
    // Without the shear the relax checks would prove little, because a grid's UVs could match its
    // XY shape from the start.
    test::ShearUvs(*obj);
    if (active) doc->SetActiveObject(obj);
    return obj;
  }
  host::BaseTag* TagNode(host::PolygonObject* obj) { return obj->GetFirstTag(kSeamTagId); }

  // Must stay declared before doc, whose initializer calls into it; members are initialized in
  // declaration order.
  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  PlenvoraTag* tag = nullptr;
};

TEST_F(SeamTagTest, NewTagHasTheDefaultsInTableOrderAndNoIslandData) {
  host::PolygonObject* obj = Grid(2, 2);
  host::DataContainer expected;
  expected.SetBool(kTagEnabled, true);
  expected.SetBool(kTagShowIslands, true);
  expected.SetBool(kTagRelaxEnabled, true);
  expected.SetInt32(kTagReserved, 0);
  expected.SetInt32(kTagRelaxMethod, 0);
  expected.SetBool(kTagStretchToFit, false);
  expected.SetBool(kTagEqualizeIslands, true);
  expected.SetFloat(kTagIslandSpacing, 0.02);
  EXPECT_EQ(TagNode(obj)->GetDataInstance(), expected);
  // Island data is absent, not merely empty, until something stores it.
  EXPECT_FALSE(TagNode(obj)->GetDataInstance().Contains(kTagIslandData));
}

TEST_F(SeamTagTest, IconFollowsEnabledAndTheActiveObject) {
  host::Image strip(96, 32);
  // The three icon ids follow one another from kTagIconInactive, each showing the next 32 pixel
  // wide cell at x = 0, 32 and 64.
  for (Int32 i = 0; i < 3; ++i)
    ASSERT_TRUE(host::RegisterIcon(kTagIconInactive + i, &strip, 32 * i, 0, 32, 32, host::kIconCopy));
  host::PolygonObject* obj = Grid(2, 2, false);
  std::unique_ptr<host::BaseTag> loose = app.GetPlugins().AllocTag(kSeamTagId);

  struct Case {
    bool enabled;
    bool onObject;
    bool active;
    Int32 icon;
  };
  for (const Case& c : {Case{true, true, false, kTagIconInactive}, Case{true, true, true, kTagIconActive},
                        Case{false, true, true, kTagIconDisabled}, Case{false, true, false, kTagIconDisabled},
                        Case{true, false, false, kTagIconInactive}, Case{false, false, false, kTagIconDisabled}}) {
    // Disabled wins over everything else, and only then does the active object matter. The loose
    // tag belongs to no object while no object is active either; it must still get the inactive
    // icon, so null compared with null may not count as a match.
    host::BaseTag* node = c.onObject ? TagNode(obj) : loose.get();
    node->GetDataInstance().SetBool(kTagEnabled, c.enabled);
    doc->SetActiveObject(c.active ? obj : nullptr);
    host::IconData icon;
    host::CustomIconData request{&icon, false};
    EXPECT_TRUE(node->Message(host::kMsgCustomIcon, &request));
    EXPECT_TRUE(request.filled);
    host::IconData expected;
    ASSERT_TRUE(host::FillIconData(c.icon, expected));
    EXPECT_EQ(icon.bitmap, expected.bitmap) << c.enabled << c.onObject << c.active;
  }
  // With no icon to write to, the request must stay marked as unfilled.
  host::CustomIconData noIcon{nullptr, false};
  TagNode(obj)->Message(host::kMsgCustomIcon, &noIcon);
  EXPECT_FALSE(noIcon.filled);
}

TEST_F(SeamTagTest, ParameterReservedIsAlwaysDisabled) {
  host::PolygonObject* obj = Grid(2, 2);
  host::BaseTag* node = TagNode(obj);
  for (Int32 value : {0, 1, -5}) {
    node->GetDataInstance().SetInt32(kTagReserved, value);
    EXPECT_FALSE(node->IsParameterEnabled(kTagReserved));
  }
  EXPECT_TRUE(node->IsParameterEnabled(kTagEnabled));
  EXPECT_TRUE(node->IsParameterEnabled(kTagRelaxMethod));
  // Without a node the answer is false even for a parameter that was enabled just above.
  EXPECT_FALSE(tag->GetDEnabling(nullptr, host::DescId(kTagEnabled), nullptr, 0, nullptr));
}

TEST_F(SeamTagTest, UndoAndRedoPostTheChangeEventOtherDocumentInfoDoesNot) {
  host::PolygonObject* obj = Grid(2, 2);
  host::BaseTag* node = TagNode(obj);
  // None of these types may post an event, and neither may the null data sent after the loop.
  // Message returns true each time, so only the event list shows the difference.
  for (Int32 type : {host::kDocumentInfoTagInserted, 0, 1012, 1015}) {
    host::DocumentInfoData info{type, doc, node};
    EXPECT_TRUE(node->Message(host::kMsgDocumentInfo, &info));
  }
  EXPECT_TRUE(node->Message(host::kMsgDocumentInfo, nullptr));
  EXPECT_TRUE(app.GetPostedEvents().empty());
  EXPECT_EQ(StoredIslands(*obj).size(), 0u);  // the tag itself builds nothing on insertion

  for (Int32 type : {host::kDocumentInfoUndo, host::kDocumentInfoRedo}) {
    // Undo and redo arrive with no node set here, and the event must be posted all the same.
    host::DocumentInfoData info{type, doc, nullptr};
    EXPECT_TRUE(node->Message(host::kMsgDocumentInfo, &info));
  }
  const host::Application::SpecialEvent change{kPluginChangeEvent, 0, 0};
  // One event for each message: the second is not folded into the first although both are equal.
  EXPECT_EQ(app.GetPostedEvents(), (std::vector<host::Application::SpecialEvent>{change, change}));
}

TEST_F(SeamTagTest, OnlyTheUnwrapButtonRunsTheUnwrapCommand) {
  host::PolygonObject* obj = Grid(4, 2);
  test::StoreIslands(*obj, {GridBlock(4, 0, 2, 0, 2), GridBlock(4, 2, 4, 0, 2)}, ColumnLine(4, 2, 1));
  const auto before = Records(*obj);
  // Includes the id right after the button's and 0. The message is answered with true for these
  // too, so unchanged UVs and an undo count of 0 are the proof that no command ran.
  for (Int32 id : {kTagRelaxEnabled, kTagUnwrap + 1, 0}) {
    host::DescriptionCommandData command{host::DescId(id)};
    EXPECT_TRUE(TagNode(obj)->Message(host::kMsgDescriptionCommand, &command));
  }
  EXPECT_EQ(Records(*obj), before);
  EXPECT_EQ(doc->GetUndoCount(), 0);

  host::DescriptionCommandData button{host::DescId(kTagUnwrap)};
  EXPECT_TRUE(TagNode(obj)->Message(host::kMsgDescriptionCommand, &button));
  EXPECT_NE(Records(*obj), before);
  EXPECT_EQ(doc->GetUndoCount(), 1);
}

TEST_F(SeamTagTest, SeamEdgeRecordsTakeTheSidesPointsAndPassOverMissingPolygons) {
  // Quad 0 and triangle 1 (c == d) sharing points 1 and 2.
  support::Mesh mesh;
  mesh.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
  mesh.polygons = {{0, 1, 2, 3}, {1, 4, 2, 2}};
  auto obj = host::PolygonObject::Create(mesh.points, mesh.polygons);
  host::Neighbor neighbor;
  ASSERT_TRUE(obj->InitNeighbor(neighbor));
  // An index is 4 * polygon + side. 1 and 3 are sides of the quad, 4 and 6 sides of the triangle;
  // 8 and 11 would belong to polygon 2, which does not exist, and -3 to none, so those three give
  // no record. Side 2 of the triangle runs from point 2 to point 2 and still gets a record. The
  // records keep the order of the indices.
  const auto records = MakeSeamEdgeRecords(obj->GetPolygonR(), neighbor, {1, 4, 6, 8, 11, -3, 3});
  const host::PolyInfo* quad = neighbor.GetPolyInfo(0);
  const host::PolyInfo* tri = neighbor.GetPolyInfo(1);
  EXPECT_EQ(records, (std::vector<SeamEdgeRecord>{
                         {1, 2, quad->edge[1]}, {1, 4, tri->edge[0]}, {2, 2, tri->edge[2]}, {3, 0, quad->edge[3]}}));
  // The triangle's side 3 runs from point 2 back to point 1, the same edge as the quad's side 1,
  // so both polygons name it by one neighbor index.
  EXPECT_EQ(quad->edge[1], tri->edge[3]);
}

// Six quads in a row with islands key 3 = {0}, key 1 = {1, 2}, key 2 = {3, 4}; polygon 5 is in none.
// The edge between polygons 2 and 3 stays a seam.
TEST_F(SeamTagTest, MergeGroupsFollowTheRecordsAndTheRegionsPolygonOrder) {
  const support::Mesh grid = support::Grid(6, 1);
  auto obj = host::PolygonObject::Create(grid.points, grid.polygons);
  host::Neighbor neighbor;
  ASSERT_TRUE(obj->InitNeighbor(neighbor));
  IslandMgr mgr(obj.get());
  // Keys are handed out in the order of these calls, so polygon 0, added last, gets key 3. Key
  // order and polygon order thus differ, which lets the cases below tell them apart.
  mgr.AddIsland(Int32List({1, 2}));
  mgr.AddIsland(Int32List({3, 4}));
  mgr.AddIsland(Int32List({0}));
  auto records = [&](const std::vector<Int32>& leftPolygons) {
    std::vector<Int32> edges;
    for (Int32 p : leftPolygons) edges.push_back(host::EdgeIndex(p, 1));  // the side towards p + 1
    return MakeSeamEdgeRecords(obj->GetPolygonR(), neighbor, edges);
  };
  // This seam splits the row into the regions 0 to 2 and 3 to 5, which no merge may cross.
  mgr.AddSeams(records({2}));

  auto keys = [](const std::vector<Int32List>& groups) {
    std::vector<std::vector<Int32>> out;
    for (const Int32List& g : groups) out.push_back(g.ToVector());
    return out;
  };
  struct Case {
    std::vector<Int32> edgesRightOf;
    std::vector<std::vector<Int32>> groups;
  };
  for (const Case& c : {
           // Regions in the order of the records, not of their polygons; key 0 for polygon 5.
           Case{{4, 0}, {{2, 0}, {3, 1}}},
           // A record whose sides lie in two regions: the lower polygon's region first.
           Case{{2}, {{1, 3}, {2, 0}}},
           // A record whose polygons are covered already adds no region.
           Case{{0, 4, 1}, {{3, 1}, {2, 0}}},
       }) {
    // For {4, 0}, edge 4 starts in polygon 4 and yields keys 2 and 0, then edge 0 starts in
    // polygon 0 and yields 3 and 1. For {2}, the region of polygon 2 is walked from there, so key
    // 1 comes before 3, and the region of polygon 3 follows. For {0, 4, 1}, edge 1 adds nothing
    // because polygons 1 and 2 were reached from edge 0.
    EXPECT_EQ(keys(CollectMergeGroups(neighbor, mgr, records(c.edgesRightOf))), c.groups)
        << ::testing::PrintToString(c.edgesRightOf);
  }
  EXPECT_TRUE(CollectMergeGroups(neighbor, mgr, {}).empty());
}

TEST_F(SeamTagTest, RemovingTheLastSeamLeavesOneIslandAndRelaxesNothing) {
  host::PolygonObject* obj = Grid(10, 10);
  test::StoreIslands(*obj, {GridBlock(10, 0, 5, 0, 10), GridBlock(10, 5, 10, 0, 10)}, ColumnLine(10, 10, 4));
  const auto all = AsSet(GridBlock(10, 0, 10, 0, 10));
  const test::Shape before = UvShape(*obj, all);

  // The first argument holds the edges that became seams, the second those that stopped being
  // seams. With the whole selection passed as removed, no seam is left.
  tag->UpdateSeams({}, obj->GetEdgeSelection().GetIndices());

  EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{1, all}}));
  EXPECT_TRUE(StoredSeams(*obj).empty());
  // Realign moved the layout as a whole; nothing was relaxed.
  EXPECT_NE(UvShape(*obj, all), before);
  EXPECT_TRUE(Similar(before, UvShape(*obj, all)));
}

TEST_F(SeamTagTest, RemovingTheSeamBetweenTwoIslandsMergesIntoTheLargerAndRelaxesIt) {
  host::PolygonObject* obj = Grid(10, 5);
  const std::vector<Int32> inner{host::EdgeIndex(2 * 10 + 2, 0)};  // a seam inside island 2 that cuts nothing
  std::vector<Int32> seams = ColumnLine(10, 5, 7);
  seams.insert(seams.end(), inner.begin(), inner.end());
  // A block's place in the list gives its key, and an empty block uses up a key without storing an
  // island. The islands of 40 and 10 polygons therefore get keys 2 and 5, and the merged island
  // must keep 2, the larger one's key, not the lowest free one.
  test::StoreIslands(*obj, {{}, GridBlock(10, 0, 8, 0, 5), {}, {}, GridBlock(10, 8, 10, 0, 5)}, seams);
  ASSERT_EQ(StoredIslands(*obj).begin()->first, 2);
  ASSERT_EQ(StoredIslands(*obj).rbegin()->first, 5);

  const host::Selection line = test::EdgesWithTwins(*obj, ColumnLine(10, 5, 7));
  obj->SetEdgeSelection(test::EdgesWithTwins(*obj, inner));  // the line deselected, as the user did
  // The inner seam survives, so this is not the case where the last seam goes and relaxing is left
  // out.
  tag->UpdateSeams({}, line.GetIndices());

  const auto all = AsSet(GridBlock(10, 0, 10, 0, 5));
  EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{2, all}}));
  EXPECT_EQ(StoredSeams(*obj), test::NeighborEdges(*obj, inner));
  // The UVs were sheared, so they match the XY shape only if the merged island was relaxed as a
  // whole.
  EXPECT_TRUE(Similar(XyShape(*obj, all), UvShape(*obj, all)));
}

// The block of polygons (1..2, 1..2) of a 10 x 10 grid inside island 1 (columns 0 to 4) is closed off
// by its last edge, the right side of polygon 22 (edge 89) or the left side of polygon 23 (edge 95).
TEST_F(SeamTagTest, ClosingALoopSplitsOffTheSmallerSideWithTheSmallestFreeKey) {
  // These seven edges surround polygons 11, 12, 21 and 22 except for the right side of 22. The
  // loop is open there, so the block still belongs to island 1 until that edge is added.
  const std::vector<Int32> loop{host::EdgeIndex(11, 0), host::EdgeIndex(12, 0), host::EdgeIndex(21, 2),
                                host::EdgeIndex(22, 2), host::EdgeIndex(11, 3), host::EdgeIndex(21, 3),
                                host::EdgeIndex(12, 1)};
  // Edges 89 and 95 are the two sides of one shared edge. Naming either or both must give the same
  // split, and naming both must not split twice.
  for (const std::vector<Int32>& added : {std::vector<Int32>{89}, {95}, {89, 95}}) {
    SCOPED_TRACE(::testing::PrintToString(added));
    host::Application caseApp;
    ASSERT_TRUE(test::RegisterSeamPlugins(caseApp));
    // Grid inserts into the document doc points to, so redirecting it gives every case a scene of
    // its own.
    doc = caseApp.GetActiveDocument();
    doc->SetMode(host::kModeEdges);
    host::PolygonObject* obj = Grid(10, 10);
    std::vector<Int32> seams = ColumnLine(10, 10, 4);
    seams.insert(seams.end(), loop.begin(), loop.end());
    // Keys 1 and 3; key 2 is free.
    test::StoreIslands(*obj, {GridBlock(10, 0, 5, 0, 10), {}, GridBlock(10, 5, 10, 0, 10)}, seams);
    const test::Shape right = UvShape(*obj, AsSet(GridBlock(10, 5, 10, 0, 10)));

    tag->UpdateSeams(added, {});

    const auto block = AsSet(GridBlock(10, 1, 3, 1, 3));
    // The block has 4 polygons and the rest of the left island 46. The larger part keeps key 1 and
    // the block gets the free key 2.
    const auto left = Minus(AsSet(GridBlock(10, 0, 5, 0, 10)), block);
    const auto rightSet = AsSet(GridBlock(10, 5, 10, 0, 10));
    EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{1, left}, {2, block}, {3, rightSet}}));
    // Looked up through edge 89 in every case, since seams are stored by neighbor index and 95
    // shares it.
    EXPECT_TRUE(StoredSeams(*obj).contains(*test::NeighborEdges(*obj, {89}).begin()));
    EXPECT_TRUE(Similar(XyShape(*obj, block), UvShape(*obj, block)));
    EXPECT_TRUE(Similar(XyShape(*obj, left), UvShape(*obj, left)));
    // Island 3 was only moved by Realign.
    EXPECT_TRUE(Similar(right, UvShape(*obj, rightSet)));
    // Still sheared, so this island was not relaxed along with the two that changed.
    EXPECT_FALSE(Similar(XyShape(*obj, rightSet), UvShape(*obj, rightSet)));
    doc->SetActiveObject(nullptr);
  }
}

// The host's UV set is the active object's: the update must not read the other object's UVs.
TEST_F(SeamTagTest, UpdateSeamsOnAnObjectThatIsNotActiveUnwrapsItsOwnUvs) {
  host::PolygonObject* other = Grid(3, 3);
  const auto otherUvs = Records(*other);
  // From here on tag is this grid's tag, while the 3 x 3 grid stays active.
  host::PolygonObject* obj = Grid(10, 5, false);
  std::vector<Int32> seams = ColumnLine(10, 5, 7);
  seams.push_back(host::EdgeIndex(2 * 10 + 2, 0));  // keeps a seam once the line is gone
  test::StoreIslands(*obj, {GridBlock(10, 0, 8, 0, 5), GridBlock(10, 8, 10, 0, 5)}, seams);
  ASSERT_EQ(doc->GetActiveObject(), other);

  obj->SetEdgeSelection(test::EdgesWithTwins(*obj, {seams.back()}));  // the line deselected
  tag->UpdateSeams({}, test::EdgesWithTwins(*obj, ColumnLine(10, 5, 7)).GetIndices());

  const auto all = AsSet(GridBlock(10, 0, 10, 0, 5));
  EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{1, all}}));
  // One record for each of the 10 * 5 polygons; UVs read from the active grid would cover only 9.
  EXPECT_EQ(Records(*obj).size(), 50u);
  EXPECT_TRUE(Similar(XyShape(*obj, all), UvShape(*obj, all)));
  EXPECT_EQ(Records(*other), otherUvs);
  EXPECT_EQ(doc->GetActiveObject(), other);
}

TEST_F(SeamTagTest, UpdateSeamsWhileDisabledChangesNothing) {
  host::PolygonObject* obj = Grid(10, 10);
  test::StoreIslands(*obj, {GridBlock(10, 0, 5, 0, 10), GridBlock(10, 5, 10, 0, 10)}, ColumnLine(10, 10, 4));
  TagNode(obj)->GetDataInstance().SetBool(kTagEnabled, false);
  const host::DataContainer stored = TagNode(obj)->GetDataInstance();
  const auto uvs = Records(*obj);

  // Asks for an added and a removed seam at once, so an update that ignored the enabled flag would
  // show in the stored data.
  tag->UpdateSeams({host::EdgeIndex(55, 0)}, obj->GetEdgeSelection().GetIndices());

  EXPECT_EQ(TagNode(obj)->GetDataInstance(), stored);
  EXPECT_EQ(Records(*obj), uvs);
}

TEST_F(SeamTagTest, FullUpdateWithoutCuttingSeamsStoresOneIslandAndUnwrapsNothing) {
  // The second set is two sides of the center polygon of the 5 x 5 grid. They meet in a corner but
  // enclose nothing, so they are stored as seams and the grid stays one island.
  for (const std::vector<Int32>& seams : {std::vector<Int32>{}, {host::EdgeIndex(12, 0), host::EdgeIndex(12, 1)}}) {
    host::PolygonObject* obj = Grid(5, 5);
    obj->SetEdgeSelection(test::EdgesWithTwins(*obj, seams));
    const auto uvs = Records(*obj);
    tag->FullUpdate();
    EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{1, AsSet(GridBlock(5, 0, 5, 0, 5))}}));
    EXPECT_EQ(StoredSeams(*obj), test::NeighborEdges(*obj, seams));
    EXPECT_EQ(Records(*obj), uvs);
  }
}

TEST_F(SeamTagTest, FullUpdateBuildsAndUnwrapsAllIslandsOnAnInactiveObject) {
  host::PolygonObject* other = test::InsertObject(*doc, support::Grid(1, 1));
  doc->SetActiveObject(other);
  host::PolygonObject* obj = Grid(10, 10, false);
  // FullUpdate takes its seams from the edge selection, so the line has to be selected before the
  // call.
  obj->SetEdgeSelection(test::EdgesWithTwins(*obj, ColumnLine(10, 10, 3)));
  app.ClearPostedEvents();

  tag->FullUpdate();

  const auto small = AsSet(GridBlock(10, 0, 4, 0, 10));
  const auto large = AsSet(GridBlock(10, 4, 10, 0, 10));
  // Keys follow size, not position: the 60 polygon island gets key 1 although polygon 0 lies in
  // the one with 40.
  EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{1, large}, {2, small}}));
  EXPECT_TRUE(Similar(XyShape(*obj, small), UvShape(*obj, small)));
  EXPECT_TRUE(Similar(XyShape(*obj, large), UvShape(*obj, large)));
  EXPECT_EQ(doc->GetActiveObject(), other);
  // A full update opens no undo step of its own, unlike the unwrap command.
  EXPECT_EQ(doc->GetUndoCount(), 0);
  EXPECT_TRUE(app.GetPostedEvents().empty());  // the object was not the active one
}

TEST_F(SeamTagTest, FullUpdateOnANonPolygonObjectDoesNothing) {
  host::BaseObject* null = doc->InsertObject(std::make_unique<host::BaseObject>());
  host::BaseTag* node = null->InsertTag(app.GetPlugins().AllocTag(kSeamTagId));
  dynamic_cast<PlenvoraTag*>(node->GetNodeData(0))->FullUpdate();
  EXPECT_FALSE(node->GetDataInstance().Contains(kTagIslandData));
}

TEST_F(SeamTagTest, UnwrapCommandRelaxesWithRelaxOffAsOneUndoStep) {
  host::PolygonObject* obj = Grid(10, 10, false);
  test::StoreIslands(*obj, {GridBlock(10, 0, 5, 0, 10), GridBlock(10, 5, 10, 0, 10)}, ColumnLine(10, 10, 4));
  // The option governs relaxing during updates, yet the command must relax regardless and leave
  // the option as it was stored.
  TagNode(obj)->GetDataInstance().SetBool(kTagRelaxEnabled, false);
  const host::DataContainer stored = TagNode(obj)->GetDataInstance();
  const auto uvs = Records(*obj);

  tag->RunUnwrapCommand();

  for (const auto& [key, polygons] : StoredIslands(*obj))
    EXPECT_TRUE(Similar(XyShape(*obj, polygons), UvShape(*obj, polygons))) << key;
  EXPECT_EQ(TagNode(obj)->GetDataInstance(), stored);
  // No object was active before the call, and none may be left active after it.
  EXPECT_EQ(doc->GetActiveObject(), nullptr);
  ASSERT_EQ(doc->GetUndoCount(), 1);
  // One undo has to bring back every island's UVs, so the whole command must sit in a single step.
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(Records(*obj), uvs);
}

TEST_F(SeamTagTest, UnwrapCommandWithoutStoredIslandsStillRealigns) {
  host::PolygonObject* obj = Grid(6, 6);
  const auto all = AsSet(GridBlock(6, 0, 6, 0, 6));
  const test::Shape before = UvShape(*obj, all);

  // With no islands stored there is nothing to relax, but the layout is still packed and still
  // makes an undo step. The command does not build the missing island data.
  tag->RunUnwrapCommand();

  EXPECT_NE(UvShape(*obj, all), before);
  EXPECT_TRUE(Similar(before, UvShape(*obj, all)));  // packed, not relaxed
  EXPECT_FALSE(TagNode(obj)->GetDataInstance().Contains(kTagIslandData));
  EXPECT_EQ(doc->GetUndoCount(), 1);
}

}  // namespace
}  // namespace plenvora
