/*
 * Draws the studio's view with OpenGL into an offscreen colour texture and depth buffer. BeginDraw
 * saves the caller's framebuffer and viewport and sets up the target; EndDraw draws what is
 * pending and gives them back. Small primitives pass through Push, which gathers them in one batch
 * until the state changes and Flush sends them, while meshes go straight from buffers that are
 * kept until their key changes. Whatever bypasses the batch flushes it first, so the drawing order
 * holds. Init must succeed before the first drawing, and the GL context must be current
 * throughout.
 */
#include "apps/studio/glbackend.h"

// Must stand before the GL headers: it makes them declare the functions beyond the oldest GL, such
// as glCreateShader.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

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
constexpr const char* kFragmentShader = R"(#version 330 core
in vec4 vColour;
in vec3 vCamera;
in vec2 vUv;
uniform int uSurface;
uniform int uRoundPoints;
uniform vec4 uProjection;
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
  outColour = vec4(base * shade, 1.0);
}
)";

// These numbers are compared with uSurface in the fragment shader, so both places must change
// together. The shader tests only for 0 and 2; 1 is what remains, the lit vertex colour.
constexpr int kSurfaceVertexColour = 0;
constexpr int kSurfaceShaded = 1;
constexpr int kSurfaceChecker = 2;

// One corner as it lies in the buffer. PrepareCorners gives GL the offsets and the stride from
// this struct, so a new or moved field needs its attribute pointer adjusted there.
struct MeshVertex {
  float x, y, z;
  std::uint8_t r, g, b, a;
  float u, v;
};

// Turns a colour part from 0..1 into 0..255, rounding to nearest: 0.5 gives 127.5 + 0.5 = 128.
// Values outside the range are caught before the cast, which would be undefined for them.
std::uint8_t Byte(Float c) {
  if (!(c > 0.0)) return 0;  // NaN too
  return c >= 1.0 ? 255 : static_cast<std::uint8_t>(c * 255.0 + 0.5);
}

// Returns the shader's name, which the caller must delete, or 0 with the compiler's log in error.
// GL never hands out 0 as a shader name, so it can stand for failure.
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

// Row-major 4x4 in doubles, for composing before the upload.
struct Mat4 {
  // Starts as all zeros: Of relies on it for the bottom row, operator* for its running sums and
  // UseTransform for the entries it does not set.
  double m[4][4] = {};
  // The three axis vectors become the first three columns and the offset the fourth, so a point
  // multiplied as a column (x, y, z, 1) gets the offset added.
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
  // The right factor acts first: projection * objectToCamera takes a point to camera space and
  // then projects it.
  Mat4 operator*(const Mat4& o) const {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
  }
  // Column-major floats, as GL takes them.
  void Upload(int location) const {
    // The offset column shows the reordering: m[0][3], m[1][3] and m[2][3] land in out[12],
    // out[13] and out[14]. The narrowing to float comes only here, after the matrices were
    // multiplied in doubles.
    float out[16];
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) out[4 * c + r] = static_cast<float>(m[r][c]);
    glUniformMatrix4fv(location, 1, GL_FALSE, out);
  }
};

}  // namespace

// A name of 0 means the object was never made, so this also works after a failed Init or when no
// mesh was drawn. The context that owns the objects must still be current.
GlViewBackend::~GlViewBackend() {
  if (program_ != 0) glDeleteProgram(program_);
  if (streamBuffer_ != 0) glDeleteBuffers(1, &streamBuffer_);
  if (streamVao_ != 0) glDeleteVertexArrays(1, &streamVao_);
  if (streamIndices_ != 0) glDeleteBuffers(1, &streamIndices_);
  const unsigned int buffers[] = {mesh_.points, mesh_.triangles, mesh_.edges, mesh_.corners};
  for (unsigned int b : buffers)
    if (b != 0) glDeleteBuffers(1, &b);
  const unsigned int arrays[] = {mesh_.triangleVao, mesh_.edgeVao, mesh_.cornerVao};
  for (unsigned int a : arrays)
    if (a != 0) glDeleteVertexArrays(1, &a);
  if (depth_ != 0) glDeleteRenderbuffers(1, &depth_);
  if (colour_ != 0) glDeleteTextures(1, &colour_);
  if (framebuffer_ != 0) glDeleteFramebuffers(1, &framebuffer_);
}

