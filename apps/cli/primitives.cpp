/*
 * Generates points, polygons and seams of simple shapes from formulas. MakePrimitive picks the
 * generator for a kind; each generator runs its options through one OptionCheck chain, fills a
 * local Primitive and moves it into the caller's only at the end. Except in the cube, which finds
 * its points through a map, the order in which points are appended and the index lambda (point,
 * ring or side) describe the same layout and must change together, since polygons and seams take
 * their indices from that lambda.
 */
#include "apps/cli/primitives.h"

#include <cmath>
#include <numbers>
#include <unordered_map>

namespace cli {
namespace {

// Also keeps the Int32 point numbering in range: a plane of 50,000,000 by 1 quads is accepted and
// has 50,000,001 * 2 = 100,000,002 points.
constexpr long long kMaxPolygons = 50'000'000;

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// Checks shared by all kinds; `what` names the kind in messages.
class OptionCheck {
 public:
  OptionCheck(const char* what, std::string* error) : what_(what), error_(error) {}

  // Each check returns the object so that calls chain, and acts only while ok_ holds, so the
  // message is that of the first option to fail. The order of the chain decides which problem is
  // named.
  OptionCheck& Count(const char* name, Int32 value, Int32 least) {
    if (ok_ && value < least)
      Fail(std::string(name) + " must be at least " + std::to_string(least) + " (got " + std::to_string(value) + ")");
    return *this;
  }
  OptionCheck& Size(const char* name, double value) {
    if (ok_ && !(std::isfinite(value) && value > 0.0))
      Fail(std::string(name) + " must be a positive finite number (got " + std::to_string(value) + ")");
    return *this;
  }
  OptionCheck& Polygons(long long count) {
    if (ok_ && count > kMaxPolygons)
      Fail("would have " + std::to_string(count) + " polygons; at most " + std::to_string(kMaxPolygons) + " are made");
    return *this;
  }
  OptionCheck& Require(bool condition, const std::string& problem) {
    if (ok_ && !condition) Fail(problem);
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  void Fail(const std::string& problem) {
    ok_ = false;
    SetError(error_, std::string(what_) + ": " + problem);
  }
  const char* what_;
  std::string* error_;
  bool ok_ = true;
};

// Folds back only i == n, so i must lie in 0 .. n; this is no general modulo. With n = 24 the
// segment after 23 is 24, which becomes 0 and closes the ring without a second copy of its first
// point.
Int32 Wrap(Int32 i, Int32 n) {
  return i == n ? 0 : i;
}

host::Polygon Quad(Int32 a, Int32 b, Int32 c, Int32 d) {
  return {a, b, c, d};
}
host::Polygon Triangle(Int32 a, Int32 b, Int32 c) {
  return {a, b, c, c};
}

}  // namespace

// Matches against PrimitiveKindName, so the spellings live in one place. A new kind must join this
// list too, or its name is refused. kind keeps its value when nothing matches.
bool ParsePrimitiveKind(std::string_view name, PrimitiveKind& kind) {
  for (PrimitiveKind k : {PrimitiveKind::kPlane, PrimitiveKind::kCube, PrimitiveKind::kSphere, PrimitiveKind::kCylinder,
                          PrimitiveKind::kTorus}) {
    if (name == PrimitiveKindName(k)) {
      kind = k;
      return true;
    }
  }
  return false;
}

const char* PrimitiveKindName(PrimitiveKind kind) {
  switch (kind) {
    case PrimitiveKind::kPlane:
      return "plane";
    case PrimitiveKind::kCube:
      return "cube";
    case PrimitiveKind::kSphere:
      return "sphere";
    case PrimitiveKind::kCylinder:
      return "cylinder";
    case PrimitiveKind::kTorus:
      return "torus";
  }
  return "unknown";
}

bool MakePlane(const PlaneOptions& o, Primitive& primitive, std::string* error) {
  if (!OptionCheck("plane", error)
           .Count("nx", o.nx, 1)
           .Count("ny", o.ny, 1)
           .Size("size", o.size)
           .Polygons(static_cast<long long>(o.nx) * o.ny)
           .ok())
    return false;
  Primitive result;
  // Points run row by row, nx + 1 to a row: with nx = 10, point(0, 1) is 11. The loops below must
  // keep j outside and i inside to match.
  auto point = [&](Int32 i, Int32 j) { return j * (o.nx + 1) + i; };
  for (Int32 j = 0; j <= o.ny; ++j)
    for (Int32 i = 0; i <= o.nx; ++i)
      result.points.push_back({(double(i) / o.nx - 0.5) * o.size, (double(j) / o.ny - 0.5) * o.size, 0.0});
  for (Int32 j = 0; j < o.ny; ++j)
    for (Int32 i = 0; i < o.nx; ++i)
      result.polygons.push_back(Quad(point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)));
  primitive = std::move(result);
  return true;
}

bool MakeCube(const CubeOptions& o, Primitive& primitive, std::string* error) {
  if (!OptionCheck("cube", error).Count("n", o.n, 1).Size("size", o.size).Polygons(6LL * o.n * o.n).ok()) return false;
  const Int32 n = o.n;
  Primitive result;
  // Points on the surface of the lattice 0 .. n along each axis, shared between faces.
  std::unordered_map<long long, Int32> pointAt;
  // Returns the index of a lattice point, adding the point on first use. Neighbouring faces ask
  // for the same lattice coordinates along their common edge and get the same index, which closes
  // the box: n = 4 gives 98 points, not 6 * 25 = 150.
  auto point = [&](Int32 x, Int32 y, Int32 z) {
    // Numbers the lattice in base n + 1, so no two points share a key: with n = 4, (4, 0, 4) gives
    // (4 * 5 + 0) * 5 + 4 = 104. The key counts the whole lattice, not just its surface, and can
    // outgrow Int32.
    const long long key = (static_cast<long long>(x) * (n + 1) + y) * (n + 1) + z;
    auto [it, added] = pointAt.try_emplace(key, static_cast<Int32>(result.points.size()));
    if (added) {
      auto coordinate = [&](Int32 l) { return (double(l) / n - 0.5) * o.size; };
      result.points.push_back({coordinate(x), coordinate(y), coordinate(z)});
    }
    return it->second;
  };
  // Each face: the fixed axis and its value, then the axes of i and j, chosen so that i x j points outwards.
  struct Face {
    int fixed;
    Int32 value;
    int iAxis;
    int jAxis;
  };
  // In the first entry x = n is fixed and i x j is y x z = +x; the second, at x = 0, swaps the
  // axes to get z x y = -x. Swapping them in one entry alone would turn that face inwards.
  const Face faces[6] = {{0, n, 1, 2}, {0, 0, 2, 1}, {1, n, 2, 0}, {1, 0, 0, 2}, {2, n, 0, 1}, {2, 0, 1, 0}};
  for (const Face& f : faces) {
    auto at = [&](Int32 i, Int32 j) {
      Int32 l[3] = {0, 0, 0};
      l[f.fixed] = f.value;
      l[f.iAxis] = i;
      l[f.jAxis] = j;
      return point(l[0], l[1], l[2]);
    };
    for (Int32 j = 0; j < n; ++j)
      for (Int32 i = 0; i < n; ++i)
        result.polygons.push_back(Quad(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)));
  }
  // The cross layout with the front face (z = n) in the middle keeps five hinges: front to top,
  // bottom, left and right, and bottom to back. The other seven cube edges are cut; they form a
  // spanning tree of the eight corners, so the cut surface is one disk.
  struct Line {
    Int32 from[3];
    Int32 to[3];
  };
  const Line cuts[7] = {
      {{0, n, n}, {0, n, 0}},  // top-left
      {{n, n, n}, {n, n, 0}},  // top-right
      {{0, n, 0}, {n, n, 0}},  // top-back
      {{0, n, 0}, {0, 0, 0}},  // left-back
      {{n, n, 0}, {n, 0, 0}},  // right-back
      {{0, 0, n}, {0, 0, 0}},  // bottom-left
      {{n, 0, n}, {n, 0, 0}},  // bottom-right
  };
  for (const Line& cut : cuts) {
    Int32 step[3];
    // The sign of the move along each axis. A cut differs in one axis only and spans it fully, so
    // n steps reach its end: top-left moves by (0, 0, -1) from z = n to 0.
    for (int a = 0; a < 3; ++a) step[a] = (cut.to[a] > cut.from[a]) - (cut.to[a] < cut.from[a]);
    Int32 l[3] = {cut.from[0], cut.from[1], cut.from[2]};
    for (Int32 k = 0; k < n; ++k) {
      // The faces have already created every surface point, so these calls only look indices up.
      // Each lattice step gives one pair, 7 * n in all, because a seam pair has to be a single
      // mesh edge.
      const Int32 first = point(l[0], l[1], l[2]);
      for (int a = 0; a < 3; ++a) l[a] += step[a];
      result.seams.push_back({first, point(l[0], l[1], l[2])});
    }
  }
  primitive = std::move(result);
  return true;
}

