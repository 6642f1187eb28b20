// The editor view's draw calls on OpenGL 3.3: each drawing of the view goes into an off-screen
// colour texture with a depth buffer, which the window then shows. Nothing the document holds is
// sent again while it does not change: meshes of the host's object display stay on the graphics
// card while their key stays the same, and the view's kept part (what plug-ins draw of the
// document, and the selection) stays there as one vertex and one index buffer drawn in a few runs.
// Translucent polygons that lie exactly on the mesh drawn before them (the islands a scene hook
// tints the object with) are folded into that mesh as one colour per triangle, so the surface is
// drawn once. Turning the camera then sends the camera and the tool's few lines, nothing else.
// Needs a current GL context for every call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/view/view.h"

namespace studio {

class GlViewBackend : public host::ViewBackend {
 public:
  GlViewBackend() = default;
  GlViewBackend(const GlViewBackend&) = delete;
  GlViewBackend& operator=(const GlViewBackend&) = delete;
  ~GlViewBackend() override;

  // Compiles the shaders; false with the GL's message in error.
  bool Init(std::string& error);

  // The last complete drawing, as a GL texture name (0 before the first) and its size.
  unsigned int GetTexture() const { return colour_; }
  host::Int32 GetWidth() const { return width_; }
  host::Int32 GetHeight() const { return height_; }

  void BeginDraw(const host::View& view) override;
  void EndDraw(const host::View& view) override;
  void Clear(const host::View& view, const host::Vector& colour) override;
  void DrawBackground(const host::View& view, const host::Vector& top, const host::Vector& bottom) override;
  void DrawPolygon(const host::View& view, const host::Vector* points, const host::Vector* colours, bool quad) override;
  void DrawLine(const host::View& view, const host::Vector& p1, const host::Vector& p2, host::Int32 flags) override;
  void DrawPoints(const host::View& view, const host::Vector32* points, host::Int32 count) override;
  void DrawCircle2D(const host::View& view, host::Int32 x, host::Int32 y, host::Float radius) override;
  void DrawMesh(const host::View& view, const host::MeshDraw& mesh) override;
  void DrawWire(const host::View& view, const host::MeshDraw& mesh) override;
  bool DrawKeptPart(const host::View& view, host::UInt64 key) override;
  void BeginKeptPart(const host::View& view, host::UInt64 key) override;
  void EndKeptPart(const host::View& view) override;

  // What the kept part holds (0 when none is kept): its draw calls, its vertices, and the triangles
  // of the mesh its translucent polygons were folded into.
  std::size_t GetKeptRunCount() const { return kept_.key != 0 ? kept_.runs.size() : 0; }
  std::size_t GetKeptVertexCount() const { return kept_.key != 0 ? kept_.vertexCount : 0; }
  std::size_t GetKeptTintedTriangles() const { return kept_.key != 0 ? kept_.tintedTriangles : 0; }

 private:
  struct Vertex {
    float x, y, z;
    std::uint8_t r, g, b, a;
  };
  // What a run of batched vertices shares; a change flushes the batch.
  struct BatchState {
    unsigned int primitive = 0;  // GL_TRIANGLES, GL_LINES or GL_POINTS
    bool screen = false;         // positions are view pixels, not object space
    bool depthTest = true;
    bool depthWrite = false;
    bool blend = false;
    host::Int32 depthOffset = 0;
    host::Matrix matrix;
    float size = 1.0f;  // line width or point size
    bool operator==(const BatchState& o) const = default;
  };
  // A mesh kept on the card: its points with the polygons' triangles and (distinct) edges as
  // indices; for the checker and stretch surfaces also every polygon's own corners, which carry
  // colours and UVs.
  struct CachedMesh {
    std::uint64_t key = 0;
    unsigned int points = 0;
    unsigned int triangles = 0;
    unsigned int edges = 0;
    unsigned int triangleVao = 0;
    unsigned int edgeVao = 0;
    host::Int32 triangleIndexCount = 0;
    host::Int32 edgeIndexCount = 0;
    int volumeSign = 0;  // closed and wound one way: the sign of its volume; 0 otherwise

    // The mesh as given, to tell a new key for the same points and polygons.
    std::vector<host::Vector> sourcePoints;
    std::vector<host::Polygon> sourcePolygons;
    // What the triangles are made of, to match translucent polygons against them.
    std::vector<float> pointData;            // x, y, z per point
    std::vector<std::uint32_t> triangleData;  // three points per triangle, in polygon order
    std::vector<host::Int32> trianglePolygon;  // per triangle: 2 x its polygon + which half
    // On the card the triangles lie in clusters facing about one way in one place, so that
    // clusters turned away from the camera are not sent: the triangle at each place, and the
    // clusters as ranges of places.
    std::vector<std::uint32_t> cardTriangle;
    struct Cluster {
      std::uint32_t first = 0;
      std::uint32_t count = 0;
      float centre[3] = {0, 0, 0};
      float radius = 0;
      float axis[3] = {0, 0, 0};  // mean of the unit normals (winding order)
      float spread = 1;           // sine of the widest angle between a normal and the axis
      bool cullable = false;      // every normal within 90 degrees of the axis
    };
    std::vector<Cluster> clusters;

