/*
 * Draws a host view into an off-screen colour texture with OpenGL, between a BeginDraw and an
 * EndDraw. Polygons, lines, points and circles go through Push, which gathers neighbours of equal
 * state into one batch or, while a part is being recorded, keeps them under a key for later
 * drawings. Meshes take a second path: their buffers are cached by key, and the last mesh given
 * stays pending so that its wire and the translucent fills recorded over it can join its draw.
 * Drawing order is therefore kept by settling the pending mesh and the batch before anything that
 * must come after them. Init has to succeed first, and the GL calls, the destructor's included,
 * need the context to be current.
 */
#include "apps/studio/glbackend.h"

// Has to stand before the GL headers: glext.h declares the prototypes of the newer functions only
// when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "host/core/adjacency.h"
#include "host/view/camera.h"

namespace studio {
namespace {

using host::Float;
using host::Int32;

// Positions in camera space (x right, y up, looking along +z) projected as the host's camera does
// it, so the picture matches the software rasterizer's and picking's to the pixel.
// One matrix takes a vertex to clip space (the host camera's projection, depth offset and the object
// matrix folded in on the CPU); the camera-space position goes on for the headlight.
constexpr const char* kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUv;
uniform mat4 uClip;
uniform mat4 uObjectToCamera;
uniform float uPointSize;
out vec4 vColour;
out vec3 vCamera;
out vec2 vUv;
void main() {
  vColour = aColour;
  vUv = aUv;
  gl_PointSize = uPointSize;
  vCamera = (uObjectToCamera * vec4(aPosition, 1.0)).xyz;
  gl_Position = uClip * vec4(aPosition, 1.0);
}
)";

// Surface 0 takes the vertex colour; 1 lights it with a headlight; 2 lights a checker of the UVs.
// A lit surface may carry a tint per triangle: a premultiplied colour over what is left uncovered,
// as translucent polygons drawn over it would have blended.
constexpr const char* kFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec3 vCamera;
in vec2 vUv;
uniform int uSurface;
uniform int uRoundPoints;
uniform vec4 uProjection;
uniform int uUseTint;
uniform int uTriangleBase;
uniform samplerBuffer uTint;
out vec4 outColour;
void main() {
  if (uRoundPoints == 1) {
    vec2 d = gl_PointCoord - vec2(0.5);
    if (dot(d, d) > 0.25) discard;
  }
  if (uSurface == 0) {
    outColour = vColour;
    return;
  }
  vec3 normal = cross(dFdx(vCamera), dFdy(vCamera));
  vec3 toEye = uProjection.w > 0.5 ? vec3(0.0, 0.0, 1.0) : vCamera;
  float lengths = length(normal) * length(toEye);
  float light = lengths > 0.0 ? abs(dot(normal, toEye)) / lengths : 0.0;
  float shade = 0.25 + 0.75 * light;
  vec3 base = vColour.rgb;
  if (uSurface == 2) {
    vec2 square = floor(vUv);
    base = vec3(mod(square.x + square.y, 2.0) < 0.5 ? 0.85 : 0.35);
  }
  vec3 lit = base * shade;
  if (uUseTint == 1) {
    vec4 tint = texelFetch(uTint, uTriangleBase + gl_PrimitiveID);
    lit = tint.rgb + (1.0 - tint.a) * lit;
  }
  outColour = vec4(lit, 1.0);
}
)";

// The object display's shaded surface, with as little per vertex as it needs: one position in, one
// out, the surface colour and the headlight as in the shaders above.
constexpr const char* kSurfaceVertexShader = R"(#version 330 core
layout(location = 0) in vec3 aPosition;
uniform mat4 uClip;
uniform mat4 uObjectToCamera;
out vec3 vCamera;
void main() {
  vCamera = (uObjectToCamera * vec4(aPosition, 1.0)).xyz;
  gl_Position = uClip * vec4(aPosition, 1.0);
}
)";

// The flat normal comes from the screen derivatives of the camera-space position, so no normals
// are uploaded, and abs makes the winding irrelevant: a face square to the eye gets 0.25 + 0.75 =
// 1.0, one seen edge-on 0.25. gl_PrimitiveID starts at 0 again in each draw call, so uTriangleBase
// adds the position of the call's first triangle. The lighting and tint must stay equal to
// kFragmentShader's, or a mesh would change shade when its surface kind changes.
constexpr const char* kSurfaceFragmentShader = R"(#version 330 core
in vec3 vCamera;
uniform vec4 uProjection;
uniform vec3 uBase;
uniform int uUseTint;
uniform int uTriangleBase;
uniform samplerBuffer uTint;
out vec4 outColour;
void main() {
  vec3 normal = cross(dFdx(vCamera), dFdy(vCamera));
  vec3 toEye = uProjection.w > 0.5 ? vec3(0.0, 0.0, 1.0) : vCamera;
  float lengths = length(normal) * length(toEye);
  float light = lengths > 0.0 ? abs(dot(normal, toEye)) / lengths : 0.0;
  vec3 lit = uBase * (0.25 + 0.75 * light);
  if (uUseTint == 1) {
    vec4 tint = texelFetch(uTint, uTriangleBase + gl_PrimitiveID);
    lit = tint.rgb + (1.0 - tint.a) * lit;
  }
  outColour = vec4(lit, 1.0);
}
)";

// These three numbers are what kFragmentShader compares uSurface with, so they change together
// with the shader text.
constexpr int kSurfaceVertexColour = 0;
constexpr int kSurfaceShaded = 1;
constexpr int kSurfaceChecker = 2;

// One corner of a mesh surface that carries its own colour and UVs. PrepareCorners uploads an
// array of these as raw bytes and describes the layout with offsetof, so a new or retyped field
// needs its attribute pointer there too.
struct MeshVertex {
  float x, y, z;
  std::uint8_t r, g, b, a;
  float u, v;
};

// Colour component to byte, rounded to nearest: 0.5 gives 127.5 + 0.5 = 128. Values outside 0 to 1
// are clamped before the cast, which would otherwise be undefined for them.
std::uint8_t Byte(Float c) {
  if (!(c > 0.0)) return 0;  // NaN too
  return c >= 1.0 ? 255 : static_cast<std::uint8_t>(c * 255.0 + 0.5);
}

// Returns a shader the caller must delete, or 0 with the driver's log in error; the log is cut to
// what fits in the buffer.
unsigned int Compile(GLenum kind, const char* source, std::string& error) {
  const GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    error = std::string("the view's shader does not compile: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Links a vertex and a fragment shader; 0 with the message in error.
unsigned int Link(const char* vertex, const char* fragment, std::string& error) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, vertex, error);
  if (vs == 0) return 0;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, fragment, error);
  if (fs == 0) {
    // The vertex shader exists by now and nobody else holds its name, so it goes before leaving.
    glDeleteShader(vs);
    return 0;
  }
  const GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Deleting an attached shader only marks it: GL keeps it until the program goes, so the program
  // becomes the sole owner and one delete later frees all three.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    error = std::string("the view's shaders do not link: ") + log;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Row-major 4x4 in doubles, for composing before the upload.
struct Mat4 {
  // Indexed row, then column. The zeros matter: the product below adds into them, and the
  // projections in UseTransform fill in only the entries that are not zero.
  double m[4][4] = {};
  // The host matrix's three axes become the first three columns and its offset the fourth, with 0
  // 0 0 1 as the last row, so the result multiplies column vectors.
  static Mat4 Of(const host::Matrix& h) {
    Mat4 r;
    const host::Vector cols[4] = {h.v1, h.v2, h.v3, h.off};
    for (int c = 0; c < 4; ++c) {
      r.m[0][c] = cols[c].x;
      r.m[1][c] = cols[c].y;
      r.m[2][c] = cols[c].z;
    }
    r.m[3][3] = 1.0;
    return r;
  }
  // In a * b the right-hand matrix acts on the point first, hence projection * objectToCamera in
  // UseTransform.
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
  }
  // Column-major floats, as GL takes them.
  void Upload(int location) const {
    // Turned to column order here, which is why GL is told not to transpose: the x translation
    // m[0][3] lands in out[12].
    float out[16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out[4 * c + r] = static_cast<float>(m[r][c]);
    glUniformMatrix4fv(location, 1, GL_FALSE, out);
  }
};

}  // namespace

