// The studio's document side: the host with the plug-in loaded from its folder, one open mesh as
// the active polygon object with the plug-in's seam tag on it, the seam tool active in an editor
// view, and the plug-in's UV view window painted off screen. No window system or GL here; the front
// end hands in cursor positions and clicks in view pixels and reads back images.
//
// Everything the studio decides about seams, islands and UVs is the plug-in's and the host's: the
// session only forwards input, writes settings into the containers the plug-in reads, presses the
// tag's button and runs the host's event loop after each step.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "apps/cli/driver.h"
#include "apps/cli/frontend.h"
#include "apps/cli/meshio.h"
#include "apps/cli/primitives.h"
#include "apps/studio/orbit.h"
#include "host/core/image.h"
#include "host/core/selection.h"
#include "host/core/types.h"
#include "host/editor/editor.h"
#include "host/gui/windows.h"
#include "host/uv/realign.h"
#include "host/uv/relax.h"

namespace host {
class BaseTag;
class DataContainer;
class Document;
class GeDialog;
class PolygonObject;
class UvwTag;
class View;
}  // namespace host

namespace studio {

using cli::Outcome;
using host::Float;
using host::Int32;
using host::Int64;
using host::UInt64;

// The seam tool's settings, as the tool's settings container holds them.
struct ToolSettings {
  Int32 selectionMode = 1;        // 0: single edge, loop with the modifier; 1: loop, single edge with it
  Int32 modifierKey = 0;          // 0: Shift, 1: Ctrl
  Float searchRadius = 10.0;      // pixels around the cursor within which an edge is picked, > 0
  bool showSearchRadius = false;  // the circle of that radius drawn at the cursor
  bool symmetryX = false;         // edits mirrored across the object's plane x = 0
  bool symmetryY = false;
  bool symmetryZ = false;
};

// The seam tag's parameters the studio shows: relax, relax method (the host's Relax: 0 conformal,
// 1 as-rigid-as-possible, 2 symmetric Dirichlet), spacing (0 .. < 1), equalize, stretch to fit.
using TagSettings = cli::SeamTagSettings;

// What to open: an OBJ with its starting seams.
struct OpenRequest {
  std::string mesh;           // OBJ file
  std::string seamFile;       // seam edges as 1-based vertex pairs; "" for none
  bool seamsFromUv = false;   // seams where the file's texture coordinates are discontinuous
};

// What the session's long steps report as their phase (host/core/progress.h), beside the host's own.
inline constexpr const char* kPhaseReading = "reading the file";
inline constexpr const char* kPhaseSeams = "marking the seams";
inline constexpr const char* kPhaseIslands = "rebuilding islands";

class Session {
 public:
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  virtual ~Session();

  // Starts the host, loads every plug-in module of folder, opens the plug-in's UV view window and
  // makes one editor view of width x height pixels.
  // returns a failure naming the folder when it is missing or a module did not register the seam
  //         tool, the seam tag, the scene hook, the change watcher or the UV view command
  Outcome Start(const std::string& pluginFolder, Int32 viewWidth, Int32 viewHeight);
  // One line per plug-in module (or folder) that did not load, naming it and why; valid after Start.
  const std::vector<std::string>& GetPluginLoadErrors() const { return host_->GetLoadErrors(); }

  // Opens a mesh in place of the current one (a new document); the current one stays when it fails.
  // The mesh becomes the active polygon object in edge mode with its seams as its edge selection,
  // the seam tool is activated, the seam tag goes on as the command line puts it on (islands built
  // on insertion, then the Unwrap button), and the undo history starts empty.
  // returns a failure naming the file and the problem
  Outcome Open(const OpenRequest& request);
  // The same for a generated primitive with its own seams; name is what the window shows.
  Outcome OpenPrimitive(cli::PrimitiveKind kind, const cli::PrimitiveOptions& options);

  // Writes the open mesh with the UVW tag's texture coordinates, atomically (all or nothing).
  // returns a failure naming the file (also with no open mesh)
  // The saved state is then this one (IsModified false).
  Outcome SaveObj(const std::string& path);

