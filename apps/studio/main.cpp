// plenvora-studio: seam editing with the Plenvora plug-in in a desktop window. The host runs the
// plug-in loaded from its folder; this file parses the arguments, makes the window and runs the
// frame loop, or one scripted frame for --smoke-test.
#define GLFW_INCLUDE_NONE
#include <CLI/CLI.hpp>
#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <ctime>
#include <vector>

#include "apps/cli/drivertools.h"
#include "apps/cli/frontend.h"
#include "apps/studio/files.h"
#include "apps/studio/glbackend.h"
#include "apps/studio/gltexture.h"
#include "apps/studio/session.h"
#include "apps/studio/studiowindow.h"
#include "host/core/workers.h"
#include "host/editor/editor.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/view/png.h"
#include "host/view/view.h"

namespace {

using studio::Float;
using studio::Int32;
using studio::Outcome;

constexpr int kWindowWidth = 1600;
constexpr int kWindowHeight = 1000;
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int Fail(const std::string& message) {
  std::cerr << "plenvora-studio: " << message << '\n';
  return kExitFailure;
}

// Shortcuts straight from GLFW's key events: a press and its release can both come within one
// frame, before ImGui looks at the keys. The ImGui back end calls this after its own handler.
void OnKey(GLFWwindow* window, int key, int, int action, int mods) {
  if (action != GLFW_PRESS) return;
  auto* ui = static_cast<studio::StudioWindow*>(glfwGetWindowUserPointer(window));
  if (ui == nullptr || ImGui::GetIO().WantTextInput || ui->IsBusy()) return;
  const bool shift = (mods & GLFW_MOD_SHIFT) != 0;
  if ((mods & GLFW_MOD_CONTROL) != 0) {
    if (key == GLFW_KEY_Z && !shift) ui->Undo();
    if (key == GLFW_KEY_Y || (key == GLFW_KEY_Z && shift)) ui->Redo();
    if (key == GLFW_KEY_O) ui->RequestOpen();
    if (key == GLFW_KEY_S && !shift) ui->RequestSave();
    if (key == GLFW_KEY_S && shift) ui->RequestSaveAs();
    if (key == GLFW_KEY_Q) ui->RequestQuit();
    return;
  }
  if ((mods & (GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0) return;
  switch (key) {
    case GLFW_KEY_F: ui->FrameObject(); break;
    case GLFW_KEY_1: ui->SetMode(host::kModePoints); break;
    case GLFW_KEY_2: ui->SetMode(host::kModeEdges); break;
    case GLFW_KEY_3: ui->SetMode(host::kModePolygons); break;
    case GLFW_KEY_W: ui->ToggleWireframe(); break;
    case GLFW_KEY_T: ui->NextSurface(); break;
    case GLFW_KEY_H:
    case GLFW_KEY_F1: ui->ToggleHelp(); break;
    default: break;
  }
}

// The window's close button asks as File > Quit does.
void OnClose(GLFWwindow* window) {
  auto* ui = static_cast<studio::StudioWindow*>(glfwGetWindowUserPointer(window));
  if (ui == nullptr) return;
  glfwSetWindowShouldClose(window, GLFW_FALSE);
  ui->RequestQuit();
}

// A mesh dropped on the window opens (the first of several).
void OnDrop(GLFWwindow* window, int count, const char** paths) {
  auto* ui = static_cast<studio::StudioWindow*>(glfwGetWindowUserPointer(window));
  if (ui != nullptr && !ui->IsBusy() && count > 0 && paths[0] != nullptr) ui->RequestOpenFile(paths[0]);
}

// The window with its GL context and Dear ImGui, torn down in reverse.
class GuiWindow {
 public:
  GuiWindow() = default;
  GuiWindow(const GuiWindow&) = delete;
  GuiWindow& operator=(const GuiWindow&) = delete;
  ~GuiWindow() {
    if (imgui_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext();
    }
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (glfw_) glfwTerminate();
  }

  // returns false with the reason in error: no display, no OpenGL 3.3 context
  bool Create(const char* title, std::string& error) {
    glfwSetErrorCallback([](int code, const char* text) { std::cerr << "plenvora-studio: GLFW " << code << ": " << text << '\n'; });
    if (!glfwInit()) {
      error = "the window system cannot be reached (is DISPLAY set?)";
      return false;
    }
    glfw_ = true;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    window_ = glfwCreateWindow(kWindowWidth, kWindowHeight, title, nullptr, nullptr);
    if (window_ == nullptr) {
      error = "no OpenGL 3.3 window could be made";
      return false;
    }
    glfwMakeContextCurrent(window_);
    glfwSetKeyCallback(window_, OnKey);  // before ImGui's, which keeps and chains it
    glfwSetWindowCloseCallback(window_, OnClose);
    glfwSetDropCallback(window_, OnDrop);
    glfwSwapInterval(1);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // the layout is fixed; the studio's settings file keeps the rest
    ImGui::GetIO().ConfigInputTextCursorBlink = false;  // nothing moves while no input comes
    ImGui::StyleColorsDark();
    imgui_ = ImGui_ImplGlfw_InitForOpenGL(window_, true) && ImGui_ImplOpenGL3_Init("#version 330 core");
    if (!imgui_) {
      error = "Dear ImGui could not start on the OpenGL context";
      return false;
    }
    return true;
  }

  GLFWwindow* Get() const { return window_; }
  // Where the key shortcuts go.
  void SetShortcutTarget(studio::StudioWindow* ui) { glfwSetWindowUserPointer(window_, ui); }

  // Builds and draws one frame into the back buffer; SwapBuffers shows it.
  void Render(studio::StudioWindow& ui) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ui.Frame();
    ImGui::Render();
    int width = 0, height = 0;
    glfwGetFramebufferSize(window_, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(0.12f, 0.12f, 0.13f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  }
  void SwapBuffers() { glfwSwapBuffers(window_); }

 private:
  bool glfw_ = false;
  bool imgui_ = false;
  GLFWwindow* window_ = nullptr;
};

// The scripted run: the mesh as opened, a cursor move over an edge near the view's centre and a
// click there, the event loop, the seam tool's candidates under a second position, one frame, and
// that frame's pixels as a PNG. returns the exit status
int RunSmokeTest(GuiWindow& gui, studio::StudioWindow& ui, studio::Session& session, const std::string& out) {
  // A mesh that did not open has had its message already.
  if (!session.HasMesh()) return ui.GetError().empty() ? Fail("no mesh to run the smoke test on") : kExitFailure;
  ui.SetViewportInput(false);
  // Two frames: the panels take their sizes, the view follows the viewport panel.
  for (int i = 0; i < 2; ++i) {
    gui.Render(ui);
    gui.SwapBuffers();
  }
  host::View& view = session.GetView();
  session.DrawView();
  const Float w = view.GetWidth(), h = view.GetHeight();
  Float x = 0.0, y = 0.0;
  if (!session.FindVisibleEdge(0.5 * w, 0.5 * h, x, y)) return Fail("smoke test: no edge of the mesh shows in the view");
  const Int32 seamsBefore = session.GetSeamEdgeCount();
  const auto uvBefore = session.GetUvVersion();
  ui.ViewportCursor(x, y, 0);
  // As the viewport does it: on the worker, the window drawing on until it is done.
  ui.StartClick(x, y, 0);
  while (ui.IsBusy()) {
    gui.Render(ui);
    gui.SwapBuffers();
  }
  const Int32 seamsAfter = session.GetSeamEdgeCount();
  if (seamsAfter == seamsBefore) {
    return Fail("smoke test: a click at (" + std::to_string(x) + ", " + std::to_string(y) + ") changed no seam");
  }
  if (session.GetUvVersion() == uvBefore) return Fail("smoke test: the plug-in posted no change after the click");
  std::cout << "plenvora-studio: smoke test: clicked at (" << x << ", " << y << "): seam edges " << seamsBefore
            << " -> " << seamsAfter << ", " << session.GetIslandCount() << " islands\n";
  // Candidates under a second spot, so the picture shows the tool's preview too.
  if (session.FindVisibleEdge(0.3 * w, 0.35 * h, x, y)) ui.ViewportCursor(x, y, 0);

  gui.Render(ui);
  int width = 0, height = 0;
  glfwGetFramebufferSize(gui.Get(), &width, &height);
  const host::Image shot = studio::ReadFramebuffer(width, height);
  gui.SwapBuffers();
  std::string error;
  if (!host::SavePng(shot, out, &error)) return Fail(error);
  // The picture itself: the seams in the editor view in edge mode, the UV view window whole.
  const ImVec2 viewAt = ui.GetViewOrigin();
  Int32 seamPixels = 0;
  for (Int32 py = 0; py < static_cast<Int32>(h); ++py) {
    for (Int32 px = 0; px < static_cast<Int32>(w); ++px) {
      const host::Rgba p = shot.Get(static_cast<Int32>(viewAt.x) + px, static_cast<Int32>(viewAt.y) + py);
      const host::Vector c = host::kSelectionColour;
      if (std::abs(p.r - c.x * 255.0) < 40 && std::abs(p.g - c.y * 255.0) < 40 && std::abs(p.b - c.z * 255.0) < 40) {
        ++seamPixels;
      }
    }
  }
  if (session.GetMode() != host::kModeEdges) return Fail("smoke test: the document is not in edge mode");
  if (seamPixels < 100) return Fail("smoke test: the seams do not show in the view (" + std::to_string(seamPixels) + " pixels)");
  const host::Image* uvWindow = session.GetLastUvWindow();
  if (uvWindow == nullptr) return Fail("smoke test: the UV view window was not drawn");
  const ImVec2 uvAt = ui.GetUvOrigin();
  Int32 differing = 0;
  for (Int32 py = 0; py < uvWindow->GetHeight(); ++py) {
    for (Int32 px = 0; px < uvWindow->GetWidth(); ++px) {
      const host::Rgba shown = shot.Get(static_cast<Int32>(uvAt.x) + px, static_cast<Int32>(uvAt.y) + py);
      const host::Rgba drawn = uvWindow->Get(px, py);
      if (shown.r != drawn.r || shown.g != drawn.g || shown.b != drawn.b) {
        ++differing;
      }
    }
  }
  if (differing > 0) {
    return Fail("smoke test: " + std::to_string(differing) + " pixels of the UV view window do not show as drawn");
  }
  std::cout << "plenvora-studio: smoke test: " << seamPixels << " seam pixels in edge mode, the UV view window whole ("
            << uvWindow->GetWidth() << "x" << uvWindow->GetHeight() << ")\n";
  std::cout << "plenvora-studio: smoke test: wrote " << out << " (" << width << "x" << height << ")\n";
  return kExitOk;
}


// CPU time of the calling thread, in milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// Times frames while the camera turns around the object, then one seam click near the view's
// centre, and prints both. returns the exit status
int RunMeasure(GuiWindow& gui, studio::StudioWindow& ui, studio::Session& session, int frames) {
  if (!session.HasMesh()) return ui.GetError().empty() ? Fail("no mesh to measure with") : kExitFailure;
  ui.SetViewportInput(false);
  glfwSwapInterval(0);
  for (int i = 0; i < 3; ++i) {
    gui.Render(ui);
    gui.SwapBuffers();
  }
  std::vector<double> times;
  const double cpuStart = ThreadCpuMs();
  for (int i = 0; i < frames; ++i) {
    const auto start = std::chrono::steady_clock::now();
    session.TurnCamera(0.03, 0.0);
    gui.Render(ui);
    gui.SwapBuffers();
    glFinish();
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  const double cpuPerFrame = (ThreadCpuMs() - cpuStart) / frames;
  if (ui.GetGlView() != nullptr) {
    const studio::GlViewBackend& gl = *ui.GetGlView();
    std::cout << "plenvora-studio: kept part: " << gl.GetKeptRunCount() << " draw calls, " << gl.GetKeptVertexCount()
              << " vertices, " << gl.GetKeptTintedTriangles() << " triangles tinted\n";
  }
  std::sort(times.begin(), times.end());
  double sum = 0.0;
  for (double t : times) sum += t;
  const double median = times[times.size() / 2];
  std::cout << "plenvora-studio: orbit: " << session.GetPolygonCount() << " polygons, " << frames << " frames, median "
            << median << " ms (" << 1000.0 / median << " fps), mean " << sum / frames << " ms, slowest " << times.back()
            << " ms, main thread CPU " << cpuPerFrame << " ms a frame; GL renderer " << reinterpret_cast<const char*>(glGetString(GL_RENDERER)) << "\n";
  host::View& view = session.GetView();
  session.DrawView();
  Float x = 0.0, y = 0.0;
  if (!session.FindVisibleEdge(0.5 * view.GetWidth(), 0.5 * view.GetHeight(), x, y)) return Fail("no edge shows");
  ui.ViewportCursor(x, y, 0);
  // The click as the viewport does it, on the worker, while the window goes on drawing.
  const studio::Int64 framesBefore = ui.GetBusyFrames();
  double slowest = 0.0;
  const auto start = std::chrono::steady_clock::now();
  ui.StartClick(x, y, 0);
  while (ui.IsBusy()) {
    glfwWaitEventsTimeout(0.05);  // as the window's own loop waits while work runs
    const auto frameStart = std::chrono::steady_clock::now();
    gui.Render(ui);
    gui.SwapBuffers();
    slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count());
  }
  const double click = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // The next frame draws the view afresh: the new islands' colours and seams go to the card.
  const auto after = std::chrono::steady_clock::now();
  gui.Render(ui);
  gui.SwapBuffers();
  glFinish();
  const double first = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - after).count();
  std::cout << "plenvora-studio: click: " << click << " ms (" << ui.GetStatus() << "); " << ui.GetBusyFrames() - framesBefore
            << " frames drawn meanwhile, the slowest " << slowest << " ms; the first frame after it " << first << " ms\n";
  return kExitOk;
}

int Run(int argc, char** argv) {
  CLI::App app{"plenvora-studio: seam-based UV unwrapping in a window, through the Plenvora plug-in", "plenvora-studio"};
  studio::OpenRequest open;
  std::string primitive;
  std::string pluginFolder;
  std::string smokeOut;
  std::string settingsPath = studio::DefaultSettingsPath();
  bool softwareView = false;
  int measureFrames = 0;
  app.add_option("MESH.obj", open.mesh, "the mesh to open");
  CLI::Option* seams = app.add_option("--seams", open.seamFile, "seam edges, one per line: two 1-based vertex indices");
  app.add_flag("--seams-from-uv", open.seamsFromUv, "the seams are where the mesh's texture coordinates are discontinuous")
      ->excludes(seams);
  app.add_option("--primitive", primitive, "start with a generated plane, cube, sphere, cylinder or torus and its seams");
  app.add_option("--plugins", pluginFolder,
                 "the plug-in folder (default: plugins, ../plugins or ../lib/plenvora/plugins beside the executable)");
  app.add_option("--smoke-test", smokeOut,
                 "open the mesh (default a torus), click an edge near the view's centre, save the window as this PNG "
                 "and exit");
  app.add_option("--settings", settingsPath, "the settings file (default $XDG_CONFIG_HOME/plenvora/studio.json)");
  app.add_flag("--software-view", softwareView, "draw the editor view with the host's software rasterizer, not OpenGL");
  app.add_option("--measure-orbit", measureFrames,
                 "open the mesh (default a torus), time this many frames turning the camera and one seam click, and exit")
      ->check(CLI::Range(1, 100000));
  app.footer("Exit status: 0 done, 1 a file, the display or the plug-in failed (the message names it), 2 a usage error.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }

  cli::PrimitiveKind kind = cli::PrimitiveKind::kTorus;
  if (!primitive.empty() && !cli::ParsePrimitiveKind(primitive, kind)) {
    std::cerr << "plenvora-studio: unknown primitive '" << primitive << "' (plane, cube, sphere, cylinder or torus)\n";
    return kExitUsage;
  }
  if (!primitive.empty() && !open.mesh.empty()) {
    std::cerr << "plenvora-studio: give a mesh or --primitive, not both\n";
    return kExitUsage;
  }
  const bool scripted = !smokeOut.empty() || measureFrames > 0;
  if (!smokeOut.empty() && measureFrames > 0) {
    std::cerr << "plenvora-studio: give --smoke-test or --measure-orbit, not both\n";
    return kExitUsage;
  }
  if ((!open.seamFile.empty() || open.seamsFromUv) && open.mesh.empty()) {
    std::cerr << "plenvora-studio: --seams and --seams-from-uv need a mesh\n";
    return kExitUsage;
  }
  if (!smokeOut.empty()) {
    if (Outcome writable = cli::CheckWritable(smokeOut); !writable.Ok()) return Fail(writable.message);
  }

  std::string folder;
  if (Outcome found = cli::FindPluginFolder(pluginFolder, cli::OwnExecutable(), folder); !found.Ok()) {
    return Fail(found.message);
  }
  GuiWindow gui;
  std::string error;
  if (!gui.Create("Plenvora Studio", error)) return Fail(error);
  studio::Session session;
  if (Outcome started = session.Start(folder, 640, 480); !started.Ok()) return Fail(started.message);
  for (const std::string& problem : session.GetPluginLoadErrors()) {
    std::cerr << "plenvora-studio: warning: plug-in " << problem << '\n';
  }
  studio::GlViewBackend glView;
  if (!softwareView) {
    if (!glView.Init(error)) return Fail(error);
    session.GetView().SetBackend(&glView);
  }
  // Scripted runs neither read nor write the user's settings.
  studio::StudioSettings settings;
  if (scripted) {
    settingsPath.clear();
    settings.showHelp = false;
  } else if (Outcome loaded = studio::LoadSettings(settingsPath, settings); !loaded.Ok()) {
    std::cerr << "plenvora-studio: " << loaded.message << "; starting with the default settings\n";
    settings = studio::StudioSettings{};
  }
  studio::StudioWindow ui(session, settings, settingsPath);
  if (!softwareView) ui.SetGlView(&glView);
  gui.SetShortcutTarget(&ui);
  if (!open.mesh.empty()) {
    ui.Open(open);
  } else if (!primitive.empty() || scripted) {
    ui.OpenPrimitive(kind);
  }
  if (!smokeOut.empty()) return RunSmokeTest(gui, ui, session, smokeOut);
  if (measureFrames > 0) return RunMeasure(gui, ui, session, measureFrames);

  // Nothing animates: the loop sleeps until input comes, then draws a few frames so that ImGui's
  // hover and focus states settle, and sleeps again.
  constexpr int kSettleFrames = 3;
  int frames = kSettleFrames;
  while (!ui.WantsToQuit()) {
    if (ui.IsBusy()) {
      // The progress moves on its own: a frame each 50 ms, or at once when the work ends.
      glfwWaitEventsTimeout(0.05);
      frames = kSettleFrames;
    } else if (frames > 0 || ui.WantsAnotherFrame()) {
      glfwPollEvents();
    } else {
      glfwWaitEvents();
      frames = kSettleFrames;
    }
    gui.Render(ui);
    gui.SwapBuffers();
    --frames;
  }
  return kExitOk;
}

}  // namespace

// Whatever escapes the app ends it with one line and status 1 instead of an abort.
int main(int argc, char** argv) {
  host::ConfigureThreadRuntime();
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    std::cerr << "plenvora-studio: out of memory; the app stopped\n";
  } catch (const std::exception& e) {
    std::cerr << "plenvora-studio: internal error: " << e.what() << "; the app stopped\n";
  } catch (...) {
    std::cerr << "plenvora-studio: internal error; the app stopped\n";
  }
  return kExitFailure;
}
