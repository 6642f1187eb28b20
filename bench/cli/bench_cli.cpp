// `plenvora unwrap` end to end on a 200,000-quad torus cut into 50 islands: 50 rings around the
// tube and one around the hole. Each iteration runs the built program, which loads the plug-in from
// its folder; the counters are the per-stage milliseconds of the program's own report.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "apps/cli/meshio.h"
#include "apps/cli/primitives.h"
#include "apps/cli/seams.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr cli::Int32 kAround = 1000;  // segments around the hole
constexpr cli::Int32 kTube = 200;     // segments around the tube: 200,000 quads
constexpr cli::Int32 kRings = 50;     // seam rings around the tube, so 50 islands

// The torus and its seam file, written once into a folder of their own.
class Fixture {
 public:
  Fixture() : folder_(fs::temp_directory_path() / ("plenvora_bench_cli_" + std::to_string(::getpid()))) {
    fs::create_directories(folder_);
    cli::Primitive torus;
    std::string error;
    ok_ = cli::MakeTorus({.around = kAround, .tubeAround = kTube}, torus, &error);
    // The primitive's own cuts are the ring at segment 0 and the ring around the hole; add the rest.
    for (cli::Int32 ring = 1; ring < kRings; ++ring) {
      const cli::Int32 i = ring * kAround / kRings;
      for (cli::Int32 t = 0; t < kTube; ++t) torus.seams.push_back({i * kTube + t, i * kTube + (t + 1) % kTube});
    }
    const cli::ObjMesh mesh = cli::MakeObjMesh(torus.points, torus.polygons);
    ok_ = ok_ && cli::WriteObj(Mesh(), mesh, {}, &error) && cli::WriteSeamFile(Seams(), torus.seams, &error);
    error_ = error;
  }
  ~Fixture() { fs::remove_all(folder_); }

  bool Ok() const { return ok_; }
  const std::string& Error() const { return error_; }
  std::string Mesh() const { return (folder_ / "torus.obj").string(); }
  std::string Seams() const { return (folder_ / "torus.seams").string(); }
  std::string Path(const char* name) const { return (folder_ / name).string(); }

 private:
  fs::path folder_;
  bool ok_ = false;
  std::string error_;
};

int RunProgram(std::vector<std::string> args) {
  args.insert(args.begin(), PLENVORA_CLI_EXE);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_UnwrapTorus200kQuads50Islands(benchmark::State& state) {
  static const Fixture fixture;
  if (!fixture.Ok()) {
    state.SkipWithError(fixture.Error().c_str());
    return;
  }
  const bool pictures = state.range(0) != 0;
  nlohmann::ordered_json report;
  for (auto _ : state) {
    std::vector<std::string> args{"unwrap", fixture.Mesh(), "--seams", fixture.Seams(), "-o", fixture.Path("out.obj"),
                                  "--report", fixture.Path("report.json"), "--quiet"};
    if (pictures) {
      args.insert(args.end(), {"--uv-image", fixture.Path("uv.png"), "--view-image", fixture.Path("view.png")});
    }
    if (RunProgram(args) != 0) {
      state.SkipWithError("plenvora unwrap failed");
      return;
    }
    std::ifstream in(fixture.Path("report.json"));
    report = nlohmann::ordered_json::parse(in);
  }
  for (const auto& [stage, ms] : report["milliseconds"].items()) state.counters[stage + "_ms"] = ms.get<double>();
  state.counters["islands"] = static_cast<double>(report["islands"].size());
  state.counters["polygons"] = report["polygons"].get<double>();
}
BENCHMARK(BM_UnwrapTorus200kQuads50Islands)->ArgName("pictures")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
