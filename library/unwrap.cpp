// The library's calls on the host's UV code: the mesh is turned into the host's polygons of at most
// four corners, the cuts into its edge indices, and the records it writes back into one UV per
// corner. Flattening, packing and measuring are the host's own (host/uv).
#include "plenvora/plenvora.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <unordered_set>
#include <utility>

#include "host/core/relaxresult.h"
#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/uv/internal/charts.h"
#include "host/uv/meshview.h"
#include "host/uv/quality.h"
#include "host/uv/realign.h"
#include "host/uv/relax.h"

namespace plenvora {
namespace {

using host::Int32;

// The host's polygons are indexed by edge numbers 4 x polygon + side, which must fit an Int32.
constexpr std::size_t kMaxHostPolygons = static_cast<std::size_t>(host::Selection::kMaxIndex) / 4;

// The mesh in the host's terms, with the way back to the caller's corners.
struct HostMesh {
  // Kept in the caller's order and number, so a point index from the caller, in a corner or a cut,
  // names the same point here without translation.
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;
  std::vector<Int32> inputPolygon;            // per host polygon: the caller's polygon it is part of
  std::vector<std::array<Int32, 4>> picks;    // per host polygon: each corner's place in that polygon
  std::vector<std::size_t> inputStart;        // per caller polygon: its first corner in Mesh::corners
  std::vector<std::pair<Int32, int>> corner;  // per caller corner: a host polygon and corner holding it
  // Compared with polygons.size() to tell whether a polygon was split: the two are equal exactly
  // when each caller polygon became one host polygon.
  std::size_t inputPolygons = 0;

