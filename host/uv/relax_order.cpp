#include "host/uv/internal/relax_order.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace host {
namespace {

// Nested dissection of one mesh's graph. A part is a set of vertices and the positions
// [begin, begin + size) of the order it fills; its separator takes the last positions, the two
// sides the first ones. Membership: label[v] == the part's label; `level` is scratch, -1 outside
// the step that uses it.
class Dissection {
 public:
  Dissection(const RelaxMesh& mesh, std::span<const Vector> positions)
      : adj_(BuildRelaxAdjacency(mesh)),
        positions_(positions),
        order_(static_cast<std::size_t>(mesh.vertexCount), -1),
        label_(static_cast<std::size_t>(mesh.vertexCount), -1),
        level_(static_cast<std::size_t>(mesh.vertexCount), -1) {}

  std::vector<Int32> Run(const std::vector<bool>& last);

 private:
  struct Part {
    std::vector<Int32> vertices;
    Int32 begin;
    Int32 label;
  };
  // The three kinds of vertex a halving leaves: the lower half's vertices next to the upper half
  // are the separator.
  struct Sides {
    std::vector<Int32> low, high, separator;
  };
  static constexpr std::size_t kLeaf = 32;
  static constexpr std::size_t kTryAllAxes = 4096;

  void Step(Part part);
  bool Connected(const Part& part);
  void SplitPieces(const Part& part);
  void Halve(const Part& part);
  int ChooseAxis(const Part& part, std::vector<Int32>& sorted);
  std::array<Float, 3> Extents(const Part& part) const;
  void MarkUpperHalf(const Part& part, std::vector<Int32>& sorted, int axis);
  std::size_t SeparatorSize(const Part& part, const std::vector<Int32>& sorted) const;
  bool TouchesUpper(const Part& part, Int32 v) const;
  Sides SplitSides(const Part& part) const;
  void PushSides(std::vector<Int32> low, std::vector<Int32> high, Int32 begin);

  void Levels(const Part& part, Int32 from);
  void ClearLevels(const Part& part);
  Float Coordinate(Int32 v, int k) const;
  void Place(const std::vector<Int32>& vertices, Int32 begin);
  static std::vector<Int32>::iterator Half(std::vector<Int32>& sorted) {
    return sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  }

  const RelaxAdjacency adj_;
  std::span<const Vector> positions_;
  std::vector<Int32> order_;
  std::vector<Int32> label_;
  std::vector<Int32> level_;
  std::vector<Int32> queue_;
  std::vector<Part> stack_;
  Int32 labels_ = 0;
};

std::vector<Int32> Dissection::Run(const std::vector<bool>& last) {
  const auto n = static_cast<Int32>(order_.size());
  std::vector<Int32> first;  // the vertices ordered by dissection
  std::vector<Int32> tail;
  for (Int32 v = 0; v < n; ++v) (!last.empty() && last[v] ? tail : first).push_back(v);
  std::copy(tail.begin(), tail.end(), order_.end() - static_cast<std::ptrdiff_t>(tail.size()));
  for (Int32 v : first) label_[v] = 0;
  stack_.push_back({std::move(first), 0, labels_++});
  while (!stack_.empty()) {
    Part part = std::move(stack_.back());
    stack_.pop_back();
    Step(std::move(part));
  }
  return std::move(order_);
}

void Dissection::Step(Part part) {
  if (part.vertices.size() <= kLeaf) {
    Place(part.vertices, part.begin);
  } else if (!Connected(part)) {
    SplitPieces(part);
  } else {
    Halve(part);
  }
}

bool Dissection::Connected(const Part& part) {
  Levels(part, part.vertices.front());
  bool connected = queue_.size() == part.vertices.size();
  ClearLevels(part);
  return connected;
}

// Separate pieces need no separator: the piece of the first vertex, then the rest.
void Dissection::SplitPieces(const Part& part) {
  Levels(part, part.vertices.front());
  std::vector<Int32> reached = queue_, rest;
  for (Int32 v : part.vertices) {
    if (level_[v] < 0) rest.push_back(v);
  }
  ClearLevels(part);
  PushSides(std::move(reached), std::move(rest), part.begin);
}

// Halves across the middle of the part along x, y or z, whichever needs the fewest separator
// vertices; a part of no extent is placed as it is.
void Dissection::Halve(const Part& part) {
  std::vector<Int32> sorted = part.vertices;
  int axis = ChooseAxis(part, sorted);
  if (axis < 0) {
    ClearLevels(part);
    Place(part.vertices, part.begin);
    return;
  }
  if (part.vertices.size() > kTryAllAxes) MarkUpperHalf(part, sorted, axis);
  Sides sides = SplitSides(part);
  ClearLevels(part);
  for (Int32 v : sides.separator) label_[v] = -1;
  Int32 highBegin = part.begin + static_cast<Int32>(sides.low.size());
  Place(sides.separator, highBegin + static_cast<Int32>(sides.high.size()));
  PushSides(std::move(sides.low), std::move(sides.high), part.begin);
}

// The large parts' separators carry most of the work: they try every axis. Small parts take their
// longest extent. Leaves the upper half marked for the axis tried last; -1 when no axis has extent.
int Dissection::ChooseAxis(const Part& part, std::vector<Int32>& sorted) {
  std::array<Float, 3> extent = Extents(part);
  int longest = static_cast<int>(std::max_element(extent.begin(), extent.end()) - extent.begin());
  bool tryAll = part.vertices.size() > kTryAllAxes;
  int bestAxis = -1;
  std::size_t bestSize = 0;
  for (int axis = 0; axis < 3; ++axis) {
    if (!(extent[axis] > 0.0) || (!tryAll && axis != longest)) continue;
    MarkUpperHalf(part, sorted, axis);
    if (!tryAll) return axis;
    std::size_t size = SeparatorSize(part, sorted);
    if (bestAxis < 0 || size < bestSize) {
      bestAxis = axis;
      bestSize = size;
    }
  }
  return bestAxis;
}

std::array<Float, 3> Dissection::Extents(const Part& part) const {
  std::array<Float, 3> extent{};
  for (int axis = 0; axis < 3; ++axis) {
    Float lo = Coordinate(part.vertices.front(), axis), hi = lo;
    for (Int32 v : part.vertices) {
      lo = std::min(lo, Coordinate(v, axis));
      hi = std::max(hi, Coordinate(v, axis));
    }
    extent[axis] = hi - lo;
  }
  return extent;
}

// Orders `sorted` about its middle along the axis (ties by vertex) and marks its upper half with level 1.
void Dissection::MarkUpperHalf(const Part& part, std::vector<Int32>& sorted, int axis) {
  auto half = Half(sorted);
  std::nth_element(sorted.begin(), half, sorted.end(), [&](Int32 x, Int32 y) {
    Float px = Coordinate(x, axis), py = Coordinate(y, axis);
    return px < py || (px == py && x < y);
  });
  for (Int32 v : part.vertices) level_[v] = -1;
  for (auto it = half; it != sorted.end(); ++it) level_[*it] = 1;
}

std::size_t Dissection::SeparatorSize(const Part& part, const std::vector<Int32>& sorted) const {
  auto half = sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2);
  return static_cast<std::size_t>(
      std::count_if(sorted.begin(), half, [&](Int32 v) { return TouchesUpper(part, v); }));
}