    std::uint64_t cornersKey = 0;
    int cornersSurface = -1;
    double cornersSquares = 0.0;
    unsigned int corners = 0;
    unsigned int cornerVao = 0;
    host::Int32 cornerCount = 0;
  };

  // A mesh of the object display whose drawing waits for the next call, so that a kept part can
  // tint it, with its wire when one was asked for right after it.
  struct PendingMesh {
    bool active = false;
    bool drawSurface = true;  // false: only the wire
    bool corners = false;     // the corners' surface (checker, stretch) rather than the shaded points
    int surface = 0;
    host::Matrix objectToWorld;
    int facing = 0;  // cull: 1 clockwise faces are front, -1 counter-clockwise, 0 no culling
    bool wire = false;
    host::Vector wirePen;
    host::Int32 wireDepthOffset = 0;
  };
  // Calls of one state, as a range of the kept part's indices.
  struct KeptRun {
    BatchState state;
    std::size_t firstIndex = 0;
    std::size_t indexCount = 0;
    std::size_t firstVertex = 0;  // the run's indices count from here
    std::size_t vertexCount = 0;
  };
  // The kept part on the card; the tint is one premultiplied colour and cover per mesh triangle.
  struct KeptPart {
    host::UInt64 key = 0;
    unsigned int vao = 0;
    unsigned int vertices = 0;
    unsigned int indices = 0;
    std::size_t vertexCount = 0;
    std::vector<KeptRun> runs;
    std::uint64_t tintMeshKey = 0;  // the mesh the tint belongs to; 0 for none
    unsigned int tintBuffer = 0;
    unsigned int tintTexture = 0;
    std::size_t tintedTriangles = 0;
  };

  void DrawPendingMesh(bool tinted);
  // Folds the leading translucent triangle runs of the recording that lie on the cached mesh into
  // a tint; returns how many runs it took.
  std::size_t FoldIntoTint();
  void StopRecording();  // a call that needs this camera: what was recorded is drawn as it came

  void PrepareMesh(const host::MeshDraw& mesh);
  void MakeClusters(const std::vector<float>& points, const std::vector<std::uint32_t>& triangles);
  // Draws the shaded surface's triangles but for clusters that face away from the camera.
  void DrawFacingClusters(const host::Matrix& objectToWorld, int facing, int triangleBase);
  void PrepareCorners(const host::MeshDraw& mesh, host::MeshSurface surface);
  void MakeTarget(host::Int32 width, host::Int32 height);
  // Adds vertices and, offset to where they land, indices into them.
  void Push(const BatchState& state, const Vertex* vertices, std::size_t count, const std::uint32_t* indices,
            std::size_t indexCount);
  void Flush();
  BatchState StateOf(const host::View& view, unsigned int primitive, bool depthTest, bool depthWrite) const;
  std::uint8_t Alpha(const host::View& view) const;
  // Sets the shader's transform for object matrix and depth offset (screen: pixel positions).
  // surfaceProgram: for the shaded surface's own program, which it makes current.
  void UseTransform(const host::Matrix& objectToWorld, host::Int32 depthOffset, bool screen, int surface,
                    bool surfaceProgram = false);
  void ApplyState(const BatchState& state);

  unsigned int program_ = 0;
  int uObjectToCamera_ = -1;
  int uClip_ = -1;
  int uProjection_ = -1;   // vec4: w is 1 for an orthographic camera
  int uSurface_ = -1;      // int: 0 vertex colour, 1 shaded colour, 2 checker
  int uPointSize_ = -1;
  int uRoundPoints_ = -1;
  int uTint_ = -1;     // samplerBuffer of the mesh's triangle tints
  int uUseTint_ = -1;
  unsigned int surfaceProgram_ = 0;  // the shaded surface alone
  int sClip_ = -1;
  int sObjectToCamera_ = -1;
  int sProjection_ = -1;
  int sBase_ = -1;
  int sUseTint_ = -1;
  int sTriangleBase_ = -1;  // the first triangle's place, for the tint
  int uTriangleBase_ = -1;
  unsigned int streamVao_ = 0;
  unsigned int streamBuffer_ = 0;
  unsigned int streamIndices_ = 0;

  unsigned int framebuffer_ = 0;
  unsigned int colour_ = 0;
  unsigned int depth_ = 0;
  host::Int32 width_ = 0;
  host::Int32 height_ = 0;

  // Set for the drawing in progress.
  const host::View* view_ = nullptr;
  host::Matrix worldToCamera_;
  int previousFramebuffer_ = 0;
  int previousViewport_[4] = {0, 0, 0, 0};

  BatchState batchState_;
  std::vector<Vertex> batch_;
  std::vector<std::uint32_t> batchIndices_;
  CachedMesh mesh_;
  std::vector<host::Vector> stretch_;
  PendingMesh pending_;

  // A part being drawn afresh: its calls are gathered, then kept and drawn from the card at its end;
  // a call that depends on the camera stops the gathering and everything is drawn as it comes.
  bool recording_ = false;
  host::UInt64 recordKey_ = 0;
  std::vector<Vertex> recordVertices_;
  std::vector<std::uint32_t> recordIndices_;
  std::vector<KeptRun> recordRuns_;
  KeptPart kept_;
};

}  // namespace studio
