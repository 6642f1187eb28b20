// The PLY reader on arbitrary bytes (ASCII or binary): any input is read or refused with a message,
// never a crash, and a file it accepts can be written back with any UVs.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/plyio.h"
#include "apps/cli/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cli::PlyMesh mesh;
  std::string error;
  if (!cli::ParsePly(bytes, "fuzz.ply", mesh, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const auto& p : mesh.mesh.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
  for (std::size_t i = 0; i < mesh.mesh.polygons.size(); ++i) {
    for (int corner = 0; corner < 4; ++corner) {
      if (mesh.mesh.polygons[i][corner] < 0 || mesh.mesh.polygons[i][corner] >= mesh.mesh.PointCount()) std::abort();
      if (mesh.mesh.texcoordIndices[i][corner] >= static_cast<cli::Int32>(mesh.mesh.texcoords.size())) std::abort();
    }
  }
  cli::SeamsFromTexcoords(mesh.mesh);
  std::vector<host::UvwRecord> uvw(mesh.mesh.polygons.size());
  for (std::size_t p = 0; p < uvw.size(); ++p) uvw[p][static_cast<int>(p % 4)] = host::Vector(0.5, 0.25 * (p % 4), 0);
  std::string contents;
  if (!cli::WritePly("out.ply", *mesh.document, uvw, contents, &error)) std::abort();
  cli::PlyMesh again;
  if (!cli::ParsePly(contents, "again.ply", again, &error)) std::abort();  // what is written reads back
  if (again.mesh.polygons.size() != mesh.mesh.polygons.size()) std::abort();
  return 0;
}