bool Dissection::TouchesUpper(const Part& part, Int32 v) const {
  for (Int32 s = adj_.start[v]; s < adj_.start[v + 1]; ++s) {
    Int32 w = adj_.neighbor[s];
    if (label_[w] == part.label && level_[w] == 1) return true;
  }
  return false;
}

Dissection::Sides Dissection::SplitSides(const Part& part) const {
  Sides sides;
  for (Int32 v : part.vertices) {
    if (level_[v] == 1) {
      sides.high.push_back(v);
    } else {
      (TouchesUpper(part, v) ? sides.separator : sides.low).push_back(v);
    }
  }
  return sides;
}

// Two new parts: `low` from `begin`, `high` right after it; `low` is taken next.
void Dissection::PushSides(std::vector<Int32> low, std::vector<Int32> high, Int32 begin) {
  Int32 a = labels_++, b = labels_++;
  for (Int32 v : low) label_[v] = a;
  for (Int32 v : high) label_[v] = b;
  Int32 highBegin = begin + static_cast<Int32>(low.size());
  stack_.push_back({std::move(high), highBegin, b});
  stack_.push_back({std::move(low), begin, a});
}

// Breadth-first levels from `from` within the part; queue_ holds the vertices reached, in order.
void Dissection::Levels(const Part& part, Int32 from) {
  queue_.clear();
  queue_.push_back(from);
  level_[from] = 0;
  for (std::size_t head = 0; head < queue_.size(); ++head) {
    Int32 v = queue_[head];
    for (Int32 s = adj_.start[v]; s < adj_.start[v + 1]; ++s) {
      Int32 w = adj_.neighbor[s];
      if (label_[w] == part.label && level_[w] < 0) {
        level_[w] = level_[v] + 1;
        queue_.push_back(w);
      }
    }
  }
}

void Dissection::ClearLevels(const Part& part) {
  for (Int32 v : part.vertices) level_[v] = -1;
}

// A point that is not finite (its triangles are springs) sits at the origin for the halving.
Float Dissection::Coordinate(Int32 v, int k) const {
  Float c = positions_[v][k];
  return std::isfinite(c) ? c : 0.0;
}

void Dissection::Place(const std::vector<Int32>& vertices, Int32 begin) {
  std::copy(vertices.begin(), vertices.end(), order_.begin() + begin);
}

}  // namespace

std::vector<Int32> RelaxVertexOrder(const RelaxMesh& mesh, std::span<const Vector> positions,
                                    const std::vector<bool>& last) {
  return Dissection(mesh, positions).Run(last);
}

}  // namespace host
