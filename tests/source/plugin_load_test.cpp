// The plug-in as the host meets it: the built module loaded from its folder, its hooks reached only
// through what it registered. This program links the host and no plug-in code.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/core/image.h"
#include "host/editor/editor.h"
#include "host/gui/theme.h"
#include "host/gui/windows.h"
#include "host/resources/pluginloader.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"

namespace {

namespace fs = std::filesystem;
using host::PluginKind;

// <build>/plugins/plenvora/plenvora.so and its folder.
const fs::path kModule = PLENVORA_PLUGIN_MODULE;
const fs::path kPluginFolder = kModule.parent_path().parent_path();

TEST(PluginLoadTest, ModuleFolderLoadsAndRegistersEverything) {
  ASSERT_TRUE(fs::is_regular_file(kModule)) << kModule;
  ASSERT_TRUE(fs::is_directory(kModule.parent_path() / "res"));

  host::PluginLoader loader;  // outlives the application: registered instances are the module's code
  {
    host::Application app;
    host::WindowHost windows;
    host::CoreMessageBridge bridge(app, windows);

    std::vector<host::PluginModuleInfo> modules;
    std::string error;
    ASSERT_TRUE(host::PluginLoader::FindModules(kPluginFolder.string(), modules, &error)) << error;
    const host::PluginModuleInfo plenvora{kModule.string(), (kModule.parent_path() / "res").string()};
    ASSERT_NE(std::find(modules.begin(), modules.end(), plenvora), modules.end());
    ASSERT_TRUE(loader.LoadModule(plenvora, &error)) << error;
    EXPECT_EQ(app.GetConsole(), std::vector<std::string>{"Plenvora v2.0 WIP 5 - ready"});

    // The module's strings reached the registrations.
    const host::BasePlugin* command = host::FindPlugin(1038469, PluginKind::kCommand);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->GetName(), "Plenvora UV View");
    EXPECT_NE(command->GetIcon(), nullptr);
    EXPECT_NE(host::FindPlugin(1038468, PluginKind::kTool), nullptr);
    EXPECT_NE(host::FindPlugin(1038546, PluginKind::kTag), nullptr);
    EXPECT_NE(host::FindPlugin(1038547, PluginKind::kSceneHook), nullptr);
    EXPECT_NE(host::FindPlugin(1038557, PluginKind::kMessage), nullptr);
    host::IconData icon;
    EXPECT_TRUE(host::FillIconData(10101011, icon));

    // The UV view command opens its window, titled from the module's own strings, and paints the grid.
    ASSERT_TRUE(app.ExecuteCommand(1038469));
    ASSERT_EQ(windows.GetOpenDialogs().size(), 1u);
    host::GeDialog& dialog = *windows.GetOpenDialogs()[0];
    EXPECT_EQ(dialog.GetWindowTitle(), "Plenvora UV View");
    const host::Image* image = windows.Render(dialog, 600, 520);
    const auto area = windows.GetGadgetRect(dialog, 60003);
    ASSERT_TRUE(image != nullptr && area.has_value());
    const host::Int32 side = std::min(area->GetWidth(), area->GetHeight()) - 10;
    const host::Int32 left = area->x1 + (area->GetWidth() - side) / 2;
    const host::Int32 top = area->y1 + (area->GetHeight() - side) / 2;
    EXPECT_EQ(image->Get(left, top + side / 2 + 3), *host::GetViewColour(3)) << "the square's left border";
    EXPECT_EQ(image->Get(left + 3, top + 3), *host::GetViewColour(0)) << "inside the square";

    // A polygon object with UVs shows once the change event has reached the module's window
    // through the application's event loop.
    auto made = host::PolygonObject::Create({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2, 3}});
    ASSERT_NE(made, nullptr);
    host::BaseObject* object = app.GetActiveDocument()->InsertObject(std::move(made));
    auto* uvw = static_cast<host::UvwTag*>(object->InsertTag(std::make_unique<host::UvwTag>(1)));
    uvw->Set(0, {{0.25, 0.25, 0}, {0.65, 0.25, 0}, {0.65, 0.65, 0}, {0.25, 0.65, 0}});
    app.GetActiveDocument()->SetActiveObject(object);
    const host::Int32 edgeX = left + static_cast<host::Int32>(0.45 * side);
    const host::Int32 edgeY = top + static_cast<host::Int32>(0.25 * side);
    constexpr host::Rgba kWhite{255, 255, 255, 255};
    EXPECT_NE(windows.GetWindowImage(dialog)->Get(edgeX, edgeY), kWhite);
    host::SpecialEventAdd(1038468, 0, 0);
    EXPECT_EQ(app.ProcessEvents(), 1);
    EXPECT_EQ(windows.GetWindowImage(dialog)->Get(edgeX, edgeY), kWhite);

    // Plug-in messages through the module's entry: 0 is answered, an unknown one refused.
    EXPECT_TRUE(loader.SendMessage(0));
    EXPECT_FALSE(loader.SendMessage(4242));
    loader.End();
  }
  loader.Unload();
}

}  // namespace
