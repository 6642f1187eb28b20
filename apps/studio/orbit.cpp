/*
 * Holds a view of a box as two angles, a zoom and a pan offset, and turns them into a camera
 * placement on demand. Turn, Zoom and Pan change only this state, ignoring non-finite input;
 * SetBox resets it. Apply works on a copy, so a failure at any step leaves the caller's camera
 * untouched.
 */
#include "apps/studio/orbit.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace studio {

void Orbit::SetBox(const host::Vector& boxMin, const host::Vector& boxMax) {
  boxMin_ = boxMin;
  boxMax_ = boxMax;
  yaw_ = kStartYaw;
  pitch_ = kStartPitch;
  zoom_ = 1.0;
  pan_ = {};
}

void Orbit::Pan(const host::Vector& offset) {
  if (!offset.IsFinite()) return;
  pan_ += offset;
}

void Orbit::Turn(Float yaw, Float pitch) {
  if (!std::isfinite(yaw) || !std::isfinite(pitch)) return;
  // Wraps yaw into -pi .. pi, so long turning loses no precision: 3.0 + 0.5 becomes about -2.78.
  yaw_ = std::remainder(yaw_ + yaw, 2.0 * std::numbers::pi);
  pitch_ = std::clamp(pitch_ + pitch, -kMaxPitch, kMaxPitch);
}

void Orbit::Zoom(Float factor) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return;
  zoom_ = std::clamp(zoom_ * factor, kMinZoom, kMaxZoom);
}

host::Vector Orbit::GetViewDirection() const {
  // Yaw 0 and pitch 0 look along +z; positive pitch looks down from above.
  return {-std::sin(yaw_) * std::cos(pitch_), -std::sin(pitch_), std::cos(yaw_) * std::cos(pitch_)};
}

bool Orbit::Apply(host::Camera& camera) const {
  const host::Vector forward = GetViewDirection();
  host::Camera framed = camera;
  if (!framed.FrameBox(boxMin_, boxMax_, forward)) return false;
  // The host frames at zoom 1; the distance scales from there, the clipping following it.
  const host::Vector centre = GetTarget();
  host::Matrix m = framed.GetMatrix();
  // Measured from the box's own centre, since FrameBox knows nothing of the pan.
  const Float framedDistance = ((boxMin_ + boxMax_) * 0.5 - m.off).GetLength();
  const Float distance = framedDistance * zoom_;
  m.off = centre - forward * distance;
  // Panning moves the target off the box, so its length widens the clipping range. With distance
  // 10 and reach 2 that is 6 .. 14; at distance 3 the near plane would be -1, so 0.0003 is used.
  const Float reach = std::max(0.5 * (boxMax_ - boxMin_).GetLength(), 1e-9) + pan_.GetLength();
  if (!framed.SetMatrix(m)) return false;
  if (framed.GetProjection() == host::Projection::kOrthographic) {
    framed.SetOrthographic(framed.GetViewWidth() * zoom_);
  }
  if (!framed.SetClipping(std::max(distance - 2.0 * reach, distance * 1e-4), distance + 2.0 * reach)) return false;
  camera = framed;
  return true;
}

}  // namespace studio
