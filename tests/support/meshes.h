// Mesh builders for tests and benchmarks. Every builder returns quads (and triangles where a pole
// needs them) with consistent outward orientation, points first ring by ring.
#pragma once

#include <vector>

#include "host/core/types.h"
#include "host/uv/meshview.h"

namespace support {

struct Mesh {
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;

  host::Int32 PointCount() const { return static_cast<host::Int32>(points.size()); }
  host::Int32 PolygonCount() const { return static_cast<host::Int32>(polygons.size()); }
  // The arrays as the UV commands and the picker take them; valid while the mesh is unchanged.
  host::MeshView View() const { return {points.data(), PointCount(), polygons.data(), PolygonCount()}; }
};

// nx x ny quads over [0, width] x [0, height] in the z = 0 plane. Polygon (i, j) is j * nx + i.
Mesh Grid(int nx, int ny, double width = 1.0, double height = 1.0);
// Open tube along z: `around` quads per ring, `rings` rows of quads (rings + 1 rows of points).
// Polygon (ring r, segment s) is r * around + s; side 0 runs around the tube, side 1 along it.
Mesh Tube(int around, int rings, double radius = 1.0, double length = 2.0);
// Closed cube of n x n quads per face (shared points along its edges), centred at the origin.
Mesh Cube(int n, double size = 2.0);
// Closed sphere: `around` segments, `rings` rings, triangles at the poles (c == d).
Mesh Sphere(int around, int rings, double radius = 1.0);
// Upper half of Sphere, open at the equator.
Mesh Hemisphere(int around, int rings, double radius = 1.0);
// Flat ring between two radii in z = 0.
Mesh Annulus(int around, int rings, double inner = 0.5, double outer = 1.0);
// Closed torus in the x-y plane.
Mesh Torus(int around, int tubeAround, double major = 1.0, double minor = 0.35);

// Closed regular tetrahedron and octahedron of triangles (c == d), centred at the origin.
Mesh Tetrahedron(double size = 1.0);
Mesh Octahedron(double size = 1.0);
// Closed slab of genus `holes`: a row of 2 holes + 1 by 3 unit blocks, one block thick, with a
// block missing at every other place of the middle row; each block face split into n x n quads.
Mesh HoledSlab(int holes, int n = 1);

// Appends `other` moved by `offset` as a separate shell; returns the index of its first polygon.
host::Int32 Append(Mesh& mesh, const Mesh& other, host::Vector offset = {});

}  // namespace support
