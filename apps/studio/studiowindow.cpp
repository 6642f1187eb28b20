/*
 * Draws the studio's window with ImGui and turns menus, dialogs, pointer input and options into
 * calls on one Session. Frame runs once per frame: it lays out the panels, then runs the dialogs,
 * which are asked for through flags the popup methods take up and clear. Slow edits go through
 * StartWork to a worker thread; a frame that finds it running shows BusyFrame, and the first one
 * after it ends calls FinishWork, which joins it and runs the follow-up. Actions that could lose
 * changes pass RequestAction and may wait in pendingAction_ until Perform. Saving goes from
 * SaveTo, perhaps through dialogs, to WriteTo.
 */
#include "apps/studio/studiowindow.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "apps/studio/glbackend.h"
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include "host/core/progress.h"
#include "host/editor/editor.h"
#include "host/scene/document.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Fixed width of the left panel in pixels; Frame splits what remains between the viewport and the
// UV panel.
constexpr float kSettingsWidth = 330.0f;
constexpr float kTurnPerPixel = 0.01f;  // radians of orbit per pixel dragged
constexpr float kZoomPerNotch = 0.88f;  // distance factor per wheel notch towards the object
// Panels are placed anew each frame, so moving, resizing and remembered positions are switched
// off. NoBringToFrontOnFocus keeps a clicked panel from covering the floating help window.
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings;
const ImVec4 kErrorColour(1.0f, 0.45f, 0.45f, 1.0f);

// Packs the held modifiers into the host's bit mask. Shift and Ctrl together give both bits; other
// modifiers are dropped.
Int32 Qualifiers(const ImGuiIO& io) {
  return (io.KeyShift ? host::kQualifierShift : 0) | (io.KeyCtrl ? host::kQualifierCtrl : 0);
}

// Applies to the next ImGui::Begin, so it must come directly before it. Sizes are raised to at
// least 1 because ImGui takes a size of 0 as a request to fit the window to its contents.
void PlacePanel(float x, float y, float width, float height) {
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)), ImGuiCond_Always);
}

void Heading(const char* title) {
  ImGui::Spacing();
  ImGui::TextDisabled("%s", title);
  ImGui::Separator();
}

// The order here is the order of the File > New menu.
constexpr cli::PrimitiveKind kPrimitives[] = {cli::PrimitiveKind::kPlane, cli::PrimitiveKind::kCube,
                                              cli::PrimitiveKind::kSphere, cli::PrimitiveKind::kCylinder,
                                              cli::PrimitiveKind::kTorus};

// Indexed by the integer value of host::MeshSurface, so the order must match that enum. The count
// of three is also built into the clamp in ApplySettings, the modulo in NextSurface and the loop
// in MenuBar.
const char* const kSurfaceNames[] = {"Shaded", "Checker", "Stretch"};

// The controls, as the help panel lists them.
constexpr const char* kControls[][2] = {
    {"Left click", "seam tool: mark or clear the loop (the edge with Shift)"},
    {"Right drag", "orbit"},
    {"Middle drag", "pan"},
    {"Wheel", "zoom to the cursor"},
    {"F", "frame the object"},
    {"1 / 2 / 3", "points / edges / polygons mode"},
    {"W", "wireframe on or off"},
    {"T", "surface: shaded, checker, stretch"},
    {"Over the UV view", "wheel zooms to the cursor, middle drag pans, middle double-click shows it whole"},
    {"F1 or H", "this help"},
    {"Ctrl+Z / Ctrl+Y", "undo / redo"},
    {"Ctrl+O / Ctrl+S", "open / save (Ctrl+Shift+S: save as)"},
    {"Ctrl+Q", "quit"},
};

// Dialogs open in the middle of the window.
void CentreNextPopup() {
  // The pivot of 0.5, 0.5 puts the popup's middle, not its corner, on the centre. The position is
  // set just when the popup appears, so the user can drag it away afterwards.
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(0.5f * display.x, 0.5f * display.y), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

// Two decimals are enough for the status line: 1.234 becomes "1.23 s". snprintf cuts off what does
// not fit in the buffer.
std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f s", s);
  return text;
}

}  // namespace

// Pushes the loaded settings into the session before anything is drawn, then points both file
// browsers at a starting folder.
StudioWindow::StudioWindow(Session& session, StudioSettings settings, std::string settingsPath)
    : session_(session), settings_(std::move(settings)), settingsPath_(std::move(settingsPath)) {
  ApplySettings();
  std::string error;
  const std::string start = settings_.lastFolder.empty() ? fs::current_path().string() : settings_.lastFolder;
  // The remembered folder may have been removed since the last run; the current directory then
  // takes its place, and the save browser follows whichever was opened.
  if (!openBrowser_.Open(start)) openBrowser_.Open(fs::current_path().string(), &error);
  saveBrowser_.Open(openBrowser_.GetFolder());
}

// Copies the stored settings into the session. Each option group is read, changed and written back
// whole, so fields that are not stored here, such as symmetry or spacing, keep the values the
// session already has.
void StudioWindow::ApplySettings() {
  host::DisplayOptions display = session_.GetDisplayOptions();
  display.wireframe = settings_.wireframe;
  // The stored number is cast to an enum, so it is clamped first: a 7 becomes 2 and a -1 becomes
  // 0.
  display.surface = static_cast<host::MeshSurface>(std::clamp(settings_.surface, 0, 2));
  session_.SetDisplayOptions(display);
  ToolSettings tool = session_.GetToolSettings();
  tool.selectionMode = settings_.selectionMode;
  tool.modifierKey = settings_.modifierKey;
  tool.searchRadius = settings_.searchRadius;
  tool.showSearchRadius = settings_.showSearchRadius;
  session_.SetToolSettings(tool);
  TagSettings tag = session_.GetTagSettings();
  tag.relax = settings_.relax;
  tag.relaxMethod = settings_.relaxMethod;
  session_.SetTagSettings(tag);
}

// The reverse of ApplySettings: pulls the current options out of the session into settings_ before
// returning it. The two must list the same fields, or an option would be saved and not restored,
// or the other way round. The help flag and the recent files are not fetched, as they are edited
// in settings_ directly.
const StudioSettings& StudioWindow::GetSettings() {
  const host::DisplayOptions display = session_.GetDisplayOptions();
  settings_.wireframe = display.wireframe;
  settings_.surface = static_cast<Int32>(display.surface);
  const ToolSettings tool = session_.GetToolSettings();
  settings_.selectionMode = tool.selectionMode;
  settings_.modifierKey = tool.modifierKey;
  settings_.searchRadius = tool.searchRadius;
  settings_.showSearchRadius = tool.showSearchRadius;
  const TagSettings tag = session_.GetTagSettings();
  settings_.relax = tag.relax;
  settings_.relaxMethod = tag.relaxMethod;
  settings_.lastFolder = openBrowser_.GetFolder();
  return settings_;
}

void StudioWindow::WriteSettings() {
  // An empty path means the settings are not kept on disk.
  if (settingsPath_.empty()) return;
  // A failed write is shown but does not stop the caller: quitting goes on regardless.
  if (Outcome saved = SaveSettings(settingsPath_, GetSettings()); !saved.Ok()) ShowError(saved.message);
}