// A name of 0 means the object was never made, so this also works after an Init that failed
// halfway or when no mesh was ever drawn. The context that made the objects must be current.
GlViewBackend::~GlViewBackend() {
  if (program_ != 0) glDeleteProgram(program_);
  if (surfaceProgram_ != 0) glDeleteProgram(surfaceProgram_);
  if (streamBuffer_ != 0) glDeleteBuffers(1, &streamBuffer_);
  if (streamVao_ != 0) glDeleteVertexArrays(1, &streamVao_);
  if (streamIndices_ != 0) glDeleteBuffers(1, &streamIndices_);
  const unsigned int buffers[] = {mesh_.points,   mesh_.triangles, mesh_.edges,       mesh_.corners,
                                  kept_.vertices, kept_.indices,   kept_.tintBuffer};
  for (unsigned int b : buffers)
    if (b != 0) glDeleteBuffers(1, &b);
  const unsigned int arrays[] = {mesh_.triangleVao, mesh_.edgeVao, mesh_.cornerVao, kept_.vao};
  for (unsigned int a : arrays)
    if (a != 0) glDeleteVertexArrays(1, &a);
  if (kept_.tintTexture != 0) glDeleteTextures(1, &kept_.tintTexture);
  if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
  if (colour_ != 0) glDeleteTextures(1, &colour_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
}

// False with the message in error when a shader fails; what was made up to then stays in the
// members for the destructor. Uniform locations are fixed once a program is linked, so they are
// looked up here once for all drawings.
bool GlViewBackend::Init(std::string& error) {
  program_ = Link(kVertexShader, kFragmentShader, error);
  if (program_ == 0) return false;
  surfaceProgram_ = Link(kSurfaceVertexShader, kSurfaceFragmentShader, error);
  if (surfaceProgram_ == 0) return false;
  sClip_ = glGetUniformLocation(surfaceProgram_, "uClip");
  sObjectToCamera_ = glGetUniformLocation(surfaceProgram_, "uObjectToCamera");
  sProjection_ = glGetUniformLocation(surfaceProgram_, "uProjection");
  sBase_ = glGetUniformLocation(surfaceProgram_, "uBase");
  sUseTint_ = glGetUniformLocation(surfaceProgram_, "uUseTint");
  sTriangleBase_ = glGetUniformLocation(surfaceProgram_, "uTriangleBase");
  // glUniform writes to the program in use, so each of the two programs has to be made current
  // before its sampler is pointed at the tint's texture unit.
  glUseProgram(surfaceProgram_);
  glUniform1i(glGetUniformLocation(surfaceProgram_, "uTint"), 1);
  uObjectToCamera_ = glGetUniformLocation(program_, "uObjectToCamera");
  uClip_ = glGetUniformLocation(program_, "uClip");
  uProjection_ = glGetUniformLocation(program_, "uProjection");
  uSurface_ = glGetUniformLocation(program_, "uSurface");
  uPointSize_ = glGetUniformLocation(program_, "uPointSize");
  uRoundPoints_ = glGetUniformLocation(program_, "uRoundPoints");
  uTint_ = glGetUniformLocation(program_, "uTint");
  uUseTint_ = glGetUniformLocation(program_, "uUseTint");
  uTriangleBase_ = glGetUniformLocation(program_, "uTriangleBase");
  glUseProgram(program_);
  glUniform1i(uTint_, 1);  // texture unit 1; unit 0 stays the window's
  glUseProgram(0);

  glGenVertexArrays(1, &streamVao_);
  glGenBuffers(1, &streamBuffer_);
  glGenBuffers(1, &streamIndices_);
  // The vertex array remembers the index buffer bound while it is bound, and for each attribute
  // the array buffer bound when its pointer was set. Flush can therefore bind just the vertex
  // array to get both back.
  glBindVertexArray(streamVao_);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
  glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  // GL_TRUE maps the bytes 0 to 255 onto 0.0 to 1.0 for the shader. Attribute 2, the UVs, stays
  // disabled in this array, so the draws that use it set a constant instead.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// Makes the texture and depth buffer behind the picture, or gives the existing names new storage
// when the size changed, so the texture's name lasts across resizes. Returns early when nothing
// changed, and otherwise leaves its framebuffer bound.
void GlViewBackend::MakeTarget(Int32 width, Int32 height) {
  if (framebuffer_ != 0 && width == width_ && height == height_) return;
  if (framebuffer_ == 0) {
    glGenFramebuffers(1, &framebuffer_);
    glGenTextures(1, &colour_);
    glGenRenderbuffers(1, &depth_);
  }
  width_ = width;
  height_ = height;
  glBindTexture(GL_TEXTURE_2D, colour_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // Only level 0 exists, and the default minifying filter expects mipmaps, without which the
  // texture would count as incomplete when sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindRenderbuffer(GL_RENDERBUFFER, depth_);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour_, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
}

// Opens a drawing: notes the caller's framebuffer and viewport for EndDraw, sets the state the
// draws rely on and drops what an unfinished drawing may have left. The view is held by pointer
// until EndDraw, so it must live that long.
void GlViewBackend::BeginDraw(const host::View& view) {
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
  glGetIntegerv(GL_VIEWPORT, previousViewport_);
  // At least one pixel each way: UseTransform divides by the size, and a framebuffer with an empty
  // attachment is not complete.
  MakeTarget(std::max(1, view.GetWidth()), std::max(1, view.GetHeight()));
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  glUseProgram(program_);
  // The window's own drawing may have left a scissor box or culling on; the first would cut the
  // picture, the second would drop polygons by their winding.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_PROGRAM_POINT_SIZE);
  // Equal depth passes, so a translucent polygon lying exactly on a mesh surface is drawn over it
  // rather than lost.
  glDepthFunc(GL_LEQUAL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  view_ = &view;
  // Taken once for the whole drawing; the vertex transforms, the facing test in DrawMesh and the
  // cluster culling all start from this same matrix.
  worldToCamera_ = view.GetCamera().GetInverseMatrix();
  pending_ = PendingMesh{};
  recording_ = false;
  batch_.clear();
  batchIndices_.clear();
  batchState_ = BatchState{};
}

// Closes the drawing. A recording still open is drawn but not kept. The framebuffer and viewport
// go back to what BeginDraw found, while blending, depth test and depth mask are set to fixed
// values.
void GlViewBackend::EndDraw(const host::View&) {
  // The order counts: StopRecording draws the pending mesh and then pushes the recorded runs into
  // the batch, so the flush has to come last to get them onto the picture.
  if (recording_) StopRecording();
  DrawPendingMesh(false);
  Flush();
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
  glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
  // From here on the drawing methods return at once, as they test this pointer.
  view_ = nullptr;
}

// Selects a program and loads its matrices for geometry in object space or, with screen, in view
// pixels. It also turns the tint off, so a caller that wants one must switch it on after this
// call.
void GlViewBackend::UseTransform(const host::Matrix& objectToWorld, Int32 depthOffset, bool screen, int surface,
                                 bool surfaceProgram) {
  glUseProgram(surfaceProgram ? surfaceProgram_ : program_);
  const int uClip = surfaceProgram ? sClip_ : uClip_;
  const int uObjectToCamera = surfaceProgram ? sObjectToCamera_ : uObjectToCamera_;
  const host::Camera& camera = view_->GetCamera();
  const bool ortho = camera.GetProjection() == host::Projection::kOrthographic;
  const double w = width_, h = height_;
  Mat4 clip;
  if (screen) {
    // View pixels, y downwards, to normalised device coordinates.
    clip.m[0][0] = 2.0 / w;
    clip.m[0][3] = -1.0;
    // The minus turns y over: in a view 600 pixels high, y = 0 gives 1, the top, and y = 600 gives
    // 1 - 2 = -1. Row 2 stays zero, so view-pixel geometry has one constant depth.
    clip.m[1][1] = -2.0 / h;
    clip.m[1][3] = 1.0;
    clip.m[3][3] = 1.0;
    clip.Upload(uClip);
    Mat4 identity = Mat4::Of(host::Matrix{});
    identity.Upload(uObjectToCamera);
  } else {
    // The matrices are multiplied before anything is narrowed to float, so a large object position
    // and a large camera position cancel while there is still precision for it.
    const Mat4 objectToCamera = Mat4::Of(worldToCamera_ * objectToWorld);
    objectToCamera.Upload(uObjectToCamera);
    const double scale = camera.GetPixelScale();
    const double cx = 0.5 * w, cy = 0.5 * h;
    // Limits the offset to a quarter either way: 8 gives 0.0078, 256 or more gives 0.25. The
    // factor k of the perspective case thus stays between 0.75 and 1.25 and cannot reach zero or
    // change sign.
    const double offset = std::clamp(depthOffset, -256, 256) / 1024.0;
    const double n = camera.GetNear();
    double f = camera.GetFar();
    Mat4 projection;
    if (ortho) {
      // The orthographic depth divides by f - n and has no limit form for an endless range, so an
      // infinite far plane is replaced by a distant finite one.
      if (!std::isfinite(f)) f = n * 1e7;
      // Parallel rays have no distance to scale, so the offset is measured against the view's
      // width and moves the point straight towards the camera.
      const double shift = offset * camera.GetViewWidth();
      projection.m[0][0] = 2.0 * scale / w;
      projection.m[0][3] = 2.0 * cx / w - 1.0;
      projection.m[1][1] = 2.0 * scale / h;
      projection.m[1][3] = 1.0 - 2.0 * cy / h;
      projection.m[2][2] = 2.0 / (f - n);
      // Depth runs from -1 at the near plane to 1 at the far plane: with n = 1, f = 101 and no
      // shift, z = 51 gives 1.02 - 0.02 - 1 = 0.
      projection.m[2][3] = -2.0 * (shift + n) / (f - n) - 1.0;
      projection.m[3][3] = 1.0;
    } else {
      // The depth offset pulls the point towards the eye along its ray: same pixel, nearer depth.
      const double k = 1.0 - offset;
      // After the division by w = k * z the depth is a + b / (k * z). With n = 1, f = 101 and k =
      // 1, a is 1.02 and b is -2.02, so z = 1 gives -1 and z = 101 gives 1. For an infinite far
      // plane these are the limits, 1 and -2n. As k scales x, y and w alike it drops out of the
      // pixel position and is left in the depth alone.
      const double a = std::isfinite(f) ? (f + n) / (f - n) : 1.0;
      const double b = std::isfinite(f) ? -2.0 * f * n / (f - n) : -2.0 * n;
      projection.m[0][0] = 2.0 * scale / w * k;
      projection.m[0][2] = (2.0 * cx / w - 1.0) * k;
      projection.m[1][1] = 2.0 * scale / h * k;
      projection.m[1][2] = (1.0 - 2.0 * cy / h) * k;
      projection.m[2][2] = a * k;
      projection.m[2][3] = b;
      projection.m[3][2] = k;
    }
    (projection * objectToCamera).Upload(uClip);
  }
  if (surfaceProgram) {
    // The shaders read only the w component: 1 means parallel rays, where the direction to the eye
    // is the same for every pixel.
    glUniform4f(sProjection_, 0.0f, 0.0f, 0.0f, ortho ? 1.0f : 0.0f);
    glUniform1i(sUseTint_, 0);
    return;
  }
  glUniform4f(uProjection_, 0.0f, 0.0f, 0.0f, ortho ? 1.0f : 0.0f);
  glUniform1i(uSurface_, surface);
  glUniform1i(uUseTint_, 0);
}

// Sets the depth, blend and size state for one draw. With the depth test off GL writes no depth
// either, whatever the mask says, so depthWrite has an effect only together with depthTest.
void GlViewBackend::ApplyState(const BatchState& state) {
  if (state.depthTest) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
  if (state.blend) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  // Line width is global GL state and matters to lines alone, so other primitives leave it as it
  // is.
  if (state.primitive == GL_LINES) glLineWidth(state.size);
  glUniform1f(uPointSize_, state.primitive == GL_POINTS ? state.size : 1.0f);
  glUniform1i(uRoundPoints_, state.primitive == GL_POINTS ? 1 : 0);
}

// Draws the batch in one call and empties it; with nothing gathered it does nothing, so callers
// may call it freely to force the order.
void GlViewBackend::Flush() {
  if (batch_.empty()) return;
  UseTransform(batchState_.matrix, batchState_.depthOffset, batchState_.screen, kSurfaceVertexColour);
  ApplyState(batchState_);
  // The vertex array comes before the uploads: GL_ELEMENT_ARRAY_BUFFER belongs to the bound vertex
  // array, and with another one bound the indices would overwrite that one's buffer.
  glBindVertexArray(streamVao_);
  glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.size() * sizeof(Vertex)), batch_.data(), GL_STREAM_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batchIndices_.size() * sizeof(std::uint32_t)),
               batchIndices_.data(), GL_STREAM_DRAW);
  // The stream vertices carry no UVs; the shader then reads this constant, which is context state
  // and may have been changed by another draw.
  glVertexAttrib2f(2, 0.0f, 0.0f);
  glDrawElements(batchState_.primitive, static_cast<GLsizei>(batchIndices_.size()), GL_UNSIGNED_INT, nullptr);
  batch_.clear();
  batchIndices_.clear();
}

// Turns the view's current settings into a comparable state. The matrix is part of it, so geometry
// under different object matrices never shares a batch.
GlViewBackend::BatchState GlViewBackend::StateOf(const host::View& view, unsigned int primitive, bool depthTest,
                                                 bool depthWrite) const {
  BatchState state;
  state.primitive = primitive;
  state.depthTest = depthTest;
  // The sign of the transparency chooses the depth behaviour: 0 is opaque, a positive value blends
  // and may still write depth, a negative one blends and leaves the depth as it was. FoldIntoTint
  // accepts only the last kind.
  state.depthWrite = depthWrite && view.GetTransparency() >= 0;
  state.blend = view.GetTransparency() != 0;
  state.depthOffset = view.GetDepthOffset();
  state.matrix = view.GetMatrix();
  if (primitive == GL_LINES) state.size = static_cast<float>(std::clamp(view.GetDrawParameter(host::kDrawParameterLineWidth), 1.0, 32.0));
  // Rounded before the clamp, so 2.5 becomes 3 and 0.2 becomes 1 instead of vanishing.
  if (primitive == GL_POINTS) state.size = static_cast<float>(std::clamp(std::round(view.GetDrawParameter(host::kDrawParameterPointSize)), 1.0, 64.0));
  return state;
}

// Opacity as a byte from the size of the transparency, ignoring its sign: 0 gives 255, -128 gives
// 127, and 255 or beyond gives 0, on which the callers draw nothing.
std::uint8_t GlViewBackend::Alpha(const host::View& view) const {
  const Int32 t = view.GetTransparency();
  if (t == 0) return 255;
  // Converted to Float before taking the absolute value, as the smallest Int32 has no positive
  // counterpart.
  const Float opacity = 1.0 - std::min(std::abs(static_cast<Float>(t)), 255.0) / 255.0;
  return static_cast<std::uint8_t>(std::lround(opacity * 255.0));
}

// The single entry for loose geometry. The indices count from the first of the given vertices and
// are rebased here, to the start of the run while recording and to the start of the batch
// otherwise.
void GlViewBackend::Push(const BatchState& state, const Vertex* vertices, std::size_t count, const std::uint32_t* indices,
                         std::size_t indexCount) {
  if (view_ == nullptr) return;  // outside a drawing there is no picture to draw into
  if (recording_ && !state.screen) {
    // Compared with the last run alone, not with earlier ones: joining a run further back would
    // change the order in which translucent pieces blend.
    if (recordRuns_.empty() || !(recordRuns_.back().state == state)) {
      recordRuns_.push_back({state, recordIndices_.size(), 0, recordVertices_.size(), 0});
    }
    KeptRun& run = recordRuns_.back();
    // Counted from the run's own first vertex: if the run began at vertex 100 and 104 are stored,
    // first is 4 and a quad's index 2 becomes 6. A run can so be moved within the buffers without
    // touching its indices.
    const auto first = static_cast<std::uint32_t>(recordVertices_.size() - run.firstVertex);
    recordVertices_.insert(recordVertices_.end(), vertices, vertices + count);
    for (std::size_t i = 0; i < indexCount; ++i) recordIndices_.push_back(first + indices[i]);
    run.indexCount += indexCount;
    run.vertexCount += count;
    return;
  }
  if (recording_) StopRecording();  // view pixels: drawn for this camera only
  // The mesh was given earlier, so it must reach the picture first. DrawMesh empties the batch
  // before it sets a mesh pending, hence nothing older can still be waiting there.
  DrawPendingMesh(false);
  // One draw call has one state, so the gathered geometry goes out before the new state takes its
  // place.
  if (!(state == batchState_)) {
    Flush();
    batchState_ = state;
  }
  const auto first = static_cast<std::uint32_t>(batch_.size());
  batch_.insert(batch_.end(), vertices, vertices + count);
  const std::size_t at = batchIndices_.size();
  batchIndices_.resize(at + indexCount);
  std::uint32_t* out = batchIndices_.data() + at;
  for (std::size_t i = 0; i < indexCount; ++i) out[i] = first + indices[i];
}

namespace {
// Index patterns for Push. The quad is cut along the diagonal from corner 0 to corner 2, as
// PrepareMesh cuts it; FoldIntoTint finds a fill on the mesh by comparing triangles, so another
// diagonal here would stop it from matching.
constexpr std::uint32_t kSequence[6] = {0, 1, 2, 3, 4, 5};
constexpr std::uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
}  // namespace

// Wipes colour and depth. An open recording is ended first, so the part is not kept.
void GlViewBackend::Clear(const host::View&, const host::Vector& colour) {
  if (view_ == nullptr) return;
  if (recording_) StopRecording();
  pending_.active = false;  // cleared away before it was drawn
  Flush();
  // glClear obeys the depth mask, which a line or a translucent fill may have left off; the old
  // depths would then survive and hide new geometry.
  glDepthMask(GL_TRUE);
  glClearColor(static_cast<float>(colour.x), static_cast<float>(colour.y), static_cast<float>(colour.z), 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Clears the depth alone and covers the whole picture with a quad running from the top colour to
// the bottom one, so a pending mesh can be dropped undrawn as in Clear.
void GlViewBackend::DrawBackground(const host::View& view, const host::Vector& top, const host::Vector& bottom) {
  if (view_ == nullptr) return;
  if (recording_) StopRecording();
  pending_.active = false;
  Flush();
  glDepthMask(GL_TRUE);
  glClearDepth(1.0);
  glClear(GL_DEPTH_BUFFER_BIT);
  const float w = static_cast<float>(width_), h = static_cast<float>(height_);
  const Vertex t0{0, 0, 0, Byte(top.x), Byte(top.y), Byte(top.z), 255};
  const Vertex t1{w, 0, 0, Byte(top.x), Byte(top.y), Byte(top.z), 255};
  const Vertex b0{0, h, 0, Byte(bottom.x), Byte(bottom.y), Byte(bottom.z), 255};
  const Vertex b1{w, h, 0, Byte(bottom.x), Byte(bottom.y), Byte(bottom.z), 255};
  const Vertex quad[6] = {t0, t1, b1, t0, b1, b0};
  BatchState state;
  state.primitive = GL_TRIANGLES;
  state.screen = true;
  // Without the depth test no depth is written, so the background leaves the cleared far value in
  // place and anything drawn later passes in front of it.
  state.depthTest = false;
  (void)view;
  Push(state, quad, 6, kSequence, 6);
  Flush();
}

// Points are in object space; the view's matrix travels in the state and is applied on the card.
// Without colours all corners take the pen. A fully transparent polygon is skipped entirely, so it
// leaves no depth either.
void GlViewBackend::DrawPolygon(const host::View& view, const host::Vector* points, const host::Vector* colours,
                                bool quad) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0) return;
  const host::Vector& pen = view.GetPen();
  Vertex v[4];
  const int count = quad ? 4 : 3;
  for (int i = 0; i < count; ++i) {
    const host::Vector& c = colours != nullptr ? colours[i] : pen;
    v[i] = {static_cast<float>(points[i].x), static_cast<float>(points[i].y), static_cast<float>(points[i].z),
            Byte(c.x), Byte(c.y), Byte(c.z), alpha};
  }
  const BatchState state = StateOf(view, GL_TRIANGLES, true, true);
  if (quad) {
    Push(state, v, 4, kQuad, 6);
  } else {
    Push(state, v, 3, kSequence, 3);
  }
}

void GlViewBackend::DrawLine(const host::View& view, const host::Vector& p1, const host::Vector& p2, Int32 flags) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0) return;
  const host::Vector& pen = view.GetPen();
  const Vertex v[2] = {
      {static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p1.z), Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha},
      {static_cast<float>(p2.x), static_cast<float>(p2.y), static_cast<float>(p2.z), Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha}};
  // Lines never write depth, so later geometry is not hidden by them; whether surfaces hide the
  // line depends on the flag.
  Push(StateOf(view, GL_LINES, (flags & host::kLineDepthTest) != 0, false), v, 2, kSequence, 2);
}

