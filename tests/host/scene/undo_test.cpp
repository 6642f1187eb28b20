/*
 * Exercises a document's undo history: a step opens with StartUndo, takes entries through AddUndo
 * before the edit they cover, closes with EndUndo, and is then walked with DoUndo and DoRedo. The
 * fixture registers a tag, a scene hook and an active tool that write the document messages they
 * receive to one shared log, and builds a polygon object to edit. Tests compare snapshots of that
 * object around an edit and read the log to see who was told, and in what order. The last test
 * counts change messages instead, which needs ProcessEvents to run before each count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

// Points at the running fixture's log, because the plug-in objects are created by the host and
// hold no link to the test. It is null outside SetUp and TearDown, and Log then drops the line.
std::vector<std::string>* gLog = nullptr;
void Log(const std::string& line) {
  if (gLog != nullptr) gLog->push_back(line);
}

// The cast is valid only for kMsgDocumentInfo, so callers check the message type first. A type of
// 1013 from the tag gives "tag 1013".
std::string InfoLine(const std::string& who, void* data) {
  return who + " " + std::to_string(static_cast<DocumentInfoData*>(data)->type);
}

class InfoTag : public TagData {
 public:
  bool Message(BaseNode* node, Int32 type, void* data) override {
    if (type == kMsgDocumentInfo) Log(InfoLine("tag", data));
    return NodeData::Message(node, type, data);
  }
};
std::unique_ptr<NodeData> AllocInfoTag() {
  return std::make_unique<InfoTag>();
}

class InfoHook : public SceneHookData {
 public:
  bool Message(BaseNode* node, Int32 type, void* data) override {
    if (type == kMsgDocumentInfo) Log(InfoLine("hook", data));
    return NodeData::Message(node, type, data);
  }
};
std::unique_ptr<NodeData> AllocInfoHook() {
  return std::make_unique<InfoHook>();
}

class InfoTool : public DescriptionToolData {
 public:
  bool Message(Document*, DataContainer& settings, Int32 type, void* data) override {
    // Adding setting 5 to the line shows that the tool was handed its own initialised settings:
    // the 42 from InitDefaultSettings ends up in "tool 1013 42".
    if (type == kMsgDocumentInfo) Log(InfoLine("tool", data) + " " + std::to_string(settings.GetInt32(5)));
    return true;
  }
  void InitDefaultSettings(Document*, DataContainer& settings) override { settings.SetInt32(5, 42); }
};

// Everything an undo entry of the change kind records, in a comparable form.
struct ObjectSnapshot {
  std::string name;
  Matrix matrix;
  std::vector<Vector> points;
  std::vector<Polygon> polygons;
  // Filled by Snap in a fixed order that tests index into: 0 point, 1 polygon, 2 edge, 3 UV
  // polygon, 4 UV point.
  std::vector<Selection> selections;
  std::vector<DataContainer> tagData;
  std::vector<UvwRecord> uvw;
  // The defaulted comparison covers each member, so a field added here is compared at once, but
  // Snap has to fill it too.
  bool operator==(const ObjectSnapshot&) const = default;
};

// Copies values out of the object, so a later edit or undo leaves the snapshot as it was. Tag data
// is stored in tag order, which makes a reordering of tags with differing data show up as a
// difference. With several UVW tags, the records of the last one would be kept.
ObjectSnapshot Snap(const PolygonObject& object) {
  ObjectSnapshot s;
  s.name = object.GetName();
  s.matrix = object.GetGlobalMatrix();
  s.points.assign(object.GetPointR(), object.GetPointR() + object.GetPointCount());
  s.polygons.assign(object.GetPolygonR(), object.GetPolygonR() + object.GetPolygonCount());
  s.selections = {object.GetPointSelection(), object.GetPolygonSelection(), object.GetEdgeSelection(),
                  object.GetUvPolygonSelection(), object.GetUvPointSelection()};
  for (Int32 i = 0; i < object.GetTagCount(); ++i) {
    s.tagData.push_back(object.GetTag(i)->GetDataInstance());
    if (const UvwTag* uvw = ToUvwTag(object.GetTag(i))) s.uvw = uvw->GetRecords();
  }
  return s;
}

Selection Select(std::initializer_list<Int32> indices) {
  Selection s;
  for (Int32 i : indices) s.Select(i);
  return s;
}

class UndoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before registration so that the plug-in callbacks already have a log; what they write
    // during set-up is cleared at the end.
    gLog = &log;
    ASSERT_TRUE(RegisterTagPlugin(1038546, "Seams", kTagInfoVisible, AllocInfoTag, "", nullptr, 0));
    ASSERT_TRUE(RegisterSceneHookPlugin(1038547, "Hook", 0, AllocInfoHook, 5000, 0));
    ASSERT_TRUE(RegisterToolPlugin(1038468, "Tool", 0, nullptr, "", std::make_unique<InfoTool>()));
    ASSERT_TRUE(app.SetActiveTool(1038468));
    doc = app.GetActiveDocument();
    support::Mesh mesh = support::Grid(2, 2);
    object = static_cast<PolygonObject*>(doc->InsertObject(PolygonObject::Create(mesh.points, mesh.polygons)));
    // Inserted before the UVW tag and expected to stay at index 0, which the change entry test
    // checks.
    seamTag = object->InsertTag(AllocTag(1038546));
    seamTag->GetDataInstance().SetInt32(7, 1);
    // The tag is sized to one record per polygon, so the mesh must be built first.
    uvw = static_cast<UvwTag*>(object->InsertTag(std::make_unique<UvwTag>(object->GetPolygonCount())));
    object->SetEdgeSelection(Select({1, 6}));
    object->SetPointSelection(Select({0}));
    log.clear();
  }
  // Runs before the fixture's members are destroyed, so messages sent while the application shuts
  // down find no log to write to.
  void TearDown() override { gLog = nullptr; }

  // Changes every part a change entry records.
  void ChangeEverything() {
    object->GetPointW()[0] = {5, 5, 5};
    Matrix m;
    m.off = {1, 2, 3};
    object->SetGlobalMatrix(m);
    object->SetName("changed");
    seamTag->GetDataInstance().SetInt32(7, 2);
    // A nested container that did not exist before, so undo has to remove an added entry as well
    // as reset the changed value under 7.
    seamTag->GetDataInstance().SetContainer(2, DataContainer(9));
    UvwRecord r;
    r.c = {0.5, 0.5, 0};
    // Index 3 needs a mesh of at least four polygons.
    uvw->Set(3, r);
    object->SetEdgeSelection(Select({2}));
    object->SetUvPolygonSelection(Select({3}));
  }

  std::vector<std::string> log;
  Application app;
  Document* doc = nullptr;
  PolygonObject* object = nullptr;
  BaseTag* seamTag = nullptr;
  UvwTag* uvw = nullptr;
};

TEST_F(UndoTest, ChangeEntryRestoresTheObjectAndItsTagsBothWays) {
  const ObjectSnapshot before = Snap(*object);
  // Kept to compare addresses after the undo: restoring must write into the existing tag, not
  // replace it or its data object.
  NodeData* tagData = seamTag->GetNodeData();
  EXPECT_TRUE(doc->StartUndo());
  EXPECT_TRUE(doc->StartUndo());  // nested: the step stays open until the outer end
  EXPECT_TRUE(doc->AddUndo(kUndoChange, object));
  EXPECT_TRUE(doc->EndUndo());
  EXPECT_TRUE(doc->IsUndoOpen());
  ChangeEverything();
  EXPECT_TRUE(doc->EndUndo());
  const ObjectSnapshot after = Snap(*object);
  // Guards the checks below: if the edits changed nothing, comparing with the old state after the
  // undo would prove nothing.
  ASSERT_NE(before, after);
  EXPECT_EQ(doc->GetUndoCount(), 1);

  const Int32 selectCount = object->GetDirty(kDirtySelect);
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(Snap(*object), before);
  // The dirty count goes up on undo rather than back to its old value, so code that compares
  // counts notices the restored selection.
  EXPECT_GT(object->GetDirty(kDirtySelect), selectCount);
  // Tags keep their identity, so plug-in data objects stay valid.
  EXPECT_EQ(object->GetTag(0), seamTag);
  EXPECT_EQ(seamTag->GetNodeData(), tagData);
  EXPECT_EQ(log, (std::vector<std::string>{"tag 1013", "hook 1013", "tool 1013 42"}));

  log.clear();
  ASSERT_TRUE(doc->DoRedo());
  EXPECT_EQ(Snap(*object), after);
  EXPECT_EQ(log, (std::vector<std::string>{"tag 1014", "hook 1014", "tool 1014 42"}));
  EXPECT_FALSE(doc->DoRedo());
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(Snap(*object), before);
}

TEST_F(UndoTest, SelectionEntryRestoresOnlySelections) {
  doc->StartUndo();
  doc->AddUndo(kUndoSelection, object);
  doc->EndUndo();
  // The edit comes after EndUndo, yet redo must bring it back. The redo state therefore cannot be
  // what the object held when the step closed.
  ChangeEverything();
  const ObjectSnapshot changed = Snap(*object);
  ASSERT_TRUE(doc->DoUndo());
  ObjectSnapshot expected = changed;
  // Starts from the changed state and puts back only selections: points {0}, edges {1, 6}, and no
  // UV polygons, as SetUp set none. Name, matrix, points and tag data must stay changed.
  expected.selections[0] = Select({0});
  expected.selections[2] = Select({1, 6});
  expected.selections[3] = Selection();
  EXPECT_EQ(Snap(*object), expected);
  ASSERT_TRUE(doc->DoRedo());
  EXPECT_EQ(Snap(*object), changed);
}

TEST_F(UndoTest, TwoEntriesForOneObjectUnwindInOrder) {
  const ObjectSnapshot start = Snap(*object);
  doc->StartUndo();
  doc->AddUndo(kUndoSelection, object);
  // The selection entry holds edges {1, 6} and the change entry holds {9}. Undo has to apply the
  // newest first, giving {9} and then {1, 6}; the other order would end on {9} and fail the
  // comparison with the start.
  object->SetEdgeSelection(Select({9}));
  doc->AddUndo(kUndoChange, object);
  ChangeEverything();
  doc->EndUndo();
  const ObjectSnapshot end = Snap(*object);
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(Snap(*object), start);
  ASSERT_TRUE(doc->DoRedo());
  EXPECT_EQ(Snap(*object), end);
}

TEST_F(UndoTest, HistoryRules) {
  EXPECT_FALSE(doc->AddUndo(kUndoChange, object));  // outside a step
  EXPECT_FALSE(doc->EndUndo());
  EXPECT_FALSE(doc->DoUndo());

  doc->StartUndo();
  EXPECT_FALSE(doc->AddUndo(41, object));  // unknown kind
  // Never inserted into the document, so an entry for it is refused.
  BaseObject stranger;
  EXPECT_FALSE(doc->AddUndo(kUndoChange, &stranger));
  EXPECT_FALSE(doc->DoUndo());  // not while a step is open
  doc->EndUndo();
  EXPECT_EQ(doc->GetUndoCount(), 0);  // an empty step is dropped

  for (Int32 edge : {2, 3}) {
    doc->StartUndo();
    doc->AddUndo(kUndoSelection, object);
    object->SetEdgeSelection(Select({edge}));
    doc->EndUndo();
  }
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(doc->GetRedoCount(), 1);
  doc->StartUndo();  // a new step drops the redo branch
  doc->AddUndo(kUndoSelection, object);
  object->SetEdgeSelection(Select({4}));
  doc->EndUndo();
  EXPECT_EQ(doc->GetRedoCount(), 0);
  EXPECT_FALSE(doc->DoRedo());
  ASSERT_TRUE(doc->DoUndo());
  // The edges went {1, 6}, {2}, {3}, back to {2} by undo, then {4}. The new step recorded {2}, so
  // undoing it returns there and not to the dropped {3}.
  EXPECT_EQ(object->GetEdgeSelection(), Select({2}));
}

// The limit drops the oldest steps; with 0 steps open and close as before, entries are accepted,
// and nothing is kept, the object's state untouched.
TEST_F(UndoTest, UndoLimitKeepsTheNewestSteps) {
  for (Int32 edge : {2, 3, 4}) {
    doc->StartUndo();
    doc->AddUndo(kUndoSelection, object);
    object->SetEdgeSelection(Select({edge}));
    doc->EndUndo();
  }
  // The three steps recorded {1, 6}, {2} and {3}. Dropping the first leaves two undos, to {3} and
  // then {2}, and {1, 6} is out of reach.
  doc->SetUndoLimit(2);  // the first step goes
  EXPECT_EQ(doc->GetUndoCount(), 2);
  ASSERT_TRUE(doc->DoUndo());
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(object->GetEdgeSelection(), Select({2}));
  EXPECT_FALSE(doc->DoUndo());
  ASSERT_TRUE(doc->DoRedo());
  doc->StartUndo();
  doc->AddUndo(kUndoSelection, object);
  object->SetEdgeSelection(Select({5}));
  doc->EndUndo();
  // One step remained after the redo and the new one makes two, which just fits the limit.
  EXPECT_EQ(doc->GetUndoCount(), 2);

  doc->SetUndoLimit(0);
  EXPECT_EQ(doc->GetUndoCount(), 0);
  log.clear();
  const ObjectSnapshot before = Snap(*object);
  EXPECT_TRUE(doc->StartUndo());
  EXPECT_TRUE(doc->AddUndo(kUndoChange, object));
  EXPECT_FALSE(doc->AddUndo(41, object));  // still checked
  ChangeEverything();
  EXPECT_TRUE(doc->IsUndoOpen());
  EXPECT_TRUE(doc->EndUndo());
  EXPECT_EQ(doc->GetUndoCount(), 0);
  EXPECT_FALSE(doc->DoUndo());
  EXPECT_NE(Snap(*object), before);
  // The refused undo must not announce itself to the tag, the hook or the tool.
  EXPECT_TRUE(log.empty());

  doc->SetUndoLimit(-5);  // no limit again
  // A negative limit reads back as -1, whatever negative value was passed.
  EXPECT_EQ(doc->GetUndoLimit(), -1);
  doc->StartUndo();
  doc->AddUndo(kUndoChange, object);
  object->SetName("again");
  doc->EndUndo();
  ASSERT_TRUE(doc->DoUndo());
  // The name goes back to the one set while the limit was 0, since that edit was kept even though
  // its step was not.
  EXPECT_EQ(object->GetName(), "changed");
}

TEST_F(UndoTest, EntriesForRemovedObjectsAreSkipped) {
  BaseObject* other = doc->InsertObject(std::make_unique<BaseObject>());
  doc->StartUndo();
  doc->AddUndo(kUndoChange, other);
  doc->AddUndo(kUndoSelection, object);
  other->SetName("gone soon");
  object->SetEdgeSelection(Select({11}));
  doc->EndUndo();
  // Leaves the step with one entry whose object is gone. The undo must still succeed, restore the
  // other entry, and send one message each to the tag, hook and tool.
  doc->RemoveObject(other);
  ASSERT_TRUE(doc->DoUndo());
  EXPECT_EQ(object->GetEdgeSelection(), Select({1, 6}));
  EXPECT_EQ(log.size(), 3u);
}

}  // namespace
}  // namespace host

namespace host {
namespace {

// Counts the "document changed" core messages the host delivers.
class ChangeCounter : public CoreMessageListener {
 public:
  // Registers itself for its own lifetime, so the application must outlive it; a local in a test
  // body meets this, as the fixture's members are destroyed later.
  explicit ChangeCounter(Application& app) : app_(app) { app_.AddCoreMessageListener(this); }
  ~ChangeCounter() override { app_.RemoveCoreMessageListener(this); }
  bool CoreMessage(Int32 id, const DataContainer&) override {
    if (id == kMsgDocumentChanged) ++count;
    return true;
  }
  Int32 count = 0;

 private:
  Application& app_;
};

TEST_F(UndoTest, SelectionEditsUndoAndRedoTellTheHostTheDocumentChanged) {
  ChangeCounter changes(app);
  // Delivers the messages left over from SetUp, so that the count starts from zero with nothing
  // pending.
  app.ProcessEvents();
  changes.count = 0;
  // Edits of every selection kind, several before the loop runs: one message for them all.
  object->SetEdgeSelection(Select({3}));
  object->SetPointSelection(Select({1}));
  object->SetPolygonSelection(Select({2}));
  app.ProcessEvents();
  EXPECT_EQ(changes.count, 1);

  ASSERT_TRUE(doc->StartUndo());
  ASSERT_TRUE(doc->AddUndo(kUndoSelection, object));
  ASSERT_TRUE(doc->EndUndo());
  object->SetEdgeSelection(Select({5}));
  app.ProcessEvents();
  changes.count = 0;
  ASSERT_TRUE(doc->DoUndo());
  app.ProcessEvents();
  EXPECT_EQ(changes.count, 1);
  EXPECT_TRUE(object->GetEdgeSelection().IsSelected(3));
  ASSERT_TRUE(doc->DoRedo());
  app.ProcessEvents();
  // The count is not reset between undo and redo, so 2 means one message for each.
  EXPECT_EQ(changes.count, 2);
  // Nothing to restore: no change, no message.
  ASSERT_FALSE(doc->DoRedo());
  app.ProcessEvents();
  EXPECT_EQ(changes.count, 2);
}

}  // namespace
}  // namespace host
