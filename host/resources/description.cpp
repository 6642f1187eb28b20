/*
 * Turns a JSON parameter description into a flat, checked list of items and compares parameter
 * containers with it. Load reads the text and passes it to Parse, which walks the tree through
 * ReadItem into a temporary Description and takes that over once everything has passed. ReadItem
 * checks the JSON form of an item, while AddItem checks the rules between fields and between
 * items, so items added from code meet those too. The tree survives as the group id in each item,
 * and a group has to be added before its members. WriteDefaults and FindMismatches then work from
 * the finished list.
 */
#include "host/resources/description.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "host/resources/strings.h"

namespace host {

namespace {

using Json = nlohmann::json;

// Top-level items have depth 0, so groups at depths 0 to 15 may have an "items" list and the
// deepest item sits at depth 16. The limit also bounds the recursion of ReadItem.
constexpr Int32 kMaxGroupDepth = 16;  // deeper nesting is no panel anyone reads

std::string ItemName(const DescriptionItem& item) {
  return "parameter " + std::to_string(item.id);
}

bool Fail(std::string* error, std::string problem) {
  if (error != nullptr) *error = std::move(problem);
  return false;
}

bool IsValued(ParameterType type) {
  return type == ParameterType::Bool || type == ParameterType::Int32 || type == ParameterType::Float;
}

bool IsNumber(ParameterType type) {
  return type == ParameterType::Int32 || type == ParameterType::Float;
}

// Brings both numeric types to Float, so that AddItem compares defaults with the range in one way.
// The 0.0 is reached only for a value that holds no number.
Float NumericDefault(const ParameterValue& value) {
  if (const Int32* i = std::get_if<Int32>(&value)) return *i;
  if (const Float* f = std::get_if<Float>(&value)) return *f;
  return 0.0;
}

// Takes JSON integers only: 3 passes, 3.0 does not. The library stores non-negative parsed
// integers as unsigned, so that case is tested in its own type first; 2147483648 is refused there
// instead of wrapping to a negative number. On false, out keeps its value.
bool ReadInt32(const Json& value, Int32& out) {
  if (!value.is_number_integer()) return false;
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int32>::max())) return false;
    out = static_cast<Int32>(u);
    return true;
  }
  auto i = value.get<std::int64_t>();
  if (i < std::numeric_limits<Int32>::min() || i > std::numeric_limits<Int32>::max()) return false;
  out = static_cast<Int32>(i);
  return true;
}

// Integers are accepted as well, so "min": 0 needs no decimal point. Unlike ReadInt32, out may
// have been written when this returns false.
bool ReadFloat(const Json& value, Float& out) {
  if (!value.is_number()) return false;
  out = value.get<Float>();
  return std::isfinite(out);
}

