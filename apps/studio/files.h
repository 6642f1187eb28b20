// The studio's files, free of any window: the folder browser behind the Open and Save As dialogs,
// the rule that decides when saving must ask first, and the settings kept between runs (recent
// files, the last folder, display and tool choices) in a small JSON file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/cli/driver.h"
#include "host/core/types.h"

namespace studio {

using cli::Outcome;

// One folder's listing for a file dialog: sub-folders first, then the files whose names end in one
// of the extensions (case-insensitive), each group by name. Hidden entries (leading dot) are left out.
class FolderBrowser {
 public:
  struct Entry {
    std::string name;
    bool folder = false;
  };

  explicit FolderBrowser(std::vector<std::string> extensions) : extensions_(std::move(extensions)) {}

  // Lists folder (made absolute); false with the reason in error when it cannot be read, the
  // previous listing staying.
  bool Open(const std::string& folder, std::string* error = nullptr);
  // Into a listed sub-folder, or ".." for the parent; false as for Open.
  bool Enter(const std::string& name, std::string* error = nullptr);
  const std::string& GetFolder() const { return folder_; }
  const std::vector<Entry>& GetEntries() const { return entries_; }
  // name taken in the current folder (an absolute name stays as it is).
  std::string Resolve(const std::string& name) const;

 private:
  std::vector<std::string> extensions_;
  std::string folder_;
  std::vector<Entry> entries_;
};

// What a save to target needs before it may write.
enum class SaveStep {
  kChooseFile,      // no file name yet: the Save As dialog
  kConfirmReplace,  // the file exists and replacing it was not confirmed: ask
  kWrite,           // write it
};
// target             the file to write ("" for none)
// replaceConfirmed   the user agreed to replace exactly this file (in this dialog or earlier for
//                    the same file)
SaveStep NextSaveStep(const std::string& target, bool replaceConfirmed);

// What the studio remembers between runs. New entries get a default here and one line each in
// the reader and the writer (files.cpp); unknown entries in the file are ignored, missing ones
// keep their defaults, so older and newer files both load.
struct StudioSettings {
  std::vector<std::string> recentFiles;  // most recent first
  std::string lastFolder;
  bool wireframe = true;
  host::Int32 surface = 0;  // host::MeshSurface as a number
  host::Int32 selectionMode = 1;
  host::Int32 modifierKey = 0;
  host::Float searchRadius = 10.0;
  bool showSearchRadius = false;
  host::Int32 relaxMethod = 0;
  bool relax = true;
  bool showHelp = true;  // the help panel on first start
};

inline constexpr std::size_t kMaxRecentFiles = 10;

// Puts path first in the list (absolute), without duplicates, at most kMaxRecentFiles long.
void AddRecentFile(std::vector<std::string>& recent, const std::string& path);

// The settings file: $XDG_CONFIG_HOME/plenvora/studio.json, else ~/.config/plenvora/studio.json;
// "" when neither variable is set.
std::string DefaultSettingsPath();
// A missing file gives the defaults and success; an unreadable or malformed one fails, naming it.
Outcome LoadSettings(const std::string& path, StudioSettings& settings);
// Written atomically; the folder is made when missing.
Outcome SaveSettings(const std::string& path, const StudioSettings& settings);

}  // namespace studio
