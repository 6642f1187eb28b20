#include "apps/cli/driver.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <memory>
#include <ostream>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

#include "apps/cli/atomicfile.h"
#include "apps/cli/drivertools.h"
#include "apps/cli/frontend.h"
#include "apps/cli/meshformats.h"
#include "apps/cli/meshio.h"
#include "apps/cli/objects.h"
#include "apps/cli/seams.h"
#include "host/core/datacontainer.h"
#include "host/core/image.h"
#include "host/core/neighbor.h"
#include "host/core/relaxresult.h"
#include "host/core/selection.h"
#include "host/core/vector2.h"
#include "host/core/workers.h"
#include "host/editor/editor.h"
#include "host/gui/dialog.h"
#include "host/gui/layout.h"
#include "host/gui/userarea.h"
#include "host/gui/windows.h"
#include "host/resources/pluginloader.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"
#include "host/uv/meshview.h"
#include "host/uv/quality.h"
#include "host/uv/realign.h"
#include "host/uv/uvset.h"
#include "host/view/camera.h"
#include "host/view/png.h"
#include "host/view/view.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The seam tag's island data: container 2 holding the island count (3) and the island list (4),
// whose entries 0 .. n - 1 hold a key (1), a polygon count (2) and the polygons (3, one entry each).
constexpr Int32 kTagIslandData = 2;
constexpr Int32 kIslandCount = 3;
constexpr Int32 kIslandList = 4;
constexpr Int32 kIslandKey = 1;
constexpr Int32 kIslandPolygonCount = 2;
constexpr Int32 kIslandPolygons = 3;
// The host Relax's methods (seam tag parameter 2031), by number.
constexpr const char* kRelaxMethods[] = {"conformal", "as-rigid-as-possible", "symmetric Dirichlet"};
constexpr Int32 kMaxTextureSize = 65536;
// The console line of a Realign the host refused (at a fixed texel density: the islands do not fit).
constexpr std::string_view kRealignFailedLine = "Failed CallUVCommand for Realign";

