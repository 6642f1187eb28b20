#include "apps/cli/meshio.h"

#include <tiny_obj_loader.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "apps/cli/atomicfile.h"

namespace cli {
namespace {

// 4 x polygon + side must fit an Int32.
constexpr std::size_t kMaxPolygons = static_cast<std::size_t>(std::numeric_limits<Int32>::max() / 4);
constexpr std::size_t kMaxPoints = static_cast<std::size_t>(std::numeric_limits<Int32>::max());
// The reader keeps a face's corner count in one byte.
constexpr int kMaxCorners = 255;

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// The reader takes a space or a tab as the end of a statement keyword.
bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::vector<std::string_view> Tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !IsSpace(text[i])) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

// What follows a keyword of the given length, "" when the keyword ends the line.
std::string_view Rest(std::string_view statement, std::size_t keywordLength) {
  return statement.size() > keywordLength ? statement.substr(keywordLength + 1) : std::string_view();
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

enum class NumberStatus { kOk, kMalformed, kNonFinite };

// The whole token must be a number; an underflow to zero is accepted, an overflow is not finite.
NumberStatus ParseNumber(std::string_view token, double& value) {
  if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ptr != end) return NumberStatus::kMalformed;
  if (ec == std::errc::invalid_argument) return NumberStatus::kMalformed;
  if (ec == std::errc::result_out_of_range) {
    std::string copy(token);
    value = std::strtod(copy.c_str(), nullptr);
  }
  return std::isfinite(value) ? NumberStatus::kOk : NumberStatus::kNonFinite;
}

bool ParseIndex(std::string_view text, long long& value) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

struct ScannedFace {
  std::size_t line = 0;
  int corners = 0;
  Int32 material = -1;  // index into the scan's material names
  // Highest positive (1-based) index per kind, checked against the final counts after the scan.
  long long maxIndex[3] = {0, 0, 0};
};

// What a pass over the file finds before the reader sees it: the numbers, parsed and rounded
// correctly, and every face checked, so that what the reader would take silently (a number it cannot
// read becomes 0, an index out of range is only a warning) is refused with its line.
struct Scan {
  std::vector<host::Vector> points;
  std::vector<std::array<double, 2>> texcoords;
  std::vector<host::Vector> normals;
  std::vector<ScannedFace> faces;
  std::vector<std::string> materialNames;
  std::vector<std::string> materialLibraries;
  Int32 skippedElements = 0;
};

class Scanner {
 public:
  Scanner(const std::string& path, Scan& scan) : path_(path), scan_(scan) {}

  bool Run(std::string_view text, std::string* error) {
    std::size_t pos = 0;
    std::size_t line = 0;
    Int32 material = -1;
    std::unordered_map<std::string, Int32> materialIndex;
    while (pos < text.size()) {
      // Lines end at \n, \r\n or a lone \r, as the reader splits them.
      std::size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string_view::npos) end = text.size();
      std::string_view content = text.substr(pos, end - pos);
      pos = end + 1;
      if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
      ++line;
      line_ = line;

      if (content.find('\0') != std::string_view::npos) return Fail(error, "contains a NUL byte; not a text OBJ file");
      std::string_view s = content;
      while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
      if (s.empty() || s.front() == '#') continue;

      auto keyword = [&](std::string_view word) {
        // A keyword alone on its line is taken too (the reader skips it), so that it is refused as empty.
        return s.size() >= word.size() && s.substr(0, word.size()) == word &&
               (s.size() == word.size() || IsSpace(s[word.size()]));
      };
      if (keyword("v")) {
        double values[7];
        if (!Numbers(Rest(s, 1), "vertex", scan_.points.size() + 1, 3, 7, values, error)) return false;
        scan_.points.push_back({values[0], values[1], values[2]});
      } else if (keyword("vt")) {
        double values[3] = {0.0, 0.0, 0.0};
        if (!Numbers(Rest(s, 2), "texture coordinate", scan_.texcoords.size() + 1, 1, 3, values, error)) return false;
        scan_.texcoords.push_back({values[0], values[1]});
      } else if (keyword("vn")) {
        double values[3];
        if (!Numbers(Rest(s, 2), "normal", scan_.normals.size() + 1, 3, 3, values, error)) return false;
        scan_.normals.push_back({values[0], values[1], values[2]});
      } else if (keyword("f")) {
        ScannedFace face;
        face.line = line;
        face.material = material;
        if (!Face(Rest(s, 1), face, error)) return false;
        scan_.faces.push_back(face);
      } else if (keyword("l") || keyword("p")) {
        ++scan_.skippedElements;
      } else if (s.substr(0, 6) == "usemtl") {
        // The reader takes the first word after the keyword as the name.
        std::vector<std::string_view> words = Tokens(s.substr(6));
        std::string name = words.empty() ? std::string() : std::string(words.front());
        auto [it, added] = materialIndex.try_emplace(name, static_cast<Int32>(scan_.materialNames.size()));
        if (added) scan_.materialNames.push_back(name);
        material = it->second;
      } else if (keyword("mtllib")) {
        std::string_view libraries = Trim(Rest(s, 6));
        if (!libraries.empty()) scan_.materialLibraries.emplace_back(libraries);
      }
    }
    // Positive indices may point forward, so they are checked against the final counts.
    const std::size_t counts[3] = {scan_.points.size(), scan_.texcoords.size(), scan_.normals.size()};
    for (const ScannedFace& face : scan_.faces) {
      for (int kind = 0; kind < 3; ++kind) {
        if (face.maxIndex[kind] > static_cast<long long>(counts[kind])) {
          line_ = face.line;
          return Fail(error, std::string(kKindNames[kind]) + " index " + std::to_string(face.maxIndex[kind]) +
                                 " is out of range (the file has " + std::to_string(counts[kind]) + " " +
                                 kKindPlurals[kind] + ")");
        }
      }
    }
    return true;
  }

