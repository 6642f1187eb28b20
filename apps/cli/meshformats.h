// The mesh formats of the command line: which one a file is, and reading and writing any of them
// through one record. Every reader gives the whole file as one polygon mesh in file order (ObjMesh);
// what only the file's own writer needs stays in the format's document.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "apps/cli/atomicfile.h"
#include "apps/cli/gltfio.h"
#include "apps/cli/meshio.h"
#include "apps/cli/plyio.h"

namespace cli {

enum class MeshFormat { kObj, kGltf, kGlb, kPly, kFbx, kCollada, kStl };

// "obj", "gltf", "glb", "ply", "fbx", "dae", "stl"; the name a user gives --format.
const char* MeshFormatName(MeshFormat format);
// A --format value (case-insensitive). false for a name that is no format read here.
bool ParseMeshFormat(std::string_view name, MeshFormat& format);
// The format a file's extension names (case-insensitive). false for an unknown extension.
bool MeshFormatOfPath(const std::string& path, MeshFormat& format);
// The formats, for messages: "obj, gltf, glb, ...".
std::string MeshFormatList();
// Whether WriteMesh writes the format: obj, ply, gltf and glb.
bool CanWriteMeshFormat(MeshFormat format);
// The formats written, for messages.
std::string WrittenMeshFormatList();

struct MeshReadOptions {
  Int32 uvSet = 0;  // glTF: texture set TEXCOORD_<uvSet>, read and written
};

struct MeshInput {
  MeshFormat format = MeshFormat::kObj;
  ObjMesh mesh;                                // the whole file
  std::shared_ptr<const GltfDocument> gltf;    // glTF and glb
  std::shared_ptr<const PlyDocument> ply;      // PLY
};

// Reads path as format.
// error    receives one line naming the file and the problem; may be null
bool ReadMesh(const std::string& path, MeshFormat format, const MeshReadOptions& options, MeshInput& input,
              std::string* error);

// Writes input with uvw as the output format into the output set. OBJ writes the mesh itself;
// PLY writes a PLY input's own document back, and the mesh of any other; glTF needs a glTF input, whose document it writes back, with side files named after target that
// are added to the set here.
// target   already added to outputs
// uvw      one record per polygon of input.mesh
// splitFaces  receives the number of faces of more than four corners written as their pieces
//          (OBJ, PLY) because the pieces got different UVs at a shared corner; may be null
// error    receives one line naming the file and the problem; may be null
bool WriteMesh(const std::string& target, MeshFormat format, const MeshInput& input,
               std::span<const host::UvwRecord> uvw, OutputSet& outputs, std::string* error,
               Int32* splitFaces = nullptr);

}  // namespace cli
