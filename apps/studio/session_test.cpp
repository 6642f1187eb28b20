// The studio's session as the window drives it, with the built plug-in loaded from its folder: a
// seam click through the editor reaching islands, UVs and the UV view, undo and redo, settings in
// the containers the plug-in reads, saving, and files that do not open.
#include "apps/studio/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "apps/cli/meshio.h"
#include "host/scene/object.h"
#include "host/view/view.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

constexpr Int32 kUvViewModeCombo = 1000;  // the UV view window's Mode combo box

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Outcome started = session.Start(PLENVORA_PLUGIN_FOLDER, 640, 480);
    ASSERT_TRUE(started.Ok()) << started.message;
    folder = fs::temp_directory_path() / ("plenvora-studio-test-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }

  // Clicks the visible edge nearest the view's centre; false when none shows.
  bool ClickNearCentre() {
    Float x = 0.0, y = 0.0;
    const host::View& view = session.GetView();
    if (!session.FindVisibleEdge(0.5 * view.GetWidth(), 0.5 * view.GetHeight(), x, y)) return false;
    session.MoveCursor(x, y, 0);
    session.Click(x, y, 0);
    return true;
  }

  Session session;
  fs::path folder;
};

TEST_F(SessionTest, SuggestedSeamsReplaceTheSeamsAsOneUndoStep) {
  cli::PrimitiveOptions options;
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kCube, options).Ok());
  ASSERT_EQ(session.GetSeamEdgeCount(), 28);
  ASSERT_TRUE(session.SuggestSeams(1.1, false));
  // From scratch, the box is cut along its twelve sharp edges of 4 segments each.
  EXPECT_EQ(session.GetSeamEdgeCount(), 48);
  EXPECT_EQ(session.GetIslandCount(), 6);
  ASSERT_TRUE(session.CanUndo());
  ASSERT_TRUE(session.Undo());
  EXPECT_EQ(session.GetSeamEdgeCount(), 28);
  EXPECT_EQ(session.GetIslandCount(), 1);
}

TEST_F(SessionTest, AClickedSeamReachesIslandsUvsAndTheUvViewAndUndoes) {
  cli::PrimitiveOptions options;
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kCube, options).Ok());
  // The cube's seven cross-layout edges of 4 segments each cut it into one island.
  EXPECT_EQ(session.GetSeamEdgeCount(), 28);
  EXPECT_EQ(session.GetIslandCount(), 1);
  EXPECT_FALSE(session.CanUndo());
  const host::Image uvBefore = session.GetUvImage(400, 400);
  const Int64 uvVersion = session.GetUvVersion();
  const Int64 draws = session.GetViewDrawCount();

  // Loop mode: the click adds a whole loop around the cube.
  ASSERT_TRUE(ClickNearCentre());
  const Int32 seams = session.GetSeamEdgeCount();
  EXPECT_GT(seams, 28);
  EXPECT_GT(session.GetIslandCount(), 1);
  EXPECT_GT(session.GetUvVersion(), uvVersion);
  EXPECT_GT(session.GetViewDrawCount(), draws);
  EXPECT_NE(session.GetUvImage(400, 400).GetPixels(), uvBefore.GetPixels());
  ASSERT_TRUE(session.CanUndo());

  ASSERT_TRUE(session.Undo());
  EXPECT_EQ(session.GetSeamEdgeCount(), 28);
  EXPECT_EQ(session.GetIslandCount(), 1);
  EXPECT_EQ(session.GetUvImage(400, 400).GetPixels(), uvBefore.GetPixels());
  ASSERT_TRUE(session.Redo());
  EXPECT_EQ(session.GetSeamEdgeCount(), seams);
}

TEST_F(SessionTest, SettingsGoIntoTheToolAndTheTag) {
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kTorus, cli::PrimitiveOptions{}).Ok());
  ToolSettings tool;
  tool.selectionMode = 0;
  tool.searchRadius = 4.0;
  tool.symmetryY = true;
  session.SetToolSettings(tool);
  const ToolSettings readTool = session.GetToolSettings();
  EXPECT_EQ(readTool.selectionMode, 0);
  EXPECT_EQ(readTool.searchRadius, 4.0);
  EXPECT_TRUE(readTool.symmetryY);
  EXPECT_FALSE(readTool.symmetryX);

  // Single-edge mode: one click selects one edge (both polygon sides), counted once.
  const Int32 before = session.GetSeamEdgeCount();
  ASSERT_TRUE(ClickNearCentre());
  EXPECT_GE(session.GetSeamEdgeCount(), before + 1);
  EXPECT_LE(session.GetSeamEdgeCount(), before + 2);  // its mirror across y = 0 when that is another edge

  TagSettings tag;
  tag.relaxMethod = 1;
  tag.spacing = 0.05;
  tag.equalize = false;
  session.SetTagSettings(tag);
  const TagSettings readTag = session.GetTagSettings();
  EXPECT_EQ(readTag.relaxMethod, 1);
  EXPECT_EQ(readTag.spacing, 0.05);
  EXPECT_FALSE(readTag.equalize);
  EXPECT_TRUE(session.Unwrap());
}

