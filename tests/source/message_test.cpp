#include "source/message.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "source/plenvoraids.h"
#include "tests/source/seamtestsupport.h"

namespace plenvora {
namespace {

using host::Int32;
using test::GridBlock;
using test::StoredIslands;
using test::StoredSeams;

// Stands in for the seam tool: records the message types it gets.
class RecordingTool : public host::ToolData {
 public:
  explicit RecordingTool(std::vector<Int32>& messages) : messages_(messages) {}
  bool Message(host::Document*, host::DataContainer&, Int32 type, void*) override {
    messages_.push_back(type);
    return true;
  }

 private:
  std::vector<Int32>& messages_;
};

constexpr Int32 kLiveSelection = 200000083;

// A 6 x 6 grid cut into two islands by the line between columns 2 and 3, with its seam tag
// up to date; the watcher under test is a local instance.
class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::RegisterSeamPlugins(app));
    ASSERT_TRUE(app.GetPlugins().RegisterTool(kSeamToolId, "seam tool", 0, nullptr, "",
                                              std::make_unique<RecordingTool>(toolMessages)));
    doc->SetMode(host::kModeEdges);
    doc->SetActiveToolId(kLiveSelection);
    obj = Tagged();
    doc->SetActiveObject(obj);
  }

  host::PolygonObject* Tagged() {
    host::PolygonObject* o = test::InsertObject(*doc, support::Grid(6, 6));
    std::vector<Int32> line;
    for (int j = 0; j < 6; ++j) line.push_back(host::EdgeIndex(j * 6 + 2, 1));
    o->SetEdgeSelection(test::EdgesWithTwins(*o, line));
    test::AttachSeamTag(app, *o)->FullUpdate();
    return o;
  }
  void Send() { EXPECT_TRUE(watcher.CoreMessage(host::kMsgDocumentChanged, host::DataContainer(604))); }
  static void Select(host::PolygonObject* o, std::initializer_list<Int32> on, std::initializer_list<Int32> off = {}) {
    host::Selection edges = o->GetEdgeSelection();
    for (Int32 e : on) edges.Select(e);
    for (Int32 e : off) edges.Deselect(e);
    o->SetEdgeSelection(edges);
  }
  std::set<Int32> With(host::PolygonObject* o, std::set<Int32> seams, std::initializer_list<Int32> edges) {
    for (Int32 n : test::NeighborEdges(*o, edges)) seams.insert(n);
    return seams;
  }
  size_t ChangeEvents() const {
    return static_cast<size_t>(std::count(app.GetPostedEvents().begin(), app.GetPostedEvents().end(),
                                          host::Application::SpecialEvent{kPluginChangeEvent, 0, 0}));
  }

  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  host::PolygonObject* obj = nullptr;
  std::vector<Int32> toolMessages;
  PlenvoraMessage watcher;
};

TEST_F(WatcherTest, SelectedAndDeselectedEdgesReachTheSeamTag) {
  Send();  // the object is new to the watcher: its selection becomes the reference
  const std::set<Int32> seams = StoredSeams(*obj);
  ASSERT_EQ(seams.size(), 6u);

  const Int32 inner = host::EdgeIndex(3 * 6 + 4, 0);
  Select(obj, {inner});
  Send();
  EXPECT_EQ(StoredSeams(*obj), With(obj, seams, {inner}));
  EXPECT_EQ(StoredIslands(*obj).size(), 2u);

  // Deselecting the inner edge and both sides of the line's lowest edge joins the islands.
  Select(obj, {}, {inner, host::EdgeIndex(2, 1), host::EdgeIndex(3, 3)});
  Send();
  std::set<Int32> expected = seams;
  expected.erase(*test::NeighborEdges(*obj, {host::EdgeIndex(2, 1)}).begin());
  EXPECT_EQ(StoredSeams(*obj), expected);
  const std::vector<Int32> all = GridBlock(6, 0, 6, 0, 6);
  EXPECT_EQ(StoredIslands(*obj), (std::map<Int32, std::set<Int32>>{{1, {all.begin(), all.end()}}}));
}

