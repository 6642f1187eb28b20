// Plug-in bases and the host's registry of plug-ins and icons.
//
// A plug-in derives from one of the bases below and overrides the hooks it needs; every other hook
// keeps the host's default. Tags and scene hooks register an allocator: the host makes one data
// object per tag or per document, calls Init once it is attached and Free before it goes. Message,
// tool and command plug-ins register one instance, which the host owns from then on.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host/core/datacontainer.h"
#include "host/core/image.h"
#include "host/core/types.h"
#include "host/scene/node.h"

namespace host {

class Application;
class BaseObject;
class BaseTag;
class Description;   // a parameter description (the resources layer)
class EditorWindow;  // the editor window a view lives in (the window toolkit)
class View;          // an editor view (the view layer)

// The thread a hook runs on. The host runs every hook on its main thread and passes nullptr.
class ThreadHandle;

// What the host hands to draw hooks besides the view.
struct DrawHelp {
  Document* document = nullptr;
  Matrix objectMatrix;  // global matrix of the object being drawn; the identity for scene hooks
};

// Registration info flag: the tag shows in the object manager.
inline constexpr Int32 kTagInfoVisible = 1;
// Copy flag of RegisterIcon: the host keeps its own copy of the cut-out.
inline constexpr Int32 kIconCopy = 1;
// State of an enabled command or tool (GetState); 0 greys it out.
inline constexpr Int32 kCommandEnabled = 0x40000000;
// Results of ToolData::Draw: what the host draws after the tool (bit set: draw it).
inline constexpr Int32 kToolDrawNone = 0;
inline constexpr Int32 kToolDrawHandles = 1;
inline constexpr Int32 kToolDrawAxis = 2;
// Result of TagData::Execute when the tag ran.
inline constexpr Int32 kExecutionOk = 0;

// Makes a fresh, unattached data object for a tag or scene hook.
using NodeDataAllocator = std::unique_ptr<NodeData> (*)();

class TagData : public NodeData {
 public:
  // Draws into the view after the tag's object. Default: nothing, true.
  virtual bool Draw(BaseTag* tag, BaseObject* object, View* view, DrawHelp* drawHelp);
  // Runs the tag during scene evaluation. Default: nothing, kExecutionOk.
  virtual Int32 Execute(BaseTag* tag, Document* document, BaseObject* object, ThreadHandle* thread, Int32 priority,
                        Int32 flags);
  // Places the tag in the evaluation order itself; false (the default) lets the host place it.
  virtual bool AddToExecution(BaseTag* tag);
  // Builds the tag's parameter description itself; false (the default) takes the registered resource.
  virtual bool GetDDescription(BaseTag* tag, Description* description, Int32* flags);
};

// The node of a scene hook: one per document and registered scene hook; its type is the plug-in ID.
class BaseSceneHook : public BaseNode {
 public:
  BaseSceneHook(Int32 pluginId, Int32 priority, Document* document);
  ~BaseSceneHook() override;

  Int32 GetPriority() const { return priority_; }
  Document* GetDocument() const override { return document_; }

 private:
  Int32 priority_;
  Document* document_;
};

class SceneHookData : public NodeData {
 public:
  // Draws into an editor view once per draw pass (flags tell the pass). Default: nothing, true.
  virtual bool Draw(BaseSceneHook* node, Document* document, View* view, DrawHelp* drawHelp, ThreadHandle* thread,
                    Int32 flags);
};

// Receives core messages: special events (id = the event's ID, entries kCoreMessageFirst and
// kCoreMessageSecond = its parameters) and "document changed" (id kMsgDocumentChanged).
inline constexpr Int32 kCoreMessageFirst = 1;   // Int64, the event's first parameter
inline constexpr Int32 kCoreMessageSecond = 2;  // Int64, the event's second parameter

// Anything that wants core messages (the window toolkit's dialogs) without being a plug-in.
class CoreMessageListener {
 public:
  virtual ~CoreMessageListener() = default;
  virtual bool CoreMessage(Int32 id, const DataContainer& msg) = 0;
};

class MessageData {
 public:
  MessageData() = default;
  MessageData(const MessageData&) = delete;
  MessageData& operator=(const MessageData&) = delete;
  virtual ~MessageData() = default;