bool MakeSphere(const SphereOptions& o, Primitive& primitive, std::string* error) {
  if (!OptionCheck("sphere", error)
           .Count("around", o.around, 3)
           .Count("rings", o.rings, 2)
           .Size("radius", o.radius)
           .Polygons(static_cast<long long>(o.around) * o.rings)
           .ok())
    return false;
  const Int32 around = o.around;
  const Int32 rings = o.rings;
  Primitive result;
  const Int32 north = 0;
  // The south pole comes after the north pole and rings - 1 rings: with around = 24 and rings = 12
  // it is 1 + 11 * 24 = 265. The pushes below must keep that order.
  const Int32 south = 1 + (rings - 1) * around;
  auto ring = [&](Int32 r, Int32 s) { return 1 + (r - 1) * around + Wrap(s, around); };  // r in 1 .. rings - 1
  result.points.push_back({0.0, 0.0, o.radius});
  for (Int32 r = 1; r < rings; ++r) {
    const double theta = std::numbers::pi * r / rings;
    for (Int32 s = 0; s < around; ++s) {
      const double phi = 2.0 * std::numbers::pi * s / around;
      result.points.push_back({o.radius * std::sin(theta) * std::cos(phi), o.radius * std::sin(theta) * std::sin(phi),
                               o.radius * std::cos(theta)});
    }
  }
  result.points.push_back({0.0, 0.0, -o.radius});
  for (Int32 s = 0; s < around; ++s) result.polygons.push_back(Triangle(north, ring(1, s), ring(1, s + 1)));
  // Quads fill only the rings - 2 bands between inner rings. With rings = 2 this loop is empty and
  // both fans meet at ring 1.
  for (Int32 r = 1; r + 1 < rings; ++r)
    for (Int32 s = 0; s < around; ++s)
      result.polygons.push_back(Quad(ring(r, s), ring(r + 1, s), ring(r + 1, s + 1), ring(r, s + 1)));
  for (Int32 s = 0; s < around; ++s)
    result.polygons.push_back(Triangle(ring(rings - 1, s), south, ring(rings - 1, s + 1)));
  // The meridian at angle 0.
  result.seams.push_back({north, ring(1, 0)});
  for (Int32 r = 1; r + 1 < rings; ++r) result.seams.push_back({ring(r, 0), ring(r + 1, 0)});
  result.seams.push_back({ring(rings - 1, 0), south});
  primitive = std::move(result);
  return true;
}