// Builds the program, looks up its uniforms and lays out the stream buffers. On failure error
// holds the reason; a program that did not link stays in program_ for the destructor to delete.
bool GlViewBackend::Init(std::string& error) {
  const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader, error);
  if (vs == 0) return false;
  const GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader, error);
  if (fs == 0) {
    glDeleteShader(vs);
    return false;
  }
  program_ = glCreateProgram();
  glAttachShader(program_, vs);
  glAttachShader(program_, fs);
  glLinkProgram(program_);
  // Attached shaders are only marked here and vanish with the program, so the early deletion
  // leaves nothing to clean up on either path below.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = GL_FALSE;
  glGetProgramiv(program_, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetProgramInfoLog(program_, sizeof(log), nullptr, log);
    error = std::string("the view's shaders do not link: ") + log;
    return false;
  }
  uObjectToCamera_ = glGetUniformLocation(program_, "uObjectToCamera");
  uClip_ = glGetUniformLocation(program_, "uClip");
  uProjection_ = glGetUniformLocation(program_, "uProjection");
  uSurface_ = glGetUniformLocation(program_, "uSurface");
  uPointSize_ = glGetUniformLocation(program_, "uPointSize");
  uRoundPoints_ = glGetUniformLocation(program_, "uRoundPoints");

  glGenVertexArrays(1, &streamVao_);
  glGenBuffers(1, &streamBuffer_);
  glGenBuffers(1, &streamIndices_);
  glBindVertexArray(streamVao_);
  // The vertex array remembers its index buffer, so this binding must come while streamVao_ is
  // bound. Flush depends on it and never binds streamIndices_ itself.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, streamIndices_);
  glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  // GL_TRUE scales the bytes to 0..1, so 255 reaches the shader as 1.0. Attribute 2 stays disabled
  // here, and Flush supplies a constant for it.
  glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(offsetof(Vertex, r)));
  // The vertex array is released before the buffer. The array buffer may then be unbound freely,
  // as each attribute pointer has already recorded it.
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

// Makes the target once and afterwards only renews its storage when the size changes. On the early
// return nothing is bound, which is why BeginDraw binds the framebuffer itself.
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
  // The null pointer reserves storage without filling it, so after a resize the picture is
  // undefined until something is drawn over it.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  // The texture has one level only. The default minifying filter expects a full chain of smaller
  // levels, and sampling would fail without this setting.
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

// Starts a drawing. The view is kept by pointer, so it must live until EndDraw; a non-null view_
// is also the sign by which the drawing methods know that a drawing is open.
void GlViewBackend::BeginDraw(const host::View& view) {
  // Read before MakeTarget, which may bind its own framebuffer and would otherwise be recorded as
  // the caller's.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer_);
  glGetIntegerv(GL_VIEWPORT, previousViewport_);
  // A view without area still gets one pixel, which keeps the divisions by width and height in
  // UseTransform defined.
  MakeTarget(std::max(1, view.GetWidth()), std::max(1, view.GetHeight()));
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width_, height_);
  glUseProgram(program_);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_CULL_FACE);
  // Without this GL ignores gl_PointSize from the vertex shader, and the point sizes set in
  // ApplyState have no effect.
  glEnable(GL_PROGRAM_POINT_SIZE);
  // Equal depth passes, so of two things at the same depth the later one shows.
  glDepthFunc(GL_LEQUAL);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  view_ = &view;
  worldToCamera_ = view.GetCamera().GetInverseMatrix();
  batch_.clear();
  batchIndices_.clear();
  batchState_ = BatchState{};
}

// Flush comes first because it still needs the program, the target and view_. The framebuffer and
// viewport return to their saved values; depth test, blending and depth mask are set to fixed ones
// instead.
void GlViewBackend::EndDraw(const host::View&) {
  Flush();
  glBindVertexArray(0);
  glUseProgram(0);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer_));
  glViewport(previousViewport_[0], previousViewport_[1], previousViewport_[2], previousViewport_[3]);
  view_ = nullptr;
}

