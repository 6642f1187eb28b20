// plenvora: seam-based UV unwrapping from the command line. The arguments become a job for the
// driver, which runs the plug-in inside the host; this file only parses and reports.
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apps/cli/batch.h"
#include "apps/cli/driver.h"
#include "apps/cli/drivermeshes.h"
#include "apps/cli/frontend.h"
#include "apps/cli/primitives.h"
#include "host/core/workers.h"

namespace {

using cli::Int32;
using cli::Outcome;

// Printed after usage errors from both places that detect them: the parser's own, caught in Run,
// and those Report receives as an Outcome.
constexpr const char* kUsageHint = "Run 'plenvora --help' for usage.";

// "W" "x" "H" with both sides positive integers.
bool ParseImageSize(const std::string& text, Int32& width, Int32& height) {
  // The text is split at its first x, so a second one stays in the height part: "1024x768x2" reads
  // the height as 768, stops before the end and is refused.
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  const char* begin = text.data();
  const char* end = begin + text.size();
  // from_chars skips no blanks and stops at the first character that does not fit, so success
  // alone is not enough and the end pointers are compared too. "x512" fails on its empty width.
  // "64xabc" fails as well but has already set width to 64, so the outputs are not to be used
  // after false.
  auto [widthEnd, widthError] = std::from_chars(begin, begin + x, width);
  auto [heightEnd, heightError] = std::from_chars(begin + x + 1, end, height);
  // Zero parses without error and is refused only by the sign tests: "0x512" is width 0 and height
  // 512 here, not a hexadecimal number.
  return widthError == std::errc{} && heightError == std::errc{} && widthEnd == begin + x && heightEnd == end &&
         width > 0 && height > 0;
}

// Turns an outcome into the process's exit status. The status passes through unchanged, so a
// failed quality gate prints its message and still ends with its own code; success prints nothing.
int Report(const Outcome& outcome) {
  if (outcome.Ok()) return cli::kExitOk;
  std::cerr << "plenvora: " << outcome.message << '\n';
  if (outcome.status == cli::kExitUsage) std::cerr << kUsageHint << '\n';
  return outcome.status;
}

// Options of `plenvora primitive`: each applies to some kinds only; given for another, it is a
// usage error rather than silently ignored.
struct PrimitiveArguments {
  std::string kind;
  std::string output;
  std::string seamsOut;
  // Holds the settings of every kind side by side. An option shared by several kinds is parsed
  // into one kind's field and copied to the others in Run, after the checks.
  cli::PrimitiveOptions options;
};

// Judges by whether the option was typed, not by its value, so giving a default explicitly for the
// wrong kind is refused too. The name must be one registered on the command: CLI11 throws for an
// unknown name, and outside the parser's try block that ends as an internal error.
Outcome ApplyPrimitiveOption(const CLI::App& command, const char* name, cli::PrimitiveKind kind,
                             const std::vector<cli::PrimitiveKind>& kinds) {
  if (command.count(name) == 0) return {};
  for (cli::PrimitiveKind k : kinds) {
    if (k == kind) return {};
  }
  return Outcome::Usage(std::string(name) + " does not apply to a " + cli::PrimitiveKindName(kind));
}

// Sets kind from the name first, because the table check compares against it. On an error the
// caller reports the outcome and does not go on to use kind.
Outcome CheckPrimitiveOptions(const CLI::App& command, const std::string& kindName, cli::PrimitiveKind& kind) {
  using K = cli::PrimitiveKind;
  if (!cli::ParsePrimitiveKind(kindName, kind)) {
    return Outcome::Usage("unknown primitive '" + kindName + "' (plane, cube, sphere, cylinder or torus)");
  }
  // Each option that suits only some kinds needs a row here; one without a row is accepted for
  // every kind and has no effect where it does not apply. --output and --seams-out have none
  // because they apply to all kinds.
  const std::pair<const char*, std::vector<K>> table[] = {
      {"--nx", {K::kPlane}},
      {"--ny", {K::kPlane}},
      {"--segments", {K::kCube}},
      {"--size", {K::kPlane, K::kCube}},
      {"--around", {K::kSphere, K::kCylinder, K::kTorus}},
      {"--rings", {K::kSphere, K::kCylinder}},
      {"--radius", {K::kSphere, K::kCylinder, K::kTorus}},
      {"--height", {K::kCylinder}},
      {"--no-caps", {K::kCylinder}},
      {"--tube-around", {K::kTorus}},
      {"--tube-radius", {K::kTorus}},
  };
  // The first mismatch in table order is reported, whatever the order on the command line.
  for (const auto& [name, kinds] : table) {
    if (Outcome applies = ApplyPrimitiveOption(command, name, kind, kinds); !applies.Ok()) return applies;
  }
  return {};
}

// One file of a batch, run by the batch's parent: the input's outputs and report go into the
// output folder, its seam file beside it is used, and the percentages go to progressFd.
int RunBatchChild(cli::UnwrapJob job, const std::string& input, int progressFd) {
  // job.output is still the batch's output folder here; it becomes this input's own file two lines
  // below, so the item has to be made first.
  const cli::BatchItem item = cli::MakeBatchItem(input, job.output, !job.seamsFromUv);
  job.input = item.input;
  job.output = item.output;
  job.reportFile = item.report;
  job.seamFile = item.seams;
  // The false stands where a single run passes "terminal and not quiet": a child draws no progress
  // of its own on the shared error stream.
  cli::RunLog log{&std::cerr, false, {}};
  // A negative descriptor is the option's default and means nobody asked for percentages, so no
  // callback is set.
  if (progressFd >= 0) {
    log.onProgress = [progressFd](int percent) {
      // Each percentage is one decimal line, "42" and a newline, handed over in a single
      // unbuffered write. The result is deliberately dropped: a percentage that cannot be
      // delivered is no reason to stop the unwrapping.
      const std::string line = std::to_string(percent) + "\n";
      [[maybe_unused]] const ssize_t written = ::write(progressFd, line.data(), line.size());
    };
  }
  return Report(cli::RunUnwrap(job, log, nullptr));
}

// Checks everything that can be checked once, then fills a BatchJob and hands it to RunBatch. job
// must already have its suggestion mode settled, since the test of --seams depends on it;
// arguments is the command line without the program name.
int RunBatchParent(const CLI::App& unwrap, const cli::UnwrapJob& job, const std::vector<std::string>& inputs, Int32 jobs,
                   std::vector<std::string> arguments, bool terminal, bool quiet) {
  for (const char* single : {"--seams", "--uv-image", "--view-image", "--report"}) {
    // "--seams auto" counts as given but names no file, so it is allowed in a batch. It is
    // recognised by the suggestion mode, as Run has already cleared the word from job.seamFile.
    const bool suggested = std::string_view(single) == "--seams" && job.suggest == cli::SeamSuggestion::kFromScratch;
    if (unwrap.count(single) > 0 && !suggested) {
      return Report(Outcome::Usage(std::string(single) +
                                   " names one file and is not for a batch (each input's NAME.seams beside it is "
                                   "used, and each gets DIR/NAME.json)"));
    }
  }
  // Also keeps the division by batch.jobs further down from dividing by zero or by a negative
  // count.
  if (jobs < 1) return Report(Outcome::Usage("--jobs must be at least 1"));
  cli::BatchJob batch;
  // The code after this needs at least one item: front() is taken from the list, and its size
  // limits the divisor used for the thread count.
  if (Outcome listed = cli::ListBatch(inputs, job.output, !job.seamsFromUv, batch.items); !listed.Ok()) {
    return Report(listed);
  }
  // The settings are checked once here rather than failing every file alike.
  cli::UnwrapJob probe = job;
  // The probe is a copy with the first item's paths, so the check sees a mesh and an output file
  // instead of the folder. job.output must stay the folder, as it is read again just below.
  probe.input = batch.items.front().input;
  probe.output = batch.items.front().output;
  if (Outcome checked = cli::CheckUnwrapJob(probe); !checked.Ok()) return Report(checked);
  batch.folder = job.output;
  // Limited to the number of files so that the thread share below is not diluted by idle slots: 8
  // jobs for 3 files become 3, and 16 processors then give each file 5 threads, not 2.
  batch.jobs = std::min<Int32>(jobs, static_cast<Int32>(batch.items.size()));
  batch.executable = job.executable;
  batch.arguments = std::move(arguments);
  // The processors are shared among the files run at once, unless --threads says otherwise.
  if (unwrap.count("--threads") == 0) {
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    const Int32 cores = static_cast<Int32>(std::max(1u, std::thread::hardware_concurrency()));
    // The share is rounded down but kept at 1 or more: 4 processors for 8 jobs would give 0, and
    // "--threads 0" means one per core, the opposite of sharing. The option is appended after the
    // user's own arguments have been moved in.
    batch.arguments.insert(batch.arguments.end(), {"--threads", std::to_string(std::max<Int32>(1, cores / batch.jobs))});
  }
  batch.progress = terminal;
  batch.quiet = quiet;
  return cli::RunBatch(batch, std::cout, std::cerr);
}

// Declared ahead because main, which has to be outside the unnamed namespace, stands before the
// definition.
int Run(int argc, char** argv);

}  // namespace

