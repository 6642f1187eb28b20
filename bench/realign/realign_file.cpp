// Packing of the UV charts of an OBJ file as they are, through the unwrapping library, for
// side-by-side runs with other packers:
//   bench_realign_file IN.obj OUT.obj [spacing] [effort] [equalize 0|1] [stack 0|1]
// writes OUT.obj with the packed texture coordinates and prints one JSON line with the seconds
// the packing took (the least of up to three runs) and the chart count.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <plenvora/plenvora.h>

#include "apps/cli/meshio.h"
#include "bench/common/obj_layout.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.obj OUT.obj [spacing] [effort] [equalize 0|1] [stack 0|1]\n", argv[0]);
    return 2;
  }
  cli::ObjMesh obj;
  std::string error;
  if (!cli::ReadObj(argv[1], obj, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  plenvora::PackOptions options;
  if (argc > 3) options.spacing = std::atof(argv[3]);
  if (argc > 4) options.effort = std::atof(argv[4]);
  options.equalize = argc > 5 && std::atoi(argv[5]) != 0;
  options.stackSimilar = argc > 6 && std::atoi(argv[6]) != 0;

  // The file's polygons (n-gons already split) and their texture coordinates; a corner without one
  // is at (0, 1).
  const bench::ObjLayout layout = bench::LayoutOf(obj, {0.0, 1.0});
  const plenvora::Mesh mesh = layout.Mesh();
  const std::vector<plenvora::Uv>& input = layout.uvs;
  plenvora::Quality charts;
  if (plenvora::Measure(mesh, input, &charts, {.overlapResolution = 0}, &error) != plenvora::Status::kOk) {
    std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
    return 1;
  }
  std::vector<plenvora::Uv> uvs;
  double best = 1e300;
  for (int run = 0; run < 3; ++run) {
    uvs = input;
    const auto start = std::chrono::steady_clock::now();
    plenvora::Pack(mesh, uvs, options);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, seconds);
    if (seconds > 1.0) break;
  }
  const std::vector<host::UvwRecord> uvw = bench::UvwRecords(layout, uvs);
  if (!cli::WriteObj(argv[2], obj, uvw, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("{\"seconds\": %.6f, \"charts\": %d}\n", best, charts.islandCount);
  return 0;
}