  // The view borrows the vectors' storage, so it holds until points or polygons grow or the
  // HostMesh goes away. The narrowing casts fit because BuildHostMesh bounds both counts first.
  host::MeshView View() const {
    return {points.data(), static_cast<Int32>(points.size()), polygons.data(), static_cast<Int32>(polygons.size())};
  }
  // inputStart has one entry more than there are polygons, so the last polygon needs no special
  // case. Corner counts 3 and 5 give the starts 0, 3, 8, and polygon 1 has 8 - 3 = 5 corners.
  Int32 CornerCount(Int32 input) const {
    return static_cast<Int32>(inputStart[static_cast<std::size_t>(input) + 1] - inputStart[static_cast<std::size_t>(input)]);
  }
  // Whether side s of host polygon p is a side of the caller's polygon (not a diagonal of the fan).
  bool IsInputSide(Int32 p, int s) const {
    // Works on places in the caller's polygon, not on point numbers. A pentagon becomes the picks
    // (0,1,2,3) and (0,3,4,4). In the first, side 3 joins 3 and 0: neither neighbours nor the
    // closing pair 0 and 4, so it is a diagonal. In the second, side 0 is that same diagonal and
    // side 3 joins 4 and 0, the closing side.
    const std::array<Int32, 4>& pick = picks[static_cast<std::size_t>(p)];
    const Int32 a = pick[static_cast<std::size_t>(s)], b = pick[static_cast<std::size_t>((s + 1) % 4)];
    // A triangle repeats its third corner, so its side 2 has no length and belongs to nobody.
    if (a == b) return false;
    const Int32 low = std::min(a, b), high = std::max(a, b);
    return high == low + 1 || (low == 0 && high == CornerCount(inputPolygon[static_cast<std::size_t>(p)]) - 1);
  }
};

// Returns false in every case, so a check can report and leave in one statement. A caller that
// passes no message string loses just the text, not the failure.
bool Fail(std::string* message, std::string text) {
  if (message != nullptr) *message = std::move(text);
  return false;
}

// Checks the caller's arrays and splits polygons of more than four corners into a fan of quads from
// the first corner, a triangle at the end when one corner is left over.
bool BuildHostMesh(const Mesh& mesh, HostMesh& out, std::string* message) {
  // Point numbers travel as Int32 from here on, in the polygons and in the view's point count, so
  // a larger mesh is refused before anything is converted.
  if (mesh.points.size() > static_cast<std::size_t>(std::numeric_limits<Int32>::max())) {
    return Fail(message, "more points than 32-bit indices reach");
  }
  // No corner counts means a plain triangle list. An empty mesh takes this path too: zero corners
  // divide by three, no polygon is built and the result is valid.
  const bool triangles = mesh.cornerCounts.empty();
  if (triangles && mesh.corners.size() % 3 != 0) {
    return Fail(message, "without corner counts the corners must be triangles, but " +
                             std::to_string(mesh.corners.size()) + " is no multiple of three");
  }
  out.inputPolygons = triangles ? mesh.corners.size() / 3 : mesh.cornerCounts.size();
  out.inputStart.resize(out.inputPolygons + 1);
  std::size_t total = 0;
  for (std::size_t f = 0; f < out.inputPolygons; ++f) {
    const std::int32_t count = triangles ? 3 : mesh.cornerCounts[f];
    // This also turns away negative counts, which the cast to an unsigned size below would turn
    // into huge ones.
    if (count < 3) {
      return Fail(message, "polygon " + std::to_string(f) + " has " + std::to_string(count) + " corners");
    }
    out.inputStart[f] = total;
    total += static_cast<std::size_t>(count);
    // Stopping at the first excess keeps the sum from running on and wrapping around. The total is
    // then larger than the corner array, so the comparison after the loop rejects the mesh.
    if (total > mesh.corners.size()) break;
  }
  if (total != mesh.corners.size()) {
    return Fail(message, "the corner counts add up to " + std::to_string(total) + " corners, but " +
                             std::to_string(mesh.corners.size()) + " are given");
  }
  // The closing entry that CornerCount reads for the last polygon.
  out.inputStart[out.inputPolygons] = total;
  // All corner indices are checked here, before the loops below and PlanarUvs use them to index
  // points without checks of their own.
  for (std::size_t k = 0; k < mesh.corners.size(); ++k) {
    const std::int32_t point = mesh.corners[k];
    if (point < 0 || static_cast<std::size_t>(point) >= mesh.points.size()) {
      return Fail(message, "corner " + std::to_string(k) + " names point " + std::to_string(point) + " of " +
                               std::to_string(mesh.points.size()));
    }
  }

  out.points.reserve(mesh.points.size());
  for (const Point3& p : mesh.points) out.points.emplace_back(p.x, p.y, p.z);
  // A host polygon of -1 marks a corner not yet placed. The fan reaches each corner of a polygon
  // at least once, so no -1 is left when this function succeeds.
  out.corner.assign(mesh.corners.size(), {-1, 0});
  for (std::size_t f = 0; f < out.inputPolygons; ++f) {
    const Int32 count = out.CornerCount(static_cast<Int32>(f));
    const std::size_t start = out.inputStart[f];
    // Each step takes two more corners and shares corner 0 and the last corner of the step before.
    // Six corners give first = 1 and 3, the quads (0,1,2,3) and (0,3,4,5). Five give (0,1,2,3) and
    // the triangle (0,3,4,4).
    for (Int32 first = 1; first + 1 < count; first += 2) {
      // Tested before the polygon is added, so the highest polygon number is kMaxHostPolygons - 1
      // and its last side, 4 x that number + 3, still fits the host's index range. It bounds the
      // caller's polygon numbers as well, since each gives at least one host polygon.
      if (out.polygons.size() >= kMaxHostPolygons) return Fail(message, "too many polygons");
      const bool quad = first + 2 < count;
      const std::array<Int32, 4> pick = {0, first, first + 1, quad ? first + 2 : first + 1};
      const Int32 p = static_cast<Int32>(out.polygons.size());
      host::Polygon polygon;
      for (int c = 0; c < 4; ++c) {
        const std::size_t k = start + static_cast<std::size_t>(pick[static_cast<std::size_t>(c)]);
        polygon[c] = mesh.corners[k];
        // The first holder wins. Corner 0 and the ends of diagonals lie in several host polygons,
        // and a triangle's last corner is recorded as corner 2, not as its repeat at 3. CopyUvs
        // reads back from just this place.
        if (out.corner[k].first < 0) out.corner[k] = {p, c};
      }
      out.polygons.push_back(polygon);
      out.inputPolygon.push_back(static_cast<Int32>(f));
      out.picks.push_back(pick);
    }
  }
  return true;
}

// The host keeps v downwards; the caller's v grows upwards.
host::Vector ToHost(const Uv& uv) { return {uv.u, 1.0 - uv.v, 0.0}; }
// The same flip as ToHost, which undoes itself: v = 0.25 goes out as 0.75 and comes back as 0.25.
// The third component is dropped.
Uv FromHost(const host::Vector& uvw) { return {uvw.x, 1.0 - uvw.y}; }

// Spreads one UV per caller corner over the host polygons. Corners shared by the pieces of a fan
// get identical values, so the diagonals do not part an island. uvs must have one entry per corner
// of the mesh, which Pack and Measure check before calling.
std::vector<host::UvwRecord> HostUvs(const HostMesh& mesh, std::span<const Uv> uvs) {
  std::vector<host::UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    const std::size_t start = mesh.inputStart[static_cast<std::size_t>(mesh.inputPolygon[p])];
    for (int c = 0; c < 4; ++c) uvw[p][c] = ToHost(uvs[start + static_cast<std::size_t>(mesh.picks[p][static_cast<std::size_t>(c)])]);
  }
  return uvw;
}

// The way back from HostUvs: each caller corner is read from the one host corner recorded for it.
// uvs must already have room for all corners; nothing is resized here.
void CopyUvs(const HostMesh& mesh, const std::vector<host::UvwRecord>& uvw, std::span<Uv> uvs) {
  for (std::size_t k = 0; k < mesh.corner.size(); ++k) {
    const auto [p, c] = mesh.corner[k];
    uvs[k] = FromHost(uvw[static_cast<std::size_t>(p)][c]);
  }
}

// Every point projected onto the x-y plane over the bounds of the finite points, the way the
// unwrap driver starts every piece: all corners of a point agree, so only cuts part the pieces.
std::vector<host::UvwRecord> PlanarUvs(const HostMesh& mesh) {
  // The bounds start inverted, so without a finite point max stays below min and the extents below
  // become 0 instead of an infinite difference.
  double minX = std::numeric_limits<double>::infinity(), minY = minX;
  double maxX = -minX, maxY = -minX;
  for (const host::Vector& p : mesh.points) {
    if (!p.IsFinite()) continue;
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  const double width = maxX >= minX ? maxX - minX : 0.0, height = maxY >= minY ? maxY - minY : 0.0;
  // Each axis is scaled by itself to run from 0 to 1. With x from 2 to 6 the width is 4, the
  // centre 4 and the scale 0.25, so x = 2 lands at 0 and x = 6 at 1. An axis without extent gets
  // scale 0, which puts its finite points at 0.5 and avoids a division by zero.
  const double centreX = width > 0.0 ? minX + width * 0.5 : 0.0, centreY = height > 0.0 ? minY + height * 0.5 : 0.0;
  const double scaleX = width > 0.0 ? 1.0 / width : 0.0, scaleY = height > 0.0 ? 1.0 / height : 0.0;
  std::vector<host::UvwRecord> uvw(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < 4; ++c) {
      const host::Vector& point = mesh.points[static_cast<std::size_t>(mesh.polygons[p][c])];
      uvw[p][c] = {(point.x - centreX) * scaleX + 0.5, 0.5 - (point.y - centreY) * scaleY, 0.0};
    }
  }
  return uvw;
}

// The same key for both directions of an edge, since the two polygons beside it usually run along
// it in opposite order: (7, 3) and (3, 7) both give 3 in the upper half and 7 in the lower. Point
// numbers must not be negative; CutSelection checks its cuts first, and BuildHostMesh the
// polygons.
std::uint64_t EdgeKey(std::int32_t a, std::int32_t b) {
  const auto low = static_cast<std::uint32_t>(std::min(a, b)), high = static_cast<std::uint32_t>(std::max(a, b));
  return (static_cast<std::uint64_t>(low) << 32) | high;
}

// The cuts as the host's edge indices: every side of a caller's polygon on a cut's two points.
bool CutSelection(const HostMesh& mesh, std::span<const Edge> cuts, host::Selection& selection, std::string* message) {
  std::unordered_set<std::uint64_t> keys;
  keys.reserve(cuts.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    for (std::int32_t point : cuts[i]) {
      if (point < 0 || static_cast<std::size_t>(point) >= mesh.points.size()) {
        return Fail(message, "cut " + std::to_string(i) + " names point " + std::to_string(point) + " of " +
                                 std::to_string(mesh.points.size()));
      }
    }
    // A cut listed twice, or once in each direction, leaves a single key.
    keys.insert(EdgeKey(cuts[i][0], cuts[i][1]));
  }
  if (keys.empty()) return true;
  // The polygons are searched for the cuts, so an edge is selected from each polygon that has it,
  // and a cut that matches no side selects nothing and is no error. IsInputSide keeps the
  // diagonals of a fan out: a cut between two opposite corners of a split polygon must not open
  // it.
  for (Int32 p = 0; p < static_cast<Int32>(mesh.polygons.size()); ++p) {
    const host::Polygon& polygon = mesh.polygons[static_cast<std::size_t>(p)];
    for (int s = 0; s < 4; ++s) {
      if (mesh.IsInputSide(p, s) && keys.contains(EdgeKey(polygon[s], polygon[(s + 1) % 4]))) {
        selection.Select(host::EdgeIndex(p, s));
      }
    }
  }
  return true;
}

// The caller's polygons of a host chart, ascending, each once.
std::vector<std::int32_t> InputPolygons(const HostMesh& mesh, const std::vector<Int32>& hostPolygons) {
  std::vector<std::int32_t> polygons;
  polygons.reserve(hostPolygons.size());
  for (Int32 p : hostPolygons) polygons.push_back(mesh.inputPolygon[static_cast<std::size_t>(p)]);
  // The pieces of a split polygon repeat its number: host polygons that belong to the caller's 2,
  // 2 and 5 come out as 2, 5. Sorting comes first because unique removes only neighbouring
  // repeats.
  std::sort(polygons.begin(), polygons.end());
  polygons.erase(std::unique(polygons.begin(), polygons.end()), polygons.end());
  return polygons;
}

// kNone has no counterpart and would come out as kConformal, so UnwrapChecked sorts out pieces
// without a kept method before it asks.
Method FromHost(host::RelaxMethod method) {
  switch (method) {
    case host::RelaxMethod::kRigid: return Method::kRigid;
    case host::RelaxMethod::kSymmetricDirichlet: return Method::kSymmetricDirichlet;
    case host::RelaxMethod::kConformal:
    case host::RelaxMethod::kNone: break;
  }
  return Method::kConformal;
}

// A reason outside the listed ones is reported as kInvalid, so a piece with an unfamiliar failure
// is not shown as having none.
PieceReason FromHost(host::RelaxReason reason) {
  switch (reason) {
    case host::RelaxReason::kNone: return PieceReason::kNone;
    case host::RelaxReason::kNoArea: return PieceReason::kNoArea;
    case host::RelaxReason::kNoBorder: return PieceReason::kNoBorder;
    case host::RelaxReason::kSolveFailed: return PieceReason::kSolveFailed;
    case host::RelaxReason::kOutOfMemory: return PieceReason::kOutOfMemory;
    case host::RelaxReason::kInvalid: return PieceReason::kInvalid;
  }
  return PieceReason::kInvalid;
}

Int32 ToHost(Method method) {
  switch (method) {
    case Method::kConformal: return 0;
    case Method::kRigid: return 1;
    case Method::kSymmetricDirichlet: return 2;
  }
  return 0;
}

host::RealignOptions ToHost(const PackOptions& options) {
  host::RealignOptions realign;
  // Two host switches carry the one rotation setting: kKeep sets the first, the quarter-turn
  // choice the second, and any other value leaves both off.
  realign.preserveOrientation = options.rotation == Rotation::kKeep;
  realign.quarterTurns = options.rotation == Rotation::kSmallestRectangleOrQuarterTurns;
  realign.stretchToFit = options.stretchToFit;
  realign.spacing = options.spacing;
  realign.equalize = options.equalize;
  realign.effort = options.effort;
  realign.packer = options.packer == Packer::kRectangles ? 1 : 0;
  realign.texelDensity = options.texelDensity;
  realign.stackSimilar = options.stackSimilar;
  return realign;
}

// Used for freshly unwrapped and for given UVs alike. The figures are the host's; the polygon
// numbers and counts of the islands are translated back to the caller's polygons.
Quality Measured(const HostMesh& mesh, const std::vector<host::UvwRecord>& uvw, const QualityOptions& options) {
  host::QualityOptions measure;
  measure.overlapResolution = options.overlapResolution;
  measure.angleBound = options.angleBound;
  const host::LayoutQuality q = host::MeasureLayout(mesh.View(), uvw.data(), {}, measure);
  Quality quality;
  quality.islandCount = q.islandCount;
  quality.triangleCount = q.triangleCount;
  quality.flippedTriangles = q.flippedTriangles;
  quality.degenerateTriangles = q.degenerateTriangles;
  quality.angleDistortionMean = q.angleDistortionMean;
  quality.angleDistortionP95 = q.angleDistortionP95;
  quality.angleDistortionMax = q.angleDistortionMax;
  quality.angleDistortionOverBound = q.angleDistortionOverBound;
  quality.areaDistortionMean = q.areaDistortionMean;
  quality.packingEfficiency = q.packingEfficiency;
  quality.overlapFraction = q.overlapFraction;
  quality.selfOverlap = q.selfOverlap;
  quality.outsideArea = q.outsideArea;
  // Islands are counted in the caller's polygons, which differ from the host's where one was split.
  std::vector<host::UvChart> charts;
  // When nothing was split the host's own counts are right and the second search is skipped;
  // charts then stays empty and the loop below falls back to h.polygonCount.
  if (mesh.polygons.size() != mesh.inputPolygons) {
    std::vector<Int32> all(mesh.polygons.size());
    for (std::size_t p = 0; p < all.size(); ++p) all[p] = static_cast<Int32>(p);
    // The search uses the chart tolerance of the measuring options, because charts[i] is taken
    // below as the polygons of island i.
    charts = host::FindUvCharts(mesh.View(), uvw.data(), all, nullptr, measure.chartTolerance);
  }
  quality.islands.reserve(q.islands.size());
  for (std::size_t i = 0; i < q.islands.size(); ++i) {
    const host::IslandQuality& h = q.islands[i];
    IslandQuality island;
    // A host polygon number becomes the number of the caller's polygon it was cut from. A negative
    // number means there is none and must not be used as an index.
    island.firstPolygon = h.firstPolygon >= 0 ? mesh.inputPolygon[static_cast<std::size_t>(h.firstPolygon)] : -1;
    island.polygonCount =
        i < charts.size() ? static_cast<std::int32_t>(InputPolygons(mesh, charts[i].polygons).size()) : h.polygonCount;
    island.triangleCount = h.triangleCount;
    island.flippedTriangles = h.flippedTriangles;
    island.degenerateTriangles = h.degenerateTriangles;
    island.uvArea = h.uvArea;
    island.surfaceArea = h.surfaceArea;
    island.angleDistortionMean = h.angleDistortionMean;
    island.areaDistortionMean = h.areaDistortionMean;
    island.selfOverlap = h.selfOverlap;
    quality.islands.push_back(island);
  }
  return quality;
}

// The steps depend on their order: build the mesh and the cuts, find the pieces on a planar start,
// flatten, part pieces that still touch, report, pack, and copy or measure last, so that both see
// the final layout.
Result UnwrapChecked(const Mesh& input, std::span<const Edge> cuts, const UnwrapOptions& options) {
  Result result;
  HostMesh mesh;
  host::Selection cutEdges;
  // CutSelection checks the cuts against the points that BuildHostMesh filled in, so it must run
  // second; the short circuit also keeps the first failure's message.
  if (!BuildHostMesh(input, mesh, &result.message) || !CutSelection(mesh, cuts, cutEdges, &result.message)) {
    result.status = Status::kInvalidMesh;
    return result;
  }
  const host::MeshView view = mesh.View();
  std::vector<host::UvwRecord> uvw = PlanarUvs(mesh);
  host::Selection all;
  // Without polygons the range would end at -1, so the selection is left empty.
  if (!mesh.polygons.empty()) all.SelectRange(0, view.polygonCount - 1);
  // Taken before flattening, while all corners of a point still agree and the cuts alone decide
  // where a piece ends. The shifting and the report below both rely on this list.
  const std::vector<host::UvChart> charts = host::FindUvCharts(view, uvw.data(), all.GetIndices(), &cutEdges);

  host::RelaxOptions relax;
  relax.method = ToHost(options.flatten.method);
  relax.iterations = options.flatten.iterations;
  relax.cut = true;
  // Passed by address, so cutEdges has to outlive the RelaxUvs call.
  relax.cutEdges = &cutEdges;
  std::vector<host::RelaxPieceResult> pieces;
  host::RelaxUvs(view, all, relax, uvw.data(), &pieces);

  // A piece keeps the place it started from, so pieces parted only by cuts can still agree along
  // them (a flat piece comes back as it was) and would be packed as one island: then each moves to
  // a cell of its own first.
  if (host::FindUvCharts(view, uvw.data(), all.GetIndices(), nullptr).size() != charts.size()) {
    for (std::size_t i = 0; i < charts.size(); ++i) {
      // Cells lie two units apart, twice the width of the planar start: piece 0 stays, piece 1
      // moves by 2, piece 2 by 4. Packing then sees separate islands.
      const double shift = 2.0 * static_cast<double>(i);
      for (Int32 p : charts[i].polygons) {
        for (int c = 0; c < 4; ++c) uvw[static_cast<std::size_t>(p)][c].x += shift;
      }
    }
  }

  // The pieces come in the charts' order: both are the polygons joined across uncut edges.
  result.pieces.reserve(pieces.size());
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const host::RelaxPieceResult& r = pieces[i];
    Piece piece;
    if (i < charts.size()) piece.polygons = InputPolygons(mesh, charts[i].polygons);
    if (r.methodKept == host::RelaxMethod::kNone) {
      piece.status = PieceStatus::kNotFlattened;
      // No method was kept, so the one asked for is reported. One such piece changes the status of
      // the whole result, while the remaining pieces are still reported, packed and returned.
      piece.method = options.flatten.method;
      result.status = Status::kNotAllFlattened;
    } else {
      // If kRigid was asked for and the conformal map kept, the piece counts as fallen back and
      // its method reads kConformal.
      piece.status = r.methodKept == r.methodAsked ? PieceStatus::kFlattened : PieceStatus::kFellBack;
      piece.method = FromHost(r.methodKept);
    }
    piece.reason = FromHost(r.reason);
    piece.repaired = r.repaired;
    piece.autoCuts = r.cutEdges;
    result.pieces.push_back(std::move(piece));
  }

