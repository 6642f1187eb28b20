/*
 * Drives the plug-in host for one open mesh and offers the window its operations: open and save,
 * camera, tool input, undo, settings and the UV view window's picture. Start has to come first,
 * since it fills the host pointers and makes the view; Open and OpenPrimitive then both end in
 * Install, which swaps in a new document. Edits go into the document or the editor, and running
 * the application's event loop lets the plug-in rebuild islands and UVs. Two marks save work:
 * uvVersion_ tells when the UV picture must be copied again, and a content fingerprint tells
 * whether the mesh differs from its last save.
 */
#include "apps/studio/session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "apps/cli/drivertools.h"
#include "apps/cli/frontend.h"
#include "apps/cli/seams.h"
#include "host/core/datacontainer.h"
#include "host/core/progress.h"
#include "host/core/neighbor.h"
#include "host/editor/editor.h"
#include "host/gui/dialog.h"
#include "host/gui/layout.h"
#include "host/gui/windows.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"
#include "host/uv/uvset.h"
#include "host/view/picking.h"
#include "host/view/view.h"

namespace studio {
namespace {

namespace fs = std::filesystem;

// Posted by the plug-in after seam, island or UV changes, undo and redo.
constexpr Int32 kPluginChangeEvent = 1038468;
// The UV view window's drawing area.
constexpr Int32 kUvAreaGadget = 60003;
// Seam tool settings.
constexpr Int32 kToolSearchRadius = 2000;
constexpr Int32 kToolShowSearchRadius = 2001;
constexpr Int32 kToolSelectionMode = 2002;
constexpr Int32 kToolModifierKey = 2003;
constexpr Int32 kToolSymmetryX = 2101;
constexpr Int32 kToolSymmetryY = 2102;
constexpr Int32 kToolSymmetryZ = 2103;
// The seam tag's island data: container 2, island count in entry 3.
constexpr Int32 kTagIslandData = 2;
constexpr Int32 kIslandCount = 3;

// The UV window's size before the studio knows its panel: the window's own smallest layout wins.
constexpr Int32 kUvWindowStart = 480;

// The tool is looked up on each call, so no pointer to its settings is kept. With the tool not
// registered the result is null, and the callers then fall back to defaults or do nothing.
host::DataContainer* ToolSettingsContainer() {
  host::BasePlugin* tool = host::FindPlugin(cli::kSeamToolId, host::PluginKind::kTool);
  return tool != nullptr ? tool->GetToolSettings() : nullptr;
}

}  // namespace

// Counts the plug-in's change events, so the UV image is cut again after the window repainted.
class Session::ChangeListener : public host::CoreMessageListener {
 public:
  // version is a reference to the session's own counter, so the listener must be gone before the
  // session's members are.
  ChangeListener(host::Application& app, Int64& version) : app_(app), version_(version) {
    app_.AddCoreMessageListener(this);
  }
  ~ChangeListener() override { app_.RemoveCoreMessageListener(this); }
  // Only counts. The copy is made later, when GetUvImage finds the counter moved, so several
  // events between two frames cost one crop.
  bool CoreMessage(Int32 id, const host::DataContainer&) override {
    if (id == kPluginChangeEvent) ++version_;
    return true;
  }

