/*
 * Runs ReadAssimp on small files written to a temporary folder and checks that it joins the
 * corners of STL facets into shared points and that each refusal reports the file's path followed
 * by a reason.
 */
#include "apps/cli/assimpio.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using AssimpIoTest = testing::TempFolder;

// The normal is left at zero; the three corners are given as text, so equal strings make corners
// that coincide exactly.
std::string Facet(const char* a, const char* b, const char* c) {
  return std::string("facet normal 0 0 0\nouter loop\nvertex ") + a + "\nvertex " + b + "\nvertex " + c +
         "\nendloop\nendfacet\n";
}

TEST_F(AssimpIoTest, StlFacetsJoinAtSharedCornersIntoOneSurface) {
  // A tetrahedron: every facet carries its own three corners.
  const std::string stl = "solid tetra\n" + Facet("0 0 0", "0 1 0", "1 0 0") + Facet("0 0 0", "1 0 0", "0 0 1") +
                          Facet("0 0 0", "0 0 1", "0 1 0") + Facet("1 0 0", "0 1 0", "0 0 1") + "endsolid tetra\n";
  ObjMesh mesh;
  std::string error;
  ASSERT_TRUE(ReadAssimp(Write("tetra.stl", stl), 0, mesh, &error)) << error;
  // Four facets bring 12 corners, and joining equal ones leaves the 4 of the tetrahedron.
  EXPECT_EQ(mesh.points.size(), 4u);
  ASSERT_EQ(mesh.polygons.size(), 4u);
  for (const host::Polygon& p : mesh.polygons) EXPECT_TRUE(p.IsTriangle());
  EXPECT_EQ(mesh.groupNames.size(), 1u);
}

TEST_F(AssimpIoTest, FilesTheImporterRefusesNameTheFile) {
  for (const auto& [name, contents] : {std::pair{"junk.fbx", "this is no mesh"}, std::pair{"empty.stl", "solid x\nendsolid x\n"},
                                       std::pair{"bad.dae", "<COLLADA><library_geometries><geometry>"}}) {
    SCOPED_TRACE(name);
    const std::string path = Write(name, contents);
    ObjMesh mesh;
    std::string error;
    EXPECT_FALSE(ReadAssimp(path, 0, mesh, &error));
    // rfind with position 0 matches at the very start only; the length check then demands some
    // text after the prefix.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), path.size() + 2);
  }
  ObjMesh mesh;
  std::string error;
  EXPECT_FALSE(ReadAssimp(Path("none.fbx"), 0, mesh, &error));
  EXPECT_EQ(error, Path("none.fbx") + ": cannot open (No such file or directory)");
}

}  // namespace
}  // namespace cli
