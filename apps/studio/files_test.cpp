// The studio's files without a window: the folder browser of its file dialogs, when saving must
// ask first, the recent files and the settings file.
#include "apps/studio/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace studio {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
 protected:
  // The process id in the name keeps test programs running side by side apart, and clearing the
  // folder first removes leftovers of a run that ended early under the same id.
  void SetUp() override {
    folder = fs::temp_directory_path() / ("plenvora-studio-files-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
  }
  void TearDown() override { fs::remove_all(folder); }
  // The stream is a temporary, so the file is closed and complete when the statement ends.
  // Existing text is replaced; the parent folder must already be there.
  void Touch(const fs::path& path, const std::string& text = "") { std::ofstream(path) << text; }
  fs::path folder;
};

TEST_F(FilesTest, TheBrowserListsFoldersThenMeshesAndMoves) {
  fs::create_directories(folder / "b-folder" / "inner");
  fs::create_directories(folder / "a-folder");
  fs::create_directories(folder / ".hidden-folder");
  Touch(folder / "z.obj");
  Touch(folder / "Mesh.OBJ");
  Touch(folder / "notes.txt");
  Touch(folder / ".hidden.obj");
  FolderBrowser browser({".obj"});
  ASSERT_TRUE(browser.Open(folder.string()));
  std::vector<std::string> names;
  // The slash marks folders, so one comparison checks order, kind and filtering together.
  for (const auto& entry : browser.GetEntries()) names.push_back(entry.name + (entry.folder ? "/" : ""));
  // Mesh.OBJ is listed although the filter says .obj, while notes.txt and both hidden entries are
  // absent.
  EXPECT_EQ(names, (std::vector<std::string>{"a-folder/", "b-folder/", "Mesh.OBJ", "z.obj"}));
  EXPECT_EQ(browser.Resolve("z.obj"), (folder / "z.obj").string());
  EXPECT_EQ(browser.Resolve("/elsewhere/x.obj"), "/elsewhere/x.obj");

  ASSERT_TRUE(browser.Enter("b-folder"));
  ASSERT_EQ(browser.GetEntries().size(), 1u);
  EXPECT_EQ(browser.GetEntries()[0].name, "inner");
  ASSERT_TRUE(browser.Enter(".."));
  EXPECT_EQ(fs::path(browser.GetFolder()), fs::weakly_canonical(folder));
  // A folder that cannot be listed keeps the listing and says why, naming it.
  std::string error;
  EXPECT_FALSE(browser.Open((folder / "missing").string(), &error));
  EXPECT_NE(error.find("missing"), std::string::npos) << error;
  // Still the two folders and two meshes read by the last successful call.
  EXPECT_EQ(browser.GetEntries().size(), 4u);
}

TEST_F(FilesTest, SavingAsksBeforeReplacingAnyFile) {
  const std::string existing = (folder / "opened.obj").string();
  Touch(existing, "v 0 0 0\n");
  const std::string fresh = (folder / "new.obj").string();
  struct Case {
    std::string target;
    bool confirmed;
    SaveStep step;
  };
  for (const Case& c : {Case{"", false, SaveStep::kChooseFile}, Case{existing, false, SaveStep::kConfirmReplace},
                        Case{existing, true, SaveStep::kWrite}, Case{fresh, false, SaveStep::kWrite}}) {
    // Names the target in a failure message, since all cases share one expectation.
    SCOPED_TRACE(c.target);
    EXPECT_EQ(NextSaveStep(c.target, c.confirmed), c.step);
  }
}

TEST_F(FilesTest, RecentFilesAndSettingsSurviveARestart) {
  std::vector<std::string> recent;
  const char* const names[] = {"m0.obj", "m1.obj", "m2.obj", "m3.obj", "m4.obj", "m5.obj",
                               "m6.obj", "m7.obj", "m8.obj", "m9.obj", "m10.obj", "m11.obj"};
  // Twelve names go into a list of ten, so m0 and m1 drop out and m11 stands first. Adding m5
  // again then only reorders: m5, m11, m10 and so on, still ten long.
  for (const char* name : names) AddRecentFile(recent, (folder / name).string());
  AddRecentFile(recent, (folder / "m5.obj").string());
  ASSERT_EQ(recent.size(), kMaxRecentFiles);
  EXPECT_EQ(recent[0], (folder / "m5.obj").string());  // moved to the front, not doubled
  EXPECT_EQ(recent[1], (folder / "m11.obj").string());
  EXPECT_EQ(std::count(recent.begin(), recent.end(), (folder / "m5.obj").string()), 1);

  // The config folder does not exist yet, so the first load meets a missing file and the save has
  // to make the folder.
  const std::string path = (folder / "config" / "studio.json").string();
  StudioSettings loaded;
  ASSERT_TRUE(LoadSettings(path, loaded).Ok());  // none yet: the defaults
  EXPECT_TRUE(loaded.wireframe);
  EXPECT_TRUE(loaded.recentFiles.empty());

  StudioSettings settings;
  // Each value set here differs from its default, so a matching load can only have read it from
  // the file.
  settings.recentFiles = recent;
  settings.wireframe = false;
  settings.surface = 2;
  settings.searchRadius = 17.0;
  settings.showHelp = false;
  ASSERT_TRUE(SaveSettings(path, settings).Ok());
  ASSERT_TRUE(LoadSettings(path, loaded).Ok());
  EXPECT_EQ(loaded.recentFiles, recent);
  EXPECT_FALSE(loaded.wireframe);
  EXPECT_EQ(loaded.surface, 2);
  EXPECT_EQ(loaded.searchRadius, 17.0);
  EXPECT_FALSE(loaded.showHelp);

  // Entries of another version: unknown ones ignored, wrong types and missing ones default.
  Touch(path, R"({"wireframe": false, "surface": "checker", "futureOption": 3})");
  // loaded still holds surface 2 and ten recent files from the load before, so the checks below
  // also show that old values are reset to defaults rather than left in place.
  ASSERT_TRUE(LoadSettings(path, loaded).Ok());
  EXPECT_FALSE(loaded.wireframe);
  EXPECT_EQ(loaded.surface, 0);
  EXPECT_TRUE(loaded.recentFiles.empty());
  // A broken file is an error naming it.
  Touch(path, "{not json");
  const Outcome broken = LoadSettings(path, loaded);
  EXPECT_FALSE(broken.Ok());
  EXPECT_NE(broken.message.find(path), std::string::npos) << broken.message;
}

}  // namespace
}  // namespace studio