std::string FormatDensity(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// A pleasant three-quarter view: from the front right, somewhat above.
const host::Vector kViewDirection{-0.55, -0.45, 0.70};

// Wall time per stage, in stage order, for the report.
class StageClock {
 public:
  StageClock() : start_(Clock::now()), last_(start_) {}
  void Lap(const char* stage) {
    const auto now = Clock::now();
    laps_.push_back({stage, std::chrono::duration<double, std::milli>(now - last_).count()});
    last_ = now;
  }
  // Stages that take turns (one object after another): each adds the time since the last lap or
  // turn to its own total, reported by Laps in the order the stages first ran.
  void Turn(const char* stage) {
    const auto now = Clock::now();
    const double ms = std::chrono::duration<double, std::milli>(now - last_).count();
    last_ = now;
    for (ReportNumber& turn : turns_) {
      if (turn.name == stage) {
        turn.value += ms;
        return;
      }
    }
    turns_.push_back({stage, ms});
  }
  void Laps() {
    laps_.insert(laps_.end(), turns_.begin(), turns_.end());
    turns_.clear();
  }
  std::vector<ReportNumber> Finish() {
    laps_.push_back({"total", std::chrono::duration<double, std::milli>(Clock::now() - start_).count()});
    return laps_;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_;
  Clock::time_point last_;
  std::vector<ReportNumber> laps_;
  std::vector<ReportNumber> turns_;
};

// One progress line, rewritten in place: "plenvora: unwrapping ... 60%".
class Progress {
 public:
  explicit Progress(const RunLog& log) : log_(log) {}
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  ~Progress() { Done(); }

  void Show(std::string_view stage, int percent) {
    if (log_.onProgress) log_.onProgress(percent);
    if (log_.out == nullptr || !log_.progress) return;
    std::string line = "plenvora: " + std::string(stage) + " " + std::to_string(percent) + "%";
    const std::size_t width = line.size();
    line.append(shown_ > width ? shown_ - width : 0, ' ');
    *log_.out << '\r' << line << std::flush;
    shown_ = width;
  }
  // Ends the progress line so that what follows starts on a line of its own.
  void Done() {
    if (shown_ == 0) return;
    *log_.out << '\n' << std::flush;
    shown_ = 0;
  }

 private:
  const RunLog& log_;
  std::size_t shown_ = 0;
};

// UVW records of the input's own texture coordinates (v downwards, as the host has them); zero
// where a corner has none.
std::vector<host::UvwRecord> ImportTexcoords(const ObjMesh& mesh) {
  std::vector<host::UvwRecord> records(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int corner = 0; corner < 4; ++corner) {
      const Int32 index = mesh.texcoordIndices[p][corner];
      if (index < 0) continue;
      const auto& uv = mesh.texcoords[static_cast<std::size_t>(index)];
      records[p][corner] = host::Vector(uv[0], 1.0 - uv[1], 0.0);
    }
  }
  return records;
}

std::vector<ReportIsland> ReadIslands(const host::BaseTag& tag) {
  std::vector<ReportIsland> islands;
  const host::DataContainer* data = tag.GetDataInstance().GetContainer(kTagIslandData);
  const host::DataContainer* list = data != nullptr ? data->GetContainer(kIslandList) : nullptr;
  if (list == nullptr) return islands;
  const Int32 count = data->GetInt32(kIslandCount);
  for (Int32 i = 0; i < count; ++i) {
    const host::DataContainer* entry = list->GetContainer(i);
    if (entry == nullptr) continue;
    islands.push_back({.key = entry->GetInt32(kIslandKey), .polygons = entry->GetInt32(kIslandPolygonCount)});
  }
  return islands;
}

// Island index of each polygon (-1: in none) from the islands' polygon lists.
std::vector<Int32> IslandOfPolygon(const std::vector<std::vector<Int32>>& islands, Int32 polygonCount) {
  std::vector<Int32> of(static_cast<std::size_t>(std::max<Int32>(polygonCount, 0)), -1);
  for (std::size_t i = 0; i < islands.size(); ++i) {
    for (Int32 p : islands[i]) {
      if (p >= 0 && p < polygonCount) of[static_cast<std::size_t>(p)] = static_cast<Int32>(i);
    }
  }
  return of;
}

// The host's per-piece Relax records gathered per island: the least method kept over its pieces,
// the first reason given, repairs and cuts summed.
void AddRelaxResults(const std::vector<host::RelaxPieceResult>& pieces, const std::vector<std::vector<Int32>>& islands,
                     Int32 polygonCount, std::vector<ReportIsland>& report) {
  const std::vector<Int32> of = IslandOfPolygon(islands, polygonCount);
  // An island of several pieces keeps the lowest method among those flattened; it counts as left
  // as projected only when none of them was.
  std::vector<host::RelaxMethod> kept(report.size(), host::RelaxMethod::kSymmetricDirichlet);
  std::vector<char> flattened(report.size(), 0);
  for (const host::RelaxPieceResult& piece : pieces) {
    if (piece.firstPolygon < 0 || piece.firstPolygon >= polygonCount) continue;
    const Int32 i = of[static_cast<std::size_t>(piece.firstPolygon)];
    if (i < 0 || static_cast<std::size_t>(i) >= report.size()) continue;
    ReportIsland& island = report[static_cast<std::size_t>(i)];
    island.relaxed = true;
    const std::string reason(host::RelaxReasonText(piece.reason));
    if (piece.methodKept == host::RelaxMethod::kNone) {
      ++island.projectedParts;
      if (island.projectedReason.empty()) island.projectedReason = reason;
    } else {
      kept[i] = std::min(kept[i], piece.methodKept);
      flattened[i] = 1;
      if (island.reason.empty()) island.reason = reason;
    }
    island.repaired = island.repaired || piece.repaired;
    island.cuts += piece.cutEdges;
    island.iterative = island.iterative || piece.iterative;
  }
  for (std::size_t i = 0; i < report.size(); ++i) {
    ReportIsland& island = report[i];
    if (!island.relaxed) continue;
    if (flattened[i] == 0) {
      island.method = std::string(host::RelaxMethodText(host::RelaxMethod::kNone));
      island.reason = island.projectedReason;
      island.projectedParts = 0;
      island.projectedReason.clear();
    } else {
      island.method = std::string(host::RelaxMethodText(kept[i]));
    }
  }
}

// Flipped triangles and self-overlap of each island from the measured layout's pieces.
void AddIslandQuality(const host::LayoutQuality& quality, const std::vector<std::vector<Int32>>& islands,
                      Int32 polygonCount, std::vector<ReportIsland>& report) {
  const std::vector<Int32> of = IslandOfPolygon(islands, polygonCount);
  std::vector<double> overlapArea(report.size(), 0.0), area(report.size(), 0.0);
  for (const host::IslandQuality& piece : quality.islands) {
    if (piece.firstPolygon < 0 || piece.firstPolygon >= polygonCount) continue;
    const Int32 i = of[static_cast<std::size_t>(piece.firstPolygon)];
    if (i < 0 || static_cast<std::size_t>(i) >= report.size()) continue;
    report[static_cast<std::size_t>(i)].flipped += piece.flippedTriangles;
    overlapArea[i] += piece.selfOverlap * piece.uvArea;
    area[i] += piece.uvArea;
  }
  // An island of several UV pieces: their self-overlaps weighted by their UV areas.
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (area[i] > 0.0 && std::isfinite(area[i])) report[i].selfOverlap = overlapArea[i] / area[i];
  }
}

// The polygon lists of the islands as the tag stored them, in island order.
std::vector<std::vector<Int32>> ReadIslandPolygons(const host::BaseTag& tag) {
  std::vector<std::vector<Int32>> islands;
  const host::DataContainer* data = tag.GetDataInstance().GetContainer(kTagIslandData);
  const host::DataContainer* list = data != nullptr ? data->GetContainer(kIslandList) : nullptr;
  if (list == nullptr) return islands;
  const Int32 count = data->GetInt32(kIslandCount);
  for (Int32 i = 0; i < count; ++i) {
    const host::DataContainer* entry = list->GetContainer(i);
    const host::DataContainer* polygons = entry != nullptr ? entry->GetContainer(kIslandPolygons) : nullptr;
    std::vector<Int32>& island = islands.emplace_back();
    if (polygons == nullptr) continue;
    for (const host::DataEntry& polygon : *polygons) island.push_back(polygon.GetId());
  }
  return islands;
}

