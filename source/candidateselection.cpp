/*
 * Grows a seam candidate from the edge under the cursor, shows it, and on request writes it to the
 * active object's edge selection and to a stored list of seams. UpdateCandidates walks an edge
 * loop both ways from the picked edge and regrows it from the mirrored start edges. DrawCandidates
 * paints the result, and ApplyCandidates commits it and empties the list. Two edge numberings meet
 * here: a picked or selected side is 4 x polygon + side, while a record's edge is the Neighbor's
 * number, which sets and comparisons use so that an edge need not be known by one of its polygons.
 */
#include "source/candidateselection.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "host/core/selection.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/view/view.h"

namespace plenvora {

namespace {

// Also the width of the grid cells in PointsNear, so a changed tolerance keeps the search to a few
// cells per axis.
constexpr host::Float kMirrorTolerance = 0.01;  // object units, per coordinate
constexpr Int32 kCandidateDepthOffset = 6;
constexpr Int32 kEndDotDepthOffset = 8;
constexpr host::Float kCandidateLineWidth = 3.0;
constexpr host::Float kEndDotSize = 10.0;

// The record of polygon side `side`, or none when the polygon has no Neighbor record.
std::optional<SeamEdgeRecord> SideRecord(const host::Polygon& polygon, const host::PolyInfo* info, Int32 side) {
  // The second point wraps round: side 3 runs from d to a. On a triangle (c == d) side 2 therefore
  // has twice the same point.
  if (info == nullptr) return std::nullopt;
  return SeamEdgeRecord{polygon[side], polygon[(side + 1) % 4], info->edge[side]};
}

// The test is a box, not a sphere, and strict: a difference of exactly the tolerance in one
// coordinate is no match, nor is a NaN coordinate.
bool Matches(const host::Vector& p, const host::Vector& target) {
  return std::abs(p.x - target.x) < kMirrorTolerance && std::abs(p.y - target.y) < kMirrorTolerance &&
         std::abs(p.z - target.z) < kMirrorTolerance;
}

const host::PolygonObject* ActivePolygonObject() {
  host::Document* document = host::GetActiveDocument();
  return document != nullptr ? host::ToPolygonObject(document->GetActiveObject()) : nullptr;
}

}  // namespace

// Continues a loop straight over c, coming from p: the next edge is the one opposite c-p, shared
// by the two polygons at c that do not touch c-p. In a 3 x 3 grid of points numbered by rows,
// coming from 1 to the centre 4 leaves the two lower quads, which share 4 and 7, so the step goes
// to 7. No step is returned at a border edge or where c does not have exactly four polygons.
std::optional<CandidateSelection::LoopStep> NextLoopEdgeOf(const host::PolygonObject& object,
                                                           const host::Neighbor& neighbor, Int32 c, Int32 p) {
  const Int32 pointCount = object.GetPointCount();
  if (c < 0 || p < 0 || c >= pointCount || p >= pointCount) return std::nullopt;
  Int32 first = -1;
  Int32 second = -1;
  neighbor.GetEdgePolys(c, p, &first, &second);
  // An edge with one polygon lies on the border, where no opposite pair can be told apart.
  if (first < 0 || second < 0) return std::nullopt;

  Int32 others[2] = {-1, -1};
  Int32 otherCount = 0;
  for (Int32 polygon : neighbor.GetPointPolys(c)) {
    if (polygon == first || polygon == second) continue;
    // A third remaining polygon means more than four around c, so no edge lies straight ahead.
    if (otherCount == 2) return std::nullopt;
    others[otherCount++] = polygon;
  }
  if (otherCount != 2) return std::nullopt;

  const host::Polygon* polygons = object.GetPolygonR();
  const host::Polygon& pp = polygons[others[0]];
  const host::Polygon& qq = polygons[others[1]];
  const host::PolyInfo* info = neighbor.GetPolyInfo(others[0]);
  for (int i = 0; i < 4; ++i) {
    const Int32 x = pp[i];
    // Both polygons contain c itself, which would otherwise be the first shared point found.
    if (x == c) continue;
    for (int j = 0; j < 4; ++j) {
      if (qq[j] != x) continue;
      // A shared point counts only if it forms a side with c in the first polygon; a point across
      // the diagonal gives -1 and the search goes on.
      const Int32 side = GetPolygonSide(pp, c, x);
      if (side >= 0 && info != nullptr) return CandidateSelection::LoopStep{x, info->edge[side]};
    }
  }
  return std::nullopt;
}

// Finds the side joining u and v in either direction: 0 is a-b, 1 is b-c, 2 is c-d and 3 is d-a. A
// diagonal, a point that is not in the polygon, or u == v gives -1.
Int32 GetPolygonSide(const host::Polygon& polygon, Int32 u, Int32 v) {
  const bool triangle = polygon.c == polygon.d;
  // d has to be tested before c: on a triangle both are the same point, and this branch then
  // answers for both, giving side 1 towards b, side 3 towards a and never the empty side 2.
  if (u == polygon.d) {
    if (v == polygon.a) return 3;
    if (!triangle && v == polygon.c) return 2;
    if (triangle && v == polygon.b) return 1;
    return -1;
  }
  if (u == polygon.c) {
    if (v == polygon.b) return 1;
    if (v == polygon.d) return 2;
    return -1;
  }
  if (u == polygon.b) {
    if (v == polygon.c) return 1;
    if (v == polygon.a) return 0;
    return -1;
  }
  if (u == polygon.a) {
    if (v == polygon.b) return 0;
    if (v == polygon.d) return 3;
    return -1;
  }
  return -1;
}

// Seams

void Seams::LoadFromEdgeSelection(const host::BaseObject* object) {
  // Cleared before the checks, so an object without polygons or a failed Neighbor leaves no seams
  // of an earlier object behind.
  Clear();
  const host::PolygonObject* polygonObject = host::ToPolygonObject(object);
  if (polygonObject == nullptr) return;
  host::Neighbor neighbor;
  const Int32 polygonCount = polygonObject->GetPolygonCount();
  const host::Polygon* polygons = polygonObject->GetPolygonR();
  if (!neighbor.Init(polygonObject->GetPointCount(), polygons, polygonCount)) return;

  // Indices at or beyond 4 x polygon count name no polygon side and are passed over.
  const Int32 edgeEnd = polygonCount * 4;
  for (const auto& [first, last] : polygonObject->GetEdgeSelection().GetSegments()) {
    // Relies on the segments coming in ascending order, with both ends included. With two polygons
    // edgeEnd is 8, so a segment 6 to 11 yields sides 6 and 7.
    if (first >= edgeEnd) break;
    const Int32 stop = std::min(last, edgeEnd - 1);
    for (Int32 i = first; i <= stop; ++i) {
      const Int32 polygon = i / 4;
      std::optional<SeamEdgeRecord> record = SideRecord(polygons[polygon], neighbor.GetPolyInfo(polygon), i % 4);
      // Both polygons of an edge may have their side selected; the shared edge number keeps the
      // second one from being stored again.
      if (record && !ContainsEdge(record->edge)) Append(*record);
    }
  }
}

void Seams::Clear() {
  // Swapping with an empty vector also gives the memory back, which clear() would not do.
  std::vector<SeamEdgeRecord>().swap(edges_);
  edgeSet_ = {};
  pointUses_ = {};
}

// Adds without looking for duplicates, so callers must check ContainsEdge first; a second copy
// would raise the point counts twice while the edge set holds the edge once.
void Seams::Append(const SeamEdgeRecord& record) {
  edges_.push_back(record);
  edgeSet_.insert(record.edge);
  ++pointUses_[record.firstPoint];
  ++pointUses_[record.secondPoint];
}

void Seams::AddEdges(const std::vector<SeamEdgeRecord>& records) {
  for (const SeamEdgeRecord& record : records) {
    if (!ContainsEdge(record.edge)) Append(record);
  }
}

// Takes the edges out of the set first and then drops their records in one pass, so removing a
// long loop does not search the list for each edge. Edges that are no seams are ignored, and one
// listed twice counts once.
void Seams::RemoveEdges(const std::vector<SeamEdgeRecord>& records) {
  tsl::robin_set<Int32> gone;
  for (const SeamEdgeRecord& record : records) {
    if (edgeSet_.erase(record.edge) > 0) gone.insert(record.edge);
  }
  if (gone.empty()) return;
  // A point stays in the map while another seam edge still ends there: in a chain 1-2-3, removing
  // 1-2 lowers point 2 from two uses to one and erases point 1.
  auto release = [this](Int32 point) {
    auto it = pointUses_.find(point);
    if (it == pointUses_.end()) return;
    if (it->second <= 1) {
      pointUses_.erase(it);
    } else {
      // The map's iterators give read-only access through it->second; value() is the way to change
      // an entry in place.
      it.value() -= 1;
    }
  };
  std::erase_if(edges_, [&](const SeamEdgeRecord& record) {
    if (!gone.contains(record.edge)) return false;
    // The points come from the stored record, not from the caller's, so exactly what Append
    // counted is given back.
    release(record.firstPoint);
    release(record.secondPoint);
    return true;
  });
}

// CandidateData

bool CandidateData::ContainsEdge(Int32 edge) const {
  // A linear scan, done for each step of a walk, so the cost of growing a candidate rises with the
  // square of its length.
  return std::any_of(edges.begin(), edges.end(), [edge](const SeamEdgeRecord& r) { return r.edge == edge; });
}

bool CandidateData::TouchesPoint(Int32 point) const {
  return std::any_of(edges.begin(), edges.end(),
                     [point](const SeamEdgeRecord& r) { return r.firstPoint == point || r.secondPoint == point; });
}

// SymmetryHelper

CandidateSelection::SymmetryHelper::SymmetryHelper(const host::BaseObject* object, const host::Neighbor* neighbor) {
  // Keeps bare pointers into the object's arrays and to a Neighbor passed in, so both must outlive
  // the helper and stay unchanged. The Neighbor must have been built over this same object,
  // because its polygon numbers index polygons_.
  const host::PolygonObject* polygonObject = host::ToPolygonObject(object);
  if (polygonObject == nullptr) return;
  points_ = polygonObject->GetPointR();
  pointCount_ = polygonObject->GetPointCount();
  polygons_ = polygonObject->GetPolygonR();
  if (neighbor != nullptr) {
    neighbor_ = neighbor;
    return;
  }
  // A failed Neighbor lists no polygons around any point, so every query finds no edge.
  ownNeighbor_.Init(pointCount_, polygons_, polygonObject->GetPolygonCount());
}

CandidateSelection::SymmetryHelper::Mirror CandidateSelection::SymmetryHelper::MirrorEdge(const SeamEdgeRecord& record,
                                                                                          Int32 axis) const {
  if (points_ == nullptr) return {};
  // A record of another mesh may name points this one does not have.
  if (record.firstPoint < 0 || record.firstPoint >= pointCount_ || record.secondPoint < 0 ||
      record.secondPoint >= pointCount_ || axis < 0 || axis > 2)
    return {};
  // Works on copies in the object's own coordinates: across axis 0, a point (2, 5, 1) is looked
  // for at (-2, 5, 1).
  host::Vector a = points_[record.firstPoint];
  host::Vector b = points_[record.secondPoint];
  a[axis] = -a[axis];
  b[axis] = -b[axis];
  return FindMirrorEdge(a, b);
}

CandidateSelection::SymmetryHelper::Mirror CandidateSelection::SymmetryHelper::FindMirrorEdge(
    const host::Vector& a, const host::Vector& b) const {
  Mirror result;
  if (points_ == nullptr || polygons_ == nullptr) return result;
  // As a scan in index order that stops once both are found: each is the last match at or before
  // the index where the later of the two was first found.
  const std::vector<Int32> nearA = PointsNear(a);
  const std::vector<Int32> nearB = PointsNear(b);
  // With matches {3, 9} for a and {7} for b, stop is 7, so a takes 3 and b takes 7; had b matched
  // only 12, a would take 9. If one of them has no match, the other takes its last one.
  const Int32 stop = !nearA.empty() && !nearB.empty() ? std::max(nearA.front(), nearB.front()) : pointCount_;
  auto lastUpTo = [stop](const std::vector<Int32>& near) {
    Int32 last = -1;
    for (Int32 i : near)
      if (i <= stop) last = i;
    return last;
  };
  result.first = lastUpTo(nearA);
  result.second = lastUpTo(nearB);
  if (result.first < 0) return result;
  // Both points existing is not enough, they must also form a side of one polygon. A missing
  // second point (-1) or the same point found twice matches no side and leaves the edge index
  // unset.
  for (Int32 polygon : neighbor_->GetPointPolys(result.first)) {
    const Int32 side = GetPolygonSide(polygons_[polygon], result.first, result.second);
    if (side >= 0) {
      result.edgeIndex = host::EdgeIndex(polygon, side);
      break;
    }
  }
  return result;
}

namespace {

// The grid cell of a coordinate, clamped so that far or non-finite points share the outermost cells.
std::int64_t CellOf(host::Float x) {
  constexpr host::Float kLimit = 1e15;
  const host::Float cell = std::floor(x / kMirrorTolerance);
  // Written as negated comparisons so that NaN, for which every comparison is false, is caught
  // here before the cast, which is undefined for values an integer cannot hold.
  if (!(cell > -kLimit)) return static_cast<std::int64_t>(-kLimit);
  if (!(cell < kLimit)) return static_cast<std::int64_t>(kLimit);
  return static_cast<std::int64_t>(cell);
}

}  // namespace

std::vector<Int32> CandidateSelection::SymmetryHelper::PointsNear(const host::Vector& target) const {
  // The grid is built at the first query and kept for later ones, so a helper that is never asked
  // costs no pass over the points.
  if (!celled_) {
    celled_ = true;
    for (Int32 i = 0; i < pointCount_; ++i) {
      const host::Vector& p = points_[i];
      cells_[{CellOf(p.x), CellOf(p.y), CellOf(p.z)}].push_back(i);
    }
  }
  std::vector<Int32> near;
  // A match may lie in a neighbouring cell: for x = 0.025 the range 0.015 to 0.035 covers cells 1
  // to 3. Matches then makes the exact test, since cells reach beyond the tolerance.
  const std::int64_t x0 = CellOf(target.x - kMirrorTolerance), x1 = CellOf(target.x + kMirrorTolerance);
  const std::int64_t y0 = CellOf(target.y - kMirrorTolerance), y1 = CellOf(target.y + kMirrorTolerance);
  const std::int64_t z0 = CellOf(target.z - kMirrorTolerance), z1 = CellOf(target.z + kMirrorTolerance);
  for (std::int64_t x = x0; x <= x1; ++x) {
    for (std::int64_t y = y0; y <= y1; ++y) {
      for (std::int64_t z = z0; z <= z1; ++z) {
        const auto it = cells_.find({x, y, z});
        if (it == cells_.end()) continue;
        for (Int32 i : it->second)
          if (Matches(points_[i], target)) near.push_back(i);
      }
    }
  }
  // Cells are visited by position, but FindMirrorEdge takes front() as the lowest index and the
  // last fitting entry as the highest.
  std::sort(near.begin(), near.end());
  return near;
}

// CandidateSelection

CandidateSelection::CandidateSelection() : seams_(new (std::nothrow) Seams()) {}

CandidateSelection::~CandidateSelection() {
  ClearCandidates();
}

void CandidateSelection::ClearCandidates() {
  while (!candidates_.empty()) candidates_.pop_back();
}

Int32 CandidateSelection::GetCandidateEdgeCount() const {
  Int32 count = 0;
  for (const CandidateData& candidate : candidates_) count += static_cast<Int32>(candidate.edges.size());
  return count;
}

bool CandidateSelection::UpdateCandidates(host::BaseObject* object, Int32 pickedEdge,
                                          const host::DataContainer& settings, Int32 loopFlag) {
  if (pickedEdge < 0) {
    ClearCandidates();
    return true;
  }
  // The cursor still on the same edge in the same mode: keep what is shown.
  if (!candidates_.empty() && candidates_.front().startEdge == pickedEdge && loopFlag == loopMode_) return true;

  ClearCandidates();
  // Has to be set before growing, since grow reads loopMode_; DrawCandidates and the test above
  // use it later too.
  loopMode_ = loopFlag;

  // One Neighbor of the active object serves every candidate of this update.
  const host::Neighbor* neighbor = nullptr;
  const host::PolygonObject* mesh = ActiveMesh(neighbor);

  // A mirrored candidate is walked anew from its start edge rather than copied edge by edge, so it
  // follows the mesh on its own side even where the two halves differ.
  auto grow = [&](Int32 start) {
    CandidateData candidate(start);
    BuildCandidate(candidate, loopMode_, mesh, neighbor);
    return candidate;
  };
  candidates_.push_back(grow(pickedEdge));
  if (object == nullptr) return true;

  const bool mirrorX = settings.GetBool(kToolSymmetryX, false);
  const bool mirrorY = settings.GetBool(kToolSymmetryY, false);
  const bool mirrorZ = settings.GetBool(kToolSymmetryZ, false);
  if (!mirrorX && !mirrorY && !mirrorZ) return true;

  // The update's Neighbor serves the mirrors too when it was built over this very object.
  SymmetryHelper symmetry(object, mesh != nullptr && mesh == object ? neighbor : nullptr);
  if (mirrorX && !candidates_.front().edges.empty()) {
    // The front record is the start edge, because BuildCandidate stores it before it walks. An
    // edge lying on the mirror plane finds itself and gives a second, equal candidate, which does
    // no harm when applied: selecting and adding skip what is there already.
    const SymmetryHelper::Mirror mirror = symmetry.MirrorEdge(candidates_.front().edges.front(), 0);
    if (mirror.edgeIndex >= 0) candidates_.push_back(grow(mirror.edgeIndex));
  }
  // Each further plane mirrors every candidate present before its pass.
  for (Int32 axis : {1, 2}) {
    if (!(axis == 1 ? mirrorY : mirrorZ)) continue;
    // Collected apart, as candidates_ is being read in the loop and the new ones must not be
    // mirrored again in the same pass. With all three planes one candidate can thus become 2, 4
    // and then 8.
    std::vector<CandidateData> mirrors;
    for (const CandidateData& candidate : candidates_) {
      if (candidate.edges.empty()) continue;
      const SymmetryHelper::Mirror mirror = symmetry.MirrorEdge(candidate.edges.front(), axis);
      if (mirror.edgeIndex >= 0) mirrors.push_back(grow(mirror.edgeIndex));
    }
    for (CandidateData& candidate : mirrors) candidates_.push_back(std::move(candidate));
  }
  return true;
}

// Returns the active mesh with a Neighbor that is rebuilt when the object or its data has changed,
// or null for both. The Neighbor belongs to the cache, so the pointer must not be kept beyond the
// next call, which may rebuild it.
const host::PolygonObject* CandidateSelection::ActiveMesh(const host::Neighbor*& neighbor) {
  neighbor = nullptr;
  const host::PolygonObject* mesh = ActivePolygonObject();
  if (mesh == nullptr) return nullptr;
  // Identities are never reused and every change of the points or polygons counts as a data
  // change, so an equal key means the same polygon array.
  const host::UInt64 identity = mesh->GetIdentity();
  const Int32 dirtyData = mesh->GetDirty(host::kDirtyData);
  NeighborCache& cache = neighborCache_;
  if (cache.identity != identity || cache.dirtyData != dirtyData) {
    cache.identity = identity;
    cache.dirtyData = dirtyData;
    // The key is stored even if Init fails, so a failure is not tried again until the object or
    // its data changes.
    cache.built = cache.neighbor.Init(mesh->GetPointCount(), mesh->GetPolygonR(), mesh->GetPolygonCount());
    ++cache.builds;
  }
  if (!cache.built) return nullptr;
  neighbor = &cache.neighbor;
  return mesh;
}

void CandidateSelection::BuildCandidate(CandidateData& candidate, Int32 loopFlag) {
  const host::Neighbor* neighbor = nullptr;
  const host::PolygonObject* mesh = ActiveMesh(neighbor);
  BuildCandidate(candidate, loopFlag, mesh, neighbor);
}

// Stores the start edge and, unless loopFlag is 0, walks the loop from both its points. Adding
// runs until a seam, the candidate itself or the end of the loop; removing follows the loop as
// long as its edges are seams. firstEnd and secondEnd receive the points where the walks stopped,
// or -1 where no end is to be marked.
void CandidateSelection::BuildCandidate(CandidateData& candidate, Int32 loopFlag, const host::PolygonObject* mesh,
                                        const host::Neighbor* neighborOfMesh) const {
  candidate.firstEnd = -1;
  candidate.secondEnd = -1;
  if (mesh == nullptr || neighborOfMesh == nullptr) return;
  const host::Neighbor& neighbor = *neighborOfMesh;
  // Picked edges come from the view; one beyond the polygons (a mesh changed since) names nothing.
  const Int32 polygon = candidate.startEdge >= 0 ? candidate.startEdge / 4 : -1;
  if (polygon < 0 || polygon >= mesh->GetPolygonCount()) return;
  const std::optional<SeamEdgeRecord> start =
      SideRecord(mesh->GetPolygonR()[polygon], neighbor.GetPolyInfo(polygon), candidate.startEdge % 4);
  if (!start) return;
  const Int32 u = start->firstPoint;
  const Int32 v = start->secondPoint;
  if (!candidate.ContainsEdge(start->edge)) candidate.edges.push_back(*start);
  if (loopFlag == 0) return;

  // Decides the direction for the whole candidate: a start edge that is already selected means its
  // seam is being taken away.
  const bool removing = mesh->GetEdgeSelection().IsSelected(candidate.startEdge);
  struct Walk {
    Int32 current;
    Int32 previous;
    bool active;
    Int32* end;
  };
  // When adding, a walk never starts on a seam; when removing, only on one.
  Walk walks[2] = {{u, v, SeamTouches(u) == removing, &candidate.firstEnd},
                   {v, u, SeamTouches(v) == removing, &candidate.secondEnd}};
  // Covers walks that never start: when adding, a start point already on a seam is itself the end.
  // A walk that does run overwrites it.
  if (SeamTouches(u)) candidate.firstEnd = u;
  if (SeamTouches(v)) candidate.secondEnd = v;

  auto step = [&](Walk& walk) {
    const Int32 c = walk.current;
    std::optional<LoopStep> next;
    // A start edge with twice the same point, as side 2 of a triangle, has no direction to walk
    // in.
    if (c != walk.previous) next = NextLoopEdgeOf(*mesh, neighbor, c, walk.previous);
    if (!next) {
      walk.active = false;
      return;
    }
    const Int32 n = next->point;
    const Int32 k = next->edge;
    walk.previous = c;
    if (!removing) {
      const bool seamAt = SeamTouches(n);
      // Must be asked before the edge is added below, since afterwards n would belong to the
      // candidate every time.
      const bool ownAt = candidate.TouchesPoint(n);
      if (!seamAt && !ownAt) {
        walk.current = n;
        *walk.end = -1;
      } else {
        walk.active = false;
        if (seamAt) *walk.end = n;
        if (ownAt) *walk.end = -1;  // the loop closed on itself
      }
      // The edge that reaches a seam belongs to the candidate.
      if (!candidate.ContainsEdge(k)) candidate.edges.push_back({n, c, k});
      return;
    }
    // Here the edge is tested, not its point: a loop edge that merely meets another seam at c is
    // no seam and has to stay out.
    if (!SeamContains(k)) {
      walk.active = false;
      *walk.end = c;  // the last point of the seam stretch
    } else if (candidate.ContainsEdge(k)) {
      walk.active = false;
      *walk.end = -1;
    } else {
      candidate.edges.push_back({n, c, k});
      walk.current = n;
      *walk.end = n;
    }
  };

  // The walks take turns, so on a closed loop they meet halfway. With points 0 to 5 and start edge
  // 0-1, one goes 5, 4 and the other 2, 3; the first then reaches 3, finds it taken and closes the
  // loop with all six edges stored. The counter bounds walks that find no other stop.
  for (Int32 counter = 0; walks[0].active || walks[1].active; ++counter) {
    if (walks[0].active) step(walks[0]);
    if (walks[1].active) step(walks[1]);
    if (counter > kWalkLimit) walks[0].active = walks[1].active = false;
  }
}

std::optional<CandidateSelection::LoopStep> CandidateSelection::NextLoopEdge(Int32 current, Int32 previous) const {
  const host::PolygonObject* mesh = ActivePolygonObject();
  if (mesh == nullptr) return std::nullopt;
  // Builds a Neighbor for this one step, a pass over the whole mesh; BuildCandidate reuses a
  // single one for its walk instead.
  host::Neighbor neighbor;
  if (!neighbor.Init(mesh->GetPointCount(), mesh->GetPolygonR(), mesh->GetPolygonCount())) return std::nullopt;
  return NextLoopEdgeOf(*mesh, neighbor, current, previous);
}

void CandidateSelection::ApplyCandidates(host::Document* document) {
  if (seams_ == nullptr || document == nullptr) return;
  host::BaseObject* object = document->GetActiveObject();
  host::PolygonObject* mesh = host::ToPolygonObject(object);
  if (mesh == nullptr) return;
  // A first candidate without records (its start edge named nothing) changes nothing.
  if (!candidates_.empty() && candidates_.front().edges.empty()) {
    ClearCandidates();
    return;
  }

  document->StartUndo();
  // The undo step must be recorded before the selection is written, or it would hold the new
  // state.
  document->AddUndo(host::kUndoSelection, object);
  host::Neighbor neighbor;
  mesh->InitNeighbor(neighbor);

  bool removing = false;
  // Stays empty when there are no candidates, so applying with nothing under the cursor clears the
  // object's edge selection, and the stored seams with it further down.
  host::Selection selection;
  if (!candidates_.empty() && candidates_.front().startEdge != -1) {
    mesh->GetSelectedNeighborEdges(neighbor, selection);
    // The first candidate decides for all, so mirrored sides end up alike: if the picked edge is
    // selected and its mirror is not, both are deselected.
    removing = selection.IsSelected(candidates_.front().edges.front().edge);
    for (const CandidateData& candidate : candidates_) {
      for (const SeamEdgeRecord& record : candidate.edges) {
        if (removing) {
          selection.Deselect(record.edge);
        } else {
          selection.Select(record.edge);
        }
      }
    }
  }
  mesh->SetSelectedNeighborEdges(neighbor, selection);
  document->EndUndo();
  host::NotifyDocumentChanged();

  if (candidates_.empty()) {
    seams_->Clear();
  } else {
    for (const CandidateData& candidate : candidates_) {
      if (removing) {
        seams_->RemoveEdges(candidate.edges);
      } else {
        seams_->AddEdges(candidate.edges);
      }
    }
  }
  // With the list empty, the next UpdateCandidates cannot take its early return for the same edge
  // and grows again from the changed seams.
  ClearCandidates();
}

void CandidateSelection::DrawCandidates(host::View* view, const host::BaseObject* object) {
  const host::PolygonObject* mesh = host::ToPolygonObject(object);
  if (view == nullptr || mesh == nullptr) return;
  const host::Matrix& matrix = mesh->GetGlobalMatrix();
  const host::Vector* points = mesh->GetPointR();
  const Int32 pointCount = mesh->GetPointCount();
  // Candidates outlive edits of the geometry; a point the mesh no longer has is not drawn.
  auto known = [pointCount](Int32 point) { return point >= 0 && point < pointCount; };

  view->SetMatrix(matrix, kCandidateDepthOffset);
  view->SetPen(host::GetViewportColour(host::kViewportColourHighlight));
  const host::Float savedLineWidth = view->GetDrawParameter(host::kDrawParameterLineWidth);
  view->SetDrawParameter(host::kDrawParameterLineWidth, kCandidateLineWidth);
  for (const CandidateData& candidate : candidates_) {
    // Set again for each candidate, because drawing the end dots of the previous one leaves the
    // larger depth offset in place.
    view->SetMatrix(matrix, kCandidateDepthOffset);
    for (const SeamEdgeRecord& record : candidate.edges) {
      if (known(record.firstPoint) && known(record.secondPoint))
        view->DrawLine(points[record.firstPoint], points[record.secondPoint], host::kLineDepthTest);
    }
    if (loopMode_ != 1) continue;
    host::Vector32 dots[2];
    Int32 dotCount = 0;
    for (Int32 end : {candidate.firstEnd, candidate.secondEnd}) {
      // An end of -1 stands for a closed loop or one that ran out without meeting a seam, so it
      // gets no dot.
      if (end == -1 || !known(end)) continue;
      const host::Vector& p = points[end];
      dots[dotCount++] = {static_cast<host::Float32>(p.x), static_cast<host::Float32>(p.y),
                          static_cast<host::Float32>(p.z)};
    }
    if (dotCount == 0) continue;
    view->SetMatrix(matrix, kEndDotDepthOffset);
    view->SetDrawParameter(host::kDrawParameterPointSize, kEndDotSize);
    view->DrawPoints(dots, dotCount);
  }
  // The line width is a setting of the view, so it is put back for whatever is drawn next.
  view->SetDrawParameter(host::kDrawParameterLineWidth, savedLineWidth);
}

}  // namespace plenvora
