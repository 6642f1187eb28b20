// The plenvora command line's unwrap job. It drives the plug-in as the application would: the host
// starts, loads the plug-in module from its folder, imports the mesh as a polygon object with a UVW
// tag, selects the seams as the object's edges, puts the plug-in's seam tag on it (the tag builds
// the islands when it is inserted) and presses the tag's Unwrap button. Everything the run decides
// about UVs is the plug-in's and the host's; the driver only reads the result back and writes it.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "apps/cli/gates.h"
#include "apps/cli/report.h"
#include "host/core/types.h"

namespace cli {

using host::Int32;

// Exit statuses of the command line.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;  // a file or its contents, or the plug-in, failed
inline constexpr int kExitUsage = 2;    // the arguments are wrong
inline constexpr int kExitGates = 3;    // the outputs are written, but the layout failed a quality gate

// How a step ended: status kExitOk, or a failure with one line for stderr that names the file.
struct Outcome {
  int status = kExitOk;
  std::string message;

  bool Ok() const { return status == kExitOk; }
  static Outcome Fail(std::string message) { return {kExitFailure, std::move(message)}; }
  static Outcome Usage(std::string message) { return {kExitUsage, std::move(message)}; }
};

// Where the seams come from besides the seam file or the texture coordinates.
enum class SeamSuggestion {
  kNone,         // the given seams only
  kFromScratch,  // the plug-in suggests every seam (--seams auto)
  kComplete,     // the plug-in adds seams to the given ones, removing none (--auto-seams)
};

// How the islands of a file's several objects are laid out.
enum class AtlasMode {
  kShared,     // every object's islands packed into one square
  kPerObject,  // each object's islands in a square of their own
};

struct UnwrapJob {
  std::string input;            // mesh to unwrap
  std::string output;           // mesh written with the new texture coordinates, in the format of its extension
  std::string inputFormat;      // a MeshFormatName; "" for the format of the input's extension
  Int32 uvSet = 0;              // glTF: the texture set read and written (TEXCOORD_<uvSet>), 0 .. 31
  AtlasMode atlas = AtlasMode::kShared;
  bool weld = false;            // coincident points joined before the islands are built
  double weldTolerance = -1.0;  // model units per coordinate; < 0: a millionth of the bounding box's diagonal
  std::string seamFile;         // seam edges as 1-based vertex pairs; "" for none
  bool seamsFromUv = false;     // seams where the input's texture coordinates are discontinuous
  SeamSuggestion suggest = SeamSuggestion::kNone;
  double maxDistortion = 1.1;   // suggestion: bound on every chart's angle distortion p95, >= 1
  Int32 symmetry = -1;          // suggestion: mirror plane, -1 none, 0 x, 1 y, 2 z
  std::string neverCutFile;     // suggestion: edges never cut, in the seam file's format; "" for none
  bool relax = true;            // seam tag parameter 2011; false: the Unwrap button (which always relaxes) is not pressed
  Int32 relaxMethod = 0;        // seam tag parameter 2031: 0 conformal, 1 as-rigid-as-possible, 2 symmetric Dirichlet
  double spacing = 0.02;        // seam tag parameter 2045, UV units between islands, >= 0
  Int32 textureSize = 0;        // pixels per side of the texture the layout is for, 1 .. 65536; 0 = none given
  double marginPx = -1.0;       // pixels between islands at textureSize (spacing = marginPx / textureSize); < 0 = none
  double texelDensity = 0.0;    // pixels per 3D unit at textureSize for every island (equalize on); 0 = fill the square
  bool keepLayout = false;      // islands that the input's UVs already lay out, unchanged, keep their place
  bool stackSimilar = false;    // islands of one shape (mirror images too) laid on top of each other, packed once
  bool equalize = true;         // seam tag parameter 2044: islands scaled to their 3D size
  bool stretchToFit = false;    // seam tag parameter 2043: the layout stretched to fill u and v
  std::string uvImage;          // PNG of the UV view's drawing; "" for none
  std::string viewImage;        // PNG of the viewport; "" for none
  Int32 imageWidth = 1024;      // pixels, both images, 1 .. 16384
  Int32 imageHeight = 1024;     // pixels, both images, 1 .. 16384
  std::string reportFile;       // JSON run report; "" for none
  std::string pluginFolder;     // the plug-in folder; "" searches beside the executable (PluginFolderCandidates)
  std::string executable;       // this program's path, where the plug-in folder is searched from
  QualityGates gates;           // limits the layout must meet; a miss writes the outputs and returns kExitGates
  Int32 threads = 0;            // worker threads for relaxing and measuring, 0 .. 4096; 0 = one per core
};

// Where progress and notes go. Progress (stage and percentage, one line rewritten in place) shows
// only when `progress` is set, meant for a terminal; notes always show.
struct RunLog {
  std::ostream* out = nullptr;  // nullptr: nothing at all
  bool progress = false;
  std::function<void(int percent)> onProgress = {};  // also told every percentage when set, whatever progress says
};

// Checks the job's own values (paths present and distinct, the relax method known, sizes and
// spacing in range) without touching a file. returns a usage Outcome naming the first problem
Outcome CheckUnwrapJob(const UnwrapJob& job);

// Runs the job. Outputs are written only when the whole run succeeded, all of them or none
// (OutputSet); an output that exists and is not a regular file, or that is an input under another
// name, is refused before any work.
// report   receives the run's record (also when no report file is asked for); may be null
// returns  a failure naming the file and the problem: a missing or malformed input or seam file,
//          a missing plug-in folder (with every place looked in), a plug-in that does not register
//          what the run needs, or an output that cannot be written; a usage Outcome for a job
//          CheckUnwrapJob refuses, or for relax off on an input without texture coordinates; kExitGates,
//          after every output is written, naming the input and each gate its layout failed
Outcome RunUnwrap(const UnwrapJob& job, const RunLog& log, RunReport* report);

}  // namespace cli
