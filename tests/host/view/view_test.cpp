#include "host/view/view.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/meshes.h"

namespace host {
namespace {

constexpr Float kNaN = std::numeric_limits<Float>::quiet_NaN();
const Vector kRed{1.0, 0.0, 0.0};
const Vector kGreen{0.0, 1.0, 0.0};
const Vector kBlue{0.0, 0.0, 1.0};

// Orthographic view, one pixel per unit, camera on -z looking at +z, so world (x, y) lands on
// pixel centre (x, height - y) and pixel (i, j) holds world (i + 0.5, height - j - 0.5).
View PixelView(Int32 width, Int32 height) {
  View view(width, height);
  Camera& camera = view.GetCamera();
  camera.SetOrthographic(width);
  Matrix m;
  m.off = {0.5 * width, 0.5 * height, -100.0};
  camera.SetMatrix(m);
  camera.SetClipping(1.0, 1000.0);
  view.Clear({0.0, 0.0, 0.0});
  return view;
}

// World point shown at the centre of pixel (i, j) of PixelView, at depth z.
Vector AtPixel(const View& view, Float i, Float j, Float z = 0.0) {
  return {i + 0.5, view.GetHeight() - j - 0.5, z};
}

// A rectangle [x0, x1] x [y0, y1] in world units at depth z, all corners one colour.
void FillRect(View& view, Float x0, Float y0, Float x1, Float y1, Float z, const Vector& colour) {
  Vector p[4] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
  Vector c[4] = {colour, colour, colour, colour};
  view.DrawPolygon(p, c, true);
}

int CountPixels(View& view, Rgba colour) {
  int n = 0;
  for (const Rgba& p : view.GetImage().GetPixels()) n += p == colour;
  return n;
}

TEST(ViewTest, FilledQuadCoversExactlyItsPixels) {
  View view = PixelView(40, 30);
  // World y 10..20 is rows 10..19 (30 - y), x 5..15 is columns 5..14.
  FillRect(view, 5.0, 10.0, 15.0, 20.0, 0.0, kRed);
  const Image& image = view.GetImage();
  for (Int32 y = 0; y < 30; ++y) {
    for (Int32 x = 0; x < 40; ++x) {
      bool inside = x >= 5 && x < 15 && y >= 10 && y < 20;
      EXPECT_EQ(image.At(x, y) == (Rgba{255, 0, 0, 255}), inside) << x << ", " << y;
    }
  }
  // Two quads sharing an edge take every pixel once: blending shows no double-covered seam.
  view.Clear({0.0, 0.0, 0.0});
  view.SetTransparency(-128);
  FillRect(view, 5.0, 10.0, 10.3, 20.0, 0.0, kRed);
  FillRect(view, 10.3, 10.0, 15.0, 20.0, 0.0, kRed);
  EXPECT_EQ(CountPixels(view, view.GetImage().At(6, 12)), 100);
}

TEST(ViewTest, CornerColoursBlendAcrossTriangleAndQuad) {
  View view = PixelView(40, 30);
  Vector p[4] = {{0.0, 0.0, 0.0}, {40.0, 0.0, 0.0}, {40.0, 30.0, 0.0}, {0.0, 30.0, 0.0}};
  Vector c[4] = {kRed, kBlue, kBlue, kRed};
  view.DrawPolygon(p, c, true);
  Rgba left = view.GetImage().At(1, 15), middle = view.GetImage().At(20, 15), right = view.GetImage().At(38, 15);
  EXPECT_GT(left.r, 240);
  EXPECT_GT(right.b, 240);
  EXPECT_NEAR(middle.r, 127, 4);
  EXPECT_NEAR(middle.b, 127, 4);

  view.Clear({0.0, 0.0, 0.0});
  view.DrawPolygon(p, c, false);  // triangle a, b, c: the upper-left half stays empty
  EXPECT_EQ(view.GetImage().At(2, 2), (Rgba{0, 0, 0, 255}));
  EXPECT_NE(view.GetImage().At(37, 2), (Rgba{0, 0, 0, 255}));
}

// Perspective camera looking at a tilted grid, as the editor would.
struct TiltedScene {
  View view{160, 120};
  support::Mesh grid = support::Grid(8, 8, 4.0, 4.0);
  Matrix object;

