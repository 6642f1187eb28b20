// The glTF reader on arbitrary bytes (JSON or binary): any input is read or refused with a message,
// never a crash, and a document it accepts can be written back with any UVs.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "apps/cli/gltfio.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  cli::GltfMesh mesh;
  std::string error;
  const cli::GltfReadOptions options{.uvSet = static_cast<cli::Int32>(size % 3), .externalFiles = false};
  if (!cli::ParseGltf(std::span<const unsigned char>(data, size), "fuzz.gltf", options, mesh, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const auto& p : mesh.mesh.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
  for (const auto& polygon : mesh.mesh.polygons) {
    for (int corner = 0; corner < 4; ++corner) {
      if (polygon[corner] < 0 || polygon[corner] >= mesh.mesh.PointCount()) std::abort();
    }
  }
  // What the command line does next: write the document back, both ways, with new UVs.
  std::vector<host::UvwRecord> uvw(mesh.mesh.polygons.size());
  for (std::size_t p = 0; p < uvw.size(); ++p) uvw[p][static_cast<int>(p % 3)] = host::Vector(0.25 * (p % 4), 0.5, 0);
  for (const bool binary : {false, true}) {
    std::vector<cli::OutputFile> files;
    if (!cli::WriteGltf("out.gltf", binary, *mesh.document, uvw, files, &error) || files.empty()) std::abort();
  }
  return 0;
}
