/*
 * Holds the plug-in registry and the default behaviour of the plug-in base classes. A registration
 * checks its arguments, claims the id through Admit and then fills in the new record. Tag and
 * scene hook records keep an allocator that is called for each new node, while message, tool and
 * command records own a single instance. AllocTag and AttachSceneHooks turn the allocators into
 * live nodes. The free functions at the end forward to the registry of the current application and
 * report failure when there is none, except AllocTag, which then makes a tag without plug-in
 * behaviour.
 */
#include "host/scene/plugins.h"

#include <algorithm>
#include <utility>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/tag.h"

namespace host {

bool TagData::Draw(BaseTag*, BaseObject*, View*, DrawHelp*) {
  return true;
}
Int32 TagData::Execute(BaseTag*, Document*, BaseObject*, ThreadHandle*, Int32, Int32) {
  return kExecutionOk;
}
bool TagData::AddToExecution(BaseTag*) {
  return false;
}
bool TagData::GetDDescription(BaseTag*, Description*, Int32*) {
  return false;
}

// The plug-in id becomes the node's type, which is what lets a document recognise a hook it
// already has.
BaseSceneHook::BaseSceneHook(Int32 pluginId, Int32 priority, Document* document)
    : BaseNode(pluginId), priority_(priority), document_(document) {}

// The data object is freed while the node still knows its document.
BaseSceneHook::~BaseSceneHook() {
  // Once ~BaseNode runs, this class's part is gone and a virtual call such as GetDocument from
  // Free would no longer reach it. The release there then finds no data object and does nothing.
  ReleaseNodeData();
}

bool SceneHookData::Draw(BaseSceneHook*, Document*, View*, DrawHelp*, ThreadHandle*, Int32) {
  return true;
}

bool MessageData::CoreMessage(Int32, const DataContainer&) {
  return true;
}
Int32 MessageData::GetTimer() {
  return 0;
}

bool ToolData::InitTool(Document*, DataContainer&, ThreadHandle*) {
  return true;
}
void ToolData::FreeTool(Document*, DataContainer&) {}
bool ToolData::MouseInput(Document*, DataContainer&, View*, EditorWindow*, const DataContainer&) {
  return false;
}
bool ToolData::KeyboardInput(Document*, DataContainer&, View*, EditorWindow*, const DataContainer&) {
  return false;
}
Int32 ToolData::Draw(Document*, DataContainer&, View*, DrawHelp*, ThreadHandle*, Int32) {
  return kToolDrawNone;
}
bool ToolData::GetCursorInfo(Document*, DataContainer&, View*, Float, Float, DataContainer&) {
  return true;
}
std::string ToolData::GetResourceSymbol() {
  return {};
}
Int32 ToolData::GetState(Document*) {
  return kCommandEnabled;
}
void ToolData::InitDefaultSettings(Document*, DataContainer&) {}
bool ToolData::Message(Document*, DataContainer&, Int32, void*) {
  return true;
}
// Returns the registered id only after RegisterTool has stored it in the instance.
Int32 ToolData::GetToolPluginId() {
  return registeredId_;
}

bool CommandData::Execute(Document*) {
  return true;
}
Int32 CommandData::GetState(Document*) {
  return kCommandEnabled;
}
bool CommandData::RestoreLayout(void*) {
  return false;
}

// Only tools receive plug-in messages; other kinds answer true without their instance being
// called. The tool gets its one shared settings container and whichever document is active at the
// moment of the call.
bool BasePlugin::Message(Int32 type, void* data) {
  if (kind_ != PluginKind::kTool) return true;
  return tool_->Message(GetActiveDocument(), settings_, type, data);
}

PluginRegistry::PluginRegistry(Application& application) : application_(application) {}

// Instances go in reverse registration order, as the plug-in created them.
PluginRegistry::~PluginRegistry() {
  while (!plugins_.empty()) plugins_.pop_back();
}

// Ids are unique across all kinds: a tag registered under an id blocks a command with the same id.
// A successful call adds the record at once, so callers do their own refusals first, or a failed
// registration would leave the id taken. The returned pointer stays valid as more plug-ins
// register, because the vector owns the records through pointers.
BasePlugin* PluginRegistry::Admit(Int32 id, PluginKind kind, std::string name, Int32 info) {
  if (refused_.contains(id)) return nullptr;
  for (const auto& plugin : plugins_)
    if (plugin->id_ == id) return nullptr;
  auto plugin = std::make_unique<BasePlugin>();
  plugin->id_ = id;
  plugin->kind_ = kind;
  plugin->name_ = std::move(name);
  plugin->info_ = info;
  plugins_.push_back(std::move(plugin));
  return plugins_.back().get();
}

bool PluginRegistry::RegisterTag(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator,
                                 std::string description, const Image* icon, Int32 diskLevel) {
  if (allocator == nullptr) return false;
  BasePlugin* plugin = Admit(id, PluginKind::kTag, std::move(name), info);
  if (plugin == nullptr) return false;
  plugin->allocator_ = allocator;
  plugin->description_ = std::move(description);
  // The record gets an Image of its own and does not keep the caller's pointer.
  if (icon != nullptr) plugin->icon_ = std::make_unique<Image>(*icon);
  plugin->diskLevel_ = diskLevel;
  return true;
}

bool PluginRegistry::RegisterSceneHook(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator,
                                       Int32 priority, Int32 diskLevel) {
  if (allocator == nullptr) return false;
  BasePlugin* plugin = Admit(id, PluginKind::kSceneHook, std::move(name), info);
  if (plugin == nullptr) return false;
  plugin->allocator_ = allocator;
  plugin->priority_ = priority;
  plugin->diskLevel_ = diskLevel;
  // Documents that already exist get the hook now. This must come after the allocator and priority
  // are stored, because AttachSceneHooks reads both from the record. A hook whose Init fails in
  // some document does not make the registration fail.
  for (const auto& document : application_.GetDocuments()) AttachSceneHooks(*document);
  return true;
}

bool PluginRegistry::RegisterMessage(Int32 id, std::string name, Int32 info, std::unique_ptr<MessageData> instance) {
  if (instance == nullptr) return false;
  BasePlugin* plugin = Admit(id, PluginKind::kMessage, std::move(name), info);
  if (plugin == nullptr) return false;
  plugin->message_ = std::move(instance);
  return true;
}

bool PluginRegistry::RegisterTool(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                                  std::unique_ptr<ToolData> instance) {
  if (instance == nullptr) return false;
  BasePlugin* plugin = Admit(id, PluginKind::kTool, std::move(name), info);
  if (plugin == nullptr) return false;
  if (icon != nullptr) plugin->icon_ = std::make_unique<Image>(*icon);
  plugin->help_ = std::move(help);
  // The id is written while the instance is still held here, and before InitDefaultSettings, so
  // GetToolPluginId already answers correctly inside that call.
  instance->registeredId_ = id;
  plugin->tool_ = std::move(instance);
  plugin->settings_.SetId(id);
  plugin->tool_->InitDefaultSettings(application_.GetActiveDocument(), plugin->settings_);
  return true;
}

bool PluginRegistry::RegisterCommand(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                                     std::unique_ptr<CommandData> instance) {
  if (instance == nullptr) return false;
  BasePlugin* plugin = Admit(id, PluginKind::kCommand, std::move(name), info);
  if (plugin == nullptr) return false;
  if (icon != nullptr) plugin->icon_ = std::make_unique<Image>(*icon);
  plugin->help_ = std::move(help);
  plugin->command_ = std::move(instance);
  return true;
}

// The kind has to match as well: asking for a tool with the id of a registered tag gives nullptr.
BasePlugin* PluginRegistry::Find(Int32 id, PluginKind kind) const {
  for (const auto& plugin : plugins_)
    if (plugin->id_ == id && plugin->kind_ == kind) return plugin.get();
  return nullptr;
}

std::vector<BasePlugin*> PluginRegistry::GetPlugins(PluginKind kind) const {
  std::vector<BasePlugin*> found;
  for (const auto& plugin : plugins_)
    if (plugin->kind_ == kind) found.push_back(plugin.get());
  return found;
}

// The UVW type is decided before the lookup, so no plug-in record is consulted for it. A type
// without a tag plug-in gives a plain tag. If the allocator returns null or Init fails, the result
// is nullptr; after a failed Init the data object still gets its Free call when the tag is
// destroyed.
std::unique_ptr<BaseTag> PluginRegistry::AllocTag(Int32 type) const {
  if (type == kTagUvw) return std::make_unique<UvwTag>(0);
  auto tag = std::make_unique<BaseTag>(type);
  const BasePlugin* plugin = Find(type, PluginKind::kTag);
  if (plugin != nullptr && !tag->AttachNodeData(plugin->allocator_())) return nullptr;
  return tag;
}

void PluginRegistry::AttachSceneHooks(Document& document) const {
  for (const auto& plugin : plugins_) {
    // Skipping hooks the document already has lets this run again for the same document each time
    // a scene hook is registered.
    if (plugin->kind_ != PluginKind::kSceneHook || document.FindSceneHook(plugin->id_) != nullptr) continue;
    // The node enters the document before its data object is attached, so Init runs on a hook the
    // document already holds. After a failed Init, attaching null frees the data object but leaves
    // the node in place, and later calls therefore do not try that hook again.
    BaseSceneHook* hook =
        document.AddSceneHook(std::make_unique<BaseSceneHook>(plugin->id_, plugin->priority_, &document));
    // A hook whose Init fails keeps its node without behaviour, as a built-in node.
    if (hook != nullptr && !hook->AttachNodeData(plugin->allocator_())) hook->AttachNodeData(nullptr);
  }
}

bool PluginRegistry::RegisterIcon(Int32 id, const Image* bitmap, Int32 x, Int32 y, Int32 width, Int32 height,
                                  Int32 flags) {
  if (bitmap == nullptr || icons_.contains(id) || width <= 0 || height <= 0 || x < 0 || y < 0) return false;
  // The sums are made in 64 bits because x + width could overflow an Int32. With a bitmap 64 wide,
  // x = 48 and width = 16 reach exactly 64 and pass, while x = 49 gives 65 and is refused.
  if (static_cast<Int64>(x) + width > bitmap->GetWidth() || static_cast<Int64>(y) + height > bitmap->GetHeight())
    return false;
  IconData icon{bitmap, x, y, width, height};
  // Without this flag the entry points into the caller's bitmap, which must then outlive every use
  // of the icon. With it only the cut-out is kept and its origin moves to 0, 0: for x = 48, source
  // column 48 becomes column 0.
  if (flags & kIconCopy) {
    auto copy = std::make_unique<Image>(width, height);
    for (Int32 row = 0; row < height; ++row)
      for (Int32 column = 0; column < width; ++column) copy->At(column, row) = bitmap->At(x + column, y + row);
    // Must precede the move below, after which copy is empty. The move hands over ownership
    // without relocating the Image, so the stored pointer stays valid.
    icon = {copy.get(), 0, 0, width, height};
    iconCopies_.push_back(std::move(copy));
  }
  icons_.emplace(id, icon);
  return true;
}

// An unknown id leaves icon unchanged. The bitmap in a filled icon is borrowed, not handed to the
// caller.
bool PluginRegistry::GetIcon(Int32 id, IconData& icon) const {
  auto it = icons_.find(id);
  if (it == icons_.end()) return false;
  icon = it->second;
  return true;
}

namespace {

// Looked up on every call, so a registration goes to whichever application is current at that
// moment.
PluginRegistry* CurrentRegistry() {
  Application* app = Application::Current();
  return app != nullptr ? &app->GetPlugins() : nullptr;
}

}  // namespace

bool RegisterTagPlugin(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator, std::string description,
                       const Image* icon, Int32 diskLevel) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr &&
         registry->RegisterTag(id, std::move(name), info, allocator, std::move(description), icon, diskLevel);
}

