/*
 * Turns a polygon object's edge selection into stored islands and the islands into UVs. Each
 * operation works on a fresh island manager: the incremental update and the unwrap button load it
 * from the tag, while the full update fills it from the selection. Edge indices first become seam
 * records, the islands are then merged, split or rebuilt, and their polygon lists go through one
 * common unwrap run. A seam suggestion only replaces the edge selection and leaves the rest to the
 * full update. The tag's data object holds no island state between calls, so a changed manager has
 * to be saved to the tag's container before it goes.
 */
#include "source/plenvoratagdata.h"

#include <new>
#include <utility>

#include "host/core/selection.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "host/uv/uvset.h"
#include "source/autoseams.h"
#include "source/plenvoraids.h"
#include "source/unwrapuv.h"

namespace plenvora {
namespace {

// How the three operations differ in their unwrap run.
enum class RunKind { kUpdateSeams, kFullUpdate, kUnwrapCommand };

// Island polygon lists for the keys, each in its island's list order.
IslandPolygonLists ListsForKeys(IslandMgr& mgr, const Int32List& keys) {
  IslandPolygonLists lists;
  lists.reserve(keys.GetSize());
  for (Int32 key : keys) lists.push_back(mgr.GetIslandPolygons(key).ToVector());
  return lists;
}

// Island polygon lists for every island, in array order.
IslandPolygonLists ListsForAll(IslandMgr& mgr) {
  IslandPolygonLists lists;
  lists.reserve(static_cast<std::size_t>(mgr.GetIslandCount()));
  for (Int32 i = 0; i < mgr.GetIslandCount(); ++i)
    lists.push_back(mgr.GetIslandPolygons(mgr.GetIslandKeyAt(i)).ToVector());
  return lists;
}

// The unwrap run shared by the three operations. The host's UV set belongs to the active object,
// so every run makes the tag's object active for its duration and restores the previous one
// afterwards (the seam update too: run on another object it would read that object's UVs); the
// command's manager goes before its undo step closes.
void RunUnwrap(RunKind kind, host::BaseTag& tag, host::Document& doc, host::BaseObject& obj,
               std::unique_ptr<IslandMgr>& mgr, IslandPolygonLists lists) {
  UnwrapUV engine;
  engine.Init(&doc, &obj, &tag.GetDataInstance(), kind == RunKind::kUnwrapCommand);

  const bool switchActive = doc.GetActiveObject() != &obj;
  host::BaseObject* previous = doc.GetActiveObject();
  if (switchActive) doc.SetActiveObject(&obj);

  if (kind == RunKind::kUnwrapCommand) {
    doc.StartUndo();
    // The undo entry has to be recorded before Relax changes anything, or undo would restore the
    // new state. The two update runs open no undo step here.
    doc.AddUndo(host::kUndoChange, &obj);
  }
  engine.Relax(lists);
  // Without a UV set only the realign step is skipped; the undo step is still closed and the
  // active object restored. The set's ownership passes to the engine.
  if (std::unique_ptr<host::UvSet> uvSet = host::FetchUvSet(&doc, host::kUvSetAll)) engine.Realign(std::move(uvSet));
  if (kind == RunKind::kUnwrapCommand) {
    // Empties the caller's pointer, which is taken by reference: after an unwrap command run the
    // caller must not use its manager again. The other two kinds leave it intact, and FullUpdate
    // still saves from it.
    mgr.reset();
    doc.EndUndo();
  }

  if (switchActive) doc.SetActiveObject(previous);
}

}  // namespace

std::unique_ptr<host::NodeData> PlenvoraTag::Alloc() {
  return std::unique_ptr<host::NodeData>(new (std::nothrow) PlenvoraTag());
}

PlenvoraTag::~PlenvoraTag() = default;

bool PlenvoraTag::Init(host::BaseNode* node) {
  if (node == nullptr) return false;
  host::DataContainer& data = node->GetDataInstance();
  // The seam suggestion's parameters get no value here; SuggestSeamsCommand supplies the fallback
  // for each of them when it reads them.
  data.SetBool(kTagEnabled, true);
  data.SetBool(kTagShowIslands, true);
  data.SetBool(kTagRelaxEnabled, true);
  data.SetInt32(kTagReserved, 0);
  data.SetInt32(kTagRelaxMethod, 0);
  data.SetBool(kTagStretchToFit, false);
  data.SetBool(kTagEqualizeIslands, true);
  data.SetFloat(kTagIslandSpacing, 0.02);
  return true;
}

void PlenvoraTag::Free(host::BaseNode*) {}

bool PlenvoraTag::Message(host::BaseNode* node, Int32 type, void* data) {
  if (node != nullptr && data != nullptr) {
    if (type == host::kMsgDocumentInfo) {
      const Int32 subType = static_cast<const host::DocumentInfoData*>(data)->type;
      if (subType == host::kDocumentInfoUndo || subType == host::kDocumentInfoRedo)
        host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
    } else if (type == host::kMsgCustomIcon) {
      auto* request = static_cast<host::CustomIconData*>(data);
      if (request->icon != nullptr) {
        // Stays the disabled icon unless the tag is switched on. An enabled tag without a document
        // or object counts as inactive.
        Int32 icon = kTagIconDisabled;
        if (node->GetParameterBool(kTagEnabled, false)) {
          host::BaseTag* tag = GetTag();
          host::Document* doc = tag != nullptr ? tag->GetDocument() : nullptr;
          host::BaseObject* obj = tag != nullptr ? tag->GetObject() : nullptr;
          const bool active = doc != nullptr && obj != nullptr && doc->GetActiveObject() == obj;
          icon = active ? kTagIconActive : kTagIconInactive;
        }
        host::FillIconData(icon, *request->icon);
        request->filled = true;
      }
    } else if (type == host::kMsgDescriptionCommand) {
      const Int32 button = static_cast<const host::DescriptionCommandData*>(data)->id[0];
      if (button == kTagUnwrap) RunUnwrapCommand();
      if (button == kTagSuggestSeams) SuggestSeamsCommand();
    }
  }
  return host::TagData::Message(node, type, data);
}

bool PlenvoraTag::GetDEnabling(host::BaseNode* node, const host::DescId& id, const host::DataContainer* value,
                               Int32 flags, const host::DataContainer* itemDescription) {
  if (node == nullptr || id[0] == kTagReserved) return false;
  return host::TagData::GetDEnabling(node, id, value, flags, itemDescription);
}

host::BaseTag* PlenvoraTag::GetTag() const {
  // Null when the node is not a tag, so callers test the result before using it.
  return dynamic_cast<host::BaseTag*>(Get());
}

std::vector<SeamEdgeRecord> MakeSeamEdgeRecords(const host::Polygon* polygons, const host::Neighbor& neighbor,
                                                const std::vector<Int32>& edges) {
  std::vector<SeamEdgeRecord> records;
  if (polygons == nullptr) return records;
  records.reserve(edges.size());
  for (Int32 e : edges) {
    // A negative index would give a negative remainder and so an invalid corner, hence the test
    // before the split into polygon and side.
    if (e < 0) continue;
    const Int32 side = e % 4;
    const Int32 p = (e - side) / 4;
    // A selection may hold edges of polygons the object no longer has.
    const host::PolyInfo* info = p < neighbor.GetPolygonCount() ? neighbor.GetPolyInfo(p) : nullptr;
    if (info == nullptr) continue;
    const host::Polygon& poly = polygons[p];
    // Edge 14 is side 2 of polygon 3 and joins its corners 2 and 3; edge 15 is side 3, where the
    // modulo wraps the second corner round to 0.
    records.push_back({poly[side], poly[(side + 1) % 4], info->edge[side]});
  }
  return records;
}

std::vector<Int32List> CollectMergeGroups(const host::Neighbor& neighbor, const IslandMgr& mgr,
                                          const std::vector<SeamEdgeRecord>& records) {
  std::vector<Int32List> regions;
  // Linear search over the regions found so far. It sees regions added later because the list is
  // captured by reference, which keeps two records bordering the same region from collecting it
  // twice.
  auto covered = [&](Int32 polygon) {
    for (const Int32List& region : regions)
      if (region.Contains(polygon)) return true;
    return false;
  };
  for (const SeamEdgeRecord& record : records) {
    // Both start at -1, and a side still negative after the lookup has no polygon, as on a border
    // edge; it is passed over.
    Int32 sides[2] = {-1, -1};
    neighbor.GetEdgePolys(record.firstPoint, record.secondPoint, &sides[0], &sides[1]);
    for (Int32 polygon : sides) {
      if (polygon < 0 || covered(polygon)) continue;
      regions.push_back(mgr.CollectConnectedPolygons(polygon, neighbor));
    }
  }

  std::vector<Int32List> groups;
  groups.reserve(regions.size());
  for (const Int32List& region : regions) {
    Int32List keys;
    // A region can span several old islands once a seam between them is gone: polygons with the
    // keys 3, 3, 5, 3 give the group 3, 5, which the caller merges.
    for (Int32 polygon : region) keys.Add(mgr.GetIslandKeyOfPolygon(polygon));
    groups.push_back(std::move(keys));
  }
  return groups;
}

// Removed seams are handled before added ones, so splitting starts from islands that are already
// merged. The keys of all islands touched are gathered on the way and decide which polygon lists
// are unwrapped at the end.
void PlenvoraTag::UpdateSeams(const std::vector<Int32>& added, const std::vector<Int32>& removed) {
  host::BaseTag* tag = GetTag();
  if (tag == nullptr || !tag->GetParameterBool(kTagEnabled, false)) return;
  host::Document* doc = tag->GetDocument();
  host::PolygonObject* obj = host::ToPolygonObject(tag->GetObject());
  if (doc == nullptr || obj == nullptr) return;
  host::Neighbor neighbor;
  if (!obj->InitNeighbor(neighbor)) return;

  auto mgr = std::make_unique<IslandMgr>(obj);
  mgr->LoadFromTag();
  Int32List changedIslands;

  if (!removed.empty()) {
    const std::vector<SeamEdgeRecord> records = MakeSeamEdgeRecords(obj->GetPolygonR(), neighbor, removed);
    // The seams must be gone from the manager before the merge groups are collected, since the
    // regions are bounded by its current seams.
    mgr->RemoveSeams(records);
    if (!mgr->GetSeams().IsEmpty()) {
      for (const Int32List& group : CollectMergeGroups(neighbor, *mgr, records)) {
        // A group with one key means the removed seam lay inside a single island: nothing is
        // merged, but the island is unwrapped again. Key 0 stands for polygons in no island and is
        // left out.
        const Int32 key = group.GetSize() == 1 ? *group.begin() : mgr->MergeIslands(group);
        if (key != 0) changedIslands.Add(key);
      }
    } else {
      // With no seam left there is nothing to divide the object, so the search for regions is
      // skipped. No key is recorded as changed in this branch.
      mgr->ResetToSingleIsland();
    }
  }

  if (!added.empty()) {
    mgr->AddSeams(MakeSeamEdgeRecords(obj->GetPolygonR(), neighbor, added));
    const Int32 polygonCount = obj->GetPolygonCount();
    // The trailing parentheses zero the array. An entry becomes 1 once its polygon's region has
    // been handled, so several new edges in one region cost a single pass.
    std::unique_ptr<Int32[]> visited(new (std::nothrow) Int32[static_cast<std::size_t>(polygonCount)]());
    if (visited == nullptr) return;
    for (Int32 e : added) {
      // Only the polygon that owns the edge is looked at; edges of missing polygons are passed over.
      const Int32 p = e / 4;
      if (e < 0 || p >= polygonCount || visited[p] != 0) continue;
      const Int32 key = mgr->GetIslandKeyOfPolygon(p);
      const Int32List& islandPolygons = mgr->GetIslandPolygons(key);
      Int32List region = mgr->CollectConnectedPolygons(p, neighbor);
      for (Int32 q : region) visited[q] = 1;
      // Only the counts tell whether the new seams cut the island apart.
      if (islandPolygons.GetCount() == region.GetCount()) {
        changedIslands.Add(key);
        continue;
      }
      // The full list has to be copied before the island is trimmed below, because islandPolygons
      // refers to the manager's own list.
      Int32List rest = islandPolygons;
      rest.RemoveAll(region);
      // The smaller part moves to a new island and the larger keeps the old key. From 10 polygons
      // with a region of 4, the region leaves; with a region of 7, the other 3 leave. On a tie the
      // region leaves.
      Int32List leaving = region.GetCount() <= rest.GetCount() ? std::move(region) : std::move(rest);
      // Trimming comes before AddIsland, which takes over the contents of the leaving list.
      if (Island* island = mgr->GetIsland(key)) island->polygons.RemoveAll(leaving);
      const Int32 newKey = mgr->AddIsland(std::move(leaving));
      mgr->SetIslandsChanged();
      changedIslands.Add(key);
      changedIslands.Add(newKey);
    }
  }

  if (mgr->IsChanged()) mgr->SaveToTag();
  IslandPolygonLists lists = ListsForKeys(*mgr, changedIslands);
  // Runs even when no island key was recorded; the list is then empty, but the realign step still
  // takes place.
  RunUnwrap(RunKind::kUpdateSeams, *tag, *doc, *obj, mgr, std::move(lists));
}

void PlenvoraTag::FullUpdate() {
  host::BaseTag* tag = GetTag();
  if (tag == nullptr) return;
  host::BaseObject* base = tag->GetObject();
  host::Document* doc = tag->GetDocument();
  if (base == nullptr || base->GetType() != host::kObjectPolygon || doc == nullptr) return;
  host::PolygonObject* obj = host::ToPolygonObject(base);

  // LoadFromTag is not called here, unlike in UpdateSeams: the stored islands are to be replaced,
  // not amended.
  auto mgr = std::make_unique<IslandMgr>(obj);
  const host::Selection& edges = obj->GetEdgeSelection();
  if (edges.IsEmpty()) {
    mgr->ResetToSingleIsland();
  } else {
    host::Neighbor neighbor;
    if (!obj->InitNeighbor(neighbor)) return;
    std::vector<Int32> seams;
    seams.reserve(static_cast<std::size_t>(edges.GetCount()));
    // One past the last valid edge index, 24 for 6 polygons. Segments ascend, so the first one
    // starting at or beyond it ends the scan, and a segment reaching across it is cut off.
    const Int32 edgeEnd = 4 * obj->GetPolygonCount();
    Int32 first = 0;
    Int32 last = 0;
    for (Int32 segment = 0; edges.GetSegment(segment, &first, &last) && first < edgeEnd; ++segment)
      for (Int32 e = first; e <= last && e < edgeEnd; ++e) seams.push_back(e);
    mgr->AddSeams(MakeSeamEdgeRecords(obj->GetPolygonR(), neighbor, seams));
    mgr->BuildIslands();
    // Seams that do not close around a part leave one island, for example a single cut edge on a
    // cube. The islands are then saved but the UVs stay as they are.
    if (mgr->GetIslandCount() > 1) RunUnwrap(RunKind::kFullUpdate, *tag, *doc, *obj, mgr, ListsForAll(*mgr));
  }
  if (mgr->IsChanged()) mgr->SaveToTag();
}

void PlenvoraTag::RunUnwrapCommand() {
  host::BaseTag* tag = GetTag();
  if (tag == nullptr) return;
  host::Document* doc = tag->GetDocument();
  host::BaseObject* obj = tag->GetObject();
  if (doc == nullptr || obj == nullptr) return;

  auto mgr = std::make_unique<IslandMgr>(obj);
  mgr->LoadFromTag();
  IslandPolygonLists lists = ListsForAll(*mgr);
  // The manager is gone when this returns. It was only read, so nothing needs saving.
  RunUnwrap(RunKind::kUnwrapCommand, *tag, *doc, *obj, mgr, std::move(lists));
}

void PlenvoraTag::SuggestSeamsCommand() {
  host::BaseTag* tag = GetTag();
  if (tag == nullptr) return;
  host::Document* doc = tag->GetDocument();
  host::PolygonObject* obj = host::ToPolygonObject(tag->GetObject());
  if (doc == nullptr || obj == nullptr) return;
  host::DataContainer& data = tag->GetDataInstance();

  AutoSeamOptions options;
  const Float bound = data.GetFloat(kTagMaxDistortion, options.maxAngleDistortion);
  // A bound below 1.0 is ignored and the default of the options stays in force: 0.5 has no effect,
  // 1.2 is taken.
  if (bound >= 1.0) options.maxAngleDistortion = bound;
  const Int32 symmetry = data.GetInt32(kTagSymmetry, -1);
  // The stored plane number is cast directly, so 0, 1 and 2 must match the enumerator values.
  // Anything else, including -1 for none, leaves the option at its default.
  if (symmetry >= 0 && symmetry <= 2) options.symmetry = static_cast<SeamSymmetry>(symmetry);
  options.relaxMethod = data.GetInt32(kTagRelaxMethod, 0);
  host::Selection neverCut;
  if (const host::DataContainer* edges = data.GetContainer(kTagNeverCut)) {
    for (const host::DataEntry& entry : *edges)
      if (entry.GetBool(false)) neverCut.Select(entry.GetId());
  }
  const host::Selection keep = data.GetBool(kTagSuggestComplete, false) ? obj->GetEdgeSelection() : host::Selection();
  const AutoSeamResult result = SuggestSeams(*obj, keep, neverCut, options);

  host::DataContainer summary;
  summary.SetInt32(kSuggestResultCharts, result.chartCount);
  summary.SetInt32(kSuggestResultNotDisc, result.notDiscCharts);
  summary.SetInt32(kSuggestResultOverBound, result.overBoundCharts);
  summary.SetFloat(kSuggestResultWorst, result.worstAngleDistortion);
  data.SetContainer(kTagSuggestResult, std::move(summary));

  doc->StartUndo();
  doc->AddUndo(host::kUndoSelection, obj);
  // Has to precede FullUpdate, which reads the seams back from the object's edge selection.
  obj->SetEdgeSelection(result.seams);
  doc->EndUndo();
  FullUpdate();
  host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
}

}  // namespace plenvora