  bool HasMesh() const { return object_ != nullptr; }
  // The open mesh's polygon object in the host's document; nullptr with none.
  const host::PolygonObject* GetObject() const { return object_; }
  const std::string& GetMeshName() const { return meshName_; }
  const std::string& GetMeshPath() const { return meshPath_; }  // "" for a primitive
  Int32 GetPolygonCount() const;
  Int32 GetSeamEdgeCount() const;  // seam edges, each counted once
  Int32 GetIslandCount() const;    // as the seam tag stores them

  // The editor view. Resizing keeps the camera's orbit and redraws.
  host::View& GetView() { return *view_; }
  bool ResizeView(Int32 width, Int32 height);
  // Times the view has been drawn; a new value means a new image.
  Int64 GetViewDrawCount() const;
  // Edits and camera moves ask for a redraw; this draws the view when one waits (the window calls
  // it once per frame, so a burst of input costs one drawing). returns whether it drew
  bool DrawView();
  // Held, the views are drawn only by DrawView, never from inside an edit (the seam tool asks for a
  // drawing at once): for edits run on another thread than the one with the GL context.
  void HoldDrawing(bool hold);

  // How the view shows the mesh: wireframe, and a shaded, checker or stretch surface.
  void SetDisplayOptions(const host::DisplayOptions& options);
  host::DisplayOptions GetDisplayOptions() const;

  // Camera: turn (radians) and zoom (factor, < 1 closer) the orbit around the object, then redraw.
  void TurnCamera(Float yaw, Float pitch);
  void ZoomCamera(Float factor);
  // Zooms by factor keeping the point under view pixel (x, y) where it is on screen (at the depth
  // of the point the camera turns around).
  void ZoomCameraAt(Float factor, Float x, Float y);
  // Moves the view by (dx, dy) view pixels: what was under the cursor follows it.
  void PanCamera(Float dx, Float dy);
  void FrameObject();
  const Orbit& GetOrbit() const { return orbit_; }

  // Cursor and clicks over the view, in view pixels with host::kQualifier... keys: to the active
  // tool through the editor, then the host's event loop and the views waiting for a redraw.
  void MoveCursor(Float x, Float y, Int32 qualifiers);
  void RemoveCursor();
  void Click(Float x, Float y, Int32 qualifiers);
  // A point of the view over a visible edge of the mesh, the one nearest (nearX, nearY): the
  // midpoint of a polygon side inside the frame where picking finds that very edge (not hidden).
  // returns false when no edge shows
  bool FindVisibleEdge(Float nearX, Float nearY, Float& x, Float& y);

  // Editing mode host::kModePoints, kModeEdges or kModePolygons; others are refused (false).
  bool SetMode(Int32 mode);
  Int32 GetMode() const;

  ToolSettings GetToolSettings() const;
  void SetToolSettings(const ToolSettings& settings);
  TagSettings GetTagSettings() const;
  // Written into the seam tag when a mesh is open, and kept for the next one.
  void SetTagSettings(const TagSettings& settings);
  // Realign keeps unchanged islands in place (a document setting of every mesh opened from now on).
  bool GetKeepLayout() const { return keepLayout_; }
  void SetKeepLayout(bool keep);
  // Islands of one shape, mirror images too, laid on top of each other by Realign (document setting).
  bool GetStackSimilar() const { return stackSimilar_; }
  void SetStackSimilar(bool stack);
  // Presses the seam tag's Unwrap button. false with no open mesh.
  bool Unwrap();
  // Presses the seam tag's Suggest seams button: the seams become the plug-in's suggestion (one
  // undo step), islands within maxDistortion (angle distortion p95, >= 1), mirrored across the
  // first plane the tool's symmetry settings name; keepSeams adds to the seams there are.
  // false with no open mesh.
  bool SuggestSeams(Float maxDistortion, bool keepSeams);

