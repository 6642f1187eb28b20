// The plenvora program end to end: the built executable run as a subprocess, the plug-in loaded
// from its folder in the build tree, its outputs read back with the command line's own readers.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "apps/cli/primitives.h"
#include "apps/cli/seams.h"
#include "host/core/image.h"
#include "host/view/png.h"
#include "tests/apps/testfiles.h"

// Runs the built command-line program as a child process and checks what it leaves behind: exit
// status, both output streams and the files in the test's own temporary folder. Plenvora starts
// the program inside that folder, so commands name their files relative to it and the output of
// one run can be the input of the next. The mesh, report and picture readers turn results back
// into values, while the free helpers judge them as geometry or pixels. Names such as out.obj and
// r.json are reused within a test, so a result must be read before the next run replaces it.
// Parameterised suites cover primitives, plug-in folders and failing commands; the expected status
// is 0 for success, 1 for a problem with files, 2 for a usage error and 3 for a failed quality
// gate.
extern char** environ;

namespace cli {
namespace {

// A unit square of two triangles, its buffer embedded.
const char* const kSquareGltf = R"({"asset": {"version": "2.0"}, "nodes": [{"mesh": 0, "name": "square"}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"},
                {"bufferView": 1, "componentType": 5123, "count": 6, "type": "SCALAR"}],
  "bufferViews": [{"buffer": 0, "byteLength": 48}, {"buffer": 0, "byteOffset": 48, "byteLength": 12}],
  "buffers": [{"byteLength": 60, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAACAPwAAgD8AAAAAAAAAAAAAgD8AAAAAAAABAAIAAAACAAMA"}]})";

// Ordered, so the report's stage order can be checked.
using json = nlohmann::ordered_json;

// What one run left behind. The status stays -1 when the program could not be started, a value no
// real run yields: exit codes are 0 to 255 and a death by signal is stored as 128 plus the signal
// number.
struct Exited {
  int status = -1;
  std::string out;
  std::string err;
};

// The shared fixture. Its helpers take file names relative to the test's folder, the same names
// the commands are given, so a test can use one spelling for the argument and for reading the
// result.
class DriverTest : public testing::TempFolder {
 protected:
  // Runs plenvora with args in the test's folder; stdout and stderr are files there, not a terminal.
  Exited Plenvora(const std::vector<std::string>& args) {
    // The capture files sit in the folder the program works in, so their unusual names keep them
    // apart from the meshes and reports a test names itself.
    const std::string outPath = (folder_ / "..stdout").string();
    const std::string errPath = (folder_ / "..stderr").string();
    // The argument array points into these strings, so the vector has to be complete before the
    // pointers are taken and must not grow afterwards; a reallocation would leave them dangling.
    // The closing null pointer is how the child finds the end of its arguments.
    std::vector<std::string> all{PLENVORA_CLI_EXE};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The redirections are carried out in the child, so the test runner's own streams stay as they
    // are. Files also spare the parent from draining pipes: a child with much to say cannot block
    // on a full pipe while the parent sits in waitpid.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The working directory belongs to the whole process and the child inherits it at the spawn,
    // so it is switched just before and put back right after. Two threads of the test program must
    // not call this at the same time. The switch also means that a relative executable path would
    // be looked up from the test's folder.
    const std::string cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder_);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, and it takes the path as given
    // without searching PATH. The child gets the test runner's environment unchanged.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    std::filesystem::current_path(cwd);
    posix_spawn_file_actions_destroy(&actions);
    Exited run;
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << PLENVORA_CLI_EXE;
      return run;
    }
    // Blocks until the child has ended, so both capture files are complete when they are read
    // below.
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    // Folds both ways of ending into one number, as shells do: exit code 3 stays 3, while a death
    // by signal 11 becomes 139. A crash therefore cannot pass for one of the statuses 0 to 3 the
    // tests expect.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    run.out = Read(outPath);
    run.err = Read(errPath);
    // Removed after reading so that a folder listing taken after the run shows only what the
    // program itself created; the failure tests compare such listings.
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return run;
  }

  // A primitive written by the program itself, with its seam file.
  void WritePrimitive(const std::string& kind, const std::vector<std::string>& options = {}) {
    // The kind names both files: "cube" gives cube.obj and cube.seams. A second call with the same
    // kind in one test replaces them. The extra options go last, after the fixed arguments.
    std::vector<std::string> args{"primitive", kind, "-o", kind + ".obj", "--seams-out", kind + ".seams"};
    args.insert(args.end(), options.begin(), options.end());
    const Exited run = Plenvora(args);
    // A fatal assertion leaves only this helper, not the calling test. When the primitive cannot
    // be written, the test goes on and its later steps fail too, so the first failure in the log
    // is the one to look at.
    ASSERT_EQ(run.status, 0) << run.err;
  }

  // Uses a non-fatal check because fatal assertions need a function that returns nothing. After a
  // failed read the caller gets the mesh in whatever state the reader left it, which is why
  // callers check sizes before they index.
  ObjMesh ReadMesh(const std::string& name) {
    ObjMesh mesh;
    std::string error;
    EXPECT_TRUE(ReadObj(Path(name), mesh, &error)) << error;
    return mesh;
  }

  // Malformed text makes the parser throw, which the test framework reports as a failure of the
  // running test. The ordered type keeps the keys as they stand in the file.
  json ReadJson(const std::string& name) { return json::parse(Read(Path(name))); }

  // A failed load is recorded with the reader's message and the image is still returned, so tests
  // that look up pixels assert the width and height first.
  host::Image ReadPng(const std::string& name) {
    host::Image image;
    std::string error;
    EXPECT_TRUE(host::LoadPng(Path(name), image, &error)) << error;
    return image;
  }
};

// Every corner of every polygon carries a texture coordinate, finite and inside the unit square.
void ExpectUvsInsideSquare(const ObjMesh& mesh) {
  // Without this check a mesh with neither polygons nor texture coordinates would pass, since the
  // loops below would have nothing to look at. The corner count of each polygon limits which of
  // its index slots are read.
  ASSERT_FALSE(mesh.texcoords.empty());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int corner = 0; corner < mesh.cornerCounts[p]; ++corner) {
      const Int32 t = mesh.texcoordIndices[p][corner];
      // A negative index marks a corner without a texture coordinate. It has to be ruled out
      // before the cast below, which would turn -1 into a huge index.
      ASSERT_GE(t, 0) << "polygon " << p << " corner " << corner;
      const auto& uv = mesh.texcoords[static_cast<std::size_t>(t)];
      ASSERT_TRUE(std::isfinite(uv[0]) && std::isfinite(uv[1])) << "polygon " << p;
      // The margin absorbs rounding only: 1.0000000005 passes and 1.00000001 does not. The check
      // is non-fatal, so one failing run lists every corner that lies outside, not just the first.
      EXPECT_TRUE(uv[0] >= -1e-9 && uv[0] <= 1.0 + 1e-9 && uv[1] >= -1e-9 && uv[1] <= 1.0 + 1e-9)
          << "polygon " << p << " corner " << corner << " at " << uv[0] << ", " << uv[1];
    }
  }
}

// Looks for one pixel with exactly these three values and ignores alpha. A colour blended with its
// background does not count, so the drawing has to leave at least one pixel at full strength. The
// search stops at the first hit.
bool HasColour(const host::Image& image, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (host::Int32 y = 0; y < image.GetHeight(); ++y) {
    for (host::Int32 x = 0; x < image.GetWidth(); ++x) {
      const host::Rgba c = image.Get(x, y);
      if (c.r == r && c.g == g && c.b == b) return true;
    }
  }
  return false;
}

// Counts edges, not lines of the seam file: each pair is put in ascending order first, so 1-2 and
// 2-1 fall together in the set and count once. The mesh passed in has to be the one the seams were
// written for, because the reader checks them against its points and polygons.
Int32 DistinctSeamEdges(const std::string& seamFile, const ObjMesh& mesh) {
  SeamFile seams;
  std::string error;
  EXPECT_TRUE(ReadSeamFile(seamFile, mesh.PointCount(), mesh.polygons, seams, &error)) << error;
  std::set<std::pair<Int32, Int32>> edges;
  for (const SeamPair& s : seams.pairs) edges.insert(std::minmax(s.first, s.second));
  return static_cast<Int32>(edges.size());
}

// One shape to unwrap. The island list fixes both the number of islands and their order in the
// report: the cylinder's {16, 8, 8} expects the side first, 8 around times 2 rings, and then two
// caps of 8.
struct PrimitiveCase {
  const char* kind;
  std::vector<std::string> options;
  std::vector<Int32> islandPolygons;  // per island, in the tag's order
};

// The parameter is added in a subclass so that DriverTest itself remains usable for the plain
// tests.
class DriverPrimitiveTest : public DriverTest, public ::testing::WithParamInterface<PrimitiveCase> {};

