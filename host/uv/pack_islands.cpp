#include "host/uv/internal/pack_islands.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <thread>

#include "host/core/adjacency.h"
#include "host/core/workers.h"

namespace host {
namespace {

using Word = std::uint64_t;
constexpr Int32 kWordBits = 64;

// A raster of cells, one bit each, row by row.
class BitGrid {
 public:
  void Reset(Int32 width, Int32 height) {
    width_ = width;
    height_ = height;
    words_ = (width + kWordBits - 1) / kWordBits;
    bits_.assign(static_cast<size_t>(words_) * static_cast<size_t>(height), 0);
  }
  Int32 Width() const { return width_; }
  Int32 Height() const { return height_; }

  bool Get(Int32 x, Int32 y) const { return (Row(y)[x / kWordBits] >> (x % kWordBits)) & 1u; }
  void Set(Int32 x, Int32 y) { Row(y)[x / kWordBits] |= Word{1} << (x % kWordBits); }

  // Sets cells first..last of a row, clipped to the grid.
  void SetRange(Int32 y, Int32 first, Int32 last) {
    if (y < 0 || y >= height_) return;
    first = std::max(first, 0);
    last = std::min(last, width_ - 1);
    if (first > last) return;
    Word* row = Row(y);
    Int32 w0 = first / kWordBits;
    Int32 w1 = last / kWordBits;
    Word lowMask = ~Word{0} << (first % kWordBits);
    Word highMask = ~Word{0} >> (kWordBits - 1 - last % kWordBits);
    if (w0 == w1) {
      row[w0] |= lowMask & highMask;
      return;
    }
    row[w0] |= lowMask;
    for (Int32 w = w0 + 1; w < w1; ++w) row[w] = ~Word{0};
    row[w1] |= highMask;
  }

  // First set cell at or after x in row y; Width() when there is none.
  Int32 NextSet(Int32 y, Int32 x) const { return Next(y, x, Word{0}); }
  // First clear cell at or after x in row y; Width() when there is none.
  Int32 NextClear(Int32 y, Int32 x) const { return Next(y, x, ~Word{0}); }

  // Longest run of clear cells in row y.
  Int32 LongestClearRun(Int32 y) const {
    Int32 longest = 0;
    Int32 x = NextClear(y, 0);
    while (x < width_) {
      Int32 end = NextSet(y, x);
      longest = std::max(longest, end - x);
      if (end >= width_) break;
      x = NextClear(y, end);
    }
    return longest;
  }

 private:
  Word* Row(Int32 y) { return bits_.data() + static_cast<size_t>(y) * static_cast<size_t>(words_); }
  const Word* Row(Int32 y) const { return bits_.data() + static_cast<size_t>(y) * static_cast<size_t>(words_); }

  // Searches for a cell whose bit differs from `flip`'s (flip 0: set cells, flip ~0: clear cells).
  Int32 Next(Int32 y, Int32 x, Word flip) const {
    if (x >= width_) return width_;
    x = std::max(x, 0);
    const Word* row = Row(y);
    Int32 w = x / kWordBits;
    Word word = (row[w] ^ flip) & (~Word{0} << (x % kWordBits));
    while (word == 0) {
      if (++w >= words_) return width_;
      word = row[w] ^ flip;
    }
    return std::min(width_, w * kWordBits + std::countr_zero(word));
  }

  Int32 width_ = 0;
  Int32 height_ = 0;
  Int32 words_ = 0;
  std::vector<Word> bits_;
};

// Marks every cell whose closed square meets the convex polygon v (a segment or a point is fine).
void FillConvex(BitGrid& grid, const Vector2* v, int count) {
  Float yMin = v[0].y;
  Float yMax = v[0].y;
  for (int i = 1; i < count; ++i) {
    yMin = std::min(yMin, v[i].y);
    yMax = std::max(yMax, v[i].y);
  }
  Int32 row0 = std::max(0, static_cast<Int32>(std::floor(yMin)));
  Int32 row1 = std::min(grid.Height() - 1,
                        std::max(static_cast<Int32>(std::floor(yMin)), static_cast<Int32>(std::ceil(yMax)) - 1));
  for (Int32 row = row0; row <= row1; ++row) {
    const Float y0 = row;
    const Float y1 = row + 1.0;
    Float xMin = std::numeric_limits<Float>::infinity();
    Float xMax = -xMin;
    for (int i = 0; i < count; ++i) {
      const Vector2& p = v[i];
      const Vector2& q = v[(i + 1) % count];
      if (p.y >= y0 && p.y <= y1) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
      }
      for (Float line : {y0, y1}) {
        if ((p.y - line) * (q.y - line) < 0.0) {
          Float x = p.x + (line - p.y) * (q.x - p.x) / (q.y - p.y);
          xMin = std::min(xMin, x);
          xMax = std::max(xMax, x);
        }
      }
    }
    if (!(xMin <= xMax)) continue;
    Int32 first = static_cast<Int32>(std::floor(xMin));
    Int32 last = std::max(first, static_cast<Int32>(std::ceil(xMax)) - 1);
    grid.SetRange(row, first, last);
  }
}

// Distance from p to the segment ab.
Float SegmentDistance(const Vector2& p, const Vector2& a, const Vector2& b) {
  const Vector2 d = b - a;
  const Float length2 = d.GetSquaredLength();
  Float t = length2 > 0.0 ? Dot(p - a, d) / length2 : 0.0;
  t = std::clamp(t, 0.0, 1.0);
  return (p - (a + t * d)).GetLength();
}

// Marks every cell whose square meets the disc.
void FillDisc(BitGrid& grid, const Vector2& c, Float radius) {
  const Int32 low = static_cast<Int32>(std::floor(c.y - radius));
  const Int32 row0 = std::max(0, low);
  const Int32 row1 = std::min(grid.Height() - 1, std::max(low, static_cast<Int32>(std::ceil(c.y + radius)) - 1));
  for (Int32 row = row0; row <= row1; ++row) {
    // Distance from the centre to the row's band, then the disc's half chord there.
    const Float dy = c.y < row ? row - c.y : (c.y > row + 1.0 ? c.y - row - 1.0 : 0.0);
    const Float half = std::sqrt(std::max(0.0, radius * radius - dy * dy));
    const Int32 first = static_cast<Int32>(std::floor(c.x - half));
    grid.SetRange(row, first, std::max(first, static_cast<Int32>(std::ceil(c.x + half)) - 1));
  }
}

// A shape reduced to what the raster needs, independent of the scale: the outline is the chain of
// triangle edges, each triangle taken counter-clockwise, left after edges run both ways cancel. Its
// winding number about a point is the number of triangles covering it, folds and overlaps included.
struct Outline {
  struct Edge {
    Int32 from, to;
    Int32 weight;  // times the edge runs from -> to; 0 for an edge of a triangle without area
  };
  // A straight stand-in for a run of outline edges, all within `slack` of it: the dilation along
  // it, widened by the slack, covers theirs.
  struct Band {
    Int32 from, to;
    Float slack;
  };
  std::vector<Vector2> points;    // ends of outline edges and points in no triangle
  std::vector<Edge> edges;        // indices into points
  std::vector<Band> bands;        // indices into points
  std::vector<char> corner;       // per point: ends a band or lies in no triangle, so a disc goes round it
  std::vector<char> isolated;     // per point: lies in no triangle
  Vector2 min;
  Vector2 max;
  Float area = 0.0;
};

using Triangle = std::array<Int32, 3>;

// The bounding box of the finite points; false when there is none.
bool FiniteBounds(std::span<const Vector2> points, Vector2& min, Vector2& max) {
  bool any = false;
  min = {std::numeric_limits<Float>::infinity(), std::numeric_limits<Float>::infinity()};
  max = {-min.x, -min.y};
  for (const Vector2& p : points) {
    if (!p.IsFinite()) continue;
    any = true;
    min = {std::min(min.x, p.x), std::min(min.y, p.y)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y)};
  }
  return any;
}

// The shape's triangles whose corners are all finite points of it.
std::vector<Triangle> UsableTriangles(const PackShape& shape) {
  const Int32 pointCount = static_cast<Int32>(shape.points.size());
  std::vector<Triangle> triangles;
  triangles.reserve(shape.triangles.size());
  for (const auto& t : shape.triangles) {
    bool ok = true;
    for (Int32 i : t) ok = ok && i >= 0 && i < pointCount && shape.points[i].IsFinite();
    if (ok) triangles.push_back(t);
  }
  return triangles;
}

// Turns every triangle counter-clockwise and adds its area to the outline's. A triangle without
// area has no winding, but its segments are still covered: they become weightless edges, and the
// triangle is dropped (its corners set to -1). Marks the points triangles use and those on edges.
void OrientTriangles(std::span<const Vector2> points, std::vector<Triangle>& triangles, std::vector<char>& used,
                     std::vector<char>& onOutline, Outline& out) {
  for (auto& t : triangles) {
    for (Int32 i : t) used[i] = 1;
    Float twice = Orient(points[t[0]], points[t[1]], points[t[2]]);
    if (twice == 0.0) {
      for (int s = 0; s < 3; ++s) {
        if (t[s] == t[(s + 1) % 3]) continue;
        out.edges.push_back({t[s], t[(s + 1) % 3], 0});
        onOutline[t[s]] = onOutline[t[(s + 1) % 3]] = 1;
      }
      t = {-1, -1, -1};
      continue;
    }
    if (twice < 0.0) std::swap(t[1], t[2]);
    out.area += std::abs(twice) * 0.5;
  }
}

// A triangle edge seen from its lower end.
struct OutlineSide {
  Int32 high;
  Int32 sign;  // +1 when the edge runs from its lower end to its higher one
};

