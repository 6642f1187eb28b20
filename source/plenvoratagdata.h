// The seam tag: the unwrap settings of one polygon object, its islands (island data container, id 2
// of the tag's data container) and the three operations that turn the object's seams (its edge
// selection) into islands and the islands into UVs.
#pragma once

#include <memory>
#include <vector>

#include "host/core/neighbor.h"
#include "host/core/types.h"
#include "host/scene/plugins.h"
#include "source/island.h"
#include "source/islandmgr.h"

namespace host {
class BaseTag;
}

namespace plenvora {

// Icons the tag shows: on with its object inactive, on with its object active, off.
inline constexpr Int32 kTagIconInactive = 10101010;
inline constexpr Int32 kTagIconActive = 10101011;
inline constexpr Int32 kTagIconDisabled = 10101012;

class PlenvoraTag : public host::TagData {
 public:
  // The allocator the tag registers: one data object per seam tag.
  static std::unique_ptr<host::NodeData> Alloc();

  ~PlenvoraTag() override;

  // Writes the default parameters: 2000, 2001, 2011 on, 2021 and 2031 0, 2043 off, 2044 on, 2045 0.02.
  bool Init(host::BaseNode* node) override;
  void Free(host::BaseNode* node) override;
  // Undo and redo post the plug-in change event; the icon request gets the icon of the tag's state;
  // the unwrap button runs RunUnwrapCommand. Every message then goes to the host's default handling.
  bool Message(host::BaseNode* node, Int32 type, void* data) override;
  // Parameter 2021 is always disabled.
  bool GetDEnabling(host::BaseNode* node, const host::DescId& id, const host::DataContainer* value, Int32 flags,
                    const host::DataContainer* itemDescription) override;

  // The incremental update after the object's edge selection changed: removed seams merge the
  // islands they separated, added seams split off the smaller part of every island they cut apart;
  // the islands are saved and only the changed ones unwrapped. Nothing while parameter 2000 is off.
  // added, removed  edge indices 4 x polygon + side, ascending; indices of missing polygons are passed over
  void UpdateSeams(const std::vector<Int32>& added, const std::vector<Int32>& removed);
  // Rebuilds seams and islands from the object's edge selection, unwraps every island when there is
  // more than one, and saves them. Nothing unless the tag sits on a polygon object in a document.
  void FullUpdate();
  // Unwraps every stored island with relaxing on, as one undo step; the islands stay as stored.
  void RunUnwrapCommand();
  // Replaces the object's edge selection by suggested seams (one undo step), as the parameters
  // 2051 to 2054 ask, stores what the suggestion found in 2055 and rebuilds the islands.
  void SuggestSeamsCommand();

 private:
  host::BaseTag* GetTag() const;
};

// One seam edge record per edge index, in list order: the points of corners side and side + 1 of
// the edge's polygon and the Neighbor edge number of that side. Edge indices whose polygon lies
// outside the Neighbor's polygons are passed over.
// polygons  the array the Neighbor was built over
std::vector<SeamEdgeRecord> MakeSeamEdgeRecords(const host::Polygon* polygons, const host::Neighbor& neighbor,
                                                const std::vector<Int32>& edges);

// The regions on both sides of the records' edges under the manager's current seams, each collected
// once, and for each region in order the distinct island keys of its polygons in polygon order
// (0 for a polygon in no island).
// neighbor  built over the manager's object
std::vector<Int32List> CollectMergeGroups(const host::Neighbor& neighbor, const IslandMgr& mgr,
                                          const std::vector<SeamEdgeRecord>& records);

}  // namespace plenvora
