// The loader with real modules built beside this test (testplugin/): probe reports its calls on the
// host console, noentry has no c4d_main, unbound needs a host function the host lacks, thrower
// throws out of its entry.
#include "host/resources/pluginloader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/scene/application.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// The build passes this folder in as a macro. Each module sits in a subfolder of its own, which is
// the layout the loader searches one level deep.
const fs::path kModules = PLENVORA_TEST_MODULES;

// Whether the module file is loaded in this process (asks without loading it).
bool IsLoaded(const std::string& path) {
  // With RTLD_NOLOAD a handle comes back only if the file is already in the process, but that
  // handle still counts as a reference. The dlclose below gives it back; otherwise the check
  // itself would keep the module loaded and later checks for unloading would fail.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// Gives each test a plug-in folder of its own, named after the test, so tests that run side by
// side do not share files.
class PluginLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("plenvora_loader_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left behind; a folder that does not exist is no
    // error here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A copy of the probe module at relative, with a string table naming it when name is not empty.
  // Copies are distinct files, so each is loaded on its own.
  std::string AddProbe(const std::string& relative, const std::string& name) const {
    fs::path module = dir_ / relative;
    fs::create_directories(module.parent_path());
    fs::copy_file(kModules / "probe" / "probe.so", module, fs::copy_options::overwrite_existing);
    if (!name.empty()) {
      fs::create_directories(module.parent_path() / "res" / "strings");
      // The stream is a temporary, so the table is written and closed by the end of the statement,
      // before a loader can read it. The name goes into the JSON unescaped and must therefore
      // contain no quotes or backslashes.
      std::ofstream(module.parent_path() / "res" / "strings" / "strings.json")
          << R"({ "strings": { "1": ")" << name << R"(" } })";
    }
    return module.string();
  }
  // Gives the resource path expected for a module: res beside the file, so alpha/alpha.so has
  // alpha/res. The folder does not have to exist, as for probes added without a name.
  static std::string Res(const std::string& module) { return (fs::path(module).parent_path() / "res").string(); }

  fs::path dir_;
};

TEST_F(PluginLoaderTest, FindsModulesInTheFolderAndOneLevelBelow) {
  std::string top = AddProbe("top.so", "");
  std::string alpha = AddProbe("alpha/alpha.so", "");
  std::string beta = AddProbe("beta/beta.so", "");
  AddProbe("beta/deeper/ignored.so", "");
  std::ofstream(dir_ / "alpha" / "notes.txt") << "not a module";
  // A directory with a module's suffix, which must not be taken for a module.
  fs::create_directories(dir_ / "folder.so");

  std::vector<PluginModuleInfo> modules;
  std::string error;
  ASSERT_TRUE(PluginLoader::FindModules(dir_.string(), modules, &error)) << error;
  // top.so was created first and is expected last, so the order does not depend on creation. The
  // probe two levels down, the text file and the directory are all left out.
  EXPECT_EQ(modules, (std::vector<PluginModuleInfo>{{alpha, Res(alpha)}, {beta, Res(beta)}, {top, Res(top)}}));

  EXPECT_FALSE(PluginLoader::FindModules((dir_ / "missing").string(), modules, &error));
  // A failed search also empties the list that the earlier search had filled.
  EXPECT_TRUE(modules.empty());
  EXPECT_EQ(error, (dir_ / "missing").string() + ": the plug-in folder is missing");
  EXPECT_FALSE(PluginLoader::FindModules(top, modules, &error));  // a file is no folder
}

TEST_F(PluginLoaderTest, StartsEachModuleAfterAttachAndInitialisationAndEndsThemLastFirst) {
  std::string alpha = AddProbe("alpha/alpha.so", "alpha");
  std::string beta = AddProbe("beta/beta.so", "beta");
  {
    // Declared outside the application's scope, so the application is destroyed first and the
    // modules can still be found loaded after that.
    PluginLoader loader;
    {
      Application app;
      ASSERT_TRUE(loader.LoadFolder(dir_.string()));
      EXPECT_TRUE(loader.GetErrors().empty());
      EXPECT_EQ(loader.GetModules(), (std::vector<PluginModuleInfo>{{alpha, Res(alpha)}, {beta, Res(beta)}}));
      EXPECT_TRUE(IsLoaded(alpha));
      EXPECT_TRUE(IsLoaded(beta));

      std::string error;
      // The path decides: a module that is already loaded is refused instead of being started a
      // second time.
      EXPECT_FALSE(loader.LoadModule({alpha, Res(alpha)}, &error));
      EXPECT_EQ(error, alpha + ": is loaded already");

      // Both modules receive the message, as the two console lines for 77 show, and the result is
      // false because neither answered true.
      EXPECT_FALSE(loader.SendMessage(77));  // the probe answers only 1 and 1001
      loader.End();
      loader.End();  // once only
      // Start-up runs to its end for one module before the next is attached: attach, message 1,
      // then start. Ending goes the other way round, with message 1001 and then end for beta
      // before alpha. The second End adds no lines.
      EXPECT_EQ(app.GetConsole(),
                (std::vector<std::string>{
                    "attach " + Res(alpha), "message 1 true", "start alpha", "attach " + Res(beta), "message 1 true",
                    "start beta", "message 77 false", "message 77 false", "message 1001 true", "end",  // beta
                    "message 1001 true", "end",                                                        // alpha
                }));
      // End is final for this loader: even a module it had accepted before is refused from then
      // on.
      EXPECT_FALSE(loader.LoadModule({alpha, Res(alpha)}, &error));
      EXPECT_EQ(error, alpha + ": the host has ended its plug-ins");
    }
    EXPECT_TRUE(IsLoaded(alpha));  // unloaded only after the application is gone
    loader.Unload();
    EXPECT_FALSE(IsLoaded(alpha));
    EXPECT_FALSE(IsLoaded(beta));
  }
}

TEST_F(PluginLoaderTest, DestructorEndsAndUnloads) {
  std::string alpha = AddProbe("alpha/alpha.so", "alpha");
  // Stands outside the loader's scope, so the console can still be read once the loader's
  // destructor has run.
  Application app;
  {
    PluginLoader loader;
    ASSERT_TRUE(loader.LoadModule({alpha, Res(alpha)}, nullptr));
  }
  EXPECT_FALSE(IsLoaded(alpha));
  // Stops the test before back() is called on an empty list, which would be undefined.
  ASSERT_GE(app.GetConsole().size(), 2u);
  EXPECT_EQ(app.GetConsole().back(), "end");
}

TEST_F(PluginLoaderTest, RefusedInitialisationUnloadsTheModuleWithoutStartingIt) {
  std::string alpha = AddProbe("alpha/alpha.so", "alpha");
  std::string bare = AddProbe("bare/bare.so", "");  // no string table: message 1 answers false
  Application app;
  PluginLoader loader;
  // One refused module does not make the folder fail. The result stays true and the refusal is
  // found in the error list.
  ASSERT_TRUE(loader.LoadFolder(dir_.string()));
  EXPECT_EQ(loader.GetErrors(),
            (std::vector<std::string>{bare + ": refused the system initialisation (message 1); not started"}));
  EXPECT_EQ(loader.GetModules(), (std::vector<PluginModuleInfo>{{alpha, Res(alpha)}}));
  EXPECT_FALSE(IsLoaded(bare));
  // The bare module is attached and asked, but no start line follows its false answer.
  EXPECT_EQ(app.GetConsole(), (std::vector<std::string>{"attach " + Res(alpha), "message 1 true", "start alpha",
                                                        "attach " + Res(bare), "message 1 false"}));
  loader.End();
}

TEST_F(PluginLoaderTest, BrokenModulesAreRefusedWithTheReason) {
  std::ofstream(dir_ / "garbage.so") << "this is no shared library";
  struct Case {
    std::string path;
    std::string problem;  // what the error line says after the path
  };
  // Each problem is compared as the beginning of what follows the path, so for the garbage file
  // the system's own wording after it stays open. The rows stop at different stages: a missing
  // file fails the check made before loading, garbage and unbound fail while being loaded, noentry
  // fails at the lookup of its entry, and thrower fails when that entry is called.
  const Case cases[] = {
      {(kModules / "noentry" / "noentry.so").string(), ": exports no c4d_main"},
      {(kModules / "unbound" / "unbound.so").string(),
       ": cannot be loaded: " + (kModules / "unbound" / "unbound.so").string() +
           ": undefined symbol: plenvora_host_call_that_does_not_exist"},
      {(dir_ / "garbage.so").string(), ": cannot be loaded: " + (dir_ / "garbage.so").string()},
      {(dir_ / "missing.so").string(), ": not loaded, " + (dir_ / "missing.so").string() + ": cannot be checked"},
      {(kModules / "thrower" / "thrower.so").string(), ": threw an exception at the system initialisation"},
  };
  Application app;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // A new loader for each row, so the empty module list below speaks for this row alone.
    PluginLoader loader;
    std::string error;
    EXPECT_FALSE(loader.LoadModule({c.path, Res(c.path)}, &error));
    EXPECT_EQ(error.rfind(c.path + c.problem, 0), 0u) << error;
    EXPECT_TRUE(loader.GetModules().empty());
    EXPECT_FALSE(IsLoaded(c.path));
  }
  EXPECT_TRUE(app.GetConsole().empty());
}

