// Many meshes in one `plenvora unwrap`: several inputs, or folders of meshes, into one output
// folder. Every file is unwrapped by a child process of this same program, so one file's failure,
// crash or memory use cannot touch another's run; each child stages and commits its own outputs.
// The parent runs up to `jobs` children at once, draws one progress bar for the whole batch, and
// ends with a summary table (stdout) and summary.json in the output folder.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "apps/cli/driver.h"

namespace cli {

// What one file of a batch reads and writes.
struct BatchItem {
  std::string input;   // the mesh
  std::string output;  // <folder>/<name><input's extension>, or <name>.obj for a format only read
  std::string report;  // <folder>/<name>.json
  std::string seams;   // <input without extension>.seams beside the input when it exists, else ""
};

// Whether the command line's inputs make a batch: more than one, or one that is a folder.
bool IsBatch(const std::vector<std::string>& inputs);

// The paths of one input's run in the output folder.
// seamsBeside  look for the input's own seam file beside it
BatchItem MakeBatchItem(const std::string& input, const std::string& folder, bool seamsBeside);

// The batch's files: each input that is a folder gives its mesh files (every extension of a format
// read, in name order, not descending into subfolders), each other input itself (a missing one still counts: its
// run fails with the reader's message, the others go on).
// returns a usage Outcome when no file is found, when two inputs would write the same output, or
//         when an output would overwrite an input
Outcome ListBatch(const std::vector<std::string>& inputs, const std::string& folder, bool seamsBeside,
                  std::vector<BatchItem>& items);

struct BatchJob {
  std::vector<BatchItem> items;
  std::string folder;                  // the output folder; created when missing
  Int32 jobs = 1;                      // children at once, >= 1
  std::string executable;              // this program, run once per item
  std::vector<std::string> arguments;  // this run's own arguments (after the program name), given to every child
  bool progress = false;               // draw the progress bar (a terminal)
  bool quiet = false;                  // no bar, no per-file lines; messages of failed files still show
};

// How one item ended.
struct BatchResult {
  int status = kExitFailure;  // the child's exit status; kExitFailure also for a child killed by a signal
  std::string message;        // the child's last message, without the "plenvora: " prefix
  double seconds = 0.0;
};

// Runs every item, messages on err, the summary table on out, summary.json in the folder.
// returns kExitOk when every file succeeded, kExitFailure when any failed (a usage error of a file's
//         own run, such as --no-relax on a mesh without texture coordinates, counts as failed), else
//         kExitGates when any missed a quality gate
int RunBatch(const BatchJob& job, std::ostream& out, std::ostream& err);

// The item a child runs: the arguments a child gets after the parent's own are these two options.
inline constexpr const char* kBatchInputOption = "--batch-input";
inline constexpr const char* kProgressFdOption = "--progress-fd";

}  // namespace cli
