/*
 * Finds plug-in modules in a folder, opens them and drives each through the attach, message, start
 * and end calls of its C entry. LoadFolder lists the candidates with FindModules and passes them
 * one by one to LoadModule, which checks owner and write permissions before opening a file.
 * Modules that complete attach and initialisation are kept in modules_ in load order, which is
 * also the order for messages and description lookups; ending and unloading run backwards. Once
 * End has run, no further module can be loaded.
 */
#include "host/resources/pluginloader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "host/resources/pluginentry.h"
#include "host/resources/resourcefolder.h"

namespace host {

namespace fs = std::filesystem;

// Owns one opened library. It stays at one heap address behind a unique_ptr, because attach points
// at the strings in info and the module may keep those pointers.
struct PluginLoader::Module {
  PluginModuleInfo info;
  void* handle = nullptr;
  PluginEntry entry = nullptr;
  PluginAttachInfo attach;  // points into info, which lives as long

  // Runs before the members are destroyed, so the strings given to the module still exist while
  // its unload code runs. The handle is null when dlopen failed.
  ~Module() {
    if (handle != nullptr) dlclose(handle);
  }
  // Nothing the module throws crosses into the host: it reads as the answer 0.
  int Call(int action, void* p1 = nullptr, void* p2 = nullptr) {
    try {
      return entry(action, p1, p2, nullptr);
    } catch (...) {
      threw = true;
      return 0;
    }
  }
  // Set by Call and not reset, so LoadModule can tell an exception from a plain answer of 0; it
  // tests this at each step and stops at the first failure.
  bool threw = false;
  bool Message(Int32 id, void* data) { return Call(kPluginActionMessage, &id, data) != 0; }
};

namespace {

bool Fail(std::string* error, std::string problem) {
  if (error != nullptr) *error = std::move(problem);
  return false;
}

// The last extension must be exactly ".so": "tool.so.1" has the extension ".1" and is passed over.
bool IsModuleFile(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.path().extension() == ".so" && entry.is_regular_file(ec);
}

}  // namespace

// Returns the first problem found, or an empty text for none. With me as owner, mode 0755 gives
// none, 0775 gives "writable by its group", and 0777 gives "writable by others" because that is
// tested first.
std::string TrustProblem(mode_t mode, uid_t owner, uid_t me) {
  if (owner != me && owner != 0) return "owned by user " + std::to_string(owner);
  if ((mode & S_IWOTH) != 0) return "writable by others";
  if ((mode & S_IWGRP) != 0) return "writable by its group";
  return {};
}

std::string CheckTrusted(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return path + ": cannot be checked (" + std::strerror(errno) + ")";
  std::string problem = TrustProblem(info.st_mode, info.st_uid, ::geteuid());
  return problem.empty() ? problem : path + ": " + problem;
}

PluginLoader::PluginLoader() = default;

PluginLoader::~PluginLoader() {
  Unload();
}

bool PluginLoader::FindModules(const std::string& folder, std::vector<PluginModuleInfo>& modules, std::string* error) {
  modules.clear();
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec))
    return Fail(error, (folder.empty() ? std::string("(no path)") : folder) + ": the plug-in folder is missing");
  std::vector<fs::path> found;
  // Goes one level down: folder/a.so and folder/x/a.so are found, folder/x/y/a.so is not. The
  // lambda receives itself as self because it cannot name itself. A listing error ends the scan of
  // that directory and keeps what was found.
  auto scan = [&found](const fs::path& dir, bool descend, auto& self) -> void {
    std::error_code listError;
    for (fs::directory_iterator it(dir, listError), end; !listError && it != end; it.increment(listError)) {
      std::error_code typeError;
      if (IsModuleFile(*it)) {
        found.push_back(it->path());
      } else if (descend && it->is_directory(typeError)) {
        self(it->path(), false, self);
      }
    }
  };
  scan(folder, true, scan);
  // Directory order is unspecified; sorting makes the load order repeatable.
  std::sort(found.begin(), found.end());
  for (const fs::path& path : found) modules.push_back({path.string(), (path.parent_path() / "res").string()});
  return true;
}

bool PluginLoader::LoadFolder(const std::string& folder) {
  std::vector<PluginModuleInfo> found;
  std::string error;
  if (!FindModules(folder, found, &error)) {
    errors_.push_back(error);
    return false;
  }
  if (std::string problem = CheckTrusted(folder); !problem.empty()) {
    errors_.push_back(problem + "; no plug-in is loaded from that folder");
    return false;
  }
  // A module that fails is recorded in errors_ and the rest are still tried, so true means the
  // folder was processed, not that every module loaded.
  for (const PluginModuleInfo& module : found)
    if (!LoadModule(module, &error)) errors_.push_back(error);
  return true;
}

