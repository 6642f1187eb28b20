/*
 * Writes a run report as JSON and parses it again to check values, order and awkward input, then
 * checks that a path that can't be written fails with its name in the message.
 */
#include "apps/cli/report.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using ReportTest = testing::TempFolder;

TEST_F(ReportTest, WrittenReportHoldsEveryFieldInOrder) {
  RunReport report;
  report.input = "in.obj";
  report.output = "out.obj";
  report.points = 8;
  report.polygons = 6;
  report.seams = 7;
  report.threads = 4;
  report.islands = {{.key = 1, .polygons = 4}, {.key = 3, .polygons = 2}};
  report.console = {"Plenvora: 2 islands", std::string("bad byte \xff here")};
  // JSON has no way to write NaN, so "broken" must come back as null while its key stays.
  report.quality = {{"stretch", 1.25}, {"flipped", 0.0}, {"broken", std::nan("")}};
  report.milliseconds = {{"load", 1.5}, {"unwrap", 20.0}, {"write", 0.5}};
  std::string error;
  ASSERT_TRUE(WriteReport(Path("report.json"), report, &error)) << error;

  // The ordered type keeps keys as they stand in the file; the plain one would sort them and hide
  // the order of the stages.
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(Read(Path("report.json")));
  EXPECT_EQ(json["input"], "in.obj");
  EXPECT_EQ(json["output"], "out.obj");
  EXPECT_EQ(json["points"], 8);
  EXPECT_EQ(json["polygons"], 6);
  EXPECT_EQ(json["seams"], 7);
  EXPECT_EQ(json["threads"], 4);
  ASSERT_EQ(json["islands"].size(), 2u);
  EXPECT_EQ(json["islands"][1]["key"], 3);
  EXPECT_EQ(json["islands"][1]["polygons"], 2);
  ASSERT_EQ(json["console"].size(), 2u);
  EXPECT_EQ(json["console"][0], "Plenvora: 2 islands");
  // The byte 0xFF can't occur in UTF-8, so it is replaced by U+FFFD, three bytes long, and the
  // text around it is kept.
  EXPECT_EQ(json["console"][1], "bad byte \xEF\xBF\xBD here");
  EXPECT_EQ(json["quality"]["stretch"], 1.25);
  EXPECT_TRUE(json["quality"]["broken"].is_null());
  std::vector<std::string> stages;
  for (const auto& [name, value] : json["milliseconds"].items()) stages.push_back(name);
  EXPECT_EQ(stages, (std::vector<std::string>{"load", "unwrap", "write"}));
  EXPECT_EQ(json["milliseconds"]["unwrap"], 20.0);
}

TEST_F(ReportTest, UnwritableReportFailsByName) {
  std::string error;
  EXPECT_FALSE(WriteReport(Path("no/such/folder/report.json"), RunReport{}, &error));
  // Only the path is compared, since the reason after it may differ between systems.
  EXPECT_EQ(error.rfind(Path("no/such/folder/report.json") + ": ", 0), 0u) << error;
}

}  // namespace
}  // namespace cli
