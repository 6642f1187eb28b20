/*
 * Holds a set of indices as one bit each in 64-bit words, beside a running count, so that a lookup
 * costs one word and a range is filled by masks. Changes to single bits or ranges mark the cached
 * segment list stale, and the next segment query rebuilds it from the bits. That rebuild happens
 * inside const methods, so threads that share one Selection need a lock even to read its segments.
 * Indices past the stored words count as not selected, which lets equal sets differ in stored
 * length.
 */
#include "host/core/selection.h"

#include <algorithm>
#include <bit>

namespace host {

namespace {

constexpr int kWordBits = 64;

constexpr std::size_t WordOf(Int32 index) {
  return static_cast<std::size_t>(index) / kWordBits;
}
constexpr UInt64 BitOf(Int32 index) {
  return UInt64{1} << (static_cast<unsigned>(index) % kWordBits);
}

// Bits lo .. hi (0..63, lo <= hi) set.
constexpr UInt64 Mask(unsigned lo, unsigned hi) {
  // Shifting a 64-bit value by 64 is undefined, so hi == 63 has its own case. For lo = 2 and hi =
  // 4, upper is 31 and the bits taken away are 3, which leaves 28.
  UInt64 upper = hi == 63 ? ~UInt64{0} : (UInt64{1} << (hi + 1)) - 1;
  return upper & ~((UInt64{1} << lo) - 1);
}

}  // namespace

bool Selection::Select(Int32 index) {
  if (index < 0 || index > kMaxIndex) return false;
  std::size_t word = WordOf(index);
  if (word >= bits_.size()) bits_.resize(word + 1, 0);
  UInt64 bit = BitOf(index);
  if (bits_[word] & bit) return false;
  bits_[word] |= bit;
  ++count_;
  Invalidate();
  return true;
}

bool Selection::Deselect(Int32 index) {
  if (!IsSelected(index)) return false;
  bits_[WordOf(index)] &= ~BitOf(index);
  --count_;
  Invalidate();
  return true;
}

bool Selection::Toggle(Int32 index) {
  if (IsSelected(index)) {
    Deselect(index);
    return false;
  }
  return Select(index);
}

bool Selection::SelectRange(Int32 first, Int32 last) {
  if (first < 0 || first > last || first > kMaxIndex) return false;
  last = std::min(last, kMaxIndex);
  std::size_t firstWord = WordOf(first);
  std::size_t lastWord = WordOf(last);
  if (lastWord >= bits_.size()) bits_.resize(lastWord + 1, 0);
  for (std::size_t w = firstWord; w <= lastWord; ++w) {
    // Only the end words can be partial: 60 .. 130 sets bits 60 to 63 of word 0, all of word 1 and
    // bits 0 to 2 of word 2.
    unsigned lo = w == firstWord ? static_cast<unsigned>(first) % kWordBits : 0;
    unsigned hi = w == lastWord ? static_cast<unsigned>(last) % kWordBits : kWordBits - 1;
    UInt64 mask = Mask(lo, hi);
    // Counts just the bits that are still clear, so count_ stays exact when the range overlaps
    // earlier selections.
    count_ += std::popcount(mask & ~bits_[w]);
    bits_[w] |= mask;
  }
  Invalidate();
  return true;
}

void Selection::DeselectAll() {
  bits_.clear();
  count_ = 0;
  segments_.clear();
  // An empty list is already right for an empty set, so nothing has to be rebuilt.
  segmentsValid_ = true;
}

bool Selection::IsSelected(Int32 index) const {
  if (index < 0) return false;
  std::size_t word = WordOf(index);
  return word < bits_.size() && (bits_[word] & BitOf(index)) != 0;
}

void Selection::BuildSegments() const {
  segments_.clear();
  // The open run is carried from word to word, so 60 .. 70 comes out as one segment although it
  // spans two words; -1 means that no run is open.
  Int64 runStart = -1;
  for (std::size_t w = 0; w < bits_.size(); ++w) {
    UInt64 word = bits_[w];
    // Whole words inside or outside a run cost one comparison.
    if (runStart < 0 ? word == 0 : word == ~UInt64{0}) continue;
    Int64 base = static_cast<Int64>(w) * kWordBits;
    int bit = 0;
    while (bit < kWordBits) {
      // Looks for the next set bit outside a run and the next clear bit inside one. The shift
      // fills with zeros from the top, so rest == 0 means that this word holds no further change.
      UInt64 rest = (runStart < 0 ? word : ~word) >> bit;
      if (rest == 0) break;
      bit += std::countr_zero(rest);
      if (runStart < 0) {
        runStart = base + bit;
      } else {
        segments_.emplace_back(static_cast<Int32>(runStart), static_cast<Int32>(base + bit - 1));
        runStart = -1;
      }
    }
  }
  if (runStart >= 0) {
    segments_.emplace_back(static_cast<Int32>(runStart), static_cast<Int32>(bits_.size() * kWordBits - 1));
  }
  segmentsValid_ = true;
}

bool Selection::GetSegment(Int32 segment, Int32* first, Int32* last) const {
  if (segment < 0) return false;
  if (!segmentsValid_) BuildSegments();
  if (static_cast<std::size_t>(segment) >= segments_.size()) return false;
  const auto& [lo, hi] = segments_[static_cast<std::size_t>(segment)];
  if (first) *first = lo;
  if (last) *last = hi;
  return true;
}

Int32 Selection::GetSegmentCount() const {
  if (!segmentsValid_) BuildSegments();
  return static_cast<Int32>(segments_.size());
}

std::vector<std::pair<Int32, Int32>> Selection::GetSegments() const {
  if (!segmentsValid_) BuildSegments();
  return segments_;
}

Int32 Selection::GetLastElement() const {
  for (std::size_t w = bits_.size(); w-- > 0;) {
    if (bits_[w] != 0) {
      // If word 1 is the last one in use and holds binary 101, it has 61 leading zeros, which
      // gives bit 2 and index 66.
      return static_cast<Int32>(w * kWordBits + static_cast<std::size_t>(kWordBits - 1 - std::countl_zero(bits_[w])));
    }
  }
  return -1;
}

std::vector<Int32> Selection::GetIndices() const {
  std::vector<Int32> indices;
  indices.reserve(static_cast<std::size_t>(count_));
  for (std::size_t w = 0; w < bits_.size(); ++w) {
    // word & (word - 1) clears the lowest set bit, so the inner loop runs once per selected index.
    for (UInt64 word = bits_[w]; word != 0; word &= word - 1) {
      indices.push_back(static_cast<Int32>(w * kWordBits + static_cast<std::size_t>(std::countr_zero(word))));
    }
  }
  return indices;
}

bool Selection::operator==(const Selection& other) const {
  if (count_ != other.count_) return false;
  const auto& shorter = bits_.size() <= other.bits_.size() ? bits_ : other.bits_;
  const auto& longer = bits_.size() <= other.bits_.size() ? other.bits_ : bits_;
  if (!std::equal(shorter.begin(), shorter.end(), longer.begin())) return false;
  // Deselecting never shrinks bits_, so the longer vector may end in zero words that make no
  // difference to the set.
  return std::all_of(longer.begin() + static_cast<std::ptrdiff_t>(shorter.size()), longer.end(),
                     [](UInt64 w) { return w == 0; });
}

}  // namespace host
