// The island manager: the seam set, the islands and the polygon -> island map of one polygon object,
// loaded from and saved to the object's seam tag, and the cutting of the mesh into islands.
#pragma once

#include <functional>
#include <vector>

#include <tsl/robin_map.h>

#include "host/core/datacontainer.h"
#include "host/core/neighbor.h"
#include "host/core/types.h"
#include "host/scene/object.h"
#include "source/island.h"

namespace plenvora {

// One selected edge: its two end points and its Neighbor edge number (the same for both polygons
// on its sides). AddSeams and RemoveSeams read only `edge`.
struct SeamEdgeRecord {
  Int32 firstPoint = 0;
  Int32 secondPoint = 0;
  Int32 edge = 0;

  bool operator==(const SeamEdgeRecord&) const = default;
};

// Islands of one polygon object, for the length of one host call.
//
// Island keys are 1 or greater and unique; 0 means no island. The polygon map is filled by
// AddIsland, AssignPolygons, AddPolygonsToIsland, MergeIslands, SortIslands, BuildIslands and
// LoadFromContainer, and emptied only by Clear and ResetToSingleIsland; RemoveIsland and
// RemovePolygonsFromIsland leave it alone. The change flags start false and are never reset; they say
// what SaveToContainer writes.
//
// Island data container (id 2 of the seam tag's data container):
//   1 Int32      count of the seam set
//   2 container  the seam set: one Bool entry (true) per seam, id = Neighbor edge number
//   3 Int32      number of islands n
//   4 container  entries 0 .. n-1, each an island entry (Island::ToEntry), in island order
//
// Stored data is not trusted when loading:
// - entries of another type than the layout's read as missing (numbers as 0, containers as absent);
//   inside value containers only Bool entries holding true count;
// - the seam count is kept as stored when it is greater than 0 (it is not recounted); 0 or a
//   negative count leaves the seam set empty;
// - a negative island number loads no island (the result is still true when sub-container 4
//   exists); island entries missing from sub-container 4, or not containers, are skipped;
// - an island entry with a key of 0 or less, or with a key an earlier entry had, is skipped;
// - an island's stored count is kept as stored, even a negative one; polygon indices below 0, or at or
//   beyond the object's polygon count when the manager has a polygon object, are dropped;
// - a polygon listed in two islands stays in both lists and is mapped to the later island.
class IslandMgr {
 public:
  // object may be nullptr; it is not owned and must outlive the manager.
  explicit IslandMgr(host::BaseObject* object);
  IslandMgr(const IslandMgr&) = delete;
  IslandMgr& operator=(const IslandMgr&) = delete;
  virtual ~IslandMgr();

  host::BaseObject* GetObject() const { return object_; }
  const Int32List& GetSeams() const { return seams_; }
  const std::vector<Island>& GetIslands() const { return islands_; }

  // The first island with the key; nullptr (and a console line) when there is none.
  Island* GetIsland(Int32 key);
  // The island's polygons; when there is none, two console lines and an empty list that stays
  // valid while the manager lives. The reference is valid until the islands change.
  const Int32List& GetIslandPolygons(Int32 key);
  // Smallest key >= 1 that no island has.
  Int32 GetFreeIslandKey() const;

  // Appends an island with GetFreeIslandKey() holding the polygons and maps them to it; the new key.
  Int32 AddIsland(const Int32List& polygons);
  Int32 AddIsland(Int32List&& polygons);
  // Erases the first island with the key, keeping the order of the others; its polygons stay mapped.
  // false if there is none.
  bool RemoveIsland(Int32 key);
  // Maps every polygon of the list to the key (insert or overwrite).
  void AssignPolygons(const Int32List& polygons, Int32 key);
  // Adds the polygons to the island and maps them to it; nothing more when the island is missing.
  void AddPolygonsToIsland(Int32 key, const Int32List& polygons);
  // Removes the polygons from the island (not from the map); true if at least one was removed.
  bool RemovePolygonsFromIsland(Int32 key, const Int32List& polygons);
  // Merges the listed islands into the first one whose count is greater than every count before it
  // and than 0; the target key, or 0 (nothing changed) when no island qualifies.
  Int32 MergeIslands(const Int32List& keys);
  // The smaller part (part A on equal counts) leaves the island and becomes a new island.
  void SplitIsland(Int32 key, const Int32List& partA, const Int32List& partB);
  // Orders the polygon lists by count, largest first and stable, leaving each key at its position;
  // sets islandsChanged if anything moved. The polygons of a moved list are mapped to its new key.
  void SortIslands();

