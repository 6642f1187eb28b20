/*
 * Builds small meshes and hands them out in named groups, made anew on each call so that a test
 * may change its own. Several start from Grid and are then edited by index, so they depend on its
 * row-by-row numbering of points and quads; others list or compute their points directly. The
 * group functions pair these and the generators of meshes.cpp with a name for each case.
 */
#include "tests/support/families.h"

#include <cmath>
#include <limits>
#include <numbers>

namespace support {

using host::Int32;

Mesh Fin() {
  Mesh fin = Grid(2, 1);
  fin.points.push_back({0.5, 0.0, 1.0});
  fin.points.push_back({0.5, 1.0, 1.0});
  // Grid(2, 1) numbers its points in rows of three, so 1 and 4 end the middle edge; the two new
  // points are 6 and 7.
  fin.polygons.push_back({1, 4, 7, 6});
  return fin;
}

Mesh TouchingFans() {
  Mesh fans;
  fans.points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
  fans.polygons = {{0, 1, 2, 3}, {2, 4, 5, 6}};
  return fans;
}

Mesh MoebiusStrip(int segments) {
  Mesh strip;
  for (int s = 0; s < segments; ++s) {
    const double a = 2.0 * std::numbers::pi * s / segments, twist = 0.5 * a;
    for (int side = 0; side < 2; ++side) {
      const double w = side == 0 ? -0.3 : 0.3;
      strip.points.push_back(
          {(1.0 + w * std::cos(twist)) * std::cos(a), (1.0 + w * std::cos(twist)) * std::sin(a), w * std::sin(twist)});
    }
  }
  const Int32 last = segments - 1;
  for (Int32 s = 0; s < segments; ++s) {
    // Step s owns points 2s and 2s + 1. After a full turn the twist is pi, which swaps the two
    // sides, so the last quad joins crosswise: with 16 segments it is {30, 1, 0, 31}.
    const Int32 a = 2 * s, b = s == last ? 1 : 2 * s + 2, c = s == last ? 0 : 2 * s + 3;
    strip.polygons.push_back({a, b, c, a + 1});
  }
  return strip;
}

Mesh GridWithHoles(int n) {
  Mesh grid = Grid(n, n);
  // Quads (1, 1) and (n - 2, n - 2): each hole has a ring of quads round it.
  const auto hole = [n](int i, int j) { return static_cast<std::size_t>(j * n + i); };
  // The later quad goes first, as erasing shifts the indices behind it: for n = 6 they are 28,
  // then 7.
  grid.polygons.erase(grid.polygons.begin() + static_cast<std::ptrdiff_t>(hole(n - 2, n - 2)));
  grid.polygons.erase(grid.polygons.begin() + static_cast<std::ptrdiff_t>(hole(1, 1)));
  return grid;
}

std::vector<NamedMesh> DiscMeshes() {
  Mesh mixed = Grid(3, 2);  // quads and the triangles of two split ones
  for (std::size_t p : {1u, 4u}) {
    // A copy, since its slot is overwritten and push_back may move the storage.
    const host::Polygon q = mixed.polygons[p];
    mixed.polygons[p] = {q.a, q.b, q.c, q.c};
    mixed.polygons.push_back({q.a, q.c, q.d, q.d});
  }
  return {{"grid", Grid(4, 3)}, {"hemisphere", Hemisphere(12, 4)}, {"triangles and quads", mixed}};
}

std::vector<NamedMesh> ClosedMeshes() {
  return {{"cube", Cube(2)}, {"sphere", Sphere(12, 6)}, {"tetrahedron", Tetrahedron()}, {"torus", Torus(16, 8)}};
}

std::vector<NamedMesh> MeshesWithHoles() {
  return {{"annulus", Annulus(16, 2)}, {"tube", Tube(12, 3)}, {"grid with holes", GridWithHoles(6)}};
}

std::vector<NamedMesh> DegenerateMeshes() {
  Mesh nanPoint = Grid(4, 4);
  nanPoint.points[7].x = std::numeric_limits<double>::quiet_NaN();
  Mesh collapsed = Grid(4, 4);
  // The four corners of quad 5 (rows of five points), all moved to point 11.
  collapsed.points[6] = collapsed.points[7] = collapsed.points[12] = collapsed.points[11];
  Mesh repeated = Grid(3, 3);
  repeated.polygons[4] = {repeated.polygons[4].a, repeated.polygons[4].b, repeated.polygons[4].a,
                          repeated.polygons[4].d};
  Mesh needles = Grid(6, 6);  // a row squeezed to slivers
  for (host::Vector& p : needles.points) {
    // In a grid one unit high, this moves the points at y = 0.5 to just 1e-9 above the row at 1/3.
    if (p.y > 0.4 && p.y < 0.6) p.y = 1.0 / 3.0 + 1e-9;
  }
  Mesh line = Grid(3, 1);  // every point on the x axis
  for (host::Vector& p : line.points) p.y = 0.0;
  return {{"nan point", nanPoint},   {"collapsed quads", collapsed},
          {"repeated point", repeated}, {"all points equal", Grid(2, 2, 0.0, 0.0)},
          {"needles", needles},      {"points on a line", line}};
}

std::vector<NamedMesh> NonManifoldMeshes() {
  return {{"fin", Fin()}, {"touching fans", TouchingFans()}, {"moebius strip", MoebiusStrip(16)}};
}

}  // namespace support