  // Default: true without acting.
  virtual bool CoreMessage(Int32 id, const DataContainer& msg);
  // Milliseconds between timer messages; 0 (the default) means no timer. This host runs no timers.
  virtual Int32 GetTimer();
};

// A viewport tool. The host keeps one settings container per tool plug-in and passes it to every
// hook; InitDefaultSettings fills it when the tool registers.
class ToolData {
 public:
  ToolData() = default;
  ToolData(const ToolData&) = delete;
  ToolData& operator=(const ToolData&) = delete;
  virtual ~ToolData() = default;

  // The tool becomes the document's tool. Default: true.
  virtual bool InitTool(Document* document, DataContainer& settings, ThreadHandle* thread);
  // The tool stops being the document's tool. Default: nothing.
  virtual void FreeTool(Document* document, DataContainer& settings);
  // A mouse press in a view; msg holds the input channel. Default: false (not handled).
  virtual bool MouseInput(Document* document, DataContainer& settings, View* view, EditorWindow* window,
                          const DataContainer& msg);
  // A key press; default false.
  virtual bool KeyboardInput(Document* document, DataContainer& settings, View* view, EditorWindow* window,
                             const DataContainer& msg);
  // Draws into a view in each tool draw pass; returns kToolDraw... bits. Default: kToolDrawNone.
  virtual Int32 Draw(Document* document, DataContainer& settings, View* view, DrawHelp* drawHelp, ThreadHandle* thread,
                     Int32 flags);
  // The cursor is at (x, y) view pixels; result takes the bubble help. Default: true.
  virtual bool GetCursorInfo(Document* document, DataContainer& settings, View* view, Float x, Float y,
                             DataContainer& result);
  // The description resource of the settings; default none (empty).
  virtual std::string GetResourceSymbol();
  // kCommandEnabled or 0. Default: kCommandEnabled.
  virtual Int32 GetState(Document* document);
  // Writes the default settings. Default: nothing.
  virtual void InitDefaultSettings(Document* document, DataContainer& settings);
  // A message to the tool (document information, messages other plug-ins send). Default: true.
  virtual bool Message(Document* document, DataContainer& settings, Int32 type, void* data);
  // The tool's plug-in ID; default the ID it was registered with (0 before).
  virtual Int32 GetToolPluginId();

 private:
  friend class PluginRegistry;
  Int32 registeredId_ = 0;
};

// A tool whose settings the host's description system shows. Same defaults as ToolData.
class DescriptionToolData : public ToolData {};

class CommandData {
 public:
  CommandData() = default;
  CommandData(const CommandData&) = delete;
  CommandData& operator=(const CommandData&) = delete;
  virtual ~CommandData() = default;

  // The menu entry was chosen. Default: true.
  virtual bool Execute(Document* document);
  // kCommandEnabled or 0. Default: kCommandEnabled.
  virtual Int32 GetState(Document* document);
  // Brings back a window of a saved layout; handle is the layout's data. Default: false.
  virtual bool RestoreLayout(void* handle);
};

enum class PluginKind { kTag, kSceneHook, kMessage, kTool, kCommand };

// One registered plug-in. Fields not of its kind read as empty, 0 or nullptr.
class BasePlugin {
 public:
  Int32 GetId() const { return id_; }
  PluginKind GetKind() const { return kind_; }
  const std::string& GetName() const { return name_; }
  Int32 GetInfo() const { return info_; }
  const Image* GetIcon() const { return icon_.get(); }  // the host's copy; nullptr without an icon
  const std::string& GetHelp() const { return help_; }
  const std::string& GetDescriptionName() const { return description_; }  // tags
  Int32 GetPriority() const { return priority_; }                         // scene hooks
  Int32 GetDiskLevel() const { return diskLevel_; }                       // tags and scene hooks
  NodeDataAllocator GetAllocator() const { return allocator_; }           // tags and scene hooks

  MessageData* GetMessageData() const { return message_.get(); }
  ToolData* GetToolData() const { return tool_.get(); }
  CommandData* GetCommandData() const { return command_.get(); }
  // The tool's settings; nullptr unless a tool.
  DataContainer* GetToolSettings() { return kind_ == PluginKind::kTool ? &settings_ : nullptr; }

  // A plug-in message. A tool gets it through its Message hook with the current host's active
  // document and its settings; other kinds answer true without acting.
  bool Message(Int32 type, void* data = nullptr);