// Whatever escapes the run ends it with one line and status 1; the unwinding removes the staging
// files of outputs not committed.
int main(int argc, char** argv) {
  host::ConfigureThreadRuntime();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "plenvora: out of memory; the run stopped\n";
  } catch (const std::exception& e) {
    std::cerr << "plenvora: internal error: " << e.what() << "; the run stopped\n";
  } catch (...) {
    std::cerr << "plenvora: internal error; the run stopped\n";
  }
  return cli::kExitFailure;
}

namespace {

int Run(int argc, char** argv) {
  CLI::App app{"plenvora: seam-based UV unwrapping of polygon meshes through the Plenvora plug-in", "plenvora"};
  app.set_version_flag("--version", std::string("plenvora ") + PLENVORA_VERSION);
  app.require_subcommand(1);
  app.footer("Exit status: 0 done, 1 a file or the plug-in failed (the message names the file), 2 a usage error, 3 the "
             "outputs are written but a quality gate failed.");

  // unwrap
  cli::UnwrapJob job;
  bool noRelax = false;
  bool noEqualize = false;
  bool quiet = false;
  std::string imageSize = "1024x1024";
  std::vector<std::string> inputs;
  Int32 jobs = static_cast<Int32>(std::max(1u, std::thread::hardware_concurrency()));
  std::string batchInput;
  int progressFd = -1;
  CLI::App* unwrap = app.add_subcommand(
      "unwrap", "unwrap INPUT along its seams and write OUTPUT; or several inputs or folders into -o DIR");
  unwrap->add_option("INPUT", inputs, "the mesh to unwrap (.obj, .gltf, .glb, .ply, .fbx, .dae, .stl); several meshes or folders of meshes make a batch")
      ->required();
  unwrap->add_option("-o,--output", job.output,
                     "the unwrapped mesh, in the format of its extension (.obj, .ply, .gltf, .glb); for a batch, the output folder")
      ->required();
  CLI::Option* jobsOption =
      unwrap->add_option("-j,--jobs", jobs, "a batch's files unwrapped at once (default: the processor count)");
  // A batch's child runs: the one input it unwraps, and where its percentages go.
  unwrap->add_option(cli::kBatchInputOption, batchInput)->group("");
  unwrap->add_option(cli::kProgressFdOption, progressFd)->group("");
  unwrap->add_option("--format", job.inputFormat, "INPUT's format, whatever its extension: obj, gltf, glb, ply, fbx, dae or stl");
  unwrap->add_option("--uv-set", job.uvSet, "glTF: the texture set read and written, TEXCOORD_N (default 0)");
  std::string atlas = "shared";
  unwrap->add_option("--atlas", atlas,
                     "with several objects (OBJ o and g, glTF meshes, nodes): 'shared' packs all their islands into "
                     "one square (default), 'per-object' each object's into its own");
  std::string weld;
  CLI::Option* weldOption =
      unwrap->add_option("--weld", weld,
                         "join points at most TOL apart before the islands are built (default TOL: a millionth of "
                         "the bounding box's diagonal); for polygon soups")
          ->expected(0, 1)
          ->type_name("[TOL]");
  CLI::Option* seams = unwrap->add_option(
      "--seams", job.seamFile,
      "seam edges, one per line: two 1-based vertex indices of INPUT; blank lines and lines starting with # are "
      "skipped; 'auto' has the plug-in suggest them (a file named auto: ./auto)");
  unwrap->add_flag("--seams-from-uv", job.seamsFromUv,
                   "the seams are the edges where INPUT's texture coordinates are discontinuous")
      ->excludes(seams);
  bool autoSeams = false;
  std::string symmetry;
  unwrap->add_flag("--auto-seams", autoSeams,
                   "the plug-in adds seams to the given ones (none removed) until every island is a disc that "
                   "flattens within the distortion bound; '--seams auto' suggests every seam from scratch");
  unwrap->add_option("--max-distortion", job.maxDistortion,
                     "suggested seams: bound on every island's angle distortion p95 (default 1.1)");
  unwrap->add_option("--symmetry", symmetry, "suggested seams: mirror-symmetric across x, y or z = 0 (x, y or z)");
  unwrap->add_option("--never-cut", job.neverCutFile,
                     "suggested seams: edges never cut, in the seam file's format");
  unwrap->add_option("--relax-method", job.relaxMethod, "the seam tag's relax method: 0 conformal (default), 1 as-rigid-as-possible, 2 symmetric Dirichlet");
  unwrap->add_flag("--no-relax", noRelax,
                   "the seam tag's relax switch off; the Unwrap button, which always relaxes, is not pressed, so the "
                   "tag's own update only realigns the islands, from the UVs INPUT brings");
  CLI::Option* spacing = unwrap->add_option("--spacing", job.spacing, "island spacing in UV units (default 0.02)");
  unwrap->add_option("--texture-size", job.textureSize, "pixels per side of the texture the layout is for");
  unwrap->add_flag("--keep-layout", job.keepLayout,
                   "islands unchanged since INPUT's layout keep their place; new or changed ones go into the room "
                   "left (everything is laid out anew when they do not fit)");
  unwrap->add_flag("--stack-similar", job.stackSimilar,
                   "islands of one shape, mirror images too, are laid on top of each other and packed once (they "
                   "then share texture space; a mirror image shows the texture mirrored)");
  unwrap->add_option("--texel-density", job.texelDensity,
                     "pixels per 3D unit at --texture-size for every island, to match other objects; fails when "
                     "the islands do not fit");
  unwrap->add_option("--margin-px", job.marginPx,
                     "pixels between islands at --texture-size (half of it to the border); replaces --spacing")
      ->excludes(spacing);
  unwrap->add_flag("--no-equalize", noEqualize, "keep the islands' relative sizes");
  unwrap->add_flag("--stretch-to-fit", job.stretchToFit, "fill the square in u and v");
  unwrap->add_option("--uv-image", job.uvImage, "PNG of the UV view's drawing of the result");
  unwrap->add_option("--view-image", job.viewImage,
                     "PNG of the viewport: the object framed by the camera, islands and seams as the scene hook draws "
                     "them");
  unwrap->add_option("--image-size", imageSize, "size of both images as WxH (default 1024x1024)");
  unwrap->add_option("--report", job.reportFile, "the run's JSON report");
  unwrap->add_option("--plugins", job.pluginFolder,
                     "the plug-in folder (default: plugins, ../plugins or ../lib/plenvora/plugins beside the "
                     "executable)");
  unwrap->add_option("--threads", job.threads,
                     "worker threads for relaxing islands and measuring the layout (default 0: one per core); the "
                     "result is the same for every count")
      ->check(CLI::Range(0, 4096));
  unwrap->add_flag("-q,--quiet", quiet, "no progress output");
  host::Int64 maxFlipped = 0;
  double maxSelfOverlap = 0.0, maxAngleDistortion = 1.0, minPacking = 0.0;
  CLI::Option* maxFlippedOption =
      unwrap->add_option("--max-flipped", maxFlipped, "quality gate: at most N flipped triangles");
  CLI::Option* maxSelfOverlapOption = unwrap->add_option(
      "--max-self-overlap", maxSelfOverlap, "quality gate: at most this share (0..1) of the square covered twice");
  CLI::Option* maxAngleOption = unwrap->add_option(
      "--max-angle-distortion", maxAngleDistortion, "quality gate: 95th percentile of angle distortion at most F (>= 1)");
  CLI::Option* minPackingOption =
      unwrap->add_option("--min-packing", minPacking, "quality gate: packing efficiency at least F (0..1)");

  // demo
  cli::DemoJob demo;
  bool demoQuiet = false;
  std::string demoImageSize = "1024x1024";
  CLI::App* demoCommand = app.add_subcommand(
      "demo", "the whole job on a built-in figure: writes its mesh, seams, the unwrapped OBJ, both images and the report");
  demoCommand->add_option("DIR", demo.folder, "the folder to write into (default ./plenvora-demo)");
  demoCommand->add_option("--image-size", demoImageSize, "size of both images as WxH (default 1024x1024)");
  demoCommand->add_option("--plugins", demo.pluginFolder, "the plug-in folder, as for unwrap");
  demoCommand->add_flag("-q,--quiet", demoQuiet, "no progress output");

  // primitive
  PrimitiveArguments primitive;
  cli::PrimitiveOptions& po = primitive.options;
  bool noCaps = false;
  CLI::App* primitiveCommand =
      app.add_subcommand("primitive", "write a quad mesh with seams that cut it into islands that flatten well");
  primitiveCommand->add_option("KIND", primitive.kind, "plane, cube, sphere, cylinder or torus")->required();
  primitiveCommand->add_option("-o,--output", primitive.output, "the OBJ file to write")->required();
  primitiveCommand->add_option("--seams-out", primitive.seamsOut, "also write the seams as a seam file");
  primitiveCommand->add_option("--nx", po.plane.nx, "plane: quads along x (10)");
  primitiveCommand->add_option("--ny", po.plane.ny, "plane: quads along y (10)");
  primitiveCommand->add_option("--segments", po.cube.n, "cube: quads along each edge of a face (4)");
  primitiveCommand->add_option("--size", po.plane.size, "plane, cube: edge length (2)");
  primitiveCommand->add_option("--around", po.sphere.around, "sphere, cylinder, torus: segments around the z axis");
  primitiveCommand->add_option("--rings", po.sphere.rings, "sphere: bands from pole to pole (12); cylinder: quads along the height (4)");
  primitiveCommand->add_option("--radius", po.sphere.radius, "sphere, cylinder, torus: radius (1)");
  primitiveCommand->add_option("--height", po.cylinder.height, "cylinder: height (2)");
  primitiveCommand->add_flag("--no-caps", noCaps, "cylinder: leave both ends open");
  primitiveCommand->add_option("--tube-around", po.torus.tubeAround, "torus: segments around the tube (16)");
  primitiveCommand->add_option("--tube-radius", po.torus.tubeRadius, "torus: radius of the tube (0.35)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << "plenvora: " << e.what() << '\n' << kUsageHint << '\n';
    return cli::kExitUsage;
  }

  const std::string executable = cli::OwnExecutable();
  const bool terminal = ::isatty(STDERR_FILENO) == 1;

  if (unwrap->parsed()) {
    job.input = inputs.front();
    if (!ParseImageSize(imageSize, job.imageWidth, job.imageHeight)) {
      return Report(Outcome::Usage("--image-size must be WxH with positive integers, got '" + imageSize + "'"));
    }
    if (job.seamFile == "auto") {
      job.seamFile.clear();
      job.suggest = cli::SeamSuggestion::kFromScratch;
    } else if (autoSeams) {
      // Without given seams (a batch input may have none beside it) this is a suggestion from scratch.
      job.suggest = cli::SeamSuggestion::kComplete;
    }
    if (!symmetry.empty()) {
      if (symmetry != "x" && symmetry != "y" && symmetry != "z") {
        return Report(Outcome::Usage("--symmetry must be x, y or z, got '" + symmetry + "'"));
      }
      job.symmetry = symmetry[0] - 'x';
    }
    if (job.suggest == cli::SeamSuggestion::kNone && (unwrap->count("--max-distortion") > 0 || !symmetry.empty())) {
      return Report(Outcome::Usage("--max-distortion and --symmetry need --seams auto or --auto-seams"));
    }
    if (atlas == "shared") {
      job.atlas = cli::AtlasMode::kShared;
    } else if (atlas == "per-object") {
      job.atlas = cli::AtlasMode::kPerObject;
    } else {
      return Report(Outcome::Usage("--atlas is 'shared' or 'per-object', not '" + atlas + "'"));
    }
    if (weldOption->count() > 0) {
      job.weld = true;
      if (!weld.empty()) {
        char* end = nullptr;
        job.weldTolerance = std::strtod(weld.c_str(), &end);
        if (end != weld.c_str() + weld.size() || !std::isfinite(job.weldTolerance) || job.weldTolerance < 0.0) {
          return Report(Outcome::Usage("--weld takes a tolerance of at least 0, not '" + weld + "'"));
        }
      }
    }
    job.relax = !noRelax;
    job.equalize = !noEqualize;
    if (maxFlippedOption->count() > 0) job.gates.maxFlipped = maxFlipped;
    if (maxSelfOverlapOption->count() > 0) job.gates.maxSelfOverlap = maxSelfOverlap;
    if (maxAngleOption->count() > 0) job.gates.maxAngleDistortion = maxAngleDistortion;
    if (minPackingOption->count() > 0) job.gates.minPacking = minPacking;
    job.executable = executable;
    if (!batchInput.empty()) return RunBatchChild(job, batchInput, progressFd);
    if (cli::IsBatch(inputs)) {
      std::vector<std::string> arguments(argv + 1, argv + argc);
      return RunBatchParent(*unwrap, job, inputs, jobsOption->count() > 0 ? jobs : std::min<Int32>(jobs, 64),
                            std::move(arguments), terminal, quiet);
    }
    if (jobsOption->count() > 0) return Report(Outcome::Usage("--jobs is for a batch of several inputs or a folder"));
    cli::RunReport report;
    const cli::Outcome outcome = cli::RunUnwrap(job, {&std::cerr, terminal && !quiet}, &report);
    if ((outcome.Ok() || outcome.status == cli::kExitGates) && !quiet) {
      std::cerr << "plenvora: wrote " << job.output << ": " << report.polygons << " polygons, " << report.islands.size()
                << (report.islands.size() == 1 ? " island" : " islands") << '\n';
    }
    return Report(outcome);
  }

  if (demoCommand->parsed()) {
    if (!ParseImageSize(demoImageSize, demo.imageWidth, demo.imageHeight)) {
      return Report(Outcome::Usage("--image-size must be WxH with positive integers, got '" + demoImageSize + "'"));
    }
    demo.executable = executable;
    const int status = Report(cli::RunDemo(demo, {&std::cerr, terminal && !demoQuiet}));
    if (status == cli::kExitOk && !demoQuiet) {
      std::cerr << "plenvora: demo written to " << demo.folder << ": " << cli::kDemoMesh << ", " << cli::kDemoSeams
                << ", " << cli::kDemoOutput << ", " << cli::kDemoUvImage << ", " << cli::kDemoViewImage << ", "
                << cli::kDemoReport << '\n';
    }
    return status;
  }

  // primitive: the shared options go to every kind that has them.
  cli::PrimitiveKind kind = cli::PrimitiveKind::kPlane;
  if (Outcome checked = CheckPrimitiveOptions(*primitiveCommand, primitive.kind, kind); !checked.Ok()) {
    return Report(checked);
  }
  if (primitiveCommand->count("--size") > 0) po.cube.size = po.plane.size;
  if (primitiveCommand->count("--around") > 0) po.cylinder.around = po.torus.around = po.sphere.around;
  if (primitiveCommand->count("--rings") > 0) po.cylinder.rings = po.sphere.rings;
  if (primitiveCommand->count("--radius") > 0) po.cylinder.radius = po.torus.radius = po.sphere.radius;
  po.cylinder.caps = !noCaps;
  return Report(cli::RunPrimitive(kind, po, primitive.output, primitive.seamsOut));
}

}  // namespace
