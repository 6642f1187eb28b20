/*
 * Builds a dialog as a tree of gadgets under one root group and carries values and messages
 * between it and its host. New gadgets go into the innermost group of openGroups_, and later calls
 * find them again by id and kind. OpenNonModal keeps a fixed order: empty tree, CreateLayout,
 * InitValues, then the WindowHost; messages come in through Message, which calls the Command and
 * CoreMessage hooks. User areas are borrowed and have to be detached before the gadgets they are
 * bound to go away.
 */
#include "host/gui/dialog.h"

#include <algorithm>

#include "host/gui/userarea.h"
#include "host/gui/windows.h"

namespace host {

namespace {

// First gadget below the given one, in layout order, with the id (and kind, when given).
Gadget* FindIn(const Gadget& parent, Int32 id, const GadgetKind* kind) {
  // Goes depth first, a child before what lies below it and that before the next sibling, so with
  // duplicate ids the first one placed wins. The parent itself is not tested.
  for (const auto& child : parent.children) {
    if (child->id == id && (kind == nullptr || child->kind == *kind)) return child.get();
    if (Gadget* found = FindIn(*child, id, kind)) return found;
  }
  return nullptr;
}

}  // namespace

void GeDialog::DetachAreas(Gadget& gadget) {
  if (gadget.area != nullptr) gadget.area->Detach();
  for (auto& child : gadget.children) DetachAreas(*child);
}

GeDialog::GeDialog() {
  ClearLayout();
}

GeDialog::~GeDialog() {
  CloseWindow();
  DetachAreas(*root_);
}

Bool GeDialog::CreateLayout() {
  return true;
}
Bool GeDialog::InitValues() {
  return true;
}
Bool GeDialog::CoreMessage(Int32, const DataContainer&) {
  return true;
}
Bool GeDialog::Command(Int32, const DataContainer&) {
  return true;
}

Int32 GeDialog::Message(const DataContainer& msg, DataContainer&) {
  switch (msg.GetId()) {
    case kDialogCommandMessage: {
      DataContainer command;
      command.SetInt32(kGadgetValue, msg.GetInt32(2));
      return Command(msg.GetInt32(1), command) ? 1 : 0;
    }
    case kDialogCoreMessage: {
      const DataContainer* core = msg.GetContainer(2);
      return CoreMessage(msg.GetInt32(1), core != nullptr ? *core : DataContainer{}) ? 1 : 0;
    }
    default:
      return 0;
  }
}

void GeDialog::ClearLayout() {
  if (root_ != nullptr) DetachAreas(*root_);
  root_ = std::make_unique<Gadget>();
  root_->kind = GadgetKind::Group;
  root_->columns = 1;
  root_->flags = layout::kFillBoth;
  // The old entries point into the tree just dropped, so the stack has to start again from the new
  // root.
  openGroups_.assign(1, root_.get());
}

void GeDialog::SetWindowTitle(std::string_view title) {
  title_ = title;
}

Gadget* GeDialog::Add(GadgetKind kind, Int32 id, Int32 flags) {
  auto gadget = std::make_unique<Gadget>();
  gadget->kind = kind;
  gadget->id = id;
  gadget->flags = flags;
  Gadget* raw = gadget.get();
  // The tree owns the gadget through a unique_ptr, so raw stays valid when children grows.
  openGroups_.back()->children.push_back(std::move(gadget));
  return raw;
}

Gadget* GeDialog::Find(Int32 id, GadgetKind kind) const {
  return FindIn(*root_, id, &kind);
}

const Gadget* GeDialog::FindGadget(Int32 id) const {
  return FindIn(*root_, id, nullptr);
}

bool GeDialog::OpenGroup(Int32 id, Int32 flags, Int32 columns, Int32 rows, std::string_view title, Int32 groupFlags) {
  Gadget* group = Add(GadgetKind::Group, id, flags);
  group->columns = std::max(columns, 0);
  group->rows = std::max(rows, 0);
  group->text = title;
  group->groupFlags = groupFlags;
  openGroups_.push_back(group);
  return true;
}

bool GeDialog::SetGroupBorder(Int32 left, Int32 top, Int32 right, Int32 bottom) {
  // With no group open this is the root, so the border applies to the whole layout.
  Gadget* group = openGroups_.back();
  group->borderLeft = std::max(left, 0);
  group->borderTop = std::max(top, 0);
  group->borderRight = std::max(right, 0);
  group->borderBottom = std::max(bottom, 0);
  return true;
}

bool GeDialog::CloseGroup() {
  // The root stays on the stack, so back() is valid for later additions.
  if (openGroups_.size() <= 1) return false;
  openGroups_.pop_back();
  return true;
}

bool GeDialog::PlaceText(Int32 id, Int32 flags, std::string_view text) {
  Add(GadgetKind::Text, id, flags)->text = text;
  return true;
}

bool GeDialog::PlaceCombo(Int32 id, Int32 flags) {
  Add(GadgetKind::Combo, id, flags);
  return true;
}

bool GeDialog::AddComboEntry(Int32 comboId, Int32 value, std::string_view text) {
  Gadget* combo = Find(comboId, GadgetKind::Combo);
  if (combo == nullptr) return false;
  combo->entries.emplace_back(value, std::string(text));
  return true;
}

bool GeDialog::SetGadgetValue(Int32 id, Int32 value) {
  Gadget* combo = Find(id, GadgetKind::Combo);
  if (combo == nullptr) return false;
  // Stored as given, without a look at the entries; Command is not called.
  combo->value = value;
  return true;
}

std::optional<Int32> GeDialog::GetGadgetValue(Int32 id) const {
  const Gadget* combo = Find(id, GadgetKind::Combo);
  if (combo == nullptr) return std::nullopt;
  return combo->value;
}

bool GeDialog::PlaceButton(Int32 id, Int32 flags, Int32 minWidth, Int32 minHeight, std::string_view text) {
  Gadget* button = Add(GadgetKind::Button, id, flags);
  button->minWidth = minWidth;
  button->minHeight = minHeight;
  button->text = text;
  return true;
}

bool GeDialog::PlaceUserArea(Int32 id, Int32 flags, Int32 minWidth, Int32 minHeight) {
  Gadget* gadget = Add(GadgetKind::UserArea, id, flags);
  gadget->minWidth = minWidth;
  gadget->minHeight = minHeight;
  return true;
}

bool GeDialog::BindUserArea(Int32 gadgetId, GeUserArea& area, Int32 userAreaFlags) {
  Gadget* gadget = Find(gadgetId, GadgetKind::UserArea);
  if (gadget == nullptr) return false;
  if (gadget->area == &area) return true;
  // Init runs before any link is cut, so when it fails both the area and the gadget keep the links
  // they had; an area already in this gadget is not initialized again.
  if (!area.Init()) return false;
  area.Detach();  // from the gadget it was shown in, if any
  if (gadget->area != nullptr) gadget->area->Detach();
  gadget->area = &area;
  gadget->areaFlags = userAreaFlags;
  area.dialog_ = this;
  area.slot_ = &gadget->area;
  return true;
}

bool GeDialog::OpenNonModal(Int32 dialogType, Int32 pluginId, Int32 x, Int32 y, Int32 width, Int32 height,
                            Int32 subId) {
  // An open dialog keeps its layout, position and size; the arguments are ignored.
  if (host_ != nullptr) return true;
  WindowHost* host = WindowHost::Current();
  if (host == nullptr) return false;
  ClearLayout();
  if (!CreateLayout()) return false;
  openGroups_.resize(1);  // groups left open end with the layout
  // Needs the layout in place, as values are set on gadgets found by id; a failure here leaves the
  // dialog unopened.
  if (!InitValues()) return false;
  host->Open(*this, {x, y, width, height, dialogType, pluginId, subId});
  return true;
}

bool GeDialog::CloseWindow() {
  if (host_ == nullptr) return false;
  host_->Close(*this);
  return true;
}

bool GeDialog::RestoreFromLayout(Int32 pluginId, Int32 subId, void* layout) {
  if (layout == nullptr) return false;
  const auto& saved = *static_cast<const DataContainer*>(layout);
  // Missing ids read as -1, so a container without them matches no plug-in id but -1.
  if (saved.GetInt32(kLayoutPluginId, -1) != pluginId || saved.GetInt32(kLayoutSubId, -1) != subId) return false;
  return OpenNonModal(saved.GetInt32(kLayoutDialogType, kNonModalDialog), pluginId, saved.GetInt32(kLayoutX, -1),
                      saved.GetInt32(kLayoutY, -1), saved.GetInt32(kLayoutWidth), saved.GetInt32(kLayoutHeight), subId);
}

}  // namespace host
