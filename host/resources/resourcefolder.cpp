/*
 * Builds paths below one folder from plain names and passes the reading on to the string table,
 * the description and the bitmap loader. LoadDescription and LoadBitmap check the name before they
 * build a path; LoadStrings uses a fixed one. The texts stay in the folder object, while
 * descriptions and images are filled in for the caller. RegisterIconStrip builds on LoadBitmap and
 * keeps its strip only for the length of the call.
 */
#include "host/resources/resourcefolder.h"

#include <filesystem>
#include <system_error>

#include "host/resources/bitmap.h"
#include "host/scene/plugins.h"

namespace host {

namespace {

// A name from code, never a path: "../x" or "a/b" would leave the folder's sub-folder.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// "name" with its quotes; built in steps, as GCC 12 warns falsely about "\"" + std::string(...).
std::string Quoted(std::string_view name) {
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '"';
  quoted += name;
  quoted += '"';
  return quoted;
}

// Gives back false so that a caller can set the optional error and leave in one return statement.
bool Fail(std::string* error, std::string problem) {
  if (error != nullptr) *error = std::move(problem);
  return false;
}

}  // namespace

void ResourceFolder::SetPath(std::string path) {
  path_ = std::move(path);
  strings_.Clear();
}

bool ResourceFolder::Exists() const {
  std::error_code ec;
  return !path_.empty() && std::filesystem::is_directory(path_, ec);
}

std::string ResourceFolder::GetFilePath(std::string_view sub, std::string_view name) const {
  return (std::filesystem::path(path_) / sub / name).string();
}

bool ResourceFolder::LoadStrings(std::string* error) {
  if (!Exists()) {
    // StringTable::Load is not reached on this path, so the texts of an earlier load must be
    // dropped here.
    strings_.Clear();
    return Fail(error, (path_.empty() ? std::string("(no path)") : path_) + ": the resource folder is missing");
  }
  return strings_.Load(GetFilePath("strings", "strings.json"), error);
}

bool ResourceFolder::LoadDescription(std::string_view name, Description& description, std::string* error) const {
  description.Clear();
  if (!IsPlainName(name)) return Fail(error, Quoted(name) + " is no description name");
  std::string path = GetFilePath("description", std::string(name) + ".json");
  if (!description.Load(path, error)) return false;
  if (description.GetName() != name) {
    // Copied before Clear, because the name is still needed for the error line.
    std::string found = description.GetName();
    description.Clear();
    return Fail(error, path + ": names the description " + Quoted(found) + ", not " + Quoted(name));
  }
  return true;
}

bool ResourceFolder::LoadBitmap(std::string_view fileName, Image& image, std::string* error) const {
  if (!IsPlainName(fileName)) return Fail(error, Quoted(fileName) + " is no image file name");
  return LoadBitmapFile(GetFilePath("images", fileName), image, error);
}

bool ResourceFolder::RegisterIconStrip(std::string_view fileName, std::span<const IconCut> cuts,
                                       std::string* error) const {
  Image strip;
  if (!LoadBitmap(fileName, strip, error)) return false;
  bool all = true;
  for (const IconCut& cut : cuts) {
    // RegisterIcon comes before the test of all, so the cuts after a refused one are still tried;
    // error keeps the first refusal.
    if (!RegisterIcon(cut.id, &strip, cut.x, cut.y, cut.width, cut.height, kIconCopy) && all) {
      all = false;
      Fail(error, GetFilePath("images", fileName) + ": icon " + std::to_string(cut.id) + " was not registered");
    }
  }
  return all;
}

}  // namespace host