// One JSON item (and its members) into description; error names the problem without the file.
bool ReadItem(const Json& json, Int32 group, Int32 depth, Description& description, std::string* error) {
  if (!json.is_object()) return Fail(error, "an item is not an object");
  DescriptionItem item;
  item.group = group;
  // The id comes first because every later error line names the item by it.
  if (!json.contains("id") || !ReadInt32(json["id"], item.id)) return Fail(error, "an item has no 32-bit integer id");
  const std::string where = "parameter " + std::to_string(item.id);
  if (!json.contains("type") || !json["type"].is_string()) return Fail(error, where + " has no type");
  // Read ahead of the loop because the meaning of "default" depends on the type, and the JSON
  // library iterates over keys in sorted order, which puts "default" before "type" whatever the
  // file's order.
  auto type = ParameterTypeFromName(json["type"].get<std::string>());
  if (!type) return Fail(error, where + " has the unknown type \"" + json["type"].get<std::string>() + "\"");
  item.type = *type;

  // Remembers the "items" list until the group itself has been added. It points into the parsed
  // JSON, which Parse keeps alive during the whole walk.
  const Json* members = nullptr;
  for (const auto& [key, value] : json.items()) {
    if (key == "id" || key == "type") continue;
    if (key == "name" || key == "label" || key == "unit") {
      if (!value.is_string()) return Fail(error, where + ": \"" + key + "\" is not a text");
      std::string text = value.get<std::string>();
      (key == "name" ? item.name : key == "label" ? item.label : item.unit) = std::move(text);
    } else if (key == "default") {
      // A bool whose default is not true or false fails this test and falls through to the
      // IsValued branch, which reports the wrong type. Groups and buttons end in the last branch,
      // as they take no default at all.
      if (item.type == ParameterType::Bool && value.is_boolean()) {
        item.defaultValue = value.get<Bool>();
      } else if (item.type == ParameterType::Int32) {
        Int32 i = 0;
        if (!ReadInt32(value, i)) return Fail(error, where + ": the default is not a 32-bit integer");
        item.defaultValue = i;
      } else if (item.type == ParameterType::Float) {
        Float f = 0.0;
        if (!ReadFloat(value, f)) return Fail(error, where + ": the default is not a finite number");
        item.defaultValue = f;
      } else if (IsValued(item.type)) {
        return Fail(error, where + ": the default is not a " + std::string(ParameterTypeName(item.type)));
      } else {
        return Fail(error, where + ": a " + std::string(ParameterTypeName(item.type)) + " has no default");
      }
    } else if (key == "min" || key == "max" || key == "step") {
      Float f = 0.0;
      if (!ReadFloat(value, f)) return Fail(error, where + ": \"" + key + "\" is not a finite number");
      if (key == "min") item.minimum = f;
      if (key == "max") item.maximum = f;
      if (key == "step") item.step = f;
    } else if (key == "choices") {
      if (!value.is_array()) return Fail(error, where + ": \"choices\" is not a list");
      for (const Json& choice : value) {
        ParameterChoice c;
        // The size test refuses extra keys: with exactly two entries and both names present,
        // nothing else can be in the object.
        if (!choice.is_object() || choice.size() != 2 || !choice.contains("value") ||
            !ReadInt32(choice["value"], c.value) || !choice.contains("label") || !choice["label"].is_string())
          return Fail(error, where + ": a choice is not { \"value\": integer, \"label\": text }");
        c.label = choice["label"].get<std::string>();
        item.choices.push_back(std::move(c));
      }
      if (item.choices.empty()) return Fail(error, where + ": \"choices\" is empty");
    } else if (key == "items") {
      if (item.type != ParameterType::Group) return Fail(error, where + ": only a group has items");
      if (!value.is_array()) return Fail(error, where + ": \"items\" is not a list");
      members = &value;
    } else {
      return Fail(error, where + " has the unknown key \"" + key + "\"");
    }
  }
  if (item.step < 0.0) return Fail(error, where + ": the step is negative");
  // Has to come before the members, since AddItem looks up the enclosing group by id and refuses
  // an item whose group is not yet there.
  if (!description.AddItem(item, error)) return false;
  if (members != nullptr) {
    if (depth >= kMaxGroupDepth) return Fail(error, where + ": groups nest too deeply");
    for (const Json& member : *members)
      if (!ReadItem(member, item.id, depth + 1, description, error)) return false;
  }
  return true;
}

}  // namespace

// The inverse of ParameterTypeName, and case-sensitive: "Bool" gives nullopt. A new type needs an
// entry in both functions.
std::optional<ParameterType> ParameterTypeFromName(std::string_view name) {
  if (name == "group") return ParameterType::Group;
  if (name == "bool") return ParameterType::Bool;
  if (name == "int32") return ParameterType::Int32;
  if (name == "float") return ParameterType::Float;
  if (name == "button") return ParameterType::Button;
  return std::nullopt;
}

std::string_view ParameterTypeName(ParameterType type) {
  switch (type) {
    case ParameterType::Group:
      return "group";
    case ParameterType::Bool:
      return "bool";
    case ParameterType::Int32:
      return "int32";
    case ParameterType::Float:
      return "float";
    case ParameterType::Button:
      return "button";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "unknown";
}

bool Description::Load(const std::string& path, std::string* error) {
  std::string text;
  // Parse is not reached when reading fails, so the old content has to be cleared here.
  if (!ReadTextFile(path, text)) {
    Clear();
    return Fail(error, path + ": cannot be read");
  }
  return Parse(text, path, error);
}

bool Description::Parse(std::string_view text, std::string_view source, std::string* error) {
  Clear();
  const std::string prefix = std::string(source) + ": ";
  // The false turns exceptions off: malformed text comes back as a discarded value, tested next,
  // instead of a throw.
  Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) return Fail(error, prefix + "is not valid JSON");
  if (!root.is_object() || !root.contains("name") || !root["name"].is_string() || !root.contains("items") ||
      !root["items"].is_array())
    return Fail(error, prefix + "needs a \"name\" text and an \"items\" list");
  for (const auto& [key, value] : root.items())
    if (key != "name" && key != "items") return Fail(error, prefix + "has the unknown key \"" + key + "\"");

  // Items collect here and not in this object, so an error at the tenth item does not leave the
  // first nine behind.
  Description parsed;
  parsed.SetName(root["name"].get<std::string>());
  std::string problem;
  for (const Json& item : root["items"]) {
    if (!ReadItem(item, 0, 0, parsed, &problem)) return Fail(error, prefix + problem);
  }
  *this = std::move(parsed);
  return true;
}

