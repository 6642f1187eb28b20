// String tables: the texts a plug-in shows (names, titles, help), by Int32 id.
//
// A table is one JSON file holding an object of decimal ids and UTF-8 texts:
//   { "strings": { "50000": "Plenvora Seam Tool", "51000": "Plenvora UV View" } }
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "host/core/types.h"

namespace host {

class StringTable {
 public:
  // Replaces the table with the file's. Every id must be a decimal Int32 given once, every text a
  // string. On failure the table is left empty.
  // error   receives one line naming the file and the problem; may be null
  // returns false when the file is missing, unreadable or malformed
  bool Load(const std::string& path, std::string* error);
  // Same from JSON text already in memory; source names it in error lines.
  bool Parse(std::string_view text, std::string_view source, std::string* error);

  // The text of id; empty when the table has none.
  const std::string& Get(Int32 id) const;
  bool Contains(Int32 id) const { return strings_.contains(id); }
  Int32 GetCount() const { return static_cast<Int32>(strings_.size()); }
  void Clear() { strings_.clear(); }

 private:
  std::unordered_map<Int32, std::string> strings_;
};

// Reads a whole file; false when it cannot be opened or read. Shared by the resource loaders.
bool ReadTextFile(const std::string& path, std::string& text);

}  // namespace host
