/*
 * Turns the record of a run into indented JSON text and puts that text on disk. ReportToJson
 * builds one ordered object field by field, so the order of the assignments is the order of the
 * keys in the output, and some fields are left out depending on the values found. WriteReport
 * makes the whole text first, then hands it to WriteFileAtomically and returns that call's result.
 * No state is kept between calls.
 */
#include "apps/cli/report.h"

#include <nlohmann/json.hpp>

#include "apps/cli/atomicfile.h"

namespace cli {

std::string ReportToJson(const RunReport& report) {
  using Json = nlohmann::ordered_json;
  Json json = Json::object();
  json["input"] = report.input;
  json["output"] = report.output;
  json["points"] = report.points;
  json["polygons"] = report.polygons;
  json["seams"] = report.seams;
  json["threads"] = report.threads;
  if (report.weldedPoints > 0) json["weldedPoints"] = report.weldedPoints;
  if (report.splitFaces > 0) json["splitFaces"] = report.splitFaces;
  // Zero is written here, unlike for the two counts above: -1 means stacking was not asked for, 0
  // that it was asked for and no island was stacked.
  if (report.stackedIslands >= 0) json["stackedIslands"] = report.stackedIslands;
  // Objects are listed when a file has several; each island then names its object.
  const bool objects = report.objects.size() > 1;
  if (objects) {
    Json list = Json::array();
    for (const ReportObject& object : report.objects)
      list.push_back({{"name", object.name}, {"points", object.points}, {"polygons", object.polygons}, {"islands", object.islands}});
    json["objects"] = std::move(list);
  }
  Json islands = Json::array();
  for (const ReportIsland& island : report.islands) {
    Json entry = {{"key", island.key}, {"polygons", island.polygons}};
    // The value is an index into the objects list, so it is written only when that list is.
    if (objects) entry["object"] = island.object;
    if (island.relaxed) {
      entry["method"] = island.method;
      entry["repaired"] = island.repaired;
      entry["cuts"] = island.cuts;
      if (island.iterative) entry["iterative"] = true;
    }
    entry["flipped"] = island.flipped;
    entry["selfOverlap"] = island.selfOverlap;
    if (island.relaxed) entry["reason"] = island.reason;
    if (island.relaxed && island.projectedParts > 0) {
      entry["projectedParts"] = island.projectedParts;
      entry["projectedReason"] = island.projectedReason;
    }
    islands.push_back(std::move(entry));
  }
  json["islands"] = std::move(islands);
  json["modules"] = report.modules;
  json["moduleErrors"] = report.moduleErrors;
  json["console"] = report.console;
  Json quality = Json::object();
  // Values are keyed by name: a second number with the same name replaces the first one's value
  // but stays at the first one's place.
  for (const ReportNumber& number : report.quality) quality[number.name] = number.value;
  json["quality"] = std::move(quality);
  Json milliseconds = Json::object();
  for (const ReportNumber& number : report.milliseconds) milliseconds[number.name] = number.value;
  json["milliseconds"] = std::move(milliseconds);
  Json gates = Json::array();
  for (const ReportGate& gate : report.gates) {
    gates.push_back({{"option", gate.option}, {"measure", gate.measure}, {"limit", gate.limit}, {"value", gate.value},
                     {"passed", gate.passed}});
  }
  json["gates"] = std::move(gates);
  // Replacing bad UTF-8 keeps a console line with stray bytes from aborting the write.
  return json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool WriteReport(const std::string& path, const RunReport& report, std::string* error) {
  return WriteFileAtomically(path, ReportToJson(report), error);
}

}  // namespace cli
