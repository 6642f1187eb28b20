// Meshes of the formats read through the Open Asset Import Library (FBX, Collada, STL), into the
// host's polygon model. Only reading: these formats are written as OBJ or PLY.
//
// Every node that holds meshes is one object (group), named after the node; a mesh that several
// nodes show is taken once, with the first. Within an object, vertices at the same position become
// one point, so the vertices the importer splits at UV and normal seams (and the corners of an STL
// file's facets) join into one surface. Faces are split as OBJ faces are (see meshio.h); points
// and lines are counted as skipped elements. Coordinates are the meshes' own, without the nodes'
// transforms.
#pragma once

#include <string>

#include "apps/cli/meshio.h"

namespace cli {

// Reads path. Refused, with the file name: a file the importer cannot read (its own message), a
// scene without faces, a non-finite position, and more points or polygons than an Int32 edge index
// can number.
// uvSet    the texture coordinate set taken as the input's UVs
// mesh     replaced on success; texcoords v upwards, normals per vertex, groups per object,
//          materials by the scene's material names
// error    receives "FILE: problem"; may be null
bool ReadAssimp(const std::string& path, Int32 uvSet, ObjMesh& mesh, std::string* error);

}  // namespace cli