// The state is built once, since the view's settings cannot change within the call; a count of
// zero or less draws nothing.
void GlViewBackend::DrawPoints(const host::View& view, const host::Vector32* points, Int32 count) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0 || points == nullptr) return;
  const host::Vector& pen = view.GetPen();
  const BatchState state = StateOf(view, GL_POINTS, true, false);
  for (Int32 i = 0; i < count; ++i) {
    const Vertex v{points[i].x, points[i].y, points[i].z, Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha};
    Push(state, &v, 1, kSequence, 1);
  }
}

// A circle in view pixels made of 64 separate line segments. A radius that is negative, infinite
// or not a number draws nothing.
void GlViewBackend::DrawCircle2D(const host::View& view, Int32 x, Int32 y, Float radius) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0 || !std::isfinite(radius) || radius < 0.0) return;
  const host::Vector& pen = view.GetPen();
  BatchState state = StateOf(view, GL_LINES, false, false);
  // StateOf filled in the view's matrix and depth offset, which mean nothing in view pixels.
  // Resetting them also lets circles drawn under different object matrices share one batch.
  state.screen = true;
  state.matrix = host::Matrix{};
  state.depthOffset = 0;
  constexpr int kSegments = 64;
  // The half moves the centre from the pixel's corner to its middle.
  const Float cx = x + 0.5, cy = y + 0.5;
  for (int i = 0; i < kSegments; ++i) {
    // Each segment's end angle comes from the same formula as the next one's start, so
    // neighbouring segments meet without a gap.
    const Float a0 = 2.0 * std::numbers::pi * i / kSegments, a1 = 2.0 * std::numbers::pi * (i + 1) / kSegments;
    const Vertex v[2] = {{static_cast<float>(cx + radius * std::cos(a0)), static_cast<float>(cy + radius * std::sin(a0)), 0,
                          Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha},
                         {static_cast<float>(cx + radius * std::cos(a1)), static_cast<float>(cy + radius * std::sin(a1)), 0,
                          Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha}};
    Push(state, v, 2, kSequence, 2);
  }
}

