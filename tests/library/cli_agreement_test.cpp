// The library and the plenvora command line unwrap a mesh along the same seams into the same UVs:
// the library is the command line's unwrap on plain arrays, not a second policy.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <plenvora/plenvora.h>

#include "apps/cli/meshio.h"
#include "apps/cli/seams.h"

namespace {

namespace fs = std::filesystem;

// Each parameter is the name of a primitive. It goes straight into the command line and also into
// the folder name and the test name, so it has to be valid in all three places.
class LibraryAndCommandLine : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // The process id and the parameter keep the folders of cases run side by side in separate
    // processes apart; with a shared folder, one case's TearDown would delete files another is
    // still reading.
    folder_ = fs::temp_directory_path() / ("plenvora_library_cli_" + std::to_string(getpid()) + "_" + GetParam());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // Returns the raw status of std::system, which callers only compare with 0. Only standard output
  // is discarded, so error messages still reach the test log. Paths inside args must already be
  // quoted by the caller.
  int Run(const std::string& args) const {
    const std::string command = std::string("'") + PLENVORA_CLI_EXE + "' " + args + " >/dev/null";
    return std::system(command.c_str());
  }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_P(LibraryAndCommandLine, GiveTheSameUvs) {
  const std::string kind = GetParam();
  ASSERT_EQ(Run("primitive " + kind + " -o '" + Path("in.obj") + "' --seams-out '" + Path("in.seams") + "'"), 0);
  ASSERT_EQ(Run("unwrap '" + Path("in.obj") + "' --seams '" + Path("in.seams") + "' -o '" + Path("out.obj") + "' -q"), 0);

  cli::ObjMesh in, out;
  std::string error;
  ASSERT_TRUE(cli::ReadObj(Path("in.obj"), in, &error)) << error;
  ASSERT_TRUE(cli::ReadObj(Path("out.obj"), out, &error)) << error;
  cli::SeamFile seams;
  ASSERT_TRUE(cli::ReadSeamFile(Path("in.seams"), static_cast<host::Int32>(in.points.size()), in.polygons, seams, &error))
      << error;

  std::vector<plenvora::Point3> points;
  for (const host::Vector& p : in.points) points.push_back({p.x, p.y, p.z});
  std::vector<std::int32_t> corners, counts;
  // Corners are flattened in polygon order, three or four per polygon, which lets the comparison
  // below walk the library's UVs with one running index.
  for (const host::Polygon& p : in.polygons) {
    const int n = p.IsTriangle() ? 3 : 4;
    for (int c = 0; c < n; ++c) corners.push_back(p[c]);
    counts.push_back(n);
  }
  std::vector<plenvora::Edge> cuts;
  for (const cli::SeamPair& pair : seams.pairs) cuts.push_back({pair.first, pair.second});
  const plenvora::Result r = plenvora::Unwrap({points, corners, counts}, cuts);
  ASSERT_EQ(r.status, plenvora::Status::kOk) << r.message;

  ASSERT_EQ(out.polygons.size(), in.polygons.size());
  std::size_t k = 0;
  for (std::size_t p = 0; p < out.polygons.size(); ++p) {
    // k is not reset between polygons: after a quad and a triangle it stands at 7, the first
    // corner of the third polygon.
    for (int c = 0; c < counts[p]; ++c, ++k) {
      const host::Int32 t = out.texcoordIndices[p][static_cast<std::size_t>(c)];
      // A negative index must stop the test here, before it is used to read texcoords.
      ASSERT_GE(t, 0);
      EXPECT_NEAR(r.uvs[k].u, out.texcoords[t][0], 1e-9) << "polygon " << p << " corner " << c;
      EXPECT_NEAR(r.uvs[k].v, out.texcoords[t][1], 1e-9) << "polygon " << p << " corner " << c;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Primitives, LibraryAndCommandLine, testing::Values("cube", "cylinder", "torus", "sphere"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