TEST_F(PluginLoaderTest, BuildTreeLayoutLoadsTheProbeAndNamesTheBrokenModules) {
  Application app;
  PluginLoader loader;
  ASSERT_TRUE(loader.LoadFolder(kModules.string()));
  std::string probe = (kModules / "probe" / "probe.so").string();
  EXPECT_EQ(loader.GetModules(), (std::vector<PluginModuleInfo>{{probe, Res(probe)}}));
  // Three of the modules in the build folder are broken and must not keep the probe from loading.
  // Their errors come in the order of their paths: noentry, thrower, unbound.
  ASSERT_EQ(loader.GetErrors().size(), 3u);
  EXPECT_NE(loader.GetErrors()[0].find("noentry.so: exports no c4d_main"), std::string::npos);
  EXPECT_NE(loader.GetErrors()[1].find("thrower.so: threw an exception"), std::string::npos);
  EXPECT_NE(loader.GetErrors()[2].find("undefined symbol"), std::string::npos);
  // The probe's resources were placed beside it by the build.
  EXPECT_EQ(app.GetConsole().at(2), "start probe");

  Description description;
  std::string error;
  // The name is looked up among the loaded modules, so the caller does not say which one owns the
  // description.
  ASSERT_TRUE(loader.FindDescription("ProbeSettings", description, &error)) << error;
  EXPECT_NE(description.Find(1), nullptr);
  EXPECT_FALSE(loader.FindDescription("Nothing", description, &error));
  EXPECT_EQ(error, "no loaded plug-in has the description \"Nothing\"");
  loader.End();
}