 private:
  static constexpr const char* kKindNames[3] = {"vertex", "texture coordinate", "normal"};
  static constexpr const char* kKindPlurals[3] = {"vertices", "texture coordinates", "normals"};

  bool Fail(std::string* error, const std::string& problem) const {
    SetError(error, path_ + ":" + std::to_string(line_) + ": " + problem);
    return false;
  }

  bool Numbers(std::string_view rest, const char* what, std::size_t number, std::size_t least, std::size_t most,
               double* values, std::string* error) const {
    std::vector<std::string_view> tokens = Tokens(rest);
    std::string name = std::string(what) + " " + std::to_string(number);
    if (tokens.size() < least || tokens.size() > most) {
      return Fail(error,
                  name + " has " + std::to_string(tokens.size()) + " numbers; expected " +
                      (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)));
    }
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      NumberStatus status = ParseNumber(tokens[i], values[i]);
      if (status == NumberStatus::kMalformed)
        return Fail(error, name + ": '" + std::string(tokens[i]) + "' is not a number");
      if (status == NumberStatus::kNonFinite)
        return Fail(error, name + " has a non-finite coordinate '" + std::string(tokens[i]) + "'");
    }
    return true;
  }

  // One corner index of a kind: 0 is refused, negative ones count back from the entries read so far.
  bool Index(std::string_view text, int kind, ScannedFace& face, std::string_view corner, std::string* error) const {
    long long value = 0;
    if (!ParseIndex(text, value))
      return Fail(error, "face corner '" + std::string(corner) + "' is not of the form v, v/vt, v//vn or v/vt/vn");
    if (value == 0) return Fail(error, std::string(kKindNames[kind]) + " index 0 in a face (indices start at 1)");
    const std::size_t soFar[3] = {scan_.points.size(), scan_.texcoords.size(), scan_.normals.size()};
    if (value < 0) {
      if (-value > static_cast<long long>(soFar[kind]))
        return Fail(error, "relative " + std::string(kKindNames[kind]) + " index " + std::to_string(value) +
                               " reaches before the first of the " + std::to_string(soFar[kind]) + " read so far");
    } else {
      if (value > std::numeric_limits<int>::max())
        return Fail(error, std::string(kKindNames[kind]) + " index " + std::to_string(value) + " is out of range");
      if (value > face.maxIndex[kind]) face.maxIndex[kind] = value;
    }
    return true;
  }

  bool Face(std::string_view rest, ScannedFace& face, std::string* error) const {
    std::vector<std::string_view> corners = Tokens(rest);
    for (std::string_view corner : corners) {
      std::size_t slash1 = corner.find('/');
      std::string_view v = corner.substr(0, slash1);
      if (!Index(v, 0, face, corner, error)) return false;
      if (slash1 == std::string_view::npos) continue;
      std::string_view tail = corner.substr(slash1 + 1);
      std::size_t slash2 = tail.find('/');
      std::string_view vt = tail.substr(0, slash2);
      if (!(vt.empty() && slash2 != std::string_view::npos) && !Index(vt, 1, face, corner, error)) return false;
      if (slash2 == std::string_view::npos) continue;
      if (!Index(tail.substr(slash2 + 1), 2, face, corner, error)) return false;
    }
    if (corners.size() < 3)
      return Fail(error, "face has " + std::to_string(corners.size()) + " corners; a face needs at least 3");
    if (corners.size() > static_cast<std::size_t>(kMaxCorners))
      return Fail(error, "face has " + std::to_string(corners.size()) + " corners; at most " +
                             std::to_string(kMaxCorners) + " are supported");
    face.corners = static_cast<int>(corners.size());
    return true;
  }

  const std::string& path_;
  Scan& scan_;
  std::size_t line_ = 0;
};

