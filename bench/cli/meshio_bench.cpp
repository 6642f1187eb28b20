// OBJ reading and writing on a 200,000-quad torus, with texture coordinates written and read back:
// bytes per second of the file, the figure the command line's read and write stages are held to.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "apps/cli/primitives.h"

namespace {

namespace fs = std::filesystem;

// The torus written twice: without UVs, and with one UV record per polygon as an unwrap writes them.
class Fixture {
 public:
  Fixture() : folder_(fs::temp_directory_path() / ("plenvora_bench_meshio_" + std::to_string(::getpid()))) {
    fs::create_directories(folder_);
    cli::Primitive torus;
    std::string error;
    ok_ = cli::MakeTorus({.around = 1000, .tubeAround = 200}, torus, &error);
    mesh_ = cli::MakeObjMesh(torus.points, torus.polygons);
    // A grid layout per polygon: shared corners get equal UVs, as in a relaxed island.
    uvw_.resize(mesh_.polygons.size());
    for (std::size_t p = 0; p < mesh_.polygons.size(); ++p) {
      for (int k = 0; k < 4; ++k) {
        const cli::Int32 point = mesh_.polygons[p][k];
        uvw_[p][k] = {(point / 200) / 1000.0 + 1e-7 * (point % 7), (point % 200) / 200.0, 0.0};
      }
    }
    ok_ = ok_ && cli::WriteObj(Plain(), mesh_, {}, &error) && cli::WriteObj(WithUvs(), mesh_, uvw_, &error);
    error_ = error;
  }
  ~Fixture() { fs::remove_all(folder_); }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  std::string Plain() const { return (folder_ / "plain.obj").string(); }
  std::string WithUvs() const { return (folder_ / "uvs.obj").string(); }
  std::string Output() const { return (folder_ / "out.obj").string(); }
  const cli::ObjMesh& Mesh() const { return mesh_; }
  const std::vector<host::UvwRecord>& Uvw() const { return uvw_; }

 private:
  fs::path folder_;
  bool ok_ = false;
  std::string error_;
  cli::ObjMesh mesh_;
  std::vector<host::UvwRecord> uvw_;
};

const Fixture& TheFixture() {
  static const Fixture fixture;
  return fixture;
}

void BM_ReadObj(benchmark::State& state) {
  const Fixture& fixture = TheFixture();
  if (!fixture.Ok()) {
    state.SkipWithError(fixture.Error().c_str());
    return;
  }
  const std::string path = state.range(0) != 0 ? fixture.WithUvs() : fixture.Plain();
  for (auto _ : state) {
    cli::ObjMesh mesh;
    std::string error;
    if (!cli::ReadObj(path, mesh, &error)) state.SkipWithError(error.c_str());
    benchmark::DoNotOptimize(mesh.polygons.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(path)));
}
BENCHMARK(BM_ReadObj)->ArgName("uvs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_WriteObj(benchmark::State& state) {
  const Fixture& fixture = TheFixture();
  if (!fixture.Ok()) {
    state.SkipWithError(fixture.Error().c_str());
    return;
  }
  const bool uvs = state.range(0) != 0;
  for (auto _ : state) {
    std::string error;
    if (!cli::WriteObj(fixture.Output(), fixture.Mesh(), uvs ? std::span(fixture.Uvw()) : std::span<const host::UvwRecord>(), &error))
      state.SkipWithError(error.c_str());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(fixture.Output())));
}
BENCHMARK(BM_WriteObj)->ArgName("uvs")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
