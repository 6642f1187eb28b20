#include "host/uv/cutgraph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numeric>
#include <queue>
#include <unordered_map>

#include "host/uv/charts.h"

namespace host {
namespace {

struct Edge {
  Int32 a, b;                     // vertices, a < b
  std::array<Int32, 2> face{-1, -1};
  Int32 faces = 0;                // triangles on the edge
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

}  // namespace

std::vector<std::pair<Int32, Int32>> CutToDisc(std::span<const Vector> positions,
                                               std::span<const std::array<Int32, 3>> triangles,
                                               const CutToDiscOptions& options) {
  const Int32 n = static_cast<Int32>(positions.size());
  std::vector<Edge> edges;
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
      const Int32 a = std::min(v[k], v[(k + 1) % 3]), b = std::max(v[k], v[(k + 1) % 3]);
      const UInt64 key = (static_cast<UInt64>(static_cast<UInt32>(a)) << 32) | static_cast<UInt32>(b);
      auto [it, added] = index.emplace(key, static_cast<Int32>(edges.size()));
      if (added) edges.push_back({a, b});
      Edge& e = edges[static_cast<std::size_t>(it->second)];
      if (e.faces < 2) e.face[e.faces] = f;
      ++e.faces;
    }
  }
  if (faces.empty()) return {};

  // Border loops (components of the border edges) and their 3D lengths.
  UnionFind borderSets(static_cast<std::size_t>(n));
  std::vector<bool> onBorder(static_cast<std::size_t>(n), false);
  for (const Edge& e : edges) {
    if (!IsBorder(e)) continue;
    borderSets.Join(e.a, e.b);
    onBorder[e.a] = onBorder[e.b] = true;
  }
  std::unordered_map<Int32, Float> loopLength;
  for (const Edge& e : edges) {
    if (IsBorder(e)) loopLength[borderSets.Find(e.a)] += (positions[e.b] - positions[e.a]).GetLength();
  }
  Float longest = 0.0;
  for (const auto& [root, length] : loopLength) longest = std::max(longest, length);
  Int32 largeLoops = 0;
  for (const auto& [root, length] : loopLength) largeLoops += length >= options.holeShare * longest;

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

  // A cut shows least along short edges where the surface folds, and least of all where it folds inwards.
  for (Edge& e : edges) {
    const Float length = (positions[e.b] - positions[e.a]).GetLength();
    Float factor = 1.0;
    if (e.faces == 2) {
      const Vector n0 = normal[e.face[0]], n1 = normal[e.face[1]];
      const Float l0 = n0.GetLength(), l1 = n1.GetLength();
      if (l0 > 0.0 && l1 > 0.0) {
        const Float cosine = std::clamp(Dot(n0, n1) / (l0 * l1), -1.0, 1.0);
        // Concave when the second face's far corner lies above the first face's plane.
        Int32 far = -1;
        for (Int32 v : triangles[faces[e.face[1]]]) {
          if (v != e.a && v != e.b) far = v;
        }
        const bool concave = far >= 0 && Dot(positions[far] - positions[e.a], n0) > 0.0;
        factor = 0.1 + 0.9 * 0.5 * (1.0 + cosine);
        if (concave) factor *= 0.5;
      }
    }
    e.cost = length * factor;
    if (!std::isfinite(e.cost)) e.cost = std::numeric_limits<Float>::max();
  }

  for (const auto& [x, y] : options.keep) {
    const UInt64 key = (static_cast<UInt64>(static_cast<UInt32>(std::min(x, y))) << 32) | static_cast<UInt32>(std::max(x, y));
    if (auto it = index.find(key); it != index.end()) edges[static_cast<std::size_t>(it->second)].cost = std::numeric_limits<Float>::infinity();
  }