// Brings the single cached mesh up to date: points, reordered triangles, unique edges, and whether
// and how its polygons face outwards. Key 0 means the mesh has no identity, so it is rebuilt at
// each call.
void GlViewBackend::PrepareMesh(const host::MeshDraw& mesh) {
  if (mesh.key != 0 && mesh.key == mesh_.key) return;
  // A new key for the same points and polygons (the UVs changed): the card's copy stands.
  const auto pointCount = static_cast<std::size_t>(std::max<Int32>(mesh.pointCount, 0));
  const auto polygonCount = static_cast<std::size_t>(std::max<Int32>(mesh.polygonCount, 0));
  // A different key with equal content takes over the new key, sparing the upload and the
  // clustering. The corner data holds UVs, which this comparison does not look at, so it is marked
  // stale.
  if (mesh.key != 0 && mesh_.key != 0 && mesh_.sourcePoints.size() == pointCount &&
      mesh_.sourcePolygons.size() == polygonCount &&
      std::equal(mesh.points, mesh.points + pointCount, mesh_.sourcePoints.begin()) &&
      std::equal(mesh.polygons, mesh.polygons + polygonCount, mesh_.sourcePolygons.begin())) {
    mesh_.key = mesh.key;
    mesh_.cornersKey = 0;
    return;
  }
  // Copies, so the comparison above does not depend on the caller's arrays staying alive or
  // unchanged.
  mesh_.sourcePoints.assign(mesh.points, mesh.points + pointCount);
  mesh_.sourcePolygons.assign(mesh.polygons, mesh.polygons + polygonCount);
  std::vector<float> points(static_cast<std::size_t>(mesh.pointCount) * 3);
  for (Int32 i = 0; i < mesh.pointCount; ++i) {
    points[3 * i] = static_cast<float>(mesh.points[i].x);
    points[3 * i + 1] = static_cast<float>(mesh.points[i].y);
    points[3 * i + 2] = static_cast<float>(mesh.points[i].z);
  }
  std::vector<std::uint32_t> triangles;
  std::vector<Int32> trianglePolygon;  // 2 x polygon + which of its two triangles
  std::vector<std::uint64_t> edges;  // lower point in the high half, so sorting groups duplicates
  triangles.reserve(static_cast<std::size_t>(mesh.polygonCount) * 6);
  edges.reserve(static_cast<std::size_t>(mesh.polygonCount) * 4);
  const auto limit = static_cast<host::UInt32>(mesh.pointCount);
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const host::Polygon& poly = mesh.polygons[p];
    bool usable = true;
    // The cast turns a negative index into a huge one, so one comparison covers both ends of the
    // range. It must stand before IsFinite, which reads the point at that index.
    for (int k = 0; k < 4; ++k) usable = usable && static_cast<host::UInt32>(poly[k]) < limit && mesh.points[poly[k]].IsFinite();
    if (!usable) continue;
    const int sides = poly.IsTriangle() ? 3 : 4;
    for (int k : {0, 1, 2}) triangles.push_back(static_cast<std::uint32_t>(poly[k]));
    // Left-out polygons and split quads make triangle numbers differ from polygon numbers, so each
    // triangle notes its origin: the second half of polygon 7 is stored as 15, and 15 / 2 gives 7
    // again.
    trianglePolygon.push_back(p * 2);
    if (sides == 4) {
      for (int k : {0, 2, 3}) triangles.push_back(static_cast<std::uint32_t>(poly[k]));
      trianglePolygon.push_back(p * 2 + 1);
    }
    for (int k = 0; k < sides; ++k) {
      const auto a = static_cast<std::uint64_t>(static_cast<std::uint32_t>(poly[k]));
      const auto b = static_cast<std::uint64_t>(static_cast<std::uint32_t>(poly[(k + 1) % sides]));
      // Both directions of a side give the same number, so an edge shared by two polygons is drawn
      // once: 7 to 3 and 3 to 7 are both stored as 3 then 7.
      edges.push_back(a < b ? (a << 32) | b : (b << 32) | a);
    }
  }
  // Closed and consistently wound: each side's reverse is another polygon's side and no side comes
  // twice. Then the back of every polygon is hidden by the front of another, and the signed volume
  // tells which way the polygons face.
  std::vector<std::uint64_t> directed;
  directed.reserve(edges.size());
  double volume = 0.0;
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const host::Polygon& poly = mesh.polygons[p];
    bool usable = true;
    // Unlike the loop above, this one lets points that are not finite through. They make the
    // volume non-finite, the sign below becomes 0, and the mesh with its left-out polygon is then
    // drawn without culling.
    for (int k = 0; k < 4; ++k) usable = usable && static_cast<host::UInt32>(poly[k]) < limit;
    if (!usable) continue;
    const int sides = poly.IsTriangle() ? 3 : 4;
    for (int k = 0; k < sides; ++k) {
      directed.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(poly[k])) << 32) |
                         static_cast<std::uint32_t>(poly[(k + 1) % sides]));
    }
    const host::Vector& a = mesh.points[poly.a];
    // Each term is six times the signed volume between the origin and a triangle. On a closed mesh
    // the sum does not depend on where the origin lies, and as only the sign is used the factor
    // stays in.
    volume += Dot(a, Cross(mesh.points[poly.b], mesh.points[poly.c]));
    if (sides == 4) volume += Dot(a, Cross(mesh.points[poly.c], mesh.points[poly.d]));
  }
  std::sort(directed.begin(), directed.end());
  // After sorting, a side that comes twice lies next to its copy. An empty mesh does not count as
  // closed.
  bool closed = !directed.empty() && std::adjacent_find(directed.begin(), directed.end()) == directed.end();
  for (std::size_t i = 0; closed && i < directed.size(); ++i) {
    // Swaps the halves: the side 2 to 5 looks for 5 to 2. One missing partner is enough to end the
    // loop and call the mesh open.
    const std::uint64_t reverse = (directed[i] << 32) | (directed[i] >> 32);
    closed = std::binary_search(directed.begin(), directed.end(), reverse);
  }
  // 1 or -1 for a closed mesh, 0 when it is open, flat or not finite; 0 carries through to the
  // pending mesh's facing and turns culling off.
  mesh_.volumeSign = closed && std::isfinite(volume) ? (volume > 0.0 ? 1 : (volume < 0.0 ? -1 : 0)) : 0;
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  std::vector<std::uint32_t> edgeIndices;
  edgeIndices.reserve(edges.size() * 2);
  for (std::uint64_t e : edges) {
    edgeIndices.push_back(static_cast<std::uint32_t>(e >> 32));
    edgeIndices.push_back(static_cast<std::uint32_t>(e & 0xffffffffu));
  }
  if (mesh_.triangleVao == 0) {
    glGenBuffers(1, &mesh_.points);
    glGenBuffers(1, &mesh_.triangles);
    glGenBuffers(1, &mesh_.edges);
    glGenVertexArrays(1, &mesh_.triangleVao);
    glGenVertexArrays(1, &mesh_.edgeVao);
    // Both vertex arrays read the same point buffer and differ in their index buffer. The objects
    // are made once; later meshes only refill the buffers.
    for (auto [vao, indices] : {std::pair{mesh_.triangleVao, mesh_.triangles}, std::pair{mesh_.edgeVao, mesh_.edges}}) {
      glBindVertexArray(vao);
      glBindBuffer(GL_ARRAY_BUFFER, mesh_.points);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    }
  }
  // Fills mesh_.cardTriangle, the triangle order used on the card, which the loop below,
  // PrepareCorners and FoldIntoTint all follow.
  MakeClusters(points, triangles);
  std::vector<std::uint32_t> ordered(triangles.size());
  for (std::size_t g = 0; g < mesh_.cardTriangle.size(); ++g) {
    // Place g on the card holds triangle cardTriangle[g]: if that is 9, indices 27 to 29 are
    // copied to 3g and the two after it.
    for (int k = 0; k < 3; ++k) ordered[3 * g + k] = triangles[3 * static_cast<std::size_t>(mesh_.cardTriangle[g]) + k];
  }
  glBindVertexArray(mesh_.triangleVao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh_.points);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(float)), points.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(ordered.size() * sizeof(std::uint32_t)),
               ordered.data(), GL_STATIC_DRAW);
  // The index upload goes to the bound vertex array's buffer, so the switch must come before it or
  // the triangles just stored would be replaced by edges.
  glBindVertexArray(mesh_.edgeVao);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(edgeIndices.size() * sizeof(std::uint32_t)),
               edgeIndices.data(), GL_STATIC_DRAW);
  mesh_.triangleIndexCount = static_cast<Int32>(triangles.size());
  mesh_.edgeIndexCount = static_cast<Int32>(edgeIndices.size());
  mesh_.key = mesh.key;
  // Kept in polygon order, not card order, because FoldIntoTint walks them alongside fills that
  // were drawn polygon by polygon. The moves come last, as the uploads above still read these
  // arrays.
  mesh_.pointData = std::move(points);
  mesh_.triangleData = std::move(triangles);
  mesh_.trianglePolygon = std::move(trianglePolygon);
  mesh_.cornersKey = 0;  // the corners follow the triangles' order on the card
}

