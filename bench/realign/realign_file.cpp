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

  // The file's polygons (n-gons already split) and their texture coordinates, corner by corner; a
  // corner without one is at (0, 1).
  std::vector<plenvora::Point3> points;
  for (const host::Vector& p : obj.points) points.push_back({p.x, p.y, p.z});
  std::vector<std::int32_t> corners, counts;
  std::vector<plenvora::Uv> input;
  for (std::size_t p = 0; p < obj.polygons.size(); ++p) {
    const int n = obj.polygons[p].IsTriangle() ? 3 : 4;
    for (int c = 0; c < n; ++c) {
      corners.push_back(obj.polygons[p][c]);
      const host::Int32 t = obj.texcoordIndices[p][static_cast<std::size_t>(c)];
      input.push_back(t >= 0 ? plenvora::Uv{obj.texcoords[t][0], obj.texcoords[t][1]} : plenvora::Uv{0.0, 1.0});
    }
    counts.push_back(n);
  }
  const plenvora::Mesh mesh{points, corners, counts};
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
  // Back to one record per polygon, v downwards, as the writer takes them.
  std::vector<host::UvwRecord> uvw(obj.polygons.size());
  std::size_t k = 0;
  for (std::size_t p = 0; p < obj.polygons.size(); ++p) {
    for (int c = 0; c < counts[p]; ++c, ++k) uvw[p][c] = host::Vector(uvs[k].u, 1.0 - uvs[k].v, 0.0);
    if (counts[p] == 3) uvw[p].d = uvw[p].c;
  }
  if (!cli::WriteObj(argv[2], obj, uvw, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("{\"seconds\": %.6f, \"charts\": %d}\n", best, charts.islandCount);
  return 0;
}