  // Whether the mesh (its seams or UVs) differs from what it was when opened or last saved; an edit
  // undone back to that state is no change.
  bool IsModified() const;
  // Takes the mesh as it is now as the saved state (SaveObj does it after writing the opened file's
  // replacement or any other file).
  void MarkSaved();

  bool CanUndo() const;
  bool CanRedo() const;
  bool Undo();
  bool Redo();

  // The UV view window's drawing area at about width x height pixels (never below the window's
  // smallest layout); repainted by the plug-in on its change event. Empty before Start.
  const host::Image& GetUvImage(Int32 width, Int32 height);
  // Grows each time the UV view's drawing may have changed (the plug-in's change event, a resize,
  // input in the window).
  Int64 GetUvVersion() const { return uvVersion_; }
  // The UV view window whole, title bar and control row included, at width x height pixels (never
  // below its smallest layout). Empty before Start.
  const host::Image& GetUvWindow(Int32 width, Int32 height);
  // The window as last rendered; nullptr before.
  const host::Image* GetLastUvWindow() const;
  // Pointer input over that window, in its pixels, routed by the host to the gadget under it (the
  // Refresh button, the Mode combo box and its list, the drawing area).
  bool UvPointer(const host::PointerEvent& event);
  // The id of the gadget at that window pixel; -1 for none.
  Int32 UvGadgetAt(Int32 x, Int32 y) const;
  // The drawing area zoomed by factor at window pixel (x, y), dragged by (dx, dy), or shown whole.
  void ZoomUv(Float factor, Int32 x, Int32 y);
  void ScrollUv(Int32 dx, Int32 dy);
  void ResetUvView();

  // The host console's lines, in order.
  const std::vector<std::string>& GetConsole() const;

 private:
  class ChangeListener;

  Outcome Install(cli::ObjMesh mesh, const host::Selection& seams, std::string name, std::string path);
  void AfterInput();  // event loop, then views waiting for a redraw
  void Redraw();      // every view, at the next DrawView
  UInt64 ContentStamp() const;        // moves with every change of the seams or UVs
  UInt64 ContentFingerprint() const;  // equal for equal seams and UVs
  void ApplyCamera();
  void CropUvArea();

  // First, so the host and the modules outlive everything below (their code backs the registrations).
  std::unique_ptr<cli::HostSession> host_;
  host::Application* app_ = nullptr;  // host_'s, once started
  host::WindowHost* windows_ = nullptr;
  host::Editor* editor_ = nullptr;
  std::unique_ptr<ChangeListener> listener_;
  // Islands relaxed in this session, so that an edit leaving an island's chart as it was (a seam
  // edge that does not reach its border, an undo) takes the earlier result instead of a solve.
  host::RelaxMemoryScope relaxMemory_;
  // The last layout, for a Realign after such an edit: every island as it was, the same layout.
  host::RealignMemoryScope realignMemory_;

  host::View* view_ = nullptr;
  host::GeDialog* uvDialog_ = nullptr;
  host::Image uvArea_;
  host::Image emptyWindow_;
  Int32 uvWindowWidth_ = 0;   // the size the UV window was last rendered at
  Int32 uvWindowHeight_ = 0;
  Int64 uvVersion_ = 0;
  Int64 uvCropped_ = -1;      // the version uvArea_ was cut for

  host::Document* document_ = nullptr;
  host::PolygonObject* object_ = nullptr;
  host::UvwTag* uvw_ = nullptr;
  host::BaseTag* seamTag_ = nullptr;
  cli::ObjMesh mesh_;  // what the file held, for writing it back
  std::string meshName_;
  std::string meshPath_;
  TagSettings tagSettings_;
  bool keepLayout_ = false;
  bool stackSimilar_ = false;
  Orbit orbit_;
  UInt64 savedFingerprint_ = 0;
  mutable UInt64 fingerprintStamp_ = 0;  // what fingerprint_ was taken for
  mutable UInt64 fingerprint_ = 0;
  mutable UInt64 seamCountStamp_ = 0;  // what seamCount_ was counted for
  mutable Int32 seamCount_ = -1;
};

}  // namespace studio