// Builds the vertices for the stretch and checker surfaces. PrepareMesh must have run for the same
// mesh, whose triangle order and polygon numbers are used here, and mesh.uvw must not be null.
void GlViewBackend::PrepareCorners(const host::MeshDraw& mesh, host::MeshSurface surface) {
  // A checker count that is zero, negative or not finite falls back to 8, so a bad setting still
  // gives a visible pattern and the cache comparison never meets a NaN.
  const Float squares = std::isfinite(mesh.checkerSquares) && mesh.checkerSquares > 0.0 ? mesh.checkerSquares : 8.0;
  if (mesh.key != 0 && mesh.key == mesh_.cornersKey && static_cast<int>(surface) == mesh_.cornersSurface &&
      squares == mesh_.cornersSquares) {
    return;
  }
  // Every polygon as its own triangles, so each can carry its own colour and UVs.
  if (surface == host::MeshSurface::kStretch) host::GetStretchColours(mesh, stretch_);
  const host::Vector grey = host::GetViewportColour(host::kViewportColourSurface);
  std::vector<MeshVertex> vertices;
  vertices.reserve(static_cast<std::size_t>(mesh.polygonCount) * 6);
  // The triangles of the shaded surface in the same order, so one tint serves both.
  for (const std::uint32_t t : mesh_.cardTriangle) {
    const Int32 p = mesh_.trianglePolygon[t] / 2;
    const bool second = (mesh_.trianglePolygon[t] & 1) != 0;
    const host::Polygon& poly = mesh.polygons[p];
    const host::Vector& c = surface == host::MeshSurface::kStretch ? stretch_[static_cast<std::size_t>(p)] : grey;
    auto corner = [&](int k) {
      const host::Vector& pt = mesh.points[poly[k]];
      // The UVs are scaled so that one square is one unit, which the shader finds with floor: with
      // 8 squares, u = 0.25 becomes 2.0, the start of the third square.
      vertices.push_back({static_cast<float>(pt.x), static_cast<float>(pt.y), static_cast<float>(pt.z), Byte(c.x), Byte(c.y),
                          Byte(c.z), 255, static_cast<float>(mesh.uvw[p][k].x * squares),
                          static_cast<float>(mesh.uvw[p][k].y * squares)});
    };
    // The same split as in PrepareMesh: corners 0, 1, 2, then 0, 2, 3.
    if (second) {
      corner(0), corner(2), corner(3);
    } else {
      corner(0), corner(1), corner(2);
    }
  }
  if (mesh_.cornerVao == 0) {
    glGenVertexArrays(1, &mesh_.cornerVao);
    glGenBuffers(1, &mesh_.corners);
    glBindVertexArray(mesh_.cornerVao);
    glBindBuffer(GL_ARRAY_BUFFER, mesh_.corners);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, r)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), reinterpret_cast<void*>(offsetof(MeshVertex, u)));
  }
  glBindVertexArray(mesh_.cornerVao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh_.corners);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MeshVertex)), vertices.data(), GL_STATIC_DRAW);
  mesh_.cornerCount = static_cast<Int32>(vertices.size());
  mesh_.cornersKey = mesh.key;
  mesh_.cornersSurface = static_cast<int>(surface);
  mesh_.cornersSquares = squares;
}

