// The JSON report of one command line run. The driver fills a RunReport as it goes; this writes it
// as one JSON object:
//   {"input": "...", "output": "...", "points": 8, "polygons": 6, "seams": 7, "threads": 4, "weldedPoints": 2 and "splitFaces": 1 (when not 0),
//    "stackedIslands": 3 (when stacking was asked),
//    "objects": [{"name": "...", "points": 8, "polygons": 6, "islands": 1}] (when several, and each island has "object"),
//    "islands": [{"key": 1, "polygons": 6, "method": "conformal", "repaired": false, "cuts": 0,
//                 "iterative": true (only when so), "flipped": 0, "selfOverlap": 0.0, "reason": ""}], "modules": ["..."], "moduleErrors": ["..."],
//    "console": ["..."],
//    "quality": {"name": 0.0, ...}, "milliseconds": {"stage": 0.0, ...},
//    "gates": [{"option": "--max-flipped", "measure": "flippedTriangles", "limit": 0, "value": 2, "passed": false}]}
// quality and milliseconds keep the order they were added in; non-finite numbers are written as null
// (JSON has no NaN), and text that is not valid UTF-8 has its bad bytes replaced by U+FFFD.
#pragma once

#include <string>
#include <vector>

#include "host/core/types.h"

namespace cli {

struct ReportIsland {
  host::Int32 key = 0;       // island key as the plug-in numbers it
  host::Int32 polygons = 0;  // polygons in the island
  // What the host's Relax did with it; the fields from method to reason are written only when relaxed.
  bool relaxed = false;
  std::string method{};      // method kept, "none" when the island was left as projected
  bool repaired = false;     // the method's own result was invalid and was repaired
  host::Int32 cuts = 0;      // edges cut open automatically inside the island
  bool iterative = false;    // solved iteratively, the direct factor being too large for memory
  std::string reason{};      // why the method asked for was not kept; "" when it was
  // Parts of a flattened island that were left as projected (every triangle of them without area),
  // and why; the rest of the island keeps `method`.
  host::Int32 projectedParts = 0;
  std::string projectedReason{};
  host::Int32 object = 0;    // index into RunReport::objects
  // Measured on the written layout.
  host::Int32 flipped = 0;   // flipped triangles against the island's majority
  double selfOverlap = 0.0;  // share of the island's UV area that covers itself twice or more, 0..1
};

struct ReportNumber {
  std::string name;  // unique within its list; a repeated name keeps the last value
  double value = 0.0;
};

// One quality gate of the run: the option, the report's measure it limits, and how it came out.
struct ReportGate {
  std::string option;   // "--max-flipped"
  std::string measure;  // the quality entry checked, "flippedTriangles"
  std::string what;     // the measure in words, for messages
  double limit = 0.0;
  double value = 0.0;   // NaN when the measure is missing
  bool passed = false;
};

// One object of the file: a group of its polygons that became a polygon object of its own.
struct ReportObject {
  std::string name;
  host::Int64 points = 0;
  host::Int64 polygons = 0;
  host::Int32 islands = 0;
};

struct RunReport {
  std::string input;   // the input mesh file, "" for a generated primitive
  std::string output;  // the written mesh file
  host::Int64 points = 0;
  host::Int64 polygons = 0;
  host::Int64 seams = 0;  // seam edges, each counted once
  host::Int32 threads = 0;  // worker threads the run used
  host::Int64 weldedPoints = 0;       // points joined into another by --weld
  host::Int64 splitFaces = 0;         // faces of more than four corners written as their pieces
  host::Int64 stackedIslands = -1;    // islands laid on another of their shape (--stack-similar); -1 = not asked
  std::vector<ReportObject> objects;  // in file order; their islands follow each other in islands
  std::vector<ReportIsland> islands;
  std::vector<std::string> modules;        // the plug-in modules loaded, in load order
  std::vector<std::string> moduleErrors;   // one line per module not loaded, naming it and why
  std::vector<std::vector<host::Int32>> islandPolygons;  // per island, in island order, its polygons (not in the JSON)
  std::vector<std::string> console;        // the host console lines of the run, in order
  std::vector<ReportNumber> quality;       // layout quality measures
  std::vector<ReportNumber> milliseconds;  // wall time per stage, in stage order
  std::vector<ReportGate> gates;           // the quality gates asked for, in option order
};

// The report as indented JSON text ending with a newline.
std::string ReportToJson(const RunReport& report);

// Writes ReportToJson(report) to path through a temporary file and rename.
// error    receives one line naming the file and the problem; may be null
bool WriteReport(const std::string& path, const RunReport& report, std::string* error);

}  // namespace cli