  // A mesh without polygons has nothing to pack and so cannot fail to fit. On failure this status
  // replaces kNotAllFlattened, but the UVs are still copied out; the entries in pieces keep
  // telling which ones were not flattened.
  if (!uvw.empty() && !host::RealignUvs(view, host::Selection{}, ToHost(options.pack), uvw.data())) {
    result.status = Status::kDoesNotFit;
    result.message = "the islands do not fit the square at a texel density of " + std::to_string(options.pack.texelDensity);
  }
  result.uvs.resize(input.corners.size());
  CopyUvs(mesh, uvw, result.uvs);
  // Measures the host records, not result.uvs, so the corners need not be spread over the fans
  // again.
  if (options.measure) result.quality = Measured(mesh, uvw, options.quality);
  return result;
}

}  // namespace

Result Unwrap(const Mesh& mesh, std::span<const Edge> cuts, const UnwrapOptions& options) {
  // Running out of memory becomes a status, with a fresh Result so that nothing half filled gets
  // out. Other exceptions pass through to the caller.
  try {
    return UnwrapChecked(mesh, cuts, options);
  } catch (const std::bad_alloc&) {
    Result result;
    result.status = Status::kOutOfMemory;
    result.message = "out of memory";
    return result;
  }
}

// Packs UVs in place, but works on a copy in the host's layout. The caller's UVs are written only
// after packing succeeded, so on any failure status they are as they were.
Status Pack(const Mesh& input, std::span<Uv> uvs, const PackOptions& options, std::string* message) {
  try {
    HostMesh mesh;
    if (!BuildHostMesh(input, mesh, message)) return Status::kInvalidMesh;
    // Compared after the mesh is built, so a fault in the mesh is reported ahead of a wrong number
    // of UVs.
    if (uvs.size() != input.corners.size()) {
      Fail(message, std::to_string(uvs.size()) + " UVs for " + std::to_string(input.corners.size()) + " corners");
      return Status::kInvalidMesh;
    }
    std::vector<host::UvwRecord> uvw = HostUvs(mesh, uvs);
    if (!uvw.empty() && !host::RealignUvs(mesh.View(), host::Selection{}, ToHost(options), uvw.data())) {
      Fail(message, "the islands do not fit the square at a texel density of " + std::to_string(options.texelDensity));
      return Status::kDoesNotFit;
    }
    CopyUvs(mesh, uvw, uvs);
    return Status::kOk;
  } catch (const std::bad_alloc&) {
    Fail(message, "out of memory");
    return Status::kOutOfMemory;
  }
}