// The status bar shows error_ in place of status_ for as long as it is not empty, so the message
// stays until a later success or finished job clears it.
void StudioWindow::ShowError(const std::string& message) {
  error_ = message;
  std::cerr << "plenvora-studio: " << message << '\n';
}

// Success clears an older error, which would otherwise hide the new status text. On failure
// status_ keeps its old text behind the error.
void StudioWindow::Report(const Outcome& outcome, const std::string& done) {
  if (outcome.Ok()) {
    error_.clear();
    status_ = done;
  } else {
    ShowError(outcome.message);
  }
}

// Opens on the calling thread and returns when the mesh is loaded or has failed; StartOpen is the
// counterpart that keeps the window drawing meanwhile.
bool StudioWindow::Open(const OpenRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  const Outcome outcome = session_.Open(request);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  AfterOpen(request, outcome, took);
  return outcome.Ok();
}

// Opens on the worker thread. The request is captured by value because callers may pass a
// temporary, and the outcome lives in a shared_ptr because the job writes it and the follow-up
// reads it after the first lambda has ended.
void StudioWindow::StartOpen(const OpenRequest& request, bool fromDialog) {
  auto outcome = std::make_shared<Outcome>();
  StartWork("Opening " + request.mesh, [this, request, outcome] { *outcome = session_.Open(request); },
            [this, request, outcome, fromDialog](double seconds) {
              // Runs on the window's thread after the join, so session and window state can be
              // touched here without a lock.
              AfterOpen(request, *outcome, seconds);
              // Just a failure that began in the dialog brings the dialog back; one from the
              // recent files list is left to the status line.
              if (!outcome->Ok() && fromDialog) {
                dialogError_ = outcome->message;  // the dialog again, with what went wrong
                openRequested_ = true;
                // OpenPopup clears dialogError_ when it takes up a request; this flag makes it
                // keep the text once.
                keepDialogError_ = true;
              }
            });
}

// Shared end of Open and StartOpen: reports the result and, on success, makes the opened file the
// target of later saves. A failed open leaves the save path, recent files and browsers as they
// were.
void StudioWindow::AfterOpen(const OpenRequest& request, const Outcome& outcome, double took) {
  Report(outcome, "opened " + request.mesh + " (" + std::to_string(session_.GetPolygonCount()) + " polygons, " +
                      Seconds(took) + ")");
  if (outcome.Ok()) {
    savePath_ = request.mesh;
    confirmedPath_.clear();  // replacing the file just opened is asked for first
    AddRecentFile(settings_.recentFiles, request.mesh);
    // Made absolute first, because a bare name such as "part.obj" has an empty parent path and
    // would give the browsers no folder.
    const std::string folder = fs::absolute(request.mesh).parent_path().string();
    openBrowser_.Open(folder);
    saveBrowser_.Open(folder);
    saveName_ = fs::path(request.mesh).filename().string();
    WriteSettings();
  }
}

// Makes the primitive on the calling thread, without the worker. The new mesh has no file behind
// it, so the save path is emptied and the Save as dialog is given a name to start from, the kind's
// name plus ".obj".
bool StudioWindow::OpenPrimitive(cli::PrimitiveKind kind) {
  const Outcome outcome = session_.OpenPrimitive(kind, cli::PrimitiveOptions{});
  Report(outcome, std::string("made a ") + cli::PrimitiveKindName(kind));
  if (outcome.Ok()) {
    savePath_.clear();
    confirmedPath_.clear();
    saveName_ = std::string(cli::PrimitiveKindName(kind)) + ".obj";
  }
  return outcome.Ok();
}

void StudioWindow::ViewportCursor(Float x, Float y, Int32 qualifiers) { session_.MoveCursor(x, y, qualifiers); }

// Tells what a click did from the seam counts before and after it. From 10 to 14 gives "marked 4
// seam edges", from 14 to 13 "cleared 1 seam edge"; equal counts are reported as no edge hit. The
// click must have finished before this is called.
std::string StudioWindow::ClickStatus(Int32 seamsBefore, double seconds) const {
  const Int32 seams = session_.GetSeamEdgeCount();
  if (seams == seamsBefore) return "no edge under the cursor";
  const Int32 change = seams - seamsBefore;
  return (change > 0 ? "marked " : "cleared ") + std::to_string(std::abs(change)) + " seam edge" +
         (std::abs(change) == 1 ? "" : "s") + ": " + std::to_string(session_.GetIslandCount()) + " islands (" +
         Seconds(seconds) + ")";
}

// Does the click on the calling thread and returns with the status set; StartClick does the same
// steps on the worker.
void StudioWindow::ViewportClick(Float x, Float y, Int32 qualifiers) {
  const Int32 seamsBefore = session_.GetSeamEdgeCount();
  const auto start = std::chrono::steady_clock::now();
  session_.Click(x, y, qualifiers);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  error_.clear();
  status_ = ClickStatus(seamsBefore, took);
  // The next cursor update shows what a click at the same place would do now.
  session_.MoveCursor(x, y, qualifiers);
}

// Left click from the viewport. The seam count is taken before the worker starts, since the
// follow-up needs the old value to work out the change.
void StudioWindow::StartClick(Float x, Float y, Int32 qualifiers) {
  const Int32 seamsBefore = session_.GetSeamEdgeCount();
  StartWork("Updating seams, islands and UVs", [this, x, y, qualifiers] {
    session_.Click(x, y, qualifiers);
    session_.GetSeamEdgeCount();  // counted here, not on the next frame
    // The next cursor update shows what a click at the same place would do now.
    host::SetProgressPhase("updating the preview");
    session_.MoveCursor(x, y, qualifiers);
  }, [this, seamsBefore](double seconds) { status_ = ClickStatus(seamsBefore, seconds); });
}

StudioWindow::~StudioWindow() {
  // Destroying a thread that is still joinable ends the program, and the job uses this object and
  // its session. A running job is therefore waited for to its end; its follow-up is not run.
  if (worker_.joinable()) worker_.join();
}

// Runs work on the worker thread and keeps after for FinishWork to call with the elapsed seconds.
// One job runs at a time: a request made during another is dropped, not queued, and its after is
// never called. work must not touch ImGui or the GL context, which belong to the window's thread.
void StudioWindow::StartWork(std::string what, std::function<void()> work, std::function<void(double)> after) {
  if (IsBusy()) return;
  workWhat_ = std::move(what);
  workAfter_ = std::move(after);
  workError_.clear();
  // Reset before the thread starts. Done later, it could wipe out the signal of a job that had
  // already finished, and the window would stay busy for good.
  workDone_.store(false);
  workStart_ = std::chrono::steady_clock::now();
  host::ResetProgress();
  // Whatever the edit asks to be drawn waits for this thread, which has the GL context.
  session_.HoldDrawing(true);
  // The job is moved into the thread's own lambda, so it outlives this call.
  worker_ = std::thread([this, work = std::move(work)] {
    // An exception leaving a thread function would end the program, so it becomes text that
    // FinishWork shows. bad_alloc is caught ahead of its base class to get its own wording.
    try {
      work();
    } catch (const std::bad_alloc&) {
      workError_ = "out of memory: " + workWhat_ + " stopped";
    } catch (const std::exception& e) {
      workError_ = "internal error: " + workWhat_ + " stopped: " + e.what();
    }
    // Set after the job and its error text are finished, because Frame takes it as leave to call
    // FinishWork and use the session again.
    workDone_.store(true);
    glfwPostEmptyEvent();  // the frame loop may be waiting for input
  });
}

