// plenvora for Python: unwraps a mesh given as numpy arrays by running the command line's own
// unwrap job in this process. The arrays become a mesh and seam file in a private temporary
// folder, the job runs the plug-in exactly as `plenvora unwrap` does, and the unwrapped mesh and
// the run's record are read back into arrays and dictionaries.
//
// The host's calls that the plug-in module binds to are this extension's own: the package's
// __init__ imports it with RTLD_GLOBAL so they are visible to the module loaded after it.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "apps/cli/driver.h"
#include "apps/cli/meshio.h"
#include "apps/cli/seams.h"
#include "host/core/workers.h"

namespace py = pybind11;

namespace {

namespace fs = std::filesystem;
using cli::Int32;

// One run at a time: the host keeps its plug-in registrations for the whole process.
std::mutex gRunMutex;

// The raised error for a run that failed: the command line's message.
PyObject* gError = nullptr;

// A private folder removed with everything in it when the run is over.
class TempFolder {
 public:
  // mkdtemp rewrites the X characters of pattern in place, so path_ is taken from pattern only
  // after the call. /tmp is the fallback when the system's temporary directory cannot be
  // determined. When the folder cannot be made the constructor throws, so the destructor does not
  // run and there is nothing to remove.
  TempFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "plenvora-py-XXXXXX").string();
    if (ec) pattern = "/tmp/plenvora-py-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder for the run");
    path_ = pattern;
  }
  // One object owns one folder: a copy's destructor would delete the folder while the other object
  // still uses it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    std::error_code ec;
    // The error_code form puts a file system failure in ec instead of throwing, since an exception
    // leaving a destructor would end the process.
    fs::remove_all(path_, ec);
  }
  // Only joins the names; the file need not exist yet.
  std::string File(const char* name) const { return (path_ / name).string(); }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// This extension's file, the place its default plug-in folder is found from.
std::string ModulePath() {
  // dladdr finds the loaded library that holds the address of this very function, which is the
  // extension itself. A failed lookup gives an empty path.
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&ModulePath), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

// Replaces every occurrence in place. The search goes on behind the inserted text, so a
// replacement that contains the searched text is not replaced again. from must not be empty,
// because an empty string matches at every position and the loop would not end.
void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// Copies the rows into host vectors. The parameter type has already made the input a contiguous
// array of doubles; the shape is tested before the elements are read because unchecked access does
// not test its indices.
std::vector<host::Vector> ReadPoints(const py::array_t<double, py::array::c_style | py::array::forcecast>& points) {
  if (points.ndim() != 2 || points.shape(1) != 3) throw py::value_error("points must be an array of shape (n, 3)");
  const auto p = points.unchecked<2>();
  std::vector<host::Vector> out(static_cast<std::size_t>(p.shape(0)));
  for (py::ssize_t i = 0; i < p.shape(0); ++i) {
    for (py::ssize_t k = 0; k < 3; ++k) {
      if (!std::isfinite(p(i, k))) throw py::value_error("points[" + std::to_string(i) + "] is not finite");
    }
    out[static_cast<std::size_t>(i)] = host::Vector(p(i, 0), p(i, 1), p(i, 2));
  }
  return out;
}