 private:
  friend class PluginRegistry;
  Int32 id_ = 0;
  PluginKind kind_ = PluginKind::kTag;
  std::string name_;
  Int32 info_ = 0;
  std::unique_ptr<Image> icon_;
  std::string help_;
  std::string description_;
  Int32 priority_ = 0;
  Int32 diskLevel_ = 0;
  NodeDataAllocator allocator_ = nullptr;
  std::unique_ptr<MessageData> message_;
  std::unique_ptr<ToolData> tool_;
  std::unique_ptr<CommandData> command_;
  DataContainer settings_;
};

// The plug-ins and icons of one Application. Every registration returns false when refused: the ID
// is already registered (by any kind), the ID is in the refused set, or a required argument is
// missing (allocator, instance). A refused instance is destroyed.
class PluginRegistry {
 public:
  explicit PluginRegistry(Application& application);
  PluginRegistry(const PluginRegistry&) = delete;
  PluginRegistry& operator=(const PluginRegistry&) = delete;
  virtual ~PluginRegistry();

  // icon is copied (nullptr for none); description names the tag's parameter description resource.
  bool RegisterTag(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator, std::string description,
                   const Image* icon, Int32 diskLevel);
  // Adds a hook node to every document of the application; higher priorities come first.
  bool RegisterSceneHook(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator, Int32 priority,
                         Int32 diskLevel);
  bool RegisterMessage(Int32 id, std::string name, Int32 info, std::unique_ptr<MessageData> instance);
  // Fills the tool's settings with its InitDefaultSettings (active document).
  bool RegisterTool(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                    std::unique_ptr<ToolData> instance);
  bool RegisterCommand(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                       std::unique_ptr<CommandData> instance);

  // IDs whose registration the host refuses, for tests and front ends that try partial start-ups.
  void SetRefusedIds(std::set<Int32> ids) { refused_ = std::move(ids); }
  const std::set<Int32>& GetRefusedIds() const { return refused_; }

  // nullptr when no plug-in of that kind has the ID.
  BasePlugin* Find(Int32 id, PluginKind kind) const;
  // Plug-ins of a kind in registration order.
  std::vector<BasePlugin*> GetPlugins(PluginKind kind) const;

  // A tag of the given type: a registered plug-in tag with its data object attached and initialised
  // (nullptr when Init fails), a UVW tag without records, or a plain tag of that type.
  std::unique_ptr<BaseTag> AllocTag(Int32 type) const;
  // Gives document a hook node for every registered scene hook it lacks.
  void AttachSceneHooks(Document& document) const;

  // Registers the cut-out (x, y, width, height) of bitmap as icon id. With kIconCopy the host keeps
  // its own copy; otherwise bitmap must outlive the registry. False for a duplicate id, a missing
  // bitmap or a cut-out that does not lie inside it.
  bool RegisterIcon(Int32 id, const Image* bitmap, Int32 x, Int32 y, Int32 width, Int32 height, Int32 flags);
  // Fills icon from a registered icon; false (icon untouched) when id is not registered.
  bool GetIcon(Int32 id, IconData& icon) const;

 private:
  BasePlugin* Admit(Int32 id, PluginKind kind, std::string name, Int32 info);

  Application& application_;
  std::vector<std::unique_ptr<BasePlugin>> plugins_;  // registration order
  std::set<Int32> refused_;
  std::map<Int32, IconData> icons_;
  std::vector<std::unique_ptr<Image>> iconCopies_;
};

// The same services on the current host (Application::Current()); without one registrations
// fail and lookups give nothing.
bool RegisterTagPlugin(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator, std::string description,
                       const Image* icon, Int32 diskLevel);
bool RegisterSceneHookPlugin(Int32 id, std::string name, Int32 info, NodeDataAllocator allocator, Int32 priority,
                             Int32 diskLevel);
bool RegisterMessagePlugin(Int32 id, std::string name, Int32 info, std::unique_ptr<MessageData> instance);
bool RegisterToolPlugin(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                        std::unique_ptr<ToolData> instance);
bool RegisterCommandPlugin(Int32 id, std::string name, Int32 info, const Image* icon, std::string help,
                           std::unique_ptr<CommandData> instance);
bool RegisterIcon(Int32 id, const Image* bitmap, Int32 x, Int32 y, Int32 width, Int32 height, Int32 flags);
bool FillIconData(Int32 id, IconData& icon);
BasePlugin* FindPlugin(Int32 id, PluginKind kind);
// A tag of the given type as PluginRegistry::AllocTag makes it; without a host a plain tag (a
// UVW tag for its type).
std::unique_ptr<BaseTag> AllocTag(Int32 type);

}  // namespace host
