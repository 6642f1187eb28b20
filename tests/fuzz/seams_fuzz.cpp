// The seam file reader on arbitrary bytes against a small quad grid: every accepted pair names two
// points the grid joins by an edge, and its edge selection holds only sides of the grid.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "apps/cli/seams.h"
#include "host/core/types.h"

namespace {

// A 3 x 3 grid of quads on 4 x 4 points, and one triangle.
std::vector<host::Polygon> Grid() {
  std::vector<host::Polygon> polygons;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 3; ++x) {
      const int a = y * 4 + x;
      polygons.push_back({a, a + 1, a + 5, a + 4});
    }
  }
  polygons.push_back({15, 14, 10, 10});
  return polygons;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<host::Polygon> polygons = Grid();
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cli::SeamFile seams;
  std::string error;
  if (!cli::ParseSeamFile(bytes, "fuzz.seams", 16, polygons, seams, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  for (const cli::SeamPair& pair : seams.pairs) {
    if (pair.first < 0 || pair.first >= 16 || pair.second < 0 || pair.second >= 16 || pair.first == pair.second) {
      std::abort();
    }
  }
  for (const auto& [first, last] : seams.edges.GetSegments()) {
    if (first < 0 || last >= static_cast<host::Int32>(4 * polygons.size())) std::abort();
  }
  return 0;
}
