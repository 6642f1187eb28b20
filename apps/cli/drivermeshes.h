// The command line's generated meshes: `plenvora primitive` writes one primitive with its seams,
// and `plenvora demo` writes its built-in figure and unwraps it through the plug-in like any input.
#pragma once

#include <string>

#include "apps/cli/driver.h"
#include "apps/cli/primitives.h"

namespace cli {

// A figure assembled from primitives, standing along +y: a sphere head, a capped cylinder body,
// capped cylinder arms and legs, each part with its primitive's seams, so it unwraps into sixteen
// islands.
Primitive MakeDemoFigure();

// Writes a primitive as OBJ, and its seams as a seam file when seamsOut is not "". Both appear
// whole or not at all.
// returns a usage Outcome for options out of range, a failure naming the file that cannot be written
Outcome RunPrimitive(PrimitiveKind kind, const PrimitiveOptions& options, const std::string& output,
                     const std::string& seamsOut);

struct DemoJob {
  std::string folder = "plenvora-demo";  // created when missing
  Int32 imageWidth = 1024;               // pixels, both pictures
  Int32 imageHeight = 1024;
  std::string pluginFolder;  // as UnwrapJob
  std::string executable;    // as UnwrapJob
};

// The files of a demo run inside its folder.
inline constexpr const char* kDemoMesh = "figure.obj";
inline constexpr const char* kDemoSeams = "figure.seams";
inline constexpr const char* kDemoOutput = "figure-unwrapped.obj";
inline constexpr const char* kDemoUvImage = "uv.png";
inline constexpr const char* kDemoViewImage = "view.png";
inline constexpr const char* kDemoReport = "report.json";

// Writes the figure and its seam file into the folder, then runs the unwrap job on them with the
// default settings, writing the unwrapped mesh, both pictures and the report beside them.
Outcome RunDemo(const DemoJob& job, const RunLog& log);

}  // namespace cli
