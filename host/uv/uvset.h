// The UV set: the host's working copy of the active object's UV data, and CallUVCommand, which runs
// the host's UV commands on such arrays. Changing the working copy changes nothing in the object's
// UVW tag until the caller copies the records back.
#pragma once

#include <memory>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/selection.h"
#include "host/core/types.h"

namespace host {

class BaseObject;
class Document;
class PolygonObject;

// Flag word of FetchUvSet; 0xFFFE asks for every part.
inline constexpr Int32 kUvSetAll = 0xFFFE;

// UV commands.
inline constexpr Int32 kUvCommandRealign = 10002;
inline constexpr Int32 kUvCommandRelax = 10003;

// Relax settings.
inline constexpr Int32 kRelaxPinBorder = 1010;     // Bool: keep border points fixed
inline constexpr Int32 kRelaxPinNeighbors = 1011;  // Bool: keep points shared with unselected polygons fixed
inline constexpr Int32 kRelaxCut = 1013;           // Bool: cut along the edges of kRelaxCutEdges
inline constexpr Int32 kRelaxIterations = 1014;    // Int32: iterations of the iterative methods
inline constexpr Int32 kRelaxCutEdges = 1022;      // pointer to a Selection of edge indices 4 x polygon + side
inline constexpr Int32 kRelaxMethod = 1024;        // Int32: 0 conformal, 1 as-rigid-as-possible, 2 symmetric Dirichlet

// Realign settings.
inline constexpr Int32 kRealignPreserveOrientation = 1000;  // Bool
inline constexpr Int32 kRealignStretchToFit = 1001;         // Bool
inline constexpr Int32 kRealignEffort = 1002;               // Float 0..1: packing effort (resolution of the search)
inline constexpr Int32 kRealignSpacing = 1003;              // Float: gap between islands and to the border
inline constexpr Int32 kRealignAllowQuarterTurns = 1006;    // Bool: islands may also turn by quarter turns
inline constexpr Int32 kRealignPacker = 1007;               // Int32: 0 islands' own shapes, 1 bounding rectangles
inline constexpr Int32 kRealignEqualize = 1008;             // Bool: same UV-to-3D area ratio for every island

// Document settings (Document::GetSettings) that Realign reads besides its command settings.
inline constexpr Int32 kDocumentTexelDensity = 20001;  // Float: UV units per 3D unit for every island; 0 = fill the square
inline constexpr Int32 kDocumentKeepLayout = 20002;    // Bool: islands unchanged since the last Realign keep their place
inline constexpr Int32 kDocumentStackSimilar = 20003;  // Bool: islands of one shape (mirror images too) are packed once, stacked

class UvSet {
 public:
  UvSet(const UvSet&) = delete;
  UvSet& operator=(const UvSet&) = delete;
  virtual ~UvSet();

  const Vector* GetPoints() const;
  Int32 GetPointCount() const;
  const Polygon* GetPolygons() const;
  Int32 GetPolygonCount() const;
  // One record per polygon, read from the UVW tag when fetched; nullptr without a UVW tag.
  UvwRecord* GetUvw() { return hasUvw_ ? uvw_.data() : nullptr; }
  const UvwRecord* GetUvw() const { return hasUvw_ ? uvw_.data() : nullptr; }
  const Selection* GetPolygonSelection() const { return &polygonSelection_; }
  const Selection* GetPointSelection() const { return &pointSelection_; }
  BaseObject* GetObject() const;

 private:
  friend std::unique_ptr<UvSet> FetchUvSet(Document* document, Int32 flags);
  explicit UvSet(PolygonObject* object);

  PolygonObject* object_;
  std::vector<UvwRecord> uvw_;
  bool hasUvw_ = false;
  Selection polygonSelection_;
  Selection pointSelection_;
};

// The UV set of the document's active object; nullptr when there is no document, no active object,
// the active object is no polygon object, or `flags` asks for nothing. Records beyond the UVW tag's
// count (a tag shorter than the polygon count) start as zero.
std::unique_ptr<UvSet> FetchUvSet(Document* document, Int32 flags);
// Ends the use of a UV set; the working copy is discarded.
void ReleaseUvSet(std::unique_ptr<UvSet> set);

// Runs UV command `command` on the arrays. Relax (10003) flattens the selected polygons, Realign
// (10002) packs the selected polygons' islands (all polygons when the selection is empty) into the
// unit square. The point selection and the editing mode are accepted but not used by either.
// returns false for another command, missing arrays, or a command that failed (see relax.h, realign.h)
bool CallUVCommand(const Vector* points, Int32 pointCount, const Polygon* polygons, Int32 polygonCount,
                   UvwRecord* uvw, const Selection* polygonSelection, const Selection* pointSelection,
                   BaseObject* object, Int32 mode, Int32 command, const DataContainer& settings);

}  // namespace host