bool RegisterSceneHookPlugin(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator, Int32 priority,
                             Int32 diskLevel) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr && registry->RegisterSceneHook(id, std::move(name), info, allocator, priority, diskLevel);
}

// The instance belongs to this call from the start. When registration is refused, or no
// application is current, it is destroyed before false comes back, so a caller must not go on
// using a raw pointer to it. Tool and command registration work the same way.
bool RegisterMessagePlugin(Int32 id, std::string name, Int32 info, std::unique_ptr<MessageData> instance) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr && registry->RegisterMessage(id, std::move(name), info, std::move(instance));
}

bool RegisterToolPlugin(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                        std::unique_ptr<ToolData> instance) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr &&
         registry->RegisterTool(id, std::move(name), info, icon, std::move(help), std::move(instance));
}

bool RegisterCommandPlugin(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                           std::unique_ptr<CommandData> instance) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr &&
         registry->RegisterCommand(id, std::move(name), info, icon, std::move(help), std::move(instance));
}

bool RegisterIcon(Int32 id, const Image* bitmap, Int32 x, Int32 y, Int32 width, Int32 height, Int32 flags) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr && registry->RegisterIcon(id, bitmap, x, y, width, height, flags);
}

bool FillIconData(Int32 id, IconData& icon) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr && registry->GetIcon(id, icon);
}

BasePlugin* FindPlugin(Int32 id, PluginKind kind) {
  PluginRegistry* registry = CurrentRegistry();
  return registry != nullptr ? registry->Find(id, kind) : nullptr;
}

// With an application current the result can be nullptr, when a plug-in's data object fails to
// attach. Without one, plug-in types get a plain tag instead.
std::unique_ptr<BaseTag> AllocTag(Int32 type) {
  if (PluginRegistry* registry = CurrentRegistry()) return registry->AllocTag(type);
  if (type == kTagUvw) return std::make_unique<UvwTag>(0);
  return std::make_unique<BaseTag>(type);
}

}  // namespace host