// Uploads the mesh but puts its draw off, so that DrawWire and a kept part that follow can still
// join it. Without UVs any surface kind falls back to the shaded one.
void GlViewBackend::DrawMesh(const host::View&, const host::MeshDraw& mesh) {
  if (view_ == nullptr) return;
  if (recording_) StopRecording();  // culled and lit for this camera
  // There is room for one cached mesh, so the earlier pending one must be drawn before PrepareMesh
  // may overwrite its buffers.
  DrawPendingMesh(false);
  Flush();
  const host::MeshSurface surface = mesh.uvw != nullptr ? mesh.surface : host::MeshSurface::kShaded;
  pending_ = PendingMesh{};
  pending_.active = true;
  pending_.objectToWorld = mesh.objectToWorld;
  PrepareMesh(mesh);
  if (surface == host::MeshSurface::kShaded) {
    // A closed mesh's back faces never show: they are left out before the rasterizer. The screen's
    // x runs right with camera y up and z forward, so outward faces turn clockwise on screen.
    const host::Matrix toCamera = worldToCamera_ * mesh.objectToWorld;
    // A mirroring matrix turns the winding over, so the sign of its determinant goes in: an
    // outward mesh (1) under a determinant of -2 gives -1. An open mesh stays 0 and is drawn from
    // both sides.
    pending_.facing = mesh_.volumeSign * (toCamera.Determinant() > 0.0 ? 1 : -1);
    pending_.surface = kSurfaceShaded;
  } else {
    PrepareCorners(mesh, surface);
    pending_.corners = true;
    pending_.surface = surface == host::MeshSurface::kChecker ? kSurfaceChecker : kSurfaceShaded;
  }
}

// Draws the waiting mesh, surface first and then its wire, and does nothing when none waits. The
// caller allows a tint only when the kept part it belongs to is being drawn.
void GlViewBackend::DrawPendingMesh(bool tinted) {
  if (!pending_.active) return;
  pending_.active = false;
  const PendingMesh& m = pending_;
  if (m.drawSurface) {
    const auto triangles = static_cast<std::size_t>(mesh_.triangleIndexCount) / 3;
    // The tint is indexed by triangle place, so it fits only the mesh it was folded for, and a
    // corner buffer only if it holds as many triangles.
    tinted = tinted && kept_.tintMeshKey != 0 && kept_.tintMeshKey == mesh_.key &&
             (!m.corners || static_cast<std::size_t>(mesh_.cornerCount) / 3 == triangles);
    BatchState opaque;
    opaque.primitive = GL_TRIANGLES;
    opaque.depthWrite = true;
    UseTransform(m.objectToWorld, 0, false, m.surface, !m.corners);
    ApplyState(opaque);
    if (!m.corners) {
      const host::Vector grey = host::GetViewportColour(host::kViewportColourSurface);
      glUniform3f(sBase_, static_cast<float>(grey.x), static_cast<float>(grey.y), static_cast<float>(grey.z));
    }
    if (tinted) {
      glUniform1i(m.corners ? uUseTint_ : sUseTint_, 1);
      glActiveTexture(GL_TEXTURE1);
      glBindTexture(GL_TEXTURE_BUFFER, kept_.tintTexture);
      // Back to unit 0, as code that binds textures commonly assumes it; MakeTarget does.
      glActiveTexture(GL_TEXTURE0);
    }
    if (m.corners) {
      // The whole buffer goes in one call, so gl_PrimitiveID already is the triangle's place on
      // the card.
      glUniform1i(uTriangleBase_, 0);
      glBindVertexArray(mesh_.cornerVao);
      glDrawArrays(GL_TRIANGLES, 0, mesh_.cornerCount);
    } else {
      glBindVertexArray(mesh_.triangleVao);
      if (m.facing != 0) {
        // The clusters are dropped as wholes on the CPU; the back faces left in the clusters that
        // remain are dropped here by the card.
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glFrontFace(m.facing > 0 ? GL_CW : GL_CCW);
        DrawFacingClusters(m.objectToWorld, mesh_.volumeSign, sTriangleBase_);
        glDisable(GL_CULL_FACE);
      } else {
        glUniform1i(sTriangleBase_, 0);
        glDrawElements(GL_TRIANGLES, mesh_.triangleIndexCount, GL_UNSIGNED_INT, nullptr);
      }
    }
    glUniform1i(m.corners ? uUseTint_ : sUseTint_, 0);
  }
  if (m.wire) {
    // A second transform, because the wire has its own depth offset that lets it stand in front of
    // the surface it lies on.
    UseTransform(m.objectToWorld, m.wireDepthOffset, false, kSurfaceVertexColour);
    BatchState lines;
    lines.primitive = GL_LINES;
    lines.size = 1.0f;
    ApplyState(lines);
    glBindVertexArray(mesh_.edgeVao);
    // The edge array supplies positions alone, so the pen goes in as a constant colour for all its
    // vertices.
    glVertexAttrib4f(1, static_cast<float>(m.wirePen.x), static_cast<float>(m.wirePen.y), static_cast<float>(m.wirePen.z), 1.0f);
    glVertexAttrib2f(2, 0.0f, 0.0f);
    glDrawElements(GL_LINES, mesh_.edgeIndexCount, GL_UNSIGNED_INT, nullptr);
  }
}

void GlViewBackend::DrawWire(const host::View& view, const host::MeshDraw& mesh) {
  if (view_ == nullptr) return;
  if (recording_) StopRecording();
  // The wire of the mesh just given goes with it, so that a tint folded into the surface stays
  // under the wire as it is under every line drawn after the surface.
  if (pending_.active && !pending_.wire && mesh.key != 0 && mesh.key == mesh_.key &&
      mesh.objectToWorld == pending_.objectToWorld) {
    // Copied now, because the view's pen and offset may change before the pending mesh is drawn.
    pending_.wire = true;
    pending_.wirePen = view.GetPen();
    pending_.wireDepthOffset = view.GetDepthOffset();
    return;
  }
  DrawPendingMesh(false);
  Flush();
  PrepareMesh(mesh);
  pending_ = PendingMesh{};
  pending_.active = true;
  pending_.objectToWorld = mesh.objectToWorld;
  pending_.wire = true;
  pending_.wirePen = view.GetPen();
  pending_.wireDepthOffset = view.GetDepthOffset();
  // No matching surface is waiting, so the wire is drawn alone and at once, without touching a
  // surface drawn before.
  pending_.drawSurface = false;
  DrawPendingMesh(false);
}

// Gives up a recording and draws what it had gathered as ordinary geometry. The flag has to fall
// first, or Push would record the runs again. Clearing the kept key makes the next DrawKeptPart
// return false, so the caller records the part anew.
void GlViewBackend::StopRecording() {
  recording_ = false;
  kept_.key = 0;
  // The mesh was waiting for this part, so it goes under the runs; no tint was folded, so it is
  // drawn plain.
  DrawPendingMesh(false);
  std::vector<KeptRun> runs = std::move(recordRuns_);
  recordRuns_.clear();
  for (const KeptRun& run : runs) {
    // Recorded indices count from their run's first vertex, which is the form Push expects.
    Push(run.state, recordVertices_.data() + run.firstVertex, run.vertexCount, recordIndices_.data() + run.firstIndex,
         run.indexCount);
  }
}

// True means the part is on the picture; false tells the caller to draw it itself, between
// BeginKeptPart and EndKeptPart if it is to be kept.
bool GlViewBackend::DrawKeptPart(const host::View&, host::UInt64 key) {
  if (view_ == nullptr || recording_ || key == 0 || key != kept_.key) return false;
  Flush();
  // The pending mesh lies under this part, and fills folded into its tint are no longer among the
  // runs, so this is where they appear.
  DrawPendingMesh(true);
  if (kept_.runs.empty()) return true;
  glBindVertexArray(kept_.vao);
  glVertexAttrib2f(2, 0.0f, 0.0f);
  for (const KeptRun& run : kept_.runs) {
    // The runs hold object-space points and their object matrix, so the present camera is applied
    // here and the part outlives camera moves.
    UseTransform(run.state.matrix, run.state.depthOffset, false, kSurfaceVertexColour);
    ApplyState(run.state);
    // The base vertex is added to each index, matching indices that count from the run's start.
    // The offset is in bytes: first index 30 lies at 120.
    glDrawElementsBaseVertex(run.state.primitive, static_cast<GLsizei>(run.indexCount), GL_UNSIGNED_INT,
                             reinterpret_cast<void*>(run.firstIndex * sizeof(std::uint32_t)),
                             static_cast<GLint>(run.firstVertex));
  }
  return true;
}

// Starts recording under key; with key 0 nothing is recorded and the geometry is drawn as usual.
// The batch goes out first, but the pending mesh is left waiting so that EndKeptPart can fold
// fills into it.
void GlViewBackend::BeginKeptPart(const host::View&, host::UInt64 key) {
  if (view_ == nullptr || recording_ || key == 0) return;
  Flush();
  recording_ = true;
  recordKey_ = key;
  recordVertices_.clear();
  recordIndices_.clear();
  recordRuns_.clear();
}

