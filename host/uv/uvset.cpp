/*
 * Copies the active object's UV records and selections into a working set, and runs relax or
 * realign on plain arrays that a caller may take from such a set. The set holds the records by
 * value but reads points and polygons through the object, so the object must outlive it. The
 * command entry checks its arrays, turns the settings container into typed options and hands the
 * work to the relax or realign routine, which gets the caller's records to change. Results that
 * outlast a call are kept in the object's document.
 */
#include "host/uv/uvset.h"

#include <algorithm>

#include "host/core/progress.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "host/uv/meshview.h"
#include "host/uv/realign.h"
#include "host/uv/relax.h"

namespace host {

UvSet::UvSet(PolygonObject* object) : object_(object) {}
UvSet::~UvSet() = default;

const Vector* UvSet::GetPoints() const { return object_->GetPointR(); }
Int32 UvSet::GetPointCount() const { return object_->GetPointCount(); }
const Polygon* UvSet::GetPolygons() const { return object_->GetPolygonR(); }
Int32 UvSet::GetPolygonCount() const { return object_->GetPolygonCount(); }
BaseObject* UvSet::GetObject() const { return object_; }

// Any nonzero flags value fetches the same parts. An object without a UVW tag still yields a set,
// with its selections but no records.
std::unique_ptr<UvSet> FetchUvSet(Document* document, Int32 flags) {
  if (document == nullptr || flags == 0) return nullptr;
  PolygonObject* object = ToPolygonObject(document->GetActiveObject());
  if (object == nullptr) return nullptr;
  // The constructor is private and open to this friend function, which std::make_unique is not.
  std::unique_ptr<UvSet> set(new UvSet(object));
  if (UvwTag* tag = ToUvwTag(object->GetFirstTag(kTagUvw))) {
    set->hasUvw_ = true;
    set->uvw_.assign(static_cast<size_t>(object->GetPolygonCount()), UvwRecord{});
    // The smaller count bounds the copy on both sides: with 3 tag records and 5 polygons, records
    // 3 and 4 keep their initial value; with 7 records, the last two are dropped.
    Int32 n = std::min(tag->GetDataCount(), object->GetPolygonCount());
    std::copy(tag->GetDataR(), tag->GetDataR() + n, set->uvw_.begin());
  }
  set->polygonSelection_ = object->GetUvPolygonSelection();
  set->pointSelection_ = object->GetUvPointSelection();
  return set;
}

void ReleaseUvSet(std::unique_ptr<UvSet> set) { set.reset(); }

bool CallUVCommand(const Vector* points, Int32 pointCount, const Polygon* polygons, Int32 polygonCount,
                   UvwRecord* uvw, const Selection* polygonSelection, const Selection* /*pointSelection*/,
                   BaseObject* object, Int32 /*mode*/, Int32 command, const DataContainer& settings) {
  if (command != kUvCommandRelax && command != kUvCommandRealign) return false;
  if (uvw == nullptr || pointCount < 0 || polygonCount < 0) return false;
  // A null array is accepted when its count is zero.
  if ((pointCount > 0 && points == nullptr) || (polygonCount > 0 && polygons == nullptr)) return false;
  const MeshView mesh{points, pointCount, polygons, polygonCount};
  const Selection empty;
  const Selection& selected = polygonSelection != nullptr ? *polygonSelection : empty;

  if (command == kUvCommandRelax) {
    // Pieces count across the calls of one run (the plug-in relaxes island by island).
    if (const Progress now = GetProgress(); now.phase != kProgressRelaxing) SetProgressPhase(kProgressRelaxing);
    RelaxOptions options;
    // Each lookup passes the option's present value as the fallback, so a setting that is absent
    // leaves the default of RelaxOptions in force.
    options.method = settings.GetInt32(kRelaxMethod, options.method);
    options.iterations = settings.GetInt32(kRelaxIterations, options.iterations);
    options.cut = settings.GetBool(kRelaxCut, options.cut);
    // The container carries an untyped pointer, so the caller must have stored a Selection there
    // and keep it alive during the call.
    options.cutEdges = static_cast<const Selection*>(settings.GetPointer(kRelaxCutEdges, nullptr));
    options.pinBorder = settings.GetBool(kRelaxPinBorder, options.pinBorder);
    options.pinNeighbors = settings.GetBool(kRelaxPinNeighbors, options.pinNeighbors);
    // The pieces' records go to the object's document, for whoever drives the host to read.
    Document* document = object != nullptr ? object->GetDocument() : nullptr;
    return RelaxUvs(mesh, selected, options, uvw, document != nullptr ? &document->GetRelaxResults() : nullptr);
  }

  SetProgressPhase(kProgressPacking);
  RealignOptions options;
  options.preserveOrientation = settings.GetBool(kRealignPreserveOrientation, options.preserveOrientation);
  options.stretchToFit = settings.GetBool(kRealignStretchToFit, options.stretchToFit);
  options.spacing = settings.GetFloat(kRealignSpacing, options.spacing);
  options.equalize = settings.GetBool(kRealignEqualize, options.equalize);
  options.effort = settings.GetFloat(kRealignEffort, options.effort);
  options.packer = settings.GetInt32(kRealignPacker, options.packer);
  options.quarterTurns = settings.GetBool(kRealignAllowQuarterTurns, options.quarterTurns);
  Document* document = object != nullptr ? object->GetDocument() : nullptr;
  std::vector<UvwRecord>* last = nullptr;
  if (document != nullptr) {
    options.texelDensity = document->GetSettings().GetFloat(kDocumentTexelDensity, options.texelDensity);
    options.stackSimilar = document->GetSettings().GetBool(kDocumentStackSimilar, options.stackSimilar);
    // Keeping the layout, this Realign starts from the last one's and leaves its own for the next.
    if (document->GetSettings().GetBool(kDocumentKeepLayout, false)) {
      // A non-null document implies a non-null object here, since the document was obtained from
      // it.
      last = &document->GetLastLayout(object->GetIdentity());
      // A stored layout with another record count, such as an empty one, is not passed on.
      if (last->size() == static_cast<size_t>(polygonCount)) options.previousLayout = *last;
    }
  }
  RealignSummary summary;
  // Failure returns before the stored layout and stacked islands are replaced, so both keep what
  // they held before.
  if (!RealignUvs(mesh, selected, options, uvw, &summary)) return false;
  if (last != nullptr) last->assign(uvw, uvw + polygonCount);
  if (document != nullptr && object != nullptr) document->GetStackedIslands(object->GetIdentity()) = summary.stacked;
  return true;
}

}  // namespace host