  std::vector<bool> forced(edges.size(), false);
  // Each join of a large loop is a search over the piece, so past a few loops the spanning tree
  // below joins them instead.
  constexpr Int32 kJoinedLoops = 8;
  const bool joinLoops = largeLoops > 1 && largeLoops <= kJoinedLoops;
  std::vector<std::vector<std::pair<Int32, Int32>>> around;
  if (loops == 0 || joinLoops) {
    around.resize(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < edges.size(); ++i) {
      around[edges[i].a].push_back({edges[i].b, static_cast<Int32>(i)});
      around[edges[i].b].push_back({edges[i].a, static_cast<Int32>(i)});
    }
  }
  // The large loops are joined one by one, each by the cheapest inner path from those joined so far
  // (a sleeve: one line from one end to the other).
  if (joinLoops) {
    std::vector<Int32> loopOf(static_cast<std::size_t>(n), -1);  // root of a large loop, per vertex
    for (const Edge& e : edges) {
      if (!IsBorder(e)) continue;
      const Int32 root = borderSets.Find(e.a);
      if (loopLength[root] >= options.holeShare * longest) loopOf[e.a] = loopOf[e.b] = root;
    }
    Int32 start = -1;
    for (const auto& [root, length] : loopLength) {
      if (length == longest) start = root;
    }
    std::vector<bool> joined(static_cast<std::size_t>(n), false);  // vertices of the joined loops and paths
    for (Int32 v = 0; v < n; ++v) joined[v] = loopOf[v] >= 0 && loopOf[v] == start;
    std::vector<Float> distance(static_cast<std::size_t>(n));
    std::vector<Int32> via(static_cast<std::size_t>(n));
    for (Int32 round = 1; round < largeLoops; ++round) {
      std::fill(distance.begin(), distance.end(), std::numeric_limits<Float>::infinity());
      std::fill(via.begin(), via.end(), -1);
      using Item = std::pair<Float, Int32>;
      std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
      for (Int32 v = 0; v < n; ++v) {
        if (!joined[v]) continue;
        distance[v] = 0.0;
        queue.push({0.0, v});
      }
      Int32 reached = -1;
      while (!queue.empty()) {
        auto [d, v] = queue.top();
        queue.pop();
        if (d > distance[v]) continue;
        if (!joined[v] && loopOf[v] >= 0) {
          reached = v;
          break;
        }
        for (auto [w, e] : around[v]) {
          if (IsBorder(edges[e])) continue;
          const Float next = d + edges[e].cost;
          if (std::isfinite(next) && next < distance[w]) {
            distance[w] = next;
            via[w] = e;
            queue.push({next, w});
          }
        }
      }
      if (reached < 0) break;  // the rest is joined by the spanning tree below
      for (Int32 v = reached; !joined[v] && via[v] >= 0;) {
        forced[via[v]] = true;
        joined[v] = true;
        v = edges[via[v]].a == v ? edges[via[v]].b : edges[via[v]].a;
      }
      const Int32 root = loopOf[reached];
      for (Int32 v = 0; v < n; ++v) {
        if (loopOf[v] == root) joined[v] = true;
      }
    }
  }
  // A closed shell is first slit along the cheapest path between two far points.
  if (loops == 0) {
    auto dijkstra = [&](Int32 from, std::vector<Int32>& via) {
      std::vector<Float> distance(static_cast<std::size_t>(n), std::numeric_limits<Float>::infinity());
      via.assign(static_cast<std::size_t>(n), -1);
      using Item = std::pair<Float, Int32>;
      std::priority_queue<Item, std::vector<Item>, std::greater<>> queue;
      distance[from] = 0.0;
      queue.push({0.0, from});
      Int32 farthest = from;
      while (!queue.empty()) {
        auto [d, v] = queue.top();
        queue.pop();
        if (d > distance[v]) continue;
        if (d > distance[farthest]) farthest = v;
        for (auto [w, e] : around[v]) {
          const Float next = d + edges[e].cost;
          if (std::isfinite(next) && next < distance[w]) {
            distance[w] = next;
            via[w] = e;
            queue.push({next, w});
          }
        }
      }
      return farthest;
    };
    std::vector<Int32> via;
    const Int32 first = dijkstra(triangles[faces[0]][0], via);
    const Int32 second = dijkstra(first, via);
    for (Int32 v = second; v != first && via[v] >= 0;) {
      forced[via[v]] = true;
      v = edges[via[v]].a == v ? edges[via[v]].b : edges[via[v]].a;
    }
  }

  // The faces joined across the costliest edges (a maximum spanning tree of the dual graph); every
  // other inner edge may be cut, and the cuts are what is left after pruning dangling ends.
  std::vector<Int32> order;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (!IsBorder(edges[i]) && !forced[i]) order.push_back(static_cast<Int32>(i));
  }
  std::sort(order.begin(), order.end(), [&](Int32 x, Int32 y) { return edges[x].cost > edges[y].cost; });
  UnionFind dual(faces.size());
  std::vector<bool> cut(edges.size(), false);
  for (Int32 i : order) {
    if (!dual.Join(edges[i].face[0], edges[i].face[1])) cut[i] = true;
  }
  // Small holes stay holes: their loops do not anchor cuts. Large loops and forced edges do.
  std::vector<bool> anchored(static_cast<std::size_t>(n), false);
  for (const Edge& e : edges) {
    if (IsBorder(e) && loopLength[borderSets.Find(e.a)] >= options.holeShare * longest) {
      anchored[e.a] = anchored[e.b] = true;
    }
  }
  std::vector<Int32> degree(static_cast<std::size_t>(n), 0);
  std::vector<std::vector<Int32>> cutAround(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < edges.size(); ++i) {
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
  std::vector<std::pair<Int32, Int32>> result;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    if (cut[i] || forced[i]) result.push_back({edges[i].a, edges[i].b});
  }
  return result;
}

}  // namespace host