TEST_F(SessionTest, SaveWritesTheUnwrappedMesh) {
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kSphere, cli::PrimitiveOptions{}).Ok());
  EXPECT_FALSE(session.IsModified());
  ASSERT_TRUE(ClickNearCentre());
  EXPECT_TRUE(session.IsModified());
  const std::string path = (folder / "sphere.obj").string();
  const Outcome saved = session.SaveObj(path);
  ASSERT_TRUE(saved.Ok()) << saved.message;
  EXPECT_FALSE(session.IsModified());
  // Undo and redo move away from the saved state and back to it; the opened state is not saved.
  ASSERT_TRUE(session.Undo());
  EXPECT_TRUE(session.IsModified());
  ASSERT_TRUE(session.Redo());
  EXPECT_FALSE(session.IsModified());
  cli::ObjMesh mesh;
  std::string error;
  ASSERT_TRUE(cli::ReadObj(path, mesh, &error)) << error;
  EXPECT_EQ(mesh.PolygonCount(), session.GetPolygonCount());
  ASSERT_TRUE(mesh.HasTexcoords());
  for (const auto& uv : mesh.texcoords) {
    EXPECT_GE(uv[0], 0.0);
    EXPECT_LE(uv[0], 1.0);
  }
  // Into a folder that does not exist: refused, naming the file, nothing written, the changes
  // still unsaved.
  ASSERT_TRUE(session.Undo());
  const std::string nowhere = (folder / "missing" / "out.obj").string();
  const Outcome refused = session.SaveObj(nowhere);
  EXPECT_FALSE(refused.Ok());
  EXPECT_TRUE(session.IsModified());
  EXPECT_NE(refused.message.find(nowhere), std::string::npos) << refused.message;
  EXPECT_FALSE(fs::exists(nowhere));
}

TEST_F(SessionTest, AnEditUndoneIsNoChange) {
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kTorus, cli::PrimitiveOptions{}).Ok());
  ASSERT_TRUE(ClickNearCentre());
  ASSERT_TRUE(session.IsModified());
  ASSERT_TRUE(session.Undo());
  EXPECT_FALSE(session.IsModified());
  ASSERT_TRUE(session.Redo());
  EXPECT_TRUE(session.IsModified());
  ASSERT_TRUE(ClickNearCentre());  // the same loop again: cleared, back to the opened seams
  EXPECT_EQ(session.CanUndo(), true);
  ASSERT_TRUE(session.Undo());
  ASSERT_TRUE(session.Undo());
  EXPECT_FALSE(session.IsModified());
}

TEST_F(SessionTest, AFileThatDoesNotOpenKeepsTheOpenMesh) {
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kCylinder, cli::PrimitiveOptions{}).Ok());
  const Int32 polygons = session.GetPolygonCount();
  const Int32 islands = session.GetIslandCount();

  const std::string missing = (folder / "missing.obj").string();
  const Outcome notThere = session.Open({missing, "", false});
  EXPECT_FALSE(notThere.Ok());
  EXPECT_NE(notThere.message.find(missing), std::string::npos) << notThere.message;

  const std::string broken = (folder / "broken.obj").string();
  std::ofstream(broken) << "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 7\n";
  const Outcome bad = session.Open({broken, "", false});
  EXPECT_FALSE(bad.Ok());
  EXPECT_NE(bad.message.find(broken), std::string::npos) << bad.message;

  EXPECT_EQ(session.GetPolygonCount(), polygons);
  EXPECT_EQ(session.GetIslandCount(), islands);
  EXPECT_EQ(session.GetMeshName(), "cylinder");

  // A file that opens replaces it, its seams from a seam file.
  const std::string quad = (folder / "quads.obj").string();
  std::ofstream(quad) << "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nf 1 2 5 4\nf 2 3 6 5\n";
  const std::string seamFile = (folder / "quads.seams").string();
  std::ofstream(seamFile) << "2 5\n";
  const Outcome opened = session.Open({quad, seamFile, false});
  ASSERT_TRUE(opened.Ok()) << opened.message;
  EXPECT_FALSE(session.IsModified());
  EXPECT_EQ(session.GetPolygonCount(), 2);
  EXPECT_EQ(session.GetSeamEdgeCount(), 1);
  EXPECT_EQ(session.GetIslandCount(), 2);
}