// The triangles' edges grouped by their lower end (a counting sort), so that both runs of an edge
// meet in one group: linear in the triangle count whatever the numbering.
void SidesByLowerEnd(Int32 n, std::span<const Triangle> triangles, std::vector<Int32>& first,
                     std::vector<OutlineSide>& sides) {
  auto forEachSide = [&](auto&& emit) {
    for (const auto& t : triangles) {
      if (t[0] < 0) continue;
      for (int s = 0; s < 3; ++s) {
        Int32 a = t[s];
        Int32 b = t[(s + 1) % 3];
        if (a != b) emit(std::min(a, b), OutlineSide{std::max(a, b), a < b ? 1 : -1});
      }
    }
  };
  BuildAdjacency(static_cast<size_t>(n), forEachSide, first, sides);
}

// The outline's edges of the oriented triangles: every edge that its runs one way and the other do
// not cancel, as often as the surplus. Marks their ends.
void AddNetEdges(Int32 n, std::span<const Triangle> triangles, std::vector<char>& onOutline, Outline& out) {
  std::vector<Int32> first;
  std::vector<OutlineSide> sides;
  SidesByLowerEnd(n, triangles, first, sides);
  std::vector<Int32> net(static_cast<size_t>(n), 0);
  std::vector<Int32> group(static_cast<size_t>(n), -1);  // the lower end whose group last met this higher end
  std::vector<Int32> highs;
  for (Int32 low = 0; low < n; ++low) {
    highs.clear();
    for (Int32 k = first[low]; k < first[low + 1]; ++k) {
      const OutlineSide& side = sides[k];
      if (group[side.high] != low) {
        group[side.high] = low;
        net[side.high] = 0;
        highs.push_back(side.high);
      }
      net[side.high] += side.sign;
    }
    for (Int32 high : highs) {
      const Int32 w = net[high];
      if (w == 0) continue;
      out.edges.push_back(w > 0 ? Outline::Edge{low, high, w} : Outline::Edge{high, low, -w});
      onOutline[low] = onOutline[high] = 1;
    }
  }
}

// Keeps only the outline's points and, with the footprint, the finite ones in no triangle; the
// edges renumbered to match.
void KeepOutlinePoints(std::span<const Vector2> points, const std::vector<char>& used,
                       const std::vector<char>& onOutline, bool footprint, Outline& out) {
  const Int32 n = static_cast<Int32>(points.size());
  std::vector<Int32> kept(static_cast<size_t>(n), -1);
  for (Int32 i = 0; i < n; ++i) {
    bool isolated = !used[i] && points[i].IsFinite() && footprint;
    if (!onOutline[i] && !isolated) continue;
    kept[i] = static_cast<Int32>(out.points.size());
    out.points.push_back(points[i]);
    out.isolated.push_back(isolated ? 1 : 0);
  }
  for (Outline::Edge& e : out.edges) e = {kept[e.from], kept[e.to], e.weight};
}

Outline MakeOutline(const PackShape& shape, bool footprint) {
  Outline out;
  if (!FiniteBounds(shape.points, out.min, out.max)) {
    // Nothing usable: the room of one point.
    out = Outline{};
    out.points = {Vector2{}};
    out.isolated = {1};
    return out;
  }
  // Without the footprint, the bounding box stands for the shape.
  const std::array<Vector2, 4> box = {out.min, Vector2{out.max.x, out.min.y}, out.max, Vector2{out.min.x, out.max.y}};
  const std::span<const Vector2> points = footprint ? std::span<const Vector2>(shape.points) : box;
  std::vector<Triangle> triangles = footprint ? UsableTriangles(shape) : std::vector<Triangle>{{0, 1, 2}, {0, 2, 3}};
  const Int32 n = static_cast<Int32>(points.size());
  std::vector<char> used(static_cast<size_t>(n), 0);
  std::vector<char> onOutline(static_cast<size_t>(n), 0);
  OrientTriangles(points, triangles, used, onOutline, out);
  AddNetEdges(n, triangles, onOutline, out);
  KeepOutlinePoints(points, used, onOutline, footprint, out);
  return out;
}

// The outline's bands: runs of edges through points with one edge in and one out are replaced
// greedily by chords while every point passed lies within `tolerance` of the chord. Runs are cut
// short so that the check stays linear.
void MakeBands(Outline& out, Float tolerance) {
  const Int32 n = static_cast<Int32>(out.points.size());
  const std::vector<Vector2>& points = out.points;
  out.bands.clear();
  out.corner = out.isolated;
  std::vector<char>& isCorner = out.corner;
  constexpr size_t kLongestRun = 128;
  std::vector<Int32> outEdge(static_cast<size_t>(n), -1);
  std::vector<Int32> degree(static_cast<size_t>(n), 0);  // edges in and out; weightless ones count double
  for (size_t k = 0; k < out.edges.size(); ++k) {
    const Outline::Edge& e = out.edges[k];
    const Int32 extra = e.weight == 0 ? 2 : 1;
    degree[e.from] += extra;
    degree[e.to] += extra;
    if (e.weight == 0) continue;
    outEdge[e.from] = outEdge[e.from] < 0 ? static_cast<Int32>(k) : -2;  // -2: more than one
  }
  auto through = [&](Int32 v) { return degree[v] == 2 && outEdge[v] >= 0; };
  std::vector<char> done(out.edges.size(), 0);
  std::vector<Int32> run;
  auto walk = [&](Int32 k) {
    // From edge k's start along pass-through points until a corner or a point already reached.
    Int32 start = out.edges[k].from;
    isCorner[start] = 1;
    run.clear();
    Float slack = 0.0;
    Int32 end = start;
    while (true) {
      const Outline::Edge& e = out.edges[k];
      done[k] = 1;
      const Int32 next = e.to;
      // Can the chord start -> next stand for the run?
      Float deviation = 0.0;
      const Vector2& a = points[start];
      const Vector2& b = points[next];
      for (Int32 v : run) deviation = std::max(deviation, SegmentDistance(points[v], a, b));
      if (end != start && (deviation > tolerance || run.size() >= kLongestRun)) {
        out.bands.push_back({start, end, slack});
        isCorner[end] = 1;
        start = end;
        run.clear();
        deviation = 0.0;
      }
      slack = deviation;
      if (next != start) run.push_back(next);
      end = next;
      const bool stop = isCorner[next] || !through(next) || done[outEdge[next]];
      if (stop) break;
      k = outEdge[next];
    }
    out.bands.push_back({start, end, slack});
    isCorner[end] = 1;
  };
  for (size_t k = 0; k < out.edges.size(); ++k) {
    const Outline::Edge& e = out.edges[k];
    if (e.weight == 0) {
      done[k] = 1;
      out.bands.push_back({e.from, e.to, 0.0});
      isCorner[e.from] = isCorner[e.to] = 1;
    } else if (!through(e.from) && !done[k]) {
      walk(static_cast<Int32>(k));
    }
  }
  // What is left are closed loops of pass-through points.
  for (size_t k = 0; k < out.edges.size(); ++k)
    if (!done[k]) walk(static_cast<Int32>(k));
}

// One turn of a rasterized island: its cells as runs per row.
struct Footprint {
  Int32 width = 0;
  Int32 height = 0;
  Int32 cells = 0;
  std::vector<Int32> rowStart;             // runs of row r: runs[rowStart[r] .. rowStart[r + 1])
  std::vector<std::array<Int32, 2>> runs;  // inclusive cell ranges
  std::vector<Int32> order;                // rows to test, widest first
  std::vector<Int32> longest;              // longest run per row
  Int32 bandFirst = 0;                     // rows bandFirst..bandLast around the widest one
  Int32 bandLast = -1;                     //   each have a run of at least bandWidth cells
  Int32 bandWidth = 0;
  Int32 widestRow = 0;
  std::array<Int32, 2> widestRun{0, -1};  // the longest run of the widest row
  Int32 farRow = -1;                      // a long row away from the widest one; -1 = none
  std::array<Int32, 2> farRun{0, -1};     // its longest run
  Vector2 origin;                         // cell of the island's origin; a point p lies at origin + f turn(p)
  Int32 minX = 0;                         // bounding box of the set cells, inclusive; empty when maxX < minX
  Int32 maxX = -1;
  Int32 minY = 0;
  Int32 maxY = -1;
};

void BuildRuns(const BitGrid& grid, Footprint& fp) {
  fp.width = grid.Width();
  fp.height = grid.Height();
  fp.rowStart.assign(static_cast<size_t>(fp.height) + 1, 0);
  fp.runs.clear();
  fp.longest.assign(static_cast<size_t>(fp.height), 0);
  fp.cells = 0;
  fp.minX = fp.width;
  fp.maxX = -1;
  fp.minY = fp.height;
  fp.maxY = -1;
  for (Int32 y = 0; y < fp.height; ++y) {
    fp.rowStart[y] = static_cast<Int32>(fp.runs.size());
    Int32 x = grid.NextSet(y, 0);
    while (x < fp.width) {
      Int32 end = grid.NextClear(y, x);
      fp.runs.push_back({x, end - 1});
      fp.minX = std::min(fp.minX, x);
      fp.maxX = std::max(fp.maxX, end - 1);
      fp.minY = std::min(fp.minY, y);
      fp.maxY = y;
      fp.longest[y] = std::max(fp.longest[y], end - x);
      fp.cells += end - x;
      if (end >= fp.width) break;
      x = grid.NextSet(y, end);
    }
  }
  fp.rowStart[fp.height] = static_cast<Int32>(fp.runs.size());
  fp.order.resize(static_cast<size_t>(fp.height));
  for (Int32 y = 0; y < fp.height; ++y) fp.order[y] = y;
  std::stable_sort(fp.order.begin(), fp.order.end(), [&](Int32 a, Int32 b) { return fp.longest[a] > fp.longest[b]; });
  fp.widestRow = fp.height > 0 ? fp.order[0] : 0;
  fp.bandFirst = fp.bandLast = fp.widestRow;
  fp.bandWidth = fp.height > 0 ? fp.longest[fp.widestRow] : 0;
  if (fp.height > 0) {
    const Int32 least = (3 * fp.bandWidth + 3) / 4;
    while (fp.bandFirst > 0 && fp.longest[fp.bandFirst - 1] >= least) --fp.bandFirst;
    while (fp.bandLast + 1 < fp.height && fp.longest[fp.bandLast + 1] >= least) ++fp.bandLast;
    for (Int32 r = fp.bandFirst; r <= fp.bandLast; ++r) fp.bandWidth = std::min(fp.bandWidth, fp.longest[r]);
  }
  auto longestRun = [&](Int32 row) {
    std::array<Int32, 2> best{0, -1};
    for (Int32 k = fp.rowStart[row]; k < fp.rowStart[row + 1]; ++k)
      if (fp.runs[k][1] - fp.runs[k][0] > best[1] - best[0]) best = fp.runs[k];
    return best;
  };
  fp.widestRun = fp.height > 0 ? longestRun(fp.widestRow) : std::array<Int32, 2>{0, -1};
  // The longest row at least a third of the height from the widest one: a second row whose free
  // runs narrow the places to test.
  fp.farRow = -1;
  const Int32 apart = std::max(1, fp.height / 3);
  for (Int32 r = 0; r < fp.height; ++r) {
    if (std::abs(r - fp.widestRow) < apart || fp.longest[r] == 0) continue;
    if (fp.farRow < 0 || fp.longest[r] > fp.longest[fp.farRow]) fp.farRow = r;
  }
  fp.farRun = fp.farRow >= 0 ? longestRun(fp.farRow) : std::array<Int32, 2>{0, -1};
}