bool MakeCylinder(const CylinderOptions& o, Primitive& primitive, std::string* error) {
  if (!OptionCheck("cylinder", error)
           .Count("around", o.around, 3)
           .Count("rings", o.rings, 1)
           .Size("radius", o.radius)
           .Size("height", o.height)
           .Polygons(static_cast<long long>(o.around) * (static_cast<long long>(o.rings) + 2))
           .ok())
    return false;
  const Int32 around = o.around;
  const Int32 rings = o.rings;
  Primitive result;
  auto side = [&](Int32 row, Int32 s) { return row * around + Wrap(s, around); };  // row 0 at the bottom
  for (Int32 row = 0; row <= rings; ++row) {
    const double z = o.height * (double(row) / rings - 0.5);
    for (Int32 s = 0; s < around; ++s) {
      const double phi = 2.0 * std::numbers::pi * s / around;
      result.points.push_back({o.radius * std::cos(phi), o.radius * std::sin(phi), z});
    }
  }
  for (Int32 row = 0; row < rings; ++row)
    for (Int32 s = 0; s < around; ++s)
      result.polygons.push_back(Quad(side(row, s), side(row, s + 1), side(row + 1, s + 1), side(row + 1, s)));
  for (Int32 row = 0; row < rings; ++row) result.seams.push_back({side(row, 0), side(row + 1, 0)});
  if (o.caps) {
    // The cap centres follow all side points, so side() stays valid: with around = 24 and rings =
    // 4 the bottom centre is 5 * 24 = 120 and the top 121.
    const Int32 bottom = static_cast<Int32>(result.points.size());
    result.points.push_back({0.0, 0.0, -0.5 * o.height});
    const Int32 top = bottom + 1;
    result.points.push_back({0.0, 0.0, 0.5 * o.height});
    // Taking s + 1 before s turns the bottom fan's normals to -z; the top fan takes them in rising
    // order for +z.
    for (Int32 s = 0; s < around; ++s) result.polygons.push_back(Triangle(bottom, side(0, s + 1), side(0, s)));
    for (Int32 s = 0; s < around; ++s) result.polygons.push_back(Triangle(top, side(rings, s), side(rings, s + 1)));
    for (Int32 s = 0; s < around; ++s) result.seams.push_back({side(0, s), side(0, s + 1)});
    for (Int32 s = 0; s < around; ++s) result.seams.push_back({side(rings, s), side(rings, s + 1)});
  }
  primitive = std::move(result);
  return true;
}