// Polygons as a (m, 3) or (m, 4) integer array, or a sequence of 3- or 4-index sequences.
// corners receives each polygon's corner count.
std::vector<host::Polygon> ReadPolygons(const py::object& polygons, std::size_t pointCount, std::vector<int>& corners,
                                        int& columns) {
  // Indices stay long long until they have passed the range check below; narrowing first could
  // turn a huge index into a valid-looking one.
  std::vector<std::vector<long long>> rows;
  columns = 0;
  if (py::isinstance<py::array>(polygons)) {
    // ensure gives an empty handle when the conversion fails instead of throwing, so !array must
    // be tested before ndim and shape.
    auto array = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(polygons);
    if (!array || array.ndim() != 2 || (array.shape(1) != 3 && array.shape(1) != 4)) {
      throw py::value_error("polygons must be an integer array of shape (m, 3) or (m, 4), or a list of 3- or 4-index lists");
    }
    const auto a = array.unchecked<2>();
    // Set only for array input. Unwrap uses it to return the UVs in the shape of the polygon
    // array; 0 stands for a list, whose rows may mix 3 and 4 corners.
    columns = static_cast<int>(a.shape(1));
    rows.resize(static_cast<std::size_t>(a.shape(0)));
    for (py::ssize_t i = 0; i < a.shape(0); ++i) {
      for (py::ssize_t k = 0; k < a.shape(1); ++k) rows[static_cast<std::size_t>(i)].push_back(a(i, k));
    }
  } else {
    rows = polygons.cast<std::vector<std::vector<long long>>>();
  }
  if (rows.empty()) throw py::value_error("polygons is empty");
  std::vector<host::Polygon> out;
  out.reserve(rows.size());
  corners.clear();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const std::vector<long long>& row = rows[i];
    if (row.size() != 3 && row.size() != 4) {
      throw py::value_error("polygons[" + std::to_string(i) + "] has " + std::to_string(row.size()) +
                            " corners; 3 or 4 are taken");
    }
    for (long long index : row) {
      // The negative test comes first, since a negative index cast to unsigned would be a huge
      // number. With 8 points the valid indices are 0 to 7.
      if (index < 0 || static_cast<unsigned long long>(index) >= pointCount) {
        throw py::value_error("polygons[" + std::to_string(i) + "] names point " + std::to_string(index) +
                              ", outside 0 .. " + std::to_string(static_cast<long long>(pointCount) - 1));
      }
    }
    const auto at = [&](std::size_t k) { return static_cast<Int32>(row[k]); };
    // A triangle repeats its third point as the fourth: the row 5, 6, 7 is stored as 5, 6, 7, 7.
    // corners keeps the length of the row as given, so the extra corner is never counted as a UV
    // corner.
    out.push_back({at(0), at(1), at(2), row.size() == 4 ? at(3) : at(2)});
    corners.push_back(static_cast<int>(row.size()));
  }
  return out;
}

// name  the keyword the pairs came in (seams or never_cut), for the messages
std::vector<cli::SeamPair> ReadSeamPairs(const py::object& seams, std::size_t pointCount, const std::string& name = "seams") {
  std::vector<cli::SeamPair> pairs;
  if (seams.is_none()) return pairs;
  auto array = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(seams);
  // An empty list converts to a one-dimensional array of size 0, so the shape is checked only when
  // there are elements. None and empty input both mean no pairs.
  if (!array || (array.size() > 0 && (array.ndim() != 2 || array.shape(1) != 2))) {
    throw py::value_error(name + " must be an integer array of shape (k, 2): the two points of each edge");
  }
  if (array.size() == 0) return pairs;
  const auto a = array.unchecked<2>();
  for (py::ssize_t i = 0; i < a.shape(0); ++i) {
    for (py::ssize_t k = 0; k < 2; ++k) {
      if (a(i, k) < 0 || static_cast<unsigned long long>(a(i, k)) >= pointCount) {
        throw py::value_error(name + "[" + std::to_string(i) + "] names point " + std::to_string(a(i, k)) +
                              ", outside 0 .. " + std::to_string(static_cast<long long>(pointCount) - 1));
      }
    }
    pairs.push_back({static_cast<Int32>(a(i, 0)), static_cast<Int32>(a(i, 1))});
  }
  return pairs;
}