// Sets the matrices and the surface for the next draw call; the program must be in use and view_
// set. With screen, objectToWorld and depthOffset have no effect, as vertices are taken as pixels.
void GlViewBackend::UseTransform(const host::Matrix& objectToWorld, Int32 depthOffset, bool screen, int surface) {
  const host::Camera& camera = view_->GetCamera();
  const bool ortho = camera.GetProjection() == host::Projection::kOrthographic;
  const double w = width_, h = height_;
  Mat4 clip;
  if (screen) {
    // View pixels, y downwards, to normalised device coordinates.
    clip.m[0][0] = 2.0 / w;
    // In a view 800 wide, pixel 400 goes to 2 / 800 * 400 - 1 = 0, the middle. For y the sign
    // turns: pixel 0 goes to 1, the top edge.
    clip.m[0][3] = -1.0;
    clip.m[1][1] = -2.0 / h;
    clip.m[1][3] = 1.0;
    clip.m[3][3] = 1.0;
    clip.Upload(uClip_);
    Mat4 identity = Mat4::Of(host::Matrix{});
    identity.Upload(uObjectToCamera_);
  } else {
    const Mat4 objectToCamera = Mat4::Of(worldToCamera_ * objectToWorld);
    objectToCamera.Upload(uObjectToCamera_);
    // Pixels per camera unit, at depth 1 in perspective: x lands at scale * x / z + cx, or scale *
    // x + cx in orthographic views.
    const double scale = camera.GetPixelScale();
    const double cx = 0.5 * w, cy = 0.5 * h;
    // 256 gives 0.25, the largest shift. The clamp keeps k below between 0.75 and 1.25, so it can
    // never reach zero or turn negative.
    const double offset = std::clamp(depthOffset, -256, 256) / 1024.0;
    const double n = camera.GetNear();
    double f = camera.GetFar();
    Mat4 projection;
    if (ortho) {
      // Orthographic depth is spread evenly between near and far, so an endless range has to be
      // replaced by a very large one.
      if (!std::isfinite(f)) f = n * 1e7;
      // Parallel rays do not meet at an eye, so the pull is a distance instead, in proportion to
      // the view's width: offset 4 / 1024 with a width of 200 moves by about 0.78 units.
      const double shift = offset * camera.GetViewWidth();
      projection.m[0][0] = 2.0 * scale / w;
      projection.m[0][3] = 2.0 * cx / w - 1.0;
      projection.m[1][1] = 2.0 * scale / h;
      projection.m[1][3] = 1.0 - 2.0 * cy / h;
      projection.m[2][2] = 2.0 / (f - n);
      // A point at z = n + shift gets depth -1, the near end, so a positive shift brings
      // everything nearer.
      projection.m[2][3] = -2.0 * (shift + n) / (f - n) - 1.0;
      projection.m[3][3] = 1.0;
    } else {
      // The depth offset pulls the point towards the eye along its ray: same pixel, nearer depth.
      const double k = 1.0 - offset;
      // Near maps to -1 and far to 1 after the division by z. With n = 1 and f = 3, a is 2 and b
      // is -3: z = 1 gives -1 / 1 = -1, and z = 3 gives 3 / 3 = 1. For an infinite far, a and b
      // take their limits, 1 and -2n.
      const double a = std::isfinite(f) ? (f + n) / (f - n) : 1.0;
      const double b = std::isfinite(f) ? -2.0 * f * n / (f - n) : -2.0 * n;
      projection.m[0][0] = 2.0 * scale / w * k;
      projection.m[0][2] = (2.0 * cx / w - 1.0) * k;
      projection.m[1][1] = 2.0 * scale / h * k;
      projection.m[1][2] = (1.0 - 2.0 * cy / h) * k;
      projection.m[2][2] = a * k;
      // The only entry without k. In x / w and y / w the factor cancels, so the pixel stays, but
      // depth becomes a + b / (k * z); b is negative, so a k below 1 makes it smaller, which is
      // nearer.
      projection.m[2][3] = b;
      projection.m[3][2] = k;
    }
    (projection * objectToCamera).Upload(uClip_);
  }
  // Only the last part is used: above 0.5 the fragment shader lights along a fixed direction,
  // otherwise along the ray to the point.
  glUniform4f(uProjection_, 0.0f, 0.0f, 0.0f, ortho ? 1.0f : 0.0f);
  glUniform1i(uSurface_, surface);
}

