/*
 * Maps format names and file extensions to a MeshFormat, then dispatches reading and writing to
 * the code for that format. ReadMesh fills one MeshInput: the common polygon mesh, plus the source
 * document for glTF and PLY. WriteMesh takes that record back with new UVs, so the document kept
 * at reading time decides whether glTF can be written at all. Output goes through the caller's
 * OutputSet.
 */
#include "apps/cli/meshformats.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "apps/cli/assimpio.h"
#include "apps/cli/atomicfile.h"

namespace cli {
namespace {

struct FormatName {
  MeshFormat format;
  const char* name;
};
// Names here are lowercase because ParseMeshFormat lowers its input before comparing. The order is
// also the order of the lists shown in messages.
constexpr FormatName kFormats[] = {{MeshFormat::kObj, "obj"}, {MeshFormat::kGltf, "gltf"}, {MeshFormat::kGlb, "glb"},
                                   {MeshFormat::kPly, "ply"}, {MeshFormat::kFbx, "fbx"},   {MeshFormat::kCollada, "dae"},
                                   {MeshFormat::kStl, "stl"}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // plain char can give for non-ASCII bytes.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

}  // namespace

const char* MeshFormatName(MeshFormat format) {
  for (const FormatName& f : kFormats)
    if (f.format == format) return f.name;
  return "?";
}

// On false, format keeps its old value.
bool ParseMeshFormat(std::string_view name, MeshFormat& format) {
  std::string lower = Lower(name);
  if (lower == "collada") lower = "dae";
  for (const FormatName& f : kFormats) {
    if (lower == f.name) {
      format = f.format;
      return true;
    }
  }
  return false;
}

bool MeshFormatOfPath(const std::string& path, MeshFormat& format) {
  std::string extension = std::filesystem::path(path).extension().string();
  if (extension.empty()) return false;
  // The extension includes its dot, so "a.OBJ" gives ".OBJ", then "OBJ", which matches "obj". A
  // name ending in a bare dot leaves an empty string, which matches nothing.
  return ParseMeshFormat(std::string_view(extension).substr(1), format);
}

std::string MeshFormatList() {
  std::string list;
  for (const FormatName& f : kFormats) list += (list.empty() ? "" : ", ") + std::string(f.name);
  return list;
}

bool CanWriteMeshFormat(MeshFormat format) {
  // Must agree with the cases WriteMesh handles, since its refusal message lists the formats
  // accepted here.
  return format == MeshFormat::kObj || format == MeshFormat::kPly || format == MeshFormat::kGltf ||
         format == MeshFormat::kGlb;
}

std::string WrittenMeshFormatList() {
  std::string list;
  for (const FormatName& f : kFormats)
    if (CanWriteMeshFormat(f.format)) list += (list.empty() ? "" : ", ") + std::string(f.name);
  return list;
}

bool ReadMesh(const std::string& path, MeshFormat format, const MeshReadOptions& options, MeshInput& input,
              std::string* error) {
  // Filled locally and moved out only at the end, so a failed read leaves input unchanged.
  MeshInput result;
  result.format = format;
  switch (format) {
    case MeshFormat::kObj:
      if (!ReadObj(path, result.mesh, error)) return false;
      break;
    case MeshFormat::kGltf:
    case MeshFormat::kGlb: {
      GltfMesh gltf;
      if (!ReadGltf(path, {.uvSet = options.uvSet}, gltf, error)) return false;
      result.mesh = std::move(gltf.mesh);
      result.gltf = std::move(gltf.document);
      break;
    }
    case MeshFormat::kPly: {
      PlyMesh ply;
      if (!ReadPly(path, ply, error)) return false;
      result.mesh = std::move(ply.mesh);
      result.ply = std::move(ply.document);
      break;
    }
    case MeshFormat::kFbx:
    case MeshFormat::kCollada:
    case MeshFormat::kStl:
      if (!ReadAssimp(path, options.uvSet, result.mesh, error)) return false;
      break;
  }
  input = std::move(result);
  return true;
}

bool WriteMesh(const std::string& target, MeshFormat format, const MeshInput& input,
               std::span<const host::UvwRecord> uvw, OutputSet& outputs, std::string* error, Int32* splitFaces) {
  // Cleared first, so glTF output and early failures report 0 rather than a stale count.
  if (splitFaces != nullptr) *splitFaces = 0;
  switch (format) {
    case MeshFormat::kObj: {
      const auto write = [&](const std::string& staging, std::string* writeError) {
        return WriteObj(staging, input.mesh, uvw, writeError, splitFaces);
      };
      return outputs.Write(target, write, error);
    }
    case MeshFormat::kGltf:
    case MeshFormat::kGlb: {
      if (!input.gltf) {
        SetError(error, target + ": a " + std::string(MeshFormatName(format)) + " file is written from a glTF input only; "
                        "the input is " + MeshFormatName(input.format));
        return false;
      }
      std::vector<OutputFile> files;
      if (!WriteGltf(target, format == MeshFormat::kGlb, *input.gltf, uvw, files, error)) return false;
      const std::filesystem::path folder = std::filesystem::path(target).parent_path();
      for (const OutputFile& file : files) {
        // An empty name marks the main file, which goes to target itself; the caller has already
        // added that one.
        if (file.name.empty()) {
          if (!outputs.Write(target, file.contents, error)) return false;
          continue;
        }
        // Side files land beside the target: "out/a.gltf" with "a.bin" gives "out/a.bin".
        const std::string path = (folder / file.name).string();
        if (!outputs.Add(path, error) || !outputs.Write(path, file.contents, error)) return false;
      }
      return true;
    }
    case MeshFormat::kPly: {
      // The shared pointer keeps the document alive until WritePly is done, whether it came from
      // the input or was just built from the mesh.
      const std::shared_ptr<const PlyDocument> document = input.ply ? input.ply : PlyDocumentOf(input.mesh);
      std::string contents;
      if (!WritePly(target, *document, uvw, contents, error, splitFaces)) return false;
      return outputs.Write(target, contents, error);
    }
    case MeshFormat::kFbx:
    case MeshFormat::kCollada:
    case MeshFormat::kStl:
      break;
  }
  // Reached only by the read-only formats, for example "a.stl: stl is read, not written (obj,
  // gltf, glb, ply)".
  SetError(error, target + ": " + std::string(MeshFormatName(format)) + " is read, not written (" + WrittenMeshFormatList() + ")");
  return false;
}

}  // namespace cli
