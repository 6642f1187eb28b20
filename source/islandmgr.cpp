#include "source/islandmgr.h"

#include <algorithm>
#include <string>
#include <utility>

#include "host/scene/application.h"
#include "host/scene/tag.h"
#include "source/plenvoraids.h"

namespace plenvora {

namespace {

void PrintIslandNotFound(Int32 key) {
  host::Print("IslandMgr::GetIsland for islandKey: " + std::to_string(key) + " NOT FOUND !!!");
}

// Breadth-first walk from start over sides that are not seams, sides 0 to 3 in order, never side 2
// of a triangle. reach(p) marks p and tells whether it was unmarked; marking when a polygon is
// queued gives the same order as dropping repeats when they reach the front. queue ends holding the
// region in visiting order.
template <typename IsSeam, typename Reach>
void Flood(Int32 start, const host::Polygon* polygons, Int32 polygonCount, const host::Neighbor& neighbor,
           IsSeam isSeam, Reach reach, std::vector<Int32>& queue) {
  queue.clear();
  reach(start);
  queue.push_back(start);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    Int32 q = queue[head];
    const host::PolyInfo* info = neighbor.GetPolyInfo(q);
    if (info == nullptr) continue;  // joins without neighbours
    bool triangle = polygons[q].IsTriangle();
    for (int s = 0; s < 4; ++s) {
      if (s == 2 && triangle) continue;
      if (isSeam(info->edge[s])) continue;
      Int32 r = info->face[s];
      if (r < 0 || r >= polygonCount) continue;  // a Neighbor of other polygons reaches nothing here
      if (reach(r)) queue.push_back(r);
    }
  }
}

}  // namespace

IslandMgr::IslandMgr(host::BaseObject* object) : object_(object) {
  polygonIslands_.max_load_factor(kMaxLoadFactor);
}

IslandMgr::~IslandMgr() = default;

const host::PolygonObject* IslandMgr::GetPolygonObject() const {
  if (object_ == nullptr || object_->GetType() != host::kObjectPolygon) return nullptr;
  return host::ToPolygonObject(object_);
}

std::ptrdiff_t IslandMgr::FindIsland(Int32 key) const {
  if (!keyIndexValid_) {
    keyIndex_.clear();
    ReserveEntries(keyIndex_, islands_.size());
    for (std::size_t i = 0; i < islands_.size(); ++i) keyIndex_.try_emplace(islands_[i].islandKey, static_cast<Int32>(i));
    keyIndexValid_ = true;
  }
  auto it = keyIndex_.find(key);
  return it == keyIndex_.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
}

void IslandMgr::AppendIsland(Island&& island) {
  if (keyIndexValid_) keyIndex_.try_emplace(island.islandKey, static_cast<Int32>(islands_.size()));
  islands_.push_back(std::move(island));
}

Island* IslandMgr::GetIsland(Int32 key) {
  std::ptrdiff_t i = FindIsland(key);
  if (i < 0) {
    PrintIslandNotFound(key);
    return nullptr;
  }
  return &islands_[static_cast<std::size_t>(i)];
}

const Int32List& IslandMgr::GetIslandPolygons(Int32 key) {
  if (Island* island = GetIsland(key)) return island->polygons;
  host::Print("NULLPTR - IslandMgr::GetIslandPolygons (key " + std::to_string(key) + ")");
  return emptyPolygons_;
}

Int32 IslandMgr::GetFreeIslandKey() const {
  // n islands leave at least one of the keys 1 .. n + 1 free.
  std::vector<bool> taken(islands_.size() + 2, false);
  for (const Island& island : islands_) {
    if (island.islandKey >= 1 && static_cast<std::size_t>(island.islandKey) < taken.size()) {
      taken[static_cast<std::size_t>(island.islandKey)] = true;
    }
  }
  std::size_t key = 1;
  while (taken[key]) ++key;
  return static_cast<Int32>(key);
}

Int32 IslandMgr::AddIsland(const Int32List& polygons) {
  // Fill the list before appending: `polygons` may belong to an island that the append moves.
  Int32List list;
  list.AddAll(polygons);
  return AddIsland(std::move(list));
}

Int32 IslandMgr::AddIsland(Int32List&& polygons) {
  Int32 key = GetFreeIslandKey();
  polygons.Recount();
  AssignPolygons(polygons, key);
  AppendIsland(Island(key, std::move(polygons)));
  return key;
}

