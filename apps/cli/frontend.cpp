/*
 * Finds the plug-in folder, starts the host around it and drives the plug-in through its commands,
 * tag parameters and button messages. A front end first gets a folder from FindPluginFolder and
 * starts a HostSession on it; after that it can open the UV view, insert the seam tag and press
 * the tag's buttons. Settings travel through the tag's data container under the parameter IDs
 * below, and results come back the same way. Each change or press is followed by ProcessEvents,
 * except that FinishSeamTag without unwrap only sets a switch.
 */
#include "apps/cli/frontend.h"

#include <filesystem>
#include <system_error>

#include "apps/cli/drivertools.h"
#include "host/core/datacontainer.h"
#include "host/editor/editor.h"
#include "host/gui/dialog.h"
#include "host/gui/windows.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/uv/relax.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// Seam tag parameters.
constexpr Int32 kTagRelaxEnabled = 2011;
constexpr Int32 kTagUnwrapButton = 2012;
constexpr Int32 kTagRelaxMethod = 2031;
constexpr Int32 kTagStretchToFit = 2043;
constexpr Int32 kTagEqualizeIslands = 2044;
constexpr Int32 kTagIslandSpacing = 2045;
constexpr Int32 kTagSuggestSeams = 2050;
constexpr Int32 kTagSuggestComplete = 2051;
constexpr Int32 kTagMaxDistortion = 2052;
constexpr Int32 kTagSymmetry = 2053;
// Holds a container of its own: one true entry per edge, with the edge index as its ID.
constexpr Int32 kTagNeverCut = 2054;
// Holds a container of its own; PressSuggestSeams reads its entries 1 to 4.
constexpr Int32 kTagSuggestResult = 2055;

}  // namespace

// The reason is the system's message when the link cannot be read, and a fixed text when its
// target is not absolute.
std::string OwnExecutable(std::string* why) {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec || !self.is_absolute()) {
    if (why != nullptr) *why = ec ? ec.message() : "not an absolute path";
    return {};
  }
  return self.string();
}

// For /opt/x/bin/tool this gives /opt/x/bin/plugins, /opt/x/plugins and
// /opt/x/lib/plenvora/plugins. Normalizing removes the ".." as text, without looking at the disk.
std::vector<std::string> PluginFolderCandidates(const std::string& executable) {
  if (!fs::path(executable).is_absolute()) return {};
  const fs::path dir = fs::path(executable).parent_path();
  return {(dir / "plugins").lexically_normal().string(), (dir / ".." / "plugins").lexically_normal().string(),
          (dir / ".." / "lib" / "plenvora" / "plugins").lexically_normal().string()};
}

Outcome FindPluginFolder(const std::string& folder, const std::string& executable, std::string& found) {
  std::error_code ec;
  if (!folder.empty()) {
    // A folder named by the caller only has to exist. It is not searched for modules here and
    // never falls back to the candidates; what it lacks shows up in HostSession::Start.
    if (!fs::is_directory(folder, ec)) return Outcome::Fail("plug-in folder " + folder + ": missing");
    found = folder;
    return {};
  }
  const std::vector<std::string> candidates = PluginFolderCandidates(executable);
  if (candidates.empty()) {
    return Outcome::Fail("this program's own folder is unknown (/proc/self/exe cannot be read), so the plug-in "
                         "folder beside it cannot be found; name it with --plugins DIR");
  }
  for (const std::string& candidate : candidates) {
    std::vector<host::PluginModuleInfo> modules;
    // A candidate that exists but holds no module is passed over, so an empty plugins folder
    // beside the program does not hide a filled one further down the list.
    if (host::PluginLoader::FindModules(candidate, modules, nullptr) && !modules.empty()) {
      found = candidate;
      return {};
    }
  }
  std::string looked;
  for (const std::string& candidate : candidates) looked += (looked.empty() ? "" : ", ") + candidate;
  return Outcome::Fail("no plug-in folder with a module found; looked in " + looked + " (--plugins DIR names one)");
}

// Defined here and not in the header because the unique_ptr members hold types that are only
// declared there, and destroying them needs the full types.
HostSession::HostSession() = default;

// The bridge goes first since it was built on the application and the windows, and the editor goes
// before the application it was built on. End must run while app_ still exists; loader_ itself is
// destroyed after this body, as the first member.
HostSession::~HostSession() {
  bridge_.reset();
  editor_.reset();
  windows_.reset();
  loader_.End();
  app_.reset();
}

// The four host objects are made before LoadFolder, so they exist when the modules load. A failed
// Start leaves them in place for the destructor to take down.
Outcome HostSession::Start(const std::string& folder, std::span<const RequiredPlugin> required) {
  app_ = std::make_unique<host::Application>();
  windows_ = std::make_unique<host::WindowHost>();
  editor_ = std::make_unique<host::Editor>(*app_);
  bridge_ = std::make_unique<host::CoreMessageBridge>(*app_, *windows_);
  // Relies on LoadFolder leaving at least one error behind whenever it returns false.
  if (!loader_.LoadFolder(folder)) return Outcome::Fail("plug-in folder " + loader_.GetErrors().back());
  std::string problems;
  // Modules that failed to load do not stop the start by themselves. Their errors are kept to
  // explain a required registration that turns out to be missing.
  for (const std::string& line : loader_.GetErrors()) problems += "; " + line;
  for (const RequiredPlugin& plugin : required) {
    if (host::FindPlugin(plugin.id, plugin.kind) == nullptr) {
      return Outcome::Fail("plug-in folder " + folder + ": no module registered the " + plugin.what + " (" +
                           std::to_string(plugin.id) + ")" + problems);
    }
  }
  return {};
}

