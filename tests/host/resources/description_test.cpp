/*
 * Feeds JSON text to a Description and reads the result back through its items, group members,
 * typed defaults and mismatch list. One well-formed panel is the reference for the reading tests,
 * and it is also the earlier content that a failed parse has to clear. Two tables of small faulty
 * documents cover the refusals, where each row must return false with an error that starts with
 * the label passed to Parse. The last test skips the text and hands over items built in code, one
 * at a time, so a group has to be added before its members.
 */
#include "host/resources/description.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace host {
namespace {

// Holds nested groups, one item of each value type and a button after the outer group has closed.
// The ids do not rise with the position, so a result sorted by id would not pass for the panel
// order.
constexpr const char* kPanel = R"({
  "name": "Panel",
  "items": [
    { "id": 10, "type": "group", "label": "Outer", "items": [
      { "id": 1, "name": "on", "type": "bool", "label": "On", "default": true },
      { "id": 11, "type": "group", "label": "Inner", "items": [
        { "id": 2, "name": "mode", "type": "int32", "label": "Mode", "default": 2,
          "choices": [ { "value": 0, "label": "A" }, { "value": 2, "label": "B" } ] } ] },
      { "id": 3, "name": "size", "type": "float", "label": "Size", "default": 1, "min": 0.5, "max": 4,
        "step": 0.25, "unit": "px" } ] },
    { "id": 4, "name": "go", "type": "button", "label": "Go" }
  ]
})";

TEST(DescriptionTest, ParsesItemsInPanelOrderWithGroupsDefaultsRangesAndChoices) {
  Description d;
  std::string error;
  ASSERT_TRUE(d.Parse(kPanel, "panel.json", &error)) << error;
  EXPECT_EQ(d.GetName(), "Panel");

  std::vector<Int32> order;
  for (const DescriptionItem& item : d.GetItems()) order.push_back(item.id);
  // A group comes directly before its members, depth first: 10 opens, 1 follows, then 11 with its
  // member 2, then 3 back in the outer group, and 4 at the top level.
  EXPECT_EQ(order, (std::vector<Int32>{10, 1, 11, 2, 3, 4}));

  auto ids = [](const std::vector<const DescriptionItem*>& items) {
    std::vector<Int32> out;
    for (const DescriptionItem* item : items) out.push_back(item->id);
    return out;
  };
  // Group 0 is the top level. Only direct members are listed, so 2 shows up under 11 and not under
  // 10.
  EXPECT_EQ(ids(d.GetMembers(0)), (std::vector<Int32>{10, 4}));
  EXPECT_EQ(ids(d.GetMembers(10)), (std::vector<Int32>{1, 11, 3}));
  EXPECT_EQ(ids(d.GetMembers(11)), (std::vector<Int32>{2}));

  const DescriptionItem* mode = d.Find(2);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(mode->type, ParameterType::Int32);
  EXPECT_EQ(mode->name, "mode");
  EXPECT_EQ(mode->group, 11);
  EXPECT_EQ(mode->defaultValue, ParameterValue(Int32{2}));
  EXPECT_EQ(mode->choices, (std::vector<ParameterChoice>{{0, "A"}, {2, "B"}}));

  const DescriptionItem* size = d.Find(3);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->defaultValue, ParameterValue(Float{1.0}));  // an integer literal for a float is a float
  EXPECT_EQ(size->minimum, 0.5);
  EXPECT_EQ(size->maximum, 4.0);
  EXPECT_EQ(size->step, 0.25);
  EXPECT_EQ(size->unit, "px");

  const DescriptionItem* go = d.Find(4);
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->type, ParameterType::Button);
  // A button carries the empty value, which is how an item without a default is told from one
  // whose default is false or 0.
  EXPECT_EQ(go->defaultValue, ParameterValue());
  // No item has the id 5, and an unknown id gives null. The lookups above assert on the pointer
  // for that reason before they read through it.
  EXPECT_EQ(d.Find(5), nullptr);
}