std::vector<ReportNumber> QualityNumbers(const host::LayoutQuality& q) {
  return {{"flippedTriangles", static_cast<double>(q.flippedTriangles)},
          {"degenerateTriangles", static_cast<double>(q.degenerateTriangles)},
          {"angleDistortionMean", q.angleDistortionMean},
          {"angleDistortionP95", q.angleDistortionP95},
          {"angleDistortionMax", q.angleDistortionMax},
          {"angleDistortionOverBound", static_cast<double>(q.angleDistortionOverBound)},
          {"areaDistortionMean", q.areaDistortionMean},
          {"packingEfficiency", q.packingEfficiency},
          {"overlapFraction", q.overlapFraction},
          {"selfOverlap", q.selfOverlap},
          {"outsideArea", q.outsideArea}};
}

// The UV view's drawing area at the image size: the command opens the plug-in's window, whose
// user area is then painted on its own.
// The window draws the active object. With several objects, each is drawn as the active one in
// turn and what it adds to the empty grid is laid over one picture, later objects on top.
Outcome RenderUvView(HostSession& session, host::Document& doc, const std::vector<host::PolygonObject*>& objects,
                     Int32 width, Int32 height, host::Image& image) {
  host::GeDialog* dialog = nullptr;
  if (Outcome opened = OpenUvView(session, dialog); !opened.Ok()) return opened;
  host::GeUserArea& area = *FindUserArea(dialog->GetLayout());
  if (objects.size() <= 1) {
    image = host::RenderUserArea(area, width, height);
    return {};
  }
  host::BaseObject* active = doc.GetActiveObject();
  doc.SetActiveObject(nullptr);
  const host::Image grid = host::RenderUserArea(area, width, height);
  image = grid;
  for (host::PolygonObject* object : objects) {
    doc.SetActiveObject(object);
    const host::Image drawn = host::RenderUserArea(area, width, height);
    for (Int32 y = 0; y < grid.GetHeight(); ++y) {
      for (Int32 x = 0; x < grid.GetWidth(); ++x) {
        if (!(drawn.At(x, y) == grid.At(x, y))) image.At(x, y) = drawn.At(x, y);
      }
    }
  }
  doc.SetActiveObject(active);
  return {};
}

// The viewport: the object framed from the three-quarter direction, the document drawn as the
// editor draws it, scene hook passes included.
Outcome RenderViewport(HostSession& session, host::Document& doc, const std::vector<host::PolygonObject*>& objects,
                       Int32 width, Int32 height, host::Image& image) {
  host::View* view = session.GetEditor().AddView(width, height);
  if (view == nullptr) return Outcome::Fail("the host refused a view of " + std::to_string(width) + "x" +
                                            std::to_string(height) + " pixels");
  host::Vector boxMin, boxMax;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    host::Vector low, high;
    WorldBounds(*objects[i], low, high);
    boxMin = i == 0 ? low : host::Vector(std::min(boxMin.x, low.x), std::min(boxMin.y, low.y), std::min(boxMin.z, low.z));
    boxMax = i == 0 ? high : host::Vector(std::max(boxMax.x, high.x), std::max(boxMax.y, high.y), std::max(boxMax.z, high.z));
  }
  if (!view->GetCamera().FrameBox(boxMin, boxMax, kViewDirection)) {
    return Outcome::Fail("the object's bounds cannot be framed by the camera");
  }
  host::DrawDocument(doc, *view);
  image = view->GetImage();
  return {};
}

// UV length per 3D length over all polygons: the square root of their UV area over their 3D area.
double UvPerUnit(const host::MeshView& mesh, std::span<const host::UvwRecord> uvw) {
  double uvArea = 0.0;
  double area = 0.0;
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const host::Polygon& poly = mesh.polygons[p];
    for (int t = 0; t < (poly.IsTriangle() ? 1 : 2); ++t) {
      const int b = t == 0 ? 1 : 2;
      const int c = t == 0 ? 2 : 3;
      auto uv = [&](int corner) { return host::Vector2{uvw[p][corner].x, uvw[p][corner].y}; };
      uvArea += 0.5 * std::abs(host::Orient(uv(0), uv(b), uv(c)));
      const host::Vector& pa = mesh.points[poly[0]];
      area += 0.5 * host::Cross(mesh.points[poly[b]] - pa, mesh.points[poly[c]] - pa).GetLength();
    }
  }
  return area > 0.0 ? std::sqrt(uvArea / area) : 0.0;
}