bool IslandMgr::RemoveIsland(Int32 key) {
  std::ptrdiff_t i = FindIsland(key);
  if (i < 0) return false;
  islands_.erase(islands_.begin() + i);
  ForgetKeyIndex();
  return true;
}

void IslandMgr::AssignPolygons(const Int32List& polygons, Int32 key) {
  for (Int32 p : polygons) polygonIslands_.insert_or_assign(p, key);
}

void IslandMgr::AddPolygonsToIsland(Int32 key, const Int32List& polygons) {
  Island* island = GetIsland(key);
  if (island == nullptr) return;
  island->polygons.AddAll(polygons);
  AssignPolygons(polygons, key);
}

bool IslandMgr::RemovePolygonsFromIsland(Int32 key, const Int32List& polygons) {
  Island* island = GetIsland(key);
  return island != nullptr && island->polygons.RemoveAll(polygons);
}

Int32 IslandMgr::MergeIslands(const Int32List& keys) {
  // The target is the first island of the largest count (ties go to the earlier key).
  Int32 target = 0;
  Int32 targetCount = 0;
  for (Int32 key : keys) {
    const Island* island = GetIsland(key);
    if (island != nullptr && island->polygons.GetCount() > targetCount) {
      target = key;
      targetCount = island->polygons.GetCount();
    }
  }
  if (target == 0) return 0;

  for (Int32 key : keys) {
    if (key == target) continue;
    islandsChanged_ = true;
    Island* island = GetIsland(key);
    if (island == nullptr) {
      host::Print("NULLPTR - IslandMgr::MergeIslands (key " + std::to_string(key) + ")");
      continue;
    }
    // Look the target up each time: removing an island moves the ones after it.
    Island& into = islands_[static_cast<std::size_t>(FindIsland(target))];
    into.polygons.AddAll(island->polygons);
    AssignPolygons(island->polygons, target);
    RemoveIsland(key);
  }
  return target;
}

void IslandMgr::SplitIsland(Int32 key, const Int32List& partA, const Int32List& partB) {
  const Int32List& leaving = partA.GetCount() > partB.GetCount() ? partB : partA;
  Int32List polygons;
  polygons.AddAll(leaving);  // leaving may be the island's own list
  if (Island* island = GetIsland(key)) island->polygons.RemoveAll(polygons);
  AddIsland(std::move(polygons));
  islandsChanged_ = true;
}

void IslandMgr::SortIslands() {
  std::vector<Int32> movedFrom = SortLists();
  // Point the polygons of every list that changed position at their new key.
  for (std::size_t i = 0; i < movedFrom.size(); ++i) {
    if (movedFrom[i] != islands_[i].islandKey) AssignPolygons(islands_[i].polygons, islands_[i].islandKey);
  }
}

std::vector<Int32> IslandMgr::SortLists() {
  // A stable sort by count, largest first, gives the order a stable bubble sort would; it exchanges
  // something exactly when some island is smaller than the one after it.
  bool ordered = true;
  for (std::size_t j = 0; j + 1 < islands_.size(); ++j) {
    if (islands_[j].polygons.GetCount() < islands_[j + 1].polygons.GetCount()) {
      ordered = false;
      break;
    }
  }
  if (ordered) return {};

  std::vector<Int32> keys;
  keys.reserve(islands_.size());
  for (const Island& island : islands_) keys.push_back(island.islandKey);
  std::stable_sort(islands_.begin(), islands_.end(),
                   [](const Island& a, const Island& b) { return a.polygons.GetCount() > b.polygons.GetCount(); });
  // Every key stays at its position, so the key index holds.
  std::vector<Int32> movedFrom(islands_.size());
  for (std::size_t i = 0; i < islands_.size(); ++i) {
    movedFrom[i] = islands_[i].islandKey;
    islands_[i].islandKey = keys[i];
  }
  islandsChanged_ = true;
  return movedFrom;
}

Int32 IslandMgr::GetIslandKeyAt(Int32 index) const {
  if (index < 0 || index >= GetIslandCount()) return 0;
  return islands_[static_cast<std::size_t>(index)].islandKey;
}

Int32 IslandMgr::GetIslandKeyOfPolygon(Int32 polygon) const {
  auto it = polygonIslands_.find(polygon);
  return it == polygonIslands_.end() ? 0 : it->second;
}

