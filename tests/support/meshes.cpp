/*
 * Generates the basic test shapes as indexed points and polygons, where a triangle is a quad that
 * repeats its third corner. Each generator writes its points in a fixed order and then computes
 * polygon indices from that order, so the two loops must change together. Rings close by wrapping
 * the index instead of doubling points, and the cube and slab look points up by lattice position,
 * so neighbouring polygons share indices and closed shapes have no seam. Corners are ordered so
 * that normals point outwards, or along +z for flat shapes.
 */
#include "tests/support/meshes.h"

#include <array>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace support {
namespace {

using host::Int32;
using host::Polygon;
using host::Vector;

Int32 ToInt(int v) { return static_cast<Int32>(v); }

// Quads of a grid of points (cols x rows points), optionally wrapping around in u.
void QuadStrip(Mesh& mesh, int base, int cols, int rows, bool wrapU) {
  // Without wrapping, a row has one quad fewer than points, and the modulo below has no effect.
  // With it, the last quad returns to the row's first point.
  int quadsU = wrapU ? cols : cols - 1;
  for (int r = 0; r + 1 < rows; ++r) {
    for (int s = 0; s < quadsU; ++s) {
      int s1 = (s + 1) % cols;
      // For 3 x 2 points from base 0 the first quad is {0, 1, 4, 3}: along the row, then up.
      mesh.polygons.push_back({ToInt(base + r * cols + s), ToInt(base + r * cols + s1),
                               ToInt(base + (r + 1) * cols + s1), ToInt(base + (r + 1) * cols + s)});
    }
  }
}

}  // namespace

// Point (i, j) has index j * (nx + 1) + i and quad (i, j) has index j * nx + i; callers that edit
// a grid by index rely on both. nx and ny are divisors, so they must be at least 1.
Mesh Grid(int nx, int ny, double width, double height) {
  Mesh mesh;
  for (int j = 0; j <= ny; ++j)
    for (int i = 0; i <= nx; ++i) mesh.points.push_back({width * i / nx, height * j / ny, 0.0});
  QuadStrip(mesh, 0, nx + 1, ny + 1, false);
  return mesh;
}

// Open at both ends and centred on the origin along z. It takes rings + 1 circles of points to
// bound that many rings of quads.
Mesh Tube(int around, int rings, double radius, double length) {
  Mesh mesh;
  for (int r = 0; r <= rings; ++r) {
    for (int s = 0; s < around; ++s) {
      double a = 2.0 * std::numbers::pi * s / around;
      mesh.points.push_back({radius * std::cos(a), radius * std::sin(a), length * r / rings - 0.5 * length});
    }
  }
  QuadStrip(mesh, 0, around, rings + 1, true);
  return mesh;
}

