// Loading plug-in modules: shared libraries found in a plug-in folder, each with its resource
// folder beside it, driven through their c4d_main entry (pluginentry.h).
//
//   <plugins>/<name>/<name>.so   a module in its own folder ...
//   <plugins>/<name>/res/        ... with its resource folder beside it
//   <plugins>/<other>.so         modules directly in the plug-in folder share <plugins>/res/
//
// Code is loaded only from places nobody but this user (or root) can change: a plug-in folder, a
// module's own folder and a module file writable by its group or by others, or owned by another
// user, are refused (TrustProblem).
//
// Shutdown comes in two steps because registered plug-ins are objects of the modules: End() while
// the Application that holds their registrations lives, Unload() (or the destructor) only after
// that Application is gone.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "host/core/types.h"
#include "host/resources/description.h"

namespace host {

struct PluginModuleInfo {
  std::string modulePath;
  std::string resourceFolder;
  bool operator==(const PluginModuleInfo&) const = default;
};

// Why code must not be loaded from a file or folder of this mode and owner, for a process of user
// me: "writable by its group", "writable by others" or "owned by user N"; "" when it is trusted
// (owned by me or by root, writable by the owner alone).
std::string TrustProblem(mode_t mode, uid_t owner, uid_t me);

// TrustProblem of the file or folder at path (links followed); "" when trusted, else
// "<path>: <problem>" or "<path>: cannot be checked (<reason>)".
std::string CheckTrusted(const std::string& path);

class PluginLoader {
 public:
  PluginLoader();
  PluginLoader(const PluginLoader&) = delete;
  PluginLoader& operator=(const PluginLoader&) = delete;
  // End(), then Unload().
  virtual ~PluginLoader();

  // The modules of a plug-in folder: every *.so in it and in each of its sub-folders (not deeper),
  // sorted by path, each with the "res" folder beside it.
  // returns false (modules empty, error set) when folder is missing or no folder
  static bool FindModules(const std::string& folder, std::vector<PluginModuleInfo>& modules, std::string* error);

  // Loads and starts every module of folder (FindModules). A module that fails is left out with one
  // line in GetErrors(); the others still load.
  // returns false when the folder itself is missing or not trusted (CheckTrusted); nothing is
  //         loaded then and the line is in GetErrors() too
  bool LoadFolder(const std::string& folder);
  // Loads one module: opens it (symbols bound now, kept local), resolves c4d_main, attaches it with
  // its resource folder, sends kPluginMessageInit and, when that is answered nonzero, starts it.
  // returns false, with the module closed again and error naming the module and the problem, when
  //         the module or its folder is not trusted (it is not opened then), it cannot be opened
  //         (the loader's own text), exports no c4d_main, refuses the attach or refuses the
  //         initialisation, or when the same path is loaded already. An exception thrown out of
  //         the module's entry counts as a refusal; one thrown at its start leaves it loaded (its
  //         registrations may be in use) with a line in GetErrors().
  bool LoadModule(const PluginModuleInfo& module, std::string* error);

  // A plug-in message to every started module, in load order; true when every module answered
  // nonzero (and with no module).
  bool SendMessage(Int32 id, void* data = nullptr);
  // kPluginMessageEnd, then kPluginActionEnd, to every started module, the last started first.
  // Only the first call acts; no module is started afterwards.
  void End();
  // Ends (if not yet ended) and closes every module, the last loaded first.
  void Unload();

  // The started modules in load order.
  std::vector<PluginModuleInfo> GetModules() const;
  // One line per module that failed, and for a missing folder, in order.
  const std::vector<std::string>& GetErrors() const { return errors_; }

  // A description resource by name from the started modules' resource folders, the first module
  // that has one. returns false (description empty, error set) when none has it or it is malformed
  bool FindDescription(const std::string& name, Description& description, std::string* error) const;

 private:
  struct Module;
  std::vector<std::unique_ptr<Module>> modules_;
  std::vector<std::string> errors_;
  bool ended_ = false;
};

}  // namespace host
