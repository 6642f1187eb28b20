/*
 * Checks the host's scene model piece by piece: building polygon objects, their change counters,
 * tags, the active objects of a document, and the way free functions reach an Application. Objects
 * and tags are built as unique_ptrs and handed to a document or object, and the tests go on with
 * the raw pointers that the insert calls return. Those pointers stay usable only while the owner,
 * or the unique_ptr a removal returns, is alive. Document tests therefore create an Application
 * first and take its active document.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

// Passes no error string, so a refused mesh would show up only as a null pointer. The grid has nx
// * ny polygons.
std::unique_ptr<PolygonObject> MakeGrid(int nx, int ny) {
  support::Mesh mesh = support::Grid(nx, ny);
  return PolygonObject::Create(mesh.points, mesh.polygons);
}

TEST(PolygonObjectTest, CreationRefusesBadDataWithReason) {
  struct Case {
    const char* name;
    std::vector<Vector> points;
    std::vector<Polygon> polygons;
    const char* reasonPart;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each case has three points, so valid indices are 0 to 2. A triangle repeats its third index as
  // the fourth, which is why the bad index 3 appears twice in the first case.
  const std::vector<Case> cases = {
      {"index beyond points", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 3, 3}}, "polygon 0 refers to point 3"},
      {"negative index", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, -1, 2, 2}}, "refers to point -1"},
      {"NaN coordinate", {{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}}, {{0, 1, 2, 2}}, "point 1"},
      {"infinite coordinate", {{0, 0, 0}, {1, 0, 0}, {1, inf, 0}}, {{0, 1, 2, 2}}, "point 2"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(PolygonObject::Create(c.points, c.polygons, &error), nullptr) << c.name;
    // Only a part of the message is compared, enough to prove that it names the offending polygon
    // or point.
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.name << ": " << error;
  }
  // Degenerate but well-formed polygons are accepted: the host leaves them to the tools.
  std::string error;
  auto object = PolygonObject::Create({{0, 0, 0}, {1, 0, 0}}, {{0, 0, 1, 1}}, &error);
  ASSERT_NE(object, nullptr) << error;
  EXPECT_EQ(object->GetPolygonCount(), 1);
}

TEST(PolygonObjectTest, SelectionChangesBumpTheSelectionCountAndTheChangeCount) {
  auto object = MakeGrid(2, 2);
  const Int32 select = object->GetDirty(kDirtySelect);
  const Int32 change = object->GetChangeCount(2);
  Selection edges;
  // An edge is numbered 4 * polygon + side, so side 2 of polygon 1 is edge 6, the index tested
  // below.
  edges.Select(EdgeIndex(1, 2));
  object->SetEdgeSelection(edges);
  EXPECT_EQ(object->GetDirty(kDirtySelect), select + 1);
  EXPECT_EQ(object->GetChangeCount(2), change + 1);
  EXPECT_TRUE(object->GetEdgeSelection().IsSelected(6));

  object->GetPointW()[0].z = 1.0;  // a data change moves the second count only
  EXPECT_EQ(object->GetDirty(kDirtySelect), select + 1);
  EXPECT_EQ(object->GetChangeCount(2), change + 2);
  // The argument picks a separate counter: the two edits that moved counter 2 leave counter 1 at
  // zero.
  EXPECT_EQ(object->GetChangeCount(1), 0);
}

TEST(PolygonObjectTest, IdentitiesDifferAndTypesAreTested) {
  auto a = MakeGrid(1, 1);
  auto b = MakeGrid(1, 1);
  BaseObject null;
  EXPECT_NE(a->GetIdentity(), 0u);
  EXPECT_NE(a->GetIdentity(), b->GetIdentity());
  EXPECT_TRUE(a->IsInstanceOf(kObjectPolygon));
  EXPECT_FALSE(null.IsInstanceOf(kObjectPolygon));
  // The conversion yields null for an object of another type, so callers can test the type and
  // convert in one step.
  EXPECT_EQ(ToPolygonObject(&null), nullptr);
  EXPECT_EQ(ToPolygonObject(a.get()), a.get());
}

TEST(TagTest, FirstTagOfATypeAndTheTagsObjectAndDocument) {
  Application app;
  Document* doc = app.GetActiveDocument();
  auto* object = static_cast<PolygonObject*>(doc->InsertObject(MakeGrid(2, 1)));
  object->InsertTag(std::make_unique<BaseTag>(1038546));
  auto* uvw = static_cast<UvwTag*>(object->InsertTag(std::make_unique<UvwTag>(object->GetPolygonCount())));
  auto* second = object->InsertTag(std::make_unique<BaseTag>(1038546));
  EXPECT_EQ(object->GetFirstTag(kTagUvw), uvw);
  // Two tags share this type, and the search must stop at the one inserted earlier.
  EXPECT_NE(object->GetFirstTag(1038546), second);
  EXPECT_EQ(object->GetFirstTag(1234), nullptr);
  EXPECT_EQ(uvw->GetObject(), object);
  EXPECT_EQ(uvw->GetDocument(), doc);

  UvwRecord r;
  r.b = {0.25, 0.5, 0.0};
  EXPECT_TRUE(uvw->Set(1, r));
  // The tag was sized for the two polygons of the 2 x 1 grid, so only records 0 and 1 exist.
  // Writes outside that range are refused, and a read outside it gives a default record.
  EXPECT_FALSE(uvw->Set(2, r));
  EXPECT_FALSE(uvw->Set(-1, r));
  EXPECT_EQ(uvw->Get(1), r);
  EXPECT_EQ(uvw->Get(7), UvwRecord{});

  // Removal hands ownership back and clears the tag's link to its object. The tag lives on in this
  // variable.
  std::unique_ptr<BaseTag> removed = object->RemoveTag(uvw);
  EXPECT_EQ(removed->GetObject(), nullptr);
  EXPECT_EQ(object->GetFirstTag(kTagUvw), nullptr);
}

TEST(DocumentTest, ActiveObjectFollowsInsertAndRemove) {
  Application app;
  Document* doc = app.GetActiveDocument();
  BaseObject* a = doc->InsertObject(MakeGrid(1, 1));
  BaseObject* b = doc->InsertObject(std::make_unique<BaseObject>());
  // Setting replaces the active objects while adding extends them, so a stays the first one until
  // it is removed and b takes its place.
  doc->SetActiveObject(a);
  doc->AddActiveObject(b);
  EXPECT_EQ(doc->GetActiveObject(), a);
  EXPECT_EQ(doc->GetActiveObjects().size(), 2u);
  EXPECT_EQ(doc->FindObject(b->GetIdentity()), b);

  auto removed = doc->RemoveObject(a);
  EXPECT_EQ(doc->GetActiveObject(), b);
  EXPECT_EQ(removed->GetDocument(), nullptr);

  BaseObject stranger;
  doc->SetActiveObject(&stranger);  // not in the document
  // Setting an object from outside clears the active object instead of leaving b in place.
  EXPECT_EQ(doc->GetActiveObject(), nullptr);
}

TEST(ApplicationTest, ConsoleAndEventsGoToTheCurrentHost) {
  Print("dropped without a host");
  {
    Application outer;
    {
      // The newest Application becomes the current host. When it is destroyed at the end of this
      // scope, outer takes over again, so neither console sees the other's line.
      Application inner;
      Print("inner line");
      SpecialEventAdd(42, 1, 2);
      EXPECT_EQ(inner.GetConsole(), std::vector<std::string>{"inner line"});
      ASSERT_EQ(inner.GetPostedEvents().size(), 1u);
      EXPECT_EQ(inner.GetPostedEvents()[0], (Application::SpecialEvent{42, 1, 2}));
    }
    Print("outer line");
    EXPECT_EQ(outer.GetConsole(), std::vector<std::string>{"outer line"});
    EXPECT_EQ(GetActiveDocument(), outer.GetActiveDocument());
  }
  EXPECT_EQ(GetActiveDocument(), nullptr);
}

}  // namespace
}  // namespace host
