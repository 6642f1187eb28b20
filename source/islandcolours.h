// The island colour table that the viewport display and the UV view share: 16 RGB colours (0..1),
// chosen by island key mod 16.
#pragma once

#include "host/core/types.h"

namespace plenvora {

inline constexpr host::Vector kIslandColours[16] = {
    {1.0, 1.0, 1.0},    {1.0, 0.0, 0.0},   {0.0, 1.0, 0.0},    {0.0, 0.0, 1.0},   {0.5, 0.5, 0.5},   {1.0, 0.5, 0.5},
    {0.5, 1.0, 0.5},    {0.5, 0.5, 1.0},   {0.25, 0.25, 0.25}, {1.0, 0.25, 0.25}, {0.25, 1.0, 0.25}, {0.25, 0.25, 1.0},
    {0.75, 0.75, 0.75}, {1.0, 0.75, 0.75}, {0.75, 1.0, 0.75},  {0.75, 0.75, 1.0},
};

// Keys are 1 or greater; a negative one still picks an entry of the table.
constexpr const host::Vector& IslandColour(host::Int32 key) {
  const host::Int32 index = key % 16;
  return kIslandColours[index < 0 ? index + 16 : index];
}

}  // namespace plenvora