class Canvas {
 public:
  // An empty canvas `width` cells wide and `height` rows high.
  void Reset(Int32 width, Int32 height) {
    size_ = width;
    height_ = height;
    grid_.Reset(width, height);
    freeRun_.assign(static_cast<size_t>(height), width);
    free_.resize(static_cast<size_t>(height));
    for (auto& runs : free_) runs.assign(1, {0, width - 1});
  }
  Int32 Height() const { return height_; }

  // Lowest, then leftmost position where the footprint meets no occupied cell, with its row at
  // most maxRow. False when there is none.
  bool Find(const Footprint& fp, Int32 maxRow, Int32* outX, Int32* outY) const {
    if (fp.width > size_ || fp.height > height_ || fp.height == 0) return false;
    const Int32 lastX = size_ - fp.width;
    maxRow = std::min(maxRow, height_ - fp.height);
    const Int32 widest = fp.longest[fp.widestRow];
    Int32 hint = fp.order[0];  // the row that collided last is tried first
    Int32 clearTo = 0;         // canvas rows from y + fp.bandFirst up to here have free runs of fp.bandWidth
    for (Int32 y = 0; y <= maxRow; ++y) {
      // A canvas row without a free run of bandWidth cells rules out every position that lays the
      // band over it.
      clearTo = std::max(clearTo, y + fp.bandFirst);
      while (clearTo <= y + fp.bandLast && y <= maxRow) {
        if (freeRun_[clearTo] < fp.bandWidth) y = clearTo - fp.bandFirst + 1;
        ++clearTo;
      }
      if (y > maxRow) break;
      const Int32 keyRow = y + fp.widestRow;
      if (freeRun_[keyRow] < widest) continue;
      // The footprint's longest run must lie in one free run of its canvas row, and so must the
      // far row's longest run: positions are tested only where both can.
      const std::vector<std::array<Int32, 2>>* farGaps = fp.farRow >= 0 ? &free_[y + fp.farRow] : nullptr;
      const Int32 farLength = fp.farRun[1] - fp.farRun[0] + 1;
      size_t j = 0;
      Int32 x = 0;
      for (const auto& gap : free_[keyRow]) {
        if (gap[1] - gap[0] + 1 < widest) continue;
        const Int32 xFirst = std::max(x, gap[0] - fp.widestRun[0]);
        const Int32 xLast = std::min(lastX, gap[1] - fp.widestRun[1]);
        if (xFirst > xLast) continue;
        if (farGaps == nullptr) {
          x = xFirst;
          if (Scan(fp, y, xLast, &x, &hint)) {
            *outX = x;
            *outY = y;
            return true;
          }
          continue;
        }
        while (j < farGaps->size() && (*farGaps)[j][1] - fp.farRun[1] < xFirst) ++j;
        for (size_t i = j; i < farGaps->size() && (*farGaps)[i][0] - fp.farRun[0] <= xLast; ++i) {
          const auto& far = (*farGaps)[i];
          if (far[1] - far[0] + 1 < farLength) continue;
          x = std::max({x, xFirst, far[0] - fp.farRun[0]});
          if (Scan(fp, y, std::min(xLast, far[1] - fp.farRun[1]), &x, &hint)) {
            *outX = x;
            *outY = y;
            return true;
          }
        }
      }
    }
    return false;
  }

  // Marks the footprint's cells at (x, y); cells beyond the canvas are dropped.
  void Place(const Footprint& fp, Int32 x, Int32 y) {
    for (Int32 r = 0; r < fp.height; ++r) {
      if (fp.rowStart[r] == fp.rowStart[r + 1]) continue;
      const Int32 row = y + r;
      if (row < 0 || row >= height_) continue;
      for (Int32 k = fp.rowStart[r]; k < fp.rowStart[r + 1]; ++k)
        grid_.SetRange(row, x + fp.runs[k][0], x + fp.runs[k][1]);
      auto& runs = free_[row];
      runs.clear();
      Int32 longest = 0;
      Int32 start = grid_.NextClear(row, 0);
      while (start < size_) {
        Int32 end = grid_.NextSet(row, start);
        runs.push_back({start, end - 1});
        longest = std::max(longest, end - start);
        if (end >= size_) break;
        start = grid_.NextClear(row, end);
      }
      freeRun_[row] = longest;
    }
  }

 private:
  // Tests positions *x.. xLast of row y; true with *x where the footprint fits.
  bool Scan(const Footprint& fp, Int32 y, Int32 xLast, Int32* x, Int32* hint) const {
    while (*x <= xLast) {
      if (Fits(fp, y, x, hint)) return true;
    }
    return false;
  }

  // True when the footprint at (*x, y) meets nothing; otherwise *x moves past the first collision,
  // found in row *hint first and then in the widest rows first.
  bool Fits(const Footprint& fp, Int32 y, Int32* x, Int32* hint) const {
    if (Collides(fp, *hint, y, x)) return false;
    for (Int32 r : fp.order) {
      if (r != *hint && Collides(fp, r, y, x)) {
        *hint = r;
        return false;
      }
    }
    return true;
  }

  bool Collides(const Footprint& fp, Int32 r, Int32 y, Int32* x) const {
    const Int32 row = y + r;
    if (freeRun_[row] < fp.longest[r]) {
      *x = size_;
      return true;
    }
    for (Int32 k = fp.rowStart[r]; k < fp.rowStart[r + 1]; ++k) {
      const auto& run = fp.runs[k];
      Int32 hit = grid_.NextSet(row, *x + run[0]);
      if (hit <= *x + run[1]) {
        *x = grid_.NextClear(row, hit) - run[0];
        return true;
      }
    }
    return false;
  }

  Int32 size_ = 0;  // width
  Int32 height_ = 0;
  BitGrid grid_;
  std::vector<Int32> freeRun_;                           // longest clear run per row
  std::vector<std::vector<std::array<Int32, 2>>> free_;  // clear runs per row, inclusive
};

struct Crossing {
  Int32 row;
  Float x;
  Int32 delta;  // change of the winding number from left to right
};

// What one packing attempt works on, so that attempts at several scales can run side by side.
struct Worker {
  std::vector<Footprint> footprints;  // turns per island
  std::vector<Int32> order;
  Canvas canvas;
  BitGrid grid;
  std::vector<Vector2> local;  // raster positions of the outline's vertices
  std::vector<Crossing> crossings;
  std::vector<Float> radius;  // per outline point, in cells
  PackResult result;
};

constexpr int kWays = 4;  // scales tried per round of the search
// Past this many islands each is packed as its bounding rectangle on a skyline, not as a raster.
constexpr size_t kRectangleIslands = 5000;

class Packer {
 public:
  Packer(std::span<const PackShape> shapes, const PackOptions& options) : options_(options) {
    outlines_.reserve(shapes.size());
    for (const PackShape& shape : shapes) outlines_.push_back(MakeOutline(shape, options.footprint));
    const Float count = static_cast<Float>(std::max<size_t>(shapes.size(), 1));
    const Float effort = std::isfinite(options.effort) ? std::clamp(options.effort, 0.0, 1.0) : 0.5;
    if (options.resolution > 0) {
      size_ = std::clamp(options.resolution, 16, 8192);
    } else {
      // Few islands: a finer raster, so that rounding a cell on each side costs little of the square.
      // Cells per island side grow with the effort up to 0.5; past that a finer raster costs more
      // search than its rounding wins back (measured on layouts of 64 to 2,000 islands).
      const Int32 least = shapes.size() <= 16 ? 256 : 128;
      const Float cells = 16.0 + 32.0 * std::min(1.0, 2.0 * effort);
      size_ = std::clamp(static_cast<Int32>(std::lround(std::sqrt(count) * cells)), least, 2048);
    }
    // Each round splits the bracket kWays + 1 ways: 1 to 3 rounds, as many halvings as 2 to 8 steps.
    refineRounds_ = std::max(1, static_cast<Int32>(std::lround((2.0 + 6.0 * effort) / std::log2(kWays + 1.0))));
    const Int32 machine = GetWorkerThreads();
    threads_ = std::clamp(options.threads > 0 ? options.threads : machine, 1, kWays);
    // Islands come turned to their smallest rectangle, so half turns rarely pay but double the
    // search; up to 8 islands, whose every order is tried, they do pay (an L turned into another's corner).
    quarters_ = options.quarterTurns ? (effort >= 0.75 || shapes.size() <= 8 ? 4 : 2) : 1;
    // Finer turns between the quarter turns where they are cheap: few islands, whose own shapes
    // are packed. Steps of 15 degrees, of 5 at the highest effort; fixed by the island count and
    // the effort, so the same on any machine. Islands come turned to their smallest rectangle, so
    // the finer turns are searched last, once every order has had the quarter turns: they can only
    // add to what those found.
    Int32 fines = 1;
    if (options.quarterTurns && options.footprint && shapes.size() > 1) {
      if (shapes.size() <= 8 && effort >= 0.25) fines = effort >= 0.9 ? 18 : 6;
    }
    fineTurns_.clear();
    for (Int32 k = 0; k < fines; ++k) fineTurns_.push_back(0.5 * std::numbers::pi * k / fines);
    turns_ = quarters_ * fines;
    // Placements the search after the first layout may evaluate: few islands place cheaply, and
    // past a hundred each placement costs more while moves gain less.
    budget_ = static_cast<Int64>((0.25 + 1.5 * effort) * kPlacementsPerBudget *
                                 (shapes.size() <= 8 ? 3.0 : std::min(1.0, std::pow(100.0 / count, 0.75))));
    for (const Outline& o : outlines_) {
      maxExtent_ = std::max({maxExtent_, o.max.x - o.min.x, o.max.y - o.min.y});
      totalArea_ += o.area;
    }
  }