// The record is cleared before any work and again when memory runs out, so with a status other
// than kOk it holds default values, not figures from an earlier call. Without a record there is
// nothing to fill and the mesh is not looked at.
Status Measure(const Mesh& input, std::span<const Uv> uvs, Quality* quality, const QualityOptions& options,
               std::string* message) {
  if (quality == nullptr) {
    Fail(message, "no quality record to fill");
    return Status::kInvalidMesh;
  }
  *quality = Quality{};
  try {
    HostMesh mesh;
    if (!BuildHostMesh(input, mesh, message)) return Status::kInvalidMesh;
    if (uvs.size() != input.corners.size()) {
      Fail(message, std::to_string(uvs.size()) + " UVs for " + std::to_string(input.corners.size()) + " corners");
      return Status::kInvalidMesh;
    }
    *quality = Measured(mesh, HostUvs(mesh, uvs), options);
    return Status::kOk;
  } catch (const std::bad_alloc&) {
    *quality = Quality{};
    Fail(message, "out of memory");
    return Status::kOutOfMemory;
  }
}

std::string_view ToString(Status status) {
  switch (status) {
    case Status::kOk: return "ok";
    case Status::kNotAllFlattened: return "not every piece could be flattened";
    case Status::kInvalidMesh: return "invalid mesh";
    case Status::kDoesNotFit: return "the islands do not fit the square";
    case Status::kOutOfMemory: return "out of memory";
  }
  // Reached only by a value outside the listed ones, such as a number cast to Status.
  return "unknown";
}