// The weld tolerance asked for: the one given, or a millionth of the bounding box's diagonal; -1 for none.
double WeldToleranceOf(const UnwrapJob& job, const ObjMesh& mesh) {
  if (!job.weld) return -1.0;
  if (job.weldTolerance >= 0.0) return job.weldTolerance;
  if (mesh.points.empty()) return 0.0;
  host::Vector low = mesh.points.front(), high = mesh.points.front();
  for (const host::Vector& p : mesh.points) {
    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
  }
  const host::Vector d = high - low;
  return 1e-6 * std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// The islands of every object packed into one square by the host's Realign, with the settings the
// seam tag packs one object's islands with. The objects are laid side by side without shared
// points, so no two objects' islands join.
// texelDensity   UV units per 3D unit for every island, 0 to fill the square
// stackSimilar   islands of one shape, of any objects, are stacked; *stacked receives how many
// returns false when a texel density is asked and the islands do not fit
bool PackTogether(const std::vector<MeshPart>& parts, const ObjMesh& mesh, const SeamTagSettings& settings,
                  double texelDensity, bool stackSimilar, std::vector<host::UvwRecord>& uvs, Int32* stacked) {
  std::vector<host::Vector> points;
  std::vector<host::Polygon> polygons;
  std::vector<host::UvwRecord> records;
  std::vector<Int32> filePolygon;
  for (const MeshPart& part : parts) {
    const auto base = static_cast<Int32>(points.size());
    for (Int32 p : part.points) points.push_back(mesh.points[static_cast<std::size_t>(p)]);
    for (std::size_t i = 0; i < part.polygons.size(); ++i) {
      const host::Polygon& q = part.polygons[i];
      polygons.push_back({q.a + base, q.b + base, q.c + base, q.d + base});
      records.push_back(uvs[static_cast<std::size_t>(part.filePolygons[i])]);
      filePolygon.push_back(part.filePolygons[i]);
    }
  }
  host::RealignOptions options;
  options.stretchToFit = settings.stretchToFit;
  options.spacing = settings.spacing;
  options.equalize = settings.equalize;
  options.texelDensity = texelDensity;
  options.stackSimilar = stackSimilar;
  const host::MeshView view{points.data(), static_cast<Int32>(points.size()), polygons.data(),
                            static_cast<Int32>(polygons.size())};
  host::RealignSummary summary;
  if (!host::RealignUvs(view, host::Selection(), options, records.data(), &summary)) return false;
  *stacked = summary.stacked;
  for (std::size_t i = 0; i < records.size(); ++i) uvs[static_cast<std::size_t>(filePolygon[i])] = records[i];
  return true;
}

// The gap between islands in UV units: a pixel margin at the texture size, or the spacing given.
double SpacingOf(const UnwrapJob& job) {
  return job.marginPx >= 0.0 && job.textureSize > 0 ? job.marginPx / job.textureSize : job.spacing;
}

Outcome ReadSeams(const UnwrapJob& job, const ObjMesh& mesh, host::Selection& edges) {
  std::string error;
  if (!job.seamFile.empty()) {
    SeamFile seams;
    if (!ReadSeamFile(job.seamFile, mesh.PointCount(), mesh.polygons, seams, &error)) return Outcome::Fail(error);
    edges = std::move(seams.edges);
  } else if (job.seamsFromUv) {
    TexcoordSeams seams = SeamsFromTexcoords(mesh);
    if (!seams.hasTexcoords) return Outcome::Fail(job.input + ": no texture coordinates to take the seams from");
    edges = std::move(seams.edges);
  }
  return {};
}

// The input's format from --format or its extension, the output's from its extension.
Outcome MeshFormats(const UnwrapJob& job, MeshFormat& input, MeshFormat& output) {
  if (!job.inputFormat.empty()) {
    if (!ParseMeshFormat(job.inputFormat, input))
      return Outcome::Usage("--format " + job.inputFormat + " is no mesh format read here (" + MeshFormatList() + ")");
  } else if (!MeshFormatOfPath(job.input, input)) {
    return Outcome::Usage(job.input + ": unknown mesh format '" + fs::path(job.input).extension().string() +
                          "' (" + MeshFormatList() + "); --format names one");
  }
  if (!MeshFormatOfPath(job.output, output)) {
    return Outcome::Usage(job.output + ": unknown output format '" + fs::path(job.output).extension().string() +
                          "' (" + WrittenMeshFormatList() + ")");
  }
  if (!CanWriteMeshFormat(output)) {
    return Outcome::Usage(job.output + ": " + MeshFormatName(output) + " is read, not written (" +
                          WrittenMeshFormatList() + ")");
  }
  const auto isGltf = [](MeshFormat f) { return f == MeshFormat::kGltf || f == MeshFormat::kGlb; };
  if (isGltf(output) && !isGltf(input)) {
    return Outcome::Usage(job.output + ": glTF is written from a glTF input only (the input is " +
                          MeshFormatName(input) + ")");
  }
  return {};
}

// The never-cut edges; an edge that is also a given seam is a contradiction the user must settle.
Outcome ReadNeverCut(const UnwrapJob& job, const ObjMesh& mesh, const host::Neighbor& neighbor,
                     const host::Selection& seamEdges, host::Selection& edges) {
  if (job.neverCutFile.empty()) return {};
  SeamFile never;
  std::string error;
  if (!ReadSeamFile(job.neverCutFile, mesh.PointCount(), mesh.polygons, never, &error)) return Outcome::Fail(error);
  for (const SeamPair& pair : never.pairs) {
    host::Selection one;
    SelectSeamEdge(neighbor, mesh.polygons, pair, one);
    for (Int32 e : one.GetIndices()) {
      if (seamEdges.IsSelected(e)) {
        return Outcome::Fail(job.neverCutFile + ": edge " + std::to_string(pair.first + 1) + "-" +
                             std::to_string(pair.second + 1) + " is also one of the given seams");
      }
    }
  }
  edges = std::move(never.edges);
  return {};
}

}  // namespace

