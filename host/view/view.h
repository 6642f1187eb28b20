// The editor view: a camera, a colour image and a depth buffer of the camera's frame, and the draw
// calls that plug-ins and the host's own object display use. The view knows no documents or
// editing modes; the caller decides what to draw in which pass.
#pragma once

#include <memory>
#include <vector>

#include "host/core/image.h"
#include "host/core/types.h"
#include "host/view/camera.h"
#include "host/view/raster.h"

namespace host {

class EdgePickCache;
class View;

// What the host's object display paints on a mesh's surface.
enum class MeshSurface {
  kShaded,   // grey with a headlight
  kChecker,  // a checker of the texture coordinates, shaded
  kStretch,  // each polygon coloured by how much its UV area is scaled against the mesh's average
};

// One mesh for the host's object display (View::DrawMesh, View::DrawWire). The arrays are borrowed
// for the call.
struct MeshDraw {
  const Vector* points = nullptr;
  Int32 pointCount = 0;
  const Polygon* polygons = nullptr;
  Int32 polygonCount = 0;
  Matrix objectToWorld;
  MeshSurface surface = MeshSurface::kShaded;
  const UvwRecord* uvw = nullptr;  // polygonCount records; without them every surface is drawn shaded
  Float checkerSquares = 8.0;      // checker squares along one UV unit
  // Identifies points, polygons and UVs: equal keys promise equal content, so a back end may keep
  // the mesh between draws. 0 promises nothing.
  UInt64 key = 0;
};

// Per-polygon colours of MeshSurface::kStretch: white where the polygon's share of the UV area
// equals its share of the surface area, towards red where it is larger (stretched), towards blue
// where it is smaller (squeezed), fully at a factor of 4; grey for polygons without area.
void GetStretchColours(const MeshDraw& mesh, std::vector<Vector>& colours);

// Where a view's draw calls go instead of its own image and depth buffer, for a display with
// graphics hardware. The view passes itself, so the back end reads the camera and the draw state
// (matrix, depth offset, transparency, pen, line width, point size) as each call left them; the
// calls mean exactly what the View calls of the same names mean.
class ViewBackend {
 public:
  virtual ~ViewBackend() = default;
  // Around each whole drawing of the view (View::BeginDraw, View::EndDraw).
  virtual void BeginDraw(const View& view) = 0;
  virtual void EndDraw(const View& view) = 0;
  virtual void Clear(const View& view, const Vector& colour) = 0;
  virtual void DrawBackground(const View& view, const Vector& top, const Vector& bottom) = 0;
  virtual void DrawPolygon(const View& view, const Vector* points, const Vector* colours, bool quad) = 0;
  virtual void DrawLine(const View& view, const Vector& p1, const Vector& p2, Int32 flags) = 0;
  virtual void DrawPoints(const View& view, const Vector32* points, Int32 count) = 0;
  virtual void DrawCircle2D(const View& view, Int32 x, Int32 y, Float radius) = 0;
  virtual void DrawMesh(const View& view, const MeshDraw& mesh) = 0;
  virtual void DrawWire(const View& view, const MeshDraw& mesh) = 0;

  // Kept parts (View::DrawKeptPart). A back end that keeps nothing leaves these as they are.
  // Draws the part kept under key and returns true, or returns false when it holds none.
  virtual bool DrawKeptPart(const View& view, UInt64 key) {
    (void)view, (void)key;
    return false;
  }
  // Around the calls of a part drawn afresh: they are drawn as always, and may be kept under key.
  virtual void BeginKeptPart(const View& view, UInt64 key) { (void)view, (void)key; }
  virtual void EndKeptPart(const View& view) { (void)view; }
};

// Draw parameters by id (GetDrawParameter / SetDrawParameter).
constexpr Int32 kDrawParameterLineWidth = 1000;  // Float, pixels, default 1.0
constexpr Int32 kDrawParameterPointSize = 1001;  // Float, dot diameter in pixels, default 3.0

// Line flags (DrawLine).
constexpr Int32 kLineDepthTest = 1;  // hidden behind nearer geometry, honouring the depth offset;
                                     // without it the line is drawn over everything

// Viewport colour numbers (GetViewportColour).
constexpr Int32 kViewportColourBackgroundTop = 1;
constexpr Int32 kViewportColourBackgroundBottom = 2;
constexpr Int32 kViewportColourSurface = 3;     // shaded object display at full light
constexpr Int32 kViewportColourWire = 4;        // edges and wireframes
constexpr Int32 kViewportColourSelection = 5;   // selected elements
constexpr Int32 kViewportColourHighlight = 47;  // tool candidates, end dots and the pick circle

// RGB in 0..1 of a viewport colour number; numbers without an entry give white.
Vector GetViewportColour(Int32 number);

class View {
 public:
  // An empty view; SetFrame gives it pixels.
  View();
  // A view of width x height pixels (frame 0, 0, width - 1, height - 1); sizes <= 0 give an empty view.
  View(Int32 width, Int32 height);
  ~View();
  View(View&&) noexcept;
  View& operator=(View&&) noexcept;