// Sets all the state a batch depends on, so no draw inherits depth or blend settings from the one
// before.
void GlViewBackend::ApplyState(const BatchState& state) {
  if (state.depthTest) {
    glEnable(GL_DEPTH_TEST);
  } else {
    glDisable(GL_DEPTH_TEST);
  }
  // With the depth test off GL writes no depth at all, whatever the mask says.
  glDepthMask(state.depthWrite ? GL_TRUE : GL_FALSE);
  if (state.blend) {
    glEnable(GL_BLEND);
  } else {
    glDisable(GL_BLEND);
  }
  if (state.primitive == GL_LINES) glLineWidth(state.size);
  glUniform1f(uPointSize_, state.primitive == GL_POINTS ? state.size : 1.0f);
  // The rounding uses gl_PointCoord, which is defined only for points, so it must be off for lines
  // and triangles.
  glUniform1i(uRoundPoints_, state.primitive == GL_POINTS ? 1 : 0);
}

// Draws the pending batch with the state it was gathered under and empties it. An empty batch
// returns before view_ is touched.
void GlViewBackend::Flush() {
  if (batch_.empty()) return;
  UseTransform(batchState_.matrix, batchState_.depthOffset, batchState_.screen, kSurfaceVertexColour);
  ApplyState(batchState_);
  glBindVertexArray(streamVao_);
  glBindBuffer(GL_ARRAY_BUFFER, streamBuffer_);
  // A fresh store replaces the old one each time, so earlier draws that still read the buffer need
  // not be waited for.
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(batch_.size() * sizeof(Vertex)), batch_.data(), GL_STREAM_DRAW);
  // Goes to streamIndices_ through the vertex array bound above; with another one bound it would
  // overwrite that array's indices.
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(batchIndices_.size() * sizeof(std::uint32_t)),
               batchIndices_.data(), GL_STREAM_DRAW);
  // The value of a disabled attribute belongs to the context, not to the vertex array, so it is
  // set before each draw.
  glVertexAttrib2f(2, 0.0f, 0.0f);
  glDrawElements(batchState_.primitive, static_cast<GLsizei>(batchIndices_.size()), GL_UNSIGNED_INT, nullptr);
  batch_.clear();
  batchIndices_.clear();
}

// Takes the state from the view as it is now. Later changes to the view's matrix, transparency or
// depth offset therefore affect only what is pushed after them.
GlViewBackend::BatchState GlViewBackend::StateOf(const host::View& view, unsigned int primitive, bool depthTest,
                                                 bool depthWrite) const {
  BatchState state;
  state.primitive = primitive;
  state.depthTest = depthTest;
  // The sign of the transparency matters here: a positive value blends and may still write depth,
  // a negative one blends without writing it.
  state.depthWrite = depthWrite && view.GetTransparency() >= 0;
  state.blend = view.GetTransparency() != 0;
  state.depthOffset = view.GetDepthOffset();
  state.matrix = view.GetMatrix();
  if (primitive == GL_LINES) state.size = static_cast<float>(std::clamp(view.GetDrawParameter(host::kDrawParameterLineWidth), 1.0, 32.0));
  // Rounded to whole pixels before the clamp, so 2.5 becomes 3 and 0.2 becomes 1.
  if (primitive == GL_POINTS) state.size = static_cast<float>(std::clamp(std::round(view.GetDrawParameter(host::kDrawParameterPointSize)), 1.0, 64.0));
  return state;
}

// Opacity from the size of the transparency, ignoring its sign: 64 and -64 both give 191. From 255
// upwards the result is 0, and callers draw nothing.
std::uint8_t GlViewBackend::Alpha(const host::View& view) const {
  const Int32 t = view.GetTransparency();
  if (t == 0) return 255;
  // Converted before std::abs, since the lowest Int32 has no positive counterpart.
  const Float opacity = 1.0 - std::min(std::abs(static_cast<Float>(t)), 255.0) / 255.0;
  return static_cast<std::uint8_t>(std::lround(opacity * 255.0));
}

