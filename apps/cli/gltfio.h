// glTF 2.0 meshes for the command line (.gltf with its buffers, and .glb): read into the host's
// polygon model and written back with one texture set replaced, keeping the rest of the document.
//
// Reading takes every triangle primitive (triangles, strips and fans) of every mesh, in mesh and
// primitive order. glTF splits a vertex wherever a texture coordinate or a normal jumps; within one
// mesh, vertices at the same position become one point, so the islands follow the surface and not
// the file's splits. Points, lines and the rest of the document are kept for writing only.
//
// Writing keeps the document as read (nodes, materials, skins, animations, extensions it does not
// know, extras) and replaces texture set N of each primitive: corners of one glTF vertex that
// received different UVs get copies of that vertex (every attribute and morph target copied,
// appended after the vertices of the file), so the vertices of the file stay in their order.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "host/core/types.h"

namespace cli {

// The document as read and where each polygon corner came from; opaque outside gltfio.cpp.
struct GltfDocument;

struct GltfMesh {
  // Every triangle of the file, in mesh, primitive and triangle order. groups: the glTF mesh of each
  // polygon (groupNames its names, "mesh N" without one); materials: the primitive's material
  // (materialNames the material names); texcoords: texture set N of each vertex, v upwards as in
  // ObjMesh; normalIndices and normals are left empty.
  ObjMesh mesh;
  std::shared_ptr<const GltfDocument> document;
};

struct GltfReadOptions {
  Int32 uvSet = 0;            // texture set read and written, TEXCOORD_<uvSet>; 0 .. 31
  bool externalFiles = true;  // buffers and images beside the file are read; false: a buffer there is missing
};

// Reads a .gltf (with its external buffers) or a .glb, told apart by the file's first bytes.
// Refused, each with the file name and the element where there is one: a file that is not glTF 2.0
// or that the parser rejects, a required extension that changes how geometry is stored and is not
// read here (mesh compression), an accessor or buffer view that reaches outside its data, an index
// outside a primitive's vertices, a non-finite position, a file without triangles, and more points
// or polygons than an Int32 edge index can number.
// out      replaced on success, untouched on failure
// error    receives "FILE: problem" or "FILE: meshes[M].primitives[P]: problem"; may be null
bool ReadGltf(const std::string& path, const GltfReadOptions& options, GltfMesh& out, std::string* error);

// The same for the bytes of a file; path names it in messages and its folder is where external
// buffers and images are looked for.
bool ParseGltf(std::span<const unsigned char> bytes, const std::string& path, const GltfReadOptions& options,
               GltfMesh& out, std::string* error);

// One file of a write: a name relative to the output's folder ("" for the output itself).
struct OutputFile {
  std::string name;
  std::string contents;
};

// The document read with texture set N of every primitive set from uvw (u right, v down, which
// is glTF's own orientation), in memory. A .glb keeps buffer 0 as its binary chunk; a .gltf keeps
// embedded buffers embedded and writes every other buffer as "<output stem>.bin" (then
// "<stem>_1.bin", ...) beside it, never under the name of a file the input uses. Images referred to
// by a relative path are referred to from the output's folder.
// target   the output path as the user named it (its folder and stem name the side files)
// binary   true for .glb
// files    receives the output first, then the side files
// error    receives one line naming target and the problem; may be null
// uvw      one record per polygon of the mesh ReadGltf gave with the document
// returns false for a uvw count that is not the polygon count or a non-finite UV
bool WriteGltf(const std::string& target, bool binary, const GltfDocument& document, std::span<const host::UvwRecord> uvw,
               std::vector<OutputFile>& files, std::string* error);

}  // namespace cli
