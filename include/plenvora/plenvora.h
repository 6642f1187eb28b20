// Plenvora's unwrapping library: UVs for a polygon mesh cut along seams. Unwrap flattens each piece
// the cuts leave (a closed or handled piece is cut open further where it must be), checks every
// piece and falls back to a simpler method where the result is invalid, and packs the pieces into
// the unit square. Pack lays out UVs that a mesh already has, and Measure reports how good a layout
// is. Plain arrays in, plain records out: no exceptions, every failure is a status.
//
// Conventions: u grows to the right and v upwards, so [0,1]^2 is a texture's square as OBJ and glTF
// files store it (v = 0 at the image's bottom). Polygons of any corner count; one of more than four
// corners is split into a fan of quads from its first corner (a triangle at the end when one corner
// is left over), as the plenvora command line reads them. One call spreads its pieces over the cores.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#if defined(PLENVORA_STATIC)
#define PLENVORA_API
#elif defined(__GNUC__)
#define PLENVORA_API __attribute__((visibility("default")))
#else
#define PLENVORA_API
#endif

namespace plenvora {

struct Point3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

struct Uv {
  double u = 0.0;
  double v = 0.0;
};

// A polygon mesh as arrays the caller owns, read during the call only.
struct Mesh {
  std::span<const Point3> points;
  std::span<const std::int32_t> corners;       // point index of each corner, polygon after polygon
  std::span<const std::int32_t> cornerCounts;  // corners of each polygon (3 or more); empty: all triangles
};

// A mesh edge by its two point indices, in either order.
using Edge = std::array<std::int32_t, 2>;

// How a piece is flattened.
enum class Method {
  kConformal,           // least-squares conformal map with a free border: angles kept, fastest
  kRigid,               // as-rigid-as-possible from the conformal map: lengths kept as far as they can be
  kSymmetricDirichlet,  // symmetric Dirichlet from the rigid map: fewest stretched triangles, slowest
};

// How islands may turn when packed.
enum class Rotation {
  kKeep,                   // as they were flattened
  kSmallestRectangle,      // to their smallest enclosing rectangle
  kSmallestRectangleOrQuarterTurns,  // that, or a quarter turn from it, where the packing gains
};

enum class Packer {
  kShapes,      // the islands' own outlines: small islands nest in the holes and bays of large ones
  kRectangles,  // their bounding rectangles: faster, looser
};

struct FlattenOptions {
  Method method = Method::kConformal;  // an invalid result falls back to the next simpler method
  std::int32_t iterations = 10;        // local/global iterations of kRigid and kSymmetricDirichlet; 0 keeps their start
};

struct PackOptions {
  double spacing = 0.02;   // gap between islands, unit-square units (half of it to the square's edge); 0 = touching
  bool equalize = true;    // every island gets the same UV-to-3D area ratio; false = the flattened sizes, relative
  bool stretchToFit = false;  // the finished layout is scaled in u and v apart to fill the square
  double effort = 0.5;     // 0..1: finer search raster and more scale steps; from 0.75 half turns are tried too
  Packer packer = Packer::kShapes;
  Rotation rotation = Rotation::kSmallestRectangleOrQuarterTurns;
  double texelDensity = 0.0;  // UV units per 3D unit for every island (with equalize); 0 = as large as fits
  bool stackSimilar = false;  // islands of one shape (a turn apart, or mirror images) lie on the first of them
};

struct QualityOptions {
  std::int32_t overlapResolution = 1024;  // cells per side of the raster that estimates overlap; 0 = no estimate
  double angleBound = 4.0;                // sigma1 / sigma2 above which a triangle counts in angleDistortionOverBound
};

struct UnwrapOptions {
  FlattenOptions flatten;
  PackOptions pack;
  bool measure = true;  // fill Result::quality (a raster pass over the square)
  QualityOptions quality;
};

enum class Status {
  kOk,
  kNotAllFlattened,  // the layout is written, but at least one piece kept its planar projection
  kInvalidMesh,      // a corner or cut names no point, a polygon has fewer than three corners, the counts
                     // do not add up, or the UV array has the wrong length; nothing is written
  kDoesNotFit,       // the islands do not fit the square at the texel density asked: Pack leaves the UVs
                     // as they were, Unwrap gives the flattened pieces where they were flattened, unpacked
  kOutOfMemory,      // memory ran out; nothing is written
};

// What became of one piece.
enum class PieceStatus {
  kFlattened,     // by the method asked
  kFellBack,      // the method asked gave no valid result; Piece::method's did
  kNotFlattened,  // no method did: the piece is its projection onto the x-y plane (onto its own mean
                  // plane when that has no area), packed like the others
};

// Why a piece is not kFlattened.
enum class PieceReason {
  kNone,
  kNoArea,       // every triangle has zero area, or a point is not finite
  kNoBorder,     // a closed surface that could not be cut open
  kSolveFailed,  // a linear system could not be factored or solved
  kOutOfMemory,  // memory ran out during the solve
  kInvalid,      // the method's result had flipped or degenerate triangles
};

struct Piece {
  std::vector<std::int32_t> polygons;  // ascending polygon indices
  PieceStatus status = PieceStatus::kFlattened;
  Method method = Method::kConformal;    // whose result the piece has; the one asked when kNotFlattened
  PieceReason reason = PieceReason::kNone;
  bool repaired = false;       // the kept method's own result was invalid and was repaired toward a valid one
  std::int32_t autoCuts = 0;   // edges cut open inside the piece, beyond the given cuts, to flatten it
};

struct IslandQuality {
  std::int32_t firstPolygon = -1;          // lowest polygon index of the island
  std::int32_t polygonCount = 0;
  std::int32_t triangleCount = 0;          // of the polygons split into triangles
  std::int32_t flippedTriangles = 0;       // turned against the island's area-weighted majority
  std::int32_t degenerateTriangles = 0;    // zero (or non-finite) UV or 3D area
  double uvArea = 0.0;                     // unit-square units
  double surfaceArea = 0.0;                // the mesh's units, squared
  double angleDistortionMean = 1.0;        // 3D-area-weighted mean of sigma1 / sigma2; 1 = conformal
  double areaDistortionMean = 0.0;         // 3D-area-weighted mean of |ln sigma1 sigma2| at the island's own scale
  double selfOverlap = 0.0;                // share of the island's UV area it covers twice, 0..1
};

struct Quality {
  std::int32_t islandCount = 0;
  std::int32_t triangleCount = 0;
  std::int32_t flippedTriangles = 0;          // over all islands, each against its own majority
  std::int32_t degenerateTriangles = 0;
  double angleDistortionMean = 1.0;           // 3D-area-weighted, each triangle's capped at 100
  double angleDistortionP95 = 1.0;            // 3D-area-weighted 95th percentile
  double angleDistortionMax = 1.0;
  std::int32_t angleDistortionOverBound = 0;  // triangles above QualityOptions::angleBound
  double areaDistortionMean = 0.0;            // each island at its own scale
  double packingEfficiency = 0.0;             // share of the square the islands cover, 0..1
  double overlapFraction = 0.0;               // share of the square two or more islands cover, 0..1 (raster)
  double selfOverlap = 0.0;                   // islands' self-overlap weighted by their UV area, 0..1
  double outsideArea = 0.0;                   // UV area outside [0,1]^2
  std::vector<IslandQuality> islands;         // by lowest polygon index
};

struct Result {
  Status status = Status::kOk;
  std::string message;          // for kInvalidMesh, kDoesNotFit and kOutOfMemory, what is wrong; empty otherwise
  std::vector<Uv> uvs;          // one per corner, in the order of Mesh::corners; empty for kInvalidMesh, kOutOfMemory
  std::vector<Piece> pieces;    // by lowest polygon index; each piece is one island of the layout
  Quality quality;              // of the layout written, when UnwrapOptions::measure
};

// Cuts the mesh along `cuts`, flattens each piece that is left and packs the pieces into [0,1]^2.
// Pieces: polygons joined across shared edges (the same two points) that are not cut; an edge met by
// three or more polygons joins none of them. Cuts that are no edge of the mesh are ignored.
PLENVORA_API Result Unwrap(const Mesh& mesh, std::span<const Edge> cuts, const UnwrapOptions& options = {});

// Packs the islands of an existing layout into [0,1]^2: each island moves as a whole (a turn, one
// scale, a shift), so its shape is kept. Islands are polygons joined across shared edges whose UVs
// agree at both ends. An island without UV area is laid out again from its mean plane.
// uvs      one per corner, read and written in place
// returns  kOk; otherwise `uvs` are as they were (and *message, when given, says why)
PLENVORA_API Status Pack(const Mesh& mesh, std::span<Uv> uvs, const PackOptions& options = {},
                         std::string* message = nullptr);

// Measures a layout (islands as for Pack); it changes nothing.
// returns  kOk with *quality filled; otherwise *quality is reset (and *message, when given, says why)
PLENVORA_API Status Measure(const Mesh& mesh, std::span<const Uv> uvs, Quality* quality,
                            const QualityOptions& options = {}, std::string* message = nullptr);

PLENVORA_API std::string_view ToString(Status status);
PLENVORA_API std::string_view ToString(PieceStatus status);
PLENVORA_API std::string_view ToString(PieceReason reason);
PLENVORA_API std::string_view ToString(Method method);

}  // namespace plenvora
