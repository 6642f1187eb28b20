// The studio's camera move: the editor camera turned around the object's bounding box. Yaw turns
// about world +y, pitch tilts above or below the horizon, and zoom scales the distance at which
// the host's camera frames the whole box (1 = framed).
#pragma once

#include "host/core/types.h"
#include "host/view/camera.h"

namespace studio {

using host::Float;

class Orbit {
 public:
  Orbit() = default;
  virtual ~Orbit() = default;

  // The box to look at; yaw, pitch and zoom go back to the three-quarter start.
  void SetBox(const host::Vector& boxMin, const host::Vector& boxMax);
  // Radians; pitch stays within +-kMaxPitch so world +y stays up on screen.
  void Turn(Float yaw, Float pitch);
  // factor > 0 multiplies the zoom, kept within kMinZoom .. kMaxZoom.
  void Zoom(Float factor);
  // Moves the point the camera turns around by offset (world units); SetBox puts it back on the
  // box's centre.
  void Pan(const host::Vector& offset);
  host::Vector GetTarget() const { return (boxMin_ + boxMax_) * 0.5 + pan_; }

  // Sets camera's matrix and clipping for the current frame size.
  // returns false (camera unchanged) when the box cannot be framed
  bool Apply(host::Camera& camera) const;

  Float GetYaw() const { return yaw_; }
  Float GetPitch() const { return pitch_; }
  Float GetZoom() const { return zoom_; }
  // The direction the camera looks along (unit length).
  host::Vector GetViewDirection() const;

  static constexpr Float kMaxPitch = 1.5;  // radians, about 86 degrees
  static constexpr Float kMinZoom = 0.05;
  static constexpr Float kMaxZoom = 20.0;
  // From the front right, somewhat above.
  static constexpr Float kStartYaw = 0.67;
  static constexpr Float kStartPitch = 0.47;

 private:
  host::Vector boxMin_;
  host::Vector boxMax_{1.0, 1.0, 1.0};
  Float yaw_ = kStartYaw;
  Float pitch_ = kStartPitch;
  Float zoom_ = 1.0;
  host::Vector pan_;
};

}  // namespace studio