Outcome OpenUvView(HostSession& session, host::GeDialog*& dialog) {
  if (!session.App().ExecuteCommand(kUvViewCommandId)) return Outcome::Fail("the plug-in's UV view did not open");
  for (host::GeDialog* open : session.Windows().GetOpenDialogs()) {
    const auto placement = session.Windows().GetPlacement(*open);
    // Other dialogs may be open too, so the window is recognized by the command ID in its
    // placement. dialog is set only once its drawing area has been found.
    if (!placement || placement->pluginId != kUvViewCommandId) continue;
    if (FindUserArea(open->GetLayout()) == nullptr) return Outcome::Fail("the plug-in's UV view window has no drawing area");
    dialog = open;
    return {};
  }
  return Outcome::Fail("the plug-in's UV view opened no window");
}

// A fresh SeamTagSettings supplies the fallback for each entry, so the defaults are written down
// only in the struct.
SeamTagSettings ReadSeamTagSettings(const host::DataContainer& c) {
  SeamTagSettings s;
  s.relax = c.GetBool(kTagRelaxEnabled, s.relax);
  s.relaxMethod = c.GetInt32(kTagRelaxMethod, s.relaxMethod);
  s.spacing = c.GetFloat(kTagIslandSpacing, s.spacing);
  s.equalize = c.GetBool(kTagEqualizeIslands, s.equalize);
  s.stretchToFit = c.GetBool(kTagStretchToFit, s.stretchToFit);
  return s;
}

void WriteSeamTagSettings(const SeamTagSettings& s, host::DataContainer& c) {
  c.SetBool(kTagRelaxEnabled, s.relax);
  c.SetInt32(kTagRelaxMethod, s.relaxMethod);
  c.SetFloat(kTagIslandSpacing, s.spacing);
  c.SetBool(kTagEqualizeIslands, s.equalize);
  c.SetBool(kTagStretchToFit, s.stretchToFit);
}

Outcome InsertSeamTag(host::Application& app, host::Document& doc, host::PolygonObject& obj,
                      const SeamTagSettings& settings, const std::string& plugin, const std::string& mesh,
                      host::BaseTag*& tag) {
  std::unique_ptr<host::BaseTag> newTag = host::AllocTag(kSeamTagId);
  if (newTag == nullptr || newTag->GetNodeData() == nullptr) return Outcome::Fail(plugin + ": the seam tag cannot be made");
  WriteSeamTagSettings(settings, newTag->GetDataInstance());
  // Overrides the relax value written just above; FinishSeamTag puts the wanted one in later.
  newTag->GetDataInstance().SetBool(kTagRelaxEnabled, false);
  host::BaseTag* inserted = doc.InsertTag(&obj, std::move(newTag));
  if (inserted == nullptr) return Outcome::Fail(mesh + ": the host refused the seam tag");
  app.ProcessEvents();
  tag = inserted;
  return {};
}

// Sets the switch without running the event loop. When unwrap is false, the new value is seen at
// the next update that the caller triggers.
void FinishSeamTag(host::Application& app, host::BaseTag& tag, bool relax, bool unwrap) {
  tag.GetDataInstance().SetBool(kTagRelaxEnabled, relax);
  if (unwrap) PressUnwrap(app, tag);
}

void PressUnwrap(host::Application& app, host::BaseTag& tag) {
  // The button relaxes every island, one host call each: the host flattens them all side by side
  // on the first call.
  const host::RelaxAheadScope ahead;
  host::DescriptionCommandData button;
  button.id = host::DescId(kTagUnwrapButton);
  tag.Message(host::kMsgDescriptionCommand, &button);
  app.ProcessEvents();
}

// Hands over the settings, sends the button message, runs the events, and only then reads the
// result container.
SuggestSeamSummary PressSuggestSeams(host::Application& app, host::BaseTag& tag, const SuggestSeamSettings& settings) {
  host::DataContainer& data = tag.GetDataInstance();
  data.SetBool(kTagSuggestComplete, settings.complete);
  data.SetFloat(kTagMaxDistortion, settings.maxDistortion);
  data.SetInt32(kTagSymmetry, settings.symmetry);
  // Built afresh and put in place of the old container, so edges barred by an earlier press do not
  // linger.
  host::DataContainer neverCut;
  for (Int32 edge : settings.neverCut.GetIndices()) neverCut.SetBool(edge, true);
  data.SetContainer(kTagNeverCut, std::move(neverCut));
  host::DescriptionCommandData button;
  button.id = host::DescId(kTagSuggestSeams);
  tag.Message(host::kMsgDescriptionCommand, &button);
  app.ProcessEvents();
  SuggestSeamSummary summary;
  // Without a result container the summary keeps its defaults: no charts and a worst distortion of
  // 1.
  if (const host::DataContainer* result = tag.GetDataInstance().GetContainer(kTagSuggestResult)) {
    summary.charts = result->GetInt32(1);
    summary.notDisc = result->GetInt32(2);
    summary.overBound = result->GetInt32(3);
    summary.worstDistortion = result->GetFloat(4, 1.0);
  }
  return summary;
}

}  // namespace cli
