// The studio's panels in Dear ImGui: the menu, the viewport showing the editor view's image, the
// UV view's drawing, the tool and tag settings and the console. Input over the viewport goes to
// the session as cursor moves, clicks and camera moves. Needs a current ImGui frame and GL context.
#pragma once

#include <string>

#include "apps/studio/gltexture.h"
#include "apps/studio/session.h"

namespace studio {

class StudioWindow {
 public:
  explicit StudioWindow(Session& session) : session_(session) {}
  StudioWindow(const StudioWindow&) = delete;
  StudioWindow& operator=(const StudioWindow&) = delete;
  virtual ~StudioWindow() = default;

  // Builds this frame's panels over the whole display.
  void Frame();
  // Whether File > Quit was chosen.
  bool WantsToQuit() const { return quit_; }

  // Opens a mesh or a primitive; a failure shows in the window and goes to stderr.
  bool Open(const OpenRequest& request);
  bool OpenPrimitive(cli::PrimitiveKind kind);

  // The viewport's input, as the panel hands it on: the cursor at (x, y) view pixels with the
  // host::kQualifier... keys held, and a left click there.
  void ViewportCursor(Float x, Float y, Int32 qualifiers);
  void ViewportClick(Float x, Float y, Int32 qualifiers);

  // Off: the viewport ignores the real mouse (a scripted run drives it through the calls above).
  void SetViewportInput(bool enabled) { viewportInput_ = enabled; }

  // Menu actions that keyboard shortcuts reach too.
  void Undo();
  void Redo();
  void RequestOpen() { openRequested_ = true; }
  void RequestSave() { saveRequested_ = session_.HasMesh(); }

  // One line in the window's status area and on stderr.
  void ShowError(const std::string& message);
  const std::string& GetError() const { return error_; }

 private:
  void MenuBar(float& height);
  void OpenPopup();
  void SavePopup();
  void SettingsPanel();
  void ViewportPanel();
  void UvPanel();
  void Report(const Outcome& outcome, const std::string& done);

  Session& session_;
  GlTexture viewTexture_;
  GlTexture uvTexture_;
  Int64 viewDrawn_ = -1;  // the view draw count viewTexture_ shows
  Int64 uvShown_ = -1;    // the UV version uvTexture_ shows
  bool viewportInput_ = true;
  bool cursorInView_ = false;
  float lastX_ = -1.0f;
  float lastY_ = -1.0f;
  Int32 lastQualifiers_ = 0;

  bool openRequested_ = false;
  bool saveRequested_ = false;
  bool refocus_ = false;  // the open or save dialog's field takes the keyboard next frame
  std::string openPath_;
  std::string seamPath_;
  bool seamsFromUv_ = false;
  std::string savePath_;
  std::string error_;
  std::string status_;
  bool quit_ = false;
};

}  // namespace studio
