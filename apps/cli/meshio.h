// Wavefront OBJ meshes for the command line: read into the host's polygon model and write back
// with new texture coordinates, keeping the input's vertices, face order, normals, groups and
// materials.
//
// Polygons follow the host's model: four point indices a, b, c, d, a triangle when c == d. A face
// of five or more corners is split into a fan of quads from its first corner, ending with a
// triangle when one corner is left over:
//   (v0 v1 v2 v3), (v0 v3 v4 v5), (v0 v5 v6 v7), ..., so a pentagon gives (v0 v1 v2 v3), (v0 v3 v4)
// Every side of the original face stays a polygon side, so seams given as vertex pairs still find
// their edges, and each piece records the face it came from.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/types.h"

namespace cli {

using host::Int32;

struct ObjMesh {
  std::vector<host::Vector> points;     // the file's v lines, in order
  std::vector<host::Polygon> polygons;  // faces in file order, n-gons split as described above
  std::vector<Int32> cornerCounts;      // per polygon: 3 or 4 corners in the file (a quad may repeat a point)
  std::vector<Int32> sourceFaces;       // per polygon: 0-based index of its face among the file's f lines
  // Per polygon corner: index into texcoords (normals), or -1; empty when there are none (ReadObj).
  std::vector<std::array<Int32, 4>> texcoordIndices;
  std::vector<std::array<Int32, 4>> normalIndices;
  std::vector<std::array<double, 2>> texcoords;       // the file's vt lines as (u, v), v upwards as OBJ has it
  std::vector<host::Vector> normals;                  // the file's vn lines
  std::vector<Int32> groups;                          // per polygon: index into groupNames
  std::vector<std::string> groupNames;                // group or object name in effect ("" before any g or o line)
  std::vector<Int32> materials;                       // per polygon: index into materialNames, or -1 before any usemtl
  std::vector<std::string> materialNames;
  std::vector<std::string> materialLibraries;  // the arguments of the mtllib lines, as written
  Int32 faceCount = 0;                         // f lines read
  Int32 skippedElements = 0;                   // l and p lines, which are read but not kept

  Int32 PointCount() const { return static_cast<Int32>(points.size()); }
  Int32 PolygonCount() const { return static_cast<Int32>(polygons.size()); }
  bool HasTexcoords() const { return !texcoords.empty(); }
};

// Limits of a read.
struct ObjReadOptions {
  // The most memory, in bytes, the mesh being read may take; 0 for an eighth of this machine's memory.
  std::size_t memoryLimit = 0;
};

// Reads an OBJ file, streamed in pieces, so pipes and devices read as files do and the memory
// taken is the mesh's. Material libraries are named only: they are never opened. A UTF-8 byte order
// mark at the start is skipped. Refused, each with the file name and the line where there is one:
// a missing or unreadable file, a read that fails before the end, a NUL byte, a line longer than
// a megabyte, a first megabyte without any OBJ statement, a number that does not parse, a
// non-finite or out-of-range coordinate, a face index of 0 or outside the vertices, texture
// coordinates or normals, a face with fewer than 3 or more than 255 corners, a file without faces,
// more points or polygons than an Int32 edge index can number, and a mesh larger than the memory
// limit. Text from the file is quoted with control bytes escaped (see Printable).
// mesh     replaced on success, untouched on failure
// error    receives one line "FILE:LINE: problem" or "FILE: problem"; may be null
bool ReadObj(const std::string& path, ObjMesh& mesh, std::string* error, const ObjReadOptions& options = {});

// The same for OBJ bytes held in memory; name stands for the file in messages.
bool ParseObj(std::string_view bytes, const std::string& name, ObjMesh& mesh, std::string* error,
              const ObjReadOptions& options = {});

// Text taken from an input line, fit for a terminal: control bytes, DEL, C1 controls and bytes that
// are not UTF-8 become \xNN; everything else is kept.
std::string Printable(std::string_view text);

// Writes mesh as OBJ through a temporary file and rename: the points in their order, one face per
// polygon in polygon order (3 corners when the polygon had 3, else 4), group and material lines where
// they change, the material libraries and the normals as read. The pieces of a face of more than four
// corners (consecutive polygons of one source face) are written as that face again, unless their
// shared corners got different texture coordinates or normals; then each piece is a face.
// uvw      one record per polygon (u right, v down), written as vt (u, 1 - v) with equal values shared
//          (equal after rounding to 1e-9); empty to write the mesh's own texcoords and indices
// error    receives one line naming the file and the problem; may be null
// returns false for a uvw count that is not the polygon count, a non-finite UV, a polygon with a
// point index out of range, or a failed write; the target is then untouched
// splitFaces  receives the number of faces written as their pieces; may be null
bool WriteObj(const std::string& path, const ObjMesh& mesh, std::span<const host::UvwRecord> uvw, std::string* error,
              Int32* splitFaces = nullptr);

// A mesh of the given points and polygons with nothing else (no texcoords, normals, groups, materials).
ObjMesh MakeObjMesh(std::vector<host::Vector> points, std::vector<host::Polygon> polygons);

}  // namespace cli