  PackResult Run() {
    PackResult result;
    const size_t n = outlines_.size();
    if (n == 0) {
      result.scale = 1.0;
      result.spacing = SpacingAsked();
      return result;
    }
    if (options_.scale > 0.0 && std::isfinite(options_.scale)) return RunFixed();
    Float spacing = SpacingAsked();
    for (int round = 0; round < 24; ++round) {
      if (Search(spacing, result)) {
        if (options_.search) Improve(spacing, result.scale, result);
        return result;
      }
      if (spacing == 0.0) break;
      spacing = spacing < 1e-6 ? 0.0 : spacing * 0.5;
    }
    return GridFallback();
  }

 private:
  // Marks the obstacles' cells, dilated by half the spacing and one cell more, which covers the
  // footprints' rounding to whole cells.
  void DrawObstacles(Canvas& canvas, Float spacing, Worker& w) const {
    const Float f = static_cast<Float>(size_);
    const Float dilation = 0.5 * spacing * f + 1.0;
    const Int32 pad = static_cast<Int32>(std::ceil(dilation * 1.04)) + 1;
    Footprint fp;
    for (const PackShape& shape : options_.obstacles) {
      Outline o = MakeOutline(shape, options_.footprint);
      MakeBands(o, 0.1 / f);
      if (!Rasterize(o, f, pad, dilation, 0, w, fp, 4 * size_)) continue;
      // A point p of the obstacle lies at cell origin + f p of its raster, and at f p on the canvas.
      canvas.Place(fp, static_cast<Int32>(std::floor(-fp.origin.x)), static_cast<Int32>(std::floor(-fp.origin.y)));
    }
  }

  // The islands at the scale asked, the spacing as asked: the first layout, else the search's.
  PackResult RunFixed() {
    fixed_ = true;
    const Float spacing = SpacingAsked();
    const Float scale = options_.scale;
    for (Outline& o : outlines_) MakeBands(o, maxExtent_ > 0.0 ? 0.1 / (size_ * scale) : 0.0);
    PackResult result;
    if (Attempt(scale, spacing, workers_[0], result, [] { return false; })) return result;
    result = PackResult{};
    if (!(options_.search && maxExtent_ > 0.0 && Improve(spacing, scale, result))) {
      result = PackResult{};
      result.scale = scale;
      result.spacing = spacing;
      result.fitted = false;
    }
    return result;
  }

  Float SpacingAsked() const { return std::isfinite(options_.spacing) ? std::clamp(options_.spacing, 0.0, 0.45) : 0.0; }

  // Largest scale at which everything fits with this spacing; false when none does. Scales are
  // tried kWays at a time (on as many threads as the machine offers; the scales tried and the
  // result never depend on that): first steps of kStep around an estimate until a success lies
  // below a failure, then kWays points splitting that bracket evenly (in log scale), per round.
  bool Search(Float spacing, PackResult& result) {
    const Float cell = 1.0 / size_;
    if (maxExtent_ <= 0.0) {
      for (Outline& o : outlines_) MakeBands(o, 0.0);
      return Attempt(1.0, spacing, workers_[0], result, [] { return false; });
    }
    Float start = totalArea_ > 0.0
                      ? std::sqrt(0.6 * (1.0 - spacing) * (1.0 - spacing) / totalArea_)
                      : 0.5 * (1.0 - spacing) / (maxExtent_ * std::sqrt(static_cast<Float>(outlines_.size())));
    start = std::min(start, (1.0 - spacing) / maxExtent_);
    // Bands stray from the outline by a tenth of a cell at the estimated scale.
    for (Outline& o : outlines_) MakeBands(o, 0.1 * cell / start);
    constexpr Float kStep = 1.15;
    std::array<Float, kWays> scales{};
    Float lo = 0.0;  // largest scale known to fit
    Float hi = 0.0;  // a scale above lo known not to fit; 0 = none yet
    // The estimate sits second, so one round usually brackets the answer.
    Int32 first = -1;
    for (int round = 0; round < 64 && (lo == 0.0 || hi == 0.0); ++round) {
      for (int k = 0; k < kWays; ++k) scales[k] = start * std::pow(kStep, first + k);
      const int best = TryScales(scales, spacing, result);
      if (best >= 0) {
        lo = scales[best];
        if (best + 1 < kWays) hi = scales[best + 1];
        first += kWays;
      } else {
        hi = scales[0];
        if (lo > 0.0) break;
        if (scales[0] * maxExtent_ < 0.25 * cell) return false;  // even specks do not fit: the spacing is too wide
        first -= kWays;
      }
    }
    if (lo == 0.0) return false;
    if (hi == 0.0) return true;
    for (int round = 0; round < refineRounds_; ++round) {
      const Float ratio = hi / lo;
      for (int k = 0; k < kWays; ++k) scales[k] = lo * std::pow(ratio, (k + 1.0) / (kWays + 1.0));
      const int best = TryScales(scales, spacing, result);
      if (best < 0) {
        hi = scales[0];
        continue;
      }
      lo = scales[best];
      hi = best + 1 < kWays ? scales[best + 1] : hi;
    }
    return true;
  }

  // Packs at every scale; the index of the largest that fits (its layout in `result`), or -1.
  // Larger scales go first, and an attempt stops once a larger scale has fitted: only the largest
  // fit counts, so the outcome is the same however the attempts are spread over threads.
  int TryScales(const std::array<Float, kWays>& scales, Float spacing, PackResult& result) {
    std::atomic<int> next{kWays - 1};
    std::atomic<int> best{-1};
    auto work = [&] {
      for (int k = next--; k >= 0; k = next--) {
        if (best.load() > k) break;
        if (!Attempt(scales[k], spacing, workers_[k], workers_[k].result, [&] { return best.load() > k; })) continue;
        int seen = best.load();
        while (seen < k && !best.compare_exchange_weak(seen, k)) {
        }
      }
    };
    {
      std::vector<std::thread> helpers;
      helpers.reserve(static_cast<size_t>(threads_ - 1));
      for (int t = 1; t < threads_; ++t) helpers.emplace_back(work);
      work();
      for (std::thread& helper : helpers) helper.join();
    }
    const int k = best.load();
    if (k >= 0) std::swap(result, workers_[k].result);
    return k;
  }

  // Packs at one scale; false as soon as an island finds no room or giveUp() says so.
  template <class GiveUp>
  bool Attempt(Float scale, Float spacing, Worker& w, PackResult& result, GiveUp giveUp) const {
    const size_t n = outlines_.size();
    if (n > kRectangleIslands && options_.obstacles.empty()) return AttemptRectangles(scale, spacing, w, result);
    const Float cell = 1.0 / size_;
    const Float f = scale / cell;
    const Float dilation = 0.5 * spacing / cell;
    const Int32 pad = dilation > 0.0 ? static_cast<Int32>(std::ceil(dilation * 1.04)) + 1 : 1;
    // The first layout tries the quarter turns only.
    w.footprints.resize(n * static_cast<size_t>(turns_));
    for (size_t i = 0; i < n; ++i) {
      for (Int32 t = 0; t < quarters_; ++t)
        if (!Rasterize(outlines_[i], f, pad, dilation, t, w, w.footprints[i * turns_ + t])) return false;
    }
    std::vector<Int32>& order = w.order;
    const std::vector<Footprint>& footprints = w.footprints;
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<Int32>(i);
    // Tallest first (then largest), so that rows fill with islands of like height.
    std::stable_sort(order.begin(), order.end(), [&](Int32 a, Int32 b) {
      const Footprint& p = footprints[a * turns_];
      const Footprint& q = footprints[b * turns_];
      return p.height != q.height ? p.height > q.height : p.cells > q.cells;
    });
    w.canvas.Reset(size_, size_);
    DrawObstacles(w.canvas, spacing, w);
    result.placements.assign(n, PackPlacement{});
    for (Int32 island : order) {
      if (giveUp()) return false;
      Int32 bestTop = std::numeric_limits<Int32>::max();
      Int32 bestX = 0;
      Int32 bestY = 0;
      Int32 bestTurn = -1;
      for (Int32 t = 0; t < quarters_; ++t) {
        const Footprint& fp = footprints[island * turns_ + t];
        Int32 x = 0;
        Int32 y = 0;
        Int32 maxRow = bestTurn < 0 ? size_ : bestTop - fp.height;
        if (!w.canvas.Find(fp, maxRow, &x, &y)) continue;
        Int32 top = y + fp.height;
        if (bestTurn < 0 || top < bestTop || (top == bestTop && x < bestX)) {
          bestTop = top;
          bestX = x;
          bestY = y;
          bestTurn = t;
        }
      }
      if (bestTurn < 0) return false;
      const Footprint& fp = footprints[island * turns_ + bestTurn];
      w.canvas.Place(fp, bestX, bestY);
      // final = cell * (position + origin + f turn(p)), and cell f = scale. The canvas is the whole
      // square: the dilation by half the spacing keeps islands that far from its edge.
      PackPlacement& placement = result.placements[island];
      SetTurn(placement, bestTurn);
      placement.offset = {cell * (bestX + fp.origin.x), cell * (bestY + fp.origin.y)};
    }
    result.scale = scale;
    result.spacing = spacing;
    return true;
  }

