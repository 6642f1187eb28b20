/*
 * Starts the plug-in against the host application and checks what it registers, prints and
 * answers. The tests follow the host's order: the init message loads the string table from the
 * resource folder, then PluginStart registers the tool, command, tag, scene hook and message
 * plug-ins and prints one banner line. The last test sends the same steps through c4d_main. The
 * resource path is global, so each test first creates a ResourceCopy, which points it to a private
 * folder and clears it again at the end.
 */
#include "source/main.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "host/resources/bitmap.h"
#include "host/resources/pluginentry.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"
#include "source/message.h"
#include "source/plenvora.h"
#include "source/plenvoraids.h"
#include "source/plenvoratagdata.h"
#include "source/scenehook.h"
#include "source/uvview.h"

namespace plenvora {
namespace {

namespace fs = std::filesystem;
using host::PluginKind;

// A copy of the plug-in's resource folder for one test, so files can be taken out of it.
class ResourceCopy {
 public:
  ResourceCopy() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The test's name and the process id keep tests that run at the same time out of each other's
    // folder.
    path_ = fs::path(::testing::TempDir()) / (std::string("plenvora_main_") + test->test_suite_name() + "_" +
                                              test->name() + "_" + std::to_string(::getpid()));
    // A folder left by an aborted run has to go first, because the copy below reports an error for
    // a file that is already there.
    fs::remove_all(path_);
    fs::copy(fs::path(PLENVORA_SOURCE_DIR) / "resources", path_, fs::copy_options::recursive);
    GetResources().SetPath(path_.string());
  }
  // Two copies would share one folder, and the first to be destroyed would delete it for the
  // other.
  ResourceCopy(const ResourceCopy&) = delete;
  ResourceCopy& operator=(const ResourceCopy&) = delete;
  ~ResourceCopy() {
    // The path is cleared before the folder goes, so later code is not pointed to a deleted place.
    GetResources().SetPath("");
    std::error_code ec;
    // The overload with an error code does not throw on a file system error, which matters in a
    // destructor.
    fs::remove_all(path_, ec);
  }

  std::string Path() const { return path_.string(); }
  std::string Image(const char* name) const { return (path_ / "images" / name).string(); }
  // fs::remove returns false when the file is not there, so a misspelled name fails the test and
  // does not quietly leave the resources complete.
  void Remove(const char* sub, const char* name) const { ASSERT_TRUE(fs::remove(path_ / sub / name)) << name; }