// Merges leading runs of translucent fills into one colour per mesh triangle, which the surface
// shader then applies in the same pass. Returns how many runs were taken; the rest must still be
// drawn. Needs the pending mesh these fills lie on, and takes none if there is no keyed mesh.
std::size_t GlViewBackend::FoldIntoTint() {
  kept_.tintMeshKey = 0;
  kept_.tintedTriangles = 0;
  if (!pending_.active || mesh_.key == 0 || mesh_.triangleData.empty()) return 0;
  const std::size_t triangles = mesh_.triangleData.size() / 3;
  // Exact comparison works because DrawPolygon and PrepareMesh narrow the same host points to
  // float in the same way. The corners must also come in the same order.
  auto same = [&](std::size_t t, const Vertex* v[3]) {
    for (int k = 0; k < 3; ++k) {
      const float* p = &mesh_.pointData[3 * static_cast<std::size_t>(mesh_.triangleData[3 * t + k])];
      if (p[0] != v[k]->x || p[1] != v[k]->y || p[2] != v[k]->z) return false;
    }
    return true;
  };
  std::vector<float> colour;  // premultiplied r, g, b and what is left uncovered, per triangle
  std::vector<std::pair<std::size_t, const Vertex*>> hits;
  std::size_t folded = 0;
  for (const KeptRun& run : recordRuns_) {
    const BatchState& st = run.state;
    // Translucent fills on the surface itself, drawn as the polygons over it would be.
    if (st.primitive != GL_TRIANGLES || !st.blend || !st.depthTest || st.depthWrite || st.depthOffset != 0 ||
        st.screen || !(st.matrix == pending_.objectToWorld)) {
      // Stops rather than skips: a later run has to blend over this one, and folding it would put
      // it underneath.
      break;
    }
    hits.clear();
    // Moves forwards only, so matching a run costs one walk through the mesh and no triangle is
    // hit twice in it. Fills that come out of mesh order are not found, and their run is drawn
    // normally.
    std::size_t cursor = 0;
    bool ok = true;
    for (std::size_t i = 0; i + 2 < run.indexCount; i += 3) {
      const Vertex* v[3];
      for (int k = 0; k < 3; ++k) v[k] = &recordVertices_[run.firstVertex + recordIndices_[run.firstIndex + i + k]];
      const bool flat = v[0]->r == v[1]->r && v[0]->g == v[1]->g && v[0]->b == v[1]->b && v[0]->a == v[1]->a &&
                        v[0]->r == v[2]->r && v[0]->g == v[2]->g && v[0]->b == v[2]->b && v[0]->a == v[2]->a;
      if (!flat) {
        ok = false;
        break;
      }
      while (cursor < triangles && !same(cursor, v)) ++cursor;
      if (cursor == triangles) {
        ok = false;
        break;
      }
      hits.emplace_back(cursor++, v[0]);
    }
    // The hits are applied after the whole run has matched, so a run that fails halfway leaves the
    // colours untouched and is drawn in full.
    if (!ok || run.indexCount % 3 != 0) break;
    if (colour.empty()) {
      colour.assign(4 * triangles, 0.0f);
      // Nothing is covered at first: no colour, and all of the surface showing through.
      for (std::size_t t = 0; t < triangles; ++t) colour[4 * t + 3] = 1.0f;
    }
    for (const auto& [t, v] : hits) {
      // Ordinary blending, gathered in advance. Red at alpha 51 gives a = 0.2, so 0.2 red and 0.8
      // left; the same fill again gives 0.2 + 0.8 * 0.2 = 0.36 red and 0.64 left.
      const float a = v->a / 255.0f;
      float* c = &colour[4 * t];
      c[0] = a * (v->r / 255.0f) + (1.0f - a) * c[0];
      c[1] = a * (v->g / 255.0f) + (1.0f - a) * c[1];
      c[2] = a * (v->b / 255.0f) + (1.0f - a) * c[2];
      c[3] *= 1.0f - a;
    }
    kept_.tintedTriangles += hits.size();
    ++folded;
  }
  if (folded == 0) return 0;
  std::vector<std::uint8_t> texels(colour.size());
  for (std::size_t g = 0; g < mesh_.cardTriangle.size(); ++g) {
    // From mesh order to card order, as the shader looks a triangle up by its place on the card.
    const float* c = &colour[4 * static_cast<std::size_t>(mesh_.cardTriangle[g])];
    for (int k = 0; k < 3; ++k) texels[4 * g + k] = Byte(c[k]);
    // Stored as coverage, the shader's tint.a: with 0.64 left uncovered it holds 0.36, and the
    // shader takes 1 - 0.36 of the lit surface.
    texels[4 * g + 3] = Byte(1.0f - c[3]);
  }
  if (kept_.tintBuffer == 0) {
    glGenBuffers(1, &kept_.tintBuffer);
    glGenTextures(1, &kept_.tintTexture);
  }
  glBindBuffer(GL_TEXTURE_BUFFER, kept_.tintBuffer);
  glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(texels.size()), texels.data(), GL_STATIC_DRAW);
  glBindBuffer(GL_TEXTURE_BUFFER, 0);
  // Binding happens on unit 1 so that whatever is bound to unit 0 stays.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_BUFFER, kept_.tintTexture);
  glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA8, kept_.tintBuffer);
  glActiveTexture(GL_TEXTURE0);
  kept_.tintMeshKey = mesh_.key;
  return folded;
}

// Ends the recording, uploads what could not be folded and draws the part. Does nothing if the
// recording was given up in between, as StopRecording has then drawn the geometry already.
void GlViewBackend::EndKeptPart(const host::View&) {
  if (!recording_) return;
  recording_ = false;
  const std::size_t folded = FoldIntoTint();
  // The rest as one vertex and one index buffer, each run its own range.
  kept_.runs.assign(recordRuns_.begin() + static_cast<std::ptrdiff_t>(folded), recordRuns_.end());
  // Folded runs lie at the front of the record, so the upload starts behind them. If all were
  // folded, the start equals the size and the buffers become empty.
  const std::size_t firstVertex = kept_.runs.empty() ? recordVertices_.size() : kept_.runs.front().firstVertex;
  const std::size_t firstIndex = kept_.runs.empty() ? recordIndices_.size() : kept_.runs.front().firstIndex;
  for (KeptRun& run : kept_.runs) {
    // Shifts the runs to the shortened buffers: with 400 folded vertices, a run at 520 now starts
    // at 120. Its indices need no change, as they count from the run itself.
    run.firstVertex -= firstVertex;
    run.firstIndex -= firstIndex;
  }
  if (kept_.vao == 0) {
    glGenVertexArrays(1, &kept_.vao);
    glGenBuffers(1, &kept_.vertices);
    glGenBuffers(1, &kept_.indices);
    glBindVertexArray(kept_.vao);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, kept_.indices);
    glBindBuffer(GL_ARRAY_BUFFER, kept_.vertices);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
  }
  glBindVertexArray(kept_.vao);
  glBindBuffer(GL_ARRAY_BUFFER, kept_.vertices);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>((recordVertices_.size() - firstVertex) * sizeof(Vertex)),
               recordVertices_.data() + firstVertex, GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>((recordIndices_.size() - firstIndex) * sizeof(std::uint32_t)),
               recordIndices_.data() + firstIndex, GL_STATIC_DRAW);
  glBindVertexArray(0);
  kept_.vertexCount = recordVertices_.size() - firstVertex;
  kept_.key = recordKey_;
  recordVertices_.clear();
  recordIndices_.clear();
  recordRuns_.clear();
  // The first drawing goes through the same path as later ones, and it also draws the pending mesh
  // with the new tint.
  DrawKeptPart(*view_, kept_.key);
}

}  // namespace studio