  // The placement's turns for turn index t: its quarter turns and the finer turn before them.
  void SetTurn(PackPlacement& placement, Int32 t) const {
    placement.quarterTurns = t % quarters_;
    placement.fineTurn = fineTurns_[static_cast<size_t>(t / quarters_)];
  }

  // Raster of the outline turned by turn index `turn` (its finer turn, then its quarter turns) at f
  // cells per island unit, dilated by `dilation` cells, `pad` cells from the raster's edge. Cells
  // meeting the outline (or its dilation) are marked edge by edge and the inside row by row, so the
  // cost follows the outline's length and the rows, not the triangle count.
  bool Rasterize(const Outline& o, Float f, Int32 pad, Float dilation, Int32 turn, Worker& w, Footprint& fp,
                 Int32 limit = 0) const {
    BitGrid& grid = w.grid;
    std::vector<Vector2>& local = w.local;
    std::vector<Crossing>& crossings = w.crossings;
    std::vector<Float>& radius = w.radius;
    const Int32 quarter = turn % quarters_;
    const Float fine = fineTurns_[static_cast<size_t>(turn / quarters_)];
    const Float cosFine = std::cos(fine);
    const Float sinFine = std::sin(fine);
    auto turned = [&](const Vector2& p) { return QuarterTurn(fine == 0.0 ? p : Turned(p, cosFine, sinFine), quarter); };
    Vector2 lo{std::numeric_limits<Float>::infinity(), std::numeric_limits<Float>::infinity()};
    Vector2 hi{-lo.x, -lo.y};
    if (fine == 0.0) {
      const Vector2 c0 = QuarterTurn(o.min, quarter);
      const Vector2 c1 = QuarterTurn(o.max, quarter);
      lo = {std::min(c0.x, c1.x), std::min(c0.y, c1.y)};
      hi = {std::max(c0.x, c1.x), std::max(c0.y, c1.y)};
    } else {
      for (const Vector2& p : o.points) {
        const Vector2 q = turned(p);
        lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
        hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
      }
    }
    const Float width = (hi.x - lo.x) * f + 2.0 * pad;
    const Float height = (hi.y - lo.y) * f + 2.0 * pad;
    limit = limit > 0 ? limit : size_;
    if (!(width < limit && height < limit)) return false;
    grid.Reset(static_cast<Int32>(width) + 1, static_cast<Int32>(height) + 1);
    fp.origin = {pad - lo.x * f, pad - lo.y * f};
    local.resize(o.points.size());
    for (size_t i = 0; i < o.points.size(); ++i) {
      const Vector2 q = turned(o.points[i]);
      local[i] = fp.origin + f * q;
    }

    // Inside: the winding number of the outline on each row's centre line, positive between crossings.
    crossings.clear();
    for (const Outline::Edge& e : o.edges) {
      if (e.weight == 0) continue;
      const Vector2& a = local[e.from];
      const Vector2& b = local[e.to];
      if (a.y == b.y) continue;
      const bool up = a.y < b.y;
      const Float y0 = up ? a.y : b.y;
      const Float y1 = up ? b.y : a.y;
      // Rows whose centre r + 0.5 lies in [y0, y1).
      const Int32 r0 = std::max(0, static_cast<Int32>(std::ceil(y0 - 0.5)));
      const Int32 r1 = std::min(grid.Height(), static_cast<Int32>(std::ceil(y1 - 0.5)));
      const Float slope = (b.x - a.x) / (b.y - a.y);
      for (Int32 r = r0; r < r1; ++r)
        crossings.push_back({r, a.x + (r + 0.5 - a.y) * slope, up ? -e.weight : e.weight});
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const Crossing& p, const Crossing& q) { return p.row < q.row || (p.row == q.row && p.x < q.x); });
    Int32 winding = 0;
    Float spanStart = 0.0;
    for (const Crossing& c : crossings) {
      const bool inside = winding > 0;
      winding += c.delta;
      if (!inside && winding > 0) spanStart = c.x;
      if (inside && winding <= 0) {
        // Every cell holding a point of the open span meets the island.
        grid.SetRange(c.row, static_cast<Int32>(std::floor(spanStart)), static_cast<Int32>(std::ceil(c.x)) - 1);
      }
    }

