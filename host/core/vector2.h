// A point or direction in the plane, as UV layouts, islands and their outlines use it.
#pragma once

#include <cmath>

#include "host/core/types.h"

namespace host {

struct Vector2 {
  Float x = 0.0;
  Float y = 0.0;

  constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator-() const { return {-x, -y}; }
  constexpr Vector2 operator*(Float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(Float s) const { return {x / s, y / s}; }
  constexpr Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
  constexpr Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
  constexpr Vector2& operator*=(Float s) { x *= s; y *= s; return *this; }
  constexpr bool operator==(const Vector2& o) const = default;

  constexpr Float GetSquaredLength() const { return x * x + y * y; }
  // Without overflow or underflow on the way, unlike the square root of the squared length.
  Float GetLength() const { return std::hypot(x, y); }
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y); }
};

constexpr Vector2 operator*(Float s, const Vector2& v) { return v * s; }
constexpr Float Dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
// The z part of the cross product: positive when b lies counter-clockwise of a.
constexpr Float Cross(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }
// Twice the signed area of the triangle abc: positive when it runs counter-clockwise.
constexpr Float Orient(const Vector2& a, const Vector2& b, const Vector2& c) { return Cross(b - a, c - a); }
// v turned counter-clockwise by the angle whose cosine and sine are given.
constexpr Vector2 Turned(const Vector2& v, Float cos, Float sin) { return {cos * v.x - sin * v.y, sin * v.x + cos * v.y}; }

}  // namespace host
