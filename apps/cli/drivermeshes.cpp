/*
 * Builds simple meshes with seam edges and writes them to disk, and can carry one such mesh
 * through a whole unwrap run. Generated parts are turned, moved and appended into one figure whose
 * polygon and seam indices are rebased as they go in. Both entry points that write files register
 * their paths with an OutputSet, write through callbacks that receive a staging path, and commit
 * last. The demo commits its mesh and seam file first, because the unwrap job then reads them back
 * by path.
 */
#include "apps/cli/drivermeshes.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "apps/cli/atomicfile.h"
#include "apps/cli/drivertools.h"
#include "apps/cli/meshio.h"
#include "apps/cli/seams.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Rotations that keep polygons facing outwards (determinant +1).
host::Vector AlongY(const host::Vector& p) { return {p.x, p.z, -p.y}; }  // the z axis turned to +y
// For example (0, 0, 1) becomes (1, 0, 0), and (1, 0, 0) becomes (0, 0, -1).
host::Vector AlongX(const host::Vector& p) { return {p.z, p.y, -p.x}; }  // the z axis turned to -x

// Appends part to figure, each point turned by rotate and moved by offset.
template <typename Rotate>
void AddPart(Primitive& figure, const Primitive& part, Rotate rotate, const host::Vector& offset) {
  // Taken before any point is appended, since it is the index the part's first point will get.
  // With 100 points already in the figure, the part's polygon corner 3 becomes 103.
  const Int32 base = static_cast<Int32>(figure.points.size());
  // The turn comes before the move, so the offset is in the figure's axes, not the part's.
  for (const host::Vector& p : part.points) figure.points.push_back(rotate(p) + offset);
  for (const host::Polygon& q : part.polygons) figure.polygons.push_back({q.a + base, q.b + base, q.c + base, q.d + base});
  // Seams are point index pairs too, so they need the same shift as the polygons or they would
  // name edges of an earlier part.
  for (const SeamPair& s : part.seams) figure.seams.push_back({s.first + base, s.second + base});
}

// The parts' options are fixed and within range, so the makers cannot refuse them.
Primitive Sphere(double radius) {
  Primitive p;
  MakeSphere({.around = 24, .rings = 12, .radius = radius}, p, nullptr);
  return p;
}

Primitive Cylinder(double radius, double height, Int32 around, Int32 rings) {
  Primitive p;
  MakeCylinder({.around = around, .rings = rings, .radius = radius, .height = height, .caps = true}, p, nullptr);
  return p;
}

}  // namespace

// Adds six parts, each with its own points, so no part shares a point with another. The arm and
// leg meshes are each used twice with the same turn, which makes the second a shifted copy and not
// a mirror image.
Primitive MakeDemoFigure() {
  Primitive figure;
  const Primitive head = Sphere(0.45);
  const Primitive body = Cylinder(0.5, 1.3, 24, 6);
  const Primitive arm = Cylinder(0.14, 1.1, 12, 6);
  const Primitive leg = Cylinder(0.18, 1.2, 12, 6);
  AddPart(figure, head, AlongY, {0.0, 1.95, 0.0});
  AddPart(figure, body, AlongY, {0.0, 0.8, 0.0});
  AddPart(figure, arm, AlongX, {-1.15, 1.25, 0.0});
  AddPart(figure, arm, AlongX, {1.15, 1.25, 0.0});
  AddPart(figure, leg, AlongY, {-0.25, -0.5, 0.0});
  AddPart(figure, leg, AlongY, {0.25, -0.5, 0.0});
  return figure;
}

// Bad arguments, including options the maker refuses, end as a usage outcome (status 2); trouble
// with the output files ends as a failure (status 1). An empty seamsOut means no seam file.
Outcome RunPrimitive(PrimitiveKind kind, const PrimitiveOptions& options, const std::string& output,
                     const std::string& seamsOut) {
  if (output.empty()) return Outcome::Usage("no output mesh given (-o FILE.obj)");
  if (!seamsOut.empty() && SamePath(output, seamsOut)) {
    return Outcome::Usage("-o and --seams-out name the same file " + output);
  }
  Primitive primitive;
  std::string error;
  if (!MakePrimitive(kind, options, primitive, &error)) return Outcome::Usage(error);
  OutputSet outputs;
  // Both paths are registered before either is written, so a refused seam path stops the run
  // before the mesh is staged.
  for (const std::string* path : {&output, &seamsOut}) {
    if (!path->empty() && !outputs.Add(*path, &error)) return Outcome::Fail(error);
  }
  // Only points and polygons are moved out; primitive.seams stays intact for writeSeams below.
  const ObjMesh mesh = MakeObjMesh(std::move(primitive.points), std::move(primitive.polygons));
  const auto writeObj = [&](const std::string& staging, std::string* writeError) {
    return WriteObj(staging, mesh, {}, writeError);
  };
  const auto writeSeams = [&](const std::string& staging, std::string* writeError) {
    return WriteSeamFile(staging, primitive.seams, writeError);
  };
  if (!outputs.Write(output, writeObj, &error)) return Outcome::Fail(error);
  if (!seamsOut.empty() && !outputs.Write(seamsOut, writeSeams, &error)) return Outcome::Fail(error);
  if (!outputs.Commit(&error)) return Outcome::Fail(error);
  return {};
}

Outcome RunDemo(const DemoJob& job, const RunLog& log) {
  std::error_code ec;
  fs::create_directories(job.folder, ec);
  if (ec || !fs::is_directory(job.folder)) {
    return Outcome::Fail(job.folder + ": the demo folder cannot be made (" + ec.message() + ")");
  }
  const fs::path folder(job.folder);
  Primitive figure = MakeDemoFigure();
  const std::string meshPath = (folder / kDemoMesh).string();
  const std::string seamPath = (folder / kDemoSeams).string();
  std::string error;
  {
    OutputSet inputs;
    const ObjMesh mesh = MakeObjMesh(figure.points, figure.polygons);
    const auto writeObj = [&](const std::string& staging, std::string* writeError) {
      return WriteObj(staging, mesh, {}, writeError);
    };
    const auto writeSeams = [&](const std::string& staging, std::string* writeError) {
      return WriteSeamFile(staging, figure.seams, writeError);
    };
    // The chain stops at the first step that fails, so error holds that step's message.
    if (!inputs.Add(meshPath, &error) || !inputs.Add(seamPath, &error) || !inputs.Write(meshPath, writeObj, &error) ||
        !inputs.Write(seamPath, writeSeams, &error) || !inputs.Commit(&error)) {
      return Outcome::Fail(error);
    }
  }

  // Fields not set here keep the job's defaults, such as relax on and a spacing of 0.02. If the
  // unwrap fails, the mesh and seam file committed above stay in the folder.
  UnwrapJob unwrap;
  unwrap.input = meshPath;
  unwrap.seamFile = seamPath;
  unwrap.output = (folder / kDemoOutput).string();
  unwrap.uvImage = (folder / kDemoUvImage).string();
  unwrap.viewImage = (folder / kDemoViewImage).string();
  unwrap.reportFile = (folder / kDemoReport).string();
  unwrap.imageWidth = job.imageWidth;
  unwrap.imageHeight = job.imageHeight;
  unwrap.pluginFolder = job.pluginFolder;
  unwrap.executable = job.executable;
  return RunUnwrap(unwrap, log, nullptr);
}

}  // namespace cli