// Adds vertices to the batch, first sending the old batch when the state differs. indices count
// from the caller's first vertex, so callers can use the same small tables at any position in the
// batch.
void GlViewBackend::Push(const BatchState& state, const Vertex* vertices, std::size_t count, const std::uint32_t* indices,
                         std::size_t indexCount) {
  if (view_ == nullptr) return;  // outside a drawing there is no picture to draw into
  if (!(state == batchState_)) {
    Flush();
    batchState_ = state;
  }
  // Taken before the insert. With 4 vertices waiting, a quad's 0, 1, 2, 0, 2, 3 is stored as 4, 5,
  // 6, 4, 6, 7.
  const auto first = static_cast<std::uint32_t>(batch_.size());
  batch_.insert(batch_.end(), vertices, vertices + count);
  const std::size_t at = batchIndices_.size();
  batchIndices_.resize(at + indexCount);
  std::uint32_t* out = batchIndices_.data() + at;
  for (std::size_t i = 0; i < indexCount; ++i) out[i] = first + indices[i];
}

namespace {
// For vertices already in drawing order; callers pass how many they need, up to six.
constexpr std::uint32_t kSequence[6] = {0, 1, 2, 3, 4, 5};
// Two triangles over four shared corners, split along the diagonal from 0 to 2 as in PrepareMesh
// and PrepareCorners.
constexpr std::uint32_t kQuad[6] = {0, 1, 2, 0, 2, 3};
}  // namespace

// Pending primitives are sent first, or they would appear on top of the cleared picture though
// drawn before it.
void GlViewBackend::Clear(const host::View&, const host::Vector& colour) {
  if (view_ == nullptr) return;
  Flush();
  // glClear obeys the depth mask, and an earlier batch of lines or points may have switched it
  // off.
  glDepthMask(GL_TRUE);
  glClearColor(static_cast<float>(colour.x), static_cast<float>(colour.y), static_cast<float>(colour.z), 1.0f);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// Clears only the depth, as the rectangle covers every pixel's colour. Each edge has one colour at
// both ends, so blending between corners gives a purely vertical gradient.
void GlViewBackend::DrawBackground(const host::View& view, const host::Vector& top, const host::Vector& bottom) {
  if (view_ == nullptr) return;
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
  // No test means no depth is written either, so the background can never hide what follows.
  state.depthTest = false;
  (void)view;
  Push(state, quad, 6, kSequence, 6);
  Flush();
}

// points are in object space, and the view's matrix travels in the state. Without colours every
// corner takes the pen; with them, one is read per corner.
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

// Lines are hidden by nearer surfaces only when the flag asks for it. They never write depth, so
// they cannot hide anything drawn later.
void GlViewBackend::DrawLine(const host::View& view, const host::Vector& p1, const host::Vector& p2, Int32 flags) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0) return;
  const host::Vector& pen = view.GetPen();
  const Vertex v[2] = {
      {static_cast<float>(p1.x), static_cast<float>(p1.y), static_cast<float>(p1.z), Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha},
      {static_cast<float>(p2.x), static_cast<float>(p2.y), static_cast<float>(p2.z), Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha}};
  Push(StateOf(view, GL_LINES, (flags & host::kLineDepthTest) != 0, false), v, 2, kSequence, 2);
}

void GlViewBackend::DrawPoints(const host::View& view, const host::Vector32* points, Int32 count) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0 || points == nullptr) return;
  const host::Vector& pen = view.GetPen();
  // One state for all points, so the loop fills a single batch instead of comparing against a
  // newly built state.
  const BatchState state = StateOf(view, GL_POINTS, true, false);
  for (Int32 i = 0; i < count; ++i) {
    const Vertex v{points[i].x, points[i].y, points[i].z, Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha};
    Push(state, &v, 1, kSequence, 1);
  }
}

