/*
 * Lays out the UVs of one polygon object in stages: a flat projection along z, one host relax call
 * per island, then a host packing call over a whole UV set. Init supplies the document, object and
 * settings that the stages read, so it runs first. Relax writes its projection straight into the
 * UVW tag before it fetches a UV set; the host commands then work on a set's arrays, and CopyBack
 * carries those into the tag before the set is released. Realign gets its set from the caller. On
 * destruction, changed UVs of the active object are announced by a special event.
 */
#include "source/unwrapuv.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "host/core/selection.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "host/uv/uvset.h"
#include "source/plenvoraids.h"

namespace plenvora {
namespace {

using host::Float;
using host::Int32;

constexpr Int32 kRelaxIterationCount = 10;
constexpr Float kBoundsSentinel = 100000.0;

bool IsUvMode(Int32 mode) {
  return mode == host::kModePoints || mode == host::kModeEdges || mode == host::kModePolygons ||
         mode == host::kModeUvPoints || mode == host::kModeUvPolygons;
}

host::UvwTag* FirstUvwTag(host::BaseObject* object) {
  return object != nullptr ? host::ToUvwTag(object->GetFirstTag(host::kTagUvw)) : nullptr;
}

}  // namespace

// The cut edges go in as a bare pointer, so the selection has to outlive every command call made
// with this container. Relax passes the object's own edge selection and uses one container for all
// islands.
host::DataContainer MakeRelaxCommandSettings(const UnwrapSettings& settings, const host::Selection* cutEdges) {
  host::DataContainer container;
  container.SetBool(host::kRelaxCut, true);
  // The command only reads the cut edges.
  container.SetPointer(host::kRelaxCutEdges, const_cast<host::Selection*>(cutEdges));
  container.SetBool(host::kRelaxPinNeighbors, false);
  container.SetBool(host::kRelaxPinBorder, false);
  container.SetInt32(host::kRelaxMethod, settings.relaxMethod);
  container.SetInt32(host::kRelaxIterations, settings.relaxIterations);
  return container;
}

host::DataContainer MakeRealignCommandSettings(const UnwrapSettings& settings) {
  host::DataContainer container;
  container.SetBool(host::kRealignPreserveOrientation, false);
  container.SetBool(host::kRealignStretchToFit, settings.stretchToFit);
  container.SetFloat(host::kRealignEffort, 0.5);
  container.SetInt32(host::kRealignPacker, 0);
  container.SetFloat(host::kRealignSpacing, settings.islandSpacing);
  container.SetBool(host::kRealignEqualize, settings.equalizeIslands);
  container.SetBool(host::kRealignAllowQuarterTurns, true);
  return container;
}

// The object is compared by address and not dereferenced here. UVViewDialog repaints on this
// event, which is posted after the stages have written their UVs.
UnwrapUV::~UnwrapUV() {
  if (uvChanged == 0 || object == nullptr) return;
  host::Document* active = host::GetActiveDocument();
  if (active != nullptr && active->GetActiveObject() == object) host::SpecialEventAdd(kPluginChangeEvent, 0, 0);
}

void UnwrapUV::Init(host::Document* doc, host::BaseObject* obj, const host::DataContainer* tagData, bool force) {
  document = doc;
  object = obj;
  LoadSettings(tagData);
  // Loading overwrites relaxEnabled with the tag's value, so force has to be applied after it.
  if (force) settings.relaxEnabled = true;
}

void UnwrapUV::LoadSettings(const host::DataContainer* tagData) {
  if (tagData == nullptr) return;
  settings.relaxEnabled = tagData->GetBool(kTagRelaxEnabled, false);
  settings.relaxMethod = tagData->GetInt32(kTagRelaxMethod, 0);
  settings.relaxIterations = kRelaxIterationCount;
  settings.stretchToFit = tagData->GetBool(kTagStretchToFit, false);
  settings.equalizeIslands = tagData->GetBool(kTagEqualizeIslands, false);
  settings.islandSpacing = tagData->GetFloat(kTagIslandSpacing, 0.0);
}

void UnwrapUV::Relax(const IslandPolygonLists& islands) {
  if (object == nullptr || document == nullptr || !settings.relaxEnabled) return;
  if (!IsUvMode(document->GetMode())) return;
  // PreProject uses the tag and the polygon object without a check of its own, so both are tested
  // before it runs.
  if (FirstUvwTag(object) == nullptr || host::ToPolygonObject(object) == nullptr) return;

  PreProject(islands);

  std::unique_ptr<host::UvSet> uvSet = host::FetchUvSet(document, host::kUvSetAll);
  // The projection is already in the tag at this point, so the UVs count as changed even though no
  // relaxing follows.
  if (uvSet == nullptr) {
    uvChanged = 1;
    return;
  }
  // The island selection is the one allocation the host stage needs; without it the pre-projected
  // UVs stay and nothing counts as changed.
  std::unique_ptr<host::Selection> islandSelection(new (std::nothrow) host::Selection());
  if (islandSelection == nullptr) return;

  const Int32 mode = document->GetMode();
  host::PolygonObject* polygonObject = host::ToPolygonObject(object);
  const host::DataContainer relaxSettings = MakeRelaxCommandSettings(settings, &polygonObject->GetEdgeSelection());

  for (const std::vector<Int32>& island : islands) {
    // One selection object serves all islands; without clearing it, a call would also cover the
    // islands before it. A failed call is printed and the loop goes on to the next island.
    islandSelection->DeselectAll();
    for (Int32 polygon : island) islandSelection->Select(polygon);
    bool ok = host::CallUVCommand(uvSet->GetPoints(), uvSet->GetPointCount(), uvSet->GetPolygons(),
                                  uvSet->GetPolygonCount(), uvSet->GetUvw(), islandSelection.get(),
                                  uvSet->GetPointSelection(), uvSet->GetObject(), mode, host::kUvCommandRelax,
                                  relaxSettings);
    if (!ok) host::Print("Failed CallUVCommand for Relax");
  }
  islandSelection->DeselectAll();
  islandSelection.reset();

  CopyBack(*uvSet);
  host::ReleaseUvSet(std::move(uvSet));
  uvChanged = 1;
}

void UnwrapUV::PreProject(const IslandPolygonLists& islands) {
  const host::PolygonObject* polygonObject = host::ToPolygonObject(object);
  host::UvwTag* tag = FirstUvwTag(object);
  const host::Vector* points = polygonObject->GetPointR();
  const Int32 pointCount = polygonObject->GetPointCount();
  const host::Polygon* polygons = polygonObject->GetPolygonR();
  const Int32 polygonCount = polygonObject->GetPolygonCount();

  // Bounds over every point of the object; the sentinels decide for objects beyond them.
  Float minX = kBoundsSentinel, minY = kBoundsSentinel;
  Float maxX = -kBoundsSentinel, maxY = -kBoundsSentinel;
  for (Int32 i = 0; i < pointCount; ++i) {
    minX = std::min(minX, points[i].x);
    maxX = std::max(maxX, points[i].x);
    minY = std::min(minY, points[i].y);
    maxY = std::max(maxY, points[i].y);
  }
  // Example: x from 2 to 6 gives width 4, centreX 4 and scaleX 0.25, so x = 2 lands at u = 0 and x
  // = 6 at u = 1. Each axis is scaled on its own, so a box of 4 by 1 is stretched to the full
  // square.
  const Float width = std::abs(maxX - minX);
  const Float height = std::abs(maxY - minY);
  const Float centreX = minX + width * 0.5;
  const Float centreY = minY + height * 0.5;
  // A flat axis has no extent to divide by; scale 0 puts its corners at 0.5.
  const Float scaleX = width != 0.0 ? 1.0 / width : 0.0;
  const Float scaleY = height != 0.0 ? 1.0 / height : 0.0;

  for (const std::vector<Int32>& island : islands) {
    for (Int32 p : island) {
      if (p < 0 || p >= polygonCount) continue;  // stored islands may be older than the mesh
      const host::Polygon& polygon = polygons[p];
      // The record is read first so that a triangle, which sets three corners, keeps its fourth as
      // it was.
      host::UvwRecord record = tag->Get(p);
      const int corners = polygon.IsTriangle() ? 3 : 4;
      for (int k = 0; k < corners; ++k) {
        const host::Vector& point = points[polygon[k]];
        record[k].x = (point.x - centreX) * scaleX + 0.5;
        // v runs against y: the highest point gets v = 0 and the lowest v = 1.
        record[k].y = 0.5 - (point.y - centreY) * scaleY;
      }
      tag->Set(p, record);
    }
  }
}

// Takes over the set and releases it after the copy, even when the command fails; a null set
// leaves the tag as it is.
void UnwrapUV::Realign(std::unique_ptr<host::UvSet> uvSet) {
  if (uvSet == nullptr) return;
  const Int32 mode = document != nullptr ? document->GetMode() : 0;
  {
    const host::DataContainer realignSettings = MakeRealignCommandSettings(settings);
    bool ok = host::CallUVCommand(uvSet->GetPoints(), uvSet->GetPointCount(), uvSet->GetPolygons(),
                                  uvSet->GetPolygonCount(), uvSet->GetUvw(), uvSet->GetPolygonSelection(),
                                  uvSet->GetPointSelection(), uvSet->GetObject(), mode, host::kUvCommandRealign,
                                  realignSettings);
    if (!ok) host::Print("Failed CallUVCommand for Realign");
  }
  CopyBack(*uvSet);
  host::ReleaseUvSet(std::move(uvSet));
}

// The tag's entry count bounds the copy; so does the set's array, which holds one record per
// polygon, so a tag longer than the polygon count never reads past it.
void UnwrapUV::CopyBack(const host::UvSet& uvSet) {
  host::UvwTag* tag = FirstUvwTag(object);
  const host::UvwRecord* uvw = uvSet.GetUvw();
  if (tag == nullptr || uvw == nullptr) return;
  const Int32 count = std::min(tag->GetDataCount(), uvSet.GetPolygonCount());
  for (Int32 i = 0; i < count; ++i) tag->Set(i, uvw[i]);
  object->Notify(host::kNotifyDataChanged);
}

}  // namespace plenvora
