// Nearest-edge picking in a view, as the seam tool uses it under the cursor.
#pragma once

#include <cstdint>
#include <vector>

#include "host/core/types.h"
#include "host/view/ownerdepth.h"
#include "host/view/raster.h"
#include "host/view/view.h"

namespace host {

// A polygon mesh as picking reads it; the arrays are borrowed for the Init call only.
struct PickMesh {
  const Vector* points = nullptr;
  Int32 pointCount = 0;
  const Polygon* polygons = nullptr;
  Int32 polygonCount = 0;
  Matrix objectToWorld;
  // Identifies the points and polygons: equal keys promise equal content. 0 never matches, so a
  // mesh without a key is prepared again on every Init.
  UInt64 key = 0;
};

// What picking keeps between calls: the mesh's edges, its depth render and its edges binned by
// screen position. Prepared again only when the mesh key, camera version, frame size, object
// matrix or visibility mode changes. Keep one per view (View::GetEdgePickCache) or pass your own.
class EdgePickCache {
 public:
  // How many times the screen part (depth render and binning) was built.
  Int64 GetRebuildCount() const { return rebuilds_; }
  void Clear();

 private:
  friend class EdgePicker;

  struct Edge {
    Int32 edgeIndex;  // lowest edge index among the polygons sharing the edge
    Int32 first;      // point indices
    Int32 second;
    Int32 polygonA;  // the polygon of edgeIndex
    Int32 polygonB;  // a second polygon on the edge, or -1
  };
  struct Sample {
    Float32 x;  // a point on the projected edge, screen pixels
    Float32 y;
    Int32 edge;  // index into edges_
  };

  bool PrepareTopology(const PickMesh& mesh);
  bool PrepareScreen(const Camera& camera, const PickMesh& mesh, bool visibleOnly);

  // Topology part.
  bool topologyValid_ = false;
  UInt64 meshKey_ = 0;
  Int32 pointCount_ = 0;
  Int32 polygonCount_ = 0;
  std::vector<Edge> edges_;

  // Screen part.
  bool screenValid_ = false;
  UInt64 cameraVersion_ = 0;
  Int32 width_ = 0;
  Int32 height_ = 0;
  Matrix matrix_;
  bool visibleOnly_ = false;
  OwnerDepth render_;  // the mesh's own depth render, when visible edges only
  Int32 cellsX_ = 0;
  Int32 cellsY_ = 0;
  std::vector<Int32> cellStart_;  // samples_ of cell i are [cellStart_[i], cellStart_[i + 1])
  std::vector<Sample> samples_;
  Int64 rebuilds_ = 0;

  // Working memory of PrepareScreen, kept so that a camera move does not fault in fresh pages.
  struct Segment {
    Float ax, ay, akey;
    Float bx, by, bkey;
    Int32 edge;
  };
  std::vector<raster::PreparedCorner> corners_;
  std::vector<std::uint8_t> usable_;
  std::vector<Segment> segments_;
  std::vector<Sample> raw_;
  std::vector<Int32> rawCell_;
  std::vector<Int32> fill_;
};

// One picking session: Init against a view and mesh, then ask for the edge nearest a pixel.
class EdgePicker {
 public:
  // Prepares picking in view's camera and frame, using the cache that lives with the view.
  // visibleOnly  edges (or parts of edges) hidden behind the mesh itself are never picked
  // returns false for an empty frame or unusable arrays (null with a count, negative counts);
  // polygons with corner indices out of range or non-finite points are left out, not an error
  bool Init(View& view, const PickMesh& mesh, bool visibleOnly);
  bool Init(const View& view, EdgePickCache& cache, const PickMesh& mesh, bool visibleOnly);

  // The edge index (4 x polygon + side; a triangle's side 2 never) nearest to the centre of pixel
  // (x, y) among edges with a visible pixel within radius pixels of it, or -1 when there is none or
  // Init failed. An edge shared by two polygons answers with the lower of its edge indices; of two
  // edges at the same distance the lower edge index wins.
  Int32 GetNearestEdge(Int32 x, Int32 y, Int32 radius) const;

 private:
  const EdgePickCache* cache_ = nullptr;
};

}  // namespace host
