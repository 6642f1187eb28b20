/*
 * Fills string tables from JSON text or from a file and checks the answers, above all after a
 * failure. The tests build a StringTable, call Parse or Load, then query it with Get, Contains and
 * GetCount. A failed call is judged by its result, by the error line and by what is left in the
 * table.
 */
#include "host/resources/strings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace host {
namespace {

TEST(StringTableTest, ParsesIdsAndTextsAndAnswersEmptyForMissingIds) {
  StringTable table;
  std::string error;
  ASSERT_TRUE(table.Parse(R"({ "strings": { "50000": "Seam tool", "-7": "negative", "2147483647": "Größe ✓",
                                             "0": "" } })",
                          "table.json", &error))
      << error;
  EXPECT_EQ(table.GetCount(), 4);
  EXPECT_EQ(table.Get(50000), "Seam tool");
  EXPECT_EQ(table.Get(-7), "negative");
  EXPECT_EQ(table.Get(2147483647), "Größe ✓");
  // An id stored with an empty text and an absent id both answer "", so only Contains tells 0 from
  // 50001.
  EXPECT_TRUE(table.Contains(0));
  EXPECT_EQ(table.Get(0), "");
  EXPECT_FALSE(table.Contains(50001));
  EXPECT_EQ(table.Get(50001), "");
}

TEST(StringTableTest, MalformedTablesFailAndLeaveTheTableEmpty) {
  struct Case {
    const char* text;
    const char* problem;  // part of the error line
  };
  const Case cases[] = {
      {"", "not valid JSON"},
      {R"({ "strings": { "1": "a" )", "not valid JSON"},
      {R"([ "a" ])", "no \"strings\" object"},
      {R"({ "texts": { "1": "a" } })", "no \"strings\" object"},
      {R"({ "strings": [ "a" ] })", "no \"strings\" object"},
      {R"({ "strings": { "one": "a" } })", "\"one\" is not a 32-bit integer"},
      {R"({ "strings": { "1.5": "a" } })", "\"1.5\" is not a 32-bit integer"},
      {R"({ "strings": { "+5": "a" } })", "\"+5\" is not a 32-bit integer"},
      {R"({ "strings": { " 5": "a" } })", "\" 5\" is not a 32-bit integer"},
      {R"({ "strings": { "": "a" } })", "\"\" is not a 32-bit integer"},
      {R"({ "strings": { "2147483648": "a" } })", "\"2147483648\" is not a 32-bit integer"},
      {R"({ "strings": { "1": 5 } })", "string 1 is not a text"},
      {R"({ "strings": { "1": null } })", "string 1 is not a text"},
      {R"({ "strings": { "1": "a", "2": "b", "1": "c" } })", "string 1 is given twice"},
      {"{ \"strings\": { \"1\": \"\xff\xfe\" } }", "not valid JSON"},  // not UTF-8
  };
  // Each case starts from a table that holds id 9, so a count of 0 afterwards proves that the
  // failed parse dropped the old entries too.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    StringTable table;
    ASSERT_TRUE(table.Parse(R"({ "strings": { "9": "before" } })", "good.json", nullptr));
    std::string error;
    EXPECT_FALSE(table.Parse(c.text, "bad.json", &error));
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.Get(9), "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(error.rfind("bad.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

// The key "1" occurs three times in the text but once within "strings", and only a repetition in
// there counts.
TEST(StringTableTest, DuplicateKeysOutsideTheTableAreNoDuplicates) {
  StringTable table;
  std::string error;
  EXPECT_TRUE(
      table.Parse(R"({ "about": { "1": "x" }, "strings": { "1": "a" }, "more": { "1": "y" } })", "t.json", &error))
      << error;
  EXPECT_EQ(table.Get(1), "a");
}

TEST(StringTableTest, LoadReadsTheFileAndFailsForAMissingOne) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / "plenvora_strings_test";
  fs::create_directories(dir);
  std::string path = (dir / "strings.json").string();
  std::ofstream(path) << R"({ "strings": { "51001": "Window" } })";

  StringTable table;
  std::string error;
  ASSERT_TRUE(table.Load(path, &error)) << error;
  EXPECT_EQ(table.Get(51001), "Window");

  // The table still holds 51001 from the load above, so the count of 0 shows that a failed Load
  // empties it as well.
  std::string missing = (dir / "missing.json").string();
  EXPECT_FALSE(table.Load(missing, &error));
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(error, missing + ": cannot be read");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace host
