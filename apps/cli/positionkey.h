// Points equal to the last bit as one hash key: the readers of formats that part a vertex at UV or
// normal seams join such vertices by position with it, so islands follow the real surface.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/core/types.h"

namespace cli {

struct PositionKey {
  std::uint64_t x, y, z;
  bool operator==(const PositionKey&) const = default;
};

struct PositionKeyHash {
  std::size_t operator()(const PositionKey& k) const {
    std::size_t h = std::hash<std::uint64_t>()(k.x);
    h ^= std::hash<std::uint64_t>()(k.y) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::uint64_t>()(k.z) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

// -0 and +0 are the same point (adding +0 turns -0 into +0).
inline PositionKey KeyOf(const host::Vector& p) {
  return {std::bit_cast<std::uint64_t>(p.x + 0.0), std::bit_cast<std::uint64_t>(p.y + 0.0),
          std::bit_cast<std::uint64_t>(p.z + 0.0)};
}

}  // namespace cli
