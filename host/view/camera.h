// The editor camera: where it stands, what it looks at, and the pixel frame it draws into.
#pragma once

#include "host/core/types.h"

namespace host {

// A rectangle of pixels, bounds inclusive. Right < left (or bottom < top) is an empty frame.
struct Frame {
  Int32 left = 0;
  Int32 top = 0;
  Int32 right = -1;
  Int32 bottom = -1;

  constexpr Int32 GetWidth() const { return right >= left ? right - left + 1 : 0; }
  constexpr Int32 GetHeight() const { return bottom >= top ? bottom - top + 1 : 0; }
  constexpr bool IsEmpty() const { return GetWidth() == 0 || GetHeight() == 0; }
  constexpr bool operator==(const Frame& o) const = default;
};

// Screen position: x to the right and y downwards in pixels from the frame's top-left corner (pixel
// (i, j) covers [i, i + 1) x [j, j + 1)); z is the distance in front of the camera along its axis.
struct ScreenPoint {
  Float x = 0.0;
  Float y = 0.0;
  Float z = 0.0;
};

// A ray in world space; direction has unit length.
struct Ray {
  Vector origin;
  Vector direction;
};

enum class Projection { kPerspective, kOrthographic };

// Camera space: x right, y up, and the camera looks along +z. The camera matrix takes camera space
// to world space (off is the position, v1 / v2 / v3 the right, up and viewing axes).
// Every setter that changes something bumps the version; caches compare it to know they are stale.
class Camera {
 public:
  static constexpr Int32 kMaxFrameSide = 16384;

  Camera();

  // matrix   camera to world; returns false (camera unchanged) when singular or not finite
  bool SetMatrix(const Matrix& cameraToWorld);
  const Matrix& GetMatrix() const { return matrix_; }
  const Matrix& GetInverseMatrix() const { return inverse_; }

  // fieldOfView  horizontal opening in radians, inside (0, pi); returns false otherwise
  bool SetPerspective(Float fieldOfView);
  // viewWidth    world units across the frame's width, > 0; returns false otherwise
  bool SetOrthographic(Float viewWidth);
  Projection GetProjection() const { return projection_; }
  Float GetFieldOfView() const { return fieldOfView_; }
  Float GetViewWidth() const { return viewWidth_; }

  // Geometry nearer than nearDistance or farther than farDistance is clipped away.
  // nearDistance  > 0 and finite, else returns false (unchanged)
  // farDistance   > nearDistance; NaN or anything else means no far limit (infinity)
  bool SetClipping(Float nearDistance, Float farDistance);
  Float GetNear() const { return near_; }
  Float GetFar() const { return far_; }

  // An empty frame is allowed (nothing projects into it); returns false for a side above kMaxFrameSide.
  bool SetFrame(const Frame& frame);
  const Frame& GetFrame() const { return frame_; }

  UInt64 GetVersion() const { return version_; }

  Vector WorldToCamera(const Vector& world) const { return inverse_ * world; }
  // Camera-space point to screen. Returns false when not finite or, in perspective, not in front of
  // the camera (z <= 0); screen is then unspecified. The near and far limits are not applied here.
  bool CameraToScreen(const Vector& cameraPoint, ScreenPoint& screen) const;
  bool WorldToScreen(const Vector& world, ScreenPoint& screen) const {
    return CameraToScreen(WorldToCamera(world), screen);
  }
  // The world-space ray through screen position (x, y). Returns false for an empty frame or NaN.
  bool GetScreenRay(Float x, Float y, Ray& ray) const;

  // Perspective: pixels per unit of x / z. Orthographic: pixels per world unit. 0 for an empty frame.
  Float GetPixelScale() const;

  // Looks at the box along viewDirection from far enough away that the whole box (its bounding
  // sphere) shows with margin to spare (0.1 = 10 % of the radius), keeps world +y up on screen
  // (+z when looking along y), sets the view width when orthographic and near / far around the box.
  // returns false (camera unchanged) for a non-finite or inverted box or a zero direction
  bool FrameBox(const Vector& boxMin, const Vector& boxMax, const Vector& viewDirection, Float margin = 0.1);

 private:
  void Changed() { ++version_; }

  Matrix matrix_;
  Matrix inverse_;
  Projection projection_ = Projection::kPerspective;
  Float fieldOfView_;
  Float viewWidth_ = 10.0;
  Float near_ = 0.01;
  Float far_;
  Frame frame_;
  UInt64 version_ = 1;
};

}  // namespace host
