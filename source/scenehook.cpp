/*
 * Shows the islands and seams of the active polygon object in the view and reacts to document
 * messages. Inserting a seam tag builds its islands at once, and undo or redo is passed on as an
 * event. Drawing needs a seam tag with both its enabled and show-islands settings on; it loads the
 * islands from that tag, fills the polygons in island colours and then draws the seams over them.
 * Matrix, transparency and pen are state of the view, so the order of the calls matters.
 */
#include "source/scenehook.h"

#include <new>

#include "host/core/selection.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/node.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"
#include "host/view/view.h"
#include "source/islandcolours.h"
#include "source/islandmgr.h"
#include "source/plenvoraids.h"
#include "source/plenvoratagdata.h"

namespace plenvora {
namespace {

using host::Int32;

constexpr Int32 kMainDrawPass = 1;
// Separates the seam lines in depth from the island polygons, which are drawn with the same matrix
// at offset 0.
constexpr Int32 kSeamDepthOffset = 6;
constexpr Int32 kIslandTransparency = -200;

void DrawIslands(host::View& view, const host::PolygonObject& op, const IslandMgr& mgr) {
  const host::Vector* points = op.GetPointR();
  const host::Polygon* polygons = op.GetPolygonR();
  const bool single = mgr.GetIslandCount() == 0;  // no stored islands: the whole object is one
  for (Int32 i = 0; i < op.GetPolygonCount(); ++i) {
    const Int32 key = single ? 1 : mgr.GetIslandKeyOfPolygon(i);
    // Key 0 means the polygon belongs to no island, so it stays uncoloured.
    if (key == 0) continue;
    const host::Vector& colour = IslandColour(key);
    const host::Polygon& poly = polygons[i];
    const host::Vector corners[4] = {points[poly.a], points[poly.b], points[poly.c], points[poly.d]};
    const host::Vector colours[4] = {colour, colour, colour, colour};
    // A triangle repeats corner c in d, so the last argument is false for it.
    view.DrawPolygon(corners, colours, poly.c != poly.d);
  }
}

void DrawSeams(host::View& view, const host::PolygonObject& op) {
  const host::Vector* points = op.GetPointR();
  const host::Polygon* polygons = op.GetPolygonR();
  const Int32 polygonCount = op.GetPolygonCount();
  const host::Selection& edges = op.GetEdgeSelection();
  Int32 first = 0;
  Int32 last = 0;
  for (Int32 segment = 0; edges.GetSegment(segment, &first, &last); ++segment) {
    // The 64-bit counter can step past a segment end of 2147483647 without overflowing. With 5
    // polygons, edge 19 is side 3 of polygon 4 and joins corners 3 and 0, while edge 20 gives
    // polygon 5 and ends the drawing.
    for (host::Int64 e = first; e <= last; ++e) {
      // Edges of polygons the object does not have are passed over; the rest lie beyond them too.
      const host::Int64 p = e / 4;
      if (p >= polygonCount) return;
      const Int32 side = static_cast<Int32>(e % 4);
      const host::Polygon& poly = polygons[p];
      view.DrawLine(points[poly[side]], points[poly[(side + 1) % 4]], host::kLineDepthTest);
    }
  }
}

}  // namespace

std::unique_ptr<host::NodeData> PlenvoraSceneHook::Alloc() {
  return std::unique_ptr<host::NodeData>(new (std::nothrow) PlenvoraSceneHook());
}

bool PlenvoraSceneHook::Message(host::BaseNode* node, Int32 type, void* data) {
  if (type == host::kMsgDocumentInfo && data != nullptr) {
    const auto* info = static_cast<const host::DocumentInfoData*>(data);
    if (info->type == host::kDocumentInfoTagInserted) {
      if (info->node != nullptr && info->node->IsInstanceOf(kSeamTagId)) {
        if (auto* tag = dynamic_cast<PlenvoraTag*>(info->node->GetNodeData(0))) tag->FullUpdate();
      }
    } else if (info->type == host::kDocumentInfoUndo || info->type == host::kDocumentInfoRedo) {
      // The first parameter carries the message type, so a receiver can tell undo from redo.
      host::SpecialEventAdd(kSceneHookId, static_cast<host::UInt64>(info->type), 0);
    }
  }
  return host::SceneHookData::Message(node, type, data);
}

bool PlenvoraSceneHook::Draw(host::BaseSceneHook* node, host::Document* document, host::View* view,
                             host::DrawHelp* drawHelp, host::ThreadHandle*, Int32 flags) {
  if (node == nullptr || document == nullptr || view == nullptr || drawHelp == nullptr) return false;
  if (flags != kMainDrawPass) return true;

  host::BaseObject* active = document->GetActiveObject();
  if (active == nullptr || !active->IsInstanceOf(host::kObjectPolygon)) return true;
  const host::PolygonObject* op = host::ToPolygonObject(active);
  const host::BaseTag* tag = active->GetFirstTag(kSeamTagId);
  if (op == nullptr || tag == nullptr) return true;
  const host::DataContainer& settings = tag->GetDataInstance();
  if (!settings.GetBool(kTagEnabled, false) || !settings.GetBool(kTagShowIslands, false)) return true;

  // Built anew on each draw and never saved, so the picture follows the tag's stored islands.
  IslandMgr mgr(active);
  mgr.LoadFromTag();

  view->SetMatrix(active->GetGlobalMatrix(), 0);
  view->SetTransparency(kIslandTransparency);
  DrawIslands(*view, *op, mgr);
  // Back to 0 before the seams, which would otherwise be drawn with the islands' transparency.
  view->SetTransparency(0);

  // The seams are the object's edge selection, so edge mode leaves them out here.
  if (document->GetMode() != host::kModeEdges) {
    view->SetMatrix(active->GetGlobalMatrix(), kSeamDepthOffset);
    view->SetPen(kSeamColour);
    view->SetDrawParameter(host::kDrawParameterLineWidth, kSeamLineWidth);
    DrawSeams(*view, *op);
  }
  // Keeps the object's matrix from applying to whatever is drawn next.
  view->ResetMatrix();
  return true;
}

}  // namespace plenvora
