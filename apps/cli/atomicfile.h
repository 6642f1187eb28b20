// Whole-file writes that never leave a half-written file behind. The data goes to a temporary file
// in the target's own folder (so the final rename stays on one file system) and is renamed over the
// target only when it is complete; on any failure the temporary file is removed and the target is
// left as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cli {

// Writes the whole file at temporaryPath (already created, empty); false and one line in *error on failure.
using FileWriter = std::function<bool(const std::string& temporaryPath, std::string* error)>;

// path      the file to create or replace
// write     fills the temporary file; its error line is passed on as it is
// error     receives one line naming the file and the problem; may be null
// returns false when the temporary file cannot be made, write fails or the rename fails
bool WriteFileAtomically(const std::string& path, const FileWriter& write, std::string* error);

// The same for contents held in memory; the data is flushed to disk before the rename.
bool WriteFileAtomically(const std::string& path, std::string_view contents, std::string* error);

}  // namespace cli