void IslandMgr::AddSeams(const std::vector<SeamEdgeRecord>& records) {
  bool added = false;
  for (const SeamEdgeRecord& r : records) added |= seams_.Add(r.edge);
  if (added) seamsChanged_ = true;
}

void IslandMgr::RemoveSeams(const std::vector<SeamEdgeRecord>& records) {
  bool removed = false;
  for (const SeamEdgeRecord& r : records) removed |= seams_.Remove(r.edge);
  if (removed) seamsChanged_ = true;
}

void IslandMgr::Clear() {
  seams_.Clear();
  islands_.clear();
  ForgetKeyIndex();
  polygonIslands_.clear();
}

void IslandMgr::ResetToSingleIsland() {
  Clear();
  if (const host::PolygonObject* polygonObject = GetPolygonObject()) {
    std::vector<Int32> all(static_cast<std::size_t>(polygonObject->GetPolygonCount()));
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<Int32>(i);
    AddIsland(Int32List(std::move(all)));
  }
  seamsChanged_ = true;
  islandsChanged_ = true;
}

Int32List IslandMgr::CollectConnectedPolygons(Int32 start) const {
  const host::PolygonObject* polygonObject = GetPolygonObject();
  if (polygonObject == nullptr || start < 0 || start >= polygonObject->GetPolygonCount()) return Int32List();
  // A Neighbor that cannot be built has no records: the region is the start polygon alone.
  host::Neighbor neighbor;
  neighbor.Init(polygonObject->GetPointCount(), polygonObject->GetPolygonR(), polygonObject->GetPolygonCount());
  return CollectConnected(start, *polygonObject, neighbor);
}

Int32List IslandMgr::CollectConnectedPolygons(Int32 start, const host::Neighbor& neighbor) const {
  const host::PolygonObject* polygonObject = GetPolygonObject();
  if (polygonObject == nullptr || start < 0 || start >= polygonObject->GetPolygonCount()) return Int32List();
  return CollectConnected(start, *polygonObject, neighbor);
}

Int32List IslandMgr::CollectConnected(Int32 start, const host::PolygonObject& polygonObject,
                                      const host::Neighbor& neighbor) const {
  // A bit per polygon is a few microseconds to clear even for a million polygons, and cheaper to
  // test than a growing hash set; the region's list is built once, at its final size.
  Int32 polygonCount = polygonObject.GetPolygonCount();
  std::vector<bool> reached(static_cast<std::size_t>(polygonCount), false);
  std::vector<Int32> queue;
  Flood(
      start, polygonObject.GetPolygonR(), polygonCount, neighbor, [this](Int32 edge) { return seams_.Contains(edge); },
      [&reached](Int32 p) {
        if (reached[static_cast<std::size_t>(p)]) return false;
        reached[static_cast<std::size_t>(p)] = true;
        return true;
      },
      queue);
  return Int32List(std::move(queue));
}

void IslandMgr::BuildIslands() {
  islands_.clear();
  ForgetKeyIndex();
  const host::PolygonObject* polygonObject = GetPolygonObject();
  if (polygonObject != nullptr && polygonObject->GetPolygonCount() > 0) {
    const host::Polygon* polygons = polygonObject->GetPolygonR();
    Int32 polygonCount = polygonObject->GetPolygonCount();
    host::Neighbor neighbor;  // one for the whole rebuild
    neighbor.Init(polygonObject->GetPointCount(), polygons, polygonCount);

    // Neighbor edge numbers are dense, so the seam set becomes a bitmap for the walk.
    std::vector<bool> seamEdge(static_cast<std::size_t>(neighbor.GetEdgeCount()), false);
    for (Int32 e : seams_) {
      if (e >= 0 && e < neighbor.GetEdgeCount()) seamEdge[static_cast<std::size_t>(e)] = true;
    }
    auto isSeam = [&seamEdge](Int32 e) {
      return e >= 0 && static_cast<std::size_t>(e) < seamEdge.size() && seamEdge[static_cast<std::size_t>(e)];
    };

    // Adjacency is symmetric, so a region never reaches a polygon of an earlier region: one marker
    // array serves both as the walk's visited set and as "not yet in an island".
    std::vector<bool> assigned(static_cast<std::size_t>(polygonCount), false);
    auto reach = [&assigned](Int32 p) {
      if (assigned[static_cast<std::size_t>(p)]) return false;
      assigned[static_cast<std::size_t>(p)] = true;
      return true;
    };
    ReserveEntries(polygonIslands_, static_cast<std::size_t>(polygonCount));
    std::vector<Int32> queue;
    Int32 start = 0;
    while (true) {
      while (start < polygonCount && assigned[static_cast<std::size_t>(start)]) ++start;
      if (start == polygonCount) break;
      Flood(start, polygons, polygonCount, neighbor, isSeam, reach, queue);
      Int32List region(std::move(queue));
      queue = std::vector<Int32>();
      // islands_ was emptied and has keys 1 .. size: the smallest free key is the next one.
      AppendIsland(Island(GetIslandCount() + 1, std::move(region)));
    }
  }
  // Map the polygons once, to the keys they have after sorting.
  SortLists();
  for (const Island& island : islands_) AssignPolygons(island.polygons, island.islandKey);
  islandsChanged_ = true;
}

