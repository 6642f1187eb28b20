/*
 * Feeds small PLY files, built in place as strings, to the reader and writer and compares the
 * results exactly. A read yields a mesh with merged points and a document that keeps the file's
 * other properties and elements; the writer needs that document plus one UV record per mesh
 * polygon, in the order the reader gave them. Output comes back as a string, which is compared as
 * it is or saved to the temporary folder and read again. Passing the file's own UVs back through
 * FileUvs makes a write that changes nothing, and altering one corner then shows what a seam does
 * to vertices and faces.
 */
#include "apps/cli/plyio.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using host::Polygon;
using host::UvwRecord;
using host::Vector;
using PlyIoTest = testing::TempFolder;

PlyMesh ReadOk(const std::string& path) {
  PlyMesh mesh;
  std::string error;
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
  // mesh cannot do. A failure is recorded with the reader's message and the caller runs on.
  EXPECT_TRUE(ReadPly(path, mesh, &error)) << error;
  return mesh;
}

std::string WriteOk(const std::string& target, const PlyDocument& document, const std::vector<UvwRecord>& uvw) {
  std::string contents;
  std::string error;
  EXPECT_TRUE(WritePly(target, document, uvw, contents, &error)) << error;
  return contents;
}

// A unit square as a quad and a triangle beside it; vertex 4 repeats vertex 1's position with
// another UV, as files split at a texture seam have it. Colours and a second element ride along.
const char* const kSquareAscii =
    "ply\n"
    "format ascii 1.0\n"
    "comment made for a test\n"
    "element vertex 6\n"
    "property float x\nproperty float y\nproperty float z\n"
    "property uchar red\n"
    "property float s\nproperty float t\n"
    "element face 2\n"
    "property list uchar int vertex_indices\n"
    "property int flags\n"
    "element camera 1\n"
    "property float view_px\n"
    "end_header\n"
    "0 0 0 10 0 0\n"
    "1 0 0 20 0.5 0\n"
    "1 1 0 30 0.5 0.5\n"
    "0 1 0 40 0 0.5\n"
    "1 0 0 50 0.6 0\n"
    "2 0 0 60 1 0\n"
    "4 0 1 2 3 7\n"
    "3 4 5 2 9\n"
    "1.5\n";

// UV records (v down) equal to the file's own UVs (v up), per polygon corner.
std::vector<UvwRecord> FileUvs(const ObjMesh& mesh) {
  std::vector<UvwRecord> records(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p)
    for (int k = 0; k < 4; ++k) {
      // Every corner must have a texcoord index here, a triangle's repeated fourth one included:
      // the cast would turn -1 into a huge subscript.
      const auto t = static_cast<std::size_t>(mesh.texcoordIndices[p][static_cast<std::size_t>(k)]);
      // For example, vertex 1's (0.5, 0) in the square file becomes the record (0.5, 1), and the
      // writer's own flip brings back 0.
      records[p][k] = Vector(mesh.texcoords[t][0], 1.0 - mesh.texcoords[t][1], 0);
    }
  return records;
}

TEST_F(PlyIoTest, AsciiRoundTripKeepsEveryElementPropertyAndComment) {
  const PlyMesh read = ReadOk(Write("square.ply", kSquareAscii));
  // Vertex 4 joins vertex 1: five points, the quad and the triangle sharing the edge 1-2.
  EXPECT_EQ(read.mesh.points.size(), 5u);
  // File vertices 0 to 5 become points 0, 1, 2, 3, 1, 4, so the face 4 5 2 reads as 1, 4, 2, with
  // the last corner repeated to fill the fourth place.
  EXPECT_EQ(read.mesh.polygons, (std::vector<Polygon>{{0, 1, 2, 3}, {1, 4, 2, 2}}));
  EXPECT_EQ(read.mesh.cornerCounts, (std::vector<Int32>{4, 3}));
  EXPECT_EQ(read.mesh.texcoordIndices[1][0], 4);  // the triangle's corner keeps its own vertex's UV

  // The same UVs written back give the same file, up to how numbers are spelled.
  const std::string same = WriteOk("out.ply", *read.document, FileUvs(read.mesh));
  // The expected text matches the input exactly. The 0.6 sits in a float property, so it must be
  // printed as 0.6 and not with the extra digits its float value shows when widened to double.
  EXPECT_EQ(same,
            "ply\nformat ascii 1.0\ncomment made for a test\nelement vertex 6\nproperty float x\nproperty float y\n"
            "property float z\nproperty uchar red\nproperty float s\nproperty float t\nelement face 2\n"
            "property list uchar int vertex_indices\nproperty int flags\nelement camera 1\nproperty float view_px\n"
            "end_header\n0 0 0 10 0 0\n1 0 0 20 0.5 0\n1 1 0 30 0.5 0.5\n0 1 0 40 0 0.5\n1 0 0 50 0.6 0\n"
            "2 0 0 60 1 0\n4 0 1 2 3 7\n3 4 5 2 9\n1.5\n");
}

