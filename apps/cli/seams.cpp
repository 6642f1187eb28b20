/*
 * Converts between three forms of seams: vertex pairs, selections of polygon sides, and breaks in
 * a mesh's texture coordinates. Pairs from a caller or a seam file go through SelectSeamEdge,
 * which needs a Neighbor built from the same polygons and marks the edge in each polygon that has
 * it. SeamsFromTexcoords goes the other way, comparing UVs across each shared edge. Indices are
 * 0-based in memory and 1-based in files and messages.
 */
#include "apps/cli/seams.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string_view>

#include "apps/cli/atomicfile.h"
#include "apps/cli/meshio.h"

namespace cli {
namespace {

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// The tokens are views into text and hold only as long as its characters do. No token is empty, so
// callers may read a token's first character.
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

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += Printable(text);
  quoted += '\'';
  return quoted;
}

// Widens before adding 1, because a pair reported as out of range may hold the largest Int32.
std::string PairText(SeamPair pair) {
  return std::to_string(static_cast<long long>(pair.first) + 1) + "-" +
         std::to_string(static_cast<long long>(pair.second) + 1);
}

// Corner of polygon at which point sits, or -1.
int CornerOf(const host::Polygon& polygon, Int32 point) {
  // A triangle repeats its third point as the fourth corner; the first match wins, so that point
  // is found at corner 2.
  for (int k = 0; k < 4; ++k)
    if (polygon[k] == point) return k;
  return -1;
}

}  // namespace

bool SelectSeamEdge(const host::Neighbor& neighbor, std::span<const host::Polygon> polygons, SeamPair pair,
                    host::Selection& edges) {
  // Without this test a pair c-c would match the zero-length side between corners 2 and 3 of a
  // triangle.
  if (pair.first == pair.second) return false;
  Int32 first = -1;
  Int32 second = -1;
  neighbor.GetEdgePolys(pair.first, pair.second, &first, &second);
  if (first < 0) return false;
  bool found = false;
  // Looks at every polygon around the first point instead of just the two from GetEdgePolys, so an
  // edge shared by three or more polygons is selected in each of them.
  for (Int32 p : neighbor.GetPointPolys(pair.first)) {
    if (p < 0 || static_cast<std::size_t>(p) >= polygons.size()) continue;
    const host::Polygon& polygon = polygons[static_cast<std::size_t>(p)];
    for (int s = 0; s < 4; ++s) {
      const Int32 u = polygon[s];
      const Int32 v = polygon[(s + 1) % 4];
      // Neighbours with the same orientation run along a shared edge in opposite directions, so
      // both orders count. In a triangle {a, b, c, c} the pair a-c is found at side 3.
      if ((u == pair.first && v == pair.second) || (u == pair.second && v == pair.first)) {
        edges.Select(host::EdgeIndex(p, s));
        found = true;
      }
    }
  }
  return found;
}

// Adds to whatever edges already holds. When a pair fails, the pairs before it stay selected.
bool SeamPairsToEdges(Int32 pointCount, std::span<const host::Polygon> polygons, std::span<const SeamPair> pairs,
                      host::Selection& edges, std::string* error) {
  host::Neighbor neighbor;
  if (!neighbor.Init(pointCount, polygons.data(), static_cast<Int32>(polygons.size()))) {
    SetError(error, "cannot build the edges of a mesh of " + std::to_string(polygons.size()) + " polygons");
    return false;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    const SeamPair pair = pairs[i];
    const bool inRange = pair.first >= 0 && pair.first < pointCount && pair.second >= 0 && pair.second < pointCount;
    // The range test comes first, so SelectSeamEdge is not called with an index outside the
    // points.
    if (!inRange || !SelectSeamEdge(neighbor, polygons, pair, edges)) {
      SetError(error, "seam " + std::to_string(i + 1) + " (" + PairText(pair) + ", 1-based) " +
                          (inRange ? "joins no edge of the mesh" : "names a vertex out of range"));
      return false;
    }
  }
  return true;
}

namespace {

// The seam lines of in; path names the file in messages.
bool ReadSeamStream(std::istream& in, const std::string& path, Int32 pointCount, std::span<const host::Polygon> polygons,
                    SeamFile& seams, std::string* error) {
  host::Neighbor neighbor;
  if (!neighbor.Init(pointCount, polygons.data(), static_cast<Int32>(polygons.size()))) {
    SetError(error, path + ": cannot build the edges of the mesh");
    return false;
  }
  SeamFile result;
  std::string line;
  std::size_t lineNumber = 0;
  // Returns false so that callers can write return fail(...); it reads lineNumber by reference and
  // so names the line being parsed.
  auto fail = [&](const std::string& problem) {
    SetError(error, path + ":" + std::to_string(lineNumber) + ": " + problem);
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string_view> tokens = Tokens(line);
    // Skipped lines are still counted, so messages match the file. A # opens a comment only as the
    // first token: "1 2 # top" has four tokens and is refused below.
    if (tokens.empty() || tokens.front().front() == '#') continue;
    if (tokens.size() != 2) return fail("expected two vertex indices, found " + Quoted(line));
    long long values[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const std::string_view token = tokens[static_cast<std::size_t>(i)];
      auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), values[i]);
      // The number must use up the whole token: "12a" stops before the a and is refused, as is
      // "+3", since from_chars takes no plus sign. Values too large for long long set ec.
      if (ec != std::errc() || ptr != token.data() + token.size())
        return fail(Quoted(token) + " is not a vertex index");
      if (values[i] < 1 || values[i] > pointCount)
        return fail("vertex " + Printable(token) + " is out of range (the mesh has " + std::to_string(pointCount) +
                    " vertices, numbered from 1)");
    }
    if (values[0] == values[1]) return fail("a seam needs two different vertices, found " + Quoted(line));
    const SeamPair pair{static_cast<Int32>(values[0] - 1), static_cast<Int32>(values[1] - 1)};
    if (!SelectSeamEdge(neighbor, polygons, pair, result.edges))
      return fail("no edge joins vertices " + std::to_string(values[0]) + " and " + std::to_string(values[1]));
    result.pairs.push_back(pair);
  }
  // getline ends the loop at the end of the file and on a read error alike; bad() tells them
  // apart, so a partly read file is not taken as complete.
  if (in.bad()) {
    SetError(error, path + ": read failed");
    return false;
  }
  seams = std::move(result);
  return true;
}

}  // namespace