  Int32 GetIslandCount() const { return static_cast<Int32>(islands_.size()); }
  // Key of the island at that position; 0 outside 0 .. GetIslandCount() - 1.
  Int32 GetIslandKeyAt(Int32 index) const;
  // The polygon's island key from the map; 0 if it has none.
  Int32 GetIslandKeyOfPolygon(Int32 polygon) const;

  void AddSeams(const std::vector<SeamEdgeRecord>& records);
  void RemoveSeams(const std::vector<SeamEdgeRecord>& records);

  bool IsChanged() const { return seamsChanged_ || islandsChanged_; }
  bool IsSeamsChanged() const { return seamsChanged_; }
  bool IsIslandsChanged() const { return islandsChanged_; }
  void SetSeamsChanged() { seamsChanged_ = true; }
  void SetIslandsChanged() { islandsChanged_ = true; }

  // Empties the seam set, the islands and the polygon map; flags untouched.
  void Clear();
  // Empties everything, then one island (key 1) of all polygons when the object is a polygon object
  // (type exactly 5100). Sets both flags.
  void ResetToSingleIsland();

  // The start polygon and every polygon reachable from it without crossing a seam, breadth first
  // with sides taken in order 0 to 3 (side 2 of a triangle never). Empty when the manager has no
  // polygon object or start is outside 0 .. polygon count - 1. The first form builds a Neighbor of
  // the object; the second uses one built over the object's polygons (point count, polygon array,
  // polygon count, no selection), so that several calls can share it.
  Int32List CollectConnectedPolygons(Int32 start) const;
  Int32List CollectConnectedPolygons(Int32 start, const host::Neighbor& neighbor) const;
  // Rebuilds all islands from the seam set: keys in order of discovery from the lowest polygon, then
  // SortIslands, so key 1 is the largest island. No islands without a polygon object. Sets
  // islandsChanged.
  void BuildIslands();

  // Replaces seams and islands with the stored ones (see the rules above); the polygon map keeps its
  // entries and gains the loaded islands. false without a container, or when its island number is
  // 0 or it has no island list.
  bool LoadFromContainer(const host::DataContainer* container);
  // Loads the island data of the object's first seam tag. false, and nothing changed, without an
  // object, a seam tag or island data; else true whatever LoadFromContainer gave.
  bool LoadFromTag();
  // Writes the seam part if seamsChanged and the island part if islandsChanged; other entries stay.
  void SaveToContainer(host::DataContainer* container) const;
  // Saves into the object's first seam tag, creating its island data container when missing.
  // Nothing without an object or a seam tag.
  void SaveToTag() const;

 private:
  using PolygonMap = tsl::robin_map<Int32, Int32, Int32Hash, std::equal_to<Int32>,
                                    std::allocator<std::pair<Int32, Int32>>, false, tsl::rh::prime_growth_policy>;
  static constexpr float kMaxLoadFactor = 0.65f;

  const host::PolygonObject* GetPolygonObject() const;
  // Index of the first island with the key, or -1; prints nothing. Constant time: the key index is
  // rebuilt, in one pass, only after islands were removed or the list replaced.
  std::ptrdiff_t FindIsland(Int32 key) const;
  // Appends an island, keeping the key index up to date.
  void AppendIsland(Island&& island);
  // Marks the key index out of date; every change to islands_ other than AppendIsland and the
  // key-keeping SortLists calls it.
  void ForgetKeyIndex() { keyIndexValid_ = false; }
  // The sort of SortIslands without touching the map; for each position the key its list had
  // before, or nothing when no list moved.
  std::vector<Int32> SortLists();
  Int32List CollectConnected(Int32 start, const host::PolygonObject& object, const host::Neighbor& neighbor) const;

  host::BaseObject* object_ = nullptr;
  Int32List seams_;
  std::vector<Island> islands_;
  PolygonMap polygonIslands_;
  // Island key -> position of the first island with it, when keyIndexValid_.
  mutable PolygonMap keyIndex_;
  mutable bool keyIndexValid_ = false;
  bool seamsChanged_ = false;
  bool islandsChanged_ = false;
  Int32List emptyPolygons_;  // what GetIslandPolygons hands out for a missing island
};

}  // namespace plenvora