// Every seam must run along a polygon side; named here by its row and 0-based points, as given.
void CheckSeamsOnEdges(const std::vector<cli::SeamPair>& pairs, const std::vector<host::Polygon>& polygons,
                       const std::string& name = "seams") {
  if (pairs.empty()) return;
  std::unordered_set<std::uint64_t> sides;
  // Makes one key for both directions of a side: the smaller index goes in the upper 32 bits, the
  // larger in the lower. The sides (7, 2) and (2, 7) both give 2 * 4294967296 + 7 = 8589934599.
  const auto key = [](Int32 p, Int32 q) {
    return (static_cast<std::uint64_t>(std::min(p, q)) << 32) | static_cast<std::uint32_t>(std::max(p, q));
  };
  for (const host::Polygon& polygon : polygons) {
    const Int32 corners[4] = {polygon.a, polygon.b, polygon.c, polygon.d};
    // A triangle is walked over three corners only, so its repeated point adds no side. The modulo
    // closes the loop: a, b, c gives ab, bc and ca.
    const int count = polygon.IsTriangle() ? 3 : 4;
    for (int k = 0; k < count; ++k) sides.insert(key(corners[k], corners[(k + 1) % count]));
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const cli::SeamPair& pair = pairs[i];
    // Equal points are refused by their own test, because a polygon that names a point twice in a
    // row puts such a side into the set.
    if (pair.first == pair.second || sides.count(key(pair.first, pair.second)) == 0) {
      throw py::value_error(name + "[" + std::to_string(i) + "] (" + std::to_string(pair.first) + ", " +
                            std::to_string(pair.second) + ") joins no edge of the mesh");
    }
  }
}