    if (dilation > 0.0) {
      // Slightly wider than the dilation so rounding never lets a neighbour closer. A band shorter
      // than half the dilation needs no strip of its own: the discs of radius
      // sqrt((d + slack)^2 + (L/2)^2) round its ends cover it.
      const Float widen = 1.000001;
      radius.assign(o.points.size(), dilation);
      for (const Outline::Band& band : o.bands) {
        const Vector2& a = local[band.from];
        const Vector2& b = local[band.to];
        const Float dx = b.x - a.x;
        const Float dy = b.y - a.y;
        const Float length = std::hypot(dx, dy);
        const Float half = dilation + band.slack * f;
        if (length <= 0.5 * dilation) {
          const Float cover = std::hypot(half, 0.5 * length);
          radius[band.from] = std::max(radius[band.from], cover);
          radius[band.to] = std::max(radius[band.to], cover);
          continue;
        }
        const Float nx = -dy / length * half * widen;
        const Float ny = dx / length * half * widen;
        Vector2 v[4] = {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}};
        FillConvex(grid, v, 4);
        // Its ends round with the widened half-width too.
        radius[band.from] = std::max(radius[band.from], half);
        radius[band.to] = std::max(radius[band.to], half);
      }
      for (size_t i = 0; i < o.points.size(); ++i)
        if (o.corner[i]) FillDisc(grid, local[i], radius[i] * widen);
    } else {
      for (const Outline::Edge& e : o.edges) {
        const Vector2 v[2] = {local[e.from], local[e.to]};
        FillConvex(grid, v, 2);
      }
      for (const Vector2& c : local) FillConvex(grid, &c, 1);
    }
    BuildRuns(grid, fp);
    return true;
  }

  // ---- The search after the first layout ----
  // A plan (an order and each island's turn) is played by placing its islands one by one at the
  // lowest, then leftmost free place of a canvas twice as high as the square; its worth is the side
  // of the square around the cells it covers, ties going to the lower sum of island tops. A plan
  // whose side fits the square gives a layout at the search scale times size / side. Moves change
  // the current plan; the best of each batch replaces it when it is no worse. Every number here
  // follows from the plans and the budget, never from the threads or the clock.

  struct Spot {
    Int32 x = 0;
    Int32 y = 0;
    Int32 turn = 0;
  };

  // What the placed islands cover, in cells; maxima exclusive.
  struct Extent {
    Int32 minX = std::numeric_limits<Int32>::max();
    Int32 minY = std::numeric_limits<Int32>::max();
    Int32 maxX = std::numeric_limits<Int32>::min();
    Int32 maxY = std::numeric_limits<Int32>::min();
    Int64 topSum = 0;

    Int32 Side() const { return maxX < minX ? 0 : std::max(maxX - minX, maxY - minY); }
    Int32 Height() const { return maxX < minX ? 0 : maxY - minY; }
    // Smaller side first; then, with the width at the canvas's, the lower height, which lets the
    // scale grow; then the lower tops.
    bool Before(const Extent& o) const {
      if (Side() != o.Side()) return Side() < o.Side();
      if (Height() != o.Height()) return Height() < o.Height();
      return topSum < o.topSum;
    }
    void Add(const Footprint& fp, Int32 x, Int32 y) {
      topSum += y + fp.maxY + 1;
      if (fp.maxX < fp.minX) return;
      minX = std::min(minX, x + fp.minX);
      minY = std::min(minY, y + fp.minY);
      maxX = std::max(maxX, x + fp.maxX + 1);
      maxY = std::max(maxY, y + fp.maxY + 1);
    }
  };

  struct Plan {
    std::vector<Int32> order;  // islands in placing order
    std::vector<Int32> turn;   // per island: its turn index; -1 = the allowed turn that lands lowest
    bool fine = false;         // turns left free may also be the finer ones; false = quarter turns only
  };

  struct Trial {
    Plan plan;
    Int32 from = 0;           // first position that differs from the current plan
    std::vector<Spot> spots;  // per island
    Extent extent;
    bool complete = false;  // every island placed, the side within the cut-off
    Int64 work = 0;         // placements tried
  };

  // The canvas before the island at position index * stride_ of the current plan is placed.
  struct Checkpoint {
    Canvas canvas;
    Extent extent;
  };

  static constexpr Float kPlacementsPerBudget = 40000.0;
  static constexpr int kBatch = 8;
  static constexpr Int32 kIdleBatches = 48;

  // Runs fn(index, worker) for index 0 .. count - 1 on up to threads_ threads.
  template <class Fn>
  void ForEach(Int32 count, Fn fn) {
    std::atomic<Int32> next{0};
    auto work = [&](Worker& w) {
      for (Int32 k = next++; k < count; k = next++) fn(k, w);
    };
    // Few islands place too quickly to pay for threads.
    const Int32 helpersWanted = outlines_.size() < 32 ? 0 : std::min(threads_, count) - 1;
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<size_t>(std::max(helpersWanted, 0)));
    for (Int32 t = 1; t <= helpersWanted; ++t) helpers.emplace_back(work, std::ref(workers_[t]));
    work(workers_[0]);
    for (std::thread& helper : helpers) helper.join();
  }

  // Footprints of every island and turn at the search scale; false when a quarter turn of one does not fit the square.
  bool RasterizeAll(Float scale, Float spacing) {
    const size_t n = outlines_.size();
    const Float cell = 1.0 / size_;
    const Float f = scale / cell;
    const Float dilation = 0.5 * spacing / cell;
    const Int32 pad = dilation > 0.0 ? static_cast<Int32>(std::ceil(dilation * 1.04)) + 1 : 1;
    footprints_.resize(n * static_cast<size_t>(turns_));
    std::vector<char> fits(footprints_.size(), 1);
    ForEach(static_cast<Int32>(footprints_.size()), [&](Int32 k, Worker& w) {
      fits[k] = Rasterize(outlines_[k / turns_], f, pad, dilation, k % turns_, w, footprints_[k]) ? 1 : 0;
      // A finer turn that does not fit the square is left out (an empty footprint finds no place);
      // the quarter turns must fit.
      if (!fits[k] && k % turns_ >= quarters_) {
        footprints_[k] = Footprint{};
        fits[k] = 1;
      }
    });
    budget_ -= static_cast<Int64>(footprints_.size());
    searchScale_ = scale;
    return std::all_of(fits.begin(), fits.end(), [](char c) { return c != 0; });
  }

  // Places the plan's islands from position trial.from on, starting from the checkpoint at or
  // before it; stops when an island finds no room or the side passes `cutoff`. With `record`, the
  // checkpoints on the way are written (the plan is then the current one).
  void Play(Trial& trial, Int32 cutoff, Canvas& canvas, bool record) {
    const Int32 n = static_cast<Int32>(trial.plan.order.size());
    const Int32 k = std::min(trial.from / stride_, static_cast<Int32>(checkpoints_.size()) - 1);
    canvas = checkpoints_[k].canvas;
    trial.extent = checkpoints_[k].extent;
    trial.complete = false;
    trial.work = 0;
    if (trial.spots.size() != static_cast<size_t>(n)) trial.spots = current_.spots;
    for (Int32 pos = k * stride_; pos < n; ++pos) {
      if (record && pos % stride_ == 0 && pos > k * stride_) {
        const size_t c = static_cast<size_t>(pos / stride_);
        if (checkpoints_.size() <= c) checkpoints_.resize(c + 1);
        checkpoints_[c].canvas = canvas;
        checkpoints_[c].extent = trial.extent;
      }
      const Int32 island = trial.plan.order[pos];
      const Int32 fixed = trial.plan.turn[island];
      Int32 bestTop = std::numeric_limits<Int32>::max();
      Spot best{0, 0, -1};
      const Int32 free = trial.plan.fine ? turns_ : quarters_;
      for (Int32 t = fixed >= 0 ? fixed : 0; t < (fixed >= 0 ? fixed + 1 : free); ++t) {
        const Footprint& fp = footprints_[island * turns_ + t];
        Int32 x = 0;
        Int32 y = 0;
        const Int32 maxRow = best.turn < 0 ? canvas.Height() : bestTop - fp.height;
        ++trial.work;
        if (!canvas.Find(fp, maxRow, &x, &y)) continue;
        const Int32 top = y + fp.height;
        if (best.turn < 0 || top < bestTop || (top == bestTop && x < best.x)) {
          bestTop = top;
          best = {x, y, t};
        }
      }
      if (best.turn < 0) return;
      const Footprint& fp = footprints_[island * turns_ + best.turn];
      canvas.Place(fp, best.x, best.y);
      // Few islands are large: marking one's rows costs about as much as finding its place.
      if (n <= 8) ++trial.work;
      trial.extent.Add(fp, best.x, best.y);
      trial.spots[island] = best;
      if (trial.extent.Side() > cutoff) return;
    }
    trial.complete = true;
  }

  // First position at which the plan differs from the current one.
  Int32 FirstDifference(const Plan& plan) const {
    const Int32 n = static_cast<Int32>(plan.order.size());
    if (plan.fine != current_.plan.fine) return 0;
    for (Int32 pos = 0; pos < n; ++pos) {
      const Int32 island = plan.order[pos];
      if (island != current_.plan.order[pos] || plan.turn[island] != current_.plan.turn[island]) return pos;
    }
    return n;
  }

  static bool Better(const Extent& a, const Extent& b) { return !b.Before(a); }

  // Makes the plan current, checkpoints included, and keeps its layout when it is the best so far.
  void Commit(const Plan& plan, Int32 from, Float spacing, PackResult& best, Float& bestScale) {
    Trial trial;
    trial.plan = plan;
    trial.from = from;
    trial.spots = current_.spots;
    Play(trial, std::numeric_limits<Int32>::max(), workers_[0].canvas, true);
    budget_ -= trial.work;
    current_ = std::move(trial);
    const Int32 side = current_.extent.Side();
    if (!current_.complete || side <= 0 || side > size_) return;
    // The covered cells, moved to the corner and grown to the whole square (at a fixed scale kept
    // as they are): every gap grows with them.
    const Float grow = fixed_ ? 1.0 : static_cast<Float>(size_) / side;
    const Float scale = searchScale_ * grow;
    if (scale <= bestScale) return;
    bestScale = scale;
    const Float cell = 1.0 / size_;
    best.scale = scale;
    best.spacing = spacing;
    best.placements.assign(outlines_.size(), PackPlacement{});
    for (size_t i = 0; i < outlines_.size(); ++i) {
      const Spot& at = current_.spots[i];
      const Footprint& fp = footprints_[i * turns_ + at.turn];
      SetTurn(best.placements[i], at.turn);
      best.placements[i].offset = {grow * cell * (at.x - current_.extent.minX + fp.origin.x),
                                   grow * cell * (at.y - current_.extent.minY + fp.origin.y)};
    }
  }

  // A deterministic stream of numbers for the moves.
  struct Random {
    UInt64 state;
    UInt64 Next() {
      UInt64 z = (state += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      return z ^ (z >> 31);
    }
    Int32 Below(Int32 n) { return n <= 1 ? 0 : static_cast<Int32>(Next() % static_cast<UInt64>(n)); }
  };

  // A move of the current plan: an island that bounds the layout placed earlier, neighbours or
  // near islands swapped, an island's turn fixed or freed, an island moved. Late positions are
  // preferred when there are many islands, as they are cheap to play again.
  Plan Move(Random& random) const {
    Plan plan = current_.plan;
    const Int32 n = static_cast<Int32>(plan.order.size());
    const Int32 window = n <= 64 ? n : std::max<Int32>(64, n / 8);
    const Int32 low = n - window;
    auto position = [&] { return low + random.Below(window); };
    switch (random.Below(turns_ > 1 ? 5 : 4)) {
      case 0: {
        // An island touching the top or the right of what is covered goes earlier.
        std::vector<Int32> bounding;
        for (Int32 pos = low; pos < n; ++pos) {
          const Int32 island = plan.order[pos];
          const Spot& at = current_.spots[island];
          const Footprint& fp = footprints_[island * turns_ + at.turn];
          if (at.y + fp.maxY + 1 >= current_.extent.maxY || at.x + fp.maxX + 1 >= current_.extent.maxX)
            bounding.push_back(pos);
        }
        if (bounding.empty()) break;
        const Int32 from = bounding[random.Below(static_cast<Int32>(bounding.size()))];
        const Int32 to = low + random.Below(std::max<Int32>(1, from - low + 1));
        std::rotate(plan.order.begin() + to, plan.order.begin() + from, plan.order.begin() + from + 1);
        break;
      }
      case 1: {
        const Int32 a = low + random.Below(std::max<Int32>(1, window - 1));
        if (a + 1 < n) std::swap(plan.order[a], plan.order[a + 1]);
        break;
      }
      case 2:
        std::swap(plan.order[position()], plan.order[position()]);
        break;
      case 3: {
        const Int32 from = position();
        const Int32 to = position();
        if (from > to) {
          std::rotate(plan.order.begin() + to, plan.order.begin() + from, plan.order.begin() + from + 1);
        } else {
          std::rotate(plan.order.begin() + from, plan.order.begin() + from + 1, plan.order.begin() + to + 1);
        }
        break;
      }
      default: {
        const Int32 island = plan.order[position()];
        const Int32 t = plan.turn[island];
        plan.turn[island] = t < 0 ? current_.spots[island].turn ^ 1 : (t + 1 < turns_ ? t + 1 : -1);
        break;
      }
    }
    return plan;
  }

  // Every order of up to 8 islands (quarter turns free), then every order with every fixed quarter
  // turn, then every order with the finer turns free too, in a fixed sequence; false once it is exhausted.
  struct Enumeration {
    std::vector<Int32> base;  // the first layout's order
    std::vector<Int32> perm;  // positions into base
    Int32 combo = -1;         // -1: turns free; else quarter turns as digits of base quarters_
    Int32 combos = 0;
    bool fine = false;  // the last round: every order again, the finer turns free too
    bool done = false;
  };

  bool NextEnumerated(Enumeration& e, Plan& plan) const {
    const Int32 n = static_cast<Int32>(e.base.size());
    if (e.done) return false;
    plan.order.resize(static_cast<size_t>(n));
    plan.turn.assign(static_cast<size_t>(n), -1);
    plan.fine = e.fine;
    for (Int32 i = 0; i < n; ++i) plan.order[i] = e.base[e.perm[i]];
    if (e.combo >= 0) {
      Int32 digits = e.combo;
      for (Int32 i = 0; i < n; ++i) {
        plan.turn[i] = digits % quarters_;
        digits /= quarters_;
      }
    }
    // Advance: orders first; with turns fixed, every combination per order.
    if (e.combo >= 0 && ++e.combo < e.combos) return true;
    if (!std::next_permutation(e.perm.begin(), e.perm.end())) {
      // The permutation wrapped to the first order again.
      if (e.combo < 0 && !e.fine && quarters_ > 1) {
        e.combo = 0;
      } else if (!e.fine && turns_ > quarters_) {
        e.combo = -1;
        e.fine = true;
      } else {
        e.done = true;
      }
    } else if (e.combo >= 0) {
      e.combo = 0;
    }
    return true;
  }

  // Where the search stands between its batches of trials.
  struct SearchState {
    Enumeration enumeration;
    Random random;
    Float validScale = 0.0;  // the largest search scale at which a plan fitted
    Int32 misses = 0;        // batches since the current plan last fitted
    Int32 idle = 0;          // batches since the last strict improvement
    bool rescaled = false;   // since the enumeration began
    Int32 restarts = 0;
    std::vector<Trial> trials = std::vector<Trial>(kBatch);
    PackResult best;
    Float bestScale = 0.0;
  };

  // The first layout's plan: tallest first (then largest), turns free.
  Plan FirstPlan(Int32 n) const {
    Plan plan;
    plan.order.resize(static_cast<size_t>(n));
    plan.turn.assign(static_cast<size_t>(n), -1);
    for (Int32 i = 0; i < n; ++i) plan.order[i] = i;
    std::stable_sort(plan.order.begin(), plan.order.end(), [&](Int32 a, Int32 b) {
      const Footprint& p = footprints_[a * turns_];
      const Footprint& q = footprints_[b * turns_];
      return p.height != q.height ? p.height > q.height : p.cells > q.cells;
    });
    return plan;
  }

  // Every order and quarter turn of up to 8 islands, from the plan's order; none for more.
  Enumeration EnumerationFrom(const Plan& plan) const {
    const Int32 n = static_cast<Int32>(plan.order.size());
    Enumeration enumeration;
    if (n > 8) {
      enumeration.done = true;
      return enumeration;
    }
    enumeration.base = plan.order;
    enumeration.perm.resize(static_cast<size_t>(n));
    for (Int32 i = 0; i < n; ++i) enumeration.perm[i] = i;
    enumeration.combos = 1;
    // Fixed turns are the quarter turns; the finer ones come in through the free turns.
    for (Int32 i = 0; i < n; ++i) enumeration.combos *= quarters_;
    return enumeration;
  }

  // Lays the plan out on an empty canvas (the obstacles drawn) as the current one, the best so far.
  void BeginSearch(const Plan& plan, Float spacing, SearchState& state) {
    checkpoints_.assign(1, Checkpoint{});
    checkpoints_[0].canvas.Reset(size_, 2 * size_);
    DrawObstacles(checkpoints_[0].canvas, spacing, workers_[0]);
    if (fixed_) {
      // Places are final at a fixed scale: the side is measured from the square's corner.
      Extent& corner = checkpoints_[0].extent;
      corner.minX = corner.minY = corner.maxX = corner.maxY = 0;
    }
    current_ = Trial{};
    current_.plan = plan;
    current_.spots.assign(plan.order.size(), Spot{});
    Commit(plan, 0, spacing, state.best, state.bestScale);
  }

  // Every plan was tried: the enumeration again from the current order, but only if the scale
  // moved meanwhile, a few times at most; false when the search is over.
  bool RestartEnumeration(SearchState& state) {
    if (!state.rescaled || ++state.restarts > 4) return false;
    Enumeration& e = state.enumeration;
    e.base = current_.plan.order;
    for (size_t i = 0; i < e.perm.size(); ++i) e.perm[i] = static_cast<Int32>(i);
    e.combo = -1;
    e.fine = false;
    e.done = false;
    state.rescaled = false;
    return true;
  }

  // The next batch of plans to try: enumerated ones while they last, then (past 8 islands) moves of
  // the current plan; their number.
  Int32 FillBatch(SearchState& state) {
    const Int32 n = static_cast<Int32>(outlines_.size());
    Int32 count = 0;
    for (; count < kBatch; ++count) {
      Plan next;
      if (!NextEnumerated(state.enumeration, next)) {
        if (n <= 8) break;
        next = Move(state.random);
      }
      Trial& trial = state.trials[count];
      trial.plan = std::move(next);
      trial.from = FirstDifference(trial.plan);
      trial.spots = current_.spots;
    }
    return count;
  }

  // Plays the batch side by side, charging its work to the budget; the trial to take (one that is
  // complete and better than the current plan, the best of them), or -1.
  Int32 ChooseTrial(SearchState& state, Int32 count) {
    const Int32 n = static_cast<Int32>(outlines_.size());
    std::vector<Trial>& trials = state.trials;
    const Int32 cutoff = current_.complete ? current_.extent.Side() : std::numeric_limits<Int32>::max();
    ForEach(count, [&](Int32 k, Worker& w) {
      if (trials[k].from >= n) {
        trials[k].complete = false;  // the current plan again
        trials[k].work = 0;
        return;
      }
      Play(trials[k], cutoff, w.canvas, false);
    });
    Int32 chosen = -1;
    for (Int32 k = 0; k < count; ++k) {
      budget_ -= trials[k].work;
      if (!trials[k].complete) continue;
      if (chosen < 0 || trials[k].extent.Before(trials[chosen].extent)) chosen = k;
    }
    if (chosen >= 0 && current_.complete && !Better(trials[chosen].extent, current_.extent)) chosen = -1;
    return chosen;
  }

  // Room won is taken back at a larger scale, where the fixed gaps weigh less: all of it when the
  // layout is smaller than the square both ways, by an estimate when it is as wide as the canvas and
  // only lower (the height grows about with the square of the scale). A scale at which the search
  // finds no fitting plan for a while goes back halfway to the last one that fitted. 0 = the scale
  // stays.
  Float NextScale(SearchState& state) {
    const Int32 side = current_.extent.Side();
    const Int32 height = current_.extent.Height();
    const bool fits = current_.complete && side <= size_;
    if (fits) {
      state.validScale = searchScale_;
      state.misses = 0;
    } else {
      ++state.misses;
    }
    if (fits && side < 0.98 * size_) return state.bestScale;
    if (fits) {
      return searchScale_ *
             std::max(1.003, 1.0 + 0.7 * (std::sqrt(static_cast<Float>(size_) / std::max(height, 1)) - 1.0));
    }
    if (state.misses >= 16 && searchScale_ > state.validScale * 1.002) {
      state.misses = 0;
      return std::sqrt(searchScale_ * state.validScale);
    }
    return 0.0;
  }

  // Searches from the first layout at `scale` for a tighter one; true when `result` got a layout
  // (the best found, when better than the one it held).
  bool Improve(Float spacing, Float scale, PackResult& result) {
    const Int32 n = static_cast<Int32>(outlines_.size());
    if (maxExtent_ <= 0.0 || n == 0) return false;
    if (budget_ < 4 * static_cast<Int64>(n) * turns_) return false;
    if (!RasterizeAll(scale, spacing)) return false;
    stride_ = std::max<Int32>(16, n / 32);
    SearchState state;
    const Plan plan = FirstPlan(n);
    BeginSearch(plan, spacing, state);
    state.enumeration = EnumerationFrom(plan);
    state.random = Random{0x5eed0000ull + static_cast<UInt64>(n)};
    state.validScale = searchScale_;
    while (budget_ > 0) {
      if (n <= 8 && state.enumeration.done && !RestartEnumeration(state)) break;
      const Int32 chosen = ChooseTrial(state, FillBatch(state));
      // Local moves that have found nothing better for a long while have settled.
      if (chosen >= 0 && state.trials[chosen].extent.Before(current_.extent)) {
        state.idle = 0;
      } else if (n > 8 && ++state.idle > kIdleBatches) {
        break;
      }
      if (chosen >= 0)
        Commit(state.trials[chosen].plan, state.trials[chosen].from, spacing, state.best, state.bestScale);
      if (fixed_) {
        if (state.bestScale > 0.0) break;  // at a fixed scale, any layout that fits will do
        continue;
      }
      const Float next = NextScale(state);
      if (next > 0.0 && budget_ > 2 * static_cast<Int64>(n) * turns_) {
        if (!RasterizeAll(next, spacing)) break;
        checkpoints_.resize(1);
        Commit(current_.plan, 0, spacing, state.best, state.bestScale);
        if (!current_.complete) break;
        state.rescaled = true;
      }
    }
    if (state.bestScale <= 0.0 || (result.fitted && !result.placements.empty() && state.bestScale <= result.scale)) {
      return !result.placements.empty();
    }
    result = std::move(state.best);
    return true;
  }

  // Many islands: each one's turned bounding rectangle, widened by the spacing, placed lowest then
  // leftmost on a skyline of the rectangles so far (tallest first). Rasters of islands a few cells
  // across gain little over their rectangles and cost far more to place.
  bool AttemptRectangles(Float scale, Float spacing, Worker& w, PackResult& result) const {
    const size_t n = outlines_.size();
    struct Box {
      Float width, height;
      Int32 turn;
    };
    std::vector<Box> boxes(n);
    for (size_t i = 0; i < n; ++i) {
      const Outline& o = outlines_[i];
      Float bw = (o.max.x - o.min.x) * scale + spacing;
      Float bh = (o.max.y - o.min.y) * scale + spacing;
      Int32 turn = 0;
      // Lying flat: rows of like height fill best.
      if (quarters_ > 1 && bh > bw) {
        std::swap(bw, bh);
        turn = 1;
      }
      boxes[i] = {bw, bh, turn};
    }
    std::vector<Int32>& order = w.order;
    order.resize(n);
    for (size_t i = 0; i < n; ++i) order[i] = static_cast<Int32>(i);
    std::stable_sort(order.begin(), order.end(), [&](Int32 a, Int32 b) {
      return boxes[a].height != boxes[b].height ? boxes[a].height > boxes[b].height : boxes[a].width > boxes[b].width;
    });
    struct Segment {
      Float x, y;  // left end and height of the skyline from x to the next segment's x
    };
    std::vector<Segment> sky{{0.0, 0.0}};
    auto end = [&](size_t k) { return k + 1 < sky.size() ? sky[k + 1].x : 1.0; };
    result.placements.assign(n, PackPlacement{});
    for (Int32 island : order) {
      const Box& box = boxes[island];
      if (box.width > 1.0 || box.height > 1.0) return false;
      Float bestY = std::numeric_limits<Float>::infinity();
      size_t bestK = 0;
      for (size_t k = 0; k < sky.size() && sky[k].x + box.width <= 1.0; ++k) {
        Float y = sky[k].y;
        for (size_t j = k + 1; j < sky.size() && sky[j].x < sky[k].x + box.width && y < bestY; ++j)
          y = std::max(y, sky[j].y);
        if (y < bestY) {
          bestY = y;
          bestK = k;
        }
      }
      if (!(bestY + box.height <= 1.0)) return false;
      const Float x0 = sky[bestK].x;
      const Float x1 = x0 + box.width;
      const Float top = bestY + box.height;
      // The skyline from x0 to x1 becomes one segment at the box's top; what the last segment
      // covered beyond x1 stays.
      size_t last = bestK;
      while (last + 1 < sky.size() && end(last) <= x1) ++last;
      const bool rest = end(last) > x1;
      const Float restY = sky[last].y;
      sky.erase(sky.begin() + static_cast<std::ptrdiff_t>(bestK + 1),
                sky.begin() + static_cast<std::ptrdiff_t>(last + 1));
      sky[bestK] = {x0, top};
      if (rest) sky.insert(sky.begin() + static_cast<std::ptrdiff_t>(bestK + 1), Segment{x1, restY});
      if (bestK > 0 && sky[bestK - 1].y == top) sky.erase(sky.begin() + static_cast<std::ptrdiff_t>(bestK));
      const Outline& o = outlines_[island];
      const Vector2 c0 = QuarterTurn(o.min, box.turn);
      const Vector2 c1 = QuarterTurn(o.max, box.turn);
      const Vector2 lo{std::min(c0.x, c1.x), std::min(c0.y, c1.y)};
      PackPlacement& placement = result.placements[island];
      placement.quarterTurns = box.turn;
      placement.offset = {x0 + 0.5 * spacing - scale * lo.x, bestY + 0.5 * spacing - scale * lo.y};
    }
    result.scale = scale;
    result.spacing = spacing;
    return true;
  }

  PackResult GridFallback() const {
    PackResult result;
    const size_t n = outlines_.size();
    const Int32 side = static_cast<Int32>(std::ceil(std::sqrt(static_cast<Float>(n))));
    const Float slot = 1.0 / side;
    result.scale = maxExtent_ > 0.0 ? 0.8 * slot / maxExtent_ : 1.0;
    result.spacing = 0.0;
    result.placements.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const Outline& o = outlines_[i];
      Float x = (static_cast<Int32>(i) % side + 0.1) * slot;
      Float y = (static_cast<Int32>(i) / side + 0.1) * slot;
      result.placements[i].offset = {x - o.min.x * result.scale, y - o.min.y * result.scale};
    }
    return result;
  }

  PackOptions options_;
  std::vector<Outline> outlines_;
  std::array<Worker, kWays> workers_;
  Int32 threads_ = 1;
  Int32 refineRounds_ = 2;
  Int32 size_ = 0;
  Int32 turns_ = 1;                    // turn indices: quarters_ quarter turns times the finer turns
  Int32 quarters_ = 1;                 // 1, 2 or 4
  std::vector<Float> fineTurns_{0.0};  // radians in [0, pi / 2), the first 0
  Float maxExtent_ = 0.0;
  Float totalArea_ = 0.0;
  // The search after the first layout.
  Int64 budget_ = 0;                   // placements still to evaluate
  Float searchScale_ = 0.0;            // scale of footprints_
  std::vector<Footprint> footprints_;  // turns per island at searchScale_
  Trial current_;
  std::vector<Checkpoint> checkpoints_;
  Int32 stride_ = 16;   // positions between checkpoints
  bool fixed_ = false;  // the scale is given, not searched
};

}  // namespace

