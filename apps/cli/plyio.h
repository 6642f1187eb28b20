// PLY meshes for the command line (ASCII and binary of either byte order): read into the host's
// polygon model and written back in the input's own form, every element, property and comment kept.
//
// Faces are split as OBJ faces are (see meshio.h). Vertices at the same position become one point,
// so files that split vertices at texture seams unwrap along the surface. Texture coordinates are
// read from the vertices (s t, u v or texture_u texture_v) or from the faces (a texcoord list, two
// numbers per corner). Writing puts the new UVs where the input had them (vertex s t when it had
// none); a vertex whose faces' corners received different UVs gets copies, appended after the
// file's vertices with all their properties, so the vertices of the file keep their order.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/meshio.h"
#include "host/core/types.h"

namespace cli {

// The file as read, property by property; opaque outside plyio.cpp.
struct PlyDocument;

struct PlyMesh {
  // The faces as polygons, texcoords v upwards as ObjMesh has them; one group, no materials.
  ObjMesh mesh;
  std::shared_ptr<const PlyDocument> document;
};

// Reads a PLY file. Refused, with the file name and the header line or element record where there
// is one: a file that is not PLY, an unknown format or type, a header line before the format line, a vertex element without
// x, y and z, a face element without a vertex index list, a record that does not parse or that
// the file ends inside, a face with fewer than 3 corners or an index outside the vertices, a
// non-finite position, a file without faces, and more points or polygons than an Int32 edge index
// can number.
// out      replaced on success, untouched on failure
// error    receives "FILE: problem", "FILE:LINE: problem" or "FILE: face N: problem"; may be null
bool ReadPly(const std::string& path, PlyMesh& out, std::string* error);

// The same for the bytes of a file; name names it in messages.
bool ParsePly(std::string_view bytes, const std::string& name, PlyMesh& out, std::string* error);

// The document of a mesh from another format: its points as double x y z, its polygons as faces
// (the pieces of a face of more than four corners as that face again).
std::shared_ptr<const PlyDocument> PlyDocumentOf(const ObjMesh& mesh);

// The document with the UVs of uvw (u right, v down; written v upwards as PLY has it), in the
// document's own format, as the file's contents.
// uvw      one record per polygon of the mesh the document was read with
// error    receives one line naming target and the problem; may be null
// splitFaces  receives the number of faces of more than four corners whose pieces got different UVs
//          at a shared corner and were written as those pieces (each with the face's other
//          properties); may be null
// returns false for a uvw count that is not the polygon count or a non-finite UV
bool WritePly(const std::string& target, const PlyDocument& document, std::span<const host::UvwRecord> uvw,
              std::string& contents, std::string* error, Int32* splitFaces = nullptr);

}  // namespace cli