Outcome CheckUnwrapJob(const UnwrapJob& job) {
  if (job.input.empty()) return Outcome::Usage("no input mesh given");
  if (job.output.empty()) return Outcome::Usage("no output mesh given (-o FILE.obj)");
  if (job.uvSet < 0 || job.uvSet > 31) return Outcome::Usage("--uv-set must lie in 0 .. 31");
  if (!job.seamFile.empty() && job.seamsFromUv) return Outcome::Usage("--seams and --seams-from-uv exclude each other");
  if (job.suggest == SeamSuggestion::kNone && !job.neverCutFile.empty()) {
    return Outcome::Usage("--never-cut needs --seams auto or --auto-seams");
  }
  if (!std::isfinite(job.maxDistortion) || job.maxDistortion < 1.0) {
    return Outcome::Usage("--max-distortion must be a number of at least 1");
  }
  if (!std::isfinite(job.spacing) || job.spacing < 0.0 || job.spacing >= 1.0) {
    return Outcome::Usage("--spacing must be at least 0 and below 1");
  }
  if (job.textureSize < 0 || job.textureSize > kMaxTextureSize) {
    return Outcome::Usage("--texture-size must lie in 1 .. " + std::to_string(kMaxTextureSize));
  }
  if (job.marginPx >= 0.0 && job.textureSize == 0) return Outcome::Usage("--margin-px needs --texture-size");
  if (!std::isfinite(job.texelDensity) || job.texelDensity < 0.0) {
    return Outcome::Usage("--texel-density must be a positive number of pixels per unit");
  }
  if (job.texelDensity > 0.0 && job.textureSize == 0) return Outcome::Usage("--texel-density needs --texture-size");
  if (job.texelDensity > 0.0 && !job.equalize) {
    return Outcome::Usage("--texel-density and --no-equalize exclude each other: one density holds for every island");
  }
  if (!std::isfinite(job.marginPx) || (job.marginPx >= 0.0 && job.marginPx >= job.textureSize)) {
    return Outcome::Usage("--margin-px must be at least 0 and below the texture size");
  }
  if (job.imageWidth < 1 || job.imageHeight < 1 || job.imageWidth > host::Camera::kMaxFrameSide ||
      job.imageHeight > host::Camera::kMaxFrameSide) {
    return Outcome::Usage("--image-size sides must lie in 1 .. " + std::to_string(host::Camera::kMaxFrameSide));
  }
  if (std::string limits = CheckGateLimits(job.gates); !limits.empty()) return Outcome::Usage(std::move(limits));
  if (job.relaxMethod < 0 || job.relaxMethod >= static_cast<Int32>(std::size(kRelaxMethods))) {
    std::string valid;
    for (std::size_t m = 0; m < std::size(kRelaxMethods); ++m) {
      valid += (m == 0 ? "" : m + 1 == std::size(kRelaxMethods) ? " or " : ", ") + std::to_string(m) + " (" +
               kRelaxMethods[m] + ")";
    }
    return Outcome::Usage("--relax-method must be " + valid + ", got " + std::to_string(job.relaxMethod));
  }
  const std::pair<const char*, const std::string*> outputs[] = {
      {"-o", &job.output}, {"--uv-image", &job.uvImage}, {"--view-image", &job.viewImage}, {"--report", &job.reportFile}};
  for (std::size_t i = 0; i < std::size(outputs); ++i) {
    const std::string& path = *outputs[i].second;
    if (path.empty()) continue;
    if (SamePath(path, job.input)) return Outcome::Usage(std::string(outputs[i].first) + " would overwrite the input " + job.input);
    if (!job.seamFile.empty() && SamePath(path, job.seamFile)) {
      return Outcome::Usage(std::string(outputs[i].first) + " would overwrite the seam file " + job.seamFile);
    }
    for (std::size_t j = 0; j < i; ++j) {
      if (SamePath(path, *outputs[j].second)) {
        return Outcome::Usage(std::string(outputs[j].first) + " and " + outputs[i].first + " name the same file " + path);
      }
    }
  }
  return {};
}

