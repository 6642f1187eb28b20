// What every front end does the same way to run the plug-in as the application would: find the
// plug-in folder, start the host with the modules of that folder and check what they registered,
// open the plug-in's UV view window, and put the seam tag on an object and unwrap it. The command
// line and the studio both start through here, so a change to that order is made once.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "apps/cli/driver.h"
#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/resources/pluginloader.h"
#include "host/scene/plugins.h"

namespace host {
class Application;
class BaseTag;
class CoreMessageBridge;
class DataContainer;
class Document;
class Editor;
class GeDialog;
class PolygonObject;
class WindowHost;
}  // namespace host

namespace cli {

// What the plug-in registers, by the IDs the application knows it by.
inline constexpr Int32 kSeamToolId = 1038468;
inline constexpr Int32 kUvViewCommandId = 1038469;
inline constexpr Int32 kSeamTagId = 1038546;
inline constexpr Int32 kSceneHookId = 1038547;
inline constexpr Int32 kChangeWatcherId = 1038557;

// A registration a front end cannot do without; `what` names it in the failure.
struct RequiredPlugin {
  Int32 id = 0;
  host::PluginKind kind = host::PluginKind::kCommand;
  const char* what = "";
};

// What an unwrap run needs: the seam tag, the scene hook that builds its islands, the UV view.
inline constexpr RequiredPlugin kUnwrapPlugins[] = {{kSeamTagId, host::PluginKind::kTag, "seam tag"},
                                                    {kSceneHookId, host::PluginKind::kSceneHook, "scene hook"},
                                                    {kUvViewCommandId, host::PluginKind::kCommand, "UV view command"}};

// This program's own file, from /proc/self/exe: an absolute path, whatever the current folder or
// PATH say. "" when it cannot be read; the reason then goes to *why (may be null).
std::string OwnExecutable(std::string* why = nullptr);

// The plug-in folders searched without one given, in order: <exe dir>/plugins, <exe dir>/../plugins
// (the build tree) and <exe dir>/../lib/plenvora/plugins (an installation). None for an executable
// path that is not absolute: a folder is never looked for relative to the current one.
std::vector<std::string> PluginFolderCandidates(const std::string& executable);

// The plug-in folder: `folder` when given (it must exist), else the first of the candidates beside
// executable that holds a module.
// returns a failure naming the folder, or every place looked in; without an absolute executable
//         path (OwnExecutable failed) a failure asking for --plugins
Outcome FindPluginFolder(const std::string& folder, const std::string& executable, std::string& found);

// The host and the plug-in modules loaded into it. Shut down in the order the loader asks:
// windows and editor first, the modules' end while the application still holds their
// registrations, the application, and the modules unloaded last.
class HostSession {
 public:
  HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;
  ~HostSession();

  // Starts the host and loads every module of folder, as the application does at start-up.
  // required  registrations checked in order after loading
  // returns   a failure naming the folder and the first registration missing, with the loader's
  //           own errors appended
  Outcome Start(const std::string& folder, std::span<const RequiredPlugin> required);

  // The modules loaded and one line per module (or folder) that was not, naming it and why.
  std::vector<host::PluginModuleInfo> GetModules() const { return loader_.GetModules(); }
  const std::vector<std::string>& GetLoadErrors() const { return loader_.GetErrors(); }

  // Valid after Start.
  host::Application& App() { return *app_; }
  host::WindowHost& Windows() { return *windows_; }
  host::Editor& GetEditor() { return *editor_; }

 private:
  host::PluginLoader loader_;  // first member, so the modules outlive everything below
  std::unique_ptr<host::Application> app_;
  std::unique_ptr<host::WindowHost> windows_;
  std::unique_ptr<host::Editor> editor_;
  std::unique_ptr<host::CoreMessageBridge> bridge_;
};

// Runs the plug-in's UV view command and finds the window it opened.
// returns a failure when the command fails, opens no window, or its window has no drawing area
Outcome OpenUvView(HostSession& session, host::GeDialog*& dialog);

// The seam tag's parameters a front end sets.
struct SeamTagSettings {
  bool relax = true;          // parameter 2011: seam edits relax the islands they change
  Int32 relaxMethod = 0;      // parameter 2031, handed to the host's Relax as it is
  double spacing = 0.02;      // parameter 2045, UV units between islands, >= 0
  bool equalize = true;       // parameter 2044: islands scaled to their 3D size
  bool stretchToFit = false;  // parameter 2043: the layout stretched to fill u and v
};

// The settings as a seam tag's parameters hold them; missing entries read as the defaults above.
SeamTagSettings ReadSeamTagSettings(const host::DataContainer& parameters);
void WriteSeamTagSettings(const SeamTagSettings& settings, host::DataContainer& parameters);

// Puts the seam tag on obj with settings written, its relax switch off, and runs the event loop:
// the insertion has the scene hook build and store the islands, and realign them when there are
// several. Relaxing stays off for that update because the Unwrap button pre-projects every island
// afresh and relaxes it, so a relaxing update before it would be work thrown away.
// plugin   what names the plug-in side in a failure (the tag cannot be made)
// mesh     what names the object's side in a failure (the host refused the tag)
// tag      the tag in the document on success
Outcome InsertSeamTag(host::Application& app, host::Document& doc, host::PolygonObject& obj,
                      const SeamTagSettings& settings, const std::string& plugin, const std::string& mesh,
                      host::BaseTag*& tag);

// After InsertSeamTag: the relax switch takes relax, then, when unwrap, the Unwrap button is
// pressed (every island once, relaxed whatever the switch says).
void FinishSeamTag(host::Application& app, host::BaseTag& tag, bool relax, bool unwrap);

// The seam suggestion's parameters a front end sets on the seam tag.
struct SuggestSeamSettings {
  bool complete = false;       // keep the object's seams and add to them; false: suggest from scratch
  double maxDistortion = 1.1;  // bound on every chart's angle distortion p95, >= 1
  Int32 symmetry = -1;         // mirror plane: -1 none, 0 x, 1 y, 2 z
  host::Selection neverCut;    // edge indices 4 x polygon + side that are never cut
};

// What the suggestion reported in the tag.
struct SuggestSeamSummary {
  Int32 charts = 0;
  Int32 notDisc = 0;    // charts that never-cut edges keep from being opened into discs
  Int32 overBound = 0;  // charts left over the bound because never-cut edges keep them whole
  double worstDistortion = 1.0;
};

// Writes the settings into the seam tag and presses its Suggest seams button: the object's edge
// selection becomes the suggested seams (one undo step) and the tag rebuilds its islands.
SuggestSeamSummary PressSuggestSeams(host::Application& app, host::BaseTag& tag, const SuggestSeamSettings& settings);

// Presses the seam tag's Unwrap button and runs the event loop.
void PressUnwrap(host::Application& app, host::BaseTag& tag);

}  // namespace cli
