// Basic value types shared by the host and every plug-in.
#pragma once

#include <cmath>
#include <cstdint>

namespace host {

using Int32 = std::int32_t;
using Int64 = std::int64_t;
using UInt32 = std::uint32_t;
using UInt64 = std::uint64_t;
using Float = double;
using Float32 = float;
using Bool = bool;

struct Vector {
  Float x = 0.0;
  Float y = 0.0;
  Float z = 0.0;

  constexpr Vector() = default;
  constexpr Vector(Float x_, Float y_, Float z_) : x(x_), y(y_), z(z_) {}

  constexpr Vector operator+(const Vector& o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector operator-(const Vector& o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector operator-() const { return {-x, -y, -z}; }
  constexpr Vector operator*(Float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector operator/(Float s) const { return {x / s, y / s, z / s}; }
  constexpr Vector& operator+=(const Vector& o) { x += o.x; y += o.y; z += o.z; return *this; }
  constexpr Vector& operator-=(const Vector& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
  constexpr Vector& operator*=(Float s) { x *= s; y *= s; z *= s; return *this; }
  constexpr bool operator==(const Vector& o) const = default;

  constexpr Float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  constexpr Float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

  Float GetLength() const { return std::sqrt(x * x + y * y + z * z); }
  Float GetSquaredLength() const { return x * x + y * y + z * z; }
  Vector GetNormalized() const {
    Float len = GetLength();
    return len > 0.0 ? *this / len : Vector{};
  }
  bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

constexpr Vector operator*(Float s, const Vector& v) { return v * s; }
constexpr Float Dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector Cross(const Vector& a, const Vector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Single-precision position, as point-array draw calls take them.
struct Vector32 {
  Float32 x = 0.0f;
  Float32 y = 0.0f;
  Float32 z = 0.0f;
  constexpr bool operator==(const Vector32& o) const = default;
};

// Affine map: p' = off + v1 * p.x + v2 * p.y + v3 * p.z (v1..v3 are the images of the axes).
struct Matrix {
  Vector off{0.0, 0.0, 0.0};
  Vector v1{1.0, 0.0, 0.0};
  Vector v2{0.0, 1.0, 0.0};
  Vector v3{0.0, 0.0, 1.0};

  constexpr Vector operator*(const Vector& p) const { return off + v1 * p.x + v2 * p.y + v3 * p.z; }
  constexpr Matrix operator*(const Matrix& m) const {
    return {*this * m.off, TransformDirection(m.v1), TransformDirection(m.v2), TransformDirection(m.v3)};
  }
  constexpr Vector TransformDirection(const Vector& d) const { return v1 * d.x + v2 * d.y + v3 * d.z; }
  constexpr bool operator==(const Matrix& o) const = default;

  constexpr Float Determinant() const { return Dot(v1, Cross(v2, v3)); }
  // Inverse of the affine map; the identity when the linear part is singular.
  Matrix GetInverse() const {
    Float det = Determinant();
    if (!(std::abs(det) > 0.0) || !std::isfinite(det)) return Matrix{};
    Vector r1 = Cross(v2, v3) / det;
    Vector r2 = Cross(v3, v1) / det;
    Vector r3 = Cross(v1, v2) / det;
    Matrix inv;
    inv.v1 = {r1.x, r2.x, r3.x};
    inv.v2 = {r1.y, r2.y, r3.y};
    inv.v3 = {r1.z, r2.z, r3.z};
    inv.off = -inv.TransformDirection(off);
    return inv;
  }
};

// A polygon of four point indices; c == d marks a triangle. Side s joins corner s to corner (s + 1) % 4.
struct Polygon {
  Int32 a = 0;
  Int32 b = 0;
  Int32 c = 0;
  Int32 d = 0;

  constexpr bool IsTriangle() const { return c == d; }
  constexpr Int32 operator[](int corner) const {
    return corner == 0 ? a : (corner == 1 ? b : (corner == 2 ? c : d));
  }
  constexpr Int32& operator[](int corner) { return corner == 0 ? a : (corner == 1 ? b : (corner == 2 ? c : d)); }
  constexpr bool operator==(const Polygon& o) const = default;
};

// UV data of one polygon: u, v, w per corner a, b, c, d. u grows to the right, v downwards.
struct UvwRecord {
  Vector a;
  Vector b;
  Vector c;
  Vector d;

  constexpr const Vector& operator[](int corner) const {
    return corner == 0 ? a : (corner == 1 ? b : (corner == 2 ? c : d));
  }
  constexpr Vector& operator[](int corner) { return corner == 0 ? a : (corner == 1 ? b : (corner == 2 ? c : d)); }
  constexpr bool operator==(const UvwRecord& o) const = default;
};
static_assert(sizeof(UvwRecord) == 96, "a UVW record is four vectors of three 64-bit floats");

// Edge index as selections and picking use it: 4 x polygon + side.
constexpr Int32 EdgeIndex(Int32 polygon, Int32 side) { return polygon * 4 + side; }

}  // namespace host
