#include "apps/studio/studiowindow.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "host/editor/editor.h"
#include "host/scene/document.h"

namespace studio {
namespace {

constexpr float kSettingsWidth = 330.0f;
constexpr float kTurnPerPixel = 0.01f;  // radians of orbit per pixel dragged
constexpr float kZoomPerNotch = 0.9f;   // distance factor per wheel notch towards the object
constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings;

Int32 Qualifiers(const ImGuiIO& io) {
  return (io.KeyShift ? host::kQualifierShift : 0) | (io.KeyCtrl ? host::kQualifierCtrl : 0);
}

void PlacePanel(float x, float y, float width, float height) {
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
  ImGui::SetNextWindowSize(ImVec2(std::max(width, 1.0f), std::max(height, 1.0f)), ImGuiCond_Always);
}

void Heading(const char* title) {
  ImGui::Spacing();
  ImGui::TextDisabled("%s", title);
  ImGui::Separator();
}

constexpr cli::PrimitiveKind kPrimitives[] = {cli::PrimitiveKind::kPlane, cli::PrimitiveKind::kCube,
                                              cli::PrimitiveKind::kSphere, cli::PrimitiveKind::kCylinder,
                                              cli::PrimitiveKind::kTorus};

}  // namespace

void StudioWindow::ShowError(const std::string& message) {
  error_ = message;
  std::cerr << "plenvora-studio: " << message << '\n';
}

void StudioWindow::Report(const Outcome& outcome, const std::string& done) {
  if (outcome.Ok()) {
    error_.clear();
    status_ = done;
  } else {
    ShowError(outcome.message);
  }
}

bool StudioWindow::Open(const OpenRequest& request) {
  const Outcome outcome = session_.Open(request);
  Report(outcome, "opened " + request.mesh);
  if (outcome.Ok() && savePath_.empty()) savePath_ = request.mesh;
  return outcome.Ok();
}

bool StudioWindow::OpenPrimitive(cli::PrimitiveKind kind) {
  const Outcome outcome = session_.OpenPrimitive(kind, cli::PrimitiveOptions{});
  Report(outcome, std::string("made a ") + cli::PrimitiveKindName(kind));
  return outcome.Ok();
}

void StudioWindow::ViewportCursor(Float x, Float y, Int32 qualifiers) { session_.MoveCursor(x, y, qualifiers); }

void StudioWindow::ViewportClick(Float x, Float y, Int32 qualifiers) {
  session_.Click(x, y, qualifiers);
  // The next cursor update shows what a click at the same place would do now.
  session_.MoveCursor(x, y, qualifiers);
}

void StudioWindow::Frame() {
  float menuHeight = 0.0f;
  MenuBar(menuHeight);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  const float height = display.y - menuHeight;
  const float rest = std::max(display.x - kSettingsWidth, 2.0f);
  const float uvWidth = std::floor(rest * 0.4f);
  PlacePanel(0.0f, menuHeight, kSettingsWidth, height);
  SettingsPanel();
  PlacePanel(kSettingsWidth, menuHeight, rest - uvWidth, height);
  ViewportPanel();
  PlacePanel(kSettingsWidth + rest - uvWidth, menuHeight, uvWidth, height);
  UvPanel();
  OpenPopup();
  SavePopup();
}

void StudioWindow::Undo() {
  if (session_.Undo()) status_ = "undone";
}

void StudioWindow::Redo() {
  if (session_.Redo()) status_ = "redone";
}

void StudioWindow::MenuBar(float& height) {
  if (!ImGui::BeginMainMenuBar()) return;
  height = ImGui::GetWindowSize().y;
  if (ImGui::BeginMenu("File")) {
    if (ImGui::MenuItem("Open OBJ...", "Ctrl+O")) RequestOpen();
    if (ImGui::BeginMenu("New primitive")) {
      for (cli::PrimitiveKind kind : kPrimitives) {
        if (ImGui::MenuItem(cli::PrimitiveKindName(kind))) OpenPrimitive(kind);
      }
      ImGui::EndMenu();
    }
    if (ImGui::MenuItem("Save OBJ...", "Ctrl+S", false, session_.HasMesh())) RequestSave();
    ImGui::Separator();
    if (ImGui::MenuItem("Quit")) quit_ = true;
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("Edit")) {
    if (ImGui::MenuItem("Undo", "Ctrl+Z", false, session_.CanUndo())) Undo();
    if (ImGui::MenuItem("Redo", "Ctrl+Y", false, session_.CanRedo())) Redo();
    ImGui::EndMenu();
  }
  if (ImGui::BeginMenu("View")) {
    if (ImGui::MenuItem("Frame object", nullptr, false, session_.HasMesh())) session_.FrameObject();
    ImGui::EndMenu();
  }
  ImGui::EndMainMenuBar();
}

void StudioWindow::OpenPopup() {
  if (openRequested_) {
    ImGui::OpenPopup("Open OBJ");
    openRequested_ = false;
  }
  if (!ImGui::BeginPopupModal("Open OBJ", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Typing goes to the mesh field when the dialog opens and again after a file did not open.
  if (ImGui::IsWindowAppearing() || refocus_) ImGui::SetKeyboardFocusHere();
  refocus_ = false;
  ImGui::SetNextItemWidth(420.0f);
  bool entered = ImGui::InputText("Mesh (.obj)", &openPath_, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SetNextItemWidth(420.0f);
  entered |= ImGui::InputText("Seam file (optional)", &seamPath_, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::Checkbox("Seams from texture coordinates", &seamsFromUv_);
  if (!error_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", error_.c_str());
  if (ImGui::Button("Open") || entered) {
    if (Open({openPath_, seamPath_, seamsFromUv_})) {
      ImGui::CloseCurrentPopup();
    } else {
      refocus_ = true;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void StudioWindow::SavePopup() {
  if (saveRequested_) {
    ImGui::OpenPopup("Save OBJ");
    saveRequested_ = false;
  }
  if (!ImGui::BeginPopupModal("Save OBJ", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (ImGui::IsWindowAppearing() || refocus_) ImGui::SetKeyboardFocusHere();
  refocus_ = false;
  ImGui::SetNextItemWidth(420.0f);
  const bool entered = ImGui::InputText("File (.obj)", &savePath_, ImGuiInputTextFlags_EnterReturnsTrue);
  if (!error_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", error_.c_str());
  if (ImGui::Button("Save") || entered) {
    const Outcome outcome = session_.SaveObj(savePath_);
    Report(outcome, "saved " + savePath_);
    if (outcome.Ok()) {
      ImGui::CloseCurrentPopup();
    } else {
      refocus_ = true;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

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
    ImGui::TextDisabled("No mesh: File > Open OBJ or New primitive");
  }

  Heading("Mode");
  int mode = session_.GetMode();
  bool modeChanged = ImGui::RadioButton("Edges", &mode, host::kModeEdges);
  ImGui::SameLine();
  modeChanged |= ImGui::RadioButton("Polygons", &mode, host::kModePolygons);
  if (modeChanged) session_.SetMode(mode);

  Heading("Seam tool");
  ToolSettings tool = session_.GetToolSettings();
  bool toolChanged = false;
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
  const double spacingMin = 0.0, spacingMax = 0.2;
  tagChanged |= ImGui::SliderScalar("Spacing", ImGuiDataType_Double, &tag.spacing, &spacingMin, &spacingMax, "%.3f");
  tagChanged |= ImGui::Checkbox("Equalize islands", &tag.equalize);
  tagChanged |= ImGui::Checkbox("Stretch to fit", &tag.stretchToFit);
  if (tagChanged) session_.SetTagSettings(tag);
  ImGui::BeginDisabled(!session_.HasMesh());
  if (ImGui::Button("Unwrap", ImVec2(-1.0f, 0.0f))) session_.Unwrap();
  ImGui::EndDisabled();

  Heading("Camera");
  ImGui::TextWrapped("Right drag: orbit. Wheel: zoom. Left click: seam tool.");

  Heading("Status");
  if (!error_.empty()) ImGui::TextColored(ImVec4(1.0f, 0.4f, 0.4f, 1.0f), "%s", error_.c_str());
  else if (!status_.empty()) ImGui::TextWrapped("%s", status_.c_str());
  ImGui::BeginChild("console", ImVec2(0.0f, 0.0f), true);
  for (const std::string& line : session_.GetConsole()) ImGui::TextUnformatted(line.c_str());
  if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY()) ImGui::SetScrollHereY(1.0f);
  ImGui::EndChild();
  ImGui::End();
}

void StudioWindow::ViewportPanel() {
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const bool open = ImGui::Begin("Viewport", nullptr, kPanelFlags);
  ImGui::PopStyleVar();
  if (!open) {
    ImGui::End();
    return;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const Int32 width = std::max(1, static_cast<Int32>(avail.x));
  const Int32 height = std::max(1, static_cast<Int32>(avail.y));
  session_.ResizeView(width, height);

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 size(static_cast<float>(width), static_cast<float>(height));
  ImGui::InvisibleButton("view", size,
                         ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                             ImGuiButtonFlags_MouseButtonMiddle);
  ImGuiIO& io = ImGui::GetIO();
  const bool hovered = viewportInput_ && ImGui::IsItemHovered();
  const float x = io.MousePos.x - origin.x;
  const float y = io.MousePos.y - origin.y;
  const Int32 qualifiers = Qualifiers(io);
  const bool orbiting = viewportInput_ && ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Right);
  if (orbiting) {
    if (io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f) {
      session_.TurnCamera(-io.MouseDelta.x * kTurnPerPixel, io.MouseDelta.y * kTurnPerPixel);
    }
  } else if (hovered) {
    if (!cursorInView_ || x != lastX_ || y != lastY_ || qualifiers != lastQualifiers_) ViewportCursor(x, y, qualifiers);
    cursorInView_ = true;
    lastX_ = x;
    lastY_ = y;
    lastQualifiers_ = qualifiers;
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) ViewportClick(x, y, qualifiers);
  } else if (cursorInView_) {
    session_.RemoveCursor();
    cursorInView_ = false;
  }
  if (hovered && io.MouseWheel != 0.0f) session_.ZoomCamera(std::pow(kZoomPerNotch, io.MouseWheel));

  // The texture follows the view only when the host drew it again.
  if (session_.GetViewDrawCount() != viewDrawn_) {
    viewTexture_.Upload(session_.GetView().GetImage());
    viewDrawn_ = session_.GetViewDrawCount();
  }
  if (!viewTexture_.IsEmpty()) {
    ImGui::GetWindowDrawList()->AddImage(
        viewTexture_.GetImGuiId(), origin,
        ImVec2(origin.x + static_cast<float>(viewTexture_.GetWidth()), origin.y + static_cast<float>(viewTexture_.GetHeight())));
  }
  ImGui::End();
}

void StudioWindow::UvPanel() {
  if (!ImGui::Begin("UV View", nullptr, kPanelFlags)) {
    ImGui::End();
    return;
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const Int32 width = std::max(1, static_cast<Int32>(avail.x));
  const Int32 height = std::max(1, static_cast<Int32>(avail.y));
  const host::Image& image = session_.GetUvImage(width, height);
  if (session_.GetUvVersion() != uvShown_) {
    uvTexture_.Upload(image);
    uvShown_ = session_.GetUvVersion();
  }
  if (!uvTexture_.IsEmpty()) {
    // The window's drawing area has a smallest size; below it the picture is scaled down to fit.
    const float scale = std::min({1.0f, avail.x / static_cast<float>(uvTexture_.GetWidth()),
                                  avail.y / static_cast<float>(uvTexture_.GetHeight())});
    ImGui::Image(uvTexture_.GetImGuiId(), ImVec2(static_cast<float>(uvTexture_.GetWidth()) * scale,
                                                 static_cast<float>(uvTexture_.GetHeight()) * scale));
  }
  ImGui::End();
}

}  // namespace studio