// Checks the whole contract of a successful run on one shape: geometry untouched, texture
// coordinates in range, and every figure of the report consistent with the mesh and seam file that
// went in.
TEST_P(DriverPrimitiveTest, UnwrapsIntoTheSquareKeepingTheMeshAndReportsTheRun) {
  const PrimitiveCase& c = GetParam();
  const std::string kind = c.kind;
  WritePrimitive(kind, c.options);
  const Exited run = Plenvora({"unwrap", kind + ".obj", "--seams", kind + ".seams", "-o", "out.obj", "--report", "r.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Standard output has to stay empty even without the quiet option; the summary line goes to
  // standard error, where the last check of this test finds it.
  EXPECT_EQ(run.out, "");

  const ObjMesh input = ReadMesh(kind + ".obj");
  const ObjMesh output = ReadMesh("out.obj");
  // The sizes are asserted first because the next line indexes both lists by the same counter.
  // Points are then compared without a tolerance, so writing and reading the text form must bring
  // back every coordinate exactly.
  ASSERT_EQ(output.points.size(), input.points.size());
  for (std::size_t i = 0; i < input.points.size(); ++i) EXPECT_EQ(output.points[i], input.points[i]) << "point " << i;
  EXPECT_EQ(output.polygons, input.polygons);
  ExpectUvsInsideSquare(output);

  const json report = ReadJson("r.json");
  EXPECT_EQ(report["input"], kind + ".obj");
  EXPECT_EQ(report["output"], "out.obj");
  EXPECT_EQ(report["points"], input.PointCount());
  EXPECT_EQ(report["polygons"], input.PolygonCount());
  // The expected count comes from the seam file itself, so it follows the primitive's options and
  // needs no number in the case table.
  EXPECT_EQ(report["seams"], DistinctSeamEdges(Path(kind + ".seams"), input));
  std::vector<Int32> islandPolygons;
  // A set next to the list: if two islands shared a key the set would come out shorter than the
  // list, and the size comparison after the loop would fail.
  std::set<Int32> keys;
  for (const json& island : report["islands"]) {
    islandPolygons.push_back(island["polygons"]);
    keys.insert(island["key"].get<Int32>());
    EXPECT_EQ(island["method"], "conformal");
    EXPECT_EQ(island["reason"], "");
    EXPECT_EQ(island["flipped"], 0);
    EXPECT_EQ(island["selfOverlap"], 0.0);
  }
  EXPECT_EQ(islandPolygons, c.islandPolygons);
  EXPECT_EQ(keys.size(), islandPolygons.size()) << "island keys are distinct";
  // Compares the whole array, so one additional console line from the plug-in fails the test just
  // as a changed text would.
  EXPECT_EQ(report["console"], json::array({"Plenvora v2.0 WIP 5 - ready"}));

  const json& quality = report["quality"];
  EXPECT_EQ(quality["flippedTriangles"], 0);
  EXPECT_EQ(quality["degenerateTriangles"], 0);
  EXPECT_GE(quality["angleDistortionMean"].get<double>(), 1.0);
  // Holds for these shapes but is no general law, which matters when a case is added. With 99
  // triangles at 1 and one at 1000 the mean is 10.99 while the 95th percentile is still 1. The
  // small allowance covers shapes where both are equal up to rounding.
  EXPECT_GE(quality["angleDistortionP95"].get<double>(), quality["angleDistortionMean"].get<double>() - 1e-9);
  EXPECT_GT(quality["packingEfficiency"].get<double>(), 0.2);
  EXPECT_LE(quality["packingEfficiency"].get<double>(), 1.0);
  EXPECT_LT(quality["overlapFraction"].get<double>(), 1e-3);
  EXPECT_LT(quality["outsideArea"].get<double>(), 1e-9);
  for (const char* name : {"areaDistortionMean"}) EXPECT_TRUE(quality[name].is_number()) << name;

  // Relies on the ordered JSON type: the keys come back in the order they were written, so the
  // list can be compared as a sequence. No pictures are asked for here, so the picture stages must
  // not appear.
  std::vector<std::string> stages;
  double sum = 0.0;
  for (const auto& [stage, ms] : report["milliseconds"].items()) {
    stages.push_back(stage);
    ASSERT_TRUE(ms.is_number()) << stage;
    EXPECT_GE(ms.get<double>(), 0.0) << stage;
    if (stage != "total") sum += ms.get<double>();
  }
  EXPECT_EQ(stages, (std::vector<std::string>{"read", "start", "import", "islands", "unwrap", "quality", "write", "total"}));
  // The total may exceed the sum, because time between the stages belongs to no stage, but it must
  // not fall below it. The allowance covers rounding in the sum.
  EXPECT_GE(report["milliseconds"]["total"].get<double>(), sum - 1e-6);

  EXPECT_NE(run.err.find("wrote out.obj"), std::string::npos) << run.err;
}

// The expected counts follow from the options: 4 x 3 = 12 for the plane, 6 x 2 x 2 = 24 for the
// cube, 8 x 6 = 48 for the sphere and 12 x 6 = 72 for the torus. The kind becomes part of the
// test's name, so a second case of the same kind would need a name of its own.
INSTANTIATE_TEST_SUITE_P(Primitives, DriverPrimitiveTest,
                         ::testing::Values(PrimitiveCase{"plane", {"--nx", "4", "--ny", "3"}, {12}},
                                         PrimitiveCase{"cube", {"--segments", "2"}, {24}},
                                         PrimitiveCase{"sphere", {"--around", "8", "--rings", "6"}, {48}},
                                         PrimitiveCase{"cylinder", {"--around", "8", "--rings", "2"}, {16, 8, 8}},
                                         PrimitiveCase{"torus", {"--around", "12", "--tube-around", "6"}, {72}}),
                         [](const auto& param) { return std::string(param.param.kind); });

// Islands are relaxed side by side on the worker threads; the written mesh must not depend on how
// many there are.
TEST_F(DriverTest, OutputIsTheSameOnAnyThreadCountAndTheReportSaysHowMany) {
  // Six segments give 6 x 36 = 216 polygons, so there is real work to share out among the threads.
  WritePrimitive("cube", {"--segments", "6"});
  std::string first;
  for (const char* threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    const Exited run = Plenvora({"unwrap", "cube.obj", "--seams", "cube.seams", "-o", "out.obj", "--report", "r.json",
                                 "--relax-method", "1", "--threads", threads, "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadJson("r.json")["threads"], std::stoi(threads));
    const std::string written = Read(Path("out.obj"));
    // The first pass sets the reference and then compares it with itself; the real check is the
    // second pass, whose file must match byte for byte. This also pins the order in which results
    // are written, not only their values.
    if (first.empty()) first = written;
    EXPECT_EQ(written, first);
  }
  // A negative count is a usage error and must be turned down as one, hence status 2 rather than
  // 1.
  EXPECT_EQ(Plenvora({"unwrap", "cube.obj", "-o", "out.obj", "--threads", "-1"}).status, 2);
}

// The sphere's seam file is written but deliberately not passed, so the program sees a closed
// surface and has to find cuts of its own.
TEST_F(DriverTest, ClosedSphereWithoutSeamsIsCutOpenAndSaysSo) {
  WritePrimitive("sphere", {"--around", "8", "--rings", "6"});
  const Exited run = Plenvora({"unwrap", "sphere.obj", "-o", "out.obj", "--report", "r.json", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The searched text stops at "along " because the number of cut edges follows, which the test
  // leaves open. The notice has to come through despite the quiet option, which holds back only
  // the summary.
  EXPECT_NE(run.err.find("sphere.obj: island 1 (48 polygons) was cut open along "), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("wrote"), std::string::npos) << "--quiet keeps the summary back";

  const json report = ReadJson("r.json");
  // Cuts the program adds for itself are counted per island under "cuts" and do not raise the
  // number of seams, which stays at what the user gave: none.
  EXPECT_EQ(report["seams"], 0);
  ASSERT_EQ(report["islands"].size(), 1u);
  const json& island = report["islands"][0];
  EXPECT_EQ(island["key"], 1);
  EXPECT_EQ(island["polygons"], 48);
  EXPECT_EQ(island["method"], "conformal");
  EXPECT_GT(island["cuts"].get<int>(), 0);
  EXPECT_EQ(island["reason"], "");
  EXPECT_EQ(island["flipped"], 0);
  EXPECT_EQ(report["console"], json::array({"Plenvora v2.0 WIP 5 - ready"}));
  ExpectUvsInsideSquare(ReadMesh("out.obj"));
}

// A part of an island without area (a flat triangle on the edge two quads share) is left as
// projected; the rest of the island is flattened and named as such, not as left as projected.
TEST_F(DriverTest, AnIslandWithAPartWithoutAreaIsFlattenedAndNamesThePart) {
  // The last face uses points 2, 5 and 7, which all lie on x = 1, so its area is zero. Its edge
  // 2-5 is also the edge the two quads share, which makes three polygons on one edge. The stream
  // is a temporary and closes at the end of the statement, so the file is complete before the
  // program reads it.
  std::ofstream(Path("fin.obj")) << "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 1 0.5 0\n"
                                    "f 1 2 5 4\nf 2 3 6 5\nf 2 5 7\n";
  const Exited run = Plenvora({"unwrap", "fin.obj", "-o", "out.obj", "--report", "r.json", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("fin.obj: island 1 (3 polygons) has 1 part(s) left as projected: "), std::string::npos)
      << run.err;
  // This wording belongs to an island left as projected as a whole. Only the part message checked
  // above may appear, since the two quads were flattened.
  EXPECT_EQ(run.err.find("was left as projected"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("polygon soup"), std::string::npos) << "three polygons on one edge share it: " << run.err;
  const json island = ReadJson("r.json")["islands"][0];
  EXPECT_EQ(island["method"], "conformal");
  EXPECT_EQ(island["projectedParts"], 1);
}

// A failed gate is a verdict on the result, not a breakdown: the mesh, the picture and the report
// must all be there, and only the exit status and the message tell the difference.
TEST_F(DriverTest, FailedQualityGatesStillWriteEveryOutputAndExitThree) {
  // A sphere does not flatten without stretching its angles.
  WritePrimitive("sphere", {"--around", "8", "--rings", "6"});
  // One gate is meant to fail and one to pass, so the test can tell whether the message names just
  // the failing one while the report lists both.
  const Exited run = Plenvora({"unwrap", "sphere.obj", "--seams", "sphere.seams", "-o", "out.obj", "--report", "r.json",
                               "--uv-image", "uv.png", "--image-size", "32x32", "--max-angle-distortion", "1.5",
                               "--min-packing", "0.01", "-q"});
  EXPECT_EQ(run.status, 3) << run.err;
  // The text ends before the measured value, so the message is pinned without pinning the sphere's
  // exact distortion; the report check below only asks for more than 1.5.
  EXPECT_NE(run.err.find("plenvora: sphere.obj: quality gates failed: --max-angle-distortion 1.5: angle distortion "
                         "p95 "),
            std::string::npos)
      << run.err;
  EXPECT_EQ(run.err.find("--min-packing 0.01:"), std::string::npos) << "a passed gate is not listed";
  ExpectUvsInsideSquare(ReadMesh("out.obj"));
  EXPECT_EQ(ReadPng("uv.png").GetWidth(), 32);
  const json gates = ReadJson("r.json")["gates"];
  ASSERT_EQ(gates.size(), 2u);
  EXPECT_EQ(gates[0]["option"], "--max-angle-distortion");
  EXPECT_EQ(gates[0]["passed"], false);
  EXPECT_GT(gates[0]["value"].get<double>(), 1.5);
  EXPECT_EQ(gates[1]["option"], "--min-packing");
  EXPECT_EQ(gates[1]["passed"], true);

  // The same gates on a plane cut into a clean island pass.
  WritePrimitive("plane", {"--nx", "3", "--ny", "3"});
  // A flat grid can be laid out without stretching, so even limits of zero for flipped triangles
  // and self-overlap hold. It shows that zero is accepted as a limit and that a value equal to the
  // limit passes.
  const Exited clean = Plenvora({"unwrap", "plane.obj", "--seams", "plane.seams", "-o", "plane-out.obj",
                                 "--max-flipped", "0", "--max-self-overlap", "0", "--max-angle-distortion", "1.5",
                                 "--min-packing", "0.3", "-q"});
  EXPECT_EQ(clean.status, 0) << clean.err;
}

// Runs the same folder twice: first with a gate that one good file fails, then with a malformed
// file added, to tell a poor result (3) from a file that could not be processed (1).
TEST_F(DriverTest, BatchUnwrapsEveryGoodFileOfAFolderWhateverTheBadOnesDo) {
  std::filesystem::create_directories(folder_ / "in");
  WritePrimitive("cylinder", {"--around", "8", "--rings", "2"});
  WritePrimitive("sphere", {"--around", "8", "--rings", "6"});
  // The cylinder brings its seam file and unrolls without stretching; the sphere, without one, is
  // cut open inside and stretched.
  std::filesystem::rename(folder_ / "cylinder.obj", folder_ / "in" / "cylinder.obj");
  // Only the cylinder's seam file moves along. The sphere's stays in the parent folder, so the
  // sphere counts as having no seams.
  std::filesystem::rename(folder_ / "cylinder.seams", folder_ / "in" / "cylinder.seams");
  std::filesystem::rename(folder_ / "sphere.obj", folder_ / "in" / "sphere.obj");
  // A file that is no mesh has to be passed over without a word: neither the output listing nor
  // the four summary rows further down leave room for it.
  Write("in/notes.txt", "not a mesh\n");
  // A format that is read only comes out as OBJ.
  Write("in/square.stl",
        "solid s\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 1 1 0\nendloop\nendfacet\n"
        "facet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 1 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid s\n");

  // No seam option is given, so the three islands expected of the cylinder can only come from the
  // seam file lying beside it. Without that file it would be a single closed surface.
  const Exited gated = Plenvora({"unwrap", "in", "-o", "out", "--jobs", "2", "--max-angle-distortion", "1.5"});
  EXPECT_EQ(gated.status, 3) << gated.err;
  EXPECT_EQ(ReadJson("out/cylinder.json")["islands"].size(), 3u) << "the seam file beside the input was used";
  EXPECT_EQ(ReadJson("out/cylinder.json")["gates"][0]["passed"], true);
  EXPECT_EQ(ReadJson("out/sphere.json")["gates"][0]["passed"], false);
  EXPECT_NE(gated.err.find("in/sphere.obj: quality gates failed: --max-angle-distortion 1.5"), std::string::npos)
      << gated.err;

  Write("in/broken.obj", "v 0 0 0\nv 1 0 0\nv 1 x 0\nf 1 2 3\n");
  // Clears the results of the first run. Otherwise the exact listing below could be satisfied by
  // files the second run never wrote.
  std::filesystem::remove_all(folder_ / "out");
  const Exited run = Plenvora({"unwrap", "in", "-o", "out", "--jobs", "2"});
  // One bad input decides the status of the whole batch, yet the other three are still unwrapped
  // and written, as the checks below confirm.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("plenvora: in/broken.obj:3:"), std::string::npos) << run.err;
  ExpectUvsInsideSquare(ReadMesh("out/cylinder.obj"));
  ExpectUvsInsideSquare(ReadMesh("out/sphere.obj"));
  EXPECT_EQ(ReadMesh("out/cylinder.obj").polygons, ReadMesh("in/cylinder.obj").polygons);
  std::vector<std::string> written;
  // A directory is listed in no particular order, hence the sort before the comparison. The exact
  // list also shows that the broken input leaves neither a mesh nor a report of its own.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ / "out")) written.push_back(entry.path().filename());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"cylinder.json", "cylinder.obj", "sphere.json", "sphere.obj",
                                               "square.json", "square.obj", "summary.json"}))
      << "nothing of the broken file, no staging file left";

  // The rows run in order of the input names: broken, cylinder, sphere, square. They include the
  // failed file, so there are four rows for three written meshes.
  const json summary = ReadJson("out/summary.json");
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0]["input"], "in/broken.obj");
  EXPECT_EQ(summary[0]["status"], "failed");
  EXPECT_NE(summary[0]["message"].get<std::string>().find("in/broken.obj:3:"), std::string::npos);
  EXPECT_EQ(summary[1]["status"], "ok");
  EXPECT_EQ(summary[1]["output"], "out/cylinder.obj");
  EXPECT_EQ(summary[2]["input"], "in/sphere.obj");
  EXPECT_EQ(summary[3]["output"], "out/square.obj");
  ExpectUvsInsideSquare(ReadMesh("out/square.obj"));
  // The spaces pin the column layout: the first column is as wide as the longest name plus two.
  // "in/cylinder.obj" has 15 characters and gets 2 spaces; "in/broken.obj" has 13 and gets 4.
  for (const char* row : {"in/broken.obj    failed", "in/cylinder.obj  ok", "in/sphere.obj    ok", "in/square.stl    ok"}) {
    EXPECT_NE(run.out.find(row), std::string::npos) << row << " in\n" << run.out;
  }
}

// Asks for both pictures in one run and looks for exact colours instead of comparing with stored
// images, so small changes in the layout or the camera do not break the test.
TEST_F(DriverTest, PicturesShowTheIslandsInTheirColoursAndTheSeamsInGreen) {
  WritePrimitive("cylinder", {"--around", "8", "--rings", "2"});
  const Exited run = Plenvora({"unwrap", "cylinder.obj", "--seams", "cylinder.seams", "-o", "out.obj", "--uv-image",
                            "uv.png", "--view-image", "view.png", "--image-size", "160x120", "--report", "r.json"});
  ASSERT_EQ(run.status, 0) << run.err;

  const host::Image uv = ReadPng("uv.png");
  // The sizes are fatal checks because pixels are looked up by position further down. Unequal
  // sides also reveal a swapped width and height.
  ASSERT_EQ(uv.GetWidth(), 160);
  ASSERT_EQ(uv.GetHeight(), 120);
  // Islands 1, 2 and 3 are outlined in the first three colours of the island table.
  EXPECT_TRUE(HasColour(uv, 255, 0, 0));
  EXPECT_TRUE(HasColour(uv, 0, 255, 0));
  EXPECT_TRUE(HasColour(uv, 0, 0, 255));

  const host::Image view = ReadPng("view.png");
  ASSERT_EQ(view.GetWidth(), 160);
  ASSERT_EQ(view.GetHeight(), 120);
  // The scene hook's seam colour 45/255, 1, 45/255 comes out as 45, 255, 45 in eight bits per
  // channel. The match is exact, so a change of that constant has to be followed here.
  EXPECT_TRUE(HasColour(view, 45, 255, 45)) << "the seams, as the scene hook draws them";
  // Compares the corner with the middle of the 160 x 120 frame, so the test needs to know neither
  // the background colour nor the object's.
  const host::Rgba corner = view.Get(0, 0);
  const host::Rgba centre = view.Get(80, 60);
  EXPECT_NE(corner, centre) << "the object fills the middle of the frame";

  const json report = ReadJson("r.json");
  // These two stages are timed only when pictures are asked for; the primitive test expects a
  // stage list without them.
  EXPECT_TRUE(report["milliseconds"].contains("uvImage"));
  EXPECT_TRUE(report["milliseconds"].contains("viewImage"));
}

// The second run gets no seam file, only the texture coordinates of the first result. It must find
// the same number of cut edges again, which works only if each seam parted the UVs and the first
// run added no cuts.
TEST_F(DriverTest, SeamsFromTexcoordsFindTheCutsOfAnEarlierUnwrap) {
  WritePrimitive("cylinder", {"--around", "8", "--rings", "2"});
  ASSERT_EQ(Plenvora({"unwrap", "cylinder.obj", "--seams", "cylinder.seams", "-o", "first.obj", "-q"}).status, 0);
  const Exited run = Plenvora({"unwrap", "first.obj", "--seams-from-uv", "-o", "second.obj", "--report", "r.json", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  const json report = ReadJson("r.json");
  EXPECT_EQ(report["seams"], DistinctSeamEdges(Path("cylinder.seams"), ReadMesh("cylinder.obj")));
  EXPECT_EQ(report["islands"].size(), 3u);
  ExpectUvsInsideSquare(ReadMesh("second.obj"));
}

// Goes through the formats in a chain: glTF under a foreign extension to glTF, and that result to
// OBJ. The second step also proves that the written glTF can be read again and that its texture
// coordinates part into usable seams.
TEST_F(DriverTest, GltfComesBackAsGltfOrObjAndFormatOverridesTheExtension) {
  Write("square.data", kSquareGltf);
  const Exited run = Plenvora({"unwrap", "square.data", "--format", "gltf", "-o", "out.gltf", "--report", "r.json", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadJson("r.json")["points"], 4);
  const json written = json::parse(Read(Path("out.gltf")));
  EXPECT_EQ(written["nodes"][0]["name"], "square");
  // The input carries positions only, so a set of texture coordinates in the output has to come
  // from the unwrap.
  EXPECT_EQ(written["meshes"][0]["primitives"][0]["attributes"].count("TEXCOORD_0"), 1u);
  ASSERT_EQ(Plenvora({"unwrap", "out.gltf", "--seams-from-uv", "-o", "out.obj", "-q"}).status, 0);
  ExpectUvsInsideSquare(ReadMesh("out.obj"));
}

// Covers both uses of suggested seams: starting from nothing on a closed sphere, and adding to
// seams the user already has.
TEST_F(DriverTest, SuggestedSeamsOpenAClosedShellAndCompletingKeepsTheGivenSeams) {
  WritePrimitive("sphere", {"--around", "12", "--rings", "8"});
  Exited run = Plenvora({"unwrap", "sphere.obj", "--seams", "auto", "-o", "out.obj", "--report", "r.json", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  // With seams suggested beforehand the surface is no longer closed when it is flattened, so the
  // notice about cutting it open must stay away.
  EXPECT_EQ(run.err.find("closed shell"), std::string::npos) << run.err;
  json report = ReadJson("r.json");
  EXPECT_GT(report["seams"].get<int>(), 0);
  EXPECT_GT(report["islands"].size(), 1u);
  EXPECT_EQ(report["quality"]["flippedTriangles"], 0);
  // The command passes no distortion bound, so this holds the result to 1.1 by default. The
  // allowance is for rounding only.
  EXPECT_LE(report["quality"]["angleDistortionP95"].get<double>(), 1.1 + 1e-9);
  ExpectUvsInsideSquare(ReadMesh("out.obj"));

  // The primitive's own seams, completed: each stays a seam of the result, whose UVs part there.
  WritePrimitive("cylinder", {"--around", "8", "--rings", "2"});
  // A file with nothing but a comment has to be accepted as an empty list that forbids no edge.
  Write("never.seams", "# none\n");
  run = Plenvora({"unwrap", "cylinder.obj", "--seams", "cylinder.seams", "--auto-seams", "--never-cut", "never.seams",
                  "--max-distortion", "1.05", "-o", "out.obj", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_EQ(Plenvora({"unwrap", "out.obj", "--seams-from-uv", "-o", "again.obj", "--report", "r.json", "-q"}).status, 0);
  // Completing may add seams but must not drop any, hence "at least" instead of "equal". The seams
  // are counted from the UVs of the result, so they must really part there.
  EXPECT_GE(ReadJson("r.json")["seams"].get<int>(), DistinctSeamEdges(Path("cylinder.seams"), ReadMesh("cylinder.obj")));
}

// Two unit squares of two triangles each, as objects of one OBJ file, 3 apart in x.
const char* const kTwoObjects =
    "o left\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 1 3 4\n"
    "o right\nv 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\nf 5 6 7\nf 5 7 8\n";

TEST_F(DriverTest, IslandsOfSeveralObjectsAreNamedWithTheirObject) {
  // Two closed unit cubes, each its own object: both are cut open, and each line says whose island 1 it is.
  Write("cubes.obj",
        "o first\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n"
        "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n"
        "o second\nv 3 0 0\nv 4 0 0\nv 4 1 0\nv 3 1 0\nv 3 0 1\nv 4 0 1\nv 4 1 1\nv 3 1 1\n"
        "f 9 12 11 10\nf 13 14 15 16\nf 9 10 14 13\nf 10 11 15 14\nf 11 12 16 15\nf 12 9 13 16\n");
  // Point numbers run on through an OBJ file, so the second cube uses 9 to 16, but island numbers
  // start again with each object. Without the object's name the two notices would read alike.
  const Exited run = Plenvora({"unwrap", "cubes.obj", "-o", "out.obj", "--quiet"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("cubes.obj: object first, island 1 (6 polygons) was cut open"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("cubes.obj: object second, island 1 (6 polygons) was cut open"), std::string::npos) << run.err;
}

// Unwraps the same two squares with a shared atlas and with one atlas per object; the overlap
// measured over the whole mesh tells the two layouts apart.
TEST_F(DriverTest, EachObjectIsUnwrappedOnItsOwnAndTheAtlasSharedOrNot) {
  Write("two.obj", kTwoObjects);
  ASSERT_EQ(Plenvora({"unwrap", "two.obj", "-o", "shared.obj", "--report", "shared.json", "-q"}).status, 0);
  const json report = ReadJson("shared.json");
  ASSERT_EQ(report["objects"].size(), 2u);
  EXPECT_EQ(report["objects"][1]["name"], "right");
  EXPECT_EQ(report["objects"][1]["points"], 4);
  ASSERT_EQ(report["islands"].size(), 2u);
  // Objects are numbered from 0 here, in file order, unlike island keys, which start at 1.
  EXPECT_EQ(report["islands"][0]["object"], 0);
  EXPECT_EQ(report["islands"][1]["object"], 1);
  EXPECT_EQ(report["quality"]["overlapFraction"], 0.0);  // both squares in one atlas, side by side
  ExpectUvsInsideSquare(ReadMesh("shared.obj"));

  ASSERT_EQ(Plenvora({"unwrap", "two.obj", "-o", "own.obj", "--atlas", "per-object", "--report", "own.json", "-q"}).status, 0);
  // Each square fills its own atlas, so the two cover each other.
  EXPECT_GT(ReadJson("own.json")["quality"]["overlapFraction"].get<double>(), 0.4);
  // The object names have to survive the round trip in their original order.
  const ObjMesh own = ReadMesh("own.obj");
  ExpectUvsInsideSquare(own);
  EXPECT_EQ(own.groupNames, (std::vector<std::string>{"left", "right"}));
}

TEST_F(DriverTest, APolygonSoupIsNamedAndWeldJoinsIt) {
  // The square's two triangles with corners of their own.
  Write("soup.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3\nf 4 5 6\n");
  // The two triangles repeat the positions (0, 0, 0) and (1, 1, 0) under different point numbers.
  // They touch in space but share no edge by index, which is what the notice is about.
  const Exited soup = Plenvora({"unwrap", "soup.obj", "-o", "a.obj", "--report", "a.json"});
  ASSERT_EQ(soup.status, 0) << soup.err;
  EXPECT_NE(soup.err.find("soup.obj: no two of its 2 polygons share an edge (a polygon soup)"), std::string::npos) << soup.err;
  EXPECT_NE(soup.err.find("--weld"), std::string::npos);

  const Exited welded = Plenvora({"unwrap", "soup.obj", "--weld", "-o", "b.obj", "--report", "b.json"});
  ASSERT_EQ(welded.status, 0) << welded.err;
  EXPECT_EQ(welded.err.find("soup"), std::string::npos) << welded.err;
  // Six points at four different positions: points 4 and 5 fall onto 1 and 3, so two are welded
  // away.
  EXPECT_EQ(ReadJson("b.json")["weldedPoints"], 2);
  // The file keeps its six vertices; the islands see them joined, so the corners at (0, 0, 0) and
  // at (1, 1, 0) of the two triangles get one UV each.
  const ObjMesh mesh = ReadMesh("b.obj");
  EXPECT_EQ(mesh.points.size(), 6u);
  const auto uv = [&](std::size_t polygon, int corner) {
    return mesh.texcoords[static_cast<std::size_t>(mesh.texcoordIndices[polygon][static_cast<std::size_t>(corner)])];
  };
  // Each pair names a corner of the first triangle and the corner of the second at the same
  // position: 0 and 0 are points 1 and 4, 2 and 1 are points 3 and 5. Comparing values leaves the
  // writer free to share an index or to repeat the coordinate.
  for (const auto& [first, second] : {std::pair{0, 0}, std::pair{2, 1}}) {
    EXPECT_NEAR(uv(0, first)[0], uv(1, second)[0], 1e-9);
    EXPECT_NEAR(uv(0, first)[1], uv(1, second)[1], 1e-9);
  }
  const ObjMesh apart = ReadMesh("a.obj");
  // Without welding the same two corners must not share a texture coordinate. Indices are compared
  // because separate islands could by chance have equal values.
  EXPECT_NE(apart.texcoordIndices[0][0], apart.texcoordIndices[1][0]);
}

TEST_F(DriverTest, NoRelaxLeavesASingleIslandAsTheInputHadIt) {
  // One flat island whose texture coordinates fill only the square's lower left quarter.
  Write("quarter.obj",
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
        "vt 0 0\nvt 0.5 0\nvt 0.5 0.5\nvt 0 0.5\n"
        "f 1/1 2/2 3/3 4/4\n");
  // Runs the same input with and without relaxing, so the kept layout is shown to be the option's
  // doing and not what the program does anyway.
  ASSERT_EQ(Plenvora({"unwrap", "quarter.obj", "--no-relax", "-o", "kept.obj", "-q"}).status, 0);
  ASSERT_EQ(Plenvora({"unwrap", "quarter.obj", "-o", "relaxed.obj", "-q"}).status, 0);
  auto uvs = [](const ObjMesh& mesh) {
    std::vector<std::array<double, 2>> corners;
    for (int corner = 0; corner < 4; ++corner) corners.push_back(mesh.texcoords[mesh.texcoordIndices[0][corner]]);
    return corners;
  };
  using UV = std::array<double, 2>;
  // Exact comparison works here because 0 and 0.5 survive turning v over (1 - 0.5 = 0.5) without
  // rounding. Values such as 0.1 would need a tolerance, as in the layout test further down.
  EXPECT_EQ(uvs(ReadMesh("kept.obj")), (std::vector<UV>{{0, 0}, {0.5, 0}, {0.5, 0.5}, {0, 0.5}}));
  // The input reaches only 0.5, so a largest coordinate above 0.9 cannot come from a layout that
  // was merely passed through.
  double largest = 0.0;
  for (const UV& uv : uvs(ReadMesh("relaxed.obj"))) largest = std::max({largest, uv[0], uv[1]});
  EXPECT_GT(largest, 0.9) << "the Unwrap button's Realign fills the square";
}

// Least distance between islands (polygons joined through shared texture coordinates) and least
// distance of a corner to the square's edge, in UV units.
struct UvGaps {
  // Both start far above any distance inside the unit square. With a single island the first one
  // keeps this value, so a lower bound on it says something only when the mesh has several
  // islands.
  double between = 1e9;
  double border = 1e9;
};

// Works in two passes: the first joins texture coordinates into islands, the second collects every
// outline edge with its island's label. The labels have to be taken after all joins, because a
// later join can change an island's root.
UvGaps MeasureUvGaps(const ObjMesh& mesh) {
  // One entry per texture coordinate, each its own root at first. Islands are told apart by shared
  // indices, not equal values: a layout that repeated a coordinate inside an island would split it
  // here and report a gap of zero.
  std::vector<Int32> parent(mesh.texcoords.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = static_cast<Int32>(i);
  // Follows the parents to the root and shortens the path on the way. With the chain 3 to 2 to 1
  // to 0, a lookup of 3 points it at 1, goes on from there and ends at 0, so later lookups take
  // fewer steps.
  auto root = [&](Int32 i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  // Joins every corner of a polygon to its first one; polygons that use the same texture
  // coordinate end up under one root.
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p)
    for (int c = 1; c < mesh.cornerCounts[p]; ++c) parent[root(mesh.texcoordIndices[p][c])] = root(mesh.texcoordIndices[p][0]);
  using UV = std::array<double, 2>;
  struct Edge {
    UV a, b;
    Int32 island;
  };
  std::vector<Edge> edges;
  UvGaps gaps;
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int c = 0; c < mesh.cornerCounts[p]; ++c) {
      const UV& a = mesh.texcoords[mesh.texcoordIndices[p][c]];
      const UV& b = mesh.texcoords[mesh.texcoordIndices[p][(c + 1) % mesh.cornerCounts[p]]];
      edges.push_back({a, b, root(mesh.texcoordIndices[p][0])});
      // The nearest of the square's four sides: a corner at (0.1, 0.4) gives 0.1. Corners are
      // enough, since no point of a straight edge comes closer to a side than the nearer of its
      // two ends.
      gaps.border = std::min({gaps.border, a[0], a[1], 1.0 - a[0], 1.0 - a[1]});
    }
  }
  // Distance from a point to a segment: the foot of the perpendicular is held between the two
  // ends. For the point (2, 1) and the segment from (0, 0) to (1, 0) the foot at 2 is pulled back
  // to 1, giving the square root of 2. A segment without length counts as its first end, which
  // avoids dividing by zero.
  auto pointSegment = [](const UV& p, const UV& a, const UV& b) {
    const double dx = b[0] - a[0], dy = b[1] - a[1], len2 = dx * dx + dy * dy;
    const double t = len2 > 0.0 ? std::clamp(((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2, 0.0, 1.0) : 0.0;
    return std::hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
  };
  // Outlines that do not cross are as far apart as their nearest end and segment.
  for (std::size_t i = 0; i < edges.size(); ++i) {
    // Compares each pair of edges once, so the work grows with the square of their number. The
    // cube in the margin test has 24 quads, 96 edges and 4560 pairs; a much denser mesh would be
    // noticeably slow here.
    for (std::size_t j = i + 1; j < edges.size(); ++j) {
      if (edges[i].island == edges[j].island) continue;
      const Edge& e = edges[i];
      const Edge& f = edges[j];
      gaps.between = std::min({gaps.between, pointSegment(e.a, f.a, f.b), pointSegment(e.b, f.a, f.b),
                               pointSegment(f.a, e.a, e.b), pointSegment(f.b, e.a, e.b)});
    }
  }
  return gaps;
}

TEST_F(DriverTest, PixelMarginHoldsBetweenIslandsAndHalfOfItAtTheBorder) {
  WritePrimitive("cube", {"--segments", "2"});
  const Exited run = Plenvora({"unwrap", "cube.obj", "--seams", "cube.seams", "--texture-size", "128", "--margin-px",
                               "6", "-o", "out.obj", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  // In UV units the margin is 6 / 128 = 0.046875 between islands and half of that, 0.0234375, at
  // the border. The upper limit on the border distance keeps a layout with a full margin at the
  // edge from passing.
  const UvGaps gaps = MeasureUvGaps(ReadMesh("out.obj"));
  EXPECT_GE(gaps.between, 6.0 / 128.0 - 1e-6);
  EXPECT_GE(gaps.border, 3.0 / 128.0 - 1e-6);
  EXPECT_LT(gaps.border, 6.0 / 128.0) << "the border takes half the margin, not all of it";
}

// The report gives the density in pixels per 3D unit; a density asked for is the one the islands get.
TEST_F(DriverTest, TexelDensityIsReportedAndHeldWhenAskedFor) {
  // Unwraps the same cube with additional options and returns the density its report gives. Each
  // call replaces out.obj and r.json.
  WritePrimitive("cube", {"--segments", "2"});
  auto density = [&](const std::vector<std::string>& extra) {
    std::vector<std::string> args{"unwrap", "cube.obj", "--seams", "cube.seams", "--texture-size", "512",
                                  "-o", "out.obj", "--report", "r.json", "-q"};
    args.insert(args.end(), extra.begin(), extra.end());
    const Exited run = Plenvora(args);
    EXPECT_EQ(run.status, 0) << run.err;
    const json report = ReadJson("r.json");
    // Looked up before use because indexing a constant JSON object with an absent key is
    // undefined. Returning 0 after the failure makes the caller's own checks fail as well.
    if (!report["quality"].contains("texelDensity")) {
      ADD_FAILURE() << "no texelDensity in the report";
      return 0.0;
    }
    return report["quality"]["texelDensity"].get<double>();
  };
  // Without a requested density the islands take the size that fills the square; the bound only
  // asks for a plausible figure.
  const double filled = density({});
  EXPECT_GT(filled, 20.0);
  // At 40 pixels per unit on 512 pixels a unit of the mesh takes 40 / 512 = 0.078125 of the
  // square, which leaves room for all islands. A density at which they did not fit would end the
  // run with status 1.
  EXPECT_NEAR(density({"--texel-density", "40"}), 40.0, 1e-6);
  ExpectUvsInsideSquare(ReadMesh("out.obj"));
}

// Three quads in a row, each its own island: two laid out in the square, one far outside it. Kept,
// the two stay to the bit and the third goes into the room beside them at the same size.
TEST_F(DriverTest, KeepLayoutPlacesOnlyWhatTheLayoutLacks) {
  // No two quads share a texture coordinate, so taking the seams from the UVs makes each an
  // island. All three are 0.3 wide; the third starts at (5, 5), well outside the square.
  Write("row.obj",
        "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 3 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 3 1 0\n"
        "vt 0.1 0.1\nvt 0.4 0.1\nvt 0.4 0.4\nvt 0.1 0.4\n"
        "vt 0.5 0.1\nvt 0.8 0.1\nvt 0.8 0.4\nvt 0.5 0.4\n"
        "vt 5 5\nvt 5.3 5\nvt 5.3 5.3\nvt 5 5.3\n"
        "f 1/1 2/2 6/3 5/4\nf 2/5 3/6 7/7 6/8\nf 3/9 4/10 8/11 7/12\n");
  // The empty string stands for a run without the option. That pass is the control: it must move
  // the first two quads, or the check would prove nothing about keeping them.
  for (const char* keep : {"--keep-layout", ""}) {
    std::vector<std::string> args{"unwrap", "row.obj", "--seams-from-uv", "--no-relax", "-o", "out.obj", "-q"};
    if (*keep) args.push_back(keep);
    ASSERT_EQ(Plenvora(args).status, 0) << keep;
    const ObjMesh out = ReadMesh("out.obj");
    auto uv = [&](std::size_t p, int c) { return out.texcoords[out.texcoordIndices[p][c]]; };
    // The file's v runs upwards, the host's downwards: the round trip may cost the last bit.
    auto at = [&](std::size_t p, int c, double u, double v) {
      return std::abs(uv(p, c)[0] - u) < 1e-12 && std::abs(uv(p, c)[1] - v) < 1e-12;
    };
    // Two opposite corners per quad fix its place and its size, so the remaining corners need no
    // check.
    const bool firstTwoStay = at(0, 0, 0.1, 0.1) && at(0, 2, 0.4, 0.4) && at(1, 0, 0.5, 0.1) && at(1, 2, 0.8, 0.4);
    EXPECT_EQ(firstTwoStay, *keep != '\0') << keep;
    ExpectUvsInsideSquare(out);
    const UvGaps gaps = MeasureUvGaps(out);
    // The command sets no spacing, so these are the distances the layout keeps by default: 0.02
    // between islands and half of it at the border. They apply to the newly placed island as well.
    EXPECT_GE(gaps.between, 0.02 - 1e-6) << keep;
    EXPECT_GE(gaps.border, 0.01 - 1e-6) << keep;
    if (*keep) {
      // The difference keeps its sign, so an island placed at the right size but turned half round
      // would give -0.3 and fail.
      EXPECT_NEAR(uv(2, 2)[0] - uv(2, 0)[0], 0.3, 1e-9) << "the new island at the kept islands' size";
    }
  }
}

// Two unit quads and a 2 x 1 one in a row, each its own island: stacking lays the second unit
// quad on the first, and the report counts it.
TEST_F(DriverTest, StackSimilarLaysMatchingIslandsOnEachOtherAndCountsThem) {
  // The second quad has the first one's size, 0.2 by 0.2, but its corners start a quarter turn on,
  // so a match has to allow for rotation. The third is 0.4 by 0.2 and has no partner.
  Write("row.obj",
        "v 0 0 0\nv 1 0 0\nv 2 0 0\nv 4 0 0\nv 0 1 0\nv 1 1 0\nv 2 1 0\nv 4 1 0\n"
        "vt 0 0\nvt 0.2 0\nvt 0.2 0.2\nvt 0 0.2\nvt 0.5 0.5\nvt 0.5 0.7\nvt 0.3 0.7\nvt 0.3 0.5\n"
        "vt 0 0.6\nvt 0.4 0.6\nvt 0.4 0.8\nvt 0 0.8\n"
        "f 1/1 2/2 6/3 5/4\nf 2/5 3/6 7/7 6/8\nf 3/9 4/10 8/11 7/12\n");
  for (bool stack : {true, false}) {
    std::vector<std::string> args{"unwrap", "row.obj", "--seams-from-uv", "--no-relax", "-o", "out.obj",
                                  "--report", "r.json", "-q"};
    if (stack) args.push_back("--stack-similar");
    const Exited run = Plenvora(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const json report = ReadJson("r.json");
    // Without the option the entry is absent altogether, not zero.
    EXPECT_EQ(report.contains("stackedIslands"), stack);
    if (stack) {
      // Counts the islands laid upon another, not the members of the stack: two matching quads
      // give 1.
      EXPECT_EQ(report["stackedIslands"], 1);
    }
    const ObjMesh out = ReadMesh("out.obj");
    auto uv = [&](std::size_t p, int c) { return out.texcoords[out.texcoordIndices[p][c]]; };
    // The second quad's corners are the first's, in some turn.
    double worst = 0.0;
    // For each corner of the second quad this takes the nearest corner of the first, then keeps
    // the largest of these distances. Trying all four corners accepts any turn; a single corner
    // out of place is enough to spoil the result.
    for (int c = 0; c < 4; ++c) {
      double nearest = 1.0;
      for (int d = 0; d < 4; ++d) nearest = std::min(nearest, std::hypot(uv(1, c)[0] - uv(0, d)[0], uv(1, c)[1] - uv(0, d)[1]));
      worst = std::max(worst, nearest);
    }
    // Checks both directions: the quads coincide when stacking is asked for and lie apart when it
    // is not.
    EXPECT_EQ(worst < 1e-9, stack) << worst;
    ExpectUvsInsideSquare(out);
  }
}

// The test does not create the folder out, so the command has to do so itself. One picture is
// checked for its width and the other for its height, which together cover both numbers of 96x64.
TEST_F(DriverTest, DemoWritesTheFigureItsUnwrapBothPicturesAndTheReport) {
  const Exited run = Plenvora({"demo", "out", "--image-size", "96x64", "-q"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* name : {"figure.obj", "figure.seams", "figure-unwrapped.obj", "uv.png", "view.png", "report.json"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "out" / name)) << name;
  }
  const json report = ReadJson("out/report.json");
  EXPECT_EQ(report["islands"].size(), 16u);
  EXPECT_EQ(report["input"], "out/figure.obj");
  EXPECT_EQ(ReadPng("out/view.png").GetWidth(), 96);
  EXPECT_EQ(ReadPng("out/uv.png").GetHeight(), 64);
  ExpectUvsInsideSquare(ReadMesh("out/figure-unwrapped.obj"));
}

// Builds the same torus in the test process and compares polygons and seams in full, order
// included. The two counts differ, 7 and 5, so options that were swapped on their way would show.
TEST_F(DriverTest, PrimitiveWritesTheMeshAndSeamsItsOptionsAskFor) {
  const Exited run = Plenvora({"primitive", "torus", "--around", "7", "--tube-around", "5", "-o", "t.obj", "--seams-out",
                            "t.seams"});
  ASSERT_EQ(run.status, 0) << run.err;
  Primitive expected;
  ASSERT_TRUE(MakeTorus({.around = 7, .tubeAround = 5}, expected, nullptr));
  const ObjMesh mesh = ReadMesh("t.obj");
  EXPECT_EQ(mesh.polygons, expected.polygons);
  SeamFile seams;
  std::string error;
  ASSERT_TRUE(ReadSeamFile(Path("t.seams"), mesh.PointCount(), mesh.polygons, seams, &error)) << error;
  EXPECT_EQ(seams.pairs, expected.seams);
}

// Help is a result the user asked for, so it belongs on standard output with status 0. Only key
// words are looked up, which leaves the wording free; the version line is compared exactly, line
// break included.
TEST_F(DriverTest, HelpAndVersionGoToStdout) {
  const Exited help = Plenvora({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* word : {"unwrap", "demo", "primitive"}) EXPECT_NE(help.out.find(word), std::string::npos) << word;
  const Exited unwrapHelp = Plenvora({"unwrap", "--help"});
  EXPECT_EQ(unwrapHelp.status, 0);
  for (const char* option : {"--seams", "--seams-from-uv", "--relax-method", "--no-relax", "--spacing", "--no-equalize",
                             "--stretch-to-fit", "--uv-image", "--view-image", "--image-size", "--report", "--quiet"}) {
    EXPECT_NE(unwrapHelp.out.find(option), std::string::npos) << option;
  }
  const Exited version = Plenvora({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "plenvora 2.0\n");
}

// The build tree's plug-in folder, copied into the test's folder as plugins/ with extra files, its
// mode then set; the run is pointed at it.
struct PluginFolderCase {
  // One state of the plug-in folder and what the run should make of it. The error list is compared
  // by count and by the start of each line, since the rest of a line comes from the system's
  // loader.
  const char* name;
  std::vector<std::pair<std::string, std::string>> extraFiles;  // relative to the copy
  std::filesystem::perms mode;
  int status;
  std::vector<std::string> messages;       // expected on stderr, "" for a clean run
  std::vector<std::string> moduleErrors;   // the report's, each the start of a line
};

class DriverPluginFolderTest : public DriverTest, public ::testing::WithParamInterface<PluginFolderCase> {};

TEST_P(DriverPluginFolderTest, LoadsOnlyTrustedModulesAndNamesEveryModuleThatFailed) {
  const PluginFolderCase& c = GetParam();
  namespace fs = std::filesystem;
  // The plug-in folder is found from the executable's path: two levels up from the file, then
  // plugins. The tests work on a copy, so extra files and changed permissions never reach the
  // build tree.
  const fs::path built = fs::path(PLENVORA_CLI_EXE).parent_path().parent_path() / "plugins";
  fs::copy(built, folder_ / "plugins", fs::copy_options::recursive);
  for (const auto& [name, contents] : c.extraFiles) {
    // An extra file may lie in a folder the copy does not have yet, such as extra/extra.so.
    fs::create_directories((folder_ / "plugins" / name).parent_path());
    Write("plugins/" + name, contents);
  }
  // Set only after the extra files are in place. It replaces the folder's permissions as a whole,
  // so the case does not depend on the umask or on what the copy brought along.
  fs::permissions(folder_ / "plugins", c.mode);
  WritePrimitive("plane");
  const Exited run = Plenvora({"unwrap", "plane.obj", "--seams", "plane.seams", "-o", "out.obj", "--report",
                               "r.json", "--plugins", Path("plugins")});
  // Put back before the first fatal check, so the folder has ordinary permissions again for
  // clean-up even when the test ends early.
  fs::permissions(folder_ / "plugins", fs::perms::owner_all);
  ASSERT_EQ(run.status, c.status) << run.err;
  for (const std::string& message : c.messages) EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  // A run that loads no plug-in must stop before writing anything, so there is no report to go on
  // with.
  if (c.status != 0) {
    EXPECT_FALSE(fs::exists(Path("out.obj")));
    return;
  }
  const json report = ReadJson("r.json");
  // Exactly one module may be listed. In the case with the damaged extra file this shows that the
  // good one was still loaded.
  EXPECT_EQ(report["modules"], json::array({Path("plugins/plenvora/plenvora.so")}));
  ASSERT_EQ(report["moduleErrors"].size(), c.moduleErrors.size()) << report["moduleErrors"];
  for (std::size_t i = 0; i < c.moduleErrors.size(); ++i) {
    // Searching backwards from position 0 can only match at the start, so this asks whether the
    // line begins with the expected text.
    EXPECT_EQ(report["moduleErrors"][i].get<std::string>().rfind(Path(c.moduleErrors[i]), 0), 0u)
        << report["moduleErrors"][i];
  }
}

using P = std::filesystem::perms;
// The first two cases run to the end, with and without a damaged extra module. The other two use
// modes 0777 and 0770 and expect status 1, while the first one's 0750, readable but not writable
// by the group, is accepted.
INSTANTIATE_TEST_SUITE_P(
    Plugins, DriverPluginFolderTest,
    ::testing::Values(
        PluginFolderCase{"Clean", {}, P::owner_all | P::group_read | P::group_exec, 0, {}, {}},
        PluginFolderCase{"CorruptExtraModule",
                         {{"extra/extra.so", "not a shared library"}},
                         P::owner_all,
                         0,
                         {"plenvora: warning: plug-in ", "extra/extra.so: cannot be loaded"},
                         {"plugins/extra/extra.so: cannot be loaded"}},
        PluginFolderCase{"WorldWritableFolder",
                         {},
                         P::all,
                         1,
                         {"plugins: writable by others; no plug-in is loaded from that folder"},
                         {}},
        PluginFolderCase{"GroupWritableFolder",
                         {},
                         P::owner_all | P::group_all,
                         1,
                         {"plugins: writable by its group"},
                         {}}),
    [](const auto& param) { return std::string(param.param.name); });

// One command line that has to fail. The message is a part of the expected text, long enough to
// tell the reason apart from other errors. The links are given as new name and existing file, and
// default to none so that most cases can leave them out.
struct FailureCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // written before the run
  std::vector<std::string> args;
  int status;
  const char* message;  // expected on stderr
  std::vector<std::pair<std::string, std::string>> hardLinks = {};  // name, file it is a second name of
};

// Four points and one four-sided polygon. Its edges are 1-2, 2-3, 3-4 and 4-1, so the pair 1 3 is
// a diagonal and no edge, and 5 is the first point number out of range; the seam cases build on
// both.
const char* const kTriangleObj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";

class DriverFailureTest : public DriverTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DriverFailureTest, ExitsWithTheStatusNamesTheProblemAndWritesNothing) {
  const FailureCase& c = GetParam();
  for (const auto& [name, contents] : c.files) {
    std::filesystem::create_directories((folder_ / name).parent_path());
    Write(name, contents);
  }
  // Linked after the files are written, since a hard link needs its target to exist.
  for (const auto& [name, file] : c.hardLinks) std::filesystem::create_hard_link(folder_ / file, folder_ / name);
  // Taken once everything is in place and compared after the run, so any file added or removed
  // shows, including a temporary one left behind.
  const std::vector<std::string> before = Listing();
  const Exited run = Plenvora(c.args);
  EXPECT_EQ(run.status, c.status) << run.err;
  EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  EXPECT_EQ(run.err.rfind("plenvora: ", 0), 0u) << run.err;
  EXPECT_EQ(Listing(), before) << "no output, whole or partial";
  // The listing would not show an input that was overwritten in place, which could happen through
  // a hard link, so the contents are compared too.
  for (const auto& [name, contents] : c.files) EXPECT_EQ(Read(Path(name)), contents) << name;
  // Some cases name the null device as an output. Writing to a temporary file and renaming it over
  // the target would replace the device with a plain file if the tests ran with the rights to do
  // so.
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, DriverFailureTest,
    ::testing::Values(
        FailureCase{"MissingInput", {}, {"unwrap", "none.obj", "-o", "out.obj"}, 1, "none.obj: cannot open"},
        FailureCase{"MalformedObj",
                    {{"bad.obj", "v 0 0 0\nv 1 0 0\nv 1 x 0\nf 1 2 3\n"}},
                    {"unwrap", "bad.obj", "-o", "out.obj"},
                    1,
                    "bad.obj:3:"},
        FailureCase{"IndexOutOfRange",
                    {{"bad.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 9\n"}},
                    {"unwrap", "bad.obj", "-o", "out.obj"},
                    1,
                    "bad.obj:4: vertex index 9"},
        FailureCase{"NanCoordinate",
                    {{"bad.obj", "v 0 0 0\nv nan 0 0\nv 1 1 0\nf 1 2 3\n"}},
                    {"unwrap", "bad.obj", "-o", "out.obj"},
                    1,
                    "bad.obj:2:"},
        FailureCase{"MalformedSeamLine",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "# seams\n1 2\n2 three\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "-o", "out.obj"},
                    1,
                    "s.seams:3:"},
        FailureCase{"SeamJoiningNoEdge",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "\n1 3\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "-o", "out.obj"},
                    1,
                    "s.seams:2:"},
        FailureCase{"SeamIndexOutOfRange",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "1 5\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "-o", "out.obj"},
                    1,
                    "s.seams:1:"},
        FailureCase{"TexelDensityTooHighToFit",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "out.obj", "--texture-size", "64", "--texel-density", "1000"},
                    1,
                    "quad.obj: the islands do not fit the square at 1000 pixels per unit on a 64-pixel texture"},
        FailureCase{"MissingSeamFile",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "--seams", "none.seams", "-o", "out.obj"},
                    1,
                    "none.seams"},
        FailureCase{"SeamsFromUvWithoutTexcoords",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "--seams-from-uv", "-o", "out.obj"},
                    1,
                    "quad.obj: no texture coordinates"},
        FailureCase{"MissingPluginFolder",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "out.obj", "--plugins", "nowhere"},
                    1,
                    "plug-in folder nowhere: missing"},
        FailureCase{"PluginFolderWithoutThePlugin",
                    {{"quad.obj", kTriangleObj}, {"empty/readme.txt", ""}},
                    {"unwrap", "quad.obj", "-o", "out.obj", "--plugins", "empty"},
                    1,
                    "plug-in folder empty: no module registered the seam tag"},
        FailureCase{"ReportFolderMissing",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "out.obj", "--uv-image", "uv.png", "--report", "no/r.json"},
                    1,
                    "no/r.json: folder no does not exist"},
        FailureCase{"OutputIsAFolder",
                    {{"quad.obj", kTriangleObj}, {"out.obj/x", ""}},
                    {"unwrap", "quad.obj", "-o", "out.obj"},
                    1,
                    "out.obj: is a folder"},
        FailureCase{"MalformedGltf",
                    {{"bad.gltf", "{\"asset\": {\"version\": \"2.0\"}, \"meshes\": 3}"}},
                    {"unwrap", "bad.gltf", "-o", "out.gltf"},
                    1,
                    "bad.gltf: "},
        FailureCase{"MalformedPly",
                    {{"bad.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n0\n"}},
                    {"unwrap", "bad.ply", "-o", "out.ply"},
                    1,
                    "bad.ply: the vertex element has no x, y and z"},
        FailureCase{"GltfWithoutTriangles",
                    {{"empty.glb", "{\"asset\": {\"version\": \"2.0\"}}"}},
                    {"unwrap", "empty.glb", "-o", "out.glb"},
                    1,
                    "empty.glb: no triangles"},
        FailureCase{"NeverCutEdgeThatIsAGivenSeam",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "1 2\n"}, {"n.seams", "2 1\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "--auto-seams", "--never-cut", "n.seams", "-o", "o.obj"},
                    1,
                    "n.seams: edge 2-1 is also one of the given seams"},
        FailureCase{"PrimitiveOutputFolderMissing", {}, {"primitive", "cube", "-o", "no/c.obj"}, 1, "no/c.obj"},
        FailureCase{"OutputIsADevice",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "/dev/null"},
                    1,
                    "/dev/null: exists and is not a regular file"},
        FailureCase{"ImageIsADevice",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "out.obj", "--uv-image", "/dev/null"},
                    1,
                    "/dev/null: exists and is not a regular file"},
        FailureCase{"OutputIsTheSeamFileUnderAnotherName",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "1 2\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "-o", "h.seams"},
                    1,
                    "h.seams: is the seam file s.seams",
                    {{"h.seams", "s.seams"}}},
        FailureCase{"ReportIsTheInputUnderAnotherName",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "out.obj", "--report", "r.json"},
                    1,
                    "r.json: is the input mesh quad.obj",
                    {{"r.json", "quad.obj"}}},
        FailureCase{"TwoOutputsOneFileUnderTwoNames",
                    {{"quad.obj", kTriangleObj}, {"old.obj", "old"}},
                    {"unwrap", "quad.obj", "-o", "old.obj", "--report", "r.json"},
                    1,
                    "r.json: is also the output old.obj",
                    {{"r.json", "old.obj"}}},
        FailureCase{"PrimitiveOverADevice", {}, {"primitive", "cube", "-o", "/dev/null"}, 1, "/dev/null"}),
    [](const auto& param) { return std::string(param.param.name); });

// Problems with the command line, all with status 2. Limits are tried right at the edge where that
// is possible: relax method 3 just above the last one and -1 just below the first, or a margin of
// 64 on a 64-pixel texture. Naming one file twice by the same path is a usage error, while the
// same clash through a hard link belongs to the suite above and gives 1.
INSTANTIATE_TEST_SUITE_P(
    Usage, DriverFailureTest,
    ::testing::Values(
        FailureCase{"NoCommand", {}, {}, 2, "subcommand"},
        FailureCase{"UnknownOption", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "o.obj", "--bogus"}, 2,
                    "--bogus"},
        FailureCase{"NoOutput", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj"}, 2, "--output is required"},
        FailureCase{"TwoSeamSources",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "1 2\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "--seams-from-uv", "-o", "o.obj"},
                    2,
                    "--seams"},
        FailureCase{"ImageSizeWithoutHeight",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--image-size", "640"},
                    2,
                    "--image-size"},
        FailureCase{"ImageSizeTooLarge",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--image-size", "20000x10"},
                    2,
                    "--image-size"},
        FailureCase{"NegativeSpacing",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--spacing", "-0.1"},
                    2,
                    "--spacing"},
        FailureCase{"MarginWithoutTextureSize",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--margin-px", "4"},
                    2,
                    "--margin-px needs --texture-size"},
        FailureCase{"TexelDensityWithoutTextureSize",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--texel-density", "100"},
                    2,
                    "--texel-density needs --texture-size"},
        FailureCase{"TexelDensityWithRelativeSizes",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--texture-size", "64", "--texel-density", "10", "--no-equalize"},
                    2,
                    "--texel-density and --no-equalize"},
        FailureCase{"MarginAndSpacing",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--texture-size", "64", "--margin-px", "4", "--spacing", "0.1"},
                    2,
                    "--spacing"},
        FailureCase{"MarginWiderThanTheTexture",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--texture-size", "64", "--margin-px", "64"},
                    2,
                    "--margin-px must be"},
        FailureCase{"MethodNotANumber",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--relax-method", "arap"},
                    2,
                    "--relax-method"},
        FailureCase{"OutputOverInput", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "./quad.obj"}, 2,
                    "would overwrite the input"},
        FailureCase{"OutputOverSeams",
                    {{"quad.obj", kTriangleObj}, {"s.seams", "1 2\n"}},
                    {"unwrap", "quad.obj", "--seams", "s.seams", "-o", "s.seams"},
                    2,
                    "-o would overwrite the seam file s.seams"},
        FailureCase{"RelaxMethodAboveTheLast",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--relax-method", "99"},
                    2,
                    "--relax-method must be 0 (conformal), 1 (as-rigid-as-possible) or 2 (symmetric Dirichlet), got 99"},
        FailureCase{"RelaxMethodJustAbove",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--relax-method", "3"},
                    2,
                    "got 3"},
        FailureCase{"RelaxMethodNegative",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--relax-method", "-1"},
                    2,
                    "got -1"},
        FailureCase{"TwoOutputsOneFile",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--uv-image", "p.png", "--view-image", "p.png"},
                    2,
                    "name the same file p.png"},
        FailureCase{"NoRelaxWithoutTexcoords",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "--no-relax", "-o", "o.obj"},
                    2,
                    "quad.obj: no texture coordinates for --no-relax"},
        FailureCase{"GateOutOfRange",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--min-packing", "1.5"},
                    2,
                    "--min-packing must lie in 0 .. 1"},
        FailureCase{"BatchOutputsClash",
                    {{"a/quad.obj", kTriangleObj}, {"b/quad.obj", kTriangleObj}},
                    {"unwrap", "a/quad.obj", "b/quad.obj", "-o", "out"},
                    2,
                    "which a/quad.obj writes too"},
        FailureCase{"BatchOverItsInputs",
                    {{"a/quad.obj", kTriangleObj}, {"a/tri.obj", kTriangleObj}},
                    {"unwrap", "a", "-o", "a"},
                    2,
                    "a/quad.obj would write over the input a/quad.obj"},
        FailureCase{"BatchWithOneFileOption",
                    {{"a/quad.obj", kTriangleObj}},
                    {"unwrap", "a", "-o", "out", "--uv-image", "uv.png"},
                    2,
                    "--uv-image names one file and is not for a batch"},
        FailureCase{"JobsWithoutABatch",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "-o", "o.obj", "--jobs", "2"},
                    2,
                    "--jobs is for a batch"},
        FailureCase{"UnknownInputFormat", {{"quad.xyz", kTriangleObj}}, {"unwrap", "quad.xyz", "-o", "o.obj"}, 2,
                    "quad.xyz: unknown mesh format '.xyz'"},
        FailureCase{"UnknownFormatOption", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "--format", "xyz", "-o", "o.obj"}, 2,
                    "--format xyz is no mesh format"},
        FailureCase{"UnknownOutputFormat", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "o.xyz"}, 2,
                    "o.xyz: unknown output format '.xyz'"},
        FailureCase{"ReadOnlyOutputFormat", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "o.fbx"}, 2,
                    "o.fbx: fbx is read, not written (obj, gltf, glb, ply)"},
        FailureCase{"UnknownAtlas", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "o.obj", "--atlas", "one"}, 2,
                    "--atlas is 'shared' or 'per-object', not 'one'"},
        FailureCase{"NegativeWeld", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "o.obj", "--weld", "-1"}, 2,
                    "--weld takes a tolerance of at least 0, not '-1'"},
        FailureCase{"GltfFromObj", {{"quad.obj", kTriangleObj}}, {"unwrap", "quad.obj", "-o", "o.glb"}, 2,
                    "o.glb: glTF is written from a glTF input only"},
        FailureCase{"NeverCutWithoutSuggestion",
                    {{"quad.obj", kTriangleObj}, {"n.seams", "1 2\n"}},
                    {"unwrap", "quad.obj", "--never-cut", "n.seams", "-o", "o.obj"},
                    2,
                    "--never-cut needs --seams auto or --auto-seams"},
        FailureCase{"UnknownSymmetryPlane",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "--seams", "auto", "--symmetry", "w", "-o", "o.obj"},
                    2,
                    "--symmetry must be x, y or z"},
        FailureCase{"DistortionBoundBelowOne",
                    {{"quad.obj", kTriangleObj}},
                    {"unwrap", "quad.obj", "--seams", "auto", "--max-distortion", "0.9", "-o", "o.obj"},
                    2,
                    "--max-distortion must be a number of at least 1"},
        FailureCase{"UnknownPrimitive", {}, {"primitive", "cone", "-o", "c.obj"}, 2, "unknown primitive 'cone'"},
        FailureCase{"OptionOfAnotherKind", {}, {"primitive", "cube", "--height", "3", "-o", "c.obj"}, 2,
                    "--height does not apply to a cube"},
        FailureCase{"PrimitiveOptionOutOfRange", {}, {"primitive", "sphere", "--around", "2", "-o", "s.obj"}, 2,
                    "around"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace cli
