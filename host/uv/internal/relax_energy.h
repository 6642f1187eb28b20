// Flattening energies of one chart, assembled as sparse systems: least-squares conformal maps,
// as-rigid-as-possible and symmetric Dirichlet (through its SLIM proxy). Every energy integrates
// over the chart's triangles in their own isometric 2D frames; UVs are one 2D point per vertex.
#pragma once

#include <algorithm>
#include <array>
#include <span>
#include <utility>
#include <vector>

#include <Eigen/Core>
#include <Eigen/SparseCore>

#include "host/core/types.h"
#include "host/core/vector2.h"

namespace host {

using RelaxMatrix = Eigen::SparseMatrix<Float>;
using ChartUvs = Eigen::Matrix<Float, Eigen::Dynamic, 2>;  // one row u, v per vertex

// The UV of one vertex, as the geometry outside the solves works with it.
inline Vector2 UvAt(const ChartUvs& uv, Eigen::Index vertex) {
  return {uv(vertex, 0), uv(vertex, 1)};
}

// A triangle with positive area: the gradient of the linear function that is 1 at corner k and 0 at
// the others, in the triangle's own frame (x: grad[0][k], y: grad[1][k]).
struct RelaxTriangle {
  std::array<Int32, 3> vertex{};  // chart vertices, counter-clockwise in the 2D frame
  Float area = 0.0;               // in the 3D units of the positions given
  std::array<std::array<Float, 3>, 2> grad{};
};

struct RelaxMesh {
  Int32 vertexCount = 0;
  std::vector<RelaxTriangle> triangles;          // triangles with positive area, in input order
  std::vector<Int32> triangleSource;             // index into the input triangle list of each triangle
  std::vector<std::pair<Int32, Int32>> springs;  // edges of zero-area triangles, holding their vertices together
  // Zero-area triangles with three distinct corners, in input order: they carry no energy, but
  // they must come out flat or in the piece's orientation, never folded over their neighbours.
  std::vector<std::array<Int32, 3>> flat;
  Float area = 0.0;                              // sum of the triangle areas
};

// Weight of a spring relative to a unit cotangent weight: enough to keep the system definite, too
// small to matter where real triangles are.
constexpr Float kRelaxSpringWeight = 1e-6;

// Triangles whose area is not above 1e-12 times their longest edge squared (or not finite) get no
// weight; their edges become springs, and those with distinct corners are kept in `flat`. Vertex
// indices must lie in 0 .. positions.size() - 1.
RelaxMesh BuildRelaxMesh(std::span<const Vector> positions, std::span<const std::array<Int32, 3>> triangles);

// Jacobian of the map from a triangle's frame to UV: rows u, v; columns x, y.
Eigen::Matrix2d RelaxJacobian(const RelaxTriangle& t, const ChartUvs& uv);

// Signed UV area of a triangle (positive when it keeps the orientation of its frame).
Float RelaxSignedArea(const RelaxTriangle& t, const ChartUvs& uv);

// How far a flattening bends angles: the 3D-area-weighted mean over the weighted triangles of the
// ratio of the map's two stretches (1: conformal), each counted at most 100, as the layout measure
// does; 1 for a mesh without area.
Float RelaxStretchRatioMean(const RelaxMesh& mesh, const ChartUvs& uv);

// Conformal energy sum(area * ((ux - vy)^2 + (uy + vx)^2)) as x^T Q x, plus springs; unknowns
// interleaved (u of vertex i at 2i, v at 2i + 1). Q is 2n x 2n, symmetric, semi-definite. It is
// the stiffness on u and on v less twice the signed UV area, and that area only couples u and v
// along the border of the weighted triangles: no other entry joins a u to a v.
RelaxMatrix AssembleConformal(const RelaxMesh& mesh);

// Vertices where AssembleConformal couples u and v (ends of border edges of the weighted triangles).
std::vector<bool> ConformalCoupledVertices(const RelaxMesh& mesh);

// Stiffness sum(area * grad_i . grad_j) (the cotangent Laplacian), plus springs; n x n, for u and v alike.
RelaxMatrix AssembleStiffness(const RelaxMesh& mesh);

// As-rigid-as-possible: sum(area * |J - R|^2) with R the rotation closest to each triangle's J.
Float ArapEnergy(const RelaxMesh& mesh, const ChartUvs& uv);
// Right-hand side (n x 2, into rhs) of the global step K uv = b for the rotations closest to the
// current J; returns ArapEnergy(mesh, uv) from the same rotations.
Float ArapRightHandSide(const RelaxMesh& mesh, const ChartUvs& uv, ChartUvs* rhs);

// Symmetric Dirichlet energy sum(area * (|J|^2 + |J^-1|^2)); infinity when a triangle is flipped or flat.
Float SymmetricDirichletEnergy(const RelaxMesh& mesh, const ChartUvs& uv);

// SLIM proxy of symmetric Dirichlet around uv: x^T Q x - 2 b^T x with x interleaved as in
// AssembleConformal. The pattern of Q is the same for every uv of the same mesh. uv must be flip-free.
struct RelaxQuadratic {
  RelaxMatrix matrix;
  Eigen::VectorXd rhs;
};
RelaxQuadratic AssembleSlimProxy(const RelaxMesh& mesh, const ChartUvs& uv);

// Vertex adjacency along triangle edges and springs: each vertex's list holds its neighbours and
// itself, ascending; the assembled matrices use it as their column pattern. It depends on the mesh
// alone, so iterations on one mesh build it once.
struct RelaxAdjacency {
  std::vector<Int32> start;     // vertexCount + 1 offsets into neighbor
  std::vector<Int32> neighbor;  // ascending per vertex

  Int32 Degree(Int32 v) const { return start[v + 1] - start[v]; }
  // Position of `row` in the list of `column`; row must be in it.
  Int32 Find(Int32 column, Int32 row) const {
    const Int32* first = neighbor.data() + start[column];
    return static_cast<Int32>(std::lower_bound(first, neighbor.data() + start[column + 1], row) - neighbor.data());
  }
};
RelaxAdjacency BuildRelaxAdjacency(const RelaxMesh& mesh);
// The same as above on an adjacency built from `mesh`.
RelaxQuadratic AssembleSlimProxy(const RelaxMesh& mesh, const RelaxAdjacency& adjacency, const ChartUvs& uv);

// Whether a zero-area triangle of `flat` is not folded in uv: twice its signed area no lower than
// -1e-9 of its longest UV side squared (finite, and a flat one passes).
bool RelaxFlatUnfolded(const std::array<Int32, 3>& t, const ChartUvs& uv);

// Largest step t in [0, 1] such that uv + s * direction keeps every triangle positive for s < t,
// and every triangle of `flat` that is positive at uv positive too.
Float MaxFlipFreeStep(const RelaxMesh& mesh, const ChartUvs& uv, const ChartUvs& direction);
// The same with each triangle's signed UV area kept above floor[i] (one per triangle, each below
// the triangle's area at uv) instead of above 0; the triangles of `flat` as above.
Float MaxStepAboveFloor(const RelaxMesh& mesh, const ChartUvs& uv, const ChartUvs& direction,
                        std::span<const Float> floor);

}  // namespace host
