/*
 * Checks reading OBJ text into polygons of three or four corners and writing such a mesh back,
 * with new UVs or with those it was read with. Most tests put a text into a temporary folder, read
 * it, write the mesh and read the result again, so the writer is judged through the reader.
 * Indices count from 1 in the files and from 0 in the mesh, and v is turned over when UV records
 * are written. The refusal tests compare how messages begin or what they contain, and check that a
 * failed read or write leaves nothing behind.
 */
#include "apps/cli/meshio.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cmath>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using host::Polygon;
using host::UvwRecord;
using host::Vector;
using MeshIoTest = testing::TempFolder;

// A failed read is reported with its message but does not end the test, because ASSERT cannot be
// used where a value is returned. Callers that index into the result check its sizes first where a
// wrong size would reach outside a list.
ObjMesh ReadOk(const std::string& path) {
  ObjMesh mesh;
  std::string error;
  EXPECT_TRUE(ReadObj(path, mesh, &error)) << error;
  return mesh;
}

std::string Repeat(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Builds one face whose corners lie evenly on the unit circle, as vertex lines followed by a
// single face line with indices from 1. The points are written with six decimals, so they are
// close to the circle and not exactly on it.
std::string Ring(int corners) {
  std::string text;
  for (int i = 0; i < corners; ++i) {
    double angle = 2.0 * M_PI * i / corners;
    text += "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
  }
  text += "f";
  for (int i = 1; i <= corners; ++i) {
    text += ' ';
    text += std::to_string(i);
  }
  return text + "\n";
}

// A face of more than four corners is cut into pieces that share its first corner. The first piece
// takes corners 0 to 3, and each further one takes corner 0, the last corner used and the next
// two. If a single corner is left, the piece is a triangle: seven corners give 0 1 2 3, then 0 3 4
// 5, then 0 5 6 with the 6 repeated.
TEST_F(MeshIoTest, FacesOfEveryCornerCountFollowTheFanRule) {
  struct Case {
    int corners;
    std::vector<Polygon> pieces;
    // Tells a real fourth corner from a triangle's repeated one: 4 or 3 for each piece.
    std::vector<host::Int32> cornerCounts;
  };
  const std::vector<Case> cases = {
      {3, {{0, 1, 2, 2}}, {3}},
      {4, {{0, 1, 2, 3}}, {4}},
      {5, {{0, 1, 2, 3}, {0, 3, 4, 4}}, {4, 3}},
      {6, {{0, 1, 2, 3}, {0, 3, 4, 5}}, {4, 4}},
      {7, {{0, 1, 2, 3}, {0, 3, 4, 5}, {0, 5, 6, 6}}, {4, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corners);
    ObjMesh mesh = ReadOk(Write("ring.obj", Ring(c.corners)));
    EXPECT_EQ(mesh.polygons, c.pieces);
    EXPECT_EQ(mesh.cornerCounts, c.cornerCounts);
    // The pieces all point back to face 0, the one face in the file, which is how they can be put
    // together again.
    EXPECT_EQ(mesh.sourceFaces, std::vector<host::Int32>(c.pieces.size(), 0));
    EXPECT_EQ(mesh.faceCount, 1);
    // Every side of the original face is a side of some piece.
    std::set<std::pair<int, int>> sides;
    // Sides are stored with their direction, so a piece running the wrong way round would fail
    // too. A triangle also adds a side from its last corner to itself, which the check below never
    // asks for.
    for (const Polygon& p : mesh.polygons)
      for (int s = 0; s < 4; ++s) sides.insert({p[s], p[(s + 1) % 4]});
    for (int i = 0; i < c.corners; ++i) EXPECT_TRUE(sides.count({i, (i + 1) % c.corners})) << i;
  }
}

// One file mixes a quad, a triangle without texture coordinates and a pentagon without normals
// whose indices are relative. The lists that run parallel to the polygons must stay in step
// although the pentagon yields two pieces.
TEST_F(MeshIoTest, MixedFacesKeepOrderTexcoordsNormalsGroupsAndMaterials) {
  const std::string path = Write("mixed.obj",
                                 "# a quad, a triangle and a pentagon\n"
                                 "mtllib shop.mtl\n"
                                 "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 0.5 0\n"
                                 "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                                 "vn 0 0 1\n"
                                 "g body\nusemtl red\n"
                                 "f 1/1/1 2/2/1 3/3/1 4/4/1\n"
                                 "usemtl blue\n"
                                 "f 2//1 5//1 6//1\n"
                                 "g tail\n"
                                 "f -5/-3 -3/-2 -2/-1 -1/-4 -4/-1\n");
  ObjMesh mesh = ReadOk(path);
  // Relative indices count back from the vertices read so far. With seven of them, -5 is 7 - 5 =
  // 2, so the last face has the points 2, 4, 5, 6, 3 and is cut into {2, 4, 5, 6} and {2, 6, 3,
  // 3}.
  EXPECT_EQ(mesh.polygons, (std::vector<Polygon>{{0, 1, 2, 3}, {1, 4, 5, 5}, {2, 4, 5, 6}, {2, 6, 3, 3}}));
  EXPECT_EQ(mesh.sourceFaces, (std::vector<host::Int32>{0, 1, 2, 2}));
  EXPECT_EQ(mesh.faceCount, 3);
  using Corners = std::array<host::Int32, 4>;
  // The slots left empty in the triangle give -1. In the pentagon -3 is 4 - 3 = 1, and the indices
  // are cut up like the points, with the last one repeated in the closing triangle.
  EXPECT_EQ(mesh.texcoordIndices, (std::vector<Corners>{{0, 1, 2, 3}, {-1, -1, -1, -1}, {1, 2, 3, 0}, {1, 0, 3, 3}}));
  EXPECT_EQ(mesh.normalIndices, (std::vector<Corners>{{0, 0, 0, 0}, {0, 0, 0, 0}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}));
  ASSERT_EQ(mesh.texcoords.size(), 4u);
  EXPECT_EQ(mesh.texcoords[2], (std::array<double, 2>{1.0, 1.0}));
  ASSERT_EQ(mesh.normals.size(), 1u);
  EXPECT_EQ(mesh.normals[0], Vector(0, 0, 1));
  // The size is asserted first because the following lines index into the list.
  ASSERT_EQ(mesh.groups.size(), 4u);
  EXPECT_EQ(mesh.groupNames[mesh.groups[0]], "body");
  EXPECT_EQ(mesh.groupNames[mesh.groups[1]], "body");
  EXPECT_EQ(mesh.groupNames[mesh.groups[3]], "tail");
  // No material library exists, yet the names survive.
  ASSERT_EQ(mesh.materials.size(), 4u);
  EXPECT_EQ(mesh.materialNames[mesh.materials[0]], "red");
  EXPECT_EQ(mesh.materialNames[mesh.materials[1]], "blue");
  // The material carries on past the new group line, so the pieces of the last face are still
  // blue.
  EXPECT_EQ(mesh.materialNames[mesh.materials[3]], "blue");
  EXPECT_EQ(mesh.materialLibraries, std::vector<std::string>{"shop.mtl"});
}

TEST_F(MeshIoTest, RoundTripKeepsPointsExactlyFaceOrderAndSharesEqualUvs) {
  // Two quads side by side and a triangle; digits the reader's own number parser would round differently.
  const std::string input = Write("in.obj",
                                  "v 0.1 0.2 0.3\nv 123456.78901234567 -1e-7 2.5e-300\nv 1 1 0\nv 0 1 0\n"
                                  "v 2 0 0\nv 2 1 0\nv 3 3 3\n"
                                  "f 1 2 3 4\nf 2 5 6 3\nf 5 7 6\n");
  // The comparison with this mesh further down is exact, so the writer has to print enough digits
  // to give back the same doubles, the very small and the long ones included.
  ObjMesh mesh = ReadOk(input);
  ASSERT_EQ(mesh.PolygonCount(), 3);
  // UVs continuous across the shared side 2-3.
  std::vector<UvwRecord> uvw = {
      {{0, 0, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {0, 1, 0}},
      {{0.5, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0.5 + 1e-12, 1, 0}},
      {{1, 0, 0}, {1, 0.25, 0}, {1, 1, 0}, {9, 9, 0}},  // a triangle's corner d is never written
  };
  const std::string output = Path("out.obj");
  std::string error;
  ASSERT_TRUE(WriteObj(output, mesh, uvw, &error)) << error;

  ObjMesh back = ReadOk(output);
  EXPECT_EQ(back.points, mesh.points);
  EXPECT_EQ(back.polygons, mesh.polygons);
  EXPECT_EQ(back.cornerCounts, mesh.cornerCounts);
  // Distinct UVs: (0,0) (.5,0) (.5,1) (0,1) (1,0) (1,1) (1,.25); 0.5 + 1e-12 rounds onto 0.5.
  EXPECT_EQ(back.texcoords.size(), 7u);
  for (std::size_t p = 0; p < uvw.size(); ++p) {
    // Stops at the corner count, which leaves out the triangle's fourth record of (9, 9).
    for (int k = 0; k < back.cornerCounts[p]; ++k) {
      const auto& t = back.texcoords[static_cast<std::size_t>(back.texcoordIndices[p][static_cast<std::size_t>(k)])];
      // The tolerance is for u = 0.5 + 1e-12, which is written as 0.5. The values of v are 0, 0.25
      // and 1, whose flipped forms are exact.
      EXPECT_NEAR(t[0], uvw[p][k].x, 1e-9) << p << " " << k;
      EXPECT_DOUBLE_EQ(t[1], 1.0 - uvw[p][k].y) << "v is flipped to point upwards; " << p << " " << k;
    }
  }
  // The shared side 2-3 uses the same vt entries in both quads.
  EXPECT_EQ(back.texcoordIndices[0][1], back.texcoordIndices[1][0]);
  // This pair differs by 1e-12 in the records, so it shares an entry only if UVs are compared
  // after rounding.
  EXPECT_EQ(back.texcoordIndices[0][2], back.texcoordIndices[1][3]);
}

// An empty UV list is not an error: the texture coordinates that were read go out again, in their
// order and without a second flip of v.
TEST_F(MeshIoTest, WritingWithoutNewUvsPassesTheInputThrough) {
  const std::string input =
      Write("in.obj",
            "mtllib a.mtl b.mtl\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\n"
            "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\nvn 0 0 -1\n"
            "o thing\nusemtl m1\nf 1/1/1 2/2/1 3/3/2 4/1/2\ng second\nusemtl m2\nf 2/1 5/2 6/3 3/3\n");
  ObjMesh mesh = ReadOk(input);
  std::string error;
  ASSERT_TRUE(WriteObj(Path("out.obj"), mesh, {}, &error)) << error;
  ObjMesh back = ReadOk(Path("out.obj"));
  EXPECT_EQ(back.points, mesh.points);
  EXPECT_EQ(back.polygons, mesh.polygons);
  EXPECT_EQ(back.texcoords, mesh.texcoords);
  EXPECT_EQ(back.texcoordIndices, mesh.texcoordIndices);
  EXPECT_EQ(back.normals, mesh.normals);
  EXPECT_EQ(back.normalIndices, mesh.normalIndices);
  EXPECT_EQ(back.materialLibraries, mesh.materialLibraries);
  ASSERT_EQ(back.groups.size(), 2u);
  // The name comes from an `o` line, which sets the group just as the later `g` line does.
  EXPECT_EQ(back.groupNames[back.groups[0]], "thing");
  EXPECT_EQ(back.groupNames[back.groups[1]], "second");
  EXPECT_EQ(back.materialNames[back.materials[0]], "m1");
  EXPECT_EQ(back.materialNames[back.materials[1]], "m2");
}

// Each text has one fault, and the message must give the file, the line and what was found there.
// Faults of the whole file, such as having no faces, have no line number, and their expected text
// starts with a blank instead.
TEST_F(MeshIoTest, BadInputIsRefusedWithFileAndLine) {
  struct Case {
    const char* name;
    std::string contents;
    std::string expected;  // after "FILE:"
  };
  const std::string quad = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";
  // Some entries sit on limits. The text with a NUL needs its length of 9, or the string would end
  // at that byte. The most negative index has no positive counterpart in 64 bits, so negating it
  // would overflow. Control bytes must appear escaped in the message. The repeated line has 16
  // characters, so 80000 of them make 1280000 bytes, more than the megabyte searched for a
  // statement.
  const std::vector<Case> cases = {
      {"malformed number", "v 0 0 0\nv 1 0x 0\n", "2: vertex 2: '0x' is not a number"},
      {"too few coordinates", "v 0 0\n", "1: vertex 1 has 2 numbers; expected 3 to 7"},
      {"nan coordinate", quad + "v nan 0 0\nf 1 2 3\n", "5: vertex 5 has a non-finite coordinate 'nan'"},
      {"overflowing coordinate", quad + "v 1e999 0 0\n", "5: vertex 5 has a non-finite coordinate '1e999'"},
      {"infinite texcoord", quad + "vt inf 0\n", "5: texture coordinate 1 has a non-finite coordinate 'inf'"},
      {"index out of range", quad + "f 1 2 3\n\nf 1 2 9\n",
       "7: vertex index 9 is out of range (the file has 4 vertices)"},
      {"texcoord out of range", quad + "vt 0 0\nf 1/1 2/2 3/1\n",
       "6: texture coordinate index 2 is out of range (the file has 1 texture coordinates)"},
      {"normal without normals", quad + "f 1//1 2//1 3//1\n",
       "5: normal index 1 is out of range (the file has 0 normals)"},
      {"zero index", quad + "f 0 1 2\n", "5: vertex index 0 in a face (indices start at 1)"},
      {"relative before start", quad + "f -1 -2 -5\n", "5: relative vertex index -5 reaches before the first of the 4"},
      {"garbage corner", quad + "f 1 2x 3\n", "5: face corner '2x' is not of the form v, v/vt, v//vn or v/vt/vn"},
      {"empty texcoord slot", quad + "f 1/ 2 3\n", "5: face corner '1/' is not of the form"},
      {"two-corner face", quad + "f 1 2\n", "5: face has 2 corners; a face needs at least 3"},
      {"bare face keyword", quad + "f\n", "5: face has 0 corners; a face needs at least 3"},
      {"bare vertex keyword", quad + "v\n", "5: vertex 5 has 0 numbers; expected 3 to 7"},
      {"no faces", quad, " no faces; the mesh is empty"},
      {"binary", quad + std::string("f 1 2 3\0\n", 9), "5: contains a NUL byte"},
      {"most negative index", quad + "f -9223372036854775808 1 2\n",
       "5: relative vertex index -9223372036854775808 reaches before the first of the 4 read so far"},
      {"index beyond 64 bits", quad + "f 99999999999999999999 1 2\n",
       "5: vertex index 99999999999999999999 is out of range"},
      {"control bytes", "v 1 \x1b[2J\x07 0\n", "1: vertex 1: '\\x1b[2J\\x07' is not a number"},
      {"not an OBJ file", Repeat("some other text\n", 80000), " no OBJ statement in the first megabyte"},
      {"endless line", "# " + std::string(1100000, 'x') + "\n" + quad + "f 1 2 3\n",
       "1: a line longer than a megabyte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write("bad.obj", c.contents);
    ObjMesh mesh;
    // Set beforehand so that a mesh left alone can be told from one that was cleared.
    mesh.faceCount = 42;
    std::string error;
    EXPECT_FALSE(ReadObj(path, mesh, &error));
    // Compares just the beginning, so an expected text may leave out the end of a message.
    EXPECT_EQ(error.rfind(path + ":" + c.expected, 0), 0u) << error;
    EXPECT_EQ(mesh.faceCount, 42) << "a refused read leaves the mesh alone";
  }
}

TEST_F(MeshIoTest, ByteOrderMarkIsSkippedAndMaterialLibrariesAreNeverOpened) {
  // Libraries that would block or never end if they were read.
  const std::string fifo = Path("materials.fifo");
  // Opening a pipe like this for reading waits until someone opens it for writing, which nobody
  // does here; a reader that tried would hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The text starts with the three bytes of the UTF-8 mark. The last escape ends at the `m`, which
  // is not a hexadecimal digit.
  const std::string text = "\xEF\xBB\xBFmtllib /dev/zero\nmtllib " + fifo +
                           "\nv 0 0 0\nv 1 0 0\nv 1 1 0\nusemtl m\nf 1 2 3\n";
  ObjMesh mesh = ReadOk(Write("marked.obj", text));
  EXPECT_EQ(mesh.PointCount(), 3);
  EXPECT_EQ(mesh.materialLibraries, (std::vector<std::string>{"/dev/zero", fifo}));
  ObjMesh parsed;
  std::string error;
  // Parsing from memory goes the same way as reading the file, mark included; "bytes" takes the
  // place of the path.
  ASSERT_TRUE(ParseObj(text, "bytes", parsed, &error)) << error;
  EXPECT_EQ(parsed.polygons, mesh.polygons);
}

// Input that is not a file of bounded text: devices, a large sparse file, an endless pipe, a read
// that fails. Each is refused early with its reason, never read to the end of memory.
TEST_F(MeshIoTest, UnboundedOrFailingInputIsRefusedEarly) {
  const std::string sparse = Path("sparse.obj");
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Sets the length to 2147483648 bytes without writing data; such a file reads as zeros. The
    // shift is done in off_t because the result does not fit an int.
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
  }
  // An endless stream of vertices, as from `yes "v 0 0 0"`; SIGPIPE is blocked in the writer, whose
  // write then fails once the reader has given up.
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // From here on the checks are EXPECTs. An ASSERT would leave the function while the thread still
  // runs, and destroying a thread that was not joined ends the program.
  std::thread writer([fd = pipeEnds[1]] {
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGPIPE);
    // The mask belongs to this thread alone. With the signal blocked, writing to a pipe without
    // readers returns an error and the loop ends; otherwise the signal would end the process.
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);
    std::string lines;
    for (int i = 0; i < 8192; ++i) lines += "v 0 0 0\n";
    while (::write(fd, lines.data(), lines.size()) > 0) {
    }
    ::close(fd);
  });
  // Gives the pipe's reading end a path, since ReadObj takes a name and not a descriptor.
  const std::string endless = "/dev/fd/" + std::to_string(pipeEnds[0]);

  struct Case {
    std::string path;
    std::string expected;  // in the message, after "PATH:"
  };
  const std::vector<Case> cases = {
      {"/dev/zero", "1: contains a NUL byte"},
      {sparse, "1: contains a NUL byte"},
      {endless, ": the mesh takes more than 4 MB of memory, the most a read may use here"},
      {"/proc/self/mem", " read failed after 0 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ObjMesh mesh;
    std::string error;
    // The limit is 4 << 20, or 4194304 bytes, small enough for the endless stream to reach it
    // quickly.
    EXPECT_FALSE(ReadObj(c.path, mesh, &error, {.memoryLimit = std::size_t{4} << 20}));
    EXPECT_EQ(error.rfind(c.path + ":", 0), 0u) << error;
    // Searched for anywhere in the message, since the line on which the memory limit is reached is
    // not fixed.
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(mesh.polygons.empty());
  }
  ::close(pipeEnds[0]);
  // The reading end must be closed before this. While it is open the writer would wait on a full
  // pipe and the join would never return.
  writer.join();
}

TEST_F(MeshIoTest, MissingAndFolderPathsAreRefusedByName) {
  // The second path is the temporary folder itself, which exists but is no file to read.
  for (const std::string& path : {Path("nowhere.obj"), folder_.string()}) {
    ObjMesh mesh;
    std::string error;
    EXPECT_FALSE(ReadObj(path, mesh, &error));
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
  }
}

TEST_F(MeshIoTest, WriterRefusesBadUvsAndLeavesNoFile) {
  // Made in memory and not read from a file, so the folder starts empty and a single leftover,
  // even a half-written one, shows in the listing.
  ObjMesh mesh = MakeObjMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2, 2}});
  const double nan = std::nan("");
  // The mesh has one triangle and needs exactly one record. The second case puts the bad number at
  // corner b, which would be written.
  const std::vector<std::vector<UvwRecord>> cases = {
      {UvwRecord{}, UvwRecord{}},                                 // one record too many
      {UvwRecord{{0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {1, 1, 0}}},  // non-finite
  };
  for (const auto& uvw : cases) {
    std::string error;
    EXPECT_FALSE(WriteObj(Path("out.obj"), mesh, uvw, &error));
    EXPECT_EQ(error.rfind(Path("out.obj") + ": ", 0), 0u) << error;
    EXPECT_TRUE(Listing().empty());
  }
  // The polygon names points 1 and 2 of a mesh that has just point 0. Without UVs to check, the
  // refusal has to come from the mesh itself.
  ObjMesh broken = MakeObjMesh({{0, 0, 0}}, {{0, 1, 2, 2}});
  std::string error;
  EXPECT_FALSE(WriteObj(Path("out.obj"), broken, {}, &error));
  EXPECT_TRUE(Listing().empty());
}