bool MakeTorus(const TorusOptions& o, Primitive& primitive, std::string* error) {
  if (!OptionCheck("torus", error)
           .Count("around", o.around, 3)
           .Count("tubeAround", o.tubeAround, 3)
           .Size("radius", o.radius)
           .Size("tubeRadius", o.tubeRadius)
           .Require(o.tubeRadius < o.radius, "tubeRadius must be smaller than radius, or the tube meets itself")
           .Polygons(static_cast<long long>(o.around) * o.tubeAround)
           .ok())
    return false;
  const Int32 around = o.around;
  const Int32 tube = o.tubeAround;
  Primitive result;
  // Both directions close on themselves, so both indices wrap and no point is repeated: around =
  // 32 and tube = 16 give 512 points and as many quads.
  auto point = [&](Int32 i, Int32 t) { return Wrap(i, around) * tube + Wrap(t, tube); };
  for (Int32 i = 0; i < around; ++i) {
    const double u = 2.0 * std::numbers::pi * i / around;
    for (Int32 t = 0; t < tube; ++t) {
      const double v = 2.0 * std::numbers::pi * t / tube;
      // Distance from the z axis, at least radius - tubeRadius, which the Require above keeps
      // positive.
      const double r = o.radius + o.tubeRadius * std::cos(v);
      result.points.push_back({r * std::cos(u), r * std::sin(u), o.tubeRadius * std::sin(v)});
    }
  }
  for (Int32 i = 0; i < around; ++i)
    for (Int32 t = 0; t < tube; ++t)
      result.polygons.push_back(Quad(point(i, t), point(i + 1, t), point(i + 1, t + 1), point(i, t + 1)));
  for (Int32 t = 0; t < tube; ++t) result.seams.push_back({point(0, t), point(0, t + 1)});    // around the tube
  for (Int32 i = 0; i < around; ++i) result.seams.push_back({point(i, 0), point(i + 1, 0)});  // around the hole
  primitive = std::move(result);
  return true;
}

// Only the options of the chosen kind are read and checked, so bad values in the others do not
// matter.
bool MakePrimitive(PrimitiveKind kind, const PrimitiveOptions& options, Primitive& primitive, std::string* error) {
  switch (kind) {
    case PrimitiveKind::kPlane:
      return MakePlane(options.plane, primitive, error);
    case PrimitiveKind::kCube:
      return MakeCube(options.cube, primitive, error);
    case PrimitiveKind::kSphere:
      return MakeSphere(options.sphere, primitive, error);
    case PrimitiveKind::kCylinder:
      return MakeCylinder(options.cylinder, primitive, error);
    case PrimitiveKind::kTorus:
      return MakeTorus(options.torus, primitive, error);
  }
  SetError(error, "unknown primitive kind");
  return false;
}

}  // namespace cli
