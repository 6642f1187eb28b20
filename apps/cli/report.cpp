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
  Json islands = Json::array();
  for (const ReportIsland& island : report.islands) {
    Json entry = {{"key", island.key}, {"polygons", island.polygons}};
    if (island.relaxed) {
      entry["method"] = island.method;
      entry["repaired"] = island.repaired;
      entry["cuts"] = island.cuts;
    }
    entry["flipped"] = island.flipped;
    entry["selfOverlap"] = island.selfOverlap;
    if (island.relaxed) entry["reason"] = island.reason;
    islands.push_back(std::move(entry));
  }
  json["islands"] = std::move(islands);
  json["modules"] = report.modules;
  json["moduleErrors"] = report.moduleErrors;
  json["console"] = report.console;
  Json quality = Json::object();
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
