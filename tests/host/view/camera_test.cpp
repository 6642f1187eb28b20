/*
 * Pins down the numeric contract of Camera: projection to pixels, rays back from pixels, change
 * counting and box framing. Expected values are worked out by hand from a small frame whose centre
 * is half its width and height, with screen y growing downwards and s.z holding depth along the
 * view axis. Setters report success through their return value, so set-up calls are asserted
 * before results are read.
 */
#include "host/view/camera.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace host {
namespace {

constexpr Float kNaN = std::numeric_limits<Float>::quiet_NaN();

Camera MakeCamera(Int32 width, Int32 height) {
  Camera camera;
  // Frame corners are inclusive, hence the minus one; a width and height of 0 give corner -1, an
  // empty frame.
  camera.SetFrame({0, 0, width - 1, height - 1});
  return camera;
}

TEST(CameraTest, PerspectiveProjectsKnownPoints) {
  Camera camera = MakeCamera(200, 100);
  // Half the 200 pixel width over tan(45 degrees) gives 100.
  ASSERT_TRUE(camera.SetPerspective(std::numbers::pi / 2.0));  // focal length 100 pixels
  Matrix m;
  m.off = {0.0, 0.0, -5.0};
  ASSERT_TRUE(camera.SetMatrix(m));

  struct Case {
    Vector world;
    Float x, y, z;
  };
  // Second case: depth is -3 + 5 = 2, so x = 100 + 100 * 1 / 2 = 150 and y = 50 - 100 * 0.5 / 2 =
  // 25.
  for (const Case& c : {Case{{0.0, 0.0, 0.0}, 100.0, 50.0, 5.0}, Case{{1.0, 0.5, -3.0}, 150.0, 25.0, 2.0},
                        Case{{-2.0, -1.0, 5.0}, 80.0, 60.0, 10.0}}) {
    ScreenPoint s;
    ASSERT_TRUE(camera.WorldToScreen(c.world, s));
    EXPECT_NEAR(s.x, c.x, 1e-9);
    EXPECT_NEAR(s.y, c.y, 1e-9);
    EXPECT_NEAR(s.z, c.z, 1e-9);
  }
  ScreenPoint s;
  EXPECT_FALSE(camera.WorldToScreen({0.0, 0.0, -6.0}, s));  // behind the camera
  EXPECT_FALSE(camera.WorldToScreen({kNaN, 0.0, 1.0}, s));
}

TEST(CameraTest, OrthographicAndTurnedCamera) {
  Camera camera = MakeCamera(200, 100);
  ASSERT_TRUE(camera.SetOrthographic(10.0));  // 20 pixels per unit
  // Standing on +x, looking back along -x, with y up: right is +z.
  Matrix m;
  m.off = {8.0, 0.0, 0.0};
  m.v1 = {0.0, 0.0, 1.0};
  m.v2 = {0.0, 1.0, 0.0};
  m.v3 = {-1.0, 0.0, 0.0};
  ASSERT_TRUE(camera.SetMatrix(m));
  ScreenPoint s;
  // Relative to the camera the point is (-7, -1, 2): 2 right, 1 down, 7 deep, giving x = 100 + 40
  // and y = 50 + 20.
  ASSERT_TRUE(camera.WorldToScreen({1.0, -1.0, 2.0}, s));
  EXPECT_NEAR(s.x, 140.0, 1e-9);
  EXPECT_NEAR(s.y, 70.0, 1e-9);
  EXPECT_NEAR(s.z, 7.0, 1e-9);

  Ray ray;
  ASSERT_TRUE(camera.GetScreenRay(140.0, 70.0, ray));
  EXPECT_NEAR(ray.direction.x, -1.0, 1e-12);
  // Depth 7 doubles as ray distance because the orthographic ray starts in the camera's own plane.
  Vector hit = ray.origin + ray.direction * 7.0;
  EXPECT_NEAR((hit - Vector(1.0, -1.0, 2.0)).GetLength(), 0.0, 1e-9);
}

TEST(CameraTest, ScreenRayPassesThroughProjectedPoint) {
  Camera camera = MakeCamera(320, 240);
  Matrix m;
  m.off = {1.0, 2.0, -7.0};
  ASSERT_TRUE(camera.SetMatrix(m));
  Vector world{0.3, -0.4, 1.5};
  ScreenPoint s;
  ASSERT_TRUE(camera.WorldToScreen(world, s));
  Ray ray;
  ASSERT_TRUE(camera.GetScreenRay(s.x, s.y, ray));
  Vector toPoint = world - ray.origin;
  EXPECT_NEAR(Cross(toPoint, ray.direction).GetLength(), 0.0, 1e-9);
  // A zero cross product also fits a ray pointing backwards, so the sign is checked too.
  EXPECT_GT(Dot(toPoint, ray.direction), 0.0);
  EXPECT_FALSE(camera.GetScreenRay(kNaN, 0.0, ray));
  EXPECT_FALSE(MakeCamera(0, 0).GetScreenRay(0.0, 0.0, ray));
}

TEST(CameraTest, VersionCountsRealChangesOnly) {
  Camera camera = MakeCamera(10, 10);
  UInt64 v = camera.GetVersion();
  // Same values as already set: accepted, yet not counted as a change.
  EXPECT_TRUE(camera.SetFrame({0, 0, 9, 9}));
  EXPECT_TRUE(camera.SetPerspective(camera.GetFieldOfView()));
  EXPECT_EQ(camera.GetVersion(), v);

  EXPECT_FALSE(camera.SetPerspective(0.0));
  EXPECT_FALSE(camera.SetPerspective(kNaN));
  EXPECT_FALSE(camera.SetOrthographic(-1.0));
  EXPECT_FALSE(camera.SetClipping(0.0, 10.0));
  Matrix singular;
  singular.v3 = {0.0, 0.0, 0.0};
  EXPECT_FALSE(camera.SetMatrix(singular));
  // With inclusive corners this frame is kMaxFrameSide + 1 pixels wide, one too many.
  EXPECT_FALSE(camera.SetFrame({0, 0, Camera::kMaxFrameSide, 0}));
  EXPECT_EQ(camera.GetVersion(), v);

  Matrix moved;
  moved.off.x = 1.0;
  EXPECT_TRUE(camera.SetMatrix(moved));
  EXPECT_TRUE(camera.SetOrthographic(3.0));
  EXPECT_TRUE(camera.SetClipping(0.5, kNaN));  // no far limit
  EXPECT_TRUE(camera.SetFrame({0, 0, 19, 9}));
  EXPECT_EQ(camera.GetVersion(), v + 4);
  EXPECT_EQ(camera.GetFar(), std::numeric_limits<Float>::infinity());
}

TEST(CameraTest, FrameBoxShowsWholeBoxWithMargin) {
  struct Case {
    bool ortho;
    Vector direction;
  };
  Vector lo{-1.0, 2.0, 0.0}, hi{3.0, 2.5, 6.0};
  for (const Case& c : {Case{false, {0.0, 0.0, 1.0}}, Case{false, {1.0, -0.7, 0.4}}, Case{false, {0.0, -1.0, 0.0}},
                        Case{true, {0.0, 0.0, 1.0}}, Case{true, {-0.3, 0.2, -1.0}}}) {
    Camera camera = MakeCamera(400, 200);
    // One unit is narrower than the box, so FrameBox has to widen the view itself.
    if (c.ortho) camera.SetOrthographic(1.0);
    ASSERT_TRUE(camera.FrameBox(lo, hi, c.direction, 0.1));
    EXPECT_GT(Dot(camera.GetMatrix().v3, c.direction), 0.99);
    for (int corner = 0; corner < 8; ++corner) {
      // Bits 0, 1 and 2 pick the x, y and z side: corner 5 is (3, 2, 6).
      Vector p{corner & 1 ? hi.x : lo.x, corner & 2 ? hi.y : lo.y, corner & 4 ? hi.z : lo.z};
      ScreenPoint s;
      ASSERT_TRUE(camera.WorldToScreen(p, s));
      EXPECT_GT(s.x, 0.0);
      EXPECT_LT(s.x, 400.0);
      EXPECT_GT(s.y, 0.0);
      EXPECT_LT(s.y, 200.0);
      EXPECT_GT(s.z, camera.GetNear());
      EXPECT_LT(s.z, camera.GetFar());
    }
  }
  Camera camera = MakeCamera(10, 10);
  // Refused in turn: swapped corners, a direction without length, and a NaN corner.
  EXPECT_FALSE(camera.FrameBox(hi, lo, {0.0, 0.0, 1.0}));
  EXPECT_FALSE(camera.FrameBox(lo, hi, {0.0, 0.0, 0.0}));
  EXPECT_FALSE(camera.FrameBox(lo, {kNaN, 0.0, 0.0}, {0.0, 0.0, 1.0}));
}

}  // namespace
}  // namespace host
