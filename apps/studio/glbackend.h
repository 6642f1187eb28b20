// The editor view's draw calls on OpenGL 3.3: each drawing of the view goes into an off-screen
// colour texture with a depth buffer, which the window then shows. Meshes of the host's object
// display stay on the graphics card between drawings while their key stays the same, so turning
// the camera only sends what the plug-ins draw. Needs a current GL context for every call.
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

    std::uint64_t cornersKey = 0;
    int cornersSurface = -1;
    double cornersSquares = 0.0;
    unsigned int corners = 0;
    unsigned int cornerVao = 0;
    host::Int32 cornerCount = 0;
  };

  void PrepareMesh(const host::MeshDraw& mesh);
  void PrepareCorners(const host::MeshDraw& mesh, host::MeshSurface surface);
  void MakeTarget(host::Int32 width, host::Int32 height);
  // Adds vertices and, offset to where they land, indices into them.
  void Push(const BatchState& state, const Vertex* vertices, std::size_t count, const std::uint32_t* indices,
            std::size_t indexCount);
  void Flush();
  BatchState StateOf(const host::View& view, unsigned int primitive, bool depthTest, bool depthWrite) const;
  std::uint8_t Alpha(const host::View& view) const;
  // Sets the shader's transform for object matrix and depth offset (screen: pixel positions).
  void UseTransform(const host::Matrix& objectToWorld, host::Int32 depthOffset, bool screen, int surface);
  void ApplyState(const BatchState& state);

  unsigned int program_ = 0;
  int uObjectToCamera_ = -1;
  int uClip_ = -1;
  int uProjection_ = -1;   // vec4: w is 1 for an orthographic camera
  int uSurface_ = -1;      // int: 0 vertex colour, 1 shaded colour, 2 checker
  int uPointSize_ = -1;
  int uRoundPoints_ = -1;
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
};

}  // namespace studio