TEST_F(WatcherTest, AnotherActiveObjectBecomesTheReferenceWithoutAnUpdate) {
  doc->SetActiveToolId(kSeamToolId);
  Send();
  host::PolygonObject* other = Tagged();
  const std::set<Int32> otherSeams = StoredSeams(*other);
  const Int32 early = host::EdgeIndex(4 * 6 + 1, 0);
  Select(other, {early});  // changed before it became active: never reported
  app.ClearPostedEvents();
  toolMessages.clear();

  doc->SetActiveObject(other);
  Send();
  EXPECT_EQ(StoredSeams(*other), otherSeams);
  EXPECT_EQ(ChangeEvents(), 1u);
  EXPECT_EQ(toolMessages, std::vector<Int32>{host::kMsgDocumentChanged});

  const Int32 late = host::EdgeIndex(1 * 6 + 4, 0);
  Select(other, {late});
  Send();
  EXPECT_EQ(StoredSeams(*other), With(other, otherSeams, {late}));
  EXPECT_EQ(toolMessages.size(), 1u);

  // Under a watched tool other than the seam tool, the tool hears nothing of a switch.
  doc->SetActiveToolId(kLiveSelection);
  doc->SetActiveObject(obj);
  Send();
  EXPECT_EQ(toolMessages.size(), 1u);
}

TEST_F(WatcherTest, ChangesUnderOtherToolsArriveTogetherWithTheNextWatchedChange) {
  Send();
  const std::set<Int32> seams = StoredSeams(*obj);
  const Int32 first = host::EdgeIndex(1 * 6 + 4, 0);
  const Int32 second = host::EdgeIndex(4 * 6 + 0, 0);
  for (Int32 tool : {0, 1016182}) {
    doc->SetActiveToolId(tool);
    Select(obj, {tool == 0 ? first : second});
    Send();
    EXPECT_EQ(StoredSeams(*obj), seams);
  }
  for (Int32 tool : {200000084, 200000085, 200000086, 1011179, 1011180, 1011192, 1012129, kSeamToolId})
    EXPECT_TRUE(IsWatchedTool(tool)) << tool;
  EXPECT_FALSE(IsWatchedTool(200000087));
  EXPECT_FALSE(IsWatchedTool(200000082));

  doc->SetActiveToolId(1012129);
  Send();
  EXPECT_EQ(StoredSeams(*obj), With(obj, seams, {first, second}));
}

TEST_F(WatcherTest, WithoutASeamTagTheCopyStillFollowsTheSelection) {
  host::PolygonObject* bare = test::InsertObject(*doc, support::Grid(6, 6));
  doc->SetActiveObject(bare);
  Send();
  const Int32 before = host::EdgeIndex(8, 0);
  Select(bare, {before});
  Send();

  // A tag added now without island data hears only what changes from here on.
  test::AttachSeamTag(app, *bare);
  const Int32 after = host::EdgeIndex(20, 1);
  Select(bare, {after});
  Send();
  EXPECT_EQ(StoredSeams(*bare), test::NeighborEdges(*bare, {after}));
}

TEST_F(WatcherTest, WithoutAnActivePolygonObjectEveryChangePostsTheChangeEvent) {
  Send();
  doc->SetActiveObject(doc->InsertObject(std::make_unique<host::BaseObject>()));
  app.ClearPostedEvents();
  Send();
  doc->SetActiveObject(nullptr);
  Send();
  Send();
  EXPECT_EQ(ChangeEvents(), 3u);

  // Back on the object it is new again: no update even though nothing was compared meanwhile.
  const std::set<Int32> seams = StoredSeams(*obj);
  Select(obj, {host::EdgeIndex(9, 0)});
  doc->SetActiveObject(obj);
  Send();
  EXPECT_EQ(StoredSeams(*obj), seams);
  EXPECT_TRUE(watcher.CoreMessage(1038468, host::DataContainer()));
}

}  // namespace
}  // namespace plenvora