Outcome RunUnwrap(const UnwrapJob& job, const RunLog& log, RunReport* reportOut) {
  if (Outcome checked = CheckUnwrapJob(job); !checked.Ok()) return checked;
  // Every output is checked before hours of work go into it: a regular file or none yet, in a
  // folder that takes files, and no input under another name (links included).
  OutputSet outputs;
  outputs.ProtectInput(job.input, "the input mesh");
  outputs.ProtectInput(job.seamFile, "the seam file");
  std::string error;
  for (const std::string* path : {&job.output, &job.uvImage, &job.viewImage, &job.reportFile}) {
    if (!path->empty() && !outputs.Add(*path, &error)) return Outcome::Fail(error);
  }
  MeshFormat inputFormat = MeshFormat::kObj;
  MeshFormat outputFormat = MeshFormat::kObj;
  if (Outcome formats = MeshFormats(job, inputFormat, outputFormat); !formats.Ok()) return formats;

  Progress progress(log);
  StageClock clock;
  RunReport report;
  report.input = job.input;
  report.output = job.output;
  host::SetWorkerThreads(job.threads);
  report.threads = host::GetWorkerThreads();

  // Input.
  progress.Show("reading", 0);
  MeshInput input;
  if (!ReadMesh(job.input, inputFormat, {.uvSet = job.uvSet}, input, &error)) return Outcome::Fail(error);
  const ObjMesh& mesh = input.mesh;
  // Relaxing off, the tag's update only realigns: without UVs of its own the input has nothing to
  // realign, and the plug-in would return every corner at the origin.
  if (!job.relax && !mesh.HasTexcoords()) {
    return Outcome::Usage(job.input + ": no texture coordinates for --no-relax to realign");
  }
  host::Selection seamEdges;
  if (Outcome seams = ReadSeams(job, mesh, seamEdges); !seams.Ok()) return seams;
  std::optional<host::Neighbor> neighbor(std::in_place);
  if (!neighbor->Init(mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount())) {
    return Outcome::Fail(job.input + ": the host cannot build the mesh's edges");
  }
  report.points = mesh.PointCount();
  report.polygons = mesh.PolygonCount();
  report.seams = CountSeamEdges(*neighbor, seamEdges);
  SuggestSeamSettings suggestion{job.suggest == SeamSuggestion::kComplete, job.maxDistortion, job.symmetry, {}};
  if (Outcome never = ReadNeverCut(job, mesh, *neighbor, seamEdges, suggestion.neverCut); !never.Ok()) return never;
  // Only suggested seams are counted again; the edges go before the unwrap needs the memory.
  if (job.suggest == SeamSuggestion::kNone) neighbor.reset();
  clock.Lap("read");

  // The host with the plug-in.
  progress.Show("loading the plug-in", 10);
  std::string folder;
  if (Outcome found = FindPluginFolder(job.pluginFolder, job.executable, folder); !found.Ok()) return found;
  HostSession session;
  if (Outcome started = session.Start(folder, kUnwrapPlugins); !started.Ok()) return started;
  // A module that did not load is named even when the run does not need it.
  if (!session.GetLoadErrors().empty() && log.out != nullptr) {
    progress.Done();
    for (const std::string& problem : session.GetLoadErrors()) *log.out << "plenvora: warning: plug-in " << problem << '\n';
  }
  for (const host::PluginModuleInfo& module : session.GetModules()) report.modules.push_back(module.modulePath);
  report.moduleErrors = session.GetLoadErrors();
  clock.Lap("start");

  // Each object of the file as a polygon object in polygon mode, its seams as its edge selection,
  // with a seam tag of its own: the tag's insertion builds and stores the islands, then the Unwrap
  // button relaxes every island once, one-island objects too. With relaxing off the button stays
  // unpressed (it would relax all the same), and the insertion's update is the result.
  progress.Show("importing", 15);
  host::Document* doc = session.App().GetActiveDocument();
  // Nothing is ever undone here: the Unwrap button's undo step would copy every object whole.
  doc->SetUndoLimit(0);
  doc->SetMode(host::kModePolygons);
  // A fixed density reaches the host's Realign as a document setting, in UV units per 3D unit.
  const double density = job.texelDensity > 0.0 ? job.texelDensity / job.textureSize : 0.0;
  if (density > 0.0) doc->GetSettings().SetFloat(host::kDocumentTexelDensity, density);
  Int32 welded = 0;
  const std::vector<MeshPart> parts = SplitObjects(mesh, seamEdges, {.weldTolerance = WeldToleranceOf(job, mesh)}, &welded);
  report.weldedPoints = welded;
  const std::vector<host::UvwRecord> fileUvs = mesh.HasTexcoords() ? ImportTexcoords(mesh) : std::vector<host::UvwRecord>();
  // Keeping the layout, each object's own UVs in the file are the last layout its Realign starts from.
  if (job.keepLayout) doc->GetSettings().SetBool(host::kDocumentKeepLayout, true);
  if (job.stackSimilar) {
    doc->GetSettings().SetBool(host::kDocumentStackSimilar, true);
    report.stackedIslands = 0;
  }
  const SeamTagSettings tagSettings{job.relax, job.relaxMethod, SpacingOf(job), job.equalize, job.stretchToFit};
  std::vector<std::vector<Int32>> islandPolygons;  // over the file's polygons, in report order
  std::vector<host::PolygonObject*> objects;
  std::vector<host::UvwTag*> uvwTags;
  SuggestSeamSummary suggested;
  host::Selection suggestedSeams;  // over the file's polygons
  clock.Lap("import");
  for (std::size_t o = 0; o < parts.size(); ++o) {
    const MeshPart& part = parts[o];
    const int share = static_cast<int>(60 * o / parts.size());
    std::vector<host::Vector> points;
    points.reserve(part.points.size());
    for (Int32 p : part.points) points.push_back(mesh.points[static_cast<std::size_t>(p)]);
    auto created = host::PolygonObject::Create(std::move(points), part.polygons, &error);
    if (created == nullptr) return Outcome::Fail(job.input + ": " + error);
    const std::string stem = fs::path(job.input).stem().string();
    created->SetName(parts.size() == 1 || part.name.empty() ? stem : part.name);
    auto uvwTag = std::make_unique<host::UvwTag>(static_cast<Int32>(part.polygons.size()));
    if (!fileUvs.empty()) {
      std::vector<host::UvwRecord> records;
      records.reserve(part.filePolygons.size());
      for (Int32 p : part.filePolygons) records.push_back(fileUvs[static_cast<std::size_t>(p)]);
      uvwTag->SetRecords(records);
    }
    host::UvwTag* uvw = static_cast<host::UvwTag*>(created->InsertTag(std::move(uvwTag)));
    host::PolygonObject* obj = static_cast<host::PolygonObject*>(doc->InsertObject(std::move(created)));
    doc->SetActiveObject(obj);
    obj->SetEdgeSelection(part.seams);
    if (job.keepLayout && !fileUvs.empty()) doc->GetLastLayout(obj->GetIdentity()) = uvw->GetRecords();
    if (part.polygons.size() > 1 && CountSharedEdges(part) == 0 && log.out != nullptr) {
      progress.Done();
      *log.out << "plenvora: warning: " << job.input << ": " << (parts.size() > 1 ? "object " + obj->GetName() + ": " : "")
               << "no two of its " << part.polygons.size()
               << " polygons share an edge (a polygon soup), so every polygon is a piece of its own; --weld joins "
                  "coincident vertices\n";
    }

    progress.Show("building islands", 20 + share);
    host::BaseTag* seamTag = nullptr;
    if (Outcome inserted = InsertSeamTag(session.App(), *doc, *obj, tagSettings, "plug-in folder " + folder, job.input, seamTag);
        !inserted.Ok()) {
      return inserted;
    }
    clock.Turn("islands");
    if (job.suggest != SeamSuggestion::kNone) {
      progress.Show("suggesting seams", 25 + share);
      SuggestSeamSettings partSuggestion = suggestion;
      partSuggestion.neverCut = PartEdges(part, suggestion.neverCut);
      const SuggestSeamSummary summary = PressSuggestSeams(session.App(), *seamTag, partSuggestion);
      suggested.notDisc += summary.notDisc;
      suggested.overBound += summary.overBound;
      AddFileEdges(part, obj->GetEdgeSelection(), suggestedSeams);
      clock.Turn("suggest");
    }
    progress.Show("unwrapping", 30 + share);
    doc->GetRelaxResults().clear();
    FinishSeamTag(session.App(), *seamTag, job.relax, job.relax);

    std::vector<ReportIsland> islands = ReadIslands(*seamTag);
    const std::vector<std::vector<Int32>> local = ReadIslandPolygons(*seamTag);
    AddRelaxResults(doc->GetRelaxResults(), local, static_cast<Int32>(part.polygons.size()), islands);
    for (ReportIsland& island : islands) island.object = static_cast<Int32>(o);
    for (const std::vector<Int32>& island : local) {
      std::vector<Int32>& global = islandPolygons.emplace_back();
      for (Int32 p : island) {
        if (p >= 0 && static_cast<std::size_t>(p) < part.filePolygons.size())
          global.push_back(part.filePolygons[static_cast<std::size_t>(p)]);
      }
    }
    report.objects.push_back({obj->GetName(), static_cast<host::Int64>(part.points.size()),
                              static_cast<host::Int64>(part.polygons.size()), static_cast<Int32>(islands.size())});
    report.islands.insert(report.islands.end(), islands.begin(), islands.end());
    if (job.stackSimilar) report.stackedIslands += doc->GetStackedIslands(obj->GetIdentity());
    objects.push_back(obj);
    uvwTags.push_back(uvw);
    clock.Turn("unwrap");
  }
  // The file's UVs from every object's tag, once no unwrap needs the memory any more.
  std::vector<host::UvwRecord> uvs(mesh.polygons.size());
  for (std::size_t o = 0; o < parts.size(); ++o) {
    const std::vector<host::UvwRecord>& records = uvwTags[o]->GetRecords();
    const std::vector<Int32>& filePolygons = parts[o].filePolygons;
    for (std::size_t i = 0; i < filePolygons.size() && i < records.size(); ++i)
      uvs[static_cast<std::size_t>(filePolygons[i])] = records[i];
  }
  if (job.suggest != SeamSuggestion::kNone) {
    seamEdges = std::move(suggestedSeams);
    report.seams = CountSeamEdges(*neighbor, seamEdges);
  }
  report.console = session.App().GetConsole();
  const auto doesNotFit = [&]() {
    return Outcome::Fail(job.input + ": the islands do not fit the square at " + FormatDensity(job.texelDensity) +
                         " pixels per unit on a " + std::to_string(job.textureSize) +
                         "-pixel texture; lower --texel-density or raise --texture-size");
  };
  if (density > 0.0 && std::find(report.console.begin(), report.console.end(), kRealignFailedLine) != report.console.end()) {
    return doesNotFit();
  }
  if (parts.size() > 1 && job.atlas == AtlasMode::kShared) {
    progress.Show("packing the objects together", 80);
    Int32 stacked = 0;
    if (!PackTogether(parts, mesh, tagSettings, density, job.stackSimilar, uvs, &stacked)) return doesNotFit();
    if (job.stackSimilar) report.stackedIslands = stacked;
    for (std::size_t o = 0; o < parts.size(); ++o) {
      std::vector<host::UvwRecord> records;
      records.reserve(parts[o].filePolygons.size());
      for (Int32 p : parts[o].filePolygons) records.push_back(uvs[static_cast<std::size_t>(p)]);
      uvwTags[o]->SetRecords(records);
    }
    clock.Turn("unwrap");
  }
  if (report.stackedIslands > 0 && log.out != nullptr) {
    progress.Done();
    *log.out << "plenvora: " << job.input << ": " << report.stackedIslands
             << " island(s) stacked on another of their shape\n";
  }
  clock.Laps();

  progress.Show("measuring", 80);
  report.islandPolygons = islandPolygons;
  const host::MeshView view{mesh.points.data(), mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount()};
  const host::LayoutQuality quality = host::MeasureLayout(view, uvs.data(), {});
  report.quality = QualityNumbers(quality);
  if (job.textureSize > 0) report.quality.push_back({"texelDensity", UvPerUnit(view, uvs) * job.textureSize});
  AddIslandQuality(quality, islandPolygons, mesh.PolygonCount(), report.islands);
  report.gates = EvaluateGates(job.gates, report.quality, report.islands);
  // A solve that failed or ran out of memory is a failure of the run, not a shape to leave as it is.
  for (const ReportIsland& island : report.islands) {
    if (island.relaxed && (island.reason == host::RelaxReasonText(host::RelaxReason::kSolveFailed) ||
                           island.reason == host::RelaxReasonText(host::RelaxReason::kOutOfMemory))) {
      return Outcome::Fail(job.input + ": island " + std::to_string(island.key) + " (" +
                           std::to_string(island.polygons) + " polygons) could not be relaxed: " + island.reason);
    }
  }
  clock.Lap("quality");

  host::Image uvImage, viewImage;
  if (!job.uvImage.empty()) {
    progress.Show("drawing the UV view", 85);
    if (Outcome drawn = RenderUvView(session, *doc, objects, job.imageWidth, job.imageHeight, uvImage); !drawn.Ok()) {
      return Outcome::Fail(job.uvImage + ": " + drawn.message);
    }
    clock.Lap("uvImage");
  }
  if (!job.viewImage.empty()) {
    progress.Show("drawing the viewport", 90);
    if (Outcome drawn = RenderViewport(session, *doc, objects, job.imageWidth, job.imageHeight, viewImage); !drawn.Ok()) {
      return Outcome::Fail(job.viewImage + ": " + drawn.message);
    }
    clock.Lap("viewImage");
  }

  // Every output goes to its staging file first; they take their names only once all are complete.
  progress.Show("writing", 95);
  Int32 splitFaces = 0;
  if (!WriteMesh(job.output, outputFormat, input, uvs, outputs, &error, &splitFaces)) return Outcome::Fail(error);
  report.splitFaces = splitFaces;
  if (splitFaces > 0 && log.out != nullptr) {
    progress.Done();
    *log.out << "plenvora: " << job.output << ": " << splitFaces
             << " face(s) of more than four corners written as the polygons they were split into: a seam runs "
                "inside them\n";
  }
  // The pictures are compressed side by side, then written in order.
  const std::array<std::pair<const std::string*, const host::Image*>, 2> pictures = {
      std::pair{&job.uvImage, &uvImage}, std::pair{&job.viewImage, &viewImage}};
  std::array<std::string, 2> encoded, encodeErrors;
  std::array<bool, 2> encodedOk = {true, true};
  host::ParallelFor(pictures.size(), [&](std::size_t i) {
    if (!pictures[i].first->empty()) encodedOk[i] = host::EncodePng(*pictures[i].second, encoded[i], &encodeErrors[i]);
  });
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const std::string& path = *pictures[i].first;
    if (path.empty()) continue;
    if (!encodedOk[i]) return Outcome::Fail(path + ": " + encodeErrors[i]);
    if (!outputs.Write(path, encoded[i], &error)) return Outcome::Fail(error);
  }
  clock.Lap("write");
  report.milliseconds = clock.Finish();
  const auto writeReport = [&](const std::string& staging, std::string* writeError) {
    return WriteReport(staging, report, writeError);
  };
  if (!job.reportFile.empty() && !outputs.Write(job.reportFile, writeReport, &error)) return Outcome::Fail(error);
  if (!outputs.Commit(&error)) return Outcome::Fail(error);
  progress.Show("done", 100);
  progress.Done();

  if (log.out != nullptr && (suggested.notDisc > 0 || suggested.overBound > 0)) {
    *log.out << "plenvora: " << job.input << ": never-cut edges keep " << suggested.notDisc
             << " island(s) from opening into discs and " << suggested.overBound
             << " island(s) over the distortion bound\n";
  }
  // Say which islands were left as projected, cut open, or flattened by another method than asked.
  if (log.out != nullptr) {
    for (const ReportIsland& island : report.islands) {
      if (!island.relaxed) continue;
      // Keys are per object: with several objects the island is named with its object.
      std::string object;
      if (report.objects.size() > 1 && island.object >= 0 &&
          static_cast<std::size_t>(island.object) < report.objects.size())
        object = "object " + Printable(report.objects[static_cast<std::size_t>(island.object)].name) + ", ";
      const std::string name = "plenvora: " + job.input + ": " + object + "island " + std::to_string(island.key) +
                               " (" + std::to_string(island.polygons) + " polygons) ";
      if (island.method == host::RelaxMethodText(host::RelaxMethod::kNone)) {
        *log.out << name << "was left as projected: " << island.reason << "\n";
        continue;
      }
      if (island.projectedParts > 0)
        *log.out << name << "has " << island.projectedParts << " part(s) left as projected: " << island.projectedReason
                 << "\n";
      if (island.cuts > 0) *log.out << name << "was cut open along " << island.cuts << " edge(s) to flatten it\n";
      if (!island.reason.empty()) *log.out << name << "kept the " << island.method << " result: " << island.reason << "\n";
    }
  }
  const std::string failedGates = DescribeFailedGates(report.gates);
  if (reportOut != nullptr) *reportOut = std::move(report);
  if (!failedGates.empty()) return {kExitGates, job.input + ": quality gates failed: " + failedGates};
  return {};
}

}  // namespace cli