// A circle in view pixels, drawn as 64 line pieces over everything already there. A radius that is
// negative, infinite or NaN draws nothing.
void GlViewBackend::DrawCircle2D(const host::View& view, Int32 x, Int32 y, Float radius) {
  const std::uint8_t alpha = Alpha(view);
  if (alpha == 0 || !std::isfinite(radius) || radius < 0.0) return;
  const host::Vector& pen = view.GetPen();
  BatchState state = StateOf(view, GL_LINES, false, false);
  state.screen = true;
  // Unused for screen drawing; fixed values let circles drawn under different object matrices
  // share a batch.
  state.matrix = host::Matrix{};
  state.depthOffset = 0;
  constexpr int kSegments = 64;
  // Pixel x covers x to x + 1, so its middle is at x + 0.5.
  const Float cx = x + 0.5, cy = y + 0.5;
  for (int i = 0; i < kSegments; ++i) {
    // Each piece spans 5.625 degrees and ends at the angle where the next begins; the last one
    // ends at the full turn, closing the ring.
    const Float a0 = 2.0 * std::numbers::pi * i / kSegments, a1 = 2.0 * std::numbers::pi * (i + 1) / kSegments;
    const Vertex v[2] = {{static_cast<float>(cx + radius * std::cos(a0)), static_cast<float>(cy + radius * std::sin(a0)), 0,
                          Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha},
                         {static_cast<float>(cx + radius * std::cos(a1)), static_cast<float>(cy + radius * std::sin(a1)), 0,
                          Byte(pen.x), Byte(pen.y), Byte(pen.z), alpha}};
    Push(state, v, 2, kSequence, 2);
  }
}

