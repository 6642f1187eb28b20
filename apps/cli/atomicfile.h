// Output files that never destroy anything. Each output is written under a hidden staging name in
// its target's own folder (so the final rename stays on one file system) and takes the target's
// name only when every output of the run is complete; until then the targets keep their old
// contents. A set refuses targets it must not replace: anything that is not a regular file (a
// device, a folder), an input of the run, or another output of the set, links included.
//
// Staging files are listed in a fixed table that a handler for SIGINT, SIGTERM and SIGHUP unlinks
// before the signal takes its course, and their names carry the writer's process id, so a later
// write into the same folder removes those a killed run left behind.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Fills the file at stagingPath (already created, empty); false and one line in *error on failure.
using FileWriter = std::function<bool(const std::string& stagingPath, std::string* error)>;

// Outputs that are committed together or not at all. Not thread-safe; one set per run.
class OutputSet {
 public:
  OutputSet() = default;
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;
  // Removes every staging file not committed.
  ~OutputSet();

  // A file of the run that no output may be, whatever path leads to it. role names it in a
  // refusal ("the input mesh"). A path that does not exist protects nothing.
  void ProtectInput(const std::string& path, std::string role);

  // Checks target and reserves a staging name beside it; nothing is written yet. A symbolic link
  // is followed: its file is replaced, the link kept.
  // returns false, with one line naming the target, when the target exists and is not a regular
  //         file, is a protected input or an earlier output, or its folder is missing or not
  //         writable. Adding the same path twice is refused too.
  bool Add(const std::string& target, std::string* error);

  // Writes an added target's contents to its staging file; a message naming the staging file is
  // turned into one naming the target. returns false when target was not added or write fails
  bool Write(const std::string& target, const FileWriter& write, std::string* error);
  bool Write(const std::string& target, std::string_view contents, std::string* error);

  // Gives every written output its target's name. Targets that existed are kept aside (as a
  // hard link, or renamed where links are refused) until all renames succeeded; if one fails,
  // every target is put back as it was and the staging files are removed. A signal that arrives
  // meanwhile takes effect once the set is whole again.
  // returns false, with one line naming the target, when an output was added but not written, a
  //         target stopped being a regular file since Add, or a rename fails
  bool Commit(std::string* error);

 private:
  struct Input {
    std::string path;
    std::string role;
    dev_t device = 0;
    ino_t inode = 0;
  };
  struct Entry {
    std::string asked;    // the target as given, for messages
    std::string target;   // the file replaced: asked with links resolved
    std::string staging;  // hidden name beside target
    std::string backup;   // where the old target is kept aside during Commit
    int slot = -1;        // the staging name's place in the signal handler's table
    bool written = false;
  };
  Entry* Find(const std::string& target);
  void Discard(Entry& entry);

  std::vector<Input> inputs_;
  std::vector<Entry> entries_;
};

// The check Add makes, for a front end that wants to refuse an output before hours of work.
// returns "" when path may be written, else one line naming path and the problem
std::string CheckOutputTarget(const std::string& path);

// One whole file through a set of one: path keeps its old contents unless write succeeds.
// error receives one line naming the file and the problem; may be null
bool WriteFileAtomically(const std::string& path, const FileWriter& write, std::string* error);
// The same for contents held in memory; the data is flushed to disk before the rename.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error);

}  // namespace cli