bool PluginLoader::LoadModule(const PluginModuleInfo& info, std::string* error) {
  if (ended_) return Fail(error, info.modulePath + ": the host has ended its plug-ins");
  // A second open would hand back the same module, whose start-up has run already.
  for (const auto& loaded : modules_)
    if (loaded->info.modulePath == info.modulePath) return Fail(error, info.modulePath + ": is loaded already");
  // The module's folder and the file itself; a module directly in the plug-in folder was covered
  // by LoadFolder's check, and checking it again costs nothing.
  for (const std::string& place : {fs::path(info.modulePath).parent_path().string(), info.modulePath}) {
    if (place.empty()) continue;
    if (std::string problem = CheckTrusted(place); !problem.empty())
      return Fail(error, info.modulePath + ": not loaded, " + problem);
  }
  auto module = std::make_unique<Module>();
  module->info = info;
  dlerror();
  // RTLD_NOW resolves function symbols at once, so a missing host function fails here and not at
  // its first call. RTLD_LOCAL keeps one module's symbols, c4d_main among them, from being used to
  // resolve another's. On any early return below, the unique_ptr closes the library again.
  module->handle = dlopen(info.modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module->handle == nullptr) {
    const char* text = dlerror();
    return Fail(error, info.modulePath + ": cannot be loaded: " + (text != nullptr ? text : "unknown reason"));
  }
  dlerror();
  void* symbol = dlsym(module->handle, "c4d_main");
  if (symbol == nullptr) return Fail(error, info.modulePath + ": exports no c4d_main");
  module->entry = reinterpret_cast<PluginEntry>(symbol);

  module->attach.interfaceVersion = kPluginInterfaceVersion;
  // Taken from the module's own copy of info, since the caller's strings may be gone while the
  // module still uses these.
  module->attach.modulePath = module->info.modulePath.c_str();
  module->attach.resourceFolder = module->info.resourceFolder.c_str();
  if (module->Call(kPluginActionAttach, &module->attach) == 0) {
    if (module->threw) return Fail(error, info.modulePath + ": threw an exception when attached; not started");
    return Fail(error, info.modulePath + ": refused host interface version " + std::to_string(kPluginInterfaceVersion));
  }
  if (!module->Message(kPluginMessageInit, nullptr)) {
    if (module->threw) return Fail(error, info.modulePath + ": threw an exception at the system initialisation; not started");
    return Fail(error, info.modulePath + ": refused the system initialisation (message 1); not started");
  }
  module->Call(kPluginActionStart);
  // Start has no answer to check, only an exception. Such a module may have registered something
  // before it threw, so it stays in modules_ and still receives messages and the end calls,
  // although this returns false.
  const bool startFailed = module->threw;
  modules_.push_back(std::move(module));
  if (startFailed) return Fail(error, info.modulePath + ": threw an exception while starting; kept loaded");
  return true;
}

bool PluginLoader::SendMessage(Int32 id, void* data) {
  bool all = true;
  // The call stands left of the &&, so a refusal does not keep later modules from getting the
  // message. Without modules the result is true.
  for (const auto& module : modules_) all = module->Message(id, data) && all;
  return all;
}

void PluginLoader::End() {
  if (ended_) return;
  // Set before the calls, so a second End, including the one from Unload in the destructor, sends
  // nothing again.
  ended_ = true;
  for (auto it = modules_.rbegin(); it != modules_.rend(); ++it) {
    (*it)->Message(kPluginMessageEnd, nullptr);
    (*it)->Call(kPluginActionEnd);
  }
}

// Closes the last loaded module first, one at a time, after all of them have been told to end.
// Calling it again does nothing.
void PluginLoader::Unload() {
  End();
  while (!modules_.empty()) modules_.pop_back();
}

std::vector<PluginModuleInfo> PluginLoader::GetModules() const {
  std::vector<PluginModuleInfo> infos;
  for (const auto& module : modules_) infos.push_back(module->info);
  return infos;
}

bool PluginLoader::FindDescription(const std::string& name, Description& description, std::string* error) const {
  description.Clear();
  // The first module in load order that has the file decides: if its description fails to load,
  // that error is returned and later modules are not tried.
  for (const auto& module : modules_) {
    ResourceFolder folder(module->info.resourceFolder);
    std::error_code ec;
    if (!fs::exists(folder.GetFilePath("description", name + ".json"), ec)) continue;
    return folder.LoadDescription(name, description, error);
  }
  return Fail(error, "no loaded plug-in has the description \"" + name + "\"");
}

}  // namespace host
