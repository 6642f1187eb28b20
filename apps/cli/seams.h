// Seams for the command line: seam files (one edge per line as two 1-based vertex indices), seams
// taken from the input's texture coordinates, and the conversion of vertex pairs into the edge
// selection the host works with (edge index 4 x polygon + side, every polygon side of each edge).
#pragma once

#include <span>
#include <string_view>
#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "host/core/neighbor.h"
#include "host/core/selection.h"
#include "host/core/types.h"

namespace cli {

// One seam edge by its two end points, 0-based.
struct SeamPair {
  Int32 first = 0;
  Int32 second = 0;
  bool operator==(const SeamPair&) const = default;
};

// Selects in edges every side of every polygon that runs between pair.first and pair.second (both
// polygons of an inner edge, all of them on a non-manifold edge). neighbor is built over polygons.
// returns false, selecting nothing, when no polygon side joins the two points
bool SelectSeamEdge(const host::Neighbor& neighbor, std::span<const host::Polygon> polygons, SeamPair pair,
                    host::Selection& edges);

// The edge selection of a list of pairs over the given mesh.
// error    receives "seam N (A-B, 1-based) joins no edge of the mesh" for the first pair that fails; may be null
// returns false when a pair is out of range or joins no edge; edges then holds the pairs before it
bool SeamPairsToEdges(Int32 pointCount, std::span<const host::Polygon> polygons, std::span<const SeamPair> pairs,
                      host::Selection& edges, std::string* error);

struct SeamFile {
  std::vector<SeamPair> pairs;  // 0-based, in file order, as given (a repeated line repeats its pair)
  host::Selection edges;        // edge indices of every polygon side of those edges
};

// Reads a seam file: per line two 1-based vertex indices separated by spaces or tabs; blank lines and
// lines starting with # are skipped.
// seams    replaced on success, untouched on failure
// error    receives "FILE:LINE: problem" for a malformed line, an index outside 1 .. pointCount, a pair
//          of equal indices or a pair that no edge of the mesh joins, or "FILE: problem" when the file
//          cannot be read; may be null
bool ReadSeamFile(const std::string& path, Int32 pointCount, std::span<const host::Polygon> polygons, SeamFile& seams,
                  std::string* error);

// The same for seam file bytes held in memory; name stands for the file in messages.
bool ParseSeamFile(std::string_view bytes, const std::string& name, Int32 pointCount,
                   std::span<const host::Polygon> polygons, SeamFile& seams, std::string* error);

// Writes pairs (0-based) as a seam file through a temporary file and rename.
// error    receives one line naming the file and the problem; may be null
bool WriteSeamFile(const std::string& path, std::span<const SeamPair> pairs, std::string* error);

struct TexcoordSeams {
  bool hasTexcoords = false;  // false: the input has no vt at all, and there are no seams
  host::Selection edges;      // edge indices, both polygon sides of every seam edge
  Int32 edgeCount = 0;        // seam edges, each counted once
};

// The inner edges across which the input's texture coordinates jump: the two polygons give either
// end point different vt entries with different values (more than 1e-9 apart in u or v), or one gives
// a vt and the other none. Border and non-manifold edges are never seams here.
TexcoordSeams SeamsFromTexcoords(const ObjMesh& mesh);

}  // namespace cli
