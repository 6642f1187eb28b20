/*
 * Registers probe plug-ins with the host and checks when, in which order and with what values they
 * are called. The probes append a line to a shared log through Log, and the tests compare that log
 * with the exact sequence they expect. A test that reads the log opens a LogScope before it
 * creates its Application, so the scope outlives the host and also receives what the probes write
 * while being destroyed. The event tests post events first and see them delivered only when
 * ProcessEvents runs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"

namespace host {
namespace {

// Allocators are plain function pointers, so the probes report through one log per test.
std::vector<std::string>* gLog = nullptr;
// Without an open LogScope the line is dropped, so a probe may be destroyed at any time.
void Log(const std::string& line) {
  if (gLog != nullptr) gLog->push_back(line);
}

// Only one may be open at a time, because closing it sets the log to null and does not bring back
// an earlier one. It must not be copied or moved while open, since gLog points at its own lines.
struct LogScope {
  std::vector<std::string> lines;
  LogScope() { gLog = &lines; }
  ~LogScope() { gLog = nullptr; }
};

class ProbeTag : public TagData {
 public:
  ~ProbeTag() override { Log("destroy"); }
  bool Init(BaseNode* node) override {
    // The tag must be linked to its data object before Init runs; otherwise the other text appears
    // and the comparison of the log fails.
    Log(node == Get() ? "init" : "init without node");
    node->GetDataInstance().SetBool(2000, true);
    return !failInit;
  }
  void Free(BaseNode*) override { Log("free"); }
  bool Message(BaseNode* node, Int32 type, void* data) override {
    if (type == kMsgDocumentInfo) Log("tag info " + std::to_string(static_cast<DocumentInfoData*>(data)->type));
    return NodeData::Message(node, type, data);
  }
  // Disables parameter 2021 alone, so the test can tell an answer that came from here from a
  // general yes or no.
  bool GetDEnabling(BaseNode*, const DescId& id, const DataContainer*, Int32, const DataContainer*) override {
    return id[0] != 2021;
  }
  // Static, because the allocator takes no arguments and Init has already run by the time a test
  // gets hold of the tag. A test that sets it must set it back, or later allocations fail as well.
  static bool failInit;
};
bool ProbeTag::failInit = false;

std::unique_ptr<NodeData> AllocProbeTag() {
  return std::make_unique<ProbeTag>();
}

// The name at the start of the log lines tells two hooks of the same class apart.
class ProbeHook : public SceneHookData {
 public:
  explicit ProbeHook(std::string name) : name_(std::move(name)) {}
  ~ProbeHook() override { Log(name_ + " destroy"); }
  void Free(BaseNode*) override { Log(name_ + " free"); }
  bool Message(BaseNode* node, Int32 type, void* data) override {
    if (type == kMsgDocumentInfo) {
      auto* info = static_cast<DocumentInfoData*>(data);
      // Adds the node's name only if the message carries a node: a tag named "seams" gives "high
      // info 1011 seams".
      std::string about = info->node != nullptr ? " " + info->node->GetName() : "";
      Log(name_ + " info " + std::to_string(info->type) + about);
    }
    return NodeData::Message(node, type, data);
  }

 private:
  std::string name_;
};

// An allocator is called without arguments, so each name needs a function of its own.
std::unique_ptr<NodeData> AllocLowHook() {
  return std::make_unique<ProbeHook>("low");
}
std::unique_ptr<NodeData> AllocHighHook() {
  return std::make_unique<ProbeHook>("high");
}

class ProbeMessage : public MessageData {
 public:
  explicit ProbeMessage(std::string name) : name_(std::move(name)) {}
  ~ProbeMessage() override { Log(name_ + " destroy"); }
  bool CoreMessage(Int32 id, const DataContainer& msg) override {
    // Logs the id and both numbers of the event, so SpecialEventAdd(7, 1, 2) appears as "watcher 7
    // 1 2".
    Log(name_ + " " + std::to_string(id) + " " + std::to_string(msg.GetInt64(kCoreMessageFirst)) + " " +
        std::to_string(msg.GetInt64(kCoreMessageSecond)));
    // Posts from within a delivery, which is how the test for the bound on event rounds gets an
    // endless supply; 0 posts nothing.
    if (repost != 0) SpecialEventAdd(repost, 0, 0);
    return true;
  }
  Int32 repost = 0;  // posts this event again from every message

 private:
  std::string name_;
};

// The default settings put 77 into entry 1. InitTool and Message log that entry, which shows that
// the host hands the tool's own settings to both.
class ProbeTool : public DescriptionToolData {
 public:
  bool InitTool(Document*, DataContainer& settings, ThreadHandle*) override {
    Log("init tool " + std::to_string(settings.GetInt32(1)));
    return true;
  }
  void FreeTool(Document*, DataContainer&) override { Log("free tool"); }
  void InitDefaultSettings(Document*, DataContainer& settings) override { settings.SetInt32(1, 77); }
  bool Message(Document* document, DataContainer& settings, Int32 type, void*) override {
    Log("tool message " + std::to_string(type) + (document == GetActiveDocument() ? " active" : " other") + " " +
        std::to_string(settings.GetInt32(1)));
    return true;
  }
};

class ProbeListener : public CoreMessageListener {
 public:
  bool CoreMessage(Int32 id, const DataContainer&) override {
    Log("listener " + std::to_string(id));
    // Changes the host's list of listeners while the host is delivering to it, so that delivery
    // has to cope with a removal in the middle.
    if (removeOnMessage != nullptr) Application::Current()->RemoveCoreMessageListener(removeOnMessage);
    return true;
  }
  CoreMessageListener* removeOnMessage = nullptr;
};

TEST(PluginRegistryTest, RefusedAndDuplicateRegistrationsFailAndDestroyTheirInstance) {
  LogScope log;
  Application app;
  PluginRegistry& plugins = app.GetPlugins();
  plugins.SetRefusedIds({100});

  EXPECT_FALSE(RegisterMessagePlugin(100, "refused", 0, std::make_unique<ProbeMessage>("refused")));
  EXPECT_TRUE(RegisterMessagePlugin(101, "watcher", 0, std::make_unique<ProbeMessage>("watcher")));
  // An ID is taken whatever the kind that took it.
  EXPECT_FALSE(RegisterToolPlugin(101, "tool", 0, nullptr, "", std::make_unique<ProbeTool>()));
  EXPECT_FALSE(RegisterTagPlugin(101, "tag", 0, AllocProbeTag, "Tprobe", nullptr, 0));
  EXPECT_FALSE(RegisterSceneHookPlugin(100, "hook", 0, AllocLowHook, 0, 0));
  EXPECT_FALSE(RegisterCommandPlugin(100, "command", 0, nullptr, "", std::make_unique<CommandData>()));
  EXPECT_FALSE(RegisterTagPlugin(102, "no allocator", 0, nullptr, "", nullptr, 0));
  // Only the refused message plug-in leaves a line: the watcher is still alive, and ProbeTool and
  // CommandData log nothing when destroyed. Had a refused tag or hook registration called its
  // allocator, the destruction of that instance would show up here too.
  EXPECT_EQ(log.lines, std::vector<std::string>{"refused destroy"});

  // A lookup needs both the id and the kind to match: 101 is found as a message plug-in but not as
  // a tool.
  EXPECT_NE(FindPlugin(101, PluginKind::kMessage), nullptr);
  EXPECT_EQ(FindPlugin(101, PluginKind::kTool), nullptr);
  EXPECT_EQ(FindPlugin(100, PluginKind::kMessage), nullptr);
  EXPECT_EQ(plugins.GetPlugins(PluginKind::kMessage).size(), 1u);
  EXPECT_EQ(FindPlugin(101, PluginKind::kMessage)->GetName(), "watcher");
}

// No Application is alive in this test, so there is no registry to enter a plug-in into, while
// AllocTag still gives a plain tag.
TEST(PluginRegistryTest, RegistrationWithoutAHostFails) {
  EXPECT_FALSE(RegisterMessagePlugin(1, "x", 0, std::make_unique<MessageData>()));
  EXPECT_EQ(FindPlugin(1, PluginKind::kMessage), nullptr);
  EXPECT_EQ(AllocTag(1234)->GetNodeData(), nullptr);
}

TEST(PluginRegistryTest, PluginTagsGetTheirDataObjectThroughTheAllocator) {
  LogScope log;
  Application app;
  Image iconImage(4, 4, Rgba{1, 2, 3, 255});
  ASSERT_TRUE(RegisterTagPlugin(1038546, "Seams", kTagInfoVisible, AllocProbeTag, "Tprobe", &iconImage, 0));
  BasePlugin* plugin = FindPlugin(1038546, PluginKind::kTag);
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->GetDescriptionName(), "Tprobe");
  iconImage.Fill(Rgba{});  // the registry kept its own copy
  ASSERT_NE(plugin->GetIcon(), nullptr);
  EXPECT_EQ(plugin->GetIcon()->Get(3, 3), (Rgba{1, 2, 3, 255}));

  std::unique_ptr<BaseTag> tag = AllocTag(1038546);
  ASSERT_NE(tag, nullptr);
  ASSERT_NE(dynamic_cast<ProbeTag*>(tag->GetNodeData()), nullptr);
  // The link between the tag and its data object must hold in both directions.
  EXPECT_EQ(tag->GetNodeData()->Get(), tag.get());
  EXPECT_TRUE(tag->GetDataInstance().GetBool(2000));
  EXPECT_FALSE(tag->IsParameterEnabled(2021));
  EXPECT_TRUE(tag->IsParameterEnabled(2000));
  // Free has to run before the data object's destructor, while the object can still clean up.
  tag.reset();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"init", "free", "destroy"}));

  log.lines.clear();
  ProbeTag::failInit = true;
  // When Init fails, the caller gets no tag, but Free and the destructor still run. Free therefore
  // has to cope with a data object that was not fully set up.
  EXPECT_EQ(AllocTag(1038546), nullptr);
  ProbeTag::failInit = false;
  EXPECT_EQ(log.lines, (std::vector<std::string>{"init", "free", "destroy"}));

  // Types without a plug-in give plain tags; the UVW type gives a UVW tag.
  EXPECT_EQ(AllocTag(4242)->GetNodeData(), nullptr);
  // The temporary tag lives until the end of this statement, long enough for the cast and the
  // comparison.
  EXPECT_NE(ToUvwTag(AllocTag(kTagUvw).get()), nullptr);
}

TEST(PluginRegistryTest, SceneHooksLiveOncePerDocumentInPriorityOrder) {
  // Stands outside the inner block, so the lines written while the application is destroyed can
  // still be read after it.
  LogScope log;
  {
    Application app;
    // This document exists before the hooks are registered and the second one is made after, so
    // the loop below covers both ways for a document to get its hooks.
    Document* first = app.GetActiveDocument();
    ASSERT_TRUE(RegisterSceneHookPlugin(500, "low", 0, AllocLowHook, 10, 0));
    ASSERT_TRUE(RegisterSceneHookPlugin(501, "high", 0, AllocHighHook, 5000, 0));
    Document* second = app.NewDocument();
    for (Document* doc : {first, second}) {
      ASSERT_EQ(doc->GetSceneHooks().size(), 2u);
      // The hook with priority 5000 comes before the one with 10, although it was registered
      // later.
      EXPECT_EQ(doc->GetSceneHooks()[0]->GetType(), 501);
      EXPECT_EQ(doc->GetSceneHooks()[1]->GetType(), 500);
      EXPECT_EQ(doc->FindSceneHook(500)->GetDocument(), doc);
      EXPECT_NE(doc->FindSceneHook(500)->GetNodeData(), nullptr);
    }

    // Only the host's tag insertion tells the hooks.
    BaseObject* object = first->InsertObject(std::make_unique<BaseObject>());
    object->InsertTag(std::make_unique<BaseTag>(9));
    EXPECT_TRUE(log.lines.empty());
    auto tag = std::make_unique<BaseTag>(9);
    tag->SetName("seams");
    EXPECT_NE(first->InsertTag(object, std::move(tag)), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"high info 1011 seams", "low info 1011 seams"}));
    // This object was never inserted into the document, so the tag is refused with null.
    BaseObject stranger;
    EXPECT_EQ(first->InsertTag(&stranger, std::make_unique<BaseTag>(9)), nullptr);

    log.lines.clear();
    EXPECT_TRUE(app.CloseDocument(second));
    // Each hook is freed and destroyed before the next one's turn, again in priority order.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"high free", "high destroy", "low free", "low destroy"}));
    log.lines.clear();
  }
  EXPECT_EQ(log.lines.size(), 4u);  // the first document's hooks go with the application
}

TEST(PluginRegistryTest, ToolsKeepTheirSettingsAndGetMessagesWithTheActiveDocument) {
  LogScope log;
  Application app;
  ASSERT_TRUE(RegisterToolPlugin(1038468, "Seam tool", 0, nullptr, "help", std::make_unique<ProbeTool>()));
  BasePlugin* tool = FindPlugin(1038468, PluginKind::kTool);
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetToolSettings()->GetInt32(1), 77);
  EXPECT_EQ(tool->GetToolData()->GetToolPluginId(), 1038468);
  EXPECT_EQ(tool->GetHelp(), "help");

  // Sent before the tool is made active, so its line comes first in the log: a tool gets messages
  // with the active document even while another tool, or none, is in use.
  EXPECT_TRUE(tool->Message(kMsgDocumentChanged));
  EXPECT_TRUE(app.SetActiveTool(1038468));
  EXPECT_EQ(app.GetActiveDocument()->GetActiveToolId(), 1038468);
  // The old tool is freed although the new id is unknown, which is where "free tool" in the log
  // comes from.
  EXPECT_FALSE(app.SetActiveTool(999));  // unknown: the document is left without a tool
  EXPECT_EQ(app.GetActiveDocument()->GetActiveToolId(), 0);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"tool message 604 active 77", "init tool 77", "free tool"}));
}

TEST(PluginRegistryTest, IconsAreCutOutAndFilledById) {
  Application app;
  // The red value of a pixel is its column, so a cut-out shows where in the strip it was taken
  // from.
  Image strip(96, 32);
  for (Int32 x = 0; x < 96; ++x)
    for (Int32 y = 0; y < 32; ++y) strip.At(x, y) = Rgba{static_cast<std::uint8_t>(x), 0, 0, 255};
  EXPECT_TRUE(RegisterIcon(10101011, &strip, 32, 0, 32, 32, kIconCopy));
  EXPECT_TRUE(RegisterIcon(10101012, &strip, 64, 0, 32, 32, 0));
  EXPECT_FALSE(RegisterIcon(10101011, &strip, 0, 0, 32, 32, kIconCopy));  // taken
  // 80 plus 32 is 112, beyond the width of 96.
  EXPECT_FALSE(RegisterIcon(1, &strip, 80, 0, 32, 32, kIconCopy));        // beyond the strip
  EXPECT_FALSE(RegisterIcon(2, nullptr, 0, 0, 32, 32, kIconCopy));

  IconData copied;
  ASSERT_TRUE(FillIconData(10101011, copied));
  strip.Fill(Rgba{});
  ASSERT_NE(copied.bitmap, nullptr);
  // The cut-out began at column 32, hence the red value 32. The strip has been cleared by now, so
  // the value can only come from the copy.
  EXPECT_EQ(copied.bitmap->Get(copied.x, copied.y).r, 32);  // the host's copy kept the cut-out
  EXPECT_EQ(copied.width, 32);
  IconData borrowed;
  ASSERT_TRUE(FillIconData(10101012, borrowed));
  // Without kIconCopy the host keeps a pointer to the caller's image, which must then live as long
  // as the icon is used.
  EXPECT_EQ(borrowed.bitmap, &strip);
  EXPECT_EQ(borrowed.x, 64);
  // Prefilled with 7 to show that a failed lookup leaves the caller's values alone.
  IconData untouched{nullptr, 7, 7, 7, 7};
  EXPECT_FALSE(FillIconData(5, untouched));
  EXPECT_EQ(untouched.x, 7);
}

TEST(EventTest, SpecialEventsReachMessagePluginsThenListenersInPostingOrder) {
  LogScope log;
  Application app;
  ASSERT_TRUE(RegisterMessagePlugin(1038557, "", 0, std::make_unique<ProbeMessage>("watcher")));
  ProbeListener listener;
  app.AddCoreMessageListener(&listener);
  app.AddCoreMessageListener(&listener);  // once only

  SpecialEventAdd(1038468, 0, 0);
  SpecialEventAdd(1038547, 1013, 0);
  EXPECT_TRUE(log.lines.empty());  // nothing before the event loop runs
  // Counts events, not deliveries: two events to two receivers give 2 here but four lines in the
  // log. The first event reaches both receivers before the second one starts.
  EXPECT_EQ(app.ProcessEvents(), 2);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"watcher 1038468 0 0", "listener 1038468", "watcher 1038547 1013 0",
                                                 "listener 1038547"}));
  EXPECT_EQ(app.ProcessEvents(), 0);

  log.lines.clear();
  app.RemoveCoreMessageListener(&listener);
  SpecialEventAdd(7, 1, 2);
  app.ProcessEvents();
  EXPECT_EQ(log.lines, std::vector<std::string>{"watcher 7 1 2"});
}

TEST(EventTest, DocumentChangedCollapsesToOneMessagePerStep) {
  LogScope log;
  Application app;
  ASSERT_TRUE(RegisterMessagePlugin(1038557, "", 0, std::make_unique<ProbeMessage>("watcher")));
  NotifyDocumentChanged();
  SpecialEventAdd(9, 0, 0);
  NotifyDocumentChanged();
  NotifyDocumentChanged();
  EXPECT_EQ(app.ProcessEvents(), 2);
  // Of the four events posted, the three document changes become one message, which keeps the
  // place of the first and so arrives before event 9.
  EXPECT_EQ(log.lines, (std::vector<std::string>{"watcher 604 0 0", "watcher 9 0 0"}));
  // The collapsing ends with the step, so a change reported after it is delivered anew.
  NotifyDocumentChanged();
  EXPECT_EQ(app.ProcessEvents(), 1);
}

TEST(EventTest, EventsPostedWhileDeliveringArriveInTheSameStepWithinABound) {
  LogScope log;
  Application app;
  auto reposting = std::make_unique<ProbeMessage>("loop");
  // The registry owns the plug-in after the move; this pointer stays usable as long as the
  // application lives.
  ProbeMessage* loop = reposting.get();
  ASSERT_TRUE(RegisterMessagePlugin(1, "", 0, std::move(reposting)));

  // Two listeners: the first removes the second, which then gets nothing more.
  ProbeListener first;
  ProbeListener second;
  first.removeOnMessage = &second;
  app.AddCoreMessageListener(&first);
  app.AddCoreMessageListener(&second);
  SpecialEventAdd(5, 0, 0);
  EXPECT_EQ(app.ProcessEvents(), 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"loop 5 0 0", "listener 5"}));
  // Taken out so that it neither logs nor removes anything during the rounds below.
  app.RemoveCoreMessageListener(&first);

  loop->repost = 6;  // every delivery posts one more event
  SpecialEventAdd(6, 0, 0);
  // Each round delivers one event and posts the next, so the count equals the bound and one event
  // is left over. Without the bound the call would never return.
  EXPECT_EQ(app.ProcessEvents(), Application::kMaxEventRounds);
  EXPECT_TRUE(app.HasPendingEvents());
  loop->repost = 0;
  // With reposting off, the event left over from the last step is delivered and the queue runs
  // empty.
  EXPECT_EQ(app.ProcessEvents(), 1);
  EXPECT_FALSE(app.HasPendingEvents());
}

}  // namespace
}  // namespace host