PackResult PackIslands(std::span<const PackShape> shapes, const PackOptions& options) {
  return Packer(shapes, options).Run();
}

Vector2 Placed(const PackPlacement& placement, Float scale, Vector2 p) {
  if (placement.fineTurn != 0.0) {
    const Float c = std::cos(placement.fineTurn);
    const Float s = std::sin(placement.fineTurn);
    p = Turned(p, c, s);
  }
  return placement.offset + scale * QuarterTurn(p, placement.quarterTurns);
}

namespace {

// Convex hull of the finite points, counter-clockwise (monotone chain); the points sorted and
// without repeats in `sorted`.
std::vector<Vector2> ConvexHull(std::span<const Vector2> points, std::vector<Vector2>& p) {
  p.clear();
  p.reserve(points.size());
  for (const Vector2& q : points)
    if (q.IsFinite()) p.push_back(q);
  std::sort(p.begin(), p.end(),
            [](const Vector2& a, const Vector2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.erase(std::unique(p.begin(), p.end(), [](const Vector2& a, const Vector2& b) { return a.x == b.x && a.y == b.y; }),
          p.end());
  if (p.size() < 3) return {};
  std::vector<Vector2> hull(2 * p.size());
  size_t k = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Orient(hull[k - 2], hull[k - 1], p[i]) <= 0.0) --k;
    hull[k++] = p[i];
  }
  for (size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && Orient(hull[k - 2], hull[k - 1], p[i]) <= 0.0) --k;
    hull[k++] = p[i];
  }
  hull.resize(k - 1);
  return hull;
}