// Uploads points, triangles and unique edges for DrawMesh and DrawWire, and finds out which way a
// closed mesh faces. An unchanged non-zero key skips everything, so changed geometry needs a new
// key; key 0 is rebuilt on each call.
void GlViewBackend::PrepareMesh(const host::MeshDraw& mesh) {
  if (mesh.key != 0 && mesh.key == mesh_.key) return;
  // Every point is kept, even one no polygon can use, so that polygon indices stay valid as buffer
  // indices.
  std::vector<float> points(static_cast<std::size_t>(mesh.pointCount) * 3);
  for (Int32 i = 0; i < mesh.pointCount; ++i) {
    points[3 * i] = static_cast<float>(mesh.points[i].x);
    points[3 * i + 1] = static_cast<float>(mesh.points[i].y);
    points[3 * i + 2] = static_cast<float>(mesh.points[i].z);
  }
  std::vector<std::uint32_t> triangles;
  std::vector<std::uint64_t> edges;  // lower point in the high half, so sorting groups duplicates
  triangles.reserve(static_cast<std::size_t>(mesh.polygonCount) * 6);
  edges.reserve(static_cast<std::size_t>(mesh.polygonCount) * 4);
  // Compared unsigned, a negative index becomes a huge number, so one test rejects both ends.
  const auto limit = static_cast<host::UInt32>(mesh.pointCount);
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const host::Polygon& poly = mesh.polygons[p];
    bool usable = true;
    // The index test must come before IsFinite, which reads the point. All four indices are
    // tested, for triangles too.
    for (int k = 0; k < 4; ++k) usable = usable && static_cast<host::UInt32>(poly[k]) < limit && mesh.points[poly[k]].IsFinite();
    if (!usable) continue;
    const int sides = poly.IsTriangle() ? 3 : 4;
    for (int k : {0, 1, 2}) triangles.push_back(static_cast<std::uint32_t>(poly[k]));
    if (sides == 4) {
      for (int k : {0, 2, 3}) triangles.push_back(static_cast<std::uint32_t>(poly[k]));
    }
    for (int k = 0; k < sides; ++k) {
      const auto a = static_cast<std::uint64_t>(static_cast<std::uint32_t>(poly[k]));
      const auto b = static_cast<std::uint64_t>(static_cast<std::uint32_t>(poly[(k + 1) % sides]));
      // Both directions give one key: sides 3 to 7 and 7 to 3 are each stored as 3 above 7, so the
      // edge between two polygons is drawn once.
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
    // Points that are not finite are let through here, unlike above. They make the volume
    // non-finite, so culling stays off for a mesh whose skipped polygons leave holes.
    for (int k = 0; k < 4; ++k) usable = usable && static_cast<host::UInt32>(poly[k]) < limit;
    if (!usable) continue;
    const int sides = poly.IsTriangle() ? 3 : 4;
    for (int k = 0; k < sides; ++k) {
      directed.push_back((static_cast<std::uint64_t>(static_cast<std::uint32_t>(poly[k])) << 32) |
                         static_cast<std::uint32_t>(poly[(k + 1) % sides]));
    }
    const host::Vector& a = mesh.points[poly.a];
    // Six times the signed volume of the tetrahedron between the origin and the triangle. For a
    // closed mesh the sum does not depend on where the origin lies, and only its sign is used.
    volume += Dot(a, Cross(mesh.points[poly.b], mesh.points[poly.c]));
    if (sides == 4) volume += Dot(a, Cross(mesh.points[poly.c], mesh.points[poly.d]));
  }
  std::sort(directed.begin(), directed.end());
  // Equal keys lie side by side after sorting, so one neighbour comparison finds a side used twice
  // in the same direction.
  bool closed = !directed.empty() && std::adjacent_find(directed.begin(), directed.end()) == directed.end();
  for (std::size_t i = 0; closed && i < directed.size(); ++i) {
    // Swapping the halves turns side 3 to 7 into 7 to 3.
    const std::uint64_t reverse = (directed[i] << 32) | (directed[i] >> 32);
    closed = std::binary_search(directed.begin(), directed.end(), reverse);
  }
  // 0 means the facing is unknown: the mesh is open, flat or not finite, and DrawMesh then shows
  // both sides.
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
    // Both vertex arrays read the same points but keep their own index buffer. Colour and UV stay
    // disabled, so the draw methods set them as constants.
    for (auto [vao, indices] : {std::pair{mesh_.triangleVao, mesh_.triangles}, std::pair{mesh_.edgeVao, mesh_.edges}}) {
      glBindVertexArray(vao);
      glBindBuffer(GL_ARRAY_BUFFER, mesh_.points);
      glEnableVertexAttribArray(0);
      glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    }
  }
  glBindVertexArray(mesh_.triangleVao);
  glBindBuffer(GL_ARRAY_BUFFER, mesh_.points);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(points.size() * sizeof(float)), points.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * sizeof(std::uint32_t)),
               triangles.data(), GL_STATIC_DRAW);
  // The index upload goes to whichever vertex array is bound, so this switch must come between the
  // two uploads.
  glBindVertexArray(mesh_.edgeVao);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(edgeIndices.size() * sizeof(std::uint32_t)),
               edgeIndices.data(), GL_STATIC_DRAW);
  mesh_.triangleIndexCount = static_cast<Int32>(triangles.size());
  mesh_.edgeIndexCount = static_cast<Int32>(edgeIndices.size());
  mesh_.key = mesh.key;
}

