#include "host/uv/internal/cutgraph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <unordered_map>

#include "host/uv/internal/charts.h"

namespace host {
namespace {

constexpr Float kInfinity = std::numeric_limits<Float>::infinity();

struct Edge {
  Int32 a, b;                     // vertices, a < b
  std::array<Int32, 2> face{-1, -1};
  Int32 faces = 0;                // triangles on the edge
  Float length = 0.0;
  Float cost = 0.0;               // how much a cut along it shows
};

struct UnionFind {
  std::vector<Int32> parent;
  explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
  Int32 Find(Int32 x) {
    while (parent[x] != x) x = parent[x] = parent[parent[x]];
    return x;
  }
  bool Join(Int32 x, Int32 y) {
    x = Find(x);
    y = Find(y);
    if (x == y) return false;
    parent[x] = y;
    return true;
  }
};

bool IsBorder(const Edge& e) { return e.faces != 2; }

UInt64 EdgeKey(Int32 x, Int32 y) {
  const Int32 a = std::min(x, y), b = std::max(x, y);
  return (static_cast<UInt64>(static_cast<UInt32>(a)) << 32) | static_cast<UInt32>(b);
}

// How much a cut along an edge shows, per unit of its length. A seam shows least where the surface
// folds (the sharper, the less), still less where it folds inwards (a concave crease hides it), and
// least on the side that faces down: the surface seen from above, as a model usually stands, has
// its silhouette and its upper side in view and its underside out of view. The rule looks at the
// two faces' normals alone, so the choice follows from the geometry and nothing else.
Float Visibility(const Vector& n0, const Vector* n1, bool concave) {
  const Float l0 = n0.GetLength();
  if (!(l0 > 0.0)) return 1.0;
  Vector facing = n0 / l0;
  Float factor = 1.0;
  if (n1 != nullptr) {
    const Float l1 = n1->GetLength();
    if (!(l1 > 0.0)) return 1.0;
    const Float cosine = std::clamp(Dot(n0, *n1) / (l0 * l1), -1.0, 1.0);
    factor = 0.1 + 0.9 * 0.5 * (1.0 + cosine);
    if (concave) factor *= 0.5;
    facing = facing + *n1 / l1;
    const Float lf = facing.GetLength();
    facing = lf > 0.0 ? facing / lf : Vector{};
  }
  // 1 facing straight down (-y), 1.5 facing straight up.
  return factor * (1.0 + 0.25 * (1.0 + std::clamp(facing.y, -1.0, 1.0)));
}

// The surface as the cut search sees it.
struct CutSurface {
  std::span<const Vector> positions;
  std::vector<Edge> edges;
  std::vector<std::vector<std::pair<Int32, Int32>>> around;  // per vertex: (neighbour, edge)
  Int32 faceCount = 0;
  std::vector<Int32> loopOf;  // per edge: border loop index, -1 inside
  std::vector<bool> largeLoop;
};

// A system of cut paths grown from roots: the shortest path forest from the root vertices (root
// id >= 0, distance 0) over the uncut edges, then the faces (and each small hole as one more face)
// joined across the edges whose loop through the forest is longest (a maximum spanning tree of the
// dual graph). Every edge joined by neither closes the shortest loop left: through one root a
// handle's loop, between two roots the shortest path that joins them. Marks those loops in cut and
// returns their total cost (edges counted once).
Float CutLoops(const CutSurface& s, const std::vector<Int32>& rootOf, const std::vector<bool>& forced,
               std::vector<bool>* cut) {
  const std::size_t n = s.around.size();
  std::vector<Float> distance(n, kInfinity);
  std::vector<Int32> via(n, -1);
  using Item = std::pair<Float, Int32>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  for (std::size_t v = 0; v < n; ++v) {
    if (rootOf[v] < 0) continue;
    distance[v] = 0.0;
    queue.push({0.0, static_cast<Int32>(v)});
  }
  while (!queue.empty()) {
    auto [d, v] = queue.top();
    queue.pop();
    if (d > distance[v]) continue;
    for (auto [w, e] : s.around[v]) {
      const Edge& edge = s.edges[e];
      if (forced[e] || edge.faces > 2 || (edge.faces < 2 && s.largeLoop[s.loopOf[e]])) continue;
      const Float next = d + edge.cost;
      if (next < distance[w]) {
        distance[w] = next;
        via[w] = e;
        queue.push({next, w});
      }
    }
  }
  std::vector<bool> inTree(s.edges.size(), false);
  for (std::size_t v = 0; v < n; ++v) {
    if (via[v] >= 0 && distance[v] > 0.0) inTree[via[v]] = true;
  }
  // Dual edges: between two faces, or between a face and its small hole.
  struct Dual {
    Float weight;
    Int32 edge;
  };
  std::vector<Dual> duals;
  for (std::size_t i = 0; i < s.edges.size(); ++i) {
    const Edge& e = s.edges[i];
    if (inTree[i] || forced[i] || e.faces > 2 || (e.faces < 2 && s.largeLoop[s.loopOf[i]])) continue;
    Float weight = distance[e.a] + distance[e.b] + e.cost;
    if (std::isnan(weight)) weight = kInfinity;
    duals.push_back({weight, static_cast<Int32>(i)});
  }
  std::sort(duals.begin(), duals.end(), [](const Dual& x, const Dual& y) {
    return x.weight != y.weight ? x.weight > y.weight : x.edge < y.edge;
  });
  UnionFind dual(static_cast<std::size_t>(s.faceCount) + s.largeLoop.size());
  Float total = 0.0;
  for (const Dual& d : duals) {
    const Edge& e = s.edges[d.edge];
    const Int32 other = e.faces == 2 ? e.face[1] : s.faceCount + s.loopOf[d.edge];
    if (dual.Join(e.face[0], other)) continue;
    // The loop: this edge, and the forest's paths from both its ends.
    auto mark = [&](Int32 i) {
      if ((*cut)[i]) return;
      (*cut)[i] = true;
      if (!IsBorder(s.edges[i])) total += s.edges[i].cost;
    };
    mark(d.edge);
    for (Int32 v : {e.a, e.b}) {
      while (via[v] >= 0 && distance[v] > 0.0) {
        const Int32 i = via[v];
        if ((*cut)[i]) break;  // the rest of the path is marked already
        mark(i);
        v = s.edges[i].a == v ? s.edges[i].b : s.edges[i].a;
      }
    }
  }
  return total;
}

// The cheapest path from `from` over the surface's edges (by their cost, or by their length):
// distances and the edge each vertex was reached by; returns the vertex farthest from `from`.
Int32 CheapestPaths(const CutSurface& s, Int32 from, bool byLength, std::vector<Float>& distance,
                    std::vector<Int32>& via) {
  distance.assign(s.around.size(), kInfinity);
  via.assign(s.around.size(), -1);
  using Item = std::pair<Float, Int32>;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
  distance[from] = 0.0;
  queue.push({0.0, from});
  Int32 farthest = from;
  while (!queue.empty()) {
    auto [d, v] = queue.top();
    queue.pop();
    if (d > distance[v]) continue;
    if (d > distance[farthest] || (d == distance[farthest] && v < farthest)) farthest = v;
    for (auto [w, e] : s.around[v]) {
      const Float next = d + (byLength && std::isfinite(s.edges[e].cost) ? s.edges[e].length : s.edges[e].cost);
      if (std::isfinite(next) && next < distance[w]) {
        distance[w] = next;
        via[w] = e;
        queue.push({next, w});
      }
    }
  }
  return farthest;
}

}  // namespace

std::vector<std::pair<Int32, Int32>> CutToDisc(std::span<const Vector> positions,
                                               std::span<const std::array<Int32, 3>> triangles,
                                               const CutToDiscOptions& options) {
  const Int32 n = static_cast<Int32>(positions.size());
  CutSurface s;
  s.positions = positions;
  std::vector<Edge>& edges = s.edges;
  std::unordered_map<UInt64, Int32, EdgeKeyHash> index;
  std::vector<Int32> faces;  // triangles with three distinct vertices
  std::vector<Vector> normal;
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const auto& v = triangles[t];
    if (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) continue;
    const Int32 f = static_cast<Int32>(faces.size());
    faces.push_back(static_cast<Int32>(t));
    normal.push_back(Cross(positions[v[1]] - positions[v[0]], positions[v[2]] - positions[v[0]]));
    for (int k = 0; k < 3; ++k) {
      auto [it, added] = index.emplace(EdgeKey(v[k], v[(k + 1) % 3]), static_cast<Int32>(edges.size()));
      if (added) edges.push_back({std::min(v[k], v[(k + 1) % 3]), std::max(v[k], v[(k + 1) % 3])});
      Edge& e = edges[static_cast<std::size_t>(it->second)];
      if (e.faces < 2) e.face[e.faces] = f;
      ++e.faces;
    }
  }
  if (faces.empty()) return {};
  s.faceCount = static_cast<Int32>(faces.size());

