// The seam tool's model: its copy of the active object's seams, the candidate edges and loops grown
// from the edge under the cursor (with their mirrors across the object's axis planes), and how a
// click turns candidates into seams or back into ordinary edges.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <tsl/robin_map.h>
#include <tsl/robin_set.h>

#include "host/core/datacontainer.h"
#include "host/core/neighbor.h"
#include "host/core/types.h"
#include "source/islandmgr.h"

namespace host {
class BaseObject;
class Document;
class PolygonObject;
class View;
}  // namespace host

namespace plenvora {

// Tool settings that the candidate update reads (Bool, false by default): mirror across x = 0,
// y = 0 and z = 0 of the object.
inline constexpr Int32 kToolSymmetryX = 2101;
inline constexpr Int32 kToolSymmetryY = 2102;
inline constexpr Int32 kToolSymmetryZ = 2103;

// A walk stops after this many rounds even on a loop that never closes (each walk takes at most
// kWalkLimit + 2 steps).
inline constexpr Int32 kWalkLimit = 1000;

// The side 0..3 of polygon whose two end points are u and v, in either order, or -1. The corners
// are tried as d, c, b, a for u; a triangle (c == d) has b-c as side 1 and c-a as side 3, never 2.
Int32 GetPolygonSide(const host::Polygon& polygon, Int32 u, Int32 v);

// The seams of one polygon object, one record per Neighbor edge number, in insertion order.
// ContainsEdge and TouchesPoint are answered from an index kept beside the records.
class Seams {
 public:
  Seams() = default;
  virtual ~Seams() = default;

  // Empties the set, then reads the object's edge selection (edge indices 4 x polygon + side below
  // 4 x polygon count, ascending). An inner edge selected on both polygons gives one record, with
  // the points in the order of its lower edge index. Nothing for a missing or non-polygon object.
  void LoadFromEdgeSelection(const host::BaseObject* object);
  // Empties the set and releases its storage.
  void Clear();
  // Appends the records whose edge number is not present yet, in list order.
  void AddEdges(const std::vector<SeamEdgeRecord>& records);
  // Removes the records with the edge numbers of the list; the others keep their order.
  void RemoveEdges(const std::vector<SeamEdgeRecord>& records);

  bool ContainsEdge(Int32 edge) const { return edgeSet_.contains(edge); }
  // Whether a record has the point as first or second point.
  bool TouchesPoint(Int32 point) const { return pointUses_.contains(point); }

  const std::vector<SeamEdgeRecord>& GetEdges() const { return edges_; }

 private:
  void Append(const SeamEdgeRecord& record);

  std::vector<SeamEdgeRecord> edges_;
  tsl::robin_set<Int32> edgeSet_;           // the edge numbers of edges_
  tsl::robin_map<Int32, Int32> pointUses_;  // point -> number of record ends on it (> 0)
};

// One candidate: the edges grown from one start edge, in the order they were found.
class CandidateData {
 public:
  CandidateData() = default;
  explicit CandidateData(Int32 start) : startEdge(start) {}
  CandidateData(const CandidateData&) = default;
  CandidateData& operator=(const CandidateData&) = default;
  virtual ~CandidateData() = default;

  // Linear scans of edges.
  bool ContainsEdge(Int32 edge) const;
  bool TouchesPoint(Int32 point) const;

  Int32 firstEnd = -1;                // point where the walk from the start edge's first point ended, or -1
  Int32 secondEnd = -1;               // the same for the walk from its second point
  Int32 startEdge = -1;               // edge index (4 x polygon + side) the candidate was grown from
  std::vector<SeamEdgeRecord> edges;  // the start edge first; no two with the same edge number
};

// The tool's candidates and seam set. BuildCandidate and NextLoopEdge read the mesh of the active
// object of the host's active document (the tool only runs with one polygon object active).
class CandidateSelection {
 public:
  // Which edge is the mirror image of an edge across one of the object's axis planes, found by
  // position: a mirror point lies within 0.01 of the mirrored position in every coordinate.
  class SymmetryHelper {
   public:
    struct Mirror {
      Int32 first = -1;      // mirror of the record's first point, or -1
      Int32 second = -1;     // mirror of its second point, or -1
      Int32 edgeIndex = -1;  // edge index (4 x polygon + side) joining the two, or -1

      bool operator==(const Mirror&) const = default;
    };

    // Borrows the object's arrays for the helper's lifetime; a missing or non-polygon object finds
    // nothing. neighbor, when given, is one already built over the object's polygons (point count,
    // polygon array, polygon count, no selection) that outlives the helper; otherwise the helper
    // builds its own.
    explicit SymmetryHelper(const host::BaseObject* object, const host::Neighbor* neighbor = nullptr);
    SymmetryHelper(const SymmetryHelper&) = delete;
    SymmetryHelper& operator=(const SymmetryHelper&) = delete;
    virtual ~SymmetryHelper() = default;

    // axis 0 negates x, 1 negates y, 2 negates z; only the record's two points are read.
    Mirror MirrorEdge(const SeamEdgeRecord& record, Int32 axis) const;
    // The last point within the tolerance of a and of b at or before the index where both were
    // found, and the edge joining them from the first polygon around the first point that has it.
    Mirror FindMirrorEdge(const host::Vector& a, const host::Vector& b) const;