 private:
  host::Application& app_;
  Int64& version_;
};

Session::Session() : host_(std::make_unique<cli::HostSession>()) {}

// The listener first, while the application it listens to is there; the host shuts down in its
// own order after.
Session::~Session() {
  listener_.reset();
  host_.reset();
}

Outcome Session::Start(const std::string& pluginFolder, Int32 viewWidth, Int32 viewHeight) {
  // The command line's registrations, and the seam tool with the change watcher that edits need.
  const cli::RequiredPlugin needed[] = {{cli::kSeamToolId, host::PluginKind::kTool, "seam tool"},
                                        {cli::kSeamTagId, host::PluginKind::kTag, "seam tag"},
                                        {cli::kSceneHookId, host::PluginKind::kSceneHook, "scene hook"},
                                        {cli::kChangeWatcherId, host::PluginKind::kMessage, "change watcher"},
                                        {cli::kUvViewCommandId, host::PluginKind::kCommand, "UV view command"}};
  // The outcome is tested only after the host's parts are taken. A failed start therefore leaves
  // app_, windows_ and editor_ assigned, while this call has not set the view or the document.
  const Outcome started = host_->Start(pluginFolder, needed);
  app_ = &host_->App();
  windows_ = &host_->Windows();
  editor_ = &host_->GetEditor();
  listener_ = std::make_unique<ChangeListener>(*app_, uvVersion_);
  if (!started.Ok()) return started;
  view_ = editor_->AddView(viewWidth, viewHeight);
  if (view_ == nullptr) {
    return Outcome::Fail("the host refused a view of " + std::to_string(viewWidth) + "x" + std::to_string(viewHeight) +
                         " pixels");
  }
  if (Outcome opened = cli::OpenUvView(*host_, uvDialog_); !opened.Ok()) return opened;
  document_ = app_->GetActiveDocument();
  Redraw();
  return {};
}

// Reads and checks the files completely before Install touches the host, so a missing or malformed
// file leaves the mesh that is open as it was.
Outcome Session::Open(const OpenRequest& request) {
  if (request.mesh.empty()) return Outcome::Fail("no mesh file given");
  if (!request.seamFile.empty() && request.seamsFromUv) {
    return Outcome::Fail(request.mesh + ": a seam file and seams from texture coordinates exclude each other");
  }
  cli::ObjMesh mesh;
  std::string error;
  host::SetProgressPhase(kPhaseReading);
  if (!cli::ReadObj(request.mesh, mesh, &error)) return Outcome::Fail(error);
  host::Selection seams;
  if (!request.seamFile.empty()) {
    cli::SeamFile file;
    // The seam file names vertices of this mesh, so it is read after the mesh and checked against
    // its points and polygons.
    if (!cli::ReadSeamFile(request.seamFile, mesh.PointCount(), mesh.polygons, file, &error)) {
      return Outcome::Fail(error);
    }
    seams = std::move(file.edges);
  } else if (request.seamsFromUv) {
    cli::TexcoordSeams fromUv = cli::SeamsFromTexcoords(mesh);
    if (!fromUv.hasTexcoords) return Outcome::Fail(request.mesh + ": no texture coordinates to take the seams from");
    seams = std::move(fromUv.edges);
  }
  return Install(std::move(mesh), seams, fs::path(request.mesh).filename().string(), request.mesh);
}

// A generated mesh takes the same way as a file from here on. Its path is empty, so messages name
// the kind instead, and there is no file to save back to.
Outcome Session::OpenPrimitive(cli::PrimitiveKind kind, const cli::PrimitiveOptions& options) {
  cli::Primitive primitive;
  std::string error;
  if (!cli::MakePrimitive(kind, options, primitive, &error)) return Outcome::Fail(error);
  cli::ObjMesh mesh = cli::MakeObjMesh(std::move(primitive.points), std::move(primitive.polygons));
  host::Selection seams;
  // The generator gives seams as vertex pairs. They become an edge selection only now, because the
  // edges are numbered through the mesh's polygons.
  if (!cli::SeamPairsToEdges(mesh.PointCount(), mesh.polygons, primitive.seams, seams, &error)) {
    return Outcome::Fail(std::string(cli::PrimitiveKindName(kind)) + ": " + error);
  }
  return Install(std::move(mesh), seams, cli::PrimitiveKindName(kind), "");
}

// Builds the new document beside the old one and commits late: the session's pointers change only
// after the tool and the seam tag have both accepted the mesh. Until then a failure can go back to
// the previous document.
Outcome Session::Install(cli::ObjMesh mesh, const host::Selection& seams, std::string name, std::string path) {
  if (!app_) return Outcome::Fail("the host is not started");
  const std::string what = path.empty() ? name : path;
  host::SetProgressPhase(kPhaseIslands);
  std::string error;
  // Created before any document is made, so a mesh the host refuses needs no clean-up.
  auto created = host::PolygonObject::Create(mesh.points, mesh.polygons, &error);
  if (created == nullptr) return Outcome::Fail(what + ": " + error);
  // The object's name drops the extension: opening /work/cup.obj gives the mesh name cup.obj and
  // the object name cup.
  created->SetName(fs::path(name).stem().string());
  created->InsertTag(std::make_unique<host::UvwTag>(mesh.PolygonCount()));

  // A fresh document, so nothing of the previous mesh (undo steps, the scene hook's state) remains.
  host::Document* previous = app_->GetActiveDocument();
  host::Document* doc = app_->NewDocument();
  app_->SetActiveDocument(doc);
  // created is given up here; from now on the object is reached through the returned pointer,
  // which object_ later keeps.
  auto* obj = static_cast<host::PolygonObject*>(doc->InsertObject(std::move(created)));
  doc->SetMode(host::kModeEdges);
  doc->SetActiveObject(obj);
  // Both switches are kept in the session and copied into each new document. Without this the
  // user's choice would be lost at the next open.
  doc->GetSettings().SetBool(host::kDocumentKeepLayout, keepLayout_);
  doc->GetSettings().SetBool(host::kDocumentStackSimilar, stackSimilar_);
  // The seams must be on the object before the seam tag goes in, because the tag builds its
  // islands from them on insertion.
  obj->SetEdgeSelection(seams);
  // Activates the previous document before closing the new one, so the document being closed is
  // not the active one. The session's own pointers need no restoring, as they are assigned only
  // further down.
  auto fail = [&](std::string message) {
    app_->SetActiveDocument(previous);
    app_->CloseDocument(doc);
    app_->ProcessEvents();
    Redraw();
    return Outcome::Fail(std::move(message));
  };
  if (!editor_->ActivateTool(cli::kSeamToolId)) return fail(what + ": the plug-in's seam tool does not start on it");

  // The seam tag as the command line puts it on: islands built on insertion with relaxing off,
  // the switch set, then the Unwrap button relaxes every island (whatever the switch says).
  host::BaseTag* tag = nullptr;
  if (Outcome inserted = cli::InsertSeamTag(*app_, *doc, *obj, tagSettings_, what, what, tag); !inserted.Ok()) {
    return fail(inserted.message);
  }

  // Past this point nothing can fail. The session's object and tag pointers still refer to the
  // previous document here, so they are replaced directly after it closes, before anything uses
  // them.
  if (previous != nullptr && previous != doc) app_->CloseDocument(previous);
  document_ = doc;
  object_ = obj;
  uvw_ = host::ToUvwTag(obj->GetFirstTag(host::kTagUvw));
  seamTag_ = tag;
  mesh_ = std::move(mesh);
  meshName_ = std::move(name);
  meshPath_ = std::move(path);
  cli::FinishSeamTag(*app_, *seamTag_, tagSettings_.relax, true);
  // The change watcher takes the seams as they are now as its reference for the edits to come.
  host::NotifyDocumentChanged();
  app_->ProcessEvents();
  // Comes after the event loop, so steps recorded while the mesh was being set up cannot be undone
  // by the user.
  doc->ClearUndo();
  // Taken after unwrapping, so the fingerprint covers the finished UVs and a mesh just opened does
  // not count as modified.
  MarkSaved();
  FrameObject();
  return {};
}

// Points and polygons come from the mesh as it was read, the UVs from the tag's current records.
// The saved mark moves only after the write has succeeded, so a failed save leaves the mesh
// modified.
Outcome Session::SaveObj(const std::string& path) {
  if (path.empty()) return Outcome::Fail("no file name to save to");
  if (object_ == nullptr || uvw_ == nullptr) return Outcome::Fail(path + ": no mesh is open");
  if (Outcome writable = cli::CheckWritable(path); !writable.Ok()) return writable;
  std::string error;
  if (!cli::WriteObj(path, mesh_, uvw_->GetRecords(), &error)) return Outcome::Fail(error);
  MarkSaved();
  return {};
}

// A cheap key that decides whether the cached fingerprint still holds. It does not read the
// records, and it may differ for equal content, so it cannot say by itself whether the mesh is
// modified.
UInt64 Session::ContentStamp() const {
  if (object_ == nullptr) return 0;
  // Seams are the edge selection; UVs are the tag's records.
  const UInt64 selection = static_cast<host::UInt32>(object_->GetDirty(host::kDirtySelect));
  const UInt64 uvs = uvw_ != nullptr ? uvw_->GetVersion() : 0;
  return (selection << 40) ^ uvs ^ (object_->GetIdentity() << 20);
}

namespace {

// Folds 64 bits into a running hash (a multiply and shift mix per word).
UInt64 MixWord(UInt64 hash, UInt64 word) {
  // The running hash enters its own update, so the order of the words matters. The added constant
  // keeps a zero word from leaving a zero hash at zero.
  hash ^= word + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  hash *= 0xBF58476D1CE4E5B9ull;
  return hash ^ (hash >> 31);
}

}  // namespace

UInt64 Session::ContentFingerprint() const {
  if (object_ == nullptr) return 0;
  const UInt64 stamp = ContentStamp();
  // Hashing reads every UV record, so it is repeated only when the stamp has moved.
  if (stamp == fingerprintStamp_) return fingerprint_;
  // What saving writes and what the seams are: the UVW records bit for bit and the edge selection,
  // so an edit undone (or redone) back to the saved state compares equal to it again.
  UInt64 hash = MixWord(0, object_->GetIdentity());
  for (const auto& [first, last] : object_->GetEdgeSelection().GetSegments()) {
    // One word holds a whole segment: first 4 and last 7 give 4 * 2^32 + 7 = 17179869191. Going
    // through UInt32 keeps a negative last from spreading its sign into the upper half.
    hash = MixWord(hash, (static_cast<UInt64>(static_cast<host::UInt32>(first)) << 32) | static_cast<host::UInt32>(last));
  }
  if (uvw_ != nullptr) {
    const std::vector<host::UvwRecord>& records = uvw_->GetRecords();
    hash = MixWord(hash, records.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
    const std::size_t size = records.size() * sizeof(host::UvwRecord);
    for (std::size_t at = 0; at + sizeof(UInt64) <= size; at += sizeof(UInt64)) {
      UInt64 word = 0;
      // Copied rather than read through a UInt64 pointer, which the language's aliasing rules do
      // not allow for these records.
      std::memcpy(&word, bytes + at, sizeof(word));
      hash = MixWord(hash, word);
    }
  }
  fingerprintStamp_ = stamp;
  fingerprint_ = hash;
  return hash;
}

bool Session::IsModified() const { return object_ != nullptr && ContentFingerprint() != savedFingerprint_; }

void Session::MarkSaved() { savedFingerprint_ = ContentFingerprint(); }

Int32 Session::GetPolygonCount() const { return object_ != nullptr ? object_->GetPolygonCount() : 0; }

Int32 Session::GetSeamEdgeCount() const {
  if (object_ == nullptr) return 0;
  // The window asks every frame; the count changes only with the edge selection or the mesh.
  const UInt64 stamp = (object_->GetIdentity() << 40) ^
                       (static_cast<UInt64>(static_cast<host::UInt32>(object_->GetDirty(host::kDirtySelect))) << 20) ^
                       static_cast<host::UInt32>(object_->GetDirty(host::kDirtyData));
  // A negative count means nothing has been counted yet, and forces the first count even if the
  // stamps happen to agree.
  if (seamCountStamp_ != stamp || seamCount_ < 0) {
    host::Neighbor neighbor;
    // When the neighbour table cannot be built the count is 0, and that 0 is kept until the stamp
    // changes.
    seamCount_ = object_->InitNeighbor(neighbor) ? cli::CountSeamEdges(neighbor, object_->GetEdgeSelection()) : 0;
    seamCountStamp_ = stamp;
  }
  return seamCount_;
}

Int32 Session::GetIslandCount() const {
  if (seamTag_ == nullptr) return 0;
  const host::DataContainer* data = seamTag_->GetDataInstance().GetContainer(kTagIslandData);
  return data != nullptr ? data->GetInt32(kIslandCount) : 0;
}

// Returns true without a redraw when the size is unchanged, so it can be called every frame. A
// size below 1 is refused.
bool Session::ResizeView(Int32 width, Int32 height) {
  if (view_ == nullptr || width < 1 || height < 1) return false;
  if (width == view_->GetWidth() && height == view_->GetHeight()) return true;
  // Frame bounds are inclusive: 640x480 becomes 0, 0, 639, 479. The camera is applied afterwards
  // because its framing depends on the new size.
  if (!view_->SetFrame(host::Frame{0, 0, width - 1, height - 1})) return false;
  ApplyCamera();
  return true;
}

Int64 Session::GetViewDrawCount() const {
  const host::EditorWindow* window = editor_ ? editor_->GetWindow(view_) : nullptr;
  return window != nullptr ? window->GetDrawCount() : 0;
}

void Session::TurnCamera(Float yaw, Float pitch) {
  orbit_.Turn(yaw, pitch);
  ApplyCamera();
}

void Session::ZoomCamera(Float factor) {
  orbit_.Zoom(factor);
  ApplyCamera();
}

namespace {

// World units per view pixel at the distance of the point the camera turns around.
Float WorldPerPixel(const host::Camera& camera, const host::Vector& target) {
  const Float scale = camera.GetPixelScale();
  // Written as a negation so that NaN is caught too. The 0 returned makes a pan or a cursor zoom
  // move the target by nothing.
  if (!(scale > 0.0)) return 0.0;
  if (camera.GetProjection() == host::Projection::kOrthographic) return 1.0 / scale;
  // In perspective a pixel covers more the farther away it is: at depth 500 with a pixel scale of
  // 1000 it spans 0.5 units.
  return camera.WorldToCamera(target).z / scale;
}

}  // namespace

void Session::ZoomCameraAt(Float factor, Float x, Float y) {
  if (view_ == nullptr || !(factor > 0.0) || !std::isfinite(factor)) return;
  const Float before = orbit_.GetZoom();
  orbit_.Zoom(factor);
  // The factor that really took effect: at zoom 18 a factor of 2 stops at 20, so this is about
  // 1.11. Using the asked factor would let the cursor's point drift at the limits.
  const Float applied = orbit_.GetZoom() / before;  // the zoom stops at its limits
  // The cursor's point on the target's plane stays put: the target moves towards it by the share
  // of the distance the zoom takes away.
  const host::Camera& camera = view_->GetCamera();
  // Measured with the camera as it was before the zoom, since ApplyCamera has not run yet.
  // Applying it earlier would mix the old cursor offset with the new distance.
  const Float unit = WorldPerPixel(camera, orbit_.GetTarget());
  const Float dx = (x - 0.5 * view_->GetWidth()) * unit, dy = (0.5 * view_->GetHeight() - y) * unit;
  const host::Matrix& m = camera.GetMatrix();
  // A cursor 100 pixels right of the centre at 0.5 units a pixel is 50 units off. Zooming by 0.8
  // moves the target 50 * 0.2 = 10 units right; the remaining 40 units at 0.4 a pixel are again
  // 100 pixels.
  orbit_.Pan((m.v1.GetNormalized() * dx + m.v2.GetNormalized() * dy) * (1.0 - applied));
  ApplyCamera();
}

void Session::PanCamera(Float dx, Float dy) {
  if (view_ == nullptr) return;
  const host::Camera& camera = view_->GetCamera();
  const Float unit = WorldPerPixel(camera, orbit_.GetTarget());
  const host::Matrix& m = camera.GetMatrix();
  // The scene follows the pointer, so the target goes the other way: a drag 10 pixels right at 0.5
  // units a pixel moves it 5 units left. Screen y grows downwards, so dy keeps its sign along the
  // camera's up axis.
  orbit_.Pan(m.v1.GetNormalized() * (-dx * unit) + m.v2.GetNormalized() * (dy * unit));
  ApplyCamera();
}

// False also means that no view was waiting to be drawn, so it is not an error.
bool Session::DrawView() { return editor_ != nullptr && editor_->DrawPendingViews() > 0; }

void Session::HoldDrawing(bool hold) {
  if (editor_ != nullptr) editor_->HoldDrawing(hold);
}

void Session::SetDisplayOptions(const host::DisplayOptions& options) {
  if (editor_ == nullptr) return;
  editor_->SetDisplayOptions(options);
  Redraw();
}

host::DisplayOptions Session::GetDisplayOptions() const {
  return editor_ != nullptr ? editor_->GetDisplayOptions() : host::DisplayOptions{};
}

// Setting the box also resets the angles, the zoom and the pan. Without a mesh the current orbit
// is just applied again.
void Session::FrameObject() {
  if (object_ != nullptr) {
    host::Vector boxMin, boxMax;
    cli::WorldBounds(*object_, boxMin, boxMax);
    orbit_.SetBox(boxMin, boxMax);
  }
  ApplyCamera();
}

// An orbit that cannot frame its box leaves the camera unchanged; the redraw is asked for all the
// same.
void Session::ApplyCamera() {
  if (view_ == nullptr) return;
  orbit_.Apply(view_->GetCamera());
  Redraw();
}

void Session::MoveCursor(Float x, Float y, Int32 qualifiers) {
  if (!editor_) return;
  editor_->MoveCursor(view_, x, y, qualifiers);
  AfterInput();
}

void Session::RemoveCursor() {
  if (!editor_) return;
  // The pointer's last position is outside the view, which clears the tool's candidates, and then
  // it has left the window.
  editor_->MoveCursor(view_, -1.0, -1.0, 0);
  editor_->RemoveCursor(view_);
  Redraw();
  AfterInput();
}

// Returns after the event loop has run, so a caller can compare seam counts and the UV version
// straight away, as the smoke test does.
void Session::Click(Float x, Float y, Int32 qualifiers) {
  if (!editor_) return;
  host::SetProgressPhase(kPhaseSeams);
  editor_->Click(view_, x, y, host::kButtonLeft, qualifiers);
  // The islands and UVs change in the event loop; the view shows them after it.
  host::SetProgressPhase(kPhaseIslands);
  app_->ProcessEvents();
  Redraw();
}

void Session::AfterInput() { app_->ProcessEvents(); }

void Session::Redraw() {
  if (!editor_ || view_ == nullptr) return;
  editor_->RedrawViews(0);
}

bool Session::SetMode(Int32 mode) {
  if (document_ == nullptr || (mode != host::kModePoints && mode != host::kModeEdges && mode != host::kModePolygons)) {
    return false;
  }
  document_->SetMode(mode);
  Redraw();
  return true;
}

Int32 Session::GetMode() const { return document_ != nullptr ? document_->GetMode() : host::kModeEdges; }

// Each read passes the struct's own value as the fallback, so an entry the tool has not set keeps
// the studio's default.
ToolSettings Session::GetToolSettings() const {
  ToolSettings s;
  const host::DataContainer* c = ToolSettingsContainer();
  if (c == nullptr) return s;
  s.selectionMode = c->GetInt32(kToolSelectionMode, s.selectionMode);
  s.modifierKey = c->GetInt32(kToolModifierKey, s.modifierKey);
  s.searchRadius = c->GetFloat(kToolSearchRadius, s.searchRadius);
  s.showSearchRadius = c->GetBool(kToolShowSearchRadius, s.showSearchRadius);
  s.symmetryX = c->GetBool(kToolSymmetryX, s.symmetryX);
  s.symmetryY = c->GetBool(kToolSymmetryY, s.symmetryY);
  s.symmetryZ = c->GetBool(kToolSymmetryZ, s.symmetryZ);
  return s;
}

void Session::SetToolSettings(const ToolSettings& s) {
  host::DataContainer* c = ToolSettingsContainer();
  if (c == nullptr) return;
  c->SetInt32(kToolSelectionMode, s.selectionMode);
  c->SetInt32(kToolModifierKey, s.modifierKey);
  c->SetFloat(kToolSearchRadius, std::max(1.0, s.searchRadius));
  c->SetBool(kToolShowSearchRadius, s.showSearchRadius);
  c->SetBool(kToolSymmetryX, s.symmetryX);
  c->SetBool(kToolSymmetryY, s.symmetryY);
  c->SetBool(kToolSymmetryZ, s.symmetryZ);
}

// With a mesh open the tag itself is read, so values changed there show up; otherwise these are
// the settings kept for the next mesh.
TagSettings Session::GetTagSettings() const {
  return seamTag_ != nullptr ? cli::ReadSeamTagSettings(seamTag_->GetDataInstance()) : tagSettings_;
}

// Kept in the session as well as written to the tag, because Install gives the next mesh's tag
// these values. Spacing is held within 0 to 0.99, so 1.5 becomes 0.99.
void Session::SetTagSettings(const TagSettings& settings) {
  tagSettings_ = settings;
  tagSettings_.spacing = std::clamp(settings.spacing, 0.0, 0.99);
  if (seamTag_ != nullptr) cli::WriteSeamTagSettings(tagSettings_, seamTag_->GetDataInstance());
}

void Session::SetKeepLayout(bool keep) {
  keepLayout_ = keep;
  if (document_ != nullptr) document_->GetSettings().SetBool(host::kDocumentKeepLayout, keep);
}

void Session::SetStackSimilar(bool stack) {
  stackSimilar_ = stack;
  if (document_ != nullptr) document_->GetSettings().SetBool(host::kDocumentStackSimilar, stack);
}

bool Session::Unwrap() {
  if (seamTag_ == nullptr) return false;
  host::SetProgressPhase(kPhaseIslands);
  cli::PressUnwrap(*app_, *seamTag_);
  Redraw();
  return true;
}

bool Session::SuggestSeams(Float maxDistortion, bool keepSeams) {
  if (seamTag_ == nullptr) return false;
  host::SetProgressPhase(kPhaseIslands);
  const ToolSettings tool = GetToolSettings();
  cli::SuggestSeamSettings settings;
  settings.complete = keepSeams;
  settings.maxDistortion = std::max<Float>(maxDistortion, 1.0);
  // One axis at most is passed on, with X before Y before Z: X and Z both on give 0, Z alone gives
  // 2, and none gives -1.
  settings.symmetry = tool.symmetryX ? 0 : tool.symmetryY ? 1 : tool.symmetryZ ? 2 : -1;
  cli::PressSuggestSeams(*app_, *seamTag_, settings);
  Redraw();
  return true;
}

bool Session::CanUndo() const { return document_ != nullptr && document_->GetUndoCount() > 0; }
bool Session::CanRedo() const { return document_ != nullptr && document_->GetRedoCount() > 0; }

bool Session::Undo() {
  if (document_ == nullptr || !document_->DoUndo()) return false;
  // The restored edge selection reaches the islands through the change watcher.
  host::SetProgressPhase(kPhaseIslands);
  app_->ProcessEvents();
  Redraw();
  return true;
}

bool Session::Redo() {
  if (document_ == nullptr || !document_->DoRedo()) return false;
  host::SetProgressPhase(kPhaseIslands);
  app_->ProcessEvents();
  Redraw();
  return true;
}

// Returns the drawing area alone, cut out of the rendered window. The area can come out larger
// than asked, because the window never goes below its minimum size.
const host::Image& Session::GetUvImage(Int32 width, Int32 height) {
  if (uvDialog_ == nullptr || !windows_) return uvArea_;
  // The window is sized so that its drawing area comes out at the asked size: the title bar and
  // the control row take what the last render measured around the area.
  Int32 extraWidth = 0, extraHeight = 0;
  // A width of 0 means the window has not been rendered yet. It needs one render at a provisional
  // size before the space around its area can be measured.
  if (uvWindowWidth_ == 0) {
    windows_->Render(*uvDialog_, kUvWindowStart, kUvWindowStart);
    uvWindowWidth_ = uvWindowHeight_ = kUvWindowStart;
    ++uvVersion_;
  }
  if (const auto area = windows_->GetGadgetRect(*uvDialog_, kUvAreaGadget)) {
    // If a 480x480 window has a 460x420 area, the surroundings take 20 and 60. Asking for 600x500
    // then makes the window 620x560.
    extraWidth = uvWindowWidth_ - area->GetWidth();
    extraHeight = uvWindowHeight_ - area->GetHeight();
  }
  const auto [minWidth, minHeight] = windows_->GetMinimumSize(*uvDialog_);
  const Int32 wantWidth = std::max(width + extraWidth, minWidth);
  const Int32 wantHeight = std::max(height + extraHeight, minHeight);
  if (wantWidth != uvWindowWidth_ || wantHeight != uvWindowHeight_) {
    windows_->Render(*uvDialog_, wantWidth, wantHeight);
    uvWindowWidth_ = wantWidth;
    uvWindowHeight_ = wantHeight;
    ++uvVersion_;
  }
  if (uvCropped_ != uvVersion_) CropUvArea();
  return uvArea_;
}

// Shares the dialog and the remembered size with GetUvImage, so asking both in turn for different
// window sizes renders again each time. With the size unchanged the host's present image is
// returned as it is.
const host::Image& Session::GetUvWindow(Int32 width, Int32 height) {
  if (uvDialog_ == nullptr || !windows_) return emptyWindow_;
  const auto [minWidth, minHeight] = windows_->GetMinimumSize(*uvDialog_);
  const Int32 wantWidth = std::max(width, minWidth), wantHeight = std::max(height, minHeight);
  const host::Image* image = windows_->GetWindowImage(*uvDialog_);
  if (image == nullptr || wantWidth != uvWindowWidth_ || wantHeight != uvWindowHeight_) {
    image = windows_->Render(*uvDialog_, wantWidth, wantHeight);
    uvWindowWidth_ = wantWidth;
    uvWindowHeight_ = wantHeight;
    ++uvVersion_;
  }
  return image != nullptr ? *image : emptyWindow_;
}

const host::Image* Session::GetLastUvWindow() const {
  return uvDialog_ != nullptr && windows_ != nullptr ? windows_->GetWindowImage(*uvDialog_) : nullptr;
}

// The same -1 stands for no UV window and for a spot without a gadget.
Int32 Session::UvGadgetAt(Int32 x, Int32 y) const {
  if (uvDialog_ == nullptr || windows_ == nullptr) return -1;
  const host::Gadget* gadget = windows_->GetGadgetAt(*uvDialog_, x, y);
  return gadget != nullptr ? gadget->id : -1;
}

bool Session::UvPointer(const host::PointerEvent& event) {
  if (uvDialog_ == nullptr || !windows_) return false;
  const bool changed = windows_->HandlePointer(*uvDialog_, event);
  if (changed) ++uvVersion_;
  // A command may have changed the document (the plug-in's own events then follow).
  app_->ProcessEvents();
  return changed;
}

// The version rises only when the host reports a change, so a zoom step without effect causes no
// new crop.
void Session::ZoomUv(Float factor, Int32 x, Int32 y) {
  if (uvDialog_ != nullptr && windows_->ZoomArea(*uvDialog_, kUvAreaGadget, factor, x, y)) ++uvVersion_;
}

void Session::ScrollUv(Int32 dx, Int32 dy) {
  if (uvDialog_ != nullptr && windows_->ScrollArea(*uvDialog_, kUvAreaGadget, dx, dy)) ++uvVersion_;
}

void Session::ResetUvView() {
  if (uvDialog_ != nullptr && windows_->ResetAreaView(*uvDialog_, kUvAreaGadget)) ++uvVersion_;
}

void Session::CropUvArea() {
  // Marked as current before the copy, so an area that cannot be found gives an empty image once
  // and is not tried again until the version moves.
  uvCropped_ = uvVersion_;
  const host::Image* window = windows_->GetWindowImage(*uvDialog_);
  const auto area = windows_->GetGadgetRect(*uvDialog_, kUvAreaGadget);
  if (window == nullptr || !area) {
    uvArea_ = host::Image();
    return;
  }
  uvArea_.Resize(area->GetWidth(), area->GetHeight());
  for (Int32 y = 0; y < uvArea_.GetHeight(); ++y) {
    // The area's corner is the offset into the window: with the area starting at 10, 40 its pixel
    // 0, 0 comes from there.
    for (Int32 x = 0; x < uvArea_.GetWidth(); ++x) uvArea_.At(x, y) = window->Get(area->x1 + x, area->y1 + y);
  }
}

// Projects the midpoint of each polygon side and keeps the one nearest to the wished position that
// picking confirms as visible. x and y are written only for such an edge, so they stay untouched
// when the result is false.
bool Session::FindVisibleEdge(Float nearX, Float nearY, Float& x, Float& y) {
  const host::PolygonObject* obj = object_;
  if (obj == nullptr || view_ == nullptr) return false;
  host::View& view = *view_;
  host::PickMesh mesh;
  mesh.points = obj->GetPointR();
  mesh.pointCount = obj->GetPointCount();
  mesh.polygons = obj->GetPolygonR();
  mesh.polygonCount = obj->GetPolygonCount();
  mesh.objectToWorld = obj->GetGlobalMatrix();
  host::EdgePickCache cache;
  host::EdgePicker picker;
  if (!picker.Init(view, cache, mesh, true)) return false;
  const host::Vector* points = mesh.points;
  Float best = std::numeric_limits<Float>::infinity();
  for (Int32 p = 0; p < mesh.polygonCount; ++p) {
    const host::Polygon& polygon = mesh.polygons[p];
    const Int32 corners[4] = {polygon.a, polygon.b, polygon.c, polygon.d};
    for (int side = 0; side < 4; ++side) {
      const Int32 first = corners[side];
      const Int32 second = corners[(side + 1) % 4];
      // A corner given twice in a row, as in 0, 1, 2, 2, makes a side without length, which is no
      // edge.
      if (first == second) continue;
      host::ScreenPoint s;
      if (!view.GetCamera().WorldToScreen(mesh.objectToWorld * ((points[first] + points[second]) * 0.5), s)) continue;
      // Keeps 2 pixels clear of the border: in a view 640 wide, x runs from 2 to just under 638.
      if (s.x < 2.0 || s.y < 2.0 || s.x >= view.GetWidth() - 2.0 || s.y >= view.GetHeight() - 2.0) continue;
      const Float distance = std::hypot(s.x - nearX, s.y - nearY);
      // Tested before picking, so the costlier pick is made only for sides that would improve the
      // result.
      if (!(distance < best)) continue;
      // Picking at the midpoint must find this very edge: hidden ones give another or none.
      const Int32 picked = picker.GetNearestEdge(static_cast<Int32>(s.x), static_cast<Int32>(s.y), 1);
      if (picked < 0) continue;
      // The picked index counts four sides per polygon: 14 is polygon 3, side 2, from its third
      // corner to its fourth. Side 3 wraps round to the first corner.
      const host::Polygon& at = mesh.polygons[picked / 4];
      const Int32 a = at[picked % 4], b = at[(picked % 4 + 1) % 4];
      // Compared in both directions, because the pick may name the edge through the neighbouring
      // polygon, which can run along it the other way.
      if (!((a == first && b == second) || (a == second && b == first))) continue;
      best = distance;
      x = s.x;
      y = s.y;
    }
  }
  return std::isfinite(best);
}

const std::vector<std::string>& Session::GetConsole() const {
  // Static, so the reference returned before the host is there stays valid after the call.
  static const std::vector<std::string> kNone;
  return app_ ? app_->GetConsole() : kNone;
}

}  // namespace studio
