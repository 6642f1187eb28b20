/*
 * Sets up and inspects the state the seam tests work on. RegisterSeamPlugins has to run before
 * AttachSeamTag, which allocates its tag from the same registry. StoreIslands writes through a
 * local IslandMgr to the object's tag, and StoredIslands and StoredSeams read it back through a
 * new one. UvShape and XyShape list corners in one common order, on which Similar relies.
 */
#include "tests/source/seamtestsupport.h"

#include <cmath>
#include <memory>

#include "host/core/neighbor.h"
#include "host/scene/document.h"
#include "host/scene/plugins.h"
#include "source/islandmgr.h"
#include "source/message.h"
#include "source/plenvoraids.h"
#include "source/scenehook.h"

namespace plenvora::test {

bool RegisterSeamPlugins(host::Application& app) {
  host::PluginRegistry& registry = app.GetPlugins();
  // Each result is stored before they are combined, so a refused registration does not stop the
  // later ones.
  const bool tag =
      registry.RegisterTag(kSeamTagId, "Plenvora", host::kTagInfoVisible, PlenvoraTag::Alloc, "Tplenvora", nullptr, 0);
  const bool hook =
      registry.RegisterSceneHook(kSceneHookId, "Plenvora SceneHook", 0, PlenvoraSceneHook::Alloc, 5000, 0);
  const bool watcher = registry.RegisterMessage(kChangeWatcherId, "", 0, std::make_unique<PlenvoraMessage>());
  return tag && hook && watcher;
}

host::PolygonObject* InsertObject(host::Document& doc, const support::Mesh& mesh) {
  auto made = host::PolygonObject::Create(mesh.points, mesh.polygons);
  if (made == nullptr) return nullptr;
  auto* obj = static_cast<host::PolygonObject*>(doc.InsertObject(std::move(made)));
  obj->InsertTag(std::make_unique<host::UvwTag>(obj->GetPolygonCount()));
  return obj;
}

PlenvoraTag* AttachSeamTag(host::Application& app, host::PolygonObject& obj) {
  host::BaseTag* tag = obj.InsertTag(app.GetPlugins().AllocTag(kSeamTagId));
  return tag != nullptr ? dynamic_cast<PlenvoraTag*>(tag->GetNodeData(0)) : nullptr;
}

PlenvoraTag* GetSeamTag(host::BaseObject& obj) {
  host::BaseTag* tag = obj.GetFirstTag(kSeamTagId);
  return tag != nullptr ? dynamic_cast<PlenvoraTag*>(tag->GetNodeData(0)) : nullptr;
}

// Going to shared edge numbers and back adds the twins: one number stands for both polygons' sides
// of an edge.
host::Selection EdgesWithTwins(const host::PolygonObject& obj, const std::vector<Int32>& edgeIndices) {
  host::Neighbor neighbor;
  obj.InitNeighbor(neighbor);
  host::Selection numbers;
  for (Int32 n : NeighborEdges(obj, edgeIndices)) numbers.Select(n);
  host::Selection edges;
  host::NeighborEdgesToEdgeSelection(neighbor, obj.GetPolygonR(), obj.GetPolygonCount(), numbers, edges);
  return edges;
}

std::set<Int32> NeighborEdges(const host::PolygonObject& obj, const std::vector<Int32>& edgeIndices) {
  host::Neighbor neighbor;
  obj.InitNeighbor(neighbor);
  std::set<Int32> numbers;
  // An edge index is 4 * polygon + side, so 14 is side 2 of polygon 3. Both sides of one edge
  // collapse to one number in the set.
  for (Int32 e : edgeIndices) numbers.insert(neighbor.GetPolyInfo(e / 4)->edge[e % 4]);
  return numbers;
}

std::map<Int32, std::set<Int32>> StoredIslands(host::PolygonObject& obj) {
  IslandMgr mgr(&obj);
  mgr.LoadFromTag();
  std::map<Int32, std::set<Int32>> islands;
  for (const Island& island : mgr.GetIslands()) {
    std::vector<Int32> polygons = island.polygons.ToVector();
    islands[island.islandKey] = {polygons.begin(), polygons.end()};
  }
  return islands;
}

std::set<Int32> StoredSeams(host::PolygonObject& obj) {
  IslandMgr mgr(&obj);
  mgr.LoadFromTag();
  std::vector<Int32> seams = mgr.GetSeams().ToVector();
  return {seams.begin(), seams.end()};
}

void StoreIslands(host::PolygonObject& obj, const std::vector<std::vector<Int32>>& islands,
                  const std::vector<Int32>& seamEdges) {
  IslandMgr mgr(&obj);
  std::vector<Int32> reserved;
  for (const std::vector<Int32>& polygons : islands) {
    const Int32 key = mgr.AddIsland(Int32List(polygons));
    if (polygons.empty()) reserved.push_back(key);
  }
  // Reserved keys are released after the last AddIsland; freed earlier, a key would go to the next
  // list. Lists {0}, {} and {1} thus end with the first and third key and a gap between.
  for (Int32 key : reserved) mgr.RemoveIsland(key);
  std::vector<SeamEdgeRecord> records;
  for (Int32 n : NeighborEdges(obj, seamEdges)) records.push_back({0, 0, n});
  mgr.AddSeams(records);
  mgr.SetSeamsChanged();
  mgr.SetIslandsChanged();
  mgr.SaveToTag();
  obj.SetEdgeSelection(EdgesWithTwins(obj, seamEdges));
}

std::vector<Int32> GridBlock(int nx, int i0, int i1, int j0, int j1) {
  std::vector<Int32> polygons;
  // Polygons are numbered row by row: nx = 4, i0 = 1, i1 = 3, j0 = 0, j1 = 2 give 1, 2, 5, 6.
  for (int j = j0; j < j1; ++j)
    for (int i = i0; i < i1; ++i) polygons.push_back(j * nx + i);
  return polygons;
}

// The object must have a UVW tag that covers the listed polygons. The set is walked in ascending
// order, so two shapes of one set match up corner by corner.
Shape UvShape(const host::PolygonObject& obj, const std::set<Int32>& polygons) {
  const auto* uvw = host::ToUvwTag(obj.GetFirstTag(host::kTagUvw));
  Shape shape;
  for (Int32 p : polygons) {
    const host::UvwRecord record = uvw->Get(p);
    for (int c = 0; c < 4; ++c) shape.emplace_back(record[c].x, record[c].y);
  }
  return shape;
}

Shape XyShape(const host::PolygonObject& obj, const std::set<Int32>& polygons) {
  Shape shape;
  for (Int32 p : polygons) {
    const host::Polygon& poly = obj.GetPolygonR()[p];
    for (int c = 0; c < 4; ++c) {
      const host::Vector& point = obj.GetPointR()[poly[c]];
      shape.emplace_back(point.x, point.y);
    }
  }
  return shape;
}

namespace {

// Least-squares fit of b = s a + t; the residual relative to b's spread.
double FitError(const Shape& a, const Shape& b) {
  const auto n = static_cast<double>(a.size());
  std::complex<double> meanA;
  std::complex<double> meanB;
  for (size_t i = 0; i < a.size(); ++i) {
    meanA += a[i];
    meanB += b[i];
  }
  meanA /= n;
  meanB /= n;
  std::complex<double> cross;
  double normA = 0.0;
  double normB = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    // With the means removed, s is the sum of conj(a) b over the sum of |a|^2. For a = {0, 1} and
    // b = {0, 2i}, cross is i and normA 0.5, so s = 2i and the residual is 0.
    cross += std::conj(a[i] - meanA) * (b[i] - meanB);
    normA += std::norm(a[i] - meanA);
    normB += std::norm(b[i] - meanB);
  }
  // Avoids dividing by zero when a shape has collapsed to a point: two such shapes fit, while one
  // against a spread shape gives 1.0.
  if (normA == 0.0 || normB == 0.0) return normA == normB ? 0.0 : 1.0;
  const std::complex<double> s = cross / normA;
  double residual = 0.0;
  for (size_t i = 0; i < a.size(); ++i) residual += std::norm(b[i] - meanB - s * (a[i] - meanA));
  return std::sqrt(residual / normB);
}

}  // namespace

bool Similar(const Shape& a, const Shape& b, double tolerance) {
  if (a.size() != b.size() || a.empty()) return false;
  Shape mirrored(a.size());
  // A complex factor rotates and scales but cannot reflect, so the mirrored form needs its own
  // fit.
  for (size_t i = 0; i < a.size(); ++i) mirrored[i] = std::conj(a[i]);
  return FitError(a, b) < tolerance || FitError(mirrored, b) < tolerance;
}

void ShearUvs(host::PolygonObject& obj) {
  auto* uvw = host::ToUvwTag(obj.GetFirstTag(host::kTagUvw));
  for (Int32 p = 0; p < obj.GetPolygonCount(); ++p) {
    host::UvwRecord record;
    for (int c = 0; c < 4; ++c) {
      const host::Vector& point = obj.GetPointR()[obj.GetPolygonR()[p][c]];
      // A unit step in x becomes (0.5, 0) and one in y (0.3, 0.15), neither equally long nor
      // perpendicular, so no similarity undoes it.
      record[c] = {0.1 + 0.5 * point.x + 0.3 * point.y, 0.2 + 0.15 * point.y, 0.0};
    }
    uvw->Set(p, record);
  }
}

}  // namespace plenvora::test