 private:
  fs::path path_;
};

std::vector<std::string> Banner(const std::string& state) {
  // The result is a whole console with one line. Comparing against it also proves that nothing
  // else was printed.
  return {"Plenvora v2.0 WIP 5 - " + state};
}

host::Image LoadImage(const std::string& path) {
  host::Image image;
  std::string error;
  EXPECT_TRUE(host::LoadBitmapFile(path, image, &error)) << error;
  return image;
}

// The icon's pixels, cut from its bitmap.
host::Image IconPixels(const host::IconData& icon) {
  host::Image out(icon.width, icon.height);
  // An icon is a rectangle within a bitmap that may be larger, so pixels are read at the icon's
  // own offset. Without a bitmap the result is an empty image, which fails a comparison with real
  // pixels.
  if (icon.bitmap == nullptr) return host::Image{};
  for (host::Int32 y = 0; y < icon.height; ++y) {
    for (host::Int32 x = 0; x < icon.width; ++x) out.At(x, y) = icon.bitmap->Get(icon.x + x, icon.y + y);
  }
  return out;
}

// Cuts out the square of 32 by 32 pixels that starts at column x0 in the top row.
host::Image Cut(const host::Image& image, host::Int32 x0) {
  host::Image out(32, 32);
  for (host::Int32 y = 0; y < 32; ++y) {
    for (host::Int32 x = 0; x < 32; ++x) out.At(x, y) = image.Get(x0 + x, y);
  }
  return out;
}

TEST(StartupTest, RegistersTheFivePlugInsAndSaysReady) {
  ResourceCopy resources;
  host::Application app;
  // The message must come before the start, because the names checked below come from the string
  // table it loads.
  ASSERT_TRUE(PluginMessage(host::kPluginMessageInit, nullptr));
  EXPECT_TRUE(PluginStart());
  EXPECT_EQ(app.GetConsole(), Banner("ready"));

  const host::BasePlugin* tool = host::FindPlugin(kSeamToolId, PluginKind::kTool);
  const host::BasePlugin* command = host::FindPlugin(kUvViewCommandId, PluginKind::kCommand);
  const host::BasePlugin* tag = host::FindPlugin(kSeamTagId, PluginKind::kTag);
  const host::BasePlugin* hook = host::FindPlugin(kSceneHookId, PluginKind::kSceneHook);
  const host::BasePlugin* watcher = host::FindPlugin(kChangeWatcherId, PluginKind::kMessage);
  ASSERT_TRUE(tool && command && tag && hook && watcher);

  EXPECT_EQ(tool->GetName(), "Plenvora Seam Tool");
  EXPECT_EQ(tool->GetHelp(), "Plenvora");
  EXPECT_EQ(tool->GetInfo(), 0);
  // The cast shows that the registered data object is of the plug-in's own class and not just some
  // object under the right id.
  EXPECT_NE(dynamic_cast<Plenvora*>(tool->GetToolData()), nullptr);

  EXPECT_EQ(command->GetName(), "Plenvora UV View");
  EXPECT_EQ(command->GetHelp(), "UVView");
  EXPECT_EQ(command->GetInfo(), 0);
  EXPECT_NE(dynamic_cast<UVView*>(command->GetCommandData()), nullptr);

  EXPECT_EQ(tag->GetName(), "Plenvora Seams");
  EXPECT_EQ(tag->GetInfo(), host::kTagInfoVisible);
  EXPECT_EQ(tag->GetDescriptionName(), "Tplenvora");
  EXPECT_EQ(tag->GetAllocator(), &PlenvoraTag::Alloc);
  EXPECT_EQ(tag->GetDiskLevel(), 0);

  EXPECT_EQ(hook->GetName(), "Plenvora SceneHook");
  EXPECT_EQ(hook->GetInfo(), 0);
  EXPECT_EQ(hook->GetAllocator(), &PlenvoraSceneHook::Alloc);
  EXPECT_EQ(hook->GetPriority(), 5000);
  EXPECT_EQ(hook->GetDiskLevel(), 0);
  EXPECT_EQ(hook->GetIcon(), nullptr);

  EXPECT_EQ(watcher->GetName(), "");
  EXPECT_EQ(watcher->GetInfo(), 0);
  EXPECT_NE(dynamic_cast<PlenvoraMessage*>(watcher->GetMessageData()), nullptr);
  EXPECT_EQ(watcher->GetIcon(), nullptr);

  // Icons are the host's copies of the resource images.
  const struct {
    const host::BasePlugin* plugin;
    // The tool and the tag use two different files whose names differ in the case of one letter,
    // so the spelling matters.
    const char* image;
  } icons[] = {{tool, "plenvora.tif"}, {command, "PlenvoraUVview.png"}, {tag, "Plenvora.tif"}};
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.image);
    ASSERT_NE(icon.plugin->GetIcon(), nullptr);
    const host::Image want = LoadImage(resources.Image(icon.image));
    EXPECT_EQ(icon.plugin->GetIcon()->GetPixels(), want.GetPixels());
  }
}