bool ReadWholeFile(const std::string& path, std::string& text, std::string* error) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    SetError(error, path + ": is a folder, not an OBJ file");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, path + ": cannot open (" + std::string(std::strerror(errno)) + ")");
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) {
    SetError(error, path + ": read failed");
    return false;
  }
  text = std::move(buffer).str();
  return true;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '.')) line.pop_back();
  return line;
}

void AppendNumber(std::string& out, double value) {
  char buffer[32];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, ec == std::errc() ? ptr : buffer);
}

void AppendIndex(std::string& out, Int32 zeroBased) {
  char buffer[16];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(zeroBased) + 1);
  out.append(buffer, ec == std::errc() ? ptr : buffer);
}

// vt values equal after rounding to a 1e-9 grid share one entry; values too large for the grid
// match only exactly.
struct UvKey {
  long long u = 0;
  long long v = 0;
  bool exact = false;
  bool operator==(const UvKey&) const = default;
};
struct UvKeyHash {
  std::size_t operator()(const UvKey& k) const {
    std::size_t h = std::hash<long long>()(k.u);
    h ^= std::hash<long long>()(k.v) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h ^ static_cast<std::size_t>(k.exact);
  }
};
UvKey MakeUvKey(double u, double v) {
  constexpr double kGrid = 1e9;
  constexpr double kLimit = 9e18;
  if (std::abs(u * kGrid) < kLimit && std::abs(v * kGrid) < kLimit)
    return {std::llround(u * kGrid), std::llround(v * kGrid), false};
  return {std::bit_cast<long long>(u), std::bit_cast<long long>(v), true};
}

// 3 for a polygon read as a triangle (or made as one), else 4.
int CornersWritten(const ObjMesh& mesh, std::size_t polygon) {
  if (mesh.cornerCounts.empty()) return mesh.polygons[polygon].IsTriangle() ? 3 : 4;
  return mesh.cornerCounts[polygon] == 3 ? 3 : 4;
}

template <typename T>
bool SizeFits(const std::vector<T>& values, std::size_t count) {
  return values.empty() || values.size() == count;
}

}  // namespace

