// A seam edit through the host from start to end: a seam tag inserted on a tube, edges selected as
// a host selection tool selects them, the event loop, undo and redo, the document file and the
// view the editor renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "host/editor/editor.h"
#include "host/scene/application.h"
#include "host/scene/docfile.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/view/view.h"
#include "source/plenvoraids.h"
#include "tests/source/seamtestsupport.h"

namespace plenvora {
namespace {

using host::Int32;
using Islands = std::map<Int32, std::set<Int32>>;

constexpr int kAround = 16;
constexpr int kRings = 8;
constexpr Int32 kLiveSelection = 200000083;

// Polygons of rings first .. end - 1.
std::set<Int32> Rings(int first, int end) {
  std::set<Int32> polygons;
  for (int p = first * kAround; p < end * kAround; ++p) polygons.insert(p);
  return polygons;
}
// Side 0 of every polygon of ring r: the loop around the tube between rings r - 1 and r.
std::vector<Int32> RingLoop(int r) {
  std::vector<Int32> edges;
  for (int s = 0; s < kAround; ++s) edges.push_back(host::EdgeIndex(r * kAround + s, 0));
  return edges;
}

class SeamFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::RegisterSeamPlugins(app));
    obj = test::InsertObject(*doc, support::Tube(kAround, kRings));
    doc->SetActiveObject(obj);
    doc->SetMode(host::kModeEdges);
    doc->SetActiveToolId(kLiveSelection);
  }

  // What a host selection tool does: the edge selection changes as one undo step, and the host
  // hears that the document changed.
  void SelectAsTool(const std::vector<Int32>& edges) {
    host::Selection selection = obj->GetEdgeSelection();
    for (Int32 e : test::EdgesWithTwins(*obj, edges).GetIndices()) selection.Select(e);
    doc->StartUndo();
    doc->AddUndo(host::kUndoSelection, obj);
    obj->SetEdgeSelection(selection);
    doc->EndUndo();
    host::NotifyDocumentChanged();
    app.ProcessEvents();
  }
  std::map<Int32, test::Shape> Shapes(const Islands& islands) {
    std::map<Int32, test::Shape> shapes;
    for (const auto& [key, polygons] : islands) shapes[key] = test::UvShape(*obj, polygons);
    return shapes;
  }
  bool UvsInUnitSquare() {
    for (const std::complex<double>& uv : test::UvShape(*obj, Rings(0, kRings)))
      if (!(uv.real() >= 0.0 && uv.real() <= 1.0 && uv.imag() >= 0.0 && uv.imag() <= 1.0)) return false;
    return true;
  }

  host::Application app;
  host::Document* doc = app.GetActiveDocument();
  host::PolygonObject* obj = nullptr;
};