// The camera as the wheel and the middle button move it.
TEST_F(SessionTest, ZoomKeepsThePointUnderTheCursorAndPanFollowsIt) {
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kCube, cli::PrimitiveOptions{}).Ok());
  const host::Camera& camera = session.GetView().GetCamera();
  const host::Vector target = session.GetOrbit().GetTarget();
  // The point on the target's plane under view pixel (x, y).
  auto under = [&](Float x, Float y) {
    host::Ray ray;
    EXPECT_TRUE(camera.GetScreenRay(x, y, ray));
    const host::Vector normal = camera.GetMatrix().v3.GetNormalized();
    const Float t = Dot(target - ray.origin, normal) / Dot(ray.direction, normal);
    return ray.origin + ray.direction * t;
  };
  const Float x = 0.8 * session.GetView().GetWidth(), y = 0.3 * session.GetView().GetHeight();
  const host::Vector before = under(x, y);
  const Float zoom = session.GetOrbit().GetZoom();
  session.ZoomCameraAt(0.5, x, y);
  EXPECT_NEAR(session.GetOrbit().GetZoom(), 0.5 * zoom, 1e-12);
  EXPECT_LT((under(x, y) - before).GetLength(), 1e-6 * (before - camera.GetMatrix().off).GetLength());
  EXPECT_GT((session.GetOrbit().GetTarget() - target).GetLength(), 1e-3);

  // A drag of 40 pixels to the right: the point that was under the cursor is under it again.
  const host::Vector grabbed = under(x, y);
  session.PanCamera(40.0, 0.0);
  EXPECT_LT((under(x + 40.0, y) - grabbed).GetLength(), 1e-6 * (grabbed - camera.GetMatrix().off).GetLength());
  session.FrameObject();
  EXPECT_EQ(session.GetOrbit().GetTarget(), target);
  EXPECT_EQ(session.GetOrbit().GetZoom(), 1.0);
}

// The UV view window shown whole: the host routes the pointer to its Mode combo and list, and the
// drawing area zooms and comes back.
TEST_F(SessionTest, TheUvWindowTakesThePointer) {
  ASSERT_TRUE(session.OpenPrimitive(cli::PrimitiveKind::kCylinder, cli::PrimitiveOptions{}).Ok());
  const host::Image whole = session.GetUvWindow(500, 560);
  ASSERT_EQ(whole.GetWidth(), 500);
  auto press = [&](Int32 x, Int32 y) {
    host::PointerEvent e;
    e.action = host::PointerAction::kPress;
    e.x = x;
    e.y = y;
    return session.UvPointer(e);
  };
  // The Mode combo sits in the control row at the left: find it by the window's gadget hit test.
  Int32 comboX = -1, comboY = -1;
  for (Int32 y = 0; y < 80 && comboX < 0; ++y) {
    for (Int32 x = 0; x < 250; ++x) {
      if (session.UvGadgetAt(x, y) == kUvViewModeCombo) {
        comboX = x + 3;
        comboY = y + 3;
        break;
      }
    }
  }
  ASSERT_GE(comboX, 0);
  const Int64 version = session.GetUvVersion();
  EXPECT_TRUE(press(comboX, comboY));  // the list opens over the drawing
  EXPECT_GT(session.GetUvVersion(), version);
  EXPECT_NE(session.GetLastUvWindow()->GetPixels(), whole.GetPixels());
  EXPECT_TRUE(press(5, 5));  // the title bar: the list closes, nothing chosen
  EXPECT_EQ(session.GetLastUvWindow()->GetPixels(), whole.GetPixels());

  session.ZoomUv(4.0, 250, 300);
  EXPECT_NE(session.GetLastUvWindow()->GetPixels(), whole.GetPixels());
  session.ResetUvView();
  EXPECT_EQ(session.GetLastUvWindow()->GetPixels(), whole.GetPixels());
}

}  // namespace
}  // namespace studio