// Second half of StartWork, called by Frame on the window's thread once workDone_ is set. The
// order matters: join, release drawing, then run the follow-up, which reads the session.
void StudioWindow::FinishWork() {
  worker_.join();
  session_.HoldDrawing(false);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - workStart_).count();
  // Cleared ahead of the follow-up, so that an error the follow-up reports is not wiped out.
  error_.clear();
  // Moved to a local before the call, so the member is already empty while the callback runs and
  // no captured state lingers after it.
  std::function<void(double)> after = std::move(workAfter_);
  workAfter_ = nullptr;
  if (after) after(seconds);
  // Comes last so that an exception from the job overrides whatever the follow-up put in the
  // status line.
  if (!workError_.empty()) ShowError(workError_);
  // Frame has already counted down for this frame, so two more remain after it.
  framesToSettle_ = 2;
  if (quitAfterWork_) {
    // Reset before asking, because the unsaved changes dialog may still cancel the quit; a flag
    // left on would bring the quit back after the next job.
    quitAfterWork_ = false;
    RequestQuit();
  }
}

// Stands in for the whole window while a job runs. It uses the textures and origins kept from
// earlier frames, the job's name and the progress counters, and makes no call on session_.
void StudioWindow::BusyFrame() {
  ++busyFrames_;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The last pictures where they were; nothing of the document is read while the worker has it.
  ImDrawList* back = ImGui::GetBackgroundDrawList();
  back->AddRectFilled(ImVec2(0.0f, 0.0f), display, ImGui::GetColorU32(ImGuiCol_WindowBg));
  // A texture id of 0 means the GL view has nothing drawn yet; the picture uploaded from memory is
  // tried instead.
  if (glView_ != nullptr && glView_->GetTexture() != 0) {
    back->AddImage(reinterpret_cast<void*>(static_cast<std::uintptr_t>(glView_->GetTexture())), viewOrigin_,
                   ImVec2(viewOrigin_.x + static_cast<float>(glView_->GetWidth()),
                          viewOrigin_.y + static_cast<float>(glView_->GetHeight())),
                   ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
  } else if (!viewTexture_.IsEmpty()) {
    back->AddImage(viewTexture_.GetImGuiId(), viewOrigin_,
                   ImVec2(viewOrigin_.x + static_cast<float>(viewTexture_.GetWidth()),
                          viewOrigin_.y + static_cast<float>(viewTexture_.GetHeight())));
  }
  if (!uvTexture_.IsEmpty()) {
    back->AddImage(uvTexture_.GetImGuiId(), uvOrigin_,
                   ImVec2(uvOrigin_.x + static_cast<float>(uvTexture_.GetWidth()),
                          uvOrigin_.y + static_cast<float>(uvTexture_.GetHeight())));
  }
  // Black at 90 of 255, about 35 percent, dims the old pictures so they do not look ready for
  // input.
  back->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, 90));

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - workStart_).count();
  const host::Progress progress = host::GetProgress();
  // No phase is set until the job names one.
  const std::string phase = progress.phase != nullptr ? progress.phase : "starting";
  ImGui::SetNextWindowPos(ImVec2(0.5f * display.x, 0.5f * display.y), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A height of 0 lets the window fit its contents; the width is fixed so it does not jump as the
  // phase text changes.
  ImGui::SetNextWindowSize(ImVec2(420.0f, 0.0f), ImGuiCond_Always);
  constexpr ImGuiWindowFlags kBusyFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
                                          ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoTitleBar;
  if (ImGui::Begin("Working", nullptr, kBusyFlags)) {
    ImGui::TextUnformatted(workWhat_.c_str());
    ImGui::Separator();
    ImGui::Text("%s", phase.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x, height = ImGui::GetFrameHeight();
    // A total of 0 means the job has given no count, and dividing by it must be avoided.
    if (progress.total > 0) {
      // The pieces done, and the share of those under way: one large piece moves the bar as well.
      const double share = std::clamp((static_cast<double>(progress.done) + progress.partial) /
                                          static_cast<double>(progress.total), 0.0, 1.0);
      // A single piece would read "0 of 1" until the very end, so it is worded as the piece under
      // way.
      const std::string count = progress.total == 1 ? std::string("piece 1 of 1")
                                                     : std::to_string(progress.done) + " of " +
                                                           std::to_string(progress.total) + " pieces";
      // The cast cuts off the fraction: with 2 of 4 pieces done and 0.5 under way the share is
      // 0.625 and the text "2 of 4 pieces: 62 %". 100 therefore appears just when the share is
      // full.
      const std::string pieces = count + ": " + std::to_string(static_cast<int>(100.0 * share)) + " %";
      ImGui::ProgressBar(static_cast<float>(share), ImVec2(width, 0.0f), pieces.c_str());
    } else {
      // No count to show: a block runs to and fro, so the window is seen to be alive.
      ImDrawList* draw = ImGui::GetWindowDrawList();
      draw->AddRectFilled(at, ImVec2(at.x + width, at.y + height), ImGui::GetColorU32(ImGuiCol_FrameBg));
      // A triangle wave with a period of two seconds: at 2.5 s phaseOf is 0.5 and t is 0.5 going
      // right, at 3.5 s phaseOf is 1.5 and t is 0.5 going back. With a width of 400 the block is
      // 100 wide and starts 150 from the left at both moments.
      const float phaseOf = static_cast<float>(std::fmod(seconds, 2.0));
      const float t = phaseOf < 1.0f ? phaseOf : 2.0f - phaseOf;
      const float block = 0.25f * width;
      const float left = at.x + t * (width - block);
      draw->AddRectFilled(ImVec2(left, at.y), ImVec2(left + block, at.y + height), ImGui::GetColorU32(ImGuiCol_PlotHistogram));
      // Drawing into the draw list takes no room in the layout; the dummy item does, so the time
      // is printed below the bar.
      ImGui::Dummy(ImVec2(width, height));
    }
    ImGui::Text("%s", Seconds(seconds).c_str());
    if (quitAfterWork_) ImGui::TextDisabled("Quitting when this is done.");
  }
  // ImGui needs End after Begin even when Begin returned false.
  ImGui::End();
  // The status line says what is going on, as any other line would.
  const std::string line = "working: " + workWhat_ + " - " + phase + " (" + Seconds(seconds) + ")";
  const float statusHeight = ImGui::GetFrameHeightWithSpacing();
  PlacePanel(0.0f, display.y - statusHeight, display.x, statusHeight);
  // The same window name as in StatusBar. The two do not meet in one frame, because Frame returns
  // right after BusyFrame.
  if (ImGui::Begin("Status", nullptr, kPanelFlags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar)) {
    ImGui::TextUnformatted(line.c_str());
  }
  ImGui::End();
}

// Gate for actions that replace the mesh or leave the studio. With unsaved changes the action is
// put aside and UnsavedPopup decides its fate; otherwise it runs at once. A second request made
// before that replaces the first.
void StudioWindow::RequestAction(Action action) {
  if (session_.IsModified() && action != Action::kNone) {
    pendingAction_ = action;
    unsavedRequested_ = true;
    return;
  }
  Perform(action);
}

// Carries out an action without asking about unsaved changes, so callers must have settled that.
// The file and the primitive kind come from pendingOpen_ and pendingKind_, which have to be set
// before the action is requested.
void StudioWindow::Perform(Action action) {
  switch (action) {
    case Action::kQuit:
      // Settings are written while the session still holds the options they are gathered from.
      WriteSettings();
      quit_ = true;
      break;
    case Action::kOpenDialog:
      openRequested_ = true;
      break;
    case Action::kOpenFile:
      // false: a failure is told in the status line and does not open the dialog.
      StartOpen(pendingOpen_, false);
      break;
    case Action::kNewPrimitive:
      OpenPrimitive(pendingKind_);
      break;
    case Action::kNone:
      break;
  }
}

void StudioWindow::RequestQuit() {
  // During a job the session belongs to the worker, so asking it about changes has to wait;
  // FinishWork repeats the request.
  if (IsBusy()) {
    quitAfterWork_ = true;
    return;
  }
  RequestAction(Action::kQuit);
}
void StudioWindow::RequestOpen() { RequestAction(Action::kOpenDialog); }
void StudioWindow::RequestOpenFile(const std::string& path) {
  // Filled in before the request, which may perform the action straight away or after the dialog.
  // No seam file is given and seams are not taken from texture coordinates.
  pendingOpen_ = {path, "", false};
  RequestAction(Action::kOpenFile);
}

void StudioWindow::RequestSave() {
  if (!session_.HasMesh()) return;
  // savePath_ is empty for a mesh made by OpenPrimitive; SaveTo sorts that out.
  SaveTo(savePath_);
}

void StudioWindow::RequestSaveAs() {
  if (session_.HasMesh()) saveAsRequested_ = true;
}

// Takes one step towards a save and may end in a dialog instead of a written file. The dialogs
// come back here or go to WriteTo. The flag passed on is true just when this exact path is the one
// already confirmed; an empty path never counts as confirmed.
void StudioWindow::SaveTo(const std::string& path) {
  switch (NextSaveStep(path, !path.empty() && path == confirmedPath_)) {
    case SaveStep::kChooseFile:
      saveAsRequested_ = true;
      break;
    case SaveStep::kConfirmReplace:
      replacePath_ = path;
      replaceRequested_ = true;
      break;
    case SaveStep::kWrite:
      WriteTo(path);
      break;
  }
}

// Writes the file and, on success, makes it the target of later saves and carries out the action
// that was waiting for the save.
void StudioWindow::WriteTo(const std::string& path) {
  const Outcome outcome = session_.SaveObj(path);
  Report(outcome, "saved " + path);
  if (!outcome.Ok()) {
    // A failed save must not go on to quit or open another mesh, as that would lose the changes
    // the user asked to keep.
    continueAfterSave_ = false;
    return;
  }
  savePath_ = path;
  confirmedPath_ = path;  // written by this studio: later saves go straight to it
  AddRecentFile(settings_.recentFiles, path);
  WriteSettings();
  if (continueAfterSave_) {
    // Flag and action are both cleared before Perform, so a later ordinary save does not repeat
    // the action.
    continueAfterSave_ = false;
    const Action next = pendingAction_;
    pendingAction_ = Action::kNone;
    Perform(next);
  }
}

// Undoes on the worker. IsBusy is tested first, so the session is not asked anything while a job
// has it. The result travels to the follow-up through the shared bool, as in StartOpen.
void StudioWindow::Undo() {
  if (IsBusy() || !session_.CanUndo()) return;
  auto done = std::make_shared<bool>(false);
  StartWork("Undoing", [this, done] {
    *done = session_.Undo();
    session_.GetSeamEdgeCount();
  }, [this, done](double seconds) {
    // When the session reports that nothing was undone, the status line keeps its text.
    if (*done) {
      status_ = "undone: " + std::to_string(session_.GetSeamEdgeCount()) + " seam edges, " +
                std::to_string(session_.GetIslandCount()) + " islands (" + Seconds(seconds) + ")";
    }
  });
}

// Mirror image of Undo; a change to one usually belongs in the other.
void StudioWindow::Redo() {
  if (IsBusy() || !session_.CanRedo()) return;
  auto done = std::make_shared<bool>(false);
  StartWork("Redoing", [this, done] {
    *done = session_.Redo();
    session_.GetSeamEdgeCount();
  }, [this, done](double seconds) {
    if (*done) {
      status_ = "redone: " + std::to_string(session_.GetSeamEdgeCount()) + " seam edges, " +
                std::to_string(session_.GetIslandCount()) + " islands (" + Seconds(seconds) + ")";
    }
  });
}

void StudioWindow::FrameObject() {
  session_.FrameObject();
  status_ = "framed the object";
}

void StudioWindow::SetMode(Int32 mode) {
  // The status changes just when the session reports success.
  if (session_.SetMode(mode)) {
    status_ = mode == host::kModePoints ? "points mode" : (mode == host::kModeEdges ? "edges mode" : "polygons mode");
  }
}

void StudioWindow::ToggleWireframe() {
  host::DisplayOptions display = session_.GetDisplayOptions();
  display.wireframe = !display.wireframe;
  session_.SetDisplayOptions(display);
  status_ = display.wireframe ? "wireframe on" : "wireframe off";
}

void StudioWindow::NextSurface() {
  host::DisplayOptions display = session_.GetDisplayOptions();
  // Steps through 0, 1, 2 and back: from 2, 3 % 3 gives 0.
  const int next = (static_cast<int>(display.surface) + 1) % 3;
  display.surface = static_cast<host::MeshSurface>(next);
  session_.SetDisplayOptions(display);
  status_ = std::string("surface: ") + kSurfaceNames[next];
}

// Works out how tall the status bar must be for its text, which Frame needs before it can place
// the panels above. It must pick the same text and wrapping as StatusBar. With a width of 1000 and
// a padding of 8 the text wraps at 984; two lines of 13 need 26 + 16 = 42 pixels.
float StudioWindow::StatusHeight(float width) const {
  const std::string& text = error_.empty() ? status_ : error_;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float wrap = std::max(width - 2.0f * style.WindowPadding.x, 50.0f);
  // An empty text is measured as a space, so the bar keeps the height of one line for the word
  // "ready".
  const float textHeight = ImGui::CalcTextSize(text.empty() ? " " : text.c_str(), nullptr, false, wrap).y;
  return textHeight + 2.0f * style.WindowPadding.y;
}

// Draws one frame and handles its input. The menu comes first because its height is needed for the
// layout, and the dialogs come last.
void StudioWindow::Frame() {
  // A dialog about to open takes a few frames to appear and its backdrop a few more to darken.
  constexpr int kPopupFrames = 12;
  // framesToSettle_ drops by one per call. A request found here sets it to 12, of which 11 remain
  // after this call.
  if (openRequested_ || saveAsRequested_ || replaceRequested_ || unsavedRequested_) framesToSettle_ = kPopupFrames;
  if (framesToSettle_ > 0) --framesToSettle_;
  if (IsBusy()) {
    // The frame that finds the job done finishes it and then goes on to draw the normal window, so
    // no frame is lost in between.
    if (!workDone_.load()) {
      BusyFrame();
      return;
    }
    FinishWork();
  }
  float menuHeight = 0.0f;
  MenuBar(menuHeight);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float statusHeight = StatusHeight(display.x);
  const float height = std::max(display.y - menuHeight - statusHeight, 2.0f);
  // In a window 1330 wide, 1000 remain beside the settings: 400 for the UV panel and 600 for the
  // viewport. The lower limit of 2 keeps the sizes positive in a very narrow window.
  const float rest = std::max(display.x - kSettingsWidth, 2.0f);
  // Rounded down so that the border between the two panels falls on a whole pixel.
  const float uvWidth = std::floor(rest * 0.4f);
  PlacePanel(0.0f, menuHeight, kSettingsWidth, height);
  SettingsPanel();
  PlacePanel(kSettingsWidth, menuHeight, rest - uvWidth, height);
  ViewportPanel();
  PlacePanel(kSettingsWidth + rest - uvWidth, menuHeight, uvWidth, height);
  UvPanel();
  StatusBar(display.y - statusHeight, statusHeight);
  HelpPanel();
  // A dialog may hand over to a later one in the same frame, as Save as does to Replace; a request
  // for an earlier one, as from Unsaved changes to Save as, is taken up on the next frame.
  OpenPopup();
  SaveAsPopup();
  ReplacePopup();
  UnsavedPopup();
}

// Draws the menus and gives back the bar's real height; height is left alone if the bar is not
// shown. Items that replace the mesh or quit go through the Request methods, so unsaved changes
// are asked about.
void StudioWindow::MenuBar(float& height) {
  if (!ImGui::BeginMainMenuBar()) return;
  height = ImGui::GetWindowSize().y;
  if (ImGui::BeginMenu("File")) {
    if (ImGui::BeginMenu("New")) {
      for (cli::PrimitiveKind kind : kPrimitives) {
        if (ImGui::MenuItem(cli::PrimitiveKindName(kind))) {
          pendingKind_ = kind;
          RequestAction(Action::kNewPrimitive);
        }
      }
      ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Open...", "Ctrl+O")) RequestOpen();
    if (ImGui::BeginMenu("Open recent", !settings_.recentFiles.empty())) {
      // Walks a copy, so that nothing a click sets off can change the list under the loop or the
      // path being passed.
      for (const std::string& path : std::vector<std::string>(settings_.recentFiles)) {
        if (ImGui::MenuItem(path.c_str())) RequestOpenFile(path);
      }
      ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Save", "Ctrl+S", false, session_.HasMesh())) RequestSave();
    if (ImGui::MenuItem("Save as...", "Ctrl+Shift+S", false, session_.HasMesh())) RequestSaveAs();
    ImGui::Separator();
    if (ImGui::MenuItem("Quit", "Ctrl+Q")) RequestQuit();
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    if (ImGui::MenuItem("Undo", "Ctrl+Z", false, session_.CanUndo())) Undo();
    if (ImGui::MenuItem("Redo", "Ctrl+Y", false, session_.CanRedo())) Redo();
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    if (ImGui::MenuItem("Frame object", "F", false, session_.HasMesh())) FrameObject();
    const host::DisplayOptions display = session_.GetDisplayOptions();
    if (ImGui::MenuItem("Wireframe", "W", display.wireframe)) ToggleWireframe();
    for (int i = 0; i < 3; ++i) {
      // The shortcut stands beside the first entry alone, because the key steps through the
      // surfaces and does not pick one of them.
      if (ImGui::MenuItem(kSurfaceNames[i], i == 0 ? "T" : nullptr, static_cast<int>(display.surface) == i)) {
        host::DisplayOptions next = display;
        next.surface = static_cast<host::MeshSurface>(i);
        session_.SetDisplayOptions(next);
      }
    }
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Help")) {
    if (ImGui::MenuItem("Controls", "F1", settings_.showHelp)) ToggleHelp();
    ImGui::EndMenu();
  }
  if (session_.IsModified()) {
    ImGui::Separator();
    ImGui::TextDisabled("%s (unsaved changes)", session_.GetMeshName().c_str());
  } else if (session_.HasMesh()) {
    ImGui::Separator();
    ImGui::TextDisabled("%s", session_.GetMeshName().c_str());
  }
  ImGui::EndMainMenuBar();
}

// Folder list shared by the Open and Save as dialogs. One click on a file copies its name into
// name, a double click also sets activated, which the dialogs treat like their button. Folders
// react to a double click only. Returns true when a folder was to be entered, even if that failed.
bool StudioWindow::BrowserList(FolderBrowser& browser, std::string& name, bool& activated) {
  activated = false;
  ImGui::TextWrapped("%s", browser.GetFolder().c_str());
  // The folder to enter is just noted here and entered after the loop, so the entries are not
  // replaced while they are being walked.
  std::string enter;
  ImGui::BeginChild("entries", ImVec2(560.0f, 260.0f), true);
  if (ImGui::Selectable("../", false, ImGuiSelectableFlags_AllowDoubleClick) && ImGui::IsMouseDoubleClicked(0)) {
    enter = "..";
  }
  for (const FolderBrowser::Entry& entry : browser.GetEntries()) {
    const std::string label = entry.folder ? entry.name + "/" : entry.name;
    if (ImGui::Selectable(label.c_str(), !entry.folder && entry.name == name, ImGuiSelectableFlags_AllowDoubleClick)) {
      if (entry.folder) {
        if (ImGui::IsMouseDoubleClicked(0)) enter = entry.name;
      } else {
        name = entry.name;
        activated = ImGui::IsMouseDoubleClicked(0);
      }
    }
  }
  ImGui::EndChild();
  if (!enter.empty()) {
    std::string error;
    // dialogError_ is shared by both dialogs; the one that is open shows it below its fields.
    if (!browser.Enter(enter, &error)) dialogError_ = error;
    return true;
  }
  return false;
}

void StudioWindow::OpenPopup() {
  // ImGui ties a popup to the window and ID level where it is opened, so a menu item cannot open
  // this one itself. It sets the flag, and the popup is opened here, beside its BeginPopupModal.
  if (openRequested_) {
    ImGui::OpenPopup("Open mesh");
    openRequested_ = false;
    // The text is kept once when StartOpen brings the dialog back after a failed open; otherwise
    // an old message would greet the user.
    if (!keepDialogError_) dialogError_.clear();
    keepDialogError_ = false;
    openBrowser_.Open(openBrowser_.GetFolder());
  }
  CentreNextPopup();
  if (!ImGui::BeginPopupModal("Open mesh", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  bool activated = false;
  BrowserList(openBrowser_, openName_, activated);
  // Focus goes to the next item, the file name field, and just on the first frame, so that the
  // user can move on to other fields.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(420.0f);
  bool entered = ImGui::InputText("File (.obj)", &openName_, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SetNextItemWidth(420.0f);
  entered |= ImGui::InputText("Seam file (optional)", &seamPath_, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Checkbox("Seams from texture coordinates", &seamsFromUv_);
  if (!dialogError_.empty()) ImGui::TextColored(kErrorColour, "%s", dialogError_.c_str());
  // The button stands first in the condition because || stops at the first true: placed last, it
  // would not be drawn on a frame where Enter was pressed.
  if (ImGui::Button("Open") || entered || activated) {
    const std::string path = openBrowser_.Resolve(openName_);
    const std::string seams = seamPath_.empty() ? "" : openBrowser_.Resolve(seamPath_);
    // An empty name keeps the dialog open with a message.
    if (openName_.empty()) {
      dialogError_ = "choose a file to open";
    } else {
      // The dialog closes before the work starts; if the open fails, it is asked for again with
      // the error.
      ImGui::CloseCurrentPopup();
      StartOpen({path, seams, seamsFromUv_}, true);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Lets the user choose a name and passes it to SaveTo, which decides whether the Replace dialog
// comes next.
void StudioWindow::SaveAsPopup() {
  if (saveAsRequested_) {
    ImGui::OpenPopup("Save as");
    saveAsRequested_ = false;
    dialogError_.clear();
    saveBrowser_.Open(saveBrowser_.GetFolder());
  }
  CentreNextPopup();
  if (!ImGui::BeginPopupModal("Save as", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  bool activated = false;
  BrowserList(saveBrowser_, saveName_, activated);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::SetNextItemWidth(420.0f);
  const bool entered = ImGui::InputText("File (.obj)", &saveName_, ImGuiInputTextFlags_EnterReturnsTrue);
  if (!dialogError_.empty()) ImGui::TextColored(kErrorColour, "%s", dialogError_.c_str());
  if (ImGui::Button("Save") || entered || activated) {
    if (saveName_.empty()) {
      dialogError_ = "give the file a name";
    } else {
      std::string name = saveName_;
      // "box" becomes "box.obj", while "box.txt" stays as typed. A name such as "part.v2" also
      // counts as having an extension.
      if (fs::path(name).extension().empty()) name += ".obj";
      const std::string path = saveBrowser_.Resolve(name);
      ImGui::CloseCurrentPopup();
      // Choosing a file here is no consent to replace it: an existing one is asked about next.
      confirmedPath_.clear();
      SaveTo(path);
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    // Giving up the save also gives up the action waiting for it, so that a later save does not
    // suddenly quit or open a file.
    continueAfterSave_ = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void StudioWindow::ReplacePopup() {
  if (replaceRequested_) {
    ImGui::OpenPopup("Replace file?");
    replaceRequested_ = false;
  }
  CentreNextPopup();
  if (!ImGui::BeginPopupModal("Replace file?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Replacing the very file the mesh came from gets an extra warning, since parts of it are not
  // written back.
  const bool opened = replacePath_ == session_.GetMeshPath();
  ImGui::Text("%s already exists.", replacePath_.c_str());
  if (opened) {
    ImGui::TextWrapped(
        "It is the file this mesh was opened from. Saving writes the mesh with its new texture coordinates; what the "
        "studio does not keep of the file (comments, groups, smoothing, materials) is not written back.");
  }
  ImGui::Text("Replace it?");
  if (ImGui::Button("Replace")) {
    // Remembered even if the write then fails, so a second try at the same path counts as
    // confirmed.
    confirmedPath_ = replacePath_;
    ImGui::CloseCurrentPopup();
    WriteTo(replacePath_);
  }
  ImGui::SameLine();
  if (ImGui::Button("Save as...")) {
    ImGui::CloseCurrentPopup();
    // continueAfterSave_ is left as it is, so the waiting action still follows once the file is
    // saved under another name.
    saveAsRequested_ = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    continueAfterSave_ = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Settles the action that RequestAction put aside: save and then do it, do it without saving, or
// drop it.
void StudioWindow::UnsavedPopup() {
  if (unsavedRequested_) {
    ImGui::OpenPopup("Unsaved changes");
    unsavedRequested_ = false;
  }
  CentreNextPopup();
  if (!ImGui::BeginPopupModal("Unsaved changes", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("%s has changes that are not saved.", session_.GetMeshName().c_str());
  ImGui::Text("Save them first?");
  if (ImGui::Button("Save")) {
    ImGui::CloseCurrentPopup();
    // Set before SaveTo, which may write at once and look at the flag in WriteTo.
    continueAfterSave_ = true;
    SaveTo(savePath_);
  }
  ImGui::SameLine();
  if (ImGui::Button("Don't save")) {
    ImGui::CloseCurrentPopup();
    const Action next = pendingAction_;
    pendingAction_ = Action::kNone;
    // Goes to Perform directly; RequestAction would find the changes still unsaved and ask again.
    Perform(next);
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) {
    pendingAction_ = Action::kNone;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The session owns the options. Each frame takes fresh copies, lets the controls edit them and
// writes a group back just when one of its controls changed, so changes made through menus or keys
// show up here as well.
void StudioWindow::SettingsPanel() {
  if (!ImGui::Begin("Plenvora Studio", nullptr, kPanelFlags)) {
    ImGui::End();
    return;
  }
  if (session_.HasMesh()) {
    ImGui::Text("%s", session_.GetMeshName().c_str());
    ImGui::Text("%d polygons, %d seam edges, %d islands", session_.GetPolygonCount(), session_.GetSeamEdgeCount(),
                session_.GetIslandCount());
  } else {
    ImGui::TextDisabled("No mesh: File > Open or File > New");
  }

  Heading("Mode");
  int mode = session_.GetMode();
  bool modeChanged = ImGui::RadioButton("Points", &mode, host::kModePoints);
  ImGui::SameLine();
  // |= always evaluates its right side, so each control is drawn even when an earlier one has
  // already changed.
  modeChanged |= ImGui::RadioButton("Edges", &mode, host::kModeEdges);
  ImGui::SameLine();
  modeChanged |= ImGui::RadioButton("Polygons", &mode, host::kModePolygons);
  if (modeChanged) SetMode(mode);

  Heading("Display");
  host::DisplayOptions display = session_.GetDisplayOptions();
  bool displayChanged = ImGui::Checkbox("Wireframe", &display.wireframe);
  int surface = static_cast<int>(display.surface);
  // The index is cast straight to the enum, so the entries must keep the order of
  // host::MeshSurface and kSurfaceNames.
  if (ImGui::Combo("Surface", &surface, "Shaded\0Checker\0Stretch\0")) {
    display.surface = static_cast<host::MeshSurface>(surface);
    displayChanged = true;
  }
  if (display.surface == host::MeshSurface::kChecker) {
    // The slider needs a float copy. It is stored back on a change alone, so merely showing the
    // panel does not round the session's value.
    float squares = static_cast<float>(display.checkerSquares);
    if (ImGui::SliderFloat("Checker", &squares, 2.0f, 64.0f, "%.0f per UV")) {
      display.checkerSquares = squares;
      displayChanged = true;
    }
  }
  if (display.surface == host::MeshSurface::kStretch) {
    ImGui::TextWrapped("Red: more UV area than the surface's share; blue: less; white: even.");
  }
  if (displayChanged) session_.SetDisplayOptions(display);

  Heading("Seam tool");
  ToolSettings tool = session_.GetToolSettings();
  bool toolChanged = false;
  // The session's number is folded into the two entries on show, here with anything but 0 as 1 and
  // for the key below with anything but 1 as 0. The stored value changes just when the user picks
  // an entry.
  int selection = tool.selectionMode == 0 ? 0 : 1;
  if (ImGui::Combo("Pick", &selection, "Single edge (loop with key)\0Loop (single edge with key)\0")) {
    tool.selectionMode = selection;
    toolChanged = true;
  }
  int key = tool.modifierKey == 1 ? 1 : 0;
  if (ImGui::Combo("Key", &key, "Shift\0Ctrl\0")) {
    tool.modifierKey = key;
    toolChanged = true;
  }
  float radius = static_cast<float>(tool.searchRadius);
  if (ImGui::SliderFloat("Search radius", &radius, 1.0f, 50.0f, "%.0f px")) {
    tool.searchRadius = radius;
    toolChanged = true;
  }
  toolChanged |= ImGui::Checkbox("Show search radius", &tool.showSearchRadius);
  ImGui::Text("Symmetry");
  ImGui::SameLine();
  toolChanged |= ImGui::Checkbox("X", &tool.symmetryX);
  ImGui::SameLine();
  toolChanged |= ImGui::Checkbox("Y", &tool.symmetryY);
  ImGui::SameLine();
  toolChanged |= ImGui::Checkbox("Z", &tool.symmetryZ);
  if (toolChanged) session_.SetToolSettings(tool);

  Heading("Seam tag");
  TagSettings tag = session_.GetTagSettings();
  bool tagChanged = ImGui::Checkbox("Relax on seam edits", &tag.relax);
  int method = std::clamp(tag.relaxMethod, 0, 2);
  if (ImGui::Combo("Relax method", &method, "Conformal\0As rigid as possible\0Symmetric Dirichlet\0")) {
    tag.relaxMethod = method;
    tagChanged = true;
  }
  // SliderScalar takes its limits by pointer and reads them as the type named in the call, so they
  // must be doubles.
  const double spacingMin = 0.0, spacingMax = 0.2;
  tagChanged |= ImGui::SliderScalar("Spacing", ImGuiDataType_Double, &tag.spacing, &spacingMin, &spacingMax, "%.3f");
  tagChanged |= ImGui::Checkbox("Equalize islands", &tag.equalize);
  tagChanged |= ImGui::Checkbox("Stretch to fit", &tag.stretchToFit);
  if (tagChanged) session_.SetTagSettings(tag);
  // Keep layout and the stacking switch are not part of TagSettings, so each has its own call.
  bool keepLayout = session_.GetKeepLayout();
  if (ImGui::Checkbox("Keep layout", &keepLayout)) session_.SetKeepLayout(keepLayout);
  bool stackSimilar = session_.GetStackSimilar();
  if (ImGui::Checkbox("Stack similar islands", &stackSimilar)) session_.SetStackSimilar(stackSimilar);
  // Without a mesh the unwrap and suggest controls are greyed out and take no clicks.
  ImGui::BeginDisabled(!session_.HasMesh());
  if (ImGui::Button("Unwrap", ImVec2(-1.0f, 0.0f))) {
    StartWork("Unwrapping every island", [this] { session_.Unwrap(); }, [this](double seconds) {
      status_ = "unwrapped " + std::to_string(session_.GetIslandCount()) + " islands (" + Seconds(seconds) + ")";
    });
  }
  const double distortionMin = 1.0, distortionMax = 2.0;
  ImGui::SliderScalar("Max distortion", ImGuiDataType_Double, &suggestDistortion_, &distortionMin, &distortionMax, "%.2f");
  ImGui::Checkbox("Keep seams", &suggestKeep_);
  if (ImGui::Button("Suggest seams", ImVec2(-1.0f, 0.0f))) {
    // Copied on the click, so the job works with the values shown at that moment and does not read
    // the window's members from the worker.
    const double distortion = suggestDistortion_;
    const bool keep = suggestKeep_;
    StartWork("Suggesting seams", [this, distortion, keep] {
      session_.SuggestSeams(distortion, keep);
      session_.GetSeamEdgeCount();
    }, [this](double seconds) {
      status_ = "suggested " + std::to_string(session_.GetSeamEdgeCount()) + " seam edges, " +
                std::to_string(session_.GetIslandCount()) + " islands (" + Seconds(seconds) + ")";
    });
  }
  ImGui::EndDisabled();

  Heading("Console");
  ImGui::BeginChild("console", ImVec2(0.0f, 0.0f), true);
  for (const std::string& line : session_.GetConsole()) ImGui::TextUnformatted(line.c_str());
  // Follows new lines just when the list is already at its end; a user who has scrolled up to read
  // is left in place.
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
}

void StudioWindow::StatusBar(float y, float height) {
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  PlacePanel(0.0f, y, display.x, height);
  if (!ImGui::Begin("Status", nullptr, kPanelFlags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar)) {
    ImGui::End();
    return;
  }
  // A wrap position of 0 wraps at the window's edge, which is the width StatusHeight measured
  // with.
  ImGui::PushTextWrapPos(0.0f);
  if (!error_.empty()) {
    ImGui::TextColored(kErrorColour, "%s", error_.c_str());
  } else {
    ImGui::TextUnformatted(status_.empty() ? "ready" : status_.c_str());
  }
  ImGui::PopTextWrapPos();
  ImGui::End();
}

// Floating list of the controls. Closing it clears the same stored flag that the menu item
// toggles, so the choice can be saved with the settings.
void StudioWindow::HelpPanel() {
  if (!settings_.showHelp) return;
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // The pivot 0, 1 makes this the bottom left corner: 342 pixels from the left and 60 above the
  // bottom edge. It is a starting place that the user may change by dragging.
  ImGui::SetNextWindowPos(ImVec2(kSettingsWidth + 12.0f, display.y - 60.0f), ImGuiCond_FirstUseEver, ImVec2(0.0f, 1.0f));
  bool open = true;
  if (ImGui::Begin("Controls", &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
    if (ImGui::BeginTable("controls", 2)) {
      for (const auto& [keys, what] : kControls) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(keys);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(what);
      }
      ImGui::EndTable();
    }
  }
  ImGui::End();
  if (!open) settings_.showHelp = false;
}

// Sizes the 3D view to its panel, turns pointer input into camera, cursor and click calls, and
// then shows the picture. Input comes before the drawing so that this frame already shows its
// effect.
void StudioWindow::ViewportPanel() {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const bool open = ImGui::Begin("Viewport", nullptr, kPanelFlags);
  // Padding is read by Begin, so it can be put back at once; doing it before the early return
  // keeps the style stack balanced.
  ImGui::PopStyleVar();
  if (!open) {
    ImGui::End();
    return;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // At least one pixel each way, so the view is never given an empty size.
  const Int32 width = std::max(1, static_cast<Int32>(avail.x));
  const Int32 height = std::max(1, static_cast<Int32>(avail.y));
  session_.ResizeView(width, height);

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // Kept for BusyFrame, which draws the last picture in the same place.
  viewOrigin_ = origin;
  const ImVec2 size(static_cast<float>(width), static_cast<float>(height));
  // The invisible item catches the mouse buttons over the picture. It stays active while a button
  // is held, so an orbit or pan goes on when the pointer leaves the panel.
  ImGui::InvisibleButton("view", size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  ImGuiIO& io = ImGui::GetIO();
  // With viewportInput_ off the panel is still drawn, but clicks, drags, hovering and the wheel do
  // nothing.
  const bool hovered = viewportInput_ && ImGui::IsItemHovered();
  const float x = io.MousePos.x - origin.x;
  const float y = io.MousePos.y - origin.y;
  const Int32 qualifiers = Qualifiers(io);
  const bool dragging = viewportInput_ && ImGui::IsItemActive();
  const bool orbiting = dragging && ImGui::IsMouseDown(ImGuiMouseButton_Right);
  const bool panning = dragging && ImGui::IsMouseDown(ImGuiMouseButton_Middle);
  const bool moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
  // While orbiting or panning, neither the cursor preview nor the click is handled.
  if (orbiting || panning) {
    // Dragging 50 pixels to the right gives a first angle of -0.5 radians, as the horizontal sign
    // is turned round.
    if (moved && orbiting) session_.TurnCamera(-io.MouseDelta.x * kTurnPerPixel, io.MouseDelta.y * kTurnPerPixel);
    if (moved && panning) session_.PanCamera(io.MouseDelta.x, io.MouseDelta.y);
  } else if (hovered) {
    // The preview is worked out again just when something it depends on changed. The modifiers
    // count too: pressing Shift with the mouse at rest can change what a click would pick.
    if (!cursorInView_ || x != lastX_ || y != lastY_ || qualifiers != lastQualifiers_) ViewportCursor(x, y, qualifiers);
    cursorInView_ = true;
    lastX_ = x;
    lastY_ = y;
    lastQualifiers_ = qualifiers;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) StartClick(x, y, qualifiers);
  } else if (cursorInView_ && !hovered) {
    // Done once on leaving; cursorInView_ then stays off until the pointer returns.
    session_.RemoveCursor();
    cursorInView_ = false;
  }
  // The power makes notches add up: two towards the object give 0.88 * 0.88 = 0.7744 of the
  // distance, one away gives 1 / 0.88, about 1.136.
  if (hovered && io.MouseWheel != 0.0f) session_.ZoomCameraAt(std::pow(kZoomPerNotch, io.MouseWheel), x, y);

  // One drawing per frame at most, however much input came.
  session_.DrawView();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // With a GL view the picture is already a texture; without one the host's image in memory is
  // uploaded to a texture first.
  if (glView_ != nullptr) {
    if (glView_->GetTexture() != 0) {
      // GL's rows run bottom to top.
      draw->AddImage(reinterpret_cast<void*>(static_cast<std::uintptr_t>(glView_->GetTexture())), origin,
                     ImVec2(origin.x + static_cast<float>(glView_->GetWidth()), origin.y + static_cast<float>(glView_->GetHeight())),
                     ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
    }
  } else {
    // The texture follows the view only when the host drew it again.
    if (session_.GetViewDrawCount() != viewDrawn_) {
      viewTexture_.Upload(session_.GetView().GetImage());
      viewDrawn_ = session_.GetViewDrawCount();
    }
    if (!viewTexture_.IsEmpty()) {
      draw->AddImage(viewTexture_.GetImGuiId(), origin,
                     ImVec2(origin.x + static_cast<float>(viewTexture_.GetWidth()),
                            origin.y + static_cast<float>(viewTexture_.GetHeight())));
    }
  }
  ImGui::End();
}

void StudioWindow::UvPanel() {
  // No padding and no border: the window's own picture meets the panel's edges.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  const bool open = ImGui::Begin("UV", nullptr, kPanelFlags | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoScrollbar);
  // Two values were pushed, so two are popped, and before the early return.
  ImGui::PopStyleVar(2);
  if (!open) {
    ImGui::End();
    return;
  }
  // The plug-in's window whole, one window pixel per screen pixel, with the host routing the
  // pointer to its gadgets; the wheel and the middle button zoom and drag its drawing area.
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const Int32 width = std::max(1, static_cast<Int32>(avail.x));
  const Int32 height = std::max(1, static_cast<Int32>(avail.y));
  // The image is asked for at the panel's size before the pointer is handled, so that event
  // positions refer to a window of this size.
  const host::Image& image = session_.GetUvWindow(width, height);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  uvOrigin_ = origin;
  ImGui::InvisibleButton("uv", ImVec2(static_cast<float>(width), static_cast<float>(height)),
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  ImGuiIO& io = ImGui::GetIO();
  const bool hovered = viewportInput_ && ImGui::IsItemHovered();
  // Rounded down before the cast: half a pixel left of the panel becomes -1, where the cast alone
  // would give 0, a pixel inside it.
  const Int32 x = static_cast<Int32>(std::floor(io.MousePos.x - origin.x));
  const Int32 y = static_cast<Int32>(std::floor(io.MousePos.y - origin.y));
  auto pointer = [&](host::PointerAction action) {
    host::PointerEvent e;
    e.action = action;
    e.x = x;
    e.y = y;
    e.qualifiers = Qualifiers(io);
    session_.UvPointer(e);
  };
  if (hovered) {
    // The move is sent ahead of a press, so the host knows the position before the button goes
    // down.
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) pointer(host::PointerAction::kMove);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) pointer(host::PointerAction::kPress);
    // The inverse of the viewport's factor, since this one is a scale and not a distance: one
    // notch forward gives about 1.136, two about 1.291.
    if (io.MouseWheel != 0.0f) session_.ZoomUv(std::pow(1.0 / kZoomPerNotch, io.MouseWheel), x, y);
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Middle)) session_.ResetUvView();
  }
  // uvPressed_ still holds last frame's state here, so this must come before the next line. The
  // release is sent even outside the panel, so a gadget held there does not stay pressed.
  if (viewportInput_ && ImGui::IsMouseReleased(ImGuiMouseButton_Left) && uvPressed_) pointer(host::PointerAction::kRelease);
  // Over the panel this follows the button; outside it can only carry on a hold that was there
  // before, so a press made elsewhere is not taken for one of the panel's.
  uvPressed_ = hovered ? ImGui::IsMouseDown(ImGuiMouseButton_Left) : uvPressed_ && ImGui::IsMouseDown(ImGuiMouseButton_Left);
  // Scrolls by whole pixels and goes on outside the panel for as long as the item is active.
  if (viewportInput_ && ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Middle) &&
      (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f)) {
    session_.ScrollUv(static_cast<Int32>(std::lround(io.MouseDelta.x)), static_cast<Int32>(std::lround(io.MouseDelta.y)));
  }
  // uvHovered_ holds last frame's state, so the leave event is sent once per exit.
  if (!hovered && uvHovered_) pointer(host::PointerAction::kLeave);
  uvHovered_ = hovered;

  // The texture is uploaded again just when the version number has changed, not on each frame.
  if (session_.GetUvVersion() != uvShown_) {
    uvTexture_.Upload(image);
    uvShown_ = session_.GetUvVersion();
  }
  if (!uvTexture_.IsEmpty()) {
    ImGui::GetWindowDrawList()->AddImage(uvTexture_.GetImGuiId(), origin,
                                         ImVec2(origin.x + static_cast<float>(uvTexture_.GetWidth()),
                                                origin.y + static_cast<float>(uvTexture_.GetHeight())));
  }
  ImGui::End();
}

}  // namespace studio