Mesh Cube(int n, double size) {
  Mesh mesh;
  // Faces meet along edges and corners, so a point may be asked for several times; the map gives
  // it one index, which closes the surface. Cube(2) has 26 points and 24 quads.
  std::map<std::tuple<int, int, int>, Int32> ids;  // lattice coordinates -> point
  auto point = [&](int x, int y, int z) {
    auto key = std::make_tuple(x, y, z);
    auto it = ids.find(key);
    if (it != ids.end()) return it->second;
    Int32 id = mesh.PointCount();
    mesh.points.push_back({size * (x / double(n) - 0.5), size * (y / double(n) - 0.5), size * (z / double(n) - 0.5)});
    ids.emplace(key, id);
    return id;
  };
  // Each face: origin corner, two lattice directions, so that du x dv points outwards.
  struct Face {
    int o[3], du[3], dv[3];
  };
  // Opposite faces swap their two directions: y x z gives +x at x = n, and z x y gives -x at x =
  // 0.
  const Face faces[6] = {
      {{n, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{0, n, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
      {{0, 0, n}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},
  };
  for (const Face& f : faces) {
    auto at = [&](int i, int j) {
      return point(f.o[0] + f.du[0] * i + f.dv[0] * j, f.o[1] + f.du[1] * i + f.dv[1] * j,
                   f.o[2] + f.du[2] * i + f.dv[2] * j);
    };
    // The braces evaluate the corners from left to right, which fixes the order in which new
    // points are numbered.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i) mesh.polygons.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  }
  return mesh;
}

namespace {

// Latitude rings from the north pole (ring 0) down to ring `lastRing` of `rings`.
Mesh SphereRings(int around, int rings, double radius, int lastRing) {
  Mesh mesh;
  mesh.points.push_back({0.0, 0.0, radius});  // north pole
  // Stops short of ring `rings`, where all points would fall on the south pole. Ring r starts at
  // index 1 + (r - 1) * around.
  for (int r = 1; r <= lastRing && r < rings; ++r) {
    double theta = std::numbers::pi * r / rings;
    for (int s = 0; s < around; ++s) {
      double phi = 2.0 * std::numbers::pi * s / around;
      mesh.points.push_back({radius * std::sin(theta) * std::cos(phi), radius * std::sin(theta) * std::sin(phi),
                             radius * std::cos(theta)});
    }
  }
  for (int s = 0; s < around; ++s) {
    Int32 p1 = ToInt(1 + s), p2 = ToInt(1 + (s + 1) % around);
    mesh.polygons.push_back({0, p1, p2, p2});
  }
  // Counts the rings really written; the loop's r is zero-based, so r = 0 joins rings 1 and 2.
  int ringCount = std::min(lastRing, rings - 1);
  for (int r = 0; r + 1 < ringCount; ++r) {
    for (int s = 0; s < around; ++s) {
      int s1 = (s + 1) % around;
      mesh.polygons.push_back({ToInt(1 + r * around + s), ToInt(1 + (r + 1) * around + s),
                               ToInt(1 + (r + 1) * around + s1), ToInt(1 + r * around + s1)});
    }
  }
  return mesh;
}

}  // namespace

Mesh Sphere(int around, int rings, double radius) {
  Mesh mesh = SphereRings(around, rings, radius, rings - 1);
  Int32 south = mesh.PointCount();
  mesh.points.push_back({0.0, 0.0, -radius});
  // First point of the lowest ring, which needs rings >= 2. Sphere(12, 6) has ring points 1 to 60,
  // so this is 49 and the south pole is 61.
  int last = 1 + (rings - 2) * around;
  for (int s = 0; s < around; ++s) {
    Int32 p1 = ToInt(last + s), p2 = ToInt(last + (s + 1) % around);
    // Runs against the angle, unlike the fan at the north pole, so that the normals point down and
    // out.
    mesh.polygons.push_back({south, p2, p1, p1});
  }
  return mesh;
}

// Asks for twice the rings and stops halfway, at angle pi / 2, so the border lies on the equator.
Mesh Hemisphere(int around, int rings, double radius) { return SphereRings(around, 2 * rings, radius, rings); }

Mesh Annulus(int around, int rings, double inner, double outer) {
  Mesh mesh;
  for (int r = 0; r <= rings; ++r) {
    double rad = inner + (outer - inner) * r / rings;
    for (int s = 0; s < around; ++s) {
      double a = 2.0 * std::numbers::pi * s / around;
      mesh.points.push_back({rad * std::cos(a), rad * std::sin(a), 0.0});
    }
  }
  // Rows outward with the angle growing: reverse so the normal is +z.
  for (int r = 0; r < rings; ++r) {
    for (int s = 0; s < around; ++s) {
      int s1 = (s + 1) % around;
      mesh.polygons.push_back({ToInt(r * around + s), ToInt((r + 1) * around + s), ToInt((r + 1) * around + s1),
                               ToInt(r * around + s1)});
    }
  }
  return mesh;
}

// Wraps in both directions, so there are as many quads as points: 128 of each for Torus(16, 8).
// Point (i, j) has index i * tubeAround + j.
Mesh Torus(int around, int tubeAround, double major, double minor) {
  Mesh mesh;
  for (int i = 0; i < around; ++i) {
    double u = 2.0 * std::numbers::pi * i / around;
    for (int j = 0; j < tubeAround; ++j) {
      double v = 2.0 * std::numbers::pi * j / tubeAround;
      double rr = major + minor * std::cos(v);
      mesh.points.push_back({rr * std::cos(u), rr * std::sin(u), minor * std::sin(v)});
    }
  }
  for (int i = 0; i < around; ++i) {
    int i1 = (i + 1) % around;
    for (int j = 0; j < tubeAround; ++j) {
      int j1 = (j + 1) % tubeAround;
      mesh.polygons.push_back({ToInt(i * tubeAround + j), ToInt(i1 * tubeAround + j), ToInt(i1 * tubeAround + j1),
                               ToInt(i * tubeAround + j1)});
    }
  }
  return mesh;
}

Mesh Tetrahedron(double size) {
  Mesh mesh;
  // Alternate corners of a cube with edge 2 * size, which makes all six edges equally long.
  mesh.points = {{size, size, size}, {size, -size, -size}, {-size, size, -size}, {-size, -size, size}};
  mesh.polygons = {{0, 1, 2, 2}, {0, 3, 1, 1}, {0, 2, 3, 3}, {1, 3, 2, 2}};
  return mesh;
}

Mesh Octahedron(double size) {
  Mesh mesh;
  mesh.points = {{size, 0, 0}, {-size, 0, 0}, {0, size, 0}, {0, -size, 0}, {0, 0, size}, {0, 0, -size}};
  for (Int32 top : {4, 5}) {
    // Counterclockwise seen from +z: +x, +y, -x, -y. From the lower tip the same ring runs
    // clockwise, hence the swap for point 5.
    const Int32 ring[4] = {0, 2, 1, 3};
    for (int k = 0; k < 4; ++k) {
      Int32 a = ring[k], b = ring[(k + 1) % 4];
      if (top == 5) std::swap(a, b);
      mesh.polygons.push_back({a, b, top, top});
    }
  }
  return mesh;
}

// The surface of a slab of unit blocks, 2 * holes + 1 by 3 and one thick, with the middle row's
// odd blocks left out. For two holes that is 5 x 3 blocks without (1, 1) and (3, 1). Each block
// side is cut into n x n quads.
Mesh HoledSlab(int holes, int n) {
  const int cols = 2 * holes + 1, rows = 3;
  auto filled = [&](int x, int y, int z) {
    // Anything outside the slab counts as empty, so outer sides and hole walls are found by the
    // same test.
    if (x < 0 || y < 0 || z != 0 || x >= cols || y >= rows) return false;
    return !(y == 1 && x % 2 == 1);
  };
  Mesh mesh;
  std::map<std::tuple<int, int, int>, Int32> ids;  // lattice coordinates (n per block) -> point
  auto point = [&](const std::array<int, 3>& q) {
    // emplace keeps an existing entry, so the count passed in becomes the index only when the
    // point is new.
    auto [it, added] = ids.emplace(std::make_tuple(q[0], q[1], q[2]), mesh.PointCount());
    if (added) mesh.points.push_back({q[0] / double(n), q[1] / double(n), q[2] / double(n)});
    return it->second;
  };
  for (int x = 0; x < cols; ++x) {
    for (int y = 0; y < rows; ++y) {
      if (!filled(x, y, 0)) continue;
      const std::array<int, 3> cell{x, y, 0};
      for (int axis = 0; axis < 3; ++axis) {
        for (int side = 0; side < 2; ++side) {
          std::array<int, 3> next = cell;
          next[axis] += side == 0 ? -1 : 1;
          // A side shared by two blocks is inside the solid; leaving it out keeps the surface a
          // single closed shell.
          if (filled(next[0], next[1], next[2])) continue;
          // The face's two other axes, ordered so that their cross product points along +axis.
          const int u = (axis + 1) % 3, v = (axis + 2) % 3;
          for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
              std::array<std::array<int, 3>, 4> q;
              const int du[4] = {i, i + 1, i + 1, i}, dv[4] = {j, j, j + 1, j + 1};
              for (int k = 0; k < 4; ++k) {
                q[k][axis] = n * (cell[axis] + side);
                q[k][u] = n * cell[u] + du[k];
                q[k][v] = n * cell[v] + dv[k];
              }
              // The corners circle +axis, so the low side takes them in reverse to face the other
              // way.
              if (side == 1) mesh.polygons.push_back({point(q[0]), point(q[1]), point(q[2]), point(q[3])});
              else mesh.polygons.push_back({point(q[0]), point(q[3]), point(q[2]), point(q[1])});
            }
          }
        }
      }
    }
  }
  return mesh;
}

// Adds a shifted copy of other and returns the index of its first polygon. No points are merged,
// so the parts stay unconnected even where they meet. The two must be different meshes, since
// other is read while mesh grows.
host::Int32 Append(Mesh& mesh, const Mesh& other, host::Vector offset) {
  const Int32 base = mesh.PointCount();
  const Int32 first = mesh.PolygonCount();
  for (const Vector& p : other.points) mesh.points.push_back(p + offset);
  // d is shifted along with c, so a triangle's repeated corner stays repeated.
  for (Polygon q : other.polygons) mesh.polygons.push_back({q.a + base, q.b + base, q.c + base, q.d + base});
  return first;
}

}  // namespace support
