// Byte counts of every allocation made through operator new in this program.
#pragma once

#include <cstddef>

namespace bench {

std::size_t LiveBytes();
std::size_t PeakBytes();
// Starts a new peak at the current live count.
void ResetPeak();

}  // namespace bench
