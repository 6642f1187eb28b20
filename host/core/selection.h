// A set of non-negative Int32 indices (points, polygons, edges 4 x polygon + side, Neighbor edge
// numbers), with walking as ascending inclusive segments. Negative indices are never selected.
#pragma once

#include <utility>
#include <vector>

#include "host/core/types.h"

namespace host {

class Selection {
 public:
  // The highest index a selection holds, so that a count and last + 1 always fit an Int32.
  static constexpr Int32 kMaxIndex = 0x7ffffffe;

  Selection() = default;
  Selection(const Selection& other) = default;
  Selection& operator=(const Selection& other) = default;
  Selection(Selection&&) noexcept = default;
  Selection& operator=(Selection&&) noexcept = default;
  virtual ~Selection() = default;

  bool Select(Int32 index);    // false when already selected, negative or above kMaxIndex
  bool Deselect(Int32 index);  // false when not selected
  bool Toggle(Int32 index);    // the new state
  // Inclusive; false when first > last, first < 0 or first > kMaxIndex. last is clamped to kMaxIndex.
  // Memory grows with the highest index (one bit each).
  bool SelectRange(Int32 first, Int32 last);
  void DeselectAll();
  bool IsSelected(Int32 index) const;
  Int32 GetCount() const { return count_; }
  bool IsEmpty() const { return count_ == 0; }
  void CopyTo(Selection& destination) const { destination = *this; }

  // Segment n (0, 1, 2, ...) of the selected indices as an inclusive range; false past the last.
  // Walking the segments in order costs linear time in all.
  bool GetSegment(Int32 segment, Int32* first, Int32* last) const;
  Int32 GetSegmentCount() const;
  std::vector<std::pair<Int32, Int32>> GetSegments() const;

  Int32 GetLastElement() const;           // the highest selected index, or -1 when empty
  std::vector<Int32> GetIndices() const;  // ascending

  bool operator==(const Selection& other) const;

 private:
  void Invalidate() { segmentsValid_ = false; }
  void BuildSegments() const;

  std::vector<UInt64> bits_;
  Int32 count_ = 0;
  mutable std::vector<std::pair<Int32, Int32>> segments_;
  mutable bool segmentsValid_ = true;
};

}  // namespace host