TEST_F(PlyIoTest, CornersThatPartFromTheirVertexGetACopyWithAllItsProperties) {
  const PlyMesh read = ReadOk(Write("square.ply", kSquareAscii));
  std::vector<UvwRecord> uvw = FileUvs(read.mesh);
  // A v of 0.25 is written as t = 0.75. Corner 3 of the triangle still holds the old UV, and only
  // one vertex is added, so a triangle's fourth record has no say in the output.
  uvw[1][2] = Vector(0.75, 0.25, 0);  // the triangle's corner at vertex 2 parts from the quad's
  const std::string written = WriteOk("out.ply", *read.document, uvw);
  EXPECT_NE(written.find("element vertex 7\n"), std::string::npos);
  // The copy of vertex 2 comes last, with its colour, and the triangle uses it.
  EXPECT_NE(written.find("2 0 0 60 1 0\n1 1 0 30 0.75 0.75\n4 0 1 2 3 7\n3 4 5 6 9\n"), std::string::npos) << written;
}

TEST_F(PlyIoTest, BinaryFilesOfBothByteOrdersComeBackByteForByte) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big);
    std::string file = std::string("ply\nformat ") + (big ? "binary_big_endian" : "binary_little_endian") +
                       " 1.0\nelement vertex 3\nproperty double x\nproperty double y\nproperty double z\n"
                       "property short quality\nelement face 1\nproperty list uchar uint vertex_indices\n"
                       "property list uchar float texcoord\nend_header\n";
    // Appends one number in the file's byte order. The values lie in memory in the machine's
    // order, so reversing them for big-endian files presumes a little-endian machine. Each call
    // must pass a single number, since a whole array would have its elements reversed too.
    auto put = [&](const void* data, std::size_t size) {
      std::string bytes(static_cast<const char*>(data), size);
      if (big) std::reverse(bytes.begin(), bytes.end());
      file += bytes;
    };
    const double xyz[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0.1}};
    for (int v = 0; v < 3; ++v) {
      for (double c : xyz[v]) put(&c, 8);
      // Gives 0, -7 and -14. The mesh has no place for this property, so its bytes, sign included,
      // can only return by way of the document.
      const std::int16_t quality = static_cast<std::int16_t>(-7 * v);
      put(&quality, 2);
    }
    // List counts are single bytes and have no byte order, so they bypass put: 3 indices here,
    // then 6 floats, a u and a v for each of the three corners.
    file += '\3';
    for (std::uint32_t i : {0u, 1u, 2u}) put(&i, 4);
    file += '\6';
    // Zeros and ones survive being flipped to 1 - v and back without rounding, which the
    // byte-for-byte comparison depends on.
    for (float t : {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f}) put(&t, 4);
    const PlyMesh read = ReadOk(Write("bin.ply", file));
    // Exact equality holds only if the double is kept at full width; a detour through float would
    // give about 0.1000000015.
    EXPECT_EQ(read.mesh.points[2].z, 0.1);
    EXPECT_EQ(WriteOk("out.ply", *read.document, FileUvs(read.mesh)), file);
  }
}

TEST_F(PlyIoTest, MeshesOfOtherFormatsBecomeABinaryFileWithVertexUvs) {
  ObjMesh mesh = MakeObjMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  const std::vector<UvwRecord> uvw = {UvwRecord{Vector(0, 1, 0), Vector(1, 1, 0), Vector(1, 0, 0), Vector(0, 0, 0)}};
  const std::string written = WriteOk("out.ply", *PlyDocumentOf(mesh), uvw);
  const PlyMesh read = ReadOk(Write("back.ply", written));
  EXPECT_EQ(read.mesh.points, mesh.points);
  EXPECT_EQ(read.mesh.polygons, mesh.polygons);
  // Corner 2 goes in with v = 0, is stored as t = 1 and is flipped back to 0, so a flip missing on
  // one side would show up here.
  EXPECT_EQ(FileUvs(read.mesh)[0][2], uvw[0][2]);
}