  // Border loops (components of the border edges) and their 3D lengths.
  UnionFind borderSets(static_cast<std::size_t>(n));
  for (const Edge& e : edges) {
    if (IsBorder(e)) borderSets.Join(e.a, e.b);
  }
  std::vector<Int32> loopIndex(static_cast<std::size_t>(n), -1);  // by the set's root
  std::vector<Float> loopLength;
  s.loopOf.assign(edges.size(), -1);
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const Edge& e = edges[i];
    if (!IsBorder(e)) continue;
    Int32& loop = loopIndex[borderSets.Find(e.a)];
    if (loop < 0) {
      loop = static_cast<Int32>(loopLength.size());
      loopLength.push_back(0.0);
    }
    s.loopOf[i] = loop;
    loopLength[loop] += (positions[e.b] - positions[e.a]).GetLength();
  }
  const Float longest = loopLength.empty() ? 0.0 : *std::max_element(loopLength.begin(), loopLength.end());
  Int32 largeLoops = 0;
  for (Float length : loopLength) {
    s.largeLoop.push_back(length >= options.holeShare * longest);
    largeLoops += s.largeLoop.back();
  }

  // Euler characteristic over the vertices the triangles use: 2 - 2 genus - loops.
  std::vector<bool> used(static_cast<std::size_t>(n), false);
  for (Int32 f : faces) {
    for (Int32 v : triangles[f]) used[v] = true;
  }
  const Int64 vertexCount = std::count(used.begin(), used.end(), true);
  const Int64 chi = vertexCount - static_cast<Int64>(edges.size()) + static_cast<Int64>(faces.size());
  const Int64 loops = static_cast<Int64>(loopLength.size());
  const Int64 genus = (2 - chi - loops) / 2;
  if (loops > 0 && genus <= 0 && largeLoops <= 1) return {};

  for (Edge& e : edges) {
    const Float length = (positions[e.b] - positions[e.a]).GetLength();
    Float factor = Visibility(normal[e.face[0]], nullptr, false);
    if (e.faces == 2) {
      // Concave when the second face's far corner lies above the first face's plane.
      Int32 far = -1;
      for (Int32 v : triangles[faces[e.face[1]]]) {
        if (v != e.a && v != e.b) far = v;
      }
      const bool concave = far >= 0 && Dot(positions[far] - positions[e.a], normal[e.face[0]]) > 0.0;
      factor = Visibility(normal[e.face[0]], &normal[e.face[1]], concave);
    }
    e.length = length;
    e.cost = length * factor;
    if (!std::isfinite(e.cost)) e.cost = std::numeric_limits<Float>::max();
  }
  for (const auto& [x, y] : options.keep) {
    if (auto it = index.find(EdgeKey(x, y)); it != index.end()) edges[static_cast<std::size_t>(it->second)].cost = kInfinity;
  }
  s.around.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < edges.size(); ++i) {
    s.around[edges[i].a].push_back({edges[i].b, static_cast<Int32>(i)});
    s.around[edges[i].b].push_back({edges[i].a, static_cast<Int32>(i)});
  }

  std::vector<bool> forced(edges.size(), false);
  std::vector<bool> cut(edges.size(), false);
  std::vector<bool> anchored(static_cast<std::size_t>(n), false);  // ends a cut may stop at
  if (loops > 0) {
    // Each large loop is a root: the loops left are the shortest paths that join them and the
    // shortest loops round the handles. Small holes stay holes.
    std::vector<Int32> rootOf(static_cast<std::size_t>(n), -1);
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (s.loopOf[i] < 0 || !s.largeLoop[s.loopOf[i]]) continue;
      rootOf[edges[i].a] = rootOf[edges[i].b] = s.loopOf[i];
      anchored[edges[i].a] = anchored[edges[i].b] = true;
    }
    CutLoops(s, rootOf, forced, &cut);
  } else if (genus == 0) {
    // A closed shell is slit along the cheapest path between two points far apart over the surface
    // (so that it opens wide); the path has at least two edges, since a slit of one edge opens no
    // border.
    std::vector<Float> distance;
    std::vector<Int32> via;
    const Int32 first = CheapestPaths(s, triangles[faces[0]][0], true, distance, via);
    const Int32 second = CheapestPaths(s, first, true, distance, via);
    CheapestPaths(s, first, false, distance, via);
    Int32 length = 0;
    for (Int32 v = second; v != first && via[v] >= 0; ++length) {
      forced[via[v]] = true;
      v = edges[via[v]].a == v ? edges[via[v]].b : edges[via[v]].a;
    }
    if (length == 1) {
      Int32 next = -1;  // the cheapest further edge from the far end
      for (auto [w, e] : s.around[second]) {
        if (w != first && std::isfinite(edges[e].cost) && (next < 0 || edges[e].cost < edges[next].cost)) next = e;
      }
      if (next >= 0) forced[next] = true;
    }
  } else {
    // A closed shell with handles: the shortest system of loops through one point, from whichever
    // of a few points (where cuts show least, and far-apart ones by cost and by length) gives the
    // cheapest cuts.
    std::vector<Int32> candidates;
    std::vector<Float> distance;
    std::vector<Int32> via;
    // First the vertex where cuts show least (the lowest mean cost per length of its edges).
    Int32 hidden = -1;
    Float hiddenRatio = kInfinity;
    for (Int32 v = 0; v < n; ++v) {
      Float ratio = 0.0;
      Int32 count = 0;
      for (auto [w, e] : s.around[v]) {
        if (!std::isfinite(edges[e].cost) || !(edges[e].length > 0.0)) continue;
        ratio += edges[e].cost / edges[e].length;
        ++count;
      }
      if (count > 0 && ratio / count < hiddenRatio) {
        hiddenRatio = ratio / count;
        hidden = v;
      }
    }
    if (hidden >= 0) candidates.push_back(hidden);
    const int tries = edges.size() < 400000 ? 3 : 1;
    for (bool byLength : {false, true}) {
      Int32 from = triangles[faces[0]][0];
      for (int k = 0; k < tries; ++k) {
        from = CheapestPaths(s, from, byLength, distance, via);
        if (std::find(candidates.begin(), candidates.end(), from) != candidates.end()) break;
        candidates.push_back(from);
      }
    }
    Float best = kInfinity;
    std::vector<Int32> rootOf(static_cast<std::size_t>(n), -1);
    for (Int32 root : candidates) {
      std::vector<bool> loopsCut(edges.size(), false);
      rootOf[root] = 0;
      const Float total = CutLoops(s, rootOf, forced, &loopsCut);
      rootOf[root] = -1;
      if (total < best || cut.empty()) {
        best = total;
        cut = std::move(loopsCut);
      }
    }
  }

  // Dangling branches (where two loops' paths to the root share their start, or what was cut past
  // a root that ends no loop) are pruned; forced edges and large loops stay.
  auto prune = [&]() {
    std::vector<Int32> degree(static_cast<std::size_t>(n), 0);
    std::vector<std::vector<Int32>> cutAround(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (IsBorder(edges[i])) cut[i] = false;
      if (!cut[i] && !forced[i]) continue;
      ++degree[edges[i].a];
      ++degree[edges[i].b];
      cutAround[edges[i].a].push_back(static_cast<Int32>(i));
      cutAround[edges[i].b].push_back(static_cast<Int32>(i));
    }
    std::vector<Int32> queue;
    for (Int32 v = 0; v < n; ++v) {
      if (degree[v] == 1 && !anchored[v]) queue.push_back(v);
    }
    while (!queue.empty()) {
      const Int32 v = queue.back();
      queue.pop_back();
      if (degree[v] != 1 || anchored[v]) continue;
      for (Int32 i : cutAround[v]) {
        if (!cut[i]) continue;
        cut[i] = false;
        --degree[edges[i].a];
        --degree[edges[i].b];
        const Int32 w = edges[i].a == v ? edges[i].b : edges[i].a;
        if (degree[w] == 1) queue.push_back(w);
        break;
      }
    }
  };
  prune();
  // The loops are the shortest where the surface opens into one piece. Where small holes crowd the
  // surface, loops that run along two of them can cut a piece off; the cuts are then what is left
  // of the inner edges after a spanning tree of the faces across the costliest ones (longer, but
  // never parting the faces).
  UnionFind pieces(faces.size());
  Int64 parts = static_cast<Int64>(faces.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (edges[i].faces == 2 && !cut[i] && !forced[i]) parts -= pieces.Join(edges[i].face[0], edges[i].face[1]);
  }
  if (parts > 1) {
    std::vector<Int32> order;
    for (std::size_t i = 0; i < edges.size(); ++i) {
      if (!IsBorder(edges[i]) && !forced[i]) order.push_back(static_cast<Int32>(i));
    }
    std::sort(order.begin(), order.end(), [&](Int32 x, Int32 y) {
      return edges[x].cost != edges[y].cost ? edges[x].cost > edges[y].cost : x < y;
    });
    UnionFind dual(faces.size());
    std::fill(cut.begin(), cut.end(), false);
    for (Int32 i : order) {
      if (!dual.Join(edges[i].face[0], edges[i].face[1])) cut[i] = true;
    }
    prune();
  }
  std::vector<std::pair<Int32, Int32>> result;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (cut[i] || forced[i]) result.push_back({edges[i].a, edges[i].b});
  }
  return result;
}

}  // namespace host
