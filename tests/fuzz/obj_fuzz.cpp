// The OBJ reader on arbitrary bytes: any input is read or refused with a message, never a crash,
// and a mesh it accepts holds only what the reader promises.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "apps/cli/meshio.h"
#include "apps/cli/seams.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cli::ObjMesh mesh;
  std::string error;
  cli::ObjReadOptions options;
  options.memoryLimit = 64u << 20;
  if (!cli::ParseObj(bytes, "fuzz.obj", mesh, &error, options)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  for (const auto& p : mesh.points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
  for (std::size_t i = 0; i < mesh.polygons.size(); ++i) {
    for (int corner = 0; corner < 4; ++corner) {
      const cli::Int32 point = mesh.polygons[i][corner];
      if (point < 0 || point >= mesh.PointCount()) std::abort();
      const cli::Int32 t = mesh.texcoordIndices.empty() ? -1 : mesh.texcoordIndices[i][corner];
      if (t >= static_cast<cli::Int32>(mesh.texcoords.size())) std::abort();
    }
  }
  // What the command line does next with an accepted mesh.
  cli::SeamsFromTexcoords(mesh);
  return 0;
}
