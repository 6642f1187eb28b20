// The objects of a mesh file: the polygons of each group (OBJ o and g, glTF meshes, the nodes of the
// formats read through the importer) become one polygon object of their own, with the points they
// use, and with coincident points joined first when asked.
#pragma once

#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "host/core/selection.h"
#include "host/core/types.h"

namespace cli {

struct MeshPart {
  std::string name;                     // the group's name ("" for polygons before any group)
  std::vector<Int32> points;            // per part point: the file's point it stands for, ascending
  std::vector<host::Polygon> polygons;  // the group's polygons in file order, over the part's points
  std::vector<Int32> filePolygons;      // per part polygon: its index among the file's polygons
  host::Selection seams;                // edge indices (4 x part polygon + side) of the seams given
};

struct SplitOptions {
  double weldTolerance = -1.0;  // points at most this far apart (in every coordinate) are one; < 0: none
};

// The parts of mesh, one per group that has polygons, in the order the groups first appear.
// seams    edge indices over mesh's polygons; each goes to the part of its polygon
// welded   receives the number of the file's points that were joined into another; may be null
std::vector<MeshPart> SplitObjects(const ObjMesh& mesh, const host::Selection& seams, const SplitOptions& options,
                                   Int32* welded);

// fileEdges (edge indices over the file's polygons) as edge indices over the part's polygons.
host::Selection PartEdges(const MeshPart& part, const host::Selection& fileEdges);
// The part's edge indices added to fileEdges as edge indices over the file's polygons.
void AddFileEdges(const MeshPart& part, const host::Selection& partEdges, host::Selection& fileEdges);

// Edges that two polygons of the part share, each counted once (or, where none does, those that
// three or more share); 0 for a polygon soup.
Int32 CountSharedEdges(const MeshPart& part);

}  // namespace cli
