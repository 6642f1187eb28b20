// Parameter descriptions: the IDs, types, defaults, labels, groups and ranges of a tag's or a
// tool's parameters. The host builds attribute panels from them and checks parameter containers
// against them.
//
// A description resource is one JSON file; groups hold their members in "items", in panel order:
//   { "name": "Tplenvora",
//     "items": [ { "id": 1000, "type": "group", "label": "Tag", "items": [
//       { "id": 2000, "name": "enabled", "type": "bool", "label": "Enabled", "default": true },
//       { "id": 2031, "type": "int32", "label": "Method", "default": 0,
//         "choices": [ { "value": 0, "label": "Conformal" } ] },
//       { "id": 2045, "type": "float", "label": "Spacing", "default": 0.02, "min": 0, "max": 1,
//         "step": 0.01, "unit": "uv" } ] } ] }
// Types: "group", "bool", "int32", "float", "button". Unknown keys are refused, so a misspelt
// "default" cannot go unnoticed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/types.h"

namespace host {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
enum class ParameterType : std::uint8_t { Group, Bool, Int32, Float, Button };
#pragma GCC diagnostic pop

// "bool", "int32", ...; nullopt for an unknown name.
std::optional<ParameterType> ParameterTypeFromName(std::string_view name);
std::string_view ParameterTypeName(ParameterType type);

struct ParameterChoice {
  Int32 value = 0;
  std::string label;
  bool operator==(const ParameterChoice&) const = default;
};

// The default of a parameter: none for groups and buttons, else of the parameter's own type.
using ParameterValue = std::variant<std::monostate, Bool, Int32, Float>;

struct DescriptionItem {
  Int32 id = 0;  // unique in the description, above 0
  ParameterType type = ParameterType::Bool;
  std::string name;                      // the identifier code uses (searchRadius); may be empty
  std::string label;                     // what the panel shows
  Int32 group = 0;                       // id of the enclosing group; 0 at the top level
  ParameterValue defaultValue;           // required for bool, int32 and float; none otherwise
  std::optional<Float> minimum;          // int32 and float only
  std::optional<Float> maximum;          // int32 and float only; not below minimum
  Float step = 0.0;                      // panel increment; 0 lets the panel choose
  std::string unit;                      // shown after the value (pixels); may be empty
  std::vector<ParameterChoice> choices;  // int32 only: a drop-down; the default is one of them
};

class Description {
 public:
  // Replaces the description with the file's; on failure the description is left empty.
  // error   receives one line naming the file and the problem; may be null
  // returns false when the file is missing, unreadable or malformed (see AddItem for the rules)
  bool Load(const std::string& path, std::string* error);
  // Same from JSON text in memory; source names it in error lines.
  bool Parse(std::string_view text, std::string_view source, std::string* error);

  const std::string& GetName() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Adds one item after the others. Refused (false, description unchanged) when the id is not above
  // 0 or already used, the group is not an existing group, a default is missing or of another type,
  // a group or button has a default, range or choices, the range is reversed or misses the
  // default, or the choices repeat a value or miss the default.
  bool AddItem(DescriptionItem item, std::string* error);

  // Items in panel order: every group before its members.
  const std::vector<DescriptionItem>& GetItems() const { return items_; }
  // nullptr when no item has the id.
  const DescriptionItem* Find(Int32 id) const;
  // The direct members of a group (0: the top level), in panel order.
  std::vector<const DescriptionItem*> GetMembers(Int32 group) const;

  // Writes the default of every bool, int32 and float parameter, in panel order.
  void WriteDefaults(DataContainer& container) const;
  // Parameters (bool, int32, float) that container lacks or holds with another type.
  std::vector<Int32> FindMismatches(const DataContainer& container) const;

  bool IsEmpty() const { return items_.empty(); }
  void Clear();

 private:
  std::string name_;
  std::vector<DescriptionItem> items_;
};

}  // namespace host
