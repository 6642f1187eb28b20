/*
 * Lists folders for picking a file, decides the next step of a save, and keeps recent files and
 * settings. FolderBrowser::Open alone sets the current folder and its entries; Enter goes through
 * it, and Resolve builds on the folder it left, so a successful Open comes first. Settings pass
 * through one shared list of entries, which keeps the names read and written the same.
 */
#include "apps/studio/files.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "apps/cli/atomicfile.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// The lambda takes unsigned char because tolower is undefined for negative values, which plain
// char can hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Ignores case, so "Mesh.OBJ" ends with ".obj". The size test keeps the subtraction from wrapping.
bool EndsWith(const std::string& name, const std::string& tail) {
  return name.size() >= tail.size() && Lower(name.substr(name.size() - tail.size())) == Lower(tail);
}

}  // namespace

// Collects into local lists and assigns the members last, so a folder that cannot be listed leaves
// the previous listing in place. An empty name means the working directory.
bool FolderBrowser::Open(const std::string& folder, std::string* error) {
  std::error_code ec;
  const fs::path path = fs::weakly_canonical(fs::absolute(folder.empty() ? fs::path(".") : fs::path(folder), ec), ec);
  std::vector<Entry> folders, files;
  fs::directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    if (error != nullptr) *error = path.string() + ": cannot be listed (" + ec.message() + ")";
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // A separate code, so an entry whose kind cannot be determined does not end the listing; it is
    // treated as a file.
    std::error_code kindError;
    if (it->is_directory(kindError)) {
      folders.push_back({name, true});
    } else if (std::any_of(extensions_.begin(), extensions_.end(), [&](const std::string& e) { return EndsWith(name, e); })) {
      files.push_back({name, false});
    }
  }
  // Compares bytes, so "Zoo" sorts before "apple".
  auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
  std::sort(folders.begin(), folders.end(), byName);
  std::sort(files.begin(), files.end(), byName);
  folder_ = path.string();
  entries_ = std::move(folders);
  entries_.insert(entries_.end(), files.begin(), files.end());
  return true;
}

bool FolderBrowser::Enter(const std::string& name, std::string* error) {
  // The parent of the root is the root itself, so ".." stays there.
  const fs::path next = name == ".." ? fs::path(folder_).parent_path() : fs::path(folder_) / name;
  return Open(next.string(), error);
}

std::string FolderBrowser::Resolve(const std::string& name) const {
  const fs::path path(name);
  // Works on the text alone, so the file need not exist yet: in /data/in, "../a.obj" gives
  // /data/a.obj.
  return path.is_absolute() ? path.lexically_normal().string() : (fs::path(folder_) / path).lexically_normal().string();
}

SaveStep NextSaveStep(const std::string& target, bool replaceConfirmed) {
  if (target.empty()) return SaveStep::kChooseFile;
  std::error_code ec;
  // Once the user has agreed, the caller asks again with replaceConfirmed true and gets kWrite.
  if (fs::exists(target, ec) && !replaceConfirmed) return SaveStep::kConfirmReplace;
  return SaveStep::kWrite;
}

void AddRecentFile(std::vector<std::string>& recent, const std::string& path) {
  if (path.empty()) return;
  std::error_code ec;
  // One normal form makes different spellings of a path equal, so erasing and inserting moves a
  // known file to the front.
  const std::string absolute = fs::absolute(path, ec).lexically_normal().string();
  std::erase(recent, absolute);
  recent.insert(recent.begin(), absolute);
  if (recent.size() > kMaxRecentFiles) recent.resize(kMaxRecentFiles);
}

std::string DefaultSettingsPath() {
  // A relative value is ignored and HOME is tried instead.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    return (fs::path(config) / "plenvora" / "studio.json").string();
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return (fs::path(home) / ".config" / "plenvora" / "studio.json").string();
  }
  // With this empty path LoadSettings gives the defaults and SaveSettings fails.
  return "";
}

namespace {

// Each entry: its JSON name and how it moves between the record and the file.
template <class Json, class Settings, class Visit>
void ForEachEntry(Json& json, Settings& s, Visit&& visit) {
  // An entry added here is both loaded and saved.
  visit(json, "recentFiles", s.recentFiles);
  visit(json, "lastFolder", s.lastFolder);
  visit(json, "wireframe", s.wireframe);
  visit(json, "surface", s.surface);
  visit(json, "selectionMode", s.selectionMode);
  visit(json, "modifierKey", s.modifierKey);
  visit(json, "searchRadius", s.searchRadius);
  visit(json, "showSearchRadius", s.showSearchRadius);
  visit(json, "relaxMethod", s.relaxMethod);
  visit(json, "relax", s.relax);
  visit(json, "showHelp", s.showHelp);
}

}  // namespace

Outcome LoadSettings(const std::string& path, StudioSettings& settings) {
  // Reset first, so each failure below leaves plain defaults.
  settings = StudioSettings{};
  std::error_code ec;
  // No file yet counts as success.
  if (path.empty() || !fs::exists(path, ec)) return {};
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  if (!in && !in.eof()) return Outcome::Fail(path + ": cannot be read");
  // The false turns parse exceptions off; malformed text gives a discarded value instead.
  const nlohmann::json json = nlohmann::json::parse(text.str(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Outcome::Fail(path + ": not a settings file (malformed JSON)");
  ForEachEntry(json, settings, [](const nlohmann::json& j, const char* name, auto& value) {
    const auto it = j.find(name);
    if (it == j.end()) return;
    try {
      value = it->template get<std::remove_reference_t<decltype(value)>>();
    } catch (const nlohmann::json::exception&) {
      // An entry of the wrong type keeps its default.
    }
  });
  return {};
}

Outcome SaveSettings(const std::string& path, const StudioSettings& settings) {
  if (path.empty()) return Outcome::Fail("no settings file to write");
  nlohmann::json json = nlohmann::json::object();
  // ForEachEntry takes a mutable record, hence the copy.
  StudioSettings copy = settings;
  ForEachEntry(json, copy, [](nlohmann::json& j, const char* name, auto& value) { j[name] = value; });
  std::error_code ec;
  // The code is not checked, since a missing folder makes the write below fail with its own
  // message.
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::string error;
  if (!cli::WriteFileAtomically(path, json.dump(2) + "\n", &error)) return Outcome::Fail(error);
  return {};
}

}  // namespace studio