// Fills the buffer for the surfaces that need UVs or a colour per polygon; mesh.uvw must not be
// null, which DrawMesh checks. Colours and scaled UVs are baked in, so the surface and the number
// of squares count for reuse along with the key.
void GlViewBackend::PrepareCorners(const host::MeshDraw& mesh, host::MeshSurface surface) {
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
  const auto limit = static_cast<host::UInt32>(mesh.pointCount);
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const host::Polygon& poly = mesh.polygons[p];
    bool usable = true;
    for (int k = 0; k < 4; ++k) usable = usable && static_cast<host::UInt32>(poly[k]) < limit && mesh.points[poly[k]].IsFinite();
    if (!usable) continue;
    // Looked up by polygon number, so skipped polygons do not shift the colours of later ones.
    const host::Vector& c = surface == host::MeshSurface::kStretch ? stretch_[static_cast<std::size_t>(p)] : grey;
    // UVs are scaled so that one square is one unit. With 8 squares, (0.3, 0.1) becomes (2.4,
    // 0.8); the shader floors it to 2 + 0, an even sum, and picks the light square.
    auto corner = [&](int k) {
      const host::Vector& pt = mesh.points[poly[k]];
      vertices.push_back({static_cast<float>(pt.x), static_cast<float>(pt.y), static_cast<float>(pt.z), Byte(c.x), Byte(c.y),
                          Byte(c.z), 255, static_cast<float>(mesh.uvw[p][k].x * squares),
                          static_cast<float>(mesh.uvw[p][k].y * squares)});
    };
    corner(0), corner(1), corner(2);
    if (!poly.IsTriangle()) corner(0), corner(2), corner(3);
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

// Draws the filled mesh, opaque whatever the view's transparency. Without UVs the plain shaded
// surface replaces the one asked for.
void GlViewBackend::DrawMesh(const host::View&, const host::MeshDraw& mesh) {
  if (view_ == nullptr) return;
  Flush();
  const host::MeshSurface surface = mesh.uvw != nullptr ? mesh.surface : host::MeshSurface::kShaded;
  BatchState opaque;
  opaque.primitive = GL_TRIANGLES;
  opaque.depthWrite = true;
  if (surface == host::MeshSurface::kShaded) {
    PrepareMesh(mesh);
    UseTransform(mesh.objectToWorld, 0, false, kSurfaceShaded);
    ApplyState(opaque);
    // A closed mesh's back faces never show: they are left out before the rasterizer. The screen's
    // x runs right with camera y up and z forward, so outward faces turn clockwise on screen.
    const host::Matrix toCamera = worldToCamera_ * mesh.objectToWorld;
    // A mirroring matrix turns the winding round: an outward mesh with volumeSign 1 and a negative
    // determinant gives -1, and its front is then counter-clockwise.
    const int facing = mesh_.volumeSign * (toCamera.Determinant() > 0.0 ? 1 : -1);
    if (facing != 0) {
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      glFrontFace(facing > 0 ? GL_CW : GL_CCW);
    }
    const host::Vector grey = host::GetViewportColour(host::kViewportColourSurface);
    glBindVertexArray(mesh_.triangleVao);
    // One grey for the whole mesh, since this vertex array has no colour attribute enabled.
    glVertexAttrib4f(1, static_cast<float>(grey.x), static_cast<float>(grey.y), static_cast<float>(grey.z), 1.0f);
    glVertexAttrib2f(2, 0.0f, 0.0f);
    glDrawElements(GL_TRIANGLES, mesh_.triangleIndexCount, GL_UNSIGNED_INT, nullptr);
    // The other drawing methods expect culling off, as BeginDraw left it; their polygons may face
    // either way.
    glDisable(GL_CULL_FACE);
    return;
  }
  PrepareCorners(mesh, surface);
  // Stretch uses the plain lit surface, since its colours are already in the corners.
  UseTransform(mesh.objectToWorld, 0, false, surface == host::MeshSurface::kChecker ? kSurfaceChecker : kSurfaceShaded);
  ApplyState(opaque);
  glBindVertexArray(mesh_.cornerVao);
  glDrawArrays(GL_TRIANGLES, 0, mesh_.cornerCount);
}

// Draws each edge once in the pen's colour, from the same buffers as the shaded surface, so having
// both costs one upload. Transparency is not applied.
void GlViewBackend::DrawWire(const host::View& view, const host::MeshDraw& mesh) {
  if (view_ == nullptr) return;
  Flush();
  PrepareMesh(mesh);
  // A positive depth offset brings the lines nearer than the surface they lie on, which would
  // otherwise compete with them at equal depth.
  UseTransform(mesh.objectToWorld, view.GetDepthOffset(), false, kSurfaceVertexColour);
  BatchState lines;
  lines.primitive = GL_LINES;
  lines.size = 1.0f;
  ApplyState(lines);
  const host::Vector& pen = view.GetPen();
  glBindVertexArray(mesh_.edgeVao);
  glVertexAttrib4f(1, static_cast<float>(pen.x), static_cast<float>(pen.y), static_cast<float>(pen.z), 1.0f);
  glVertexAttrib2f(2, 0.0f, 0.0f);
  glDrawElements(GL_LINES, mesh_.edgeIndexCount, GL_UNSIGNED_INT, nullptr);
}

}  // namespace studio
