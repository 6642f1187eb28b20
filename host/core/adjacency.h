// Items grouped into rows by a counting sort (offsets plus one flat array): sides by their lower
// end point, polygons around each point, samples by screen cell.
#pragma once

#include <cstddef>
#include <vector>

namespace host {

// Fills start (rowCount + 1 offsets) and items so that row r holds items[start[r] .. start[r + 1]).
// forEach(emit) calls emit(row, item) for every item, row in 0 .. rowCount - 1. It runs twice, once
// to count and once to fill, and must emit the same rows in the same order both times; inside a
// row the items keep their emission order. next is working memory (one entry per row), kept by
// callers that build often so its pages stay mapped.
template <class Index, class Item, class ForEach>
void BuildAdjacency(std::size_t rowCount, ForEach&& forEach, std::vector<Index>& start, std::vector<Item>& items,
                    std::vector<Index>& next) {
  start.assign(rowCount + 1, Index{0});
  forEach([&](auto row, const Item&) { ++start[static_cast<std::size_t>(row) + 1]; });
  for (std::size_t i = 0; i < rowCount; ++i) start[i + 1] += start[i];
  items.resize(static_cast<std::size_t>(start[rowCount]));
  next.assign(start.begin(), start.end() - 1);
  forEach([&](auto row, const Item& item) {
    items[static_cast<std::size_t>(next[static_cast<std::size_t>(row)]++)] = item;
  });
}

template <class Index, class Item, class ForEach>
void BuildAdjacency(std::size_t rowCount, ForEach&& forEach, std::vector<Index>& start, std::vector<Item>& items) {
  std::vector<Index> next;
  BuildAdjacency(rowCount, forEach, start, items, next);
}

}  // namespace host