  // The camera; changing its frame resizes (and clears) the image and depth buffer at the next draw.
  Camera& GetCamera() { return camera_; }
  const Camera& GetCamera() const { return camera_; }
  // Same as GetCamera().SetFrame(frame) followed by a clear; false for a side above the limit.
  bool SetFrame(const Frame& frame);
  const Frame& GetFrame() const { return camera_.GetFrame(); }
  Int32 GetWidth() const { return camera_.GetFrame().GetWidth(); }
  Int32 GetHeight() const { return camera_.GetFrame().GetHeight(); }

  // The drawn image, one pixel per frame pixel, and the depth buffer behind it (+infinity where
  // nothing was drawn). Depth values grow with distance; GetDepth converts back to camera distance.
  const Image& GetImage();
  Float32 GetDepthKey(Int32 x, Int32 y);
  // Camera distance of the surface drawn at (x, y) without depth offset; +infinity where empty or outside.
  Float GetDepth(Int32 x, Int32 y);

  // Clears colour to the given RGB (0..1) and depth to +infinity.
  void Clear(const Vector& colour);
  void ClearDepth();
  // Vertical grey gradient (viewport colours 1 at the top to 2 at the bottom); clears depth.
  void DrawBackground();

  // Current draw pass flags; stored for the caller, the view draws the same in every pass.
  void SetDrawPass(Int32 flags) { drawPass_ = flags; }
  Int32 GetDrawPass() const { return drawPass_; }

  // Object-to-world matrix for the following 3D calls. depthOffset 0 is normal; each positive step
  // pulls depth 1/1024 of the distance towards the viewer (orthographic: 1/1024 of the view width),
  // so lines at 6 and dots at 8 show on the surface they lie on yet stay behind nearer geometry.
  // Offsets are limited to -256 .. 256.
  void SetMatrix(const Matrix& objectToWorld, Int32 depthOffset);
  void ResetMatrix() { SetMatrix(Matrix{}, 0); }
  const Matrix& GetMatrix() const { return matrix_; }
  Int32 GetDepthOffset() const { return depthOffset_; }

  // 0: opaque. t < 0: see-through with opacity 1 - |t| / 255, blended over what is below, depth
  // tested but not written. t > 0: the same opacity, and filled polygons also write depth, so later
  // geometry behind them stays hidden. |t| >= 255 draws nothing visible.
  void SetTransparency(Int32 transparency);
  Int32 GetTransparency() const { return transparency_; }

  // Pen colour RGB in 0..1 for lines, dots and circles.
  void SetPen(const Vector& colour) { pen_ = colour; }
  const Vector& GetPen() const { return pen_; }

  // Returns false and changes nothing for an unknown id or a value that is not finite and > 0.
  bool SetDrawParameter(Int32 id, Float value);
  // 0.0 for an unknown id.
  Float GetDrawParameter(Int32 id) const;

  // Filled polygon through points[0..2] (quad false) or points[0..3] (quad true), object space,
  // with one RGB colour (0..1) per corner blended across it; colours null uses the pen. A quad is
  // filled as triangles (a, b, c) and (a, c, d). Depth tested (less or equal, so a fill over the
  // very same polygons at offset 0 shows); writes depth when opaque.
  void DrawPolygon(const Vector* points, const Vector* colours, bool quad);
  // Line from p1 to p2 (object space) in the pen colour, line-width pixels wide; lines never write
  // depth. A line of zero length on screen draws nothing.
  void DrawLine(const Vector& p1, const Vector& p2, Int32 flags);
  // Round dots, point-size pixels across, in the pen colour at count object-space positions;
  // depth tested with the current offset, never writing depth.
  void DrawPoints(const Vector32* points, Int32 count);
  // Circle outline in frame pixels around the centre of pixel (x, y), line-width pixels wide, in
  // the pen colour, over everything.
  void DrawCircle2D(Int32 x, Int32 y, Float radius);

