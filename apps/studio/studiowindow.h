// The studio's panels in Dear ImGui: the menu, the viewport showing the editor view, the UV view
// window, the tool, tag and display settings, the status line, the help panel and the file
// dialogs. Input over the viewport goes to the session as cursor moves, clicks and camera moves.
// Needs a current ImGui frame and GL context.
#pragma once

#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "apps/studio/files.h"
#include "apps/studio/gltexture.h"
#include "apps/studio/session.h"

namespace studio {

class GlViewBackend;

class StudioWindow {
 public:
  // settings are read at once and kept up to date; settingsPath "" writes them nowhere.
  StudioWindow(Session& session, StudioSettings settings, std::string settingsPath);
  StudioWindow(const StudioWindow&) = delete;
  StudioWindow& operator=(const StudioWindow&) = delete;
  // Waits for work still running.
  virtual ~StudioWindow();

  // The editor view draws through this GL back end (nullptr: its own image, shown as a texture).
  void SetGlView(GlViewBackend* backend) { glView_ = backend; }
  const GlViewBackend* GetGlView() const { return glView_; }

  // Builds this frame's panels over the whole display.
  void Frame();
  // Whether quitting was chosen and nothing unsaved stands in the way.
  bool WantsToQuit() const { return quit_; }
  // Work waits for the next frame (a popup to open): the loop must not sleep until the next event.
  bool WantsAnotherFrame() const {
    return openRequested_ || saveAsRequested_ || replaceRequested_ || unsavedRequested_ || framesToSettle_ > 0;
  }

  // Long work (a seam click, Unwrap, Suggest seams, undo, redo, opening a file) runs on a thread of
  // its own while the window goes on drawing: the last pictures of the view and the UV window, and
  // over them the work's phase, its pieces done and the time it has taken. Nothing but that thread
  // touches the document meanwhile; input waits, Quit and the close button take effect after it.
  bool IsBusy() const { return worker_.joinable(); }
  // Frames drawn while work ran, since the start.
  Int64 GetBusyFrames() const { return busyFrames_; }
  // A click at (x, y) view pixels done as the viewport does it: on the worker.
  void StartClick(Float x, Float y, Int32 qualifiers);

  // Opens a mesh or a primitive; a failure shows in the window and goes to stderr.
  bool Open(const OpenRequest& request);
  bool OpenPrimitive(cli::PrimitiveKind kind);

  // The viewport's input, as the panel hands it on: the cursor at (x, y) view pixels with the
  // host::kQualifier... keys held, and a left click there (done at once, on this thread).
  void ViewportCursor(Float x, Float y, Int32 qualifiers);
  void ViewportClick(Float x, Float y, Int32 qualifiers);

  // Off: the viewport ignores the real mouse (a scripted run drives it through the calls above).
  void SetViewportInput(bool enabled) { viewportInput_ = enabled; }

  // Menu actions that keyboard shortcuts, the window's close button and dropped files reach too.
  // Those that would drop the open mesh ask first when it has unsaved changes.
  void Undo();
  void Redo();
  void RequestQuit();
  void RequestOpen();
  void RequestOpenFile(const std::string& path);
  void RequestSave();
  void RequestSaveAs();
  void FrameObject();
  void SetMode(Int32 mode);
  void ToggleWireframe();
  void NextSurface();
  void ToggleHelp() { settings_.showHelp = !settings_.showHelp; }

  // One line in the window's status area and on stderr.
  void ShowError(const std::string& message);
  const std::string& GetError() const { return error_; }
  const std::string& GetStatus() const { return status_; }
  // Where the last frame showed the editor view and the UV view window, in display pixels.
  ImVec2 GetViewOrigin() const { return viewOrigin_; }
  ImVec2 GetUvOrigin() const { return uvOrigin_; }

  // The settings as they are now (also written to the settings file, when there is one).
  const StudioSettings& GetSettings();
  void WriteSettings();

 private:
  enum class Action { kNone, kQuit, kOpenDialog, kOpenFile, kNewPrimitive };

  void RequestAction(Action action);
  void Perform(Action action);
  void MenuBar(float& height);
  void OpenPopup();
  void SaveAsPopup();
  void ReplacePopup();
  void UnsavedPopup();
  bool BrowserList(FolderBrowser& browser, std::string& name, bool& activated);
  void SettingsPanel();
  void ViewportPanel();
  void UvPanel();
  void StatusBar(float y, float height);
  void HelpPanel();
  // Runs work on the worker; after runs on this thread once it has finished, with its time.
  void StartWork(std::string what, std::function<void()> work, std::function<void(double seconds)> after);
  void FinishWork();
  void BusyFrame();
  std::string ClickStatus(Int32 seamsBefore, double seconds) const;
  void StartOpen(const OpenRequest& request, bool fromDialog);
  void AfterOpen(const OpenRequest& request, const Outcome& outcome, double seconds);
  float StatusHeight(float width) const;
  // Writes the mesh to path; afterwards continues a waiting action.
  void WriteTo(const std::string& path);
  void SaveTo(const std::string& path);
  void Report(const Outcome& outcome, const std::string& done);
  void ApplySettings();

  Session& session_;
  StudioSettings settings_;
  std::string settingsPath_;
  GlViewBackend* glView_ = nullptr;
  GlTexture viewTexture_;
  GlTexture uvTexture_;
  Int64 viewDrawn_ = -1;  // the view draw count viewTexture_ shows
  Int64 uvShown_ = -1;    // the UV version uvTexture_ shows
  bool uvPressed_ = false;  // the left button went down over the UV window
  bool uvHovered_ = false;
  ImVec2 viewOrigin_;
  ImVec2 uvOrigin_;
  bool viewportInput_ = true;
  bool cursorInView_ = false;
  float lastX_ = -1.0f;
  float lastY_ = -1.0f;
  Int32 lastQualifiers_ = 0;
  int framesToSettle_ = 0;

  // The work on the worker thread: what it is, what follows it, whether it has finished and what
  // it threw.
  std::thread worker_;
  std::atomic<bool> workDone_{false};
  std::string workWhat_;
  std::function<void(double)> workAfter_;
  std::string workError_;
  std::chrono::steady_clock::time_point workStart_;
  bool quitAfterWork_ = false;
  Int64 busyFrames_ = 0;

  Action pendingAction_ = Action::kNone;
  OpenRequest pendingOpen_;
  cli::PrimitiveKind pendingKind_ = cli::PrimitiveKind::kTorus;
  bool unsavedRequested_ = false;
  bool continueAfterSave_ = false;

  bool openRequested_ = false;
  bool saveAsRequested_ = false;
  bool replaceRequested_ = false;
  FolderBrowser openBrowser_{{".obj"}};
  FolderBrowser saveBrowser_{{".obj"}};
  std::string openName_;
  std::string seamPath_;
  bool seamsFromUv_ = false;
  std::string saveName_;
  std::string savePath_;       // where Save writes: the opened file or the last Save As
  std::string confirmedPath_;  // the file the user agreed to replace
  std::string replacePath_;    // the file the replace prompt asks about
  std::string dialogError_;
  bool keepDialogError_ = false;  // the open dialog comes back with the error of the last try
  std::string error_;
  std::string status_;
  bool quit_ = false;
  double suggestDistortion_ = 1.1;  // the Suggest seams action's distortion bound
  bool suggestKeep_ = false;         // the action adds to the seams there are
};

}  // namespace studio