bool ReadSeamFile(const std::string& path, Int32 pointCount, std::span<const host::Polygon> polygons, SeamFile& seams,
                  std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, path + ": cannot open the seam file");
    return false;
  }
  return ReadSeamStream(in, path, pointCount, polygons, seams, error);
}

bool ParseSeamFile(std::string_view bytes, const std::string& name, Int32 pointCount,
                   std::span<const host::Polygon> polygons, SeamFile& seams, std::string* error) {
  std::istringstream in{std::string(bytes)};
  return ReadSeamStream(in, name, pointCount, polygons, seams, error);
}

// Writes what ReadSeamStream reads back: the heading starts with # and is skipped there. Without
// pairs the file holds just that heading.
bool WriteSeamFile(const std::string& path, std::span<const SeamPair> pairs, std::string* error) {
  std::string out = "# seam edges: two vertex indices per line, counted from 1\n";
  for (const SeamPair& pair : pairs) {
    out += std::to_string(static_cast<long long>(pair.first) + 1);
    out += ' ';
    out += std::to_string(static_cast<long long>(pair.second) + 1);
    out += '\n';
  }
  return WriteFileAtomically(path, out, error);
}

TexcoordSeams SeamsFromTexcoords(const ObjMesh& mesh) {
  TexcoordSeams result;
  result.hasTexcoords = !mesh.texcoords.empty();
  const std::size_t polygonCount = mesh.polygons.size();
  // Without one index record per polygon the corners cannot be compared, so the result has
  // hasTexcoords set but no edges.
  if (!result.hasTexcoords || mesh.texcoordIndices.size() != polygonCount) return result;
  host::Neighbor neighbor;
  if (!neighbor.Init(mesh.PointCount(), mesh.polygons.data(), mesh.PolygonCount())) return result;

  auto sameUv = [&](Int32 i, Int32 j) {
    // Also covers two corners that both have no texcoord (equal negative indices): they count as
    // joined, while one missing against one present counts as a seam.
    if (i == j) return true;
    if (i < 0 || j < 0) return false;
    const auto& a = mesh.texcoords[static_cast<std::size_t>(i)];
    const auto& b = mesh.texcoords[static_cast<std::size_t>(j)];
    constexpr double kTolerance = 1e-9;
    return std::abs(a[0] - b[0]) <= kTolerance && std::abs(a[1] - b[1]) <= kTolerance;
  };
  auto texcoordAt = [&](std::size_t polygon, int corner) {
    return mesh.texcoordIndices[polygon][static_cast<std::size_t>(corner)];
  };
  host::Selection seamEdgeNumbers;
  for (std::size_t p = 0; p < polygonCount; ++p) {
    const host::PolyInfo* info = neighbor.GetPolyInfo(static_cast<Int32>(p));
    if (!info) continue;
    const host::Polygon& polygon = mesh.polygons[p];
    for (int s = 0; s < 4; ++s) {
      const Int32 q = info->face[s];
      if (q < 0) continue;
      const host::Polygon& other = mesh.polygons[static_cast<std::size_t>(q)];
      // Finds the edge's two ends in the neighbour by point, since the neighbour usually runs
      // along the edge the other way and its corner numbers differ.
      const int ka = CornerOf(other, polygon[s]);
      const int kb = CornerOf(other, polygon[(s + 1) % 4]);
      if (ka < 0 || kb < 0) continue;
      const auto qi = static_cast<std::size_t>(q);
      // A difference at either end is enough, so an edge whose UVs part at only one vertex is a
      // seam too.
      if (!sameUv(texcoordAt(p, s), texcoordAt(qi, ka)) || !sameUv(texcoordAt(p, (s + 1) % 4), texcoordAt(qi, kb))) {
        result.edges.Select(host::EdgeIndex(static_cast<Int32>(p), s));
        // An EdgeIndex belongs to one polygon's side, so a seam is met once from each polygon;
        // counting the neighbour's edge numbers instead counts it once.
        seamEdgeNumbers.Select(info->edge[s]);
      }
    }
  }
  result.edgeCount = seamEdgeNumbers.GetCount();
  return result;
}

}  // namespace cli
