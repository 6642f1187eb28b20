// Realign of the UV charts of an OBJ file as they are, for side-by-side runs with other packers:
//   bench_realign_file IN.obj OUT.obj [spacing] [effort] [equalize 0|1]
// writes OUT.obj with the packed texture coordinates and prints one JSON line with the seconds
// Realign took (the least of up to three runs) and the chart count.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "host/uv/charts.h"
#include "host/uv/realign.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.obj OUT.obj [spacing] [effort] [equalize 0|1]\n", argv[0]);
    return 2;
  }
  cli::ObjMesh mesh;
  std::string error;
  if (!cli::ReadObj(argv[1], mesh, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  host::RealignOptions options;
  if (argc > 3) options.spacing = std::atof(argv[3]);
  if (argc > 4) options.effort = std::atof(argv[4]);
  options.equalize = argc > 5 && std::atoi(argv[5]) != 0;
  // The host keeps v downwards.
  std::vector<host::UvwRecord> input(mesh.polygons.size());
  for (size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < 4; ++c) {
      const host::Int32 t = mesh.texcoordIndices[p][c];
      if (t >= 0) input[p][c] = host::Vector(mesh.texcoords[t][0], 1.0 - mesh.texcoords[t][1], 0.0);
    }
  }
  const host::MeshView view{mesh.points.data(), static_cast<host::Int32>(mesh.points.size()), mesh.polygons.data(),
                            static_cast<host::Int32>(mesh.polygons.size())};
  std::vector<host::Int32> all(mesh.polygons.size());
  for (size_t p = 0; p < all.size(); ++p) all[p] = static_cast<host::Int32>(p);
  const size_t charts = host::FindUvCharts(view, input.data(), all, nullptr).size();
  std::vector<host::UvwRecord> uvw;
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    uvw = input;
    const auto start = std::chrono::steady_clock::now();
    host::RealignUvs(view, host::Selection{}, options, uvw.data());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    if (seconds > 1.0) break;
  }
  if (!cli::WriteObj(argv[2], mesh, uvw, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("{\"seconds\": %.6f, \"charts\": %zu}\n", best, charts);
  return 0;
}