   private:
    // Points within the tolerance of target, ascending; from a grid of tolerance-sized cells built
    // at the first query, so each query looks at a few cells instead of every point.
    std::vector<Int32> PointsNear(const host::Vector& target) const;

    host::Neighbor ownNeighbor_;
    const host::Neighbor* neighbor_ = &ownNeighbor_;
    const host::Vector* points_ = nullptr;
    Int32 pointCount_ = 0;
    const host::Polygon* polygons_ = nullptr;
    using Cell = std::array<std::int64_t, 3>;
    struct CellHash {
      std::size_t operator()(const Cell& c) const {
        std::uint64_t h = 1469598103934665603ull;
        for (std::int64_t v : c) h = (h ^ static_cast<std::uint64_t>(v)) * 1099511628211ull;
        return static_cast<std::size_t>(h);
      }
    };
    mutable tsl::robin_map<Cell, std::vector<Int32>, CellHash> cells_;
    mutable bool celled_ = false;
  };

  // The next point of an edge loop and the Neighbor edge number of the edge reaching it.
  struct LoopStep {
    Int32 point = -1;
    Int32 edge = -1;

    bool operator==(const LoopStep&) const = default;
  };

  CandidateSelection();
  CandidateSelection(const CandidateSelection&) = delete;
  CandidateSelection& operator=(const CandidateSelection&) = delete;
  virtual ~CandidateSelection();

  // Rebuilds the candidates from the picked edge (-1 or any negative value: none, which clears
  // them) and its mirrors as the symmetry settings ask. Nothing is rebuilt while the first
  // candidate already starts at the picked edge in the same mode. loopFlag 1 grows loops. True.
  bool UpdateCandidates(host::BaseObject* object, Int32 pickedEdge, const host::DataContainer& settings,
                        Int32 loopFlag);
  // Fills the ends and edges of a candidate whose startEdge is set. A start edge outside the
  // active object's polygons leaves it without edges.
  void BuildCandidate(CandidateData& candidate, Int32 loopFlag);
  // The loop's continuation from current, coming from previous, through a point where exactly four
  // polygons meet; none at a border, at any other valence, or for points outside the mesh.
  std::optional<LoopStep> NextLoopEdge(Int32 current, Int32 previous) const;
  // Toggles the candidates in the active object's edge selection (one undo step) and in the seam
  // set: all are removed when the first record of the first candidate is already selected, else
  // all are added. Without candidates every seam of the object is removed. Clears the candidates.
  void ApplyCandidates(host::Document* document);
  // Draws the candidates as thick lines at depth offset 6 and, in loop mode, their end points as
  // dots at depth offset 8, in viewport colour 47. The line width is restored, the point size not.
  void DrawCandidates(host::View* view, const host::BaseObject* object);
  // Records of all candidates.
  Int32 GetCandidateEdgeCount() const;
  void ClearCandidates();

  // nullptr when it could not be allocated.
  Seams* GetSeams() const { return seams_.get(); }
  const std::vector<CandidateData>& GetCandidates() const { return candidates_; }
  Int32 GetLoopMode() const { return loopMode_; }
  // How often the candidate Neighbor was built (a Neighbor over the whole mesh).
  Int32 GetNeighborBuildCount() const { return neighborCache_.builds; }

 private:
  // The Neighbor of the active object's polygons, kept between cursor updates: building it is
  // linear in the mesh, and the cursor moves over the same mesh many times a second. It is valid
  // while the object (identity) and its geometry (data dirty count) stay the same.
  struct NeighborCache {
    host::UInt64 identity = 0;  // 0: nothing cached
    Int32 dirtyData = 0;
    bool built = false;  // whether Init succeeded for that key
    Int32 builds = 0;
    host::Neighbor neighbor;
  };

  // The active polygon object, or nullptr when there is none or its Neighbor cannot be built;
  // neighbor then names the cached Neighbor over it.
  const host::PolygonObject* ActiveMesh(const host::Neighbor*& neighbor);
  // neighbor is one over the object's polygons; nothing is grown without both.
  void BuildCandidate(CandidateData& candidate, Int32 loopFlag, const host::PolygonObject* object,
                      const host::Neighbor* neighbor) const;
  bool SeamTouches(Int32 point) const { return seams_ != nullptr && seams_->TouchesPoint(point); }
  bool SeamContains(Int32 edge) const { return seams_ != nullptr && seams_->ContainsEdge(edge); }

  std::unique_ptr<Seams> seams_;
  Int32 loopMode_ = 0;
  std::vector<CandidateData> candidates_;  // hovered edge first, then mirrors
  NeighborCache neighborCache_;
};

// CandidateSelection::NextLoopEdge on a given mesh: the loop's continuation from current, coming
// from previous, through a point where exactly four polygons meet.
// neighbor  built over the object's polygons (point count, polygon array, polygon count, no selection)
std::optional<CandidateSelection::LoopStep> NextLoopEdgeOf(const host::PolygonObject& object,
                                                           const host::Neighbor& neighbor, Int32 current,
                                                           Int32 previous);

}  // namespace plenvora