bool IslandMgr::LoadFromContainer(const host::DataContainer* container) {
  seams_.Clear();
  islands_.clear();
  ForgetKeyIndex();
  if (container == nullptr) return false;

  Int32 seamCount = container->GetInt32(1, 0);
  const host::DataContainer* seamData = container->GetContainer(2);
  if (seamCount > 0 && seamData != nullptr) seams_ = Int32List::FromContainer(*seamData, seamCount);

  const Int32 n = container->GetInt32(3, 0);
  const host::DataContainer* list = container->GetContainer(4);
  if (n >= 1 && list != nullptr) {
    const host::PolygonObject* polygonObject = GetPolygonObject();
    Int32 polygonLimit = polygonObject != nullptr ? polygonObject->GetPolygonCount() : -1;

    // Entry ids in island order. A stored number beyond the entries held is not walked id by id:
    // only the ids present below it are read.
    std::vector<Int32> ids;
    if (n <= list->GetCount()) {
      ids.resize(static_cast<std::size_t>(n));
      for (Int32 i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i;
    } else {
      for (const host::DataEntry& e : *list) {
        if (e.GetId() >= 0 && e.GetId() < n) ids.push_back(e.GetId());
      }
      std::sort(ids.begin(), ids.end());
    }

    Int32List keys;
    islands_.reserve(ids.size());
    if (polygonLimit > 0) ReserveEntries(polygonIslands_, static_cast<std::size_t>(polygonLimit));
    for (Int32 id : ids) {
      const host::DataContainer* entry = list->GetContainer(id);
      if (entry == nullptr) continue;
      Island island = Island::FromEntry(*entry, polygonLimit);
      if (island.islandKey <= 0 || !keys.Add(island.islandKey)) continue;
      AssignPolygons(island.polygons, island.islandKey);
      AppendIsland(std::move(island));
    }
  }
  return n != 0 && list != nullptr;
}

bool IslandMgr::LoadFromTag() {
  if (object_ == nullptr) return false;
  host::BaseTag* tag = object_->GetFirstTag(kSeamTagId);
  if (tag == nullptr) return false;
  const host::DataContainer* data = tag->GetDataInstance().GetContainer(kTagIslandData);
  if (data == nullptr) return false;
  LoadFromContainer(data);
  return true;
}

void IslandMgr::SaveToContainer(host::DataContainer* container) const {
  if (container == nullptr) return;
  if (seamsChanged_) {
    container->SetInt32(1, seams_.GetCount());
    container->SetContainer(2, seams_.ToContainer());
  }
  if (islandsChanged_) {
    Int32 n = GetIslandCount();
    container->SetInt32(3, n);
    // Replace the old list before building the new one, so the two are never held at once.
    host::DataContainer& list = container->SetContainer(4, host::DataContainer());
    list.Reserve(n);
    for (Int32 i = 0; i < n; ++i) list.SetContainer(i, islands_[static_cast<std::size_t>(i)].ToEntry());
  }
}

void IslandMgr::SaveToTag() const {
  if (object_ == nullptr) return;
  host::BaseTag* tag = object_->GetFirstTag(kSeamTagId);
  if (tag == nullptr) return;
  host::DataContainer& data = tag->GetDataInstance();
  host::DataContainer* islandData = data.GetContainer(kTagIslandData);
  if (islandData == nullptr) islandData = &data.SetContainer(kTagIslandData, host::DataContainer());
  SaveToContainer(islandData);
}

}  // namespace plenvora