// Larger side of the bounding box of the points turned by `angle`.
Float TurnedSide(const std::vector<Vector2>& hull, Float angle) {
  const Float c = std::cos(angle);
  const Float s = std::sin(angle);
  Float x0 = std::numeric_limits<Float>::infinity(), x1 = -x0, y0 = x0, y1 = -x0;
  for (const Vector2& q : hull) {
    const Vector2 t = Turned(q, c, s);
    x0 = std::min(x0, t.x), x1 = std::max(x1, t.x);
    y0 = std::min(y0, t.y), y1 = std::max(y1, t.y);
  }
  return std::max(x1 - x0, y1 - y0);
}

}  // namespace

Float MinSquareTurn(std::span<const Vector2> points) {
  std::vector<Vector2> sorted;
  const std::vector<Vector2> hull = ConvexHull(points, sorted);
  if (hull.size() < 3) return 0.0;
  // The side is periodic in a quarter turn: a coarse sweep, then finer ones round the best.
  Float best = 0.0;
  Float bestSide = TurnedSide(hull, 0.0);
  Float step = 0.5 * std::numbers::pi / 180.0;
  Float centre = 0.25 * std::numbers::pi;
  Float half = 0.25 * std::numbers::pi;
  for (int round = 0; round < 3; ++round) {
    for (Float a = centre - half; a <= centre + half; a += step) {
      const Float side = TurnedSide(hull, a);
      if (side < bestSide * (1.0 - 1e-12)) {
        bestSide = side;
        best = a;
      }
    }
    centre = best;
    half = step;
    step /= 20.0;
  }
  return best;
}

Float MinAreaRectangleTurn(std::span<const Vector2> points) {
  std::vector<Vector2> p;  // the finite points, sorted, without repeats
  const std::vector<Vector2> hull = ConvexHull(points, p);
  const size_t h = hull.size();
  if (h < 3) return 0.0;

  Float bestArea = std::numeric_limits<Float>::infinity();
  Float bestAngle = 0.0;
  bool bestTall = false;
  size_t right = 0;
  size_t top = 0;
  size_t left = 0;
  for (size_t i = 0; i < h; ++i) {
    const Vector2& a = hull[i];
    const Vector2& b = hull[(i + 1) % h];
    const Float length = (b - a).GetLength();
    if (!(length > 0.0)) continue;
    const Vector2 u = (b - a) / length;
    const Vector2 n{-u.y, u.x};
    if (i == 0) right = 1;
    // Calipers: the extreme points move forward around the hull as the edge turns.
    while (Dot(hull[(right + 1) % h], u) > Dot(hull[right], u)) right = (right + 1) % h;
    if (i == 0) top = right;
    while (Dot(hull[(top + 1) % h], n) > Dot(hull[top], n)) top = (top + 1) % h;
    if (i == 0) left = top;
    while (Dot(hull[(left + 1) % h], u) < Dot(hull[left], u)) left = (left + 1) % h;
    const Float width = Dot(hull[right], u) - Dot(hull[left], u);
    const Float height = Dot(hull[top], n) - Dot(a, n);
    const Float area = width * height;
    if (area < bestArea) {
      bestArea = area;
      bestAngle = -std::atan2(u.y, u.x);
      bestTall = height > width;
    }
  }
  Float minX = p.front().x;
  Float maxX = p.back().x;
  Float minY = p[0].y;
  Float maxY = p[0].y;
  for (const Vector2& q : p) {
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  Float boxArea = (maxX - minX) * (maxY - minY);
  if (!(bestArea < boxArea * (1.0 - 1e-9))) {
    bestAngle = 0.0;
    bestTall = maxY - minY > maxX - minX;
  }
  if (bestTall) bestAngle += 0.5 * std::numbers::pi;
  if (bestAngle > std::numbers::pi) bestAngle -= 2.0 * std::numbers::pi;
  return bestAngle;
}

}  // namespace host