// Works in three stages: check the arguments and build the mesh while holding the GIL, run the job
// on temporary files without it, then build the Python result with it held again. Bad arrays are
// therefore refused before a folder is made or another run is waited for.
py::dict Unwrap(const py::array_t<double, py::array::c_style | py::array::forcecast>& pointsArray,
                const py::object& polygonsObject, const py::object& seamsObject, const py::object& uvs, bool relax,
                Int32 relaxMethod, double spacing, bool equalize, bool stretchToFit,
                std::optional<long long> maxFlipped, std::optional<double> maxSelfOverlap,
                std::optional<double> maxAngleDistortion, std::optional<double> minPacking, const std::string& plugins,
                bool autoSeams, double maxDistortion, const std::string& symmetry, const py::object& neverCutObject) {
  std::vector<host::Vector> points = ReadPoints(pointsArray);
  std::vector<int> corners;
  int columns = 0;
  std::vector<host::Polygon> polygons = ReadPolygons(polygonsObject, points.size(), corners, columns);
  const std::vector<cli::SeamPair> seams = ReadSeamPairs(seamsObject, points.size());
  CheckSeamsOnEdges(seams, polygons);
  const std::vector<cli::SeamPair> neverCut = ReadSeamPairs(neverCutObject, points.size(), "never_cut");
  CheckSeamsOnEdges(neverCut, polygons, "never_cut");
  if (!neverCut.empty() && !autoSeams) throw py::value_error("never_cut needs auto_seams=True");
  if (!symmetry.empty() && symmetry != "x" && symmetry != "y" && symmetry != "z") {
    throw py::value_error("symmetry must be 'x', 'y', 'z' or '', got '" + symmetry + "'");
  }
  // Taken now because polygons is moved into the mesh next, and the later loops still need the
  // count.
  const std::size_t polygonCount = polygons.size();

  cli::ObjMesh mesh = cli::MakeObjMesh(std::move(points), std::move(polygons));
  mesh.cornerCounts.assign(corners.begin(), corners.end());
  // Texture coordinates to start from (relax off realigns them): per corner, in polygon order.
  if (!uvs.is_none()) {
    auto array = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(uvs);
    std::size_t cornerTotal = 0;
    for (int c : corners) cornerTotal += static_cast<std::size_t>(c);
    // Only the total is checked, so (corners, 2), (m, k, 2) and a flat array are all accepted and
    // read in C order. One triangle and one quad have 7 corners and need 14 numbers.
    if (!array || array.size() != static_cast<py::ssize_t>(2 * cornerTotal)) {
      throw py::value_error("uvs must hold two numbers for every polygon corner (" + std::to_string(cornerTotal) + " corners)");
    }
    const double* data = array.data();
    for (std::size_t p = 0, at = 0; p < polygonCount; ++p) {
      // Each corner gets a texture coordinate entry of its own, even where neighbours have equal
      // values. at moves on by two numbers per corner and runs through all polygons without a
      // restart.
      std::array<Int32, 4> indices{-1, -1, -1, -1};
      for (int c = 0; c < corners[p]; ++c, at += 2) {
        if (!std::isfinite(data[at]) || !std::isfinite(data[at + 1])) {
          throw py::value_error("uvs of polygon " + std::to_string(p) + " are not finite");
        }
        indices[static_cast<std::size_t>(c)] = static_cast<Int32>(mesh.texcoords.size());
        mesh.texcoords.push_back({data[at], data[at + 1]});
      }
      // Mirrors the repeated fourth point of a triangle, so corner and texture coordinate indices
      // stay in step.
      if (corners[p] == 3) indices[3] = indices[2];
      mesh.texcoordIndices[p] = indices;
    }
  }

  cli::UnwrapJob job;
  job.relax = relax;
  job.relaxMethod = relaxMethod;
  job.spacing = spacing;
  job.equalize = equalize;
  job.stretchToFit = stretchToFit;
  job.pluginFolder = plugins;
  job.executable = ModulePath();
  job.gates.maxFlipped = maxFlipped;
  job.gates.maxSelfOverlap = maxSelfOverlap;
  job.gates.maxAngleDistortion = maxAngleDistortion;
  job.gates.minPacking = minPacking;
  // Suggested seams complete the given ones (from scratch when there are none).
  if (autoSeams) job.suggest = cli::SeamSuggestion::kComplete;
  job.maxDistortion = maxDistortion;
  // Gives the axis as a number: 'x' is 0, 'y' is 1, 'z' is 2, and -1 stands for no symmetry. The
  // check above limits the text to these letters.
  job.symmetry = symmetry.empty() ? -1 : symmetry[0] - 'x';

  cli::RunReport report;
  cli::Outcome outcome;
  cli::ObjMesh result;
  std::string error;
  std::ostringstream notes;
  {
    // The GIL is released before the mutex is waited for, so a waiting call does not hold up other
    // Python threads. Until the end of this block no Python object may be touched. The block's
    // objects go in reverse order: the folder is removed, then the mutex is unlocked, then the GIL
    // is taken back, so a run's files are gone before the next run starts.
    py::gil_scoped_release release;
    std::lock_guard<std::mutex> lock(gRunMutex);
    TempFolder folder;
    job.input = folder.File("mesh.obj");
    job.output = folder.File("unwrapped.obj");
    // The input files are written one after the other; the first failure becomes the outcome and
    // the job is not run.
    if (!cli::WriteObj(job.input, mesh, {}, &error)) {
      outcome = cli::Outcome::Fail(error);
    } else if (!seams.empty() && !cli::WriteSeamFile(folder.File("mesh.seams"), seams, &error)) {
      outcome = cli::Outcome::Fail(error);
    } else if (!neverCut.empty() && !cli::WriteSeamFile(folder.File("mesh.nevercut"), neverCut, &error)) {
      outcome = cli::Outcome::Fail(error);
    } else {
      // The job's seam paths are set only when the file was written; without pairs there is no
      // file to name.
      if (!seams.empty()) job.seamFile = folder.File("mesh.seams");
      if (!neverCut.empty()) job.neverCutFile = folder.File("mesh.nevercut");
      outcome = cli::RunUnwrap(job, {&notes, false}, &report);
      // A run that only missed its gates still has a layout to return, so its mesh is read back as
      // well. This must happen inside the block, while the folder exists.
      if ((outcome.Ok() || outcome.status == cli::kExitGates) && !cli::ReadObj(job.output, result, &error)) {
        outcome = cli::Outcome::Fail(error);
      }
    }
    // Messages name the caller's arguments rather than the temporary files.
    Replace(outcome.message, folder.File("mesh.seams"), "the seams");
    Replace(outcome.message, folder.File("mesh.nevercut"), "never_cut");
    Replace(outcome.message, folder.File("mesh.obj"), "the mesh");
    Replace(outcome.message, folder.Path().string() + "/", "");
  }
  std::vector<std::string> warnings;
  {
    std::string text = notes.str();
    // job.input still holds the path as text although the folder is gone by now.
    Replace(text, job.input, "the mesh");
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      // rfind with position 0 tests only the start of the line. The prefix is 10 characters long,
      // and lines left empty are dropped.
      if (line.rfind("plenvora: ", 0) == 0) line.erase(0, 10);
      if (!line.empty()) warnings.push_back(line);
    }
  }
  // Settings the job refuses raise ValueError, just like arguments refused above. Missed gates
  // raise nothing: they go on to the result.
  if (outcome.status == cli::kExitUsage) throw py::value_error(outcome.message);
  if (!outcome.Ok() && outcome.status != cli::kExitGates) {
    // Sets the Python error first, then throws error_already_set, which picks it up. Both need the
    // GIL, which is held again here.
    PyErr_SetString(gError, outcome.message.c_str());
    throw py::error_already_set();
  }
  // The loops below index the result by the caller's polygon numbers, so a different count must
  // stop here.
  if (result.PolygonCount() != static_cast<Int32>(polygonCount)) {
    PyErr_SetString(gError, "the unwrapped mesh does not have the polygons it was given");
    throw py::error_already_set();
  }

  // Per corner UVs: (m, k, 2) for an (m, k) polygon array, else (corners, 2) in polygon order.
  std::size_t cornerTotal = 0;
  for (int c : corners) cornerTotal += static_cast<std::size_t>(c);
  // Filled as one flat run of corners, with out moving on two numbers per corner. Corner counts
  // come from the input, so a triangle gives three rows and its repeated corner none.
  py::array_t<double> uv(std::vector<py::ssize_t>{static_cast<py::ssize_t>(cornerTotal), 2});
  double* out = uv.mutable_data();
  for (std::size_t p = 0; p < polygonCount; ++p) {
    for (int c = 0; c < corners[p]; ++c) {
      // A negative index marks a corner without a texture coordinate. It becomes NaN, which cannot
      // be mistaken for a real position as 0, 0 could.
      const Int32 t = result.texcoordIndices[p][static_cast<std::size_t>(c)];
      const std::array<double, 2> value =
          t >= 0 ? result.texcoords[static_cast<std::size_t>(t)] : std::array<double, 2>{std::nan(""), std::nan("")};
      *out++ = value[0];
      *out++ = value[1];
    }
  }
  // Works because an array gives every polygon the same number of corners: 5 quads turn (20, 2)
  // into (5, 4, 2). A list stays flat even if its rows are all of one length.
  if (columns > 0) uv = uv.reshape({static_cast<py::ssize_t>(polygonCount), static_cast<py::ssize_t>(columns), py::ssize_t{2}});

  py::array_t<Int32> polygonIsland(static_cast<py::ssize_t>(polygonCount));
  // A new numpy array is not initialized. Polygons that no island lists keep 0.
  std::fill(polygonIsland.mutable_data(), polygonIsland.mutable_data() + polygonCount, 0);
  py::list islands;
  for (std::size_t i = 0; i < report.islands.size(); ++i) {
    // islandPolygons runs parallel to islands; an island without an entry there gets an empty list
    // instead of a read past the end.
    std::vector<Int32> members = i < report.islandPolygons.size() ? report.islandPolygons[i] : std::vector<Int32>{};
    for (Int32 p : members) {
      // Stores the island's key, not its position in the list. If two islands name the same
      // polygon, the later one wins.
      if (p >= 0 && static_cast<std::size_t>(p) < polygonCount) polygonIsland.mutable_data()[p] = report.islands[i].key;
    }
    const cli::ReportIsland& record = report.islands[i];
    py::dict island;
    island["key"] = record.key;
    // Without a base object the array copies the numbers, which it must, as members ends with this
    // pass of the loop.
    island["polygons"] = py::array_t<Int32>(static_cast<py::ssize_t>(members.size()), members.data());
    island["relaxed"] = record.relaxed;
    // These keys are absent for an island that was not relaxed, so a caller has to look at relaxed
    // first.
    if (record.relaxed) {
      island["method"] = record.method;
      island["repaired"] = record.repaired;
      island["cuts"] = record.cuts;
      island["reason"] = record.reason;
    }
    island["flipped"] = record.flipped;
    island["self_overlap"] = record.selfOverlap;
    islands.append(std::move(island));
  }
  py::dict quality;
  for (const cli::ReportNumber& number : report.quality) quality[py::str(number.name)] = number.value;
  py::list gates;
  for (const cli::ReportGate& gate : report.gates) {
    py::dict g;
    g["option"] = gate.option;
    g["measure"] = gate.measure;
    g["limit"] = gate.limit;
    // May be NaN when the measure is missing; it reaches Python as a float nan, where the JSON
    // report writes null.
    g["value"] = gate.value;
    g["passed"] = gate.passed;
    gates.append(std::move(g));
  }

  py::dict r;
  r["uv"] = uv;
  r["islands"] = islands;
  r["polygon_island"] = polygonIsland;
  r["quality"] = quality;
  r["gates"] = gates;
  // Only successful runs and runs with missed gates get this far, so False means exactly that a
  // gate was missed.
  r["gates_passed"] = outcome.Ok();
  r["console"] = report.console;
  r["warnings"] = warnings;
  // The number of seam edges the run reports, not the number of pairs passed in.
  r["seams"] = report.seams;
  r["message"] = outcome.message;
  return r;
}

}  // namespace