bool ReadObj(const std::string& path, ObjMesh& mesh, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, text, error)) return false;

  Scan scan;
  if (!Scanner(path, scan).Run(text, error)) return false;
  if (scan.faces.empty()) {
    SetError(error, path + ": no faces; the mesh is empty");
    return false;
  }
  if (scan.points.size() > kMaxPoints) {
    SetError(error, path + ": too many vertices (" + std::to_string(scan.points.size()) + ")");
    return false;
  }

  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> readerMaterials;
  std::string warning;
  std::string readerError;
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (!folder.empty()) folder += '/';
  tinyobj::MaterialFileReader materialReader(folder);
  std::istringstream stream(std::move(text));
  bool loaded = tinyobj::LoadObj(&attrib, &shapes, &readerMaterials, &warning, &readerError, &stream, &materialReader,
                                 /*triangulate=*/false, /*default_vcols_fallback=*/false);
  if (!loaded) {
    SetError(error, path + ": " + (readerError.empty() ? std::string("malformed OBJ") : FirstLine(readerError)));
    return false;
  }
  // The scan and the reader must have seen the same file.
  if (attrib.vertices.size() != 3 * scan.points.size() || attrib.texcoords.size() != 2 * scan.texcoords.size() ||
      attrib.normals.size() != 3 * scan.normals.size()) {
    SetError(error, path + ": malformed OBJ (the reader found a different number of vertices)");
    return false;
  }

  ObjMesh result;
  // Coordinates come from the scan: it parses with correct rounding, so writing them back is exact.
  result.points = std::move(scan.points);
  result.texcoords = std::move(scan.texcoords);
  result.normals = std::move(scan.normals);
  result.materialNames = std::move(scan.materialNames);
  result.materialLibraries = std::move(scan.materialLibraries);
  result.skippedElements = scan.skippedElements;

  const auto pointCount = static_cast<long long>(result.points.size());
  const auto texcoordCount = static_cast<long long>(result.texcoords.size());
  const auto normalCount = static_cast<long long>(result.normals.size());
  std::unordered_map<std::string, Int32> groupIndex;
  std::size_t face = 0;
  for (const tinyobj::shape_t& shape : shapes) {
    auto [groupIt, added] = groupIndex.try_emplace(shape.name, static_cast<Int32>(result.groupNames.size()));
    if (added) result.groupNames.push_back(shape.name);
    const Int32 group = groupIt->second;
    std::size_t offset = 0;
    for (std::size_t f = 0; f < shape.mesh.num_face_vertices.size(); ++f, ++face) {
      const int corners = shape.mesh.num_face_vertices[f];
      if (face >= scan.faces.size() || corners != scan.faces[face].corners ||
          offset + static_cast<std::size_t>(corners) > shape.mesh.indices.size()) {
        SetError(error, path + ": malformed OBJ (the reader found different faces)");
        return false;
      }
      const ScannedFace& scanned = scan.faces[face];
      const tinyobj::index_t* idx = shape.mesh.indices.data() + offset;
      offset += static_cast<std::size_t>(corners);
      for (int k = 0; k < corners; ++k) {
        if (idx[k].vertex_index < 0 || idx[k].vertex_index >= pointCount || idx[k].texcoord_index >= texcoordCount ||
            idx[k].normal_index >= normalCount) {
          SetError(error, path + ":" + std::to_string(scanned.line) + ": face index out of range");
          return false;
        }
      }
      // Fan of quads from corner 0; a triangle takes the last corner when one is left over.
      for (int first = 1; first + 1 < corners; first += 2) {
        const int count = first + 2 < corners ? 4 : 3;
        if (result.polygons.size() >= kMaxPolygons) {
          SetError(error, path + ": too many polygons");
          return false;
        }
        const int picks[4] = {0, first, first + 1, count == 4 ? first + 2 : first + 1};
        host::Polygon polygon;
        std::array<Int32, 4> vt{};
        std::array<Int32, 4> vn{};
        for (int k = 0; k < 4; ++k) {
          polygon[k] = idx[picks[k]].vertex_index;
          vt[static_cast<std::size_t>(k)] = idx[picks[k]].texcoord_index < 0 ? -1 : idx[picks[k]].texcoord_index;
          vn[static_cast<std::size_t>(k)] = idx[picks[k]].normal_index < 0 ? -1 : idx[picks[k]].normal_index;
        }
        result.polygons.push_back(polygon);
        result.cornerCounts.push_back(count);
        result.sourceFaces.push_back(static_cast<Int32>(face));
        result.texcoordIndices.push_back(vt);
        result.normalIndices.push_back(vn);
        result.groups.push_back(group);
        // The material name comes from the file's usemtl line: the reader drops names that no
        // material library defines.
        result.materials.push_back(scanned.material);
      }
    }
  }
  if (face != scan.faces.size()) {
    SetError(error, path + ": malformed OBJ (the reader found " + std::to_string(face) + " of " +
                        std::to_string(scan.faces.size()) + " faces)");
    return false;
  }
  result.faceCount = static_cast<Int32>(face);
  mesh = std::move(result);
  return true;
}

