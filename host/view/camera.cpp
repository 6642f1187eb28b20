/*
 * Maps between camera space, screen pixels and world rays, and places the camera so that a box
 * fills the view. The setters check their input first and leave the state alone when they return
 * false; a value equal to the current one returns true without calling Changed(). CameraToScreen
 * and GetScreenRay share GetPixelScale, so a change to its meaning must be made in both. FrameBox
 * works out a whole view before it applies it through the same setters.
 */
#include "host/view/camera.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace host {
namespace {

bool IsFiniteMatrix(const Matrix& m) {
  return m.off.IsFinite() && m.v1.IsFinite() && m.v2.IsFinite() && m.v3.IsFinite();
}

}  // namespace

Camera::Camera() : fieldOfView_(std::numbers::pi / 3.0), far_(std::numeric_limits<Float>::infinity()) {}

bool Camera::SetMatrix(const Matrix& cameraToWorld) {
  Float det = cameraToWorld.Determinant();
  // The negated comparison also refuses a NaN determinant; a singular matrix would leave no
  // inverse to store.
  if (!IsFiniteMatrix(cameraToWorld) || !std::isfinite(det) || !(std::abs(det) > 1e-300)) return false;
  if (cameraToWorld == matrix_) return true;
  matrix_ = cameraToWorld;
  // Set together with matrix_, so that the two stay a pair.
  inverse_ = cameraToWorld.GetInverse();
  Changed();
  return true;
}

bool Camera::SetPerspective(Float fieldOfView) {
  if (!(fieldOfView > 0.0) || !(fieldOfView < std::numbers::pi)) return false;
  if (projection_ == Projection::kPerspective && fieldOfView_ == fieldOfView) return true;
  projection_ = Projection::kPerspective;
  fieldOfView_ = fieldOfView;
  Changed();
  return true;
}

bool Camera::SetOrthographic(Float viewWidth) {
  if (!(viewWidth > 0.0) || !std::isfinite(viewWidth)) return false;
  if (projection_ == Projection::kOrthographic && viewWidth_ == viewWidth) return true;
  projection_ = Projection::kOrthographic;
  viewWidth_ = viewWidth;
  Changed();
  return true;
}

bool Camera::SetClipping(Float nearDistance, Float farDistance) {
  if (!(nearDistance > 0.0) || !std::isfinite(nearDistance)) return false;
  // A far distance that is NaN or not beyond the near one means no far limit: near 1 with far 0
  // gives infinity.
  if (!(farDistance > nearDistance)) farDistance = std::numeric_limits<Float>::infinity();
  if (near_ == nearDistance && far_ == farDistance) return true;
  near_ = nearDistance;
  far_ = farDistance;
  Changed();
  return true;
}

bool Camera::SetFrame(const Frame& frame) {
  if (frame.GetWidth() > kMaxFrameSide || frame.GetHeight() > kMaxFrameSide) return false;
  if (frame == frame_) return true;
  frame_ = frame;
  Changed();
  return true;
}

// Pixels per unit: anywhere in an orthographic view, at depth 1 in perspective. The field of view
// is the horizontal one: a width of 1000 at 90 degrees gives 500 / tan(45) = 500. An empty frame
// gives 0, which GetScreenRay refuses.
Float Camera::GetPixelScale() const {
  Float width = frame_.GetWidth();
  if (frame_.IsEmpty()) return 0.0;
  if (projection_ == Projection::kOrthographic) return width / viewWidth_;
  return 0.5 * width / std::tan(0.5 * fieldOfView_);
}

bool Camera::CameraToScreen(const Vector& p, ScreenPoint& screen) const {
  if (!p.IsFinite()) return false;
  Float scale = GetPixelScale();
  Float cx = 0.5 * frame_.GetWidth();
  Float cy = 0.5 * frame_.GetHeight();
  if (projection_ == Projection::kOrthographic) {
    screen = {cx + p.x * scale, cy - p.y * scale, p.z};
    return true;
  }
  // Points at or behind the eye have no perspective image; the clipping distances are not tested
  // here.
  if (!(p.z > 0.0)) return false;
  // Screen y runs down, hence the minus. In a 1000 x 500 frame with scale 500, (1, 1, 2) lands at
  // (750, 0) and keeps its depth 2.
  screen = {cx + p.x * scale / p.z, cy - p.y * scale / p.z, p.z};
  return std::isfinite(screen.x) && std::isfinite(screen.y);
}

