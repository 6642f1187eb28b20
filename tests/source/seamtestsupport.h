// What the seam tag, scene hook and change watcher tests share: registering the three with a host,
// objects with UVW tags and seam tags, edge selections by edge index, reading back the stored
// islands, and comparing UV shapes up to a similarity.
#pragma once

#include <complex>
#include <map>
#include <set>
#include <vector>

#include "host/scene/application.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "source/plenvoratagdata.h"
#include "tests/support/meshes.h"

namespace plenvora::test {

using host::Int32;

// Registers the seam tag, the scene hook and the change watcher with app; false if any is refused.
bool RegisterSeamPlugins(host::Application& app);

// The mesh as a polygon object of doc with a UVW tag of one record per polygon.
host::PolygonObject* InsertObject(host::Document& doc, const support::Mesh& mesh);
// A seam tag on obj, put there without telling the document (no full update runs).
PlenvoraTag* AttachSeamTag(host::Application& app, host::PolygonObject& obj);
PlenvoraTag* GetSeamTag(host::BaseObject& obj);

// Edge indices of the given polygon sides, each with the side across it (as a host tool selects edges).
host::Selection EdgesWithTwins(const host::PolygonObject& obj, const std::vector<Int32>& edgeIndices);
// The Neighbor edge numbers of the edge indices.
std::set<Int32> NeighborEdges(const host::PolygonObject& obj, const std::vector<Int32>& edgeIndices);

// The island data stored in the object's seam tag: key -> polygons, and the seam set.
std::map<Int32, std::set<Int32>> StoredIslands(host::PolygonObject& obj);
std::set<Int32> StoredSeams(host::PolygonObject& obj);
// Stores islands (each list gets the smallest free key in turn; empty lists only reserve a key and
// are removed afterwards) and the seams of the edge indices, as an earlier update would have.
void StoreIslands(host::PolygonObject& obj, const std::vector<std::vector<Int32>>& islands,
                  const std::vector<Int32>& seamEdges);

// Polygons (i, j) of a grid of nx columns with i0 <= i < i1 and j0 <= j < j1.
std::vector<Int32> GridBlock(int nx, int i0, int i1, int j0, int j1);

// Corner positions (u + iv, or x + iy of the points) of the polygons, four per polygon.
using Shape = std::vector<std::complex<double>>;
Shape UvShape(const host::PolygonObject& obj, const std::set<Int32>& polygons);
Shape XyShape(const host::PolygonObject& obj, const std::set<Int32>& polygons);
// Whether b is a of the same form: b = s a + t or b = s conj(a) + t, up to a relative error.
bool Similar(const Shape& a, const Shape& b, double tolerance = 1e-6);

// Sets every record to an affine, non-similar image of the points' x and y (u = 0.1 + 0.5 x + 0.3 y,
// v = 0.2 + 0.15 y), continuous across the whole mesh.
void ShearUvs(host::PolygonObject& obj);

}  // namespace plenvora::test