// The function gets mode, owner and current user as plain numbers, so the rules can be tested
// without real files or root rights.
TEST(TrustProblemTest, OnlyTheOwnerOrRootMayChangeLoadedCode) {
  constexpr uid_t me = 1000;
  struct Case {
    mode_t mode;
    uid_t owner;
    const char* problem;
  };
  // The owner is judged before the mode: 0777 owned by 1001 reports the owner. Write access for
  // others comes before write access for the group, as 01777 shows, where both bits are set and
  // the sticky bit makes no difference. Files owned by root pass under the same limits as one's
  // own.
  for (const Case& c : {Case{0755, me, ""}, Case{0700, 0, ""}, Case{0644, me, ""}, Case{01777, me, "writable by others"},
                        Case{0757, 0, "writable by others"}, Case{0775, me, "writable by its group"},
                        Case{0664, 0, "writable by its group"}, Case{0755, 1001, "owned by user 1001"},
                        Case{0777, 1001, "owned by user 1001"}}) {
    EXPECT_EQ(TrustProblem(c.mode, c.owner, me), c.problem) << std::oct << c.mode << " " << c.owner;
  }
  EXPECT_EQ(TrustProblem(0755, 0, 0), "");
}

// Whatever others could change is not opened at all: the probe's start-up never runs.
TEST_F(PluginLoaderTest, FoldersAndModulesOthersCanChangeAreNotLoaded) {
  struct Case {
    const char* name;
    const char* chmodPath;  // relative to the plug-in folder; "" for the folder itself
    mode_t mode;
    bool folderRefused;
    const char* problem;
  };
  for (const Case& c : {Case{"FolderWorldWritable", "", 0777, true, "writable by others"},
                        Case{"FolderGroupWritable", "", 0775, true, "writable by its group"},
                        Case{"ModuleFolderWorldWritable", "open", 0757, false, "writable by others"},
                        Case{"ModuleFileGroupWritable", "open/open.so", 0664, false, "writable by its group"}}) {
    SCOPED_TRACE(c.name);
    // Starts each row with new files, so the permissions changed by the row before do not carry
    // over.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string good = AddProbe("good/good.so", "good");
    const std::string open = AddProbe("open/open.so", "open");
    // Joining an empty path would add a trailing slash, and the path would then no longer match
    // the one in the error text.
    const fs::path changed = std::string(c.chmodPath).empty() ? dir_ : dir_ / c.chmodPath;
    // chmod sets the mode exactly, whereas a mode given at creation would be cut down by the
    // process's umask.
    ASSERT_EQ(::chmod(changed.c_str(), c.mode), 0);
    Application app;
    PluginLoader loader;
    // A plug-in folder that others can change is refused as a whole, including the good module in
    // it. A problem with a single module or its own folder costs only that module, and the call
    // still returns true.
    EXPECT_EQ(loader.LoadFolder(dir_.string()), !c.folderRefused);
    ASSERT_EQ(loader.GetErrors().size(), 1u);
    EXPECT_NE(loader.GetErrors()[0].find(changed.string() + ": " + c.problem), std::string::npos)
        << loader.GetErrors()[0];
    EXPECT_FALSE(IsLoaded(open));
    const std::vector<PluginModuleInfo> loaded =
        c.folderRefused ? std::vector<PluginModuleInfo>{} : std::vector<PluginModuleInfo>{{good, Res(good)}};
    EXPECT_EQ(loader.GetModules(), loaded);
    for (const std::string& line : app.GetConsole()) EXPECT_EQ(line.find("start open"), std::string::npos);
    loader.End();
    ::chmod(changed.c_str(), 0755);
  }
}

TEST_F(PluginLoaderTest, MissingFolderIsReported) {
  PluginLoader loader;
  // The reason goes into the loader's error list, with the same text FindModules gives for a
  // missing folder.
  EXPECT_FALSE(loader.LoadFolder((dir_ / "none").string()));
  EXPECT_EQ(loader.GetErrors(),
            (std::vector<std::string>{(dir_ / "none").string() + ": the plug-in folder is missing"}));
}

}  // namespace
}  // namespace host