// The item is appended only after every test has passed, which is what leaves the list unchanged
// on refusal. Appending may move the stored items, so pointers obtained earlier from Find or
// GetMembers must not be used afterwards.
bool Description::AddItem(DescriptionItem item, std::string* error) {
  const std::string where = ItemName(item);
  if (item.id <= 0) return Fail(error, where + ": the id is not above 0");
  if (Find(item.id) != nullptr) return Fail(error, where + " is given twice");
  if (item.group != 0) {
    const DescriptionItem* group = Find(item.group);
    if (group == nullptr || group->type != ParameterType::Group)
      return Fail(error, where + ": " + std::to_string(item.group) + " is not a group");
  }
  const std::string typeName(ParameterTypeName(item.type));
  if (IsValued(item.type)) {
    // The variant must hold exactly the parameter's type: an Int32 0 is no default for a float.
    // The choice test further down relies on this when it takes the Int32 out.
    bool typed = (item.type == ParameterType::Bool && std::holds_alternative<Bool>(item.defaultValue)) ||
                 (item.type == ParameterType::Int32 && std::holds_alternative<Int32>(item.defaultValue)) ||
                 (item.type == ParameterType::Float && std::holds_alternative<Float>(item.defaultValue));
    if (!typed) return Fail(error, where + " needs a " + typeName + " default");
  } else if (!std::holds_alternative<std::monostate>(item.defaultValue)) {
    return Fail(error, where + ": a " + typeName + " has no default");
  }
  // A step alone counts as a range, so a bool with step 0.01 is refused.
  bool ranged = item.minimum || item.maximum || item.step != 0.0;
  if (ranged && !IsNumber(item.type)) return Fail(error, where + ": a " + typeName + " has no range");
  if (!item.choices.empty() && item.type != ParameterType::Int32)
    return Fail(error, where + ": only an int32 has choices");
  if (IsNumber(item.type)) {
    Float value = NumericDefault(item.defaultValue);
    if (item.minimum && item.maximum && *item.minimum > *item.maximum)
      return Fail(error, where + ": the minimum is above the maximum");
    // Both bounds are inclusive and a missing one leaves its side open: with min 0 and max 1 a
    // default of 1 passes, and with min 0 alone so does 500.
    if ((item.minimum && value < *item.minimum) || (item.maximum && value > *item.maximum))
      return Fail(error, where + ": the default lies outside the range");
  }
  if (!item.choices.empty()) {
    std::set<Int32> values;
    for (const ParameterChoice& choice : item.choices)
      if (!values.insert(choice.value).second)
        return Fail(error, where + ": choice " + std::to_string(choice.value) + " is given twice");
    if (!values.contains(std::get<Int32>(item.defaultValue)))
      return Fail(error, where + ": the default is none of the choices");
  }
  items_.push_back(std::move(item));
  return true;
}

// A linear search; ids are unique, so the first hit is the only one. The pointer refers into
// items_ and lasts until the list changes.
const DescriptionItem* Description::Find(Int32 id) const {
  auto it = std::find_if(items_.begin(), items_.end(), [id](const DescriptionItem& item) { return item.id == id; });
  return it == items_.end() ? nullptr : &*it;
}

// Members of nested groups are left out; call again with the nested group's id to get them. An
// unknown id gives an empty list, just like a group without members.
std::vector<const DescriptionItem*> Description::GetMembers(Int32 group) const {
  std::vector<const DescriptionItem*> members;
  for (const DescriptionItem& item : items_)
    if (item.group == group) members.push_back(&item);
  return members;
}

// The variant holds one alternative, so at most one of the three setters runs per item. Groups and
// buttons hold none and write nothing.
void Description::WriteDefaults(DataContainer& container) const {
  for (const DescriptionItem& item : items_) {
    if (const Bool* b = std::get_if<Bool>(&item.defaultValue)) container.SetBool(item.id, *b);
    if (const Int32* i = std::get_if<Int32>(&item.defaultValue)) container.SetInt32(item.id, *i);
    if (const Float* f = std::get_if<Float>(&item.defaultValue)) container.SetFloat(item.id, *f);
  }
}

std::vector<Int32> Description::FindMismatches(const DataContainer& container) const {
  std::vector<Int32> mismatches;
  for (const DescriptionItem& item : items_) {
    // None marks groups and buttons, which store no value and are skipped. Only the type is
    // compared, so a value outside the range or the choices is not reported.
    DataType expected = DataType::None;
    if (item.type == ParameterType::Bool) expected = DataType::Bool;
    if (item.type == ParameterType::Int32) expected = DataType::Int32;
    if (item.type == ParameterType::Float) expected = DataType::Float;
    if (expected != DataType::None && container.GetType(item.id) != expected) mismatches.push_back(item.id);
  }
  return mismatches;
}

void Description::Clear() {
  name_.clear();
  items_.clear();
}

}  // namespace host