TEST_F(SeamFlowTest, SeamEditsThroughTheHost) {
  // A cut along the tube and a loop around it before ring 2, then the seam tag.
  std::vector<Int32> initial = RingLoop(2);
  for (int r = 0; r < kRings; ++r) initial.push_back(host::EdgeIndex(r * kAround, 1));
  obj->SetEdgeSelection(test::EdgesWithTwins(*obj, initial));
  ASSERT_NE(doc->InsertTag(obj, app.GetPlugins().AllocTag(kSeamTagId)), nullptr);
  const Islands two{{1, Rings(2, 8)}, {2, Rings(0, 2)}};
  ASSERT_EQ(test::StoredIslands(*obj), two);
  EXPECT_TRUE(UvsInUnitSquare());
  host::NotifyDocumentChanged();
  app.ProcessEvents();  // the watcher takes the selection as its reference
  const auto twoShapes = Shapes(two);

  // A loop before ring 6 splits island 1; only islands 1 and 3 are unwrapped again.
  app.ClearPostedEvents();
  SelectAsTool(RingLoop(6));
  const Islands three{{1, Rings(2, 6)}, {2, Rings(0, 2)}, {3, Rings(6, 8)}};
  ASSERT_EQ(test::StoredIslands(*obj), three);
  EXPECT_TRUE(test::Similar(twoShapes.at(2), test::UvShape(*obj, three.at(2))));
  const auto* uvw = host::ToUvwTag(obj->GetFirstTag(host::kTagUvw));
  const host::UvwRecord below = uvw->Get(5 * kAround + 3);  // corners c, d lie on the new seam
  const host::UvwRecord above = uvw->Get(6 * kAround + 3);  // corners b, a
  EXPECT_GT(std::abs(below.c.x - above.b.x) + std::abs(below.c.y - above.b.y), 1e-3);  // cut apart in UV
  EXPECT_TRUE(UvsInUnitSquare());
  const auto threeShapes = Shapes(three);
  const host::Application::SpecialEvent change{kPluginChangeEvent, 0, 0};
  EXPECT_NE(std::find(app.GetPostedEvents().begin(), app.GetPostedEvents().end(), change), app.GetPostedEvents().end());

  // Undo brings the selection back; the watcher merges the islands again.
  ASSERT_TRUE(doc->DoUndo());
  host::NotifyDocumentChanged();
  app.ProcessEvents();
  EXPECT_EQ(test::StoredIslands(*obj), two);
  for (const auto& [key, shape] : twoShapes) EXPECT_TRUE(test::Similar(shape, test::UvShape(*obj, two.at(key)))) << key;

  ASSERT_TRUE(doc->DoRedo());
  host::NotifyDocumentChanged();
  app.ProcessEvents();
  EXPECT_EQ(test::StoredIslands(*obj), three);
  for (const auto& [key, shape] : threeShapes)
    EXPECT_TRUE(test::Similar(shape, test::UvShape(*obj, three.at(key)))) << key;

  // The islands persist in the document file.
  std::vector<std::uint8_t> bytes;
  std::string error;
  ASSERT_TRUE(host::WriteDocumentBytes(*doc, bytes, &error)) << error;
  host::Document* loaded = app.AdoptDocument(host::ReadDocumentBytes(bytes, &error));
  ASSERT_NE(loaded, nullptr) << error;
  ASSERT_EQ(loaded->GetObjects().size(), 1u);
  auto* copy = host::ToPolygonObject(loaded->GetObjects()[0].get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(test::StoredIslands(*copy), three);
  EXPECT_EQ(copy->GetEdgeSelection(), obj->GetEdgeSelection());
}

TEST_F(SeamFlowTest, TheViewShowsIslandColoursAndSeams) {
  std::vector<Int32> seams = RingLoop(4);
  for (int r = 0; r < kRings; ++r) seams.push_back(host::EdgeIndex(r * kAround, 1));
  obj->SetEdgeSelection(test::EdgesWithTwins(*obj, seams));
  doc->InsertTag(obj, app.GetPlugins().AllocTag(kSeamTagId));
  ASSERT_EQ(test::StoredIslands(*obj), (Islands{{1, Rings(0, 4)}, {2, Rings(4, 8)}}));

  // Seen from -y with z up: the front of the tube is the segments around 270 degrees.
  host::View view(320, 240);
  host::Matrix camera;
  camera.off = {0.0, -6.0, 0.0};
  camera.v1 = {1.0, 0.0, 0.0};
  camera.v2 = {0.0, 0.0, 1.0};
  camera.v3 = {0.0, 1.0, 0.0};
  ASSERT_TRUE(view.GetCamera().SetMatrix(camera));
  ASSERT_TRUE(view.GetCamera().SetOrthographic(3.0));
  // The editor draws the document: objects shaded, then the scene hooks in the main pass.
  auto render = [&] { host::DrawDocument(*doc, view); };
  auto pixelAt = [&](const host::Vector& world) {
    host::ScreenPoint s;
    view.GetCamera().WorldToScreen(world, s);
    return view.GetImage().Get(static_cast<Int32>(s.x), static_cast<Int32>(s.y));
  };
  auto centre = [&](Int32 polygon) {
    const host::Polygon& p = obj->GetPolygonR()[polygon];
    const host::Vector* pts = obj->GetPointR();
    return (pts[p.a] + pts[p.b] + pts[p.c] + pts[p.d]) * 0.25;
  };
  const host::Vector onSeam = (obj->GetPointR()[4 * kAround + 12] + obj->GetPointR()[4 * kAround + 13]) * 0.5;
  auto isSeam = [](host::Rgba p) { return p.r < 60 && p.g > 240 && p.b < 60; };

  doc->SetMode(host::kModePolygons);
  render();
  const host::Rgba red = pixelAt(centre(1 * kAround + 12));
  const host::Rgba green = pixelAt(centre(6 * kAround + 12));
  EXPECT_GT(red.r, red.g + 30);
  EXPECT_GT(red.r, red.b + 30);
  EXPECT_GT(green.g, green.r + 30);
  EXPECT_GT(green.g, green.b + 30);
  EXPECT_TRUE(isSeam(pixelAt(onSeam)));

  doc->SetMode(host::kModeEdges);
  render();
  EXPECT_FALSE(isSeam(pixelAt(onSeam)));
  EXPECT_EQ(pixelAt(centre(1 * kAround + 12)), red);
}

}  // namespace
}  // namespace plenvora
