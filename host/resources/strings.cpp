/*
 * Reads a JSON string table and serves its texts by number. Load fetches the file's text and hands
 * it to Parse, which does the checking. Parse works in two passes: a callback looks for repeated
 * ids while the JSON is being read, then the finished object is walked and converted. The new
 * entries are gathered in a local map and become the table only when every one has passed.
 */
#include "host/resources/strings.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

namespace host {

namespace {

void SetError(std::string* error, std::string_view source, std::string_view problem) {
  if (error != nullptr) *error = std::string(source) + ": " + std::string(problem);
}

// Strict decimal Int32: an optional minus sign and digits, nothing else.
bool ParseId(const std::string& key, Int32& id) {
  if (key.empty() || key.front() == '+') return false;
  // from_chars stops at the first character that does not fit, so the end check refuses "12a",
  // while "2147483648" fails as out of range.
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
  return ec == std::errc() && end == key.data() + key.size();
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  text = std::move(buffer).str();
  return true;
}

bool StringTable::Load(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadTextFile(path, text)) {
    strings_.clear();
    SetError(error, path, "cannot be read");
    return false;
  }
  return Parse(text, path, error);
}

bool StringTable::Parse(std::string_view text, std::string_view source, std::string* error) {
  // Cleared first, so each failure return below leaves an empty table.
  strings_.clear();
  // Duplicate keys are kept by nlohmann's parser (the last wins), so they are found with the
  // callback before the object is built.
  std::string duplicate;
  std::string topKey;  // the last key of the root object
  bool inStrings = false;
  std::unordered_map<Int32, bool> seen;
  // depth counts open containers: the root object starts at 0, its keys and values are at 1.
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::key && depth == 1) topKey = parsed.get<std::string>();
    if (event == Event::object_start && depth == 1) inStrings = topKey == "strings";
    if (event == Event::object_end && depth == 1) inStrings = false;
    if (event == Event::key && depth == 2 && inStrings) {
      Int32 id = 0;
      // Ids are compared as numbers, so "7" and "07" count as the same string. Keys that are no id
      // are passed over here and refused in the second pass.
      if (ParseId(parsed.get<std::string>(), id) && !seen.emplace(id, true).second && duplicate.empty())
        duplicate = parsed.get<std::string>();
    }
    return true;
  };
  // The last argument turns exceptions off; malformed text comes back as a discarded value
  // instead.
  nlohmann::json root = nlohmann::json::parse(text.begin(), text.end(), watch, false);
  if (root.is_discarded()) {
    SetError(error, source, "is not valid JSON");
    return false;
  }
  if (!root.is_object() || !root.contains("strings") || !root["strings"].is_object()) {
    SetError(error, source, "has no \"strings\" object");
    return false;
  }
  if (!duplicate.empty()) {
    SetError(error, source, "string " + duplicate + " is given twice");
    return false;
  }
  std::unordered_map<Int32, std::string> strings;
  for (const auto& [key, value] : root["strings"].items()) {
    Int32 id = 0;
    if (!ParseId(key, id)) {
      SetError(error, source, "string id \"" + key + "\" is not a 32-bit integer");
      return false;
    }
    if (!value.is_string()) {
      SetError(error, source, "string " + key + " is not a text");
      return false;
    }
    strings.emplace(id, value.get<std::string>());
  }
  strings_ = std::move(strings);
  return true;
}

const std::string& StringTable::Get(Int32 id) const {
  // Static, so the reference returned for an unknown id stays valid after the call.
  static const std::string kEmpty;
  auto it = strings_.find(id);
  return it == strings_.end() ? kEmpty : it->second;
}

}  // namespace host