  TiltedScene() {
    object.off = {-2.0, -1.0, 0.0};
    Float a = 1.0;  // tilt about x: the grid leans away from the camera
    object.v2 = {0.0, std::cos(a), std::sin(a)};
    object.v3 = {0.0, -std::sin(a), std::cos(a)};
    Matrix cam;
    cam.off = {0.0, 0.0, -6.0};
    view.GetCamera().SetMatrix(cam);
    view.Clear({0.0, 0.0, 0.0});
    view.DrawMesh(grid.points.data(), grid.PointCount(), grid.polygons.data(), grid.PolygonCount(), object);
  }
};

TEST(ViewTest, FillOverSamePolygonsAtOffsetZeroShowsEverywhere) {
  TiltedScene scene;
  int covered = 160 * 120 - CountPixels(scene.view, Rgba{0, 0, 0, 255});
  ASSERT_GT(covered, 1000);

  scene.view.SetMatrix(scene.object, 0);
  for (const Polygon& poly : scene.grid.polygons) {
    Vector p[4] = {scene.grid.points[poly.a], scene.grid.points[poly.b], scene.grid.points[poly.c],
                   scene.grid.points[poly.d]};
    Vector c[4] = {kRed, kRed, kRed, kRed};
    scene.view.DrawPolygon(p, c, true);
  }
  EXPECT_EQ(CountPixels(scene.view, Rgba{255, 0, 0, 255}), covered);
}

// The view reuses the screen positions of corners it has seen; a new matrix or camera must move them.
TEST(ViewTest, RepeatedCornersFollowMatrixAndCameraChanges) {
  View view = PixelView(40, 30);
  Vector p[4] = {{5.0, 5.0, 0.0}, {10.0, 5.0, 0.0}, {10.0, 10.0, 0.0}, {5.0, 10.0, 0.0}};  // columns 5..9, rows 20..24
  view.SetPen(kRed);
  view.DrawPolygon(p, nullptr, true);
  Matrix moved;
  moved.off = {20.0, 0.0, 0.0};
  view.SetMatrix(moved, 0);
  view.SetPen(kGreen);
  view.DrawPolygon(p, nullptr, true);
  Matrix camera = view.GetCamera().GetMatrix();
  camera.off.y -= 10.0;  // the scene moves up by 10 rows
  view.GetCamera().SetMatrix(camera);
  view.SetPen(kBlue);
  view.DrawPolygon(p, nullptr, true);
  const Image& image = view.GetImage();
  EXPECT_EQ(image.At(7, 22), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image.At(27, 22), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(image.At(27, 12), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(CountPixels(view, Rgba{0, 0, 255, 255}), 25);
}

// A polygon crossing the near plane draws the same whether or not its other corners were seen before.
TEST(ViewTest, ClippedPolygonIgnoresCornersSeenBefore) {
  auto make = [] {
    View view(100, 80);
    view.GetCamera().SetClipping(0.1, 1000.0);
    view.Clear({0.0, 0.0, 0.0});
    view.SetPen(kGreen);
    return view;
  };
  Vector front[4] = {{-1.0, -1.0, 5.0}, {1.0, -1.0, 5.0}, {1.0, 1.0, 5.0}, {-1.0, 1.0, 5.0}};
  Vector strip[4] = {{1.0, -1.0, 5.0}, {-1.0, -1.0, 5.0}, {-1.0, -1.0, -5.0}, {1.0, -1.0, -5.0}};
  View seen = make();
  seen.DrawPolygon(front, nullptr, true);
  seen.Clear({0.0, 0.0, 0.0});
  seen.DrawPolygon(strip, nullptr, true);
  View fresh = make();
  fresh.DrawPolygon(strip, nullptr, true);
  EXPECT_GT(CountPixels(fresh, Rgba{0, 255, 0, 255}), 500);
  EXPECT_TRUE(seen.GetImage().GetPixels() == fresh.GetImage().GetPixels());
}

TEST(ViewTest, DepthOffsetLiftsLinesOntoTheirSurfaceOnly) {
  struct Case {
    Int32 offset;
    bool frontQuad;
    bool visible;
  };
  for (const Case& c : {Case{6, false, true}, Case{6, true, false}}) {
    TiltedScene scene;
    Vector a{0.3, 1.9, 0.0}, b{3.7, 2.3, 0.0};  // on the grid, across its polygons
    if (c.frontQuad) {
      scene.view.SetMatrix(Matrix{}, 0);
      FillRect(scene.view, -5.0, -5.0, 5.0, 5.0, -2.0, kBlue);  // between camera and grid
    }
    scene.view.SetMatrix(scene.object, c.offset);
    scene.view.SetPen(kGreen);
    scene.view.SetDrawParameter(kDrawParameterLineWidth, 3.0);
    scene.view.DrawLine(a, b, kLineDepthTest);
    int green = CountPixels(scene.view, Rgba{0, 255, 0, 255});
    if (c.visible) {
      EXPECT_GT(green, 100) << c.offset;
    } else {
      EXPECT_EQ(green, 0) << c.offset;
    }
  }
}

TEST(ViewTest, LineWithoutDepthTestDrawsOverEverything) {
  View view = PixelView(40, 30);
  FillRect(view, 0.0, 0.0, 40.0, 30.0, -50.0, kBlue);  // near the camera
  view.SetPen(kGreen);
  view.DrawLine({2.0, 15.0, 50.0}, {38.0, 15.0, 50.0}, 0);
  EXPECT_EQ(CountPixels(view, Rgba{0, 255, 0, 255}), 36);
}

TEST(ViewTest, TransparencyBlendsWithoutHidingWhatFollows) {
  View view = PixelView(20, 20);
  FillRect(view, 0.0, 0.0, 20.0, 20.0, 10.0, kBlue);
  view.SetTransparency(-200);
  FillRect(view, 0.0, 0.0, 10.0, 20.0, 0.0, kRed);
  Rgba mixed = view.GetImage().At(5, 5);
  EXPECT_NEAR(mixed.r, 55, 2);  // opacity 1 - 200 / 255
  EXPECT_NEAR(mixed.b, 200, 2);
  EXPECT_EQ(mixed.g, 0);

  // Negative transparency writes no depth: an opaque fill behind it still shows.
  view.SetTransparency(0);
  FillRect(view, 0.0, 0.0, 20.0, 20.0, 5.0, kGreen);
  EXPECT_EQ(view.GetImage().At(5, 5), (Rgba{0, 255, 0, 255}));

  // Positive transparency blends the same way and does write depth.
  view.SetTransparency(200);
  FillRect(view, 0.0, 0.0, 20.0, 20.0, 0.0, kRed);
  Rgba over = view.GetImage().At(15, 5);
  EXPECT_NEAR(over.r, 55, 2);
  view.SetTransparency(0);
  FillRect(view, 0.0, 0.0, 20.0, 20.0, 2.0, kBlue);
  EXPECT_EQ(view.GetImage().At(15, 5), over);
}

TEST(ViewTest, LineWidthGivesThatManyRows) {
  for (Float width : {1.0, 3.0, 5.0}) {
    View view = PixelView(40, 30);
    view.SetPen(kGreen);
    ASSERT_TRUE(view.SetDrawParameter(kDrawParameterLineWidth, width));
    EXPECT_EQ(view.GetDrawParameter(kDrawParameterLineWidth), width);
    view.DrawLine(AtPixel(view, 5, 12), AtPixel(view, 30, 12), kLineDepthTest);
    const Image& image = view.GetImage();
    int rows = 0;
    for (Int32 y = 0; y < 30; ++y) rows += image.At(17, y) == (Rgba{0, 255, 0, 255});
    EXPECT_EQ(rows, static_cast<int>(width));
    EXPECT_EQ(image.At(17, 12), (Rgba{0, 255, 0, 255}));
  }
  View view = PixelView(4, 4);
  EXPECT_FALSE(view.SetDrawParameter(kDrawParameterLineWidth, kNaN));
  EXPECT_FALSE(view.SetDrawParameter(12345, 2.0));
  EXPECT_EQ(view.GetDrawParameter(kDrawParameterLineWidth), 1.0);
}

TEST(ViewTest, DotsAreRoundAndHideBehindNearerSurfaces) {
  View view = PixelView(40, 40);
  view.SetPen(kRed);
  ASSERT_TRUE(view.SetDrawParameter(kDrawParameterPointSize, 10.0));
  Vector32 dots[2] = {{20.0f, 20.0f, 0.0f}, {8.0f, 8.0f, 10.0f}};
  FillRect(view, 2.0, 2.0, 14.0, 14.0, 5.0, kBlue);  // in front of the second dot
  view.DrawPoints(dots, 2);
  const Image& image = view.GetImage();
  int across = 0, down = 0;
  for (Int32 i = 0; i < 40; ++i) {
    across += image.At(i, 19) == (Rgba{255, 0, 0, 255});
    down += image.At(19, i) == (Rgba{255, 0, 0, 255});
  }
  EXPECT_EQ(across, 10);
  EXPECT_EQ(down, 10);
  EXPECT_NE(image.At(15, 15), (Rgba{255, 0, 0, 255}));  // round: the box corner stays empty
  EXPECT_EQ(image.At(8, 32), (Rgba{0, 0, 255, 255}));   // second dot hidden
  EXPECT_LT(CountPixels(view, Rgba{255, 0, 0, 255}), 100);
}

TEST(ViewTest, CircleLiesOnItsRadius) {
  View view = PixelView(60, 60);
  view.SetPen(GetViewportColour(kViewportColourHighlight));
  view.DrawCircle2D(30, 30, 10.0);
  Rgba pen = ToRgba(GetViewportColour(kViewportColourHighlight));
  const Image& image = view.GetImage();
  for (auto [dx, dy] : {std::pair{10, 0}, std::pair{-10, 0}, std::pair{0, 10}, std::pair{0, -10}, std::pair{7, 7}}) {
    EXPECT_EQ(image.At(30 + dx, 30 + dy), pen) << dx << ", " << dy;
  }
  for (auto [dx, dy] : {std::pair{0, 0}, std::pair{8, 0}, std::pair{12, 0}, std::pair{0, -12}, std::pair{9, 9}}) {
    EXPECT_NE(image.At(30 + dx, 30 + dy), pen) << dx << ", " << dy;
  }
  // A circle mostly outside the frame is clipped, and bad radii draw nothing.
  view.Clear({0.0, 0.0, 0.0});
  view.DrawCircle2D(-5, 2, 8.0);
  view.DrawCircle2D(10, 10, kNaN);
  view.DrawCircle2D(10, 10, -1.0);
  EXPECT_EQ(image.At(3, 2), pen);  // 8 from the centre (-4.5, 2.5)
  EXPECT_EQ(image.At(10, 10), (Rgba{0, 0, 0, 255}));
}

TEST(ViewTest, BrokenInputDrawsNothingAndNeverCrashes) {
  View view = PixelView(30, 30);
  Vector bad[4] = {{kNaN, 1.0, 0.0}, {10.0, 1.0, 0.0}, {10.0, 10.0, 0.0}, {1.0, 10.0, 0.0}};
  Vector huge[4] = {{1e300, 1.0, 0.0}, {10.0, -1e300, 0.0}, {10.0, 10.0, 1e300}, {1.0, 10.0, 0.0}};
  view.DrawPolygon(bad, nullptr, true);
  view.DrawPolygon(huge, nullptr, true);
  view.DrawPolygon(nullptr, nullptr, true);
  view.DrawLine({kNaN, 0.0, 0.0}, {10.0, 10.0, 0.0}, kLineDepthTest);
  view.DrawLine({1e300, 0.0, 0.0}, {-1e300, 10.0, 0.0}, 0);
  view.DrawLine({5.0, 5.0, 0.0}, {5.0, 5.0, 0.0}, 0);  // zero length
  Vector32 dots[2] = {{std::numeric_limits<Float32>::quiet_NaN(), 0.0f, 0.0f}, {1e38f, 1e38f, 0.0f}};
  view.DrawPoints(dots, 2);
  view.DrawPoints(nullptr, 5);
  std::vector<Vector> points = {{0.0, 0.0, 0.0}, {kNaN, 0.0, 0.0}, {10.0, 10.0, 0.0}, {0.0, 10.0, 0.0}};
  std::vector<Polygon> polygons = {{0, 1, 2, 3}, {0, 2, 3, 99}, {-1, 0, 2, 2}};
  view.DrawMesh(points.data(), 4, polygons.data(), 3, Matrix{});
  view.DrawMesh(nullptr, 4, polygons.data(), 3, Matrix{});
  Matrix nanMatrix;
  nanMatrix.off.x = kNaN;
  view.SetMatrix(nanMatrix, 0);
  Vector ok[4] = {{0.0, 0.0, 0.0}, {30.0, 0.0, 0.0}, {30.0, 30.0, 0.0}, {0.0, 30.0, 0.0}};
  view.DrawPolygon(ok, nullptr, true);
  EXPECT_EQ(CountPixels(view, Rgba{0, 0, 0, 255}), 900);

  View empty;
  empty.DrawBackground();
  empty.DrawPolygon(ok, nullptr, true);
  empty.DrawLine({0.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, 0);
  empty.DrawPoints(dots, 2);
  empty.DrawCircle2D(0, 0, 5.0);
  empty.DrawMesh(points.data(), 4, polygons.data(), 3, Matrix{});
  EXPECT_TRUE(empty.GetImage().IsEmpty());
  EXPECT_EQ(empty.GetDepth(0, 0), std::numeric_limits<Float>::infinity());
}

TEST(ViewTest, GeometryCrossingTheNearPlaneIsClipped) {
  // Camera at the origin looking along +z over a floor at y = -1 running from behind to far ahead.
  View view(100, 80);
  view.GetCamera().SetClipping(0.1, 1000.0);
  view.Clear({0.0, 0.0, 0.0});
  Vector floor[4] = {{-50.0, -1.0, -20.0}, {50.0, -1.0, -20.0}, {50.0, -1.0, 500.0}, {-50.0, -1.0, 500.0}};
  view.SetPen(kGreen);
  view.DrawPolygon(floor, nullptr, true);
  const Image& image = view.GetImage();
  EXPECT_EQ(image.At(50, 79), (Rgba{0, 255, 0, 255}));  // right below the camera
  EXPECT_EQ(image.At(50, 42), (Rgba{0, 255, 0, 255}));  // far ahead, just under the horizon
  EXPECT_EQ(image.At(50, 38), (Rgba{0, 0, 0, 255}));    // above the horizon: nothing folds over
  EXPECT_EQ(image.At(0, 10), (Rgba{0, 0, 0, 255}));
  // Depth below the camera is the distance along the view axis of the floor point seen there.
  Ray ray;
  ASSERT_TRUE(view.GetCamera().GetScreenRay(50.5, 79.5, ray));
  Float t = -1.0 / ray.direction.y;
  EXPECT_NEAR(view.GetDepth(50, 79), (ray.direction * t).z, 1e-3);
}

// Corners beyond different sides of the frame, some behind the eye: the polygon still covers it all.
TEST(ViewTest, PolygonAroundTheFrameCoversIt) {
  for (Float z : {5.0, -5.0}) {  // the near corners in front of the eye, then behind it
    View view(60, 40);
    view.GetCamera().SetClipping(0.1, 1000.0);
    view.Clear({0.0, 0.0, 0.0});
    view.SetPen(kGreen);
    Vector p[4] = {{-100.0, -100.0, z}, {100.0, -100.0, z}, {100.0, 100.0, 50.0}, {-100.0, 100.0, 50.0}};
    view.DrawPolygon(p, nullptr, true);
    std::vector<Vector> points(p, p + 4);
    std::vector<Polygon> polygons = {{0, 1, 2, 3}};
    View mesh(60, 40);
    mesh.GetCamera().SetClipping(0.1, 1000.0);
    mesh.Clear({0.0, 0.0, 0.0});
    mesh.DrawMesh(points.data(), 4, polygons.data(), 1, Matrix{});
    EXPECT_EQ(CountPixels(view, Rgba{0, 255, 0, 255}), 60 * 40) << z;
    EXPECT_EQ(CountPixels(mesh, Rgba{0, 0, 0, 255}), 0) << z;
  }
}

TEST(ViewTest, MeshIsLitFromTheEyeOnBothSides) {
  support::Mesh grid = support::Grid(2, 2, 20.0, 20.0);
  Float full = 255.0 * GetViewportColour(kViewportColourSurface).x;
  for (bool flipped : {false, true}) {
    View view = PixelView(20, 20);
    Matrix object;
    if (flipped) object = {{20.0, 0.0, 0.0}, {-1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, -1.0}};
    view.DrawMesh(grid.points.data(), grid.PointCount(), grid.polygons.data(), grid.PolygonCount(), object);
    EXPECT_NEAR(view.GetImage().At(10, 10).r, full, 1.0);
    EXPECT_NEAR(view.GetDepth(10, 10), 100.0, 1e-4);
  }
  // Turned 60 degrees away from the eye: half the diffuse light.
  View view = PixelView(20, 20);
  Float a = std::numbers::pi / 3.0;
  Matrix turned{{0.0, 0.0, 0.0}, {std::cos(a), 0.0, std::sin(a)}, {0.0, 1.0, 0.0}, {-std::sin(a), 0.0, std::cos(a)}};
  view.DrawMesh(grid.points.data(), grid.PointCount(), grid.polygons.data(), grid.PolygonCount(), turned);
  EXPECT_NEAR(view.GetImage().At(5, 10).r, full * (0.25 + 0.75 * 0.5), 1.0);
}

// One quad over the whole 20 x 20 PixelView whose UVs span [0, 1]^2.
struct UvQuad {
  std::vector<Vector> points{{0, 0, 0}, {20, 0, 0}, {20, 20, 0}, {0, 20, 0}};
  std::vector<Polygon> polygons{{0, 1, 2, 3}};
  std::vector<UvwRecord> uvw{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}};
  MeshDraw Draw(MeshSurface surface) const {
    MeshDraw mesh;
    mesh.points = points.data();
    mesh.pointCount = 4;
    mesh.polygons = polygons.data();
    mesh.polygonCount = 1;
    mesh.surface = surface;
    mesh.uvw = uvw.data();
    mesh.checkerSquares = 2.0;
    return mesh;
  }
};

TEST(ViewTest, CheckerSurfaceAlternatesWithTheTextureCoordinates) {
  const UvQuad quad;
  View view = PixelView(20, 20);
  view.DrawMesh(quad.Draw(MeshSurface::kChecker));
  // Two squares per UV unit: the quarters of the quad alternate light and dark, all grey.
  const Rgba lowLeft = view.GetImage().At(5, 15), lowRight = view.GetImage().At(15, 15);
  const Rgba highLeft = view.GetImage().At(5, 5), highRight = view.GetImage().At(15, 5);
  EXPECT_GT(lowLeft.r, lowRight.r + 60);
  EXPECT_EQ(lowLeft, highRight);
  EXPECT_EQ(lowRight, highLeft);
  EXPECT_EQ(lowLeft.r, lowLeft.b);
  EXPECT_NEAR(view.GetDepth(5, 5), 100.0, 1e-4);
  // Without UVs the checker falls back to the shaded surface.
  MeshDraw bare = quad.Draw(MeshSurface::kChecker);
  bare.uvw = nullptr;
  view.DrawMesh(bare);
  EXPECT_EQ(view.GetImage().At(5, 15), view.GetImage().At(15, 15));
}

TEST(ViewTest, StretchColoursShowWhereUvAreaIsOutOfShare) {
  // Two equal quads side by side; the first gets three times the UV area of the second.
  std::vector<Vector> points{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}};
  std::vector<Polygon> polygons{{0, 1, 4, 3}, {1, 2, 5, 4}};
  std::vector<UvwRecord> uvw{{{0, 0, 0}, {0.75, 0, 0}, {0.75, 1, 0}, {0, 1, 0}},
                             {{0.75, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.75, 1, 0}}};
  MeshDraw mesh;
  mesh.points = points.data();
  mesh.pointCount = 6;
  mesh.polygons = polygons.data();
  mesh.polygonCount = 2;
  mesh.uvw = uvw.data();
  std::vector<Vector> colours;
  GetStretchColours(mesh, colours);
  ASSERT_EQ(colours.size(), 2u);
  EXPECT_EQ(colours[0].x, 1.0);  // stretched: red
  EXPECT_LT(colours[0].y, 0.8);
  EXPECT_EQ(colours[1].z, 1.0);  // squeezed: blue
  EXPECT_LT(colours[1].x, 0.8);
  // Equal shares are white; a polygon without UV area is grey, and so is everything without UVs.
  uvw[0] = {{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}};
  uvw[1] = {{0.5, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0.5, 1, 0}};
  GetStretchColours(mesh, colours);
  EXPECT_EQ(colours[1], Vector(0.5, 0.5, 0.5));
  mesh.uvw = nullptr;
  GetStretchColours(mesh, colours);
  EXPECT_EQ(colours, (std::vector<Vector>(2, Vector(0.5, 0.5, 0.5))));
  uvw[1] = {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5, 1, 0}};
  mesh.uvw = uvw.data();
  GetStretchColours(mesh, colours);
  EXPECT_EQ(colours[0], Vector(1.0, 1.0, 1.0));
}

// Records which calls reach it and with what state of the view.
class RecordingBackend : public ViewBackend {
 public:
  void BeginDraw(const View&) override { calls.push_back("begin"); }
  void EndDraw(const View&) override { calls.push_back("end"); }
  void Clear(const View&, const Vector&) override { calls.push_back("clear"); }
  void DrawBackground(const View&, const Vector&, const Vector&) override { calls.push_back("background"); }
  void DrawPolygon(const View& view, const Vector*, const Vector*, bool quad) override {
    calls.push_back(std::string(quad ? "quad" : "triangle") + " " + std::to_string(view.GetTransparency()));
  }
  void DrawLine(const View& view, const Vector&, const Vector&, Int32 flags) override {
    calls.push_back("line " + std::to_string(flags) + " " + std::to_string(view.GetDepthOffset()));
  }
  void DrawPoints(const View&, const Vector32*, Int32 count) override { calls.push_back("points " + std::to_string(count)); }
  void DrawCircle2D(const View&, Int32, Int32, Float) override { calls.push_back("circle"); }
  void DrawMesh(const View&, const MeshDraw& mesh) override { calls.push_back("mesh " + std::to_string(mesh.key)); }
  void DrawWire(const View&, const MeshDraw&) override { calls.push_back("wire"); }
  std::vector<std::string> calls;
};

TEST(ViewTest, ABackendTakesEveryDrawCallAndTheImageStays) {
  View view = PixelView(10, 10);
  const std::vector<Rgba> before = view.GetImage().GetPixels();
  RecordingBackend backend;
  view.SetBackend(&backend);
  const Vector quad[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
  const Vector32 dot{5, 5, 0};
  const UvQuad mesh;
  MeshDraw draw = mesh.Draw(MeshSurface::kShaded);
  draw.key = 7;
  view.BeginDraw();
  view.DrawBackground();
  view.SetTransparency(-100);
  view.DrawPolygon(quad, nullptr, true);
  view.SetMatrix(Matrix{}, 6);
  view.DrawLine(quad[0], quad[2], kLineDepthTest);
  view.DrawPoints(&dot, 1);
  view.DrawCircle2D(5, 5, 3.0);
  view.DrawMesh(draw);
  view.DrawWire(draw);
  view.Clear({1, 1, 1});
  view.EndDraw();
  EXPECT_EQ(backend.calls, (std::vector<std::string>{"begin", "background", "quad -100", "line 1 6", "points 1", "circle",
                                                     "mesh 7", "wire", "clear", "end"}));
  EXPECT_EQ(view.GetImage().GetPixels(), before);
  // Back on its own image.
  view.SetBackend(nullptr);
  view.Clear({1, 1, 1});
  EXPECT_EQ(view.GetImage().At(0, 0), (Rgba{255, 255, 255, 255}));
}

TEST(ViewTest, FrameChangeResizesBuffers) {
  View view(10, 10);
  EXPECT_EQ(view.GetImage().GetWidth(), 10);
  view.GetCamera().SetFrame({5, 5, 24, 14});
  EXPECT_EQ(view.GetImage().GetWidth(), 20);
  EXPECT_EQ(view.GetImage().GetHeight(), 10);
  EXPECT_FALSE(view.SetFrame({0, 0, Camera::kMaxFrameSide + 5, 10}));
  EXPECT_TRUE(view.SetFrame({0, 0, -1, -1}));
  EXPECT_TRUE(view.GetImage().IsEmpty());
}

}  // namespace
}  // namespace host
