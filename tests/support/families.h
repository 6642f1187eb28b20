// Meshes grouped by the property a test needs of them, each named for the test's table of cases:
// run one check over a family instead of building the same awkward mesh inline in every suite.
#pragma once

#include <string>
#include <vector>

#include "tests/support/meshes.h"

namespace support {

struct NamedMesh {
  std::string name;
  Mesh mesh;
};

// Open surfaces with one border: they flatten as they are.
std::vector<NamedMesh> DiscMeshes();
// Closed shells, with and without handles: no border until they are cut.
std::vector<NamedMesh> ClosedMeshes();
// Surfaces with two or more border loops: rings, tubes, a patch with holes.
std::vector<NamedMesh> MeshesWithHoles();
// Bad geometry: a point that is not finite, quads collapsed to a point, a polygon repeating a
// point, every point in one place, slivers, points on one line.
std::vector<NamedMesh> DegenerateMeshes();
// Bad topology: three quads on one edge, two quads touching at one point only, a strip joined to
// itself with a half twist (not orientable).
std::vector<NamedMesh> NonManifoldMeshes();

// The named ones on their own, for a test that needs just one of them.
Mesh Fin();                       // a 2 x 1 grid with a third quad standing on its middle edge
Mesh TouchingFans();              // two quads that share point 2 and nothing else
Mesh MoebiusStrip(int segments);  // `segments` quads around, the ends joined with a half twist
Mesh GridWithHoles(int n);        // an n x n grid (n >= 5) with two quads left out well inside it

}  // namespace support