  // The host's own object display: polygons over points drawn as an opaque surface (see
  // MeshSurface) with a headlight (both sides lit), writing depth. Ignores the draw matrix and
  // transparency state. Polygons with a corner index outside 0 .. pointCount - 1 or a non-finite
  // corner are skipped.
  void DrawMesh(const MeshDraw& mesh);
  void DrawMesh(const Vector* points, Int32 pointCount, const Polygon* polygons, Int32 polygonCount,
                const Matrix& objectToWorld);
  // Every side of the mesh's polygons as a one-pixel line in the pen colour, depth tested with the
  // current depth offset (the draw matrix is the mesh's own). Sides shared by two polygons are
  // drawn twice, so the pen should be opaque.
  void DrawWire(const MeshDraw& mesh);

  // Sends the draw calls to backend (borrowed; nullptr: back to the view's own image). With a back
  // end the view's image and depth buffer are left alone.
  void SetBackend(ViewBackend* backend) { backend_ = backend; }
  // Bracket one whole drawing of the view (the editor's, from background to the last pass), so a
  // back end knows when a picture starts and when it is complete. No effect without a back end.
  void BeginDraw() {
    if (backend_ != nullptr) backend_->BeginDraw(*this);
  }
  void EndDraw() {
    if (backend_ != nullptr) backend_->EndDraw(*this);
  }
  ViewBackend* GetBackend() const { return backend_; }

  // A kept part is a stretch of one drawing that depends on what is drawn alone, never on the
  // camera or the frame: polygons, lines and dots in object space. A back end may keep its calls and
  // draw them again for another camera, so a scene that did not change costs no calls at all:
  //   if (!view.DrawKeptPart(key)) { view.BeginKeptPart(key); ...calls...; view.EndKeptPart(); }
  // Equal keys must promise equal calls; key 0 is never kept. DrawKeptPart returns false without a
  // back end (the software rasterizer draws every call) or when the back end holds no part under
  // key. A part that makes a call depending on the camera (backgrounds, 2D circles, the object
  // display) is drawn but not kept. Parts do not nest.
  bool DrawKeptPart(UInt64 key) { return backend_ != nullptr && key != 0 && backend_->DrawKeptPart(*this, key); }
  void BeginKeptPart(UInt64 key) {
    if (backend_ != nullptr) backend_->BeginKeptPart(*this, key);
  }
  void EndKeptPart() {
    if (backend_ != nullptr) backend_->EndKeptPart(*this);
  }

  // The cache that picking keeps with this view (created on first use).
  EdgePickCache& GetEdgePickCache();

 private:
  // A point's transform under the projector of cornerEpoch_; neighbouring polygons share corners,
  // and DrawPolygon gets each as a copy, so corners are remembered by their exact bits.
  struct CornerMemo {
    Vector point;
    Float key = 0.0;  // screen data of a fast corner; a clipped one is transformed again
    Int32 x = 0;
    Int32 y = 0;
    UInt32 epoch = 0;  // 0: empty
    raster::CornerState state = raster::kCornerUnusable;
  };

  void SyncBuffers();
  const raster::Projector& GetProjector();
  // PrepareMeshCorner through cornerMemo_; corner.camera is set only when the point was not remembered.
  raster::CornerState TransformCorner(const raster::Projector& proj, const Vector& point, raster::MeshCorner& corner);
  raster::CornerState RememberCorner(const raster::Projector& proj, const Vector& point, CornerMemo& memo,
                                     raster::MeshCorner& corner);
  std::uint32_t GetAlpha256() const { return alpha256_; }

  Camera camera_;
  Image image_;
  std::vector<Float32> depth_;
  Matrix matrix_;
  Int32 depthOffset_ = 0;
  Int32 transparency_ = 0;
  std::uint32_t alpha256_ = 256;  // opacity of transparency_ in 1/256 steps
  Vector pen_{1.0, 1.0, 1.0};
  Float lineWidth_ = 1.0;
  Float pointSize_ = 3.0;
  Int32 drawPass_ = 0;
  raster::Projector projector_;
  UInt64 projectorVersion_ = 0;                      // camera version projector_ was set up for; 0 = stale
  UInt32 cornerEpoch_ = 0;                           // counts projector set-ups, for cornerMemo_
  std::vector<CornerMemo> cornerMemo_;               // direct mapped by a hash of the point
  std::vector<raster::MeshCorner> meshCorners_;  // DrawMesh scratch, kept to avoid reallocating
  std::vector<raster::CornerState> meshStates_;
  std::unique_ptr<EdgePickCache> pickCache_;
  ViewBackend* backend_ = nullptr;
};

}  // namespace host