bool WriteObj(const std::string& path, const ObjMesh& mesh, std::span<const host::UvwRecord> uvw, std::string* error) {
  const std::size_t polygonCount = mesh.polygons.size();
  const bool newUvs = !uvw.empty();
  if (newUvs && uvw.size() != polygonCount) {
    SetError(error, path + ": " + std::to_string(uvw.size()) + " UV records for " + std::to_string(polygonCount) +
                        " polygons; nothing written");
    return false;
  }
  if (!SizeFits(mesh.cornerCounts, polygonCount) || !SizeFits(mesh.texcoordIndices, polygonCount) ||
      !SizeFits(mesh.normalIndices, polygonCount) || !SizeFits(mesh.groups, polygonCount) ||
      !SizeFits(mesh.materials, polygonCount)) {
    SetError(error, path + ": the mesh's per-polygon data does not match its polygon count; nothing written");
    return false;
  }
  const auto pointCount = static_cast<Int32>(mesh.points.size());
  auto inRange = [](Int32 index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; };

  std::string out;
  out.reserve(64 * (mesh.points.size() + 2 * polygonCount) + 64);
  out += "# written by plenvora\n";
  for (const std::string& library : mesh.materialLibraries) out += "mtllib " + library + "\n";
  for (const host::Vector& p : mesh.points) {
    out += "v ";
    AppendNumber(out, p.x);
    out += ' ';
    AppendNumber(out, p.y);
    out += ' ';
    AppendNumber(out, p.z);
    out += '\n';
  }

  // Per polygon corner, the 0-based vt index written (or -1).
  std::vector<std::array<Int32, 4>> vtOut(polygonCount, {-1, -1, -1, -1});
  std::string vtText;
  if (newUvs) {
    std::unordered_map<UvKey, Int32, UvKeyHash> shared;
    Int32 next = 0;
    for (std::size_t p = 0; p < polygonCount; ++p) {
      // A triangle's corner d is not written, so its UV makes no vt.
      const int corners = CornersWritten(mesh, p);
      for (int k = 0; k < corners; ++k) {
        const double u = uvw[p][k].x;
        const double v = 1.0 - uvw[p][k].y;
        if (!std::isfinite(u) || !std::isfinite(v)) {
          SetError(error, path + ": polygon " + std::to_string(p) + " has a non-finite UV; nothing written");
          return false;
        }
        auto [it, added] = shared.try_emplace(MakeUvKey(u, v), next);
        if (added) {
          ++next;
          vtText += "vt ";
          AppendNumber(vtText, u);
          vtText += ' ';
          AppendNumber(vtText, v);
          vtText += '\n';
        }
        vtOut[p][static_cast<std::size_t>(k)] = it->second;
      }
    }
  } else {
    for (const auto& t : mesh.texcoords) {
      vtText += "vt ";
      AppendNumber(vtText, t[0]);
      vtText += ' ';
      AppendNumber(vtText, t[1]);
      vtText += '\n';
    }
    if (!mesh.texcoordIndices.empty()) vtOut = mesh.texcoordIndices;
  }
  out += vtText;
  for (const host::Vector& n : mesh.normals) {
    out += "vn ";
    AppendNumber(out, n.x);
    out += ' ';
    AppendNumber(out, n.y);
    out += ' ';
    AppendNumber(out, n.z);
    out += '\n';
  }

  const std::size_t texcoordCount = newUvs ? std::numeric_limits<std::size_t>::max() : mesh.texcoords.size();
  Int32 group = -1;
  Int32 material = -1;
  for (std::size_t p = 0; p < polygonCount; ++p) {
    const host::Polygon& polygon = mesh.polygons[p];
    if (!mesh.groups.empty() && mesh.groups[p] != group) {
      group = mesh.groups[p];
      const std::string name = inRange(group, mesh.groupNames.size()) ? mesh.groupNames[group] : std::string();
      if (p > 0 || !name.empty()) out += name.empty() ? "g\n" : "g " + name + "\n";
    }
    if (!mesh.materials.empty() && mesh.materials[p] != material &&
        inRange(mesh.materials[p], mesh.materialNames.size())) {
      material = mesh.materials[p];
      out += "usemtl " + mesh.materialNames[material] + "\n";
    }
    const int corners = CornersWritten(mesh, p);
    out += 'f';
    for (int k = 0; k < corners; ++k) {
      const Int32 v = polygon[k];
      const Int32 vt = vtOut[p][static_cast<std::size_t>(k)];
      const Int32 vn = mesh.normalIndices.empty() ? -1 : mesh.normalIndices[p][static_cast<std::size_t>(k)];
      if (!inRange(v, static_cast<std::size_t>(pointCount)) || (vt >= 0 && !inRange(vt, texcoordCount)) ||
          (vn >= 0 && !inRange(vn, mesh.normals.size()))) {
        SetError(error, path + ": polygon " + std::to_string(p) + " has an index out of range; nothing written");
        return false;
      }
      out += ' ';
      AppendIndex(out, v);
      if (vt >= 0 || vn >= 0) out += '/';
      if (vt >= 0) AppendIndex(out, vt);
      if (vn >= 0) {
        out += '/';
        AppendIndex(out, vn);
      }
    }
    out += '\n';
  }
  return WriteFileAtomically(path, out, error);
}

ObjMesh MakeObjMesh(std::vector<host::Vector> points, std::vector<host::Polygon> polygons) {
  ObjMesh mesh;
  mesh.points = std::move(points);
  mesh.polygons = std::move(polygons);
  const std::size_t count = mesh.polygons.size();
  mesh.cornerCounts.reserve(count);
  mesh.sourceFaces.reserve(count);
  for (std::size_t p = 0; p < count; ++p) {
    mesh.cornerCounts.push_back(mesh.polygons[p].IsTriangle() ? 3 : 4);
    mesh.sourceFaces.push_back(static_cast<Int32>(p));
  }
  mesh.texcoordIndices.assign(count, {-1, -1, -1, -1});
  mesh.normalIndices.assign(count, {-1, -1, -1, -1});
  mesh.groups.assign(count, 0);
  mesh.groupNames = {""};
  mesh.materials.assign(count, -1);
  mesh.faceCount = static_cast<Int32>(count);
  return mesh;
}

}  // namespace cli
