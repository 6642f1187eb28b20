// The unwrap engine: pre-projects islands of a polygon object into the unit UV square, relaxes each
// island with the host's Relax command cutting along the seams, and arranges all islands with the
// host's Realign command; every stage's result is written into the object's UVW tag.
// One engine serves one run: construct, Init, Relax, Realign, destroy.
#pragma once

#include <memory>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/types.h"

namespace host {
class BaseObject;
class Document;
class Selection;
class UvSet;
}  // namespace host

namespace plenvora {

// The options of one run, read from the seam tag's parameters.
struct UnwrapSettings {
  host::Bool relaxEnabled = false;    // Relax does nothing while false
  host::Int32 relaxMethod = 0;        // the host's relax method number
  host::Int32 relaxIterations = 0;    // iterations of the host's iterative relax methods; 10 once loaded
  host::Bool stretchToFit = false;    // Realign fills the square in u and v
  host::Bool equalizeIslands = false; // Realign gives every island the same UV-to-3D area ratio
  host::Float islandSpacing = 0.0;    // Realign's gap between islands, in UV units
};

// One island polygon list per island, polygon indices in the island's order.
using IslandPolygonLists = std::vector<std::vector<host::Int32>>;

// The settings container of one Relax command call: cut along cutEdges (the object's edge
// selection, edge indices 4 x polygon + side; only read), no pinned points, the run's method and
// iterations.
host::DataContainer MakeRelaxCommandSettings(const UnwrapSettings& settings, const host::Selection* cutEdges);
// The settings container of the Realign command call, from the run's stretch, spacing and
// equalize options.
host::DataContainer MakeRealignCommandSettings(const UnwrapSettings& settings);

class UnwrapUV {
 public:
  UnwrapUV() = default;
  UnwrapUV(const UnwrapUV&) = delete;
  UnwrapUV& operator=(const UnwrapUV&) = delete;
  // Posts the plug-in change event when the UVs changed and the object is the active object.
  virtual ~UnwrapUV();

  // Stores the document and object, loads the settings; force turns relaxing on afterwards.
  void Init(host::Document* doc, host::BaseObject* obj, const host::DataContainer* tagData, bool force);
  // Reads the settings from the seam tag's data container; nullptr leaves them untouched.
  void LoadSettings(const host::DataContainer* tagData);

  // Pre-projects and relaxes the islands; the result goes into the object's UVW tag.
  void Relax(const IslandPolygonLists& islands);
  // Packs the islands of the UV set into the unit square, copies the result into the object's UVW
  // tag and releases the set.
  void Realign(std::unique_ptr<host::UvSet> uvSet);

  bool HasChangedUvs() const { return uvChanged != 0; }
  const UnwrapSettings& GetSettings() const { return settings; }
  UnwrapSettings& GetSettings() { return settings; }

 private:
  void PreProject(const IslandPolygonLists& islands);
  void RelaxThroughHost(const IslandPolygonLists& islands);
  void CopyBack(const host::UvSet& uvSet);

  host::Int32 uvChanged = 0;
  host::Document* document = nullptr;
  host::BaseObject* object = nullptr;
  UnwrapSettings settings;
};

}  // namespace plenvora