PYBIND11_MODULE(_plenvora, m) {
  // Done once at import, before unwrap can be called.
  host::ConfigureThreadRuntime();
  m.doc() = "Seam-based UV unwrapping through the Plenvora plug-in";
  // Static, so the exception type outlives this function: gError is a plain pointer that takes no
  // reference of its own.
  static py::exception<std::runtime_error> error(m, "Error");
  gError = error.ptr();
  m.attr("__version__") = PLENVORA_VERSION;
  // pybind11 ties these names and defaults to Unwrap's parameters by position, so both lists must
  // be changed together. Everything after seams can be passed by keyword only.
  m.def("unwrap", &Unwrap, py::arg("points"), py::arg("polygons"), py::arg("seams") = py::none(), py::kw_only(),
        py::arg("uvs") = py::none(), py::arg("relax") = true, py::arg("relax_method") = 0, py::arg("spacing") = 0.02,
        py::arg("equalize") = true, py::arg("stretch_to_fit") = false, py::arg("max_flipped") = py::none(),
        py::arg("max_self_overlap") = py::none(), py::arg("max_angle_distortion") = py::none(),
        py::arg("min_packing") = py::none(), py::arg("plugins") = "", py::arg("auto_seams") = false,
        py::arg("max_distortion") = 1.1, py::arg("symmetry") = "", py::arg("never_cut") = py::none(),
        R"doc(Unwraps a mesh along its seams.

points    (n, 3) float array
polygons  (m, 3) or (m, 4) integer array of point indices, or a list of 3- and 4-index lists
seams     (k, 2) integer array: the two points (0-based) of each seam edge; None for no seams
uvs       per-corner (u, v) to start from, in polygon order; needed with relax=False, which only
          realigns them
relax, relax_method, spacing, equalize, stretch_to_fit
          the seam tag's settings, as the command line's --no-relax, --relax-method, --spacing,
          --no-equalize and --stretch-to-fit
max_flipped, max_self_overlap, max_angle_distortion, min_packing
          quality gates, as the command line's --max-... and --min-packing options
plugins   the plug-in folder; "" finds the installed or built one
auto_seams  the plug-in adds seams to the given ones (none removed; from scratch without seams)
          until every island is a disc that flattens within max_distortion (angle distortion p95),
          mirror-symmetric across symmetry ('x', 'y' or 'z'; '' for none), never cutting the
          never_cut edges ((k, 2) point pairs), as the command line's --auto-seams

Returns a dict: uv (per corner, (m, k, 2) for an (m, k) array, else (corners, 2), v upwards),
islands (list of {key, polygons, relaxed, flipped, self_overlap} and, when relaxed, what Relax did:
method, repaired, cuts, reason), polygon_island (key per polygon), quality (the report's
measures), gates (each gate asked for), gates_passed, console (the host's console lines), warnings
(what the command line would say on stderr, such as islands left as projected), seams (seam edges
found), message (the failed gates, when gates_passed is False). Raises ValueError for bad arrays or settings and plenvora.Error when the run
fails.)doc");
}