bool Camera::GetScreenRay(Float x, Float y, Ray& ray) const {
  Float scale = GetPixelScale();
  if (!(scale > 0.0) || !std::isfinite(x) || !std::isfinite(y)) return false;
  // Undoes CameraToScreen at depth 1: pixel (750, 0) of a 1000 x 500 frame with scale 500 gives
  // (0.5, 0.5), the direction of (1, 1, 2).
  Float cx = (x - 0.5 * frame_.GetWidth()) / scale;
  Float cy = (0.5 * frame_.GetHeight() - y) / scale;
  if (projection_ == Projection::kOrthographic) {
    ray.origin = matrix_ * Vector(cx, cy, 0.0);
    ray.direction = matrix_.TransformDirection({0.0, 0.0, 1.0}).GetNormalized();
  } else {
    ray.origin = matrix_.off;
    ray.direction = matrix_.TransformDirection({cx, cy, 1.0}).GetNormalized();
  }
  return ray.origin.IsFinite() && ray.direction.IsFinite();
}

bool Camera::FrameBox(const Vector& boxMin, const Vector& boxMax, const Vector& viewDirection, Float margin) {
  if (!boxMin.IsFinite() || !boxMax.IsFinite() || !viewDirection.IsFinite()) return false;
  if (boxMin.x > boxMax.x || boxMin.y > boxMax.y || boxMin.z > boxMax.z) return false;
  Vector forward = viewDirection.GetNormalized();
  if (!(forward.GetSquaredLength() > 0.5)) return false;
  if (!(margin >= 0.0) || !std::isfinite(margin)) margin = 0.0;

  Vector centre = (boxMin + boxMax) * 0.5;
  Float radius = (boxMax - boxMin).GetLength() * 0.5;
  if (!std::isfinite(radius)) return false;
  // A point-sized box still gets a view of some size around it.
  radius = std::max(radius, 1e-6 * std::max(1.0, centre.GetLength()));
  Float reach = radius * (1.0 + margin);

  // Looking almost straight up or down, the y axis is nearly parallel to the view and its cross
  // product would degenerate, so z takes over.
  Vector upHint = std::abs(forward.y) > 0.999 ? Vector(0.0, 0.0, 1.0) : Vector(0.0, 1.0, 0.0);
  Vector right = Cross(upHint, forward).GetNormalized();
  Vector up = Cross(forward, right);

  Float width = std::max<Float>(1.0, frame_.GetWidth());
  Float height = std::max<Float>(1.0, frame_.GetHeight());
  Float distance = 0.0;
  Float newViewWidth = viewWidth_;
  if (projection_ == Projection::kOrthographic) {
    // The shorter side of the frame must hold the sphere's diameter.
    newViewWidth = 2.0 * reach * std::max(1.0, width / height);
    distance = 2.0 * reach;
  } else {
    Float halfX = 0.5 * fieldOfView_;
    Float halfY = std::atan(std::tan(halfX) * height / width);
    // The sphere touches the narrower pair of frustum planes. The sine, not the tangent, is right
    // because the planes meet it at a tangent: at 90 degrees in a 1000 x 500 frame halfY is about
    // 26.6 degrees and the distance about 2.24 times reach.
    distance = reach / std::sin(std::min(halfX, halfY));
  }
  Matrix m;
  m.off = centre - forward * distance;
  m.v1 = right;
  m.v2 = up;
  m.v3 = forward;
  if (!IsFiniteMatrix(m) || !std::isfinite(newViewWidth)) return false;

  // In an orthographic view the first term is 0, which SetClipping would refuse; the second keeps
  // the near distance positive.
  Float nearDistance = std::max(distance - 2.0 * reach, distance * 1e-4);
  Float farDistance = distance + 2.0 * reach;
  SetMatrix(m);
  if (projection_ == Projection::kOrthographic) SetOrthographic(newViewWidth);
  SetClipping(nearDistance, farDistance);
  return true;
}

}  // namespace host