namespace studio {

// Sorts the triangles so that those facing much the same way in the same region lie together, and
// gives each group a bounding sphere and a cone of normals. DrawFacingClusters can then reject a
// whole group with one test.
void GlViewBackend::MakeClusters(const std::vector<float>& points, const std::vector<std::uint32_t>& triangles) {
  // A cluster is one of 6 x 5 x 5 directions (cells of a cube around the normal) in one of 3 x 3 x 3
  // cells of the bounding box; triangles without a direction go to clusters never turned away.
  constexpr int kFaceCells = 5;
  // 6 * 25 directions and one more for triangles without a normal, 151 in all; with 27 box cells
  // that makes 4077 possible clusters.
  constexpr int kDirections = 6 * kFaceCells * kFaceCells + 1;
  constexpr int kBoxCells = 3;
  const std::size_t count = triangles.size() / 3;
  float low[3] = {0, 0, 0}, high[3] = {0, 0, 0};
  for (std::size_t i = 0; i < points.size() / 3; ++i) {
    for (int k = 0; k < 3; ++k) {
      const float v = points[3 * i + k];
      if (i == 0 || v < low[k]) low[k] = v;
      if (i == 0 || v > high[k]) high[k] = v;
    }
  }
  auto corner = [&](std::size_t t, int k) { return &points[3 * static_cast<std::size_t>(triangles[3 * t + k])]; };
  std::vector<float> normals(3 * count);
  std::vector<std::uint32_t> bin(count);
  for (std::size_t t = 0; t < count; ++t) {
    const float *a = corner(t, 0), *b = corner(t, 1), *c = corner(t, 2);
    const float u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    // The cross product of two sides, so its direction follows the winding; it need not point
    // outwards, which the volume sign corrects when drawing.
    float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    int direction = kDirections - 1;
    if (length > 0.0f && std::isfinite(length)) {
      for (float& x : n) x /= length;
      int major = 0;
      for (int k = 1; k < 3; ++k)
        if (std::abs(n[k]) > std::abs(n[major])) major = k;
      // A normal of (0, 0, -1) has major 2 and face 5; both side coordinates are 0, which cell
      // puts in the middle, 2, so the direction is (5 * 5 + 2) * 5 + 2 = 137.
      const int face = 2 * major + (n[major] < 0.0f ? 1 : 0);
      const float s = n[(major + 1) % 3] / std::abs(n[major]), r = n[(major + 2) % 3] / std::abs(n[major]);
      // Maps -1 to 1 onto cells 0 to 4; the clamp is needed because exactly 1 would give 5.
      auto cell = [](float x) { return std::clamp(static_cast<int>((x + 1.0f) * 0.5f * kFaceCells), 0, kFaceCells - 1); };
      direction = (face * kFaceCells + cell(s)) * kFaceCells + cell(r);
    } else {
      n[0] = n[1] = n[2] = 0.0f;
    }
    for (int k = 0; k < 3; ++k) normals[3 * t + k] = n[k];
    int place = 0;
    for (int k = 0; k < 3; ++k) {
      const float middle = (a[k] + b[k] + c[k]) / 3.0f;
      const float extent = high[k] - low[k];
      // A mesh flat along this axis has no extent to divide by and uses cell 0. A triangle at the
      // upper end gives 3 and is clamped to 2.
      const int cellIndex = extent > 0.0f ? std::clamp(static_cast<int>((middle - low[k]) / extent * kBoxCells), 0, kBoxCells - 1) : 0;
      place = place * kBoxCells + cellIndex;
    }
    // Direction first, then place: direction 137 in the middle cell, 1 * 9 + 1 * 3 + 1 = 13, gives
    // 137 * 27 + 13 = 3712.
    bin[t] = static_cast<std::uint32_t>(direction * kBoxCells * kBoxCells * kBoxCells + place);
  }
  // Counting sort by cluster, keeping polygon order within one.
  const std::size_t bins = static_cast<std::size_t>(kDirections) * kBoxCells * kBoxCells * kBoxCells;
  std::vector<std::uint32_t> start;
  // Hands out the cluster and number of each triangle, the same pairs in the same order whenever
  // it is run.
  auto byCluster = [&](auto&& emit) {
    for (std::size_t t = 0; t < count; ++t) emit(bin[t], static_cast<std::uint32_t>(t));
  };
  host::BuildAdjacency(bins, byCluster, start, mesh_.cardTriangle);
  mesh_.clusters.clear();
  for (std::size_t b = 0; b < bins; ++b) {
    // Skipping empty bins leaves no gap: each cluster begins where the one before it ends, which
    // lets DrawFacingClusters join neighbours into one call.
    if (start[b + 1] == start[b]) continue;
    CachedMesh::Cluster cluster;
    cluster.first = start[b];
    cluster.count = start[b + 1] - start[b];
    float box[2][3] = {{0, 0, 0}, {0, 0, 0}};
    double axis[3] = {0, 0, 0};
    for (std::uint32_t g = cluster.first; g < cluster.first + cluster.count; ++g) {
      const std::size_t t = mesh_.cardTriangle[g];
      // The sum of the unit normals serves as the cluster's mean direction, its length being
      // divided out below.
      for (int k = 0; k < 3; ++k) axis[k] += normals[3 * t + k];
      for (int c = 0; c < 3; ++c) {
        const float* p = corner(t, c);
        for (int k = 0; k < 3; ++k) {
          if ((g == cluster.first && c == 0) || p[k] < box[0][k]) box[0][k] = p[k];
          if ((g == cluster.first && c == 0) || p[k] > box[1][k]) box[1][k] = p[k];
        }
      }
    }
    for (int k = 0; k < 3; ++k) cluster.centre[k] = 0.5f * (box[0][k] + box[1][k]);
    const double axisLength = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    double lowest = axisLength > 0.0 ? 1.0 : -1.0;  // the smallest cosine between a normal and the axis
    float radius2 = 0.0f;
    for (std::uint32_t g = cluster.first; g < cluster.first + cluster.count; ++g) {
      const std::size_t t = mesh_.cardTriangle[g];
      if (axisLength > 0.0) {
        double dot = 0.0;
        for (int k = 0; k < 3; ++k) dot += normals[3 * t + k] * axis[k] / axisLength;
        // A triangle without a normal cannot be said to face anywhere, so one of them makes its
        // cluster uncullable.
        const bool degenerate = normals[3 * t] == 0.0f && normals[3 * t + 1] == 0.0f && normals[3 * t + 2] == 0.0f;
        lowest = std::min(lowest, degenerate ? -1.0 : dot);
      }
      for (int c = 0; c < 3; ++c) {
        const float* p = corner(t, c);
        float d2 = 0.0f;
        for (int k = 0; k < 3; ++k) d2 += (p[k] - cluster.centre[k]) * (p[k] - cluster.centre[k]);
        radius2 = std::max(radius2, d2);
      }
    }
    // Slightly enlarged, so that rounding cannot leave a corner outside the sphere.
    cluster.radius = std::sqrt(radius2) * 1.0001f;
    for (int k = 0; k < 3; ++k) cluster.axis[k] = axisLength > 0.0 ? static_cast<float>(axis[k] / axisLength) : 0.0f;
    // A little room for rounding: a cluster is turned away only when clearly so.
    cluster.cullable = lowest > 0.02;
    // The sine of the widest angle between the axis and a normal, plus the margin: a smallest
    // cosine of 0.8 gives 0.6 + 0.01 = 0.61. That cosine starts at 1 and only falls, so the root
    // is never taken of a negative number.
    cluster.spread = cluster.cullable ? static_cast<float>(std::sqrt(1.0 - lowest * lowest)) + 0.01f : 1.0f;
    mesh_.clusters.push_back(cluster);
  }
}

// Draws the cached triangles except the clusters wholly turned away, joining neighbours that
// remain into single calls. The triangle array, the surface program and the culling state must be
// set already; outward is the mesh's volume sign, 1 or -1.
void GlViewBackend::DrawFacingClusters(const host::Matrix& objectToWorld, int outward, int triangleBase) {
  // The camera in object space: where it is and where it looks. A triangle faces away when its
  // outward normal (the winding normal times outward) points along the ray from the eye to it;
  // that holds in object space whatever the object's matrix.
  const host::Matrix cameraToObject = (worldToCamera_ * objectToWorld).GetInverse();
  const bool ortho = view_->GetCamera().GetProjection() == host::Projection::kOrthographic;
  const double eye[3] = {cameraToObject.off.x, cameraToObject.off.y, cameraToObject.off.z};
  host::Vector look = cameraToObject.v3;
  const double lookLength = look.GetLength();
  // A scaled object matrix leaves this direction at another length, while the test below compares
  // its product with a sine and needs length 1.
  if (lookLength > 0.0) look = look * (1.0 / lookLength);
  std::size_t runFirst = 0, runCount = 0;
  auto flush = [&] {
    if (runCount == 0) return;
    // gl_PrimitiveID begins at 0 in this call, so the run's first triangle is passed along for the
    // tint lookup.
    glUniform1i(triangleBase, static_cast<GLint>(runFirst));
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * runCount), GL_UNSIGNED_INT,
                   reinterpret_cast<void*>(3 * runFirst * sizeof(std::uint32_t)));
    runCount = 0;
  };
  for (const CachedMesh::Cluster& c : mesh_.clusters) {
    bool away = false;
    if (c.cullable) {
      // With inward winding the stored axis points into the mesh, and the sign turns it outwards.
      const double sign = outward, axis[3] = {sign * c.axis[0], sign * c.axis[1], sign * c.axis[2]};
      if (ortho) {
        // All rays run along look. With a spread of 0.61 the axis must be within about 52 degrees
        // of it; the normals stray at most 37 degrees from the axis, so all of them stay below 90.
        away = axis[0] * look.x + axis[1] * look.y + axis[2] * look.z > c.spread;
      } else {
        const double d[3] = {c.centre[0] - eye[0], c.centre[1] - eye[1], c.centre[2] - eye[2]};
        // The test takes the least depth along the axis and the greatest distance. Straight behind
        // at distance 10 with radius 1 and spread 0.61, 9 exceeds 0.61 * 11 = 6.71 and the cluster
        // is dropped. With the eye inside the sphere the left side is negative and it is kept.
        const double distance = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // Every point of the cluster's sphere seen at an angle to the axis below 90 degrees less
        // the normals' spread.
        away = d[0] * axis[0] + d[1] * axis[1] + d[2] * axis[2] - c.radius > c.spread * (distance + c.radius);
      }
    }
    if (away) {
      // A dropped cluster leaves a hole in the index range, so the run before it has to go out
      // now.
      flush();
      continue;
    }
    if (runCount == 0) runFirst = c.first;
    runCount += c.count;
  }
  // The last run has no dropped cluster after it to send it out.
  flush();
}

}  // namespace studio