TEST(DescriptionTest, DefaultsAreWrittenWithTheirTypesAndMismatchesFound) {
  Description d;
  ASSERT_TRUE(d.Parse(kPanel, "panel.json", nullptr));
  DataContainer c;
  d.WriteDefaults(c);
  EXPECT_EQ(c.GetCount(), 3);  // groups and buttons hold no value
  EXPECT_EQ(c.GetType(1), DataType::Bool);
  EXPECT_EQ(c.GetBool(1), true);
  EXPECT_EQ(c.GetType(2), DataType::Int32);
  EXPECT_EQ(c.GetInt32(2), 2);
  EXPECT_EQ(c.GetType(3), DataType::Float);
  EXPECT_EQ(c.GetFloat(3), 1.0);
  EXPECT_TRUE(d.FindMismatches(c).empty());

  c.SetInt32(1, 1);  // a Bool parameter stored as Int32
  c.Remove(3);
  c.SetBool(99, true);  // entries the description does not know are not its business
  // A wrong type (1) and a missing entry (3) both count as mismatches, while 2 still fits and is
  // left out.
  EXPECT_EQ(d.FindMismatches(c), (std::vector<Int32>{1, 3}));
}

TEST(DescriptionTest, MalformedResourcesFailAndLeaveTheDescriptionEmpty) {
  struct Case {
    const char* items;    // the "items" list of a description named "X"
    const char* problem;  // part of the error line
  };
  // A row breaks the rule its problem text names. 2147483648 is one above the largest 32-bit
  // integer, so a whole number alone is not enough for an int32, and the text "1" is not converted
  // to a float. The two rows with a repeated id cover siblings and a group with its own member:
  // ids are unique across the whole tree, not just within one list.
  const Case cases[] = {
      {R"([ { "id": 1, "type": "colour", "default": 0 } ])", "parameter 1 has the unknown type \"colour\""},
      {R"([ { "id": 1, "default": true } ])", "parameter 1 has no type"},
      {R"([ { "type": "bool", "default": true } ])", "no 32-bit integer id"},
      {R"([ { "id": 1.5, "type": "bool", "default": true } ])", "no 32-bit integer id"},
      {R"([ { "id": 0, "type": "bool", "default": true } ])", "parameter 0: the id is not above 0"},
      {R"([ { "id": 1, "type": "bool" } ])", "parameter 1 needs a bool default"},
      {R"([ { "id": 1, "type": "bool", "default": 1 } ])", "parameter 1: the default is not a bool"},
      {R"([ { "id": 1, "type": "int32", "default": 1.5 } ])", "the default is not a 32-bit integer"},
      {R"([ { "id": 1, "type": "int32", "default": 2147483648 } ])", "the default is not a 32-bit integer"},
      {R"([ { "id": 1, "type": "float", "default": "1" } ])", "the default is not a finite number"},
      {R"([ { "id": 1, "type": "button", "default": 0 } ])", "parameter 1: a button has no default"},
      {R"([ { "id": 1, "type": "group", "min": 0 } ])", "parameter 1: a group has no range"},
      {R"([ { "id": 1, "type": "bool", "default": true, "choices": [ { "value": 0, "label": "a" } ] } ])",
       "only an int32 has choices"},
      {R"([ { "id": 1, "type": "bool", "default": true }, { "id": 1, "type": "bool", "default": true } ])",
       "parameter 1 is given twice"},
      {R"([ { "id": 1, "type": "group", "items": [ { "id": 1, "type": "bool", "default": true } ] } ])",
       "parameter 1 is given twice"},
      {R"([ { "id": 1, "type": "int32", "default": 0, "choices": [] } ])", "\"choices\" is empty"},
      {R"([ { "id": 1, "type": "int32", "default": 0, "choices": [ { "value": 0 } ] } ])", "a choice is not"},
      {R"([ { "id": 1, "type": "int32", "default": 0,
              "choices": [ { "value": 0, "label": "a" }, { "value": 0, "label": "b" } ] } ])",
       "choice 0 is given twice"},
      {R"([ { "id": 1, "type": "int32", "default": 3, "choices": [ { "value": 0, "label": "a" } ] } ])",
       "the default is none of the choices"},
      {R"([ { "id": 1, "type": "float", "default": 5, "min": 0, "max": 1 } ])", "the default lies outside the range"},
      {R"([ { "id": 1, "type": "float", "default": 0.5, "min": 1, "max": 0 } ])", "the minimum is above the maximum"},
      {R"([ { "id": 1, "type": "float", "default": 0.5, "step": -1 } ])", "the step is negative"},
      {R"([ { "id": 1, "type": "bool", "defualt": true } ])", "parameter 1 has the unknown key \"defualt\""},
      {R"([ { "id": 1, "type": "bool", "default": true, "label": 7 } ])", "\"label\" is not a text"},
      {R"([ { "id": 1, "type": "bool", "default": true, "items": [] } ])", "only a group has items"},
      {R"([ { "id": 1, "type": "group", "items": {} } ])", "\"items\" is not a list"},
      {R"([ 7 ])", "an item is not an object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    Description d;
    // Fills the description first, so the emptiness checks below show that a failed parse drops
    // the earlier content instead of keeping it.
    ASSERT_TRUE(d.Parse(kPanel, "panel.json", nullptr));
    std::string error;
    // The wrapper around the row's list is valid, so the refusal has to come from the list itself.
    EXPECT_FALSE(d.Parse(std::string(R"({ "name": "X", "items": )") + c.items + "}", "bad.json", &error));
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(d.GetName(), "");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(error.rfind("bad.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

TEST(DescriptionTest, MalformedDocumentsFail) {
  // Faults outside the single items: empty text, a list as the root, a missing name, missing
  // items, a name that is a number, an unknown key, and text that breaks off inside the list.
  const char* documents[] = {"",
                             "[]",
                             R"({ "items": [] })",
                             R"({ "name": "X" })",
                             R"({ "name": 3, "items": [] })",
                             R"({ "name": "X", "items": [], "extra": 1 })",
                             R"({ "name": "X", "items": [)"};
  for (const char* text : documents) {
    SCOPED_TRACE(text);
    Description d;
    std::string error;
    EXPECT_FALSE(d.Parse(text, "bad.json", &error));
    EXPECT_TRUE(d.IsEmpty());
    EXPECT_EQ(error.rfind("bad.json: ", 0), 0u) << error;
  }
}

TEST(DescriptionTest, DeeplyNestedGroupsAreRefusedWithoutCrashing) {
  std::string text = R"({ "name": "X", "items": [)";
  // Opens 40 groups, each inside the one before, and the next loop closes them. The ids differ and
  // the JSON is well formed, which leaves the depth as the reason for the refusal.
  for (int i = 1; i <= 40; ++i) text += R"({ "id": )" + std::to_string(i) + R"(, "type": "group", "items": [)";
  for (int i = 1; i <= 40; ++i) text += "]}";
  text += "]}";
  Description d;
  std::string error;
  EXPECT_FALSE(d.Parse(text, "deep.json", &error));
  EXPECT_NE(error.find("groups nest too deeply"), std::string::npos) << error;
}

// Sets only the fields these checks look at and leaves the rest as a new DescriptionItem has them.
DescriptionItem Item(Int32 id, ParameterType type, Int32 group, ParameterValue value) {
  DescriptionItem item;
  item.id = id;
  item.type = type;
  item.group = group;
  item.defaultValue = value;
  return item;
}

TEST(DescriptionTest, AddItemChecksWhatParsingChecks) {
  Description d;
  ASSERT_TRUE(d.AddItem(Item(5, ParameterType::Group, 0, {}), nullptr));
  std::string error;
  // No item 7 exists at this point, so the group has to be known before a member can name it.
  EXPECT_FALSE(d.AddItem(Item(6, ParameterType::Bool, 7, true), &error));
  EXPECT_EQ(error, "parameter 6: 7 is not a group");
  // An Int32 is not widened for a float item here, whereas the parser does read the literal 1 in
  // the panel as a float.
  EXPECT_FALSE(d.AddItem(Item(6, ParameterType::Float, 0, Int32{1}), &error));
  EXPECT_EQ(error, "parameter 6 needs a float default");
  // The id 6 is still free because the two refused items were not stored.
  EXPECT_TRUE(d.AddItem(Item(6, ParameterType::Bool, 5, false), &error));
  // Item 6 exists by now, but it is a bool, and only a group can hold members.
  EXPECT_FALSE(d.AddItem(Item(7, ParameterType::Bool, 6, false), &error));
  EXPECT_EQ(error, "parameter 7: 6 is not a group");
  // Just 5 and 6 were taken in; the refusals left nothing behind.
  EXPECT_EQ(d.GetItems().size(), 2u);
}

}  // namespace
}  // namespace host
