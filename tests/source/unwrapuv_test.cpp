/*
 * Runs UnwrapUV on small meshes and checks the UV records, console lines and posted events it
 * leaves behind. Insert makes an object active and points uvw at its tag; a test then calls Init
 * and Relax, and Run adds Realign. The engine decides about its change event when it is destroyed,
 * so tests keep it in an inner block and look at the events after that block. With no active
 * object there is no UV set, which leaves the plain pre-projection to be examined.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "host/uv/uvset.h"
#include "source/plenvoraids.h"
#include "source/unwrapuv.h"
#include "tests/support/meshes.h"

namespace plenvora {
namespace {

using host::Int32;
using host::UvwRecord;

// The seam tag's parameters as a new tag has them.
host::DataContainer TagDefaults() {
  host::DataContainer c;
  c.SetBool(kTagEnabled, true);
  c.SetBool(kTagShowIslands, true);
  c.SetBool(kTagRelaxEnabled, true);
  c.SetInt32(kTagReserved, 0);
  c.SetInt32(kTagRelaxMethod, 0);
  c.SetBool(kTagStretchToFit, false);
  c.SetBool(kTagEqualizeIslands, true);
  c.SetFloat(kTagIslandSpacing, 0.02);
  return c;
}

// The end is excluded, so ranges that share a bound split the polygons without overlap: Range(0,
// 4) is 0, 1, 2, 3.
std::vector<Int32> Range(Int32 first, Int32 end) {
  std::vector<Int32> v;
  for (Int32 i = first; i < end; ++i) v.push_back(i);
  return v;
}

// The uvw pointer follows the latest Insert, so after two inserts Records() reads the second
// object's tag. The tag itself belongs to its object.
class UnwrapTest : public ::testing::Test {
 protected:
  // Inserts the mesh as the active polygon object, with a UVW tag of `uvwCount` records (-1: one per polygon).
  host::PolygonObject* Insert(const support::Mesh& mesh, Int32 uvwCount = -1) {
    std::string error;
    auto made = host::PolygonObject::Create(mesh.points, mesh.polygons, &error);
    EXPECT_NE(made, nullptr) << error;
    auto* object = static_cast<host::PolygonObject*>(doc->InsertObject(std::move(made)));
    uvw = static_cast<host::UvwTag*>(
        object->InsertTag(std::make_unique<host::UvwTag>(uvwCount < 0 ? object->GetPolygonCount() : uvwCount)));
    // Relax needs a suitable mode, and the UV set needs an active object. Tests that want either
    // condition broken change it after this call.
    doc->SetActiveObject(object);
    doc->SetMode(host::kModePolygons);
    return object;
  }

  // Returns a copy, so a snapshot taken before a run stays as it was while the engine writes to
  // the tag.
  std::vector<UvwRecord> Records() const { return {uvw->GetDataR(), uvw->GetDataR() + uvw->GetDataCount()}; }

  // One full run as the seam tag makes it.
  void Run(host::PolygonObject* object, const IslandPolygonLists& islands, const host::DataContainer& tag) {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax(islands);
    // The UV set is fetched after Relax, so Realign packs the relaxed layout. The engine ends with
    // this function, so callers also see the effects of its destruction.
    engine.Realign(host::FetchUvSet(doc, host::kUvSetAll));
  }

  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  host::UvwTag* uvw = nullptr;
};

TEST_F(UnwrapTest, SettingsComeFromTheTagWithDefaultsForMissingEntries) {
  UnwrapUV engine;
  EXPECT_EQ(engine.GetSettings().relaxIterations, 0);
  // A null container leaves relaxing off, as does the empty one below; the empty one, however,
  // sets 10 iterations.
  engine.LoadSettings(nullptr);
  EXPECT_FALSE(engine.GetSettings().relaxEnabled);

  host::DataContainer empty;
  engine.LoadSettings(&empty);
  const UnwrapSettings& s = engine.GetSettings();
  EXPECT_FALSE(s.relaxEnabled);
  EXPECT_EQ(s.relaxMethod, 0);
  EXPECT_EQ(s.relaxIterations, 10);
  EXPECT_FALSE(s.stretchToFit);
  // Missing entries do not take a new tag's values: equalizing is off here but on in TagDefaults.
  EXPECT_FALSE(s.equalizeIslands);
  EXPECT_EQ(s.islandSpacing, 0.0);

  host::DataContainer tag = TagDefaults();
  tag.SetBool(kTagRelaxEnabled, false);
  tag.SetInt32(kTagRelaxMethod, 2);
  tag.SetFloat(kTagIslandSpacing, 0.05);
  UnwrapUV forced;
  // The last argument turns relaxing on although the tag says off; the other settings still come
  // from the tag. No object is needed for reading them.
  forced.Init(doc, nullptr, &tag, true);
  EXPECT_TRUE(forced.GetSettings().relaxEnabled);
  EXPECT_EQ(forced.GetSettings().relaxMethod, 2);
  EXPECT_TRUE(forced.GetSettings().equalizeIslands);
  EXPECT_EQ(forced.GetSettings().islandSpacing, 0.05);
}

// Each command's settings container, entry by entry in the order entered: id, type and value as
// text (pointers as "ptr" when they name the given selection).
TEST(UnwrapCommandSettingsTest, RelaxAndRealignEntriesInOrder) {
  auto describe = [](const host::DataContainer& c, const void* pointer) {
    std::string out;
    for (const host::DataEntry& e : c) {
      out += std::to_string(e.GetId()) + ":";
      switch (e.GetType()) {
        case host::DataType::Bool:
          out += e.GetBool() ? "bool true" : "bool false";
          break;
        case host::DataType::Int32:
          out += "int " + std::to_string(e.GetInt32());
          break;
        case host::DataType::Float:
          out += "float " + std::to_string(e.GetFloat());
          break;
        case host::DataType::Pointer:
          // An address differs from run to run, so the text records whether it is the expected
          // one.
          out += e.GetPointer() == pointer ? "ptr" : "other ptr";
          break;
        default:
          out += "?";
          break;
      }
      out += " ";
    }
    return out;
  };
  UnwrapSettings s;
  s.relaxMethod = 2;
  s.relaxIterations = 10;
  s.stretchToFit = true;
  s.equalizeIslands = false;
  s.islandSpacing = 0.03;
  const host::Selection seams;
  // Relax method 2 appears under 1024 and the 10 iterations under 1014. The loop follows the
  // container's own order, so a reordered entry fails as well.
  EXPECT_EQ(describe(MakeRelaxCommandSettings(s, &seams), &seams),
            "1013:bool true 1022:ptr 1011:bool false 1010:bool false 1024:int 2 1014:int 10 ");
  EXPECT_EQ(describe(MakeRealignCommandSettings(s), nullptr),
            "1000:bool false 1001:bool true 1002:float 0.500000 1007:int 0 1003:float 0.030000 1008:bool false "
            "1006:bool true ");
  // Flipping both flags changes entries 1001 and 1008 and leaves the rest alone.
  s.stretchToFit = false;
  s.equalizeIslands = true;
  EXPECT_EQ(describe(MakeRealignCommandSettings(s), nullptr),
            "1000:bool false 1001:bool false 1002:float 0.500000 1007:int 0 1003:float 0.030000 1008:bool true "
            "1006:bool true ");
}

TEST_F(UnwrapTest, GuardsLeaveTheUvsAndPostNothing) {
  struct Case {
    const char* name;
    bool relax;
    Int32 mode;
    bool removeUvw;
  };
  // Each case breaks one condition and keeps the others, so a failure points at a single guard.
  for (const Case& c :
       {Case{"relax off", false, host::kModePolygons, false}, Case{"model mode", true, host::kModeModel, false},
        Case{"no UVW tag", true, host::kModeEdges, true}}) {
    host::PolygonObject* object = Insert(support::Grid(2, 2));
    doc->SetMode(c.mode);
    std::unique_ptr<host::BaseTag> removed;
    // The removed tag must stay owned here, because Records() still reads it through uvw after the
    // engine has gone.
    if (c.removeUvw) removed = object->RemoveTag(uvw);
    const std::vector<UvwRecord> before = Records();
    app.ClearPostedEvents();
    {
      host::DataContainer tag = TagDefaults();
      tag.SetBool(kTagRelaxEnabled, c.relax);
      UnwrapUV engine;
      engine.Init(doc, object, &tag, false);
      engine.Relax({Range(0, 4)});
      EXPECT_FALSE(engine.HasChangedUvs()) << c.name;
    }
    EXPECT_EQ(Records(), before) << c.name;
    EXPECT_TRUE(app.GetPostedEvents().empty()) << c.name;
  }
}

TEST_F(UnwrapTest, PreProjectionMapsTheObjectBoundsOntoTheSquare) {
  // 2 x 1 grid over x 0..2, y 0..1; polygon 1 is no island's and keeps its UVs.
  host::PolygonObject* object = Insert(support::Grid(2, 1, 2.0, 1.0));
  UvwRecord marker;
  marker.a = {7, 7, 7};
  uvw->Set(1, marker);
  doc->SetActiveObject(nullptr);  // no UV set: the pre-projection stays as written
  host::DataContainer tag = TagDefaults();
  {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax({{0}});
    EXPECT_TRUE(engine.HasChangedUvs());
  }
  // The bounds are those of the whole object, including polygon 1, and v is flipped. The point (1,
  // 0) becomes u = 1 / 2 = 0.5 and v = 1 - 0 = 1.
  const host::Polygon& q = object->GetPolygonR()[0];
  for (int k = 0; k < 4; ++k) {
    const host::Vector& p = object->GetPointR()[q[k]];
    EXPECT_DOUBLE_EQ(uvw->Get(0)[k].x, p.x / 2.0) << k;
    EXPECT_DOUBLE_EQ(uvw->Get(0)[k].y, 1.0 - p.y) << k;
  }
  EXPECT_EQ(uvw->Get(1), marker);
}

TEST_F(UnwrapTest, PreProjectionEdgeCases) {
  // Every point at x = 3 and a triangle whose fourth record must keep its value.
  support::Mesh line;
  line.points = {{3, 0, 0}, {3, 1, 0}, {3, 1, 1}};
  line.polygons = {{0, 1, 2, 2}};
  host::PolygonObject* object = Insert(line);
  // Marks the two values the projection must not touch: the fourth corner, which a triangle does
  // not use, and the z of a corner that is written.
  UvwRecord r;
  r.d = {0.9, 0.8, 0.7};
  r.a.z = 0.3;
  uvw->Set(0, r);
  doc->SetActiveObject(nullptr);
  host::DataContainer tag = TagDefaults();
  {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax({{0}, {}, {5, -1}});  // an empty island and indices the mesh does not have
  }
  UvwRecord got = uvw->Get(0);
  // The width in x is 0, so u cannot be scaled and becomes the middle, 0.5. In y the range is
  // 0..1, so point a at 0 gets v = 1 and b at 1 gets v = 0.
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(got[k].x, 0.5);
  EXPECT_DOUBLE_EQ(got.a.y, 1.0);
  EXPECT_DOUBLE_EQ(got.b.y, 0.0);
  EXPECT_DOUBLE_EQ(got.a.z, 0.3);
  EXPECT_EQ(got.d, r.d);

  // An object lying wholly beyond the +100000 sentinel: min x is the sentinel, u falls near 1.
  support::Mesh far = support::Grid(1, 1);
  for (host::Vector& p : far.points) p.x += 200000.0;
  object = Insert(far);
  doc->SetActiveObject(nullptr);
  {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax({{0}});
  }
  // For a grid 1 wide, u at its left side is (200000 - 100000) / (200001 - 100000), about 0.99999,
  // just within the tolerance of 1.
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(uvw->Get(0)[k].x, 1.0, 1e-5);
}

TEST_F(UnwrapTest, EmptyIslandListStillFetchesCopiesBackAndPostsTheChange) {
  host::PolygonObject* object = Insert(support::Grid(2, 2));
  const std::vector<UvwRecord> before = Records();
  host::DataContainer tag = TagDefaults();
  app.ClearPostedEvents();
  {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax({});
    // With no island to relax the run still counts as a change, unlike a run stopped by a guard,
    // and the copy back leaves the records exactly equal.
    EXPECT_TRUE(engine.HasChangedUvs());
    EXPECT_EQ(Records(), before);
  }
  ASSERT_EQ(app.GetPostedEvents().size(), 1u);
  EXPECT_EQ(app.GetPostedEvents()[0].id, kPluginChangeEvent);
}

TEST_F(UnwrapTest, AFailingIslandIsReportedAndTheOthersAreStillRelaxed) {
  // Island 1 and 3: hemispheres (the projection along z squeezes them); island 2: a grid folded
  // flat onto a line, with no area to flatten.
  support::Mesh mesh = support::Hemisphere(12, 6);
  // Append returns the index of the first polygon it added, which gives the bounds between
  // islands. This grid has width 0 in x, so its polygons have no area.
  const Int32 cubeFirst = support::Append(mesh, support::Grid(2, 2, 0.0, 1.0), {4, 0, 0});
  const Int32 thirdFirst = support::Append(mesh, support::Hemisphere(12, 6), {8, 0, 0});
  host::PolygonObject* object = Insert(mesh);
  const IslandPolygonLists islands = {Range(0, cubeFirst), Range(cubeFirst, thirdFirst),
                                      Range(thirdFirst, object->GetPolygonCount())};

  // The pre-projection alone, for comparison.
  host::DataContainer tag = TagDefaults();
  // Without an active object the run stops at the projection, which serves as the baseline. The
  // second run projects again from the points, so it starts from the same UVs.
  doc->SetActiveObject(nullptr);
  {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax(islands);
  }
  const std::vector<UvwRecord> projected = Records();
  // Drops what the baseline run may have printed, so the exact comparison below covers the second
  // run alone.
  app.ClearConsole();

  doc->SetActiveObject(object);
  {
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax(islands);
  }
  // One line for three islands: the failure is reported once, and island 3 is still reached after
  // it.
  EXPECT_EQ(app.GetConsole(), std::vector<std::string>{"Failed CallUVCommand for Relax"});
  auto changed = [&](Int32 first, Int32 end) {
    for (Int32 i = first; i < end; ++i)
      if (!(uvw->Get(i) == projected[static_cast<size_t>(i)])) return true;
    return false;
  };
  EXPECT_TRUE(changed(0, cubeFirst));
  // The failed island keeps its projected UVs exactly.
  EXPECT_FALSE(changed(cubeFirst, thirdFirst));
  EXPECT_TRUE(changed(thirdFirst, object->GetPolygonCount()));
}

TEST_F(UnwrapTest, AFullRunPacksEveryIslandIntoTheSquare) {
  support::Mesh mesh = support::Hemisphere(16, 8);
  const Int32 second = support::Append(mesh, support::Grid(4, 4), {3, 0, 0});
  host::PolygonObject* object = Insert(mesh);
  Run(object, {Range(0, second), Range(second, object->GetPolygonCount())}, TagDefaults());
  for (const UvwRecord& r : Records()) {
    // A NaN fails these checks too, since comparisons with it are false.
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(r[k].x, 0.0);
      EXPECT_LE(r[k].x, 1.0);
      EXPECT_GE(r[k].y, 0.0);
      EXPECT_LE(r[k].y, 1.0);
    }
  }
  // An empty console shows that no island failed to relax, which the range checks alone would not
  // reveal.
  EXPECT_TRUE(app.GetConsole().empty());
}

TEST_F(UnwrapTest, ATagOfAnotherLengthIsCopiedWithinBothCounts) {
  for (Int32 count : {2, 9}) {  // shorter and longer than the 4 polygons
    host::PolygonObject* object = Insert(support::Grid(2, 2), count);
    UvwRecord marker;
    marker.a = {5, 5, 5};
    // With 9 records and 4 polygons, record 8 belongs to no polygon, so the run must leave it
    // alone.
    if (count > 4) uvw->Set(count - 1, marker);
    Run(object, {Range(0, 4)}, TagDefaults());
    EXPECT_EQ(uvw->GetDataCount(), count);
    if (count > 4) {
      EXPECT_EQ(uvw->Get(count - 1), marker);
    }
    // The shorter count sets the limit: records 0 and 1 for a tag of 2, records 0 to 3 for a tag
    // of 9.
    for (Int32 i = 0; i < std::min(count, 4); ++i) EXPECT_TRUE(std::isfinite(uvw->Get(i).a.x));
  }
}

TEST_F(UnwrapTest, NoChangeEventWhenTheObjectIsNoLongerActive) {
  host::PolygonObject* object = Insert(support::Grid(2, 2));
  host::PolygonObject* other = Insert(support::Grid(1, 1));
  // The second Insert made the other object active, so this one has to be made active again before
  // the run.
  doc->SetActiveObject(object);
  app.ClearPostedEvents();
  {
    host::DataContainer tag = TagDefaults();
    UnwrapUV engine;
    engine.Init(doc, object, &tag, false);
    engine.Relax({Range(0, 4)});
    // The UVs did change, so the missing event comes from the switch of active object before the
    // engine is destroyed.
    EXPECT_TRUE(engine.HasChangedUvs());
    doc->SetActiveObject(other);  // as a caller restores the previously active object
  }
  EXPECT_TRUE(app.GetPostedEvents().empty());
}

}  // namespace
}  // namespace plenvora