// The writer puts the pieces of one source face together again as long as they agree on the UVs of
// the corners they share. If they disagree, one face line could not hold both values, and the
// pieces are written as separate faces.
TEST_F(MeshIoTest, FacesOfMoreThanFourCornersAreWrittenWholeUnlessTheirPiecesPart) {
  const ObjMesh mesh = ReadOk(Write("hexagon.obj", Ring(7)));
  ASSERT_EQ(mesh.polygons.size(), 3u);
  // Each corner's UV from its point, so every piece agrees on the corners it shares.
  std::vector<UvwRecord> uvw(mesh.polygons.size());
  // Because u depends on the point alone, pieces that meet at a point get the same value. It runs
  // from 0.25 to 0.75 for points on the unit circle.
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p)
    for (int k = 0; k < 4; ++k) uvw[p][k] = Vector(0.5 + 0.25 * mesh.points[mesh.polygons[p][k]].x, 0.5, 0);
  std::string error;
  // Starts at -1 so that the 0 checked below must have been set by the writer.
  Int32 split = -1;
  ASSERT_TRUE(WriteObj(Path("whole.obj"), mesh, uvw, &error, &split)) << error;
  EXPECT_EQ(split, 0);
  const ObjMesh whole = ReadOk(Path("whole.obj"));
  EXPECT_EQ(whole.faceCount, 1);
  EXPECT_EQ(whole.polygons, mesh.polygons);

  // This corner is point 0, which the other two pieces use as well with another UV.
  uvw[2][0] = Vector(0.9, 0.9, 0);  // the last piece's first corner parts from the others'
  ASSERT_TRUE(WriteObj(Path("pieces.obj"), mesh, uvw, &error, &split)) << error;
  // Counts faces that were split, not the pieces they became: one face here, which reads back as
  // three.
  EXPECT_EQ(split, 1);
  EXPECT_EQ(ReadOk(Path("pieces.obj")).faceCount, 3);
}

}  // namespace
}  // namespace cli