std::string_view ToString(PieceStatus status) {
  switch (status) {
    case PieceStatus::kFlattened: return "flattened";
    case PieceStatus::kFellBack: return "flattened by a simpler method";
    case PieceStatus::kNotFlattened: return "not flattened";
  }
  return "unknown";
}

// Apart from kNone the words come from the host, so a failure reads the same here as in the host's
// own messages.
std::string_view ToString(PieceReason reason) {
  switch (reason) {
    case PieceReason::kNone: return "";
    case PieceReason::kNoArea: return host::RelaxReasonText(host::RelaxReason::kNoArea);
    case PieceReason::kNoBorder: return host::RelaxReasonText(host::RelaxReason::kNoBorder);
    case PieceReason::kSolveFailed: return host::RelaxReasonText(host::RelaxReason::kSolveFailed);
    case PieceReason::kOutOfMemory: return host::RelaxReasonText(host::RelaxReason::kOutOfMemory);
    case PieceReason::kInvalid: return host::RelaxReasonText(host::RelaxReason::kInvalid);
  }
  return "unknown";
}

std::string_view ToString(Method method) {
  switch (method) {
    case Method::kConformal: return host::RelaxMethodText(host::RelaxMethod::kConformal);
    case Method::kRigid: return host::RelaxMethodText(host::RelaxMethod::kRigid);
    case Method::kSymmetricDirichlet: return host::RelaxMethodText(host::RelaxMethod::kSymmetricDirichlet);
  }
  return "unknown";
}

}  // namespace plenvora
