// A plug-in's resource folder: the folder beside the plug-in's module that holds what the plug-in
// shows and the host reads on its behalf.
//
//   <folder>/strings/strings.json        the string table (strings.h)
//   <folder>/description/<name>.json     description resources by name (description.h)
//   <folder>/images/<file>               bitmaps, PNG or TIFF (bitmap.h)
//
// The host gives a loaded plug-in its folder's path (pluginentry.h); the plug-in keeps one
// ResourceFolder for its life and asks it for texts while it runs.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "host/core/image.h"
#include "host/core/types.h"
#include "host/resources/description.h"
#include "host/resources/strings.h"

namespace host {

// One icon cut from a strip: the icon's ID and its rectangle in the strip's pixels.
struct IconCut {
  Int32 id = 0;
  Int32 x = 0;
  Int32 y = 0;
  Int32 width = 0;
  Int32 height = 0;
};

class ResourceFolder {
 public:
  ResourceFolder() = default;
  explicit ResourceFolder(std::string path) : path_(std::move(path)) {}

  const std::string& GetPath() const { return path_; }
  // A new folder forgets the strings of the old one.
  void SetPath(std::string path);
  // Whether the path names an existing folder.
  bool Exists() const;

  // Loads strings/strings.json. On failure the strings stay empty.
  // error   receives one line naming the file and the problem; may be null
  // returns false for a missing, unreadable or malformed table
  bool LoadStrings(std::string* error = nullptr);
  // The text of string id; empty when missing or the table is not loaded.
  const std::string& GetString(Int32 id) const { return strings_.Get(id); }
  const StringTable& GetStrings() const { return strings_; }

  // Loads description/<name>.json, whose "name" must be name.
  // returns false (description empty, error set) for a missing or malformed resource
  bool LoadDescription(std::string_view name, Description& description, std::string* error = nullptr) const;

  // Loads images/<fileName> (PNG or TIFF).
  // returns false (image untouched, error set) for a missing or unreadable file
  bool LoadBitmap(std::string_view fileName, Image& image, std::string* error = nullptr) const;

  // Loads the strip images/<fileName> and registers each cut-out with the current host's icons
  // (RegisterIcon with the copy flag); the strip itself is freed before returning.
  // returns false when the strip does not load (then no icon is registered, error says why) or
  //         when the host refuses a cut-out (the others stay registered, error names the icon)
  bool RegisterIconStrip(std::string_view fileName, std::span<const IconCut> cuts, std::string* error = nullptr) const;

  // <folder>/<sub>/<name>
  std::string GetFilePath(std::string_view sub, std::string_view name) const;

 private:
  std::string path_;
  StringTable strings_;
};

}  // namespace host