TEST_F(PlyIoTest, FacesOfMoreThanFourCornersStayWholeUnlessASeamRunsInside) {
  // A pentagon with a property of its own, read as a quad and a triangle sharing the side 0-3.
  const std::string file =
      "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar int vertex_indices\nproperty uchar flags\nend_header\n"
      "0 0 0\n1 0 0\n2 1 0\n1 2 0\n0 1 0\n5 0 1 2 3 4 6\n";
  const PlyMesh read = ReadOk(Write("pentagon.ply", file));
  ASSERT_EQ(read.mesh.polygons, (std::vector<Polygon>{{0, 1, 2, 3}, {0, 3, 4, 4}}));
  std::vector<UvwRecord> uvw(2);
  // The UV depends on the point alone, so both pieces agree at points 0 and 3 and the inner side
  // 0-3 is no seam.
  for (std::size_t p = 0; p < 2; ++p)
    for (int k = 0; k < 4; ++k) uvw[p][k] = Vector(0.1 * read.mesh.polygons[p][k], 0.5, 0);
  // Starts at -1 so that the 0 expected below must have been set by the writer.
  Int32 split = -1;
  std::string contents;
  std::string error;
  ASSERT_TRUE(WritePly("out.ply", *read.document, uvw, contents, &error, &split)) << error;
  EXPECT_EQ(split, 0);
  EXPECT_NE(contents.find("element face 1\n"), std::string::npos);
  EXPECT_NE(contents.find("5 0 1 2 3 4 6\n"), std::string::npos) << contents;

  // Only one end of the side 0-3 parts, as the pieces still agree at point 3; that is enough to
  // split the face.
  uvw[1][0] = Vector(0.9, 0.9, 0);  // the triangle's corner 0 parts from the quad's: a seam along 0-3
  ASSERT_TRUE(WritePly("out.ply", *read.document, uvw, contents, &error, &split)) << error;
  EXPECT_EQ(split, 1);
  EXPECT_NE(contents.find("element face 2\n"), std::string::npos);
  // Each line is a corner count, the vertices and then the flags value, so the final 6 is the
  // pentagon's own property, repeated on both pieces. Vertex 5 is the copy of vertex 0 made for
  // the triangle's new UV.
  EXPECT_NE(contents.find("4 0 1 2 3 6\n3 5 3 4 6\n"), std::string::npos) << contents;

  // A mesh of another format gets its n-gon back from the pieces.
  ObjMesh obj;
  ASSERT_TRUE(ReadObj(Write("pentagon.obj", "v 0 0 0\nv 1 0 0\nv 2 1 0\nv 1 2 0\nv 0 1 0\nf 1 2 3 4 5\n"), obj, &error)) << error;
  // The records still hold the parted corner, so the first write has to split; the next line but
  // one closes the seam again.
  ASSERT_TRUE(WritePly("out.ply", *PlyDocumentOf(obj), uvw, contents, &error, &split)) << error;
  EXPECT_EQ(split, 1);
  uvw[1][0] = uvw[0][0];
  ASSERT_TRUE(WritePly("out.ply", *PlyDocumentOf(obj), uvw, contents, &error, &split)) << error;
  EXPECT_EQ(split, 0);
  // Counts faces as the file has them: one pentagon, although it is read as two polygons.
  EXPECT_EQ(ReadOk(Write("back.ply", contents)).mesh.faceCount, 1);
}

TEST_F(PlyIoTest, BadFilesAreRefusedWithTheLineOrRecord) {
  const std::string header = "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
                             "element face 1\nproperty list uchar int vertex_indices\nend_header\n";
  struct Case {
    const char* name;
    std::string contents;
    std::string message;  // after the file name
  };
  // Errors met while parsing the text name a line; those about a record's values or a binary file
  // name just the element and its index. A record without properties takes up no data, so the
  // file's length could put no bound on that count. 1e39 is a finite double but exceeds the
  // largest float, about 3.4e38, and so is refused for a float property.
  const std::vector<Case> cases = {
      {"not ply", "solid cube\n", ": not a PLY file (it does not start with 'ply')"},
      {"unknown format", "ply\nformat binary_middle_endian 1.0\nend_header\n", ":2: unknown format 'binary_middle_endian'"},
      {"unknown type", "ply\nformat ascii 1.0\nelement vertex 1\nproperty quad x\nend_header\n", ":4: unknown type 'quad'"},
      {"no end of header", "ply\nformat ascii 1.0\nelement vertex 1\n", ": the header has no end_header line"},
      {"records without properties", "ply\nformat ascii 1.0\nelement vertex 1073741824\nelement vertex 3\nend_header\n",
       ": element vertex has 1073741824 records but no properties"},
      {"not a number", header + "0 0 0\n1 zero 0\n0 1 0\n3 0 1 2\n", ":11: vertex 1: 'zero' is not a number"},
      {"ends early", header + "0 0 0\n1 0 0\n0 1 0\n3 0 1\n", ":13: face 0: the file ends inside it"},
      {"index outside", header + "0 0 0\n1 0 0\n0 1 0\n3 0 1 3\n", ": face 0: vertex index 3 is outside the 3 vertices"},
      {"two corners", header + "0 0 0\n1 0 0\n0 1 0\n2 0 1\n", ": face 0: 2 corners; a face needs at least 3"},
      {"not finite", header + "0 0 0\n1 inf 0\n0 1 0\n3 0 1 2\n", ": vertex 1 is not finite"},
      {"beyond a float", header + "0 0 0\n1 1e39 0\n0 1 0\n3 0 1 2\n", ": vertex 1 is not finite"},
      {"no faces", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nproperty float y\nproperty float z\n"
                   "end_header\n0 0 0\n",
       ": no faces; the mesh is empty"},
      {"binary cut short", "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                           "property float z\nend_header\n\1\2\3",
       ": vertex 0: the file ends inside it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.ply", c.contents);
    PlyMesh mesh;
    std::string error;
    EXPECT_FALSE(ReadPly(path, mesh, &error));
    EXPECT_EQ(error, path + c.message);
    // A refused file leaves no document behind, so there is nothing that could be passed on to the
    // writer.
    EXPECT_EQ(mesh.document, nullptr);
  }
}

}  // namespace
}  // namespace cli
