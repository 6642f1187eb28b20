// A cube cut along its four upright edges and three of its top ones, unwrapped in one piece and
// printed as OBJ texture coordinates, one per corner.
#include <cstdio>

#include <plenvora/plenvora.h>

int main() {
  const plenvora::Point3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  const std::int32_t corners[] = {0, 3, 2, 1, 4, 5, 6, 7, 0, 1, 5, 4, 1, 2, 6, 5, 2, 3, 7, 6, 3, 0, 4, 7};
  const std::int32_t counts[] = {4, 4, 4, 4, 4, 4};
  const plenvora::Edge cuts[] = {{0, 4}, {1, 5}, {2, 6}, {3, 7}, {4, 5}, {5, 6}, {7, 4}};
  const plenvora::Result result = plenvora::Unwrap({points, corners, counts}, cuts);
  if (result.status != plenvora::Status::kOk) return std::fprintf(stderr, "%s\n", result.message.c_str()), 1;
  for (const plenvora::Uv& uv : result.uvs) std::printf("vt %.6f %.6f\n", uv.u, uv.v);
  std::printf("# %zu piece(s)\n", result.pieces.size());
}