TEST(StartupTest, BannerCountsTheRegistrationsTheHostAccepted) {
  struct Case {
    std::set<host::Int32> refused;
    bool withoutStrip;
    const char* banner;
  };
  // The number is the sum of the accepted registrations: 1 for the tool, 2 for the command, 4 for
  // the tag and together 24 for the hook and the watcher. All five make 31, which prints as ready.
  // Without the command it is 31 - 2 = 29, and without the hook and the watcher 31 - 24 = 7.
  const Case cases[] = {
      {{}, false, "ready"},
      {{kUvViewCommandId}, false, "failed: 29"},
      {{}, true, "failed: 27"},
      {{kSeamToolId}, false, "failed: 30"},  // the later ones are still tried
      {{kSceneHookId, kChangeWatcherId}, false, "failed: 7"},
      {{kSeamTagId}, false, "failed: 27"},
      {{kSeamToolId, kUvViewCommandId, kSeamTagId, kSceneHookId, kChangeWatcherId}, false, "failed: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.banner);
    ResourceCopy resources;
    if (c.withoutStrip) resources.Remove("images", kTagIconStrip);
    host::Application app;
    // The refusals have to be in place before PluginStart, which is when the host is asked.
    app.GetPlugins().SetRefusedIds(c.refused);
    ASSERT_TRUE(PluginMessage(host::kPluginMessageInit, nullptr));
    // The start reports success even when registrations fail; the banner is where a failure shows.
    EXPECT_TRUE(PluginStart());
    EXPECT_EQ(app.GetConsole(), Banner(c.banner));

    const std::pair<host::Int32, PluginKind> registrations[] = {{kSeamToolId, PluginKind::kTool},
                                                                {kUvViewCommandId, PluginKind::kCommand},
                                                                {kSeamTagId, PluginKind::kTag},
                                                                {kSceneHookId, PluginKind::kSceneHook},
                                                                {kChangeWatcherId, PluginKind::kMessage}};
    for (const auto& [id, kind] : registrations) {
      // The tag needs the strip as well as the host's consent, so removing the image gives the
      // same 27 as refusing its id.
      const bool wanted = !c.refused.contains(id) && !(id == kSeamTagId && c.withoutStrip);
      EXPECT_EQ(host::FindPlugin(id, kind) != nullptr, wanted) << id;
    }
    // The icons come before the tag: they are there whenever the strip loads.
    host::IconData icon;
    EXPECT_EQ(host::FillIconData(kTagIconInactive, icon), !c.withoutStrip);
  }
}

TEST(StartupTest, TagIconsAreCutFromTheStripAndFollowTheTagsState) {
  ResourceCopy resources;
  host::Application app;
  ASSERT_TRUE(PluginMessage(host::kPluginMessageInit, nullptr));
  ASSERT_TRUE(PluginStart());
  const host::Image strip = LoadImage(resources.Image(kTagIconStrip));
  // The strip holds three squares side by side, at columns 0, 32 and 64. A strip of another size
  // would make the cuts below meaningless, so the test stops here.
  ASSERT_EQ(strip.GetWidth(), 96);
  ASSERT_EQ(strip.GetHeight(), 32);

  const std::pair<host::Int32, host::Int32> cuts[] = {
      {kTagIconInactive, 0}, {kTagIconActive, 32}, {kTagIconDisabled, 64}};
  for (const auto& [id, x] : cuts) {
    SCOPED_TRACE(id);
    host::IconData icon;
    ASSERT_TRUE(host::FillIconData(id, icon));
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    EXPECT_EQ(IconPixels(icon).GetPixels(), Cut(strip, x).GetPixels());
  }
  // The three cut-outs differ, so the state tests below tell them apart.
  ASSERT_NE(Cut(strip, 0).GetPixels(), Cut(strip, 32).GetPixels());
  ASSERT_NE(Cut(strip, 32).GetPixels(), Cut(strip, 64).GetPixels());

  host::Document* doc = app.GetActiveDocument();
  auto made = host::PolygonObject::Create({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
  ASSERT_NE(made, nullptr);
  host::BaseObject* object = doc->InsertObject(std::move(made));
  object->InsertTag(std::make_unique<host::UvwTag>(1));
  // This has to follow PluginStart, which registers the tag type under this id.
  host::BaseTag* tag = doc->InsertTag(object, host::AllocTag(kSeamTagId));
  ASSERT_NE(tag, nullptr);

  auto shownIcon = [&] {
    host::IconData icon;
    // The request starts out as not filled, so the check below proves that the tag itself answered
    // the message.
    host::CustomIconData request{&icon, false};
    tag->Message(host::kMsgCustomIcon, &request);
    EXPECT_TRUE(request.filled);
    return IconPixels(icon).GetPixels();
  };
  doc->SetActiveObject(nullptr);
  EXPECT_EQ(shownIcon(), Cut(strip, 0).GetPixels()) << "on, object not active";
  doc->SetActiveObject(object);
  EXPECT_EQ(shownIcon(), Cut(strip, 32).GetPixels()) << "on, object active";
  // The object is still the active one here, so this also shows that a disabled tag outranks an
  // active object.
  tag->GetDataInstance().SetBool(kTagEnabled, false);
  EXPECT_EQ(shownIcon(), Cut(strip, 64).GetPixels()) << "off";
}

TEST(StartupTest, PluginMessagesAnswerByTheirId) {
  ResourceCopy resources;
  host::Application app;
  // The ids next to the accepted ones, such as 1000 and 1002 beside 1001, make sure that no range
  // of ids is let through.
  const std::pair<host::Int32, bool> cases[] = {{0, true},   {1, true},     {1001, true}, {2, false},
                                                {-1, false}, {1000, false}, {1002, false}};
  for (const auto& [id, want] : cases) EXPECT_EQ(PluginMessage(id, nullptr), want) << id;
  EXPECT_EQ(GetResources().GetString(51000), "Plenvora UV View");
  // The messages print nothing, and the banner is absent because PluginStart was not called.
  EXPECT_EQ(app.GetConsole(), std::vector<std::string>{});
}

TEST(StartupTest, WithoutTheStringTableInitialisationFailsAndNamesAreEmpty) {
  ResourceCopy resources;
  resources.Remove("strings", "strings.json");
  host::Application app;
  EXPECT_FALSE(PluginMessage(host::kPluginMessageInit, nullptr));
  // A host that starts the plug-in anyway gets every registration, without names.
  EXPECT_TRUE(PluginStart());
  EXPECT_EQ(app.GetConsole(), Banner("ready"));
  for (const auto& [id, kind] : {std::pair{kSeamToolId, PluginKind::kTool},
                                 {kUvViewCommandId, PluginKind::kCommand},
                                 {kSeamTagId, PluginKind::kTag}}) {
    const host::BasePlugin* plugin = host::FindPlugin(id, kind);
    ASSERT_NE(plugin, nullptr) << id;
    EXPECT_EQ(plugin->GetName(), "") << id;
  }

  // No resource folder at all.
  GetResources().SetPath("");
  // Clearing the path tests a missing folder in addition to the missing file above.
  EXPECT_FALSE(PluginMessage(host::kPluginMessageInit, nullptr));
}

TEST(StartupTest, EntryForwardsTheHostsActions) {
  ResourceCopy resources;
  // The attach info holds a bare pointer into this string, so the string must outlive the calls
  // that use it.
  const std::string folder = resources.Path();
  host::Application app;

  // An interface version one too high is refused with 0, as is a missing info.
  host::PluginAttachInfo stale{host::kPluginInterfaceVersion + 1, "plenvora.so", folder.c_str()};
  EXPECT_EQ(c4d_main(host::kPluginActionAttach, &stale, nullptr, nullptr), 0);
  EXPECT_EQ(c4d_main(host::kPluginActionAttach, nullptr, nullptr, nullptr), 0);

  // The path set by ResourceCopy is wiped so that the check after attaching shows the folder
  // coming from the info.
  GetResources().SetPath("");
  host::PluginAttachInfo info{host::kPluginInterfaceVersion, "plenvora.so", folder.c_str()};
  EXPECT_EQ(c4d_main(host::kPluginActionAttach, &info, nullptr, nullptr), 1);
  EXPECT_EQ(GetResources().GetPath(), folder);

  // The message id travels by pointer and therefore needs a variable. A null pointer is answered
  // with 0, like an unknown id.
  host::Int32 init = host::kPluginMessageInit;
  host::Int32 unknown = 7;
  EXPECT_EQ(c4d_main(host::kPluginActionMessage, &init, nullptr, nullptr), 1);
  EXPECT_EQ(c4d_main(host::kPluginActionMessage, &unknown, nullptr, nullptr), 0);
  EXPECT_EQ(c4d_main(host::kPluginActionMessage, nullptr, nullptr, nullptr), 0);

  EXPECT_EQ(c4d_main(host::kPluginActionStart, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(app.GetConsole(), Banner("ready"));
  EXPECT_NE(host::FindPlugin(kSeamTagId, PluginKind::kTag), nullptr);

  host::Int32 end = host::kPluginMessageEnd;
  EXPECT_EQ(c4d_main(host::kPluginActionMessage, &end, nullptr, nullptr), 1);
  EXPECT_EQ(c4d_main(host::kPluginActionEnd, nullptr, nullptr, nullptr), 1);
  // An action the entry does not know gives 0, the same answer as a failure.
  EXPECT_EQ(c4d_main(99, nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace plenvora
