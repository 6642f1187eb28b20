/*
 * Tests file output against a real temporary folder, for single files and for sets of outputs that
 * change together. WriteFileAtomically fills a temporary beside the target, which then takes the
 * target's name. OutputSet goes through Add, Write and Commit: Add refuses unsuitable targets and
 * clears up after ended runs, Write fills staging files, and Commit gives all outputs their names
 * or puts the old files back. Many tests compare the folder's full listing, so a stray staging or
 * backup file fails them.
 */
#include "apps/cli/atomicfile.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using AtomicFileTest = testing::TempFolder;

TEST_F(AtomicFileTest, ReplacesTheTargetWholeAndLeavesNoTemporary) {
  const std::string path = Write("out.txt", "old contents");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, std::string_view("new"), &error)) << error;
  EXPECT_EQ(Read(path), "new");
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, FailingWriterLeavesTargetUntouchedAndRemovesTemporary) {
  const std::string path = Write("out.txt", "old contents");
  std::string seenTemporary;
  std::string error;
  bool ok = WriteFileAtomically(
      path,
      [&](const std::string& temporaryPath, std::string* writeError) {
        seenTemporary = temporaryPath;
        // The unnamed stream closes at the end of the statement, so the half-written data is on
        // disk before the writer reports failure.
        std::ofstream(temporaryPath) << "half";
        *writeError = path + ": disk full";
        return false;
      },
      &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, path + ": disk full");
  EXPECT_EQ(Read(path), "old contents");
  // rename cannot cross file systems, so the temporary has to be in the target's own folder.
  EXPECT_EQ(std::filesystem::path(seenTemporary).parent_path(), folder_) << "temporary must sit beside the target";
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.txt"});
}

TEST_F(AtomicFileTest, UnwritableTargetsFailWithTheirNameAndLeaveNothing) {
  // /proc refuses new files even for root, so it stands in for a read-only folder.
  const std::vector<std::string> targets = {Path("missing/out.txt"), "/proc/plenvora_cli_test.txt"};
  for (const std::string& target : targets) {
    std::string error;
    EXPECT_FALSE(WriteFileAtomically(target, std::string_view("data"), &error)) << target;
    EXPECT_NE(error.find(target), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(target));
  }
  EXPECT_TRUE(Listing().empty());
}

TEST_F(AtomicFileTest, RenameOntoAFolderFailsAndRemovesTemporary) {
  std::filesystem::create_directories(folder_ / "taken" / "inside");
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(Path("taken"), std::string_view("data"), &error));
  EXPECT_NE(error.find(Path("taken")), std::string::npos) << error;
  EXPECT_EQ(Listing(), std::vector<std::string>{"taken"});
}

using OutputSetTest = testing::TempFolder;
namespace fs = std::filesystem;

// Names in the folder that are some run's staging or backup files.
std::vector<std::string> Leftovers(const std::vector<std::string>& names) {
  std::vector<std::string> left;
  for (const std::string& name : names) {
    if (name.find(".plenvora-") != std::string::npos) left.push_back(name);
  }
  return left;
}

struct RefusedCase {
  // Becomes part of the test's name, so it must be unique in its list, and GoogleTest allows just
  // letters, digits and underscores in it.
  const char* name;
  std::function<void(const fs::path& folder)> setUp;  // the folder holds in.obj, protected as the input mesh
  std::vector<std::string> targets;                   // added in order; the last one is refused
  const char* message;
};

class OutputSetRefusalTest : public testing::TempFolder, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(OutputSetRefusalTest, RefusesTheTargetByNameAndLeavesEverythingAsItWas) {
  const RefusedCase& c = GetParam();
  Write("in.obj", "input");
  c.setUp(folder_);
  // Taken after setUp, so the files and links the case itself makes count as the starting state.
  const std::vector<std::string> before = Listing();
  {
    // The block ends the set's life before the folder is compared, so what its destructor does is
    // checked too.
    OutputSet set;
    set.ProtectInput(Path("in.obj"), "the input mesh");
    std::string error;
    // All targets but the last must be accepted; they set up the clash with it. Absolute paths are
    // used as they stand, the others are placed in the test folder.
    for (std::size_t i = 0; i + 1 < c.targets.size(); ++i) {
      const std::string target = c.targets[i].front() == '/' ? c.targets[i] : Path(c.targets[i]);
      ASSERT_TRUE(set.Add(target, &error)) << error;
    }
    const std::string refused = c.targets.back().front() == '/' ? c.targets.back() : Path(c.targets.back());
    EXPECT_FALSE(set.Add(refused, &error));
    EXPECT_EQ(error.rfind(refused + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(Read(Path("in.obj")), "input");
  // Had the device been replaced by a renamed file, it would now be a regular file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

INSTANTIATE_TEST_SUITE_P(
    Targets, OutputSetRefusalTest,
    ::testing::Values(
        RefusedCase{"Device", [](const fs::path&) {}, {"/dev/null"}, "is not a regular file"},
        RefusedCase{"Folder", [](const fs::path& f) { fs::create_directory(f / "out.obj"); }, {"out.obj"},
                    "is a folder"},
        RefusedCase{"MissingFolder", [](const fs::path&) {}, {"no/out.obj"}, "folder"},
        RefusedCase{"TheInput", [](const fs::path&) {}, {"in.obj"}, "is the input mesh"},
        RefusedCase{"HardLinkOfTheInput", [](const fs::path& f) { fs::create_hard_link(f / "in.obj", f / "h.obj"); },
                    {"h.obj"}, "is the input mesh"},
        RefusedCase{"SymlinkToTheInput", [](const fs::path& f) { fs::create_symlink(f / "in.obj", f / "l.obj"); },
                    {"l.obj"}, "is the input mesh"},
        RefusedCase{"DanglingSymlink", [](const fs::path& f) { fs::create_symlink(f / "gone.obj", f / "l.obj"); },
                    {"l.obj"}, "link to a missing file"},
        RefusedCase{"AnotherOutputByAnotherPath", [](const fs::path&) {}, {"a.obj", "./a.obj"}, "is also the output"},
        RefusedCase{"AnotherOutputThroughAHardLink",
                    [](const fs::path& f) {
                      // The link needs an existing file. Both names then lead to one inode, so
                      // comparing path strings would not reveal the clash.
                      std::ofstream(f / "a.obj") << "old";
                      fs::create_hard_link(f / "a.obj", f / "b.json");
                    },
                    {"a.obj", "b.json"}, "is also the output"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(OutputSetTest, OutputsTakeTheirNamesOnlyWhenAllAreCommitted) {
  Write("b.txt", "old b");
  ::chmod(Path("b.txt").c_str(), 0600);
  // The second output is named through the link while its data belongs in b.txt, whose mode 0600
  // must survive the replacement.
  fs::create_symlink(Path("b.txt"), Path("link.txt"));
  OutputSet set;
  std::string error;
  ASSERT_TRUE(set.Add(Path("a.txt"), &error)) << error;
  ASSERT_TRUE(set.Add(Path("link.txt"), &error)) << error;
  ASSERT_TRUE(set.Write(Path("a.txt"), std::string_view("new a"), &error)) << error;
  ASSERT_TRUE(set.Write(Path("link.txt"), std::string_view("new b"), &error)) << error;
  // Both outputs are fully written by now, but before Commit neither the new name nor the new
  // contents may show.
  EXPECT_FALSE(fs::exists(Path("a.txt")));
  EXPECT_EQ(Read(Path("b.txt")), "old b");
  ASSERT_TRUE(set.Commit(&error)) << error;
  EXPECT_EQ(Listing(), (std::vector<std::string>{"a.txt", "b.txt", "link.txt"}));
  EXPECT_EQ(Read(Path("a.txt")), "new a");
  EXPECT_EQ(Read(Path("b.txt")), "new b") << "a link's file is replaced";
  EXPECT_TRUE(fs::is_symlink(Path("link.txt"))) << "the link itself stays";
  EXPECT_EQ(fs::status(Path("b.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A failure at any point of the commit puts every target back as it was and leaves no staging file.
struct CommitFailureCase {
  const char* name;
  std::function<void(const fs::path& folder)> sabotage;  // after all three outputs are written
  const char* message;
};

class OutputSetCommitFailureTest : public testing::TempFolder,
                                   public ::testing::WithParamInterface<CommitFailureCase> {};

TEST_P(OutputSetCommitFailureTest, RestoresEveryTarget) {
  // a.txt and c.txt exist beforehand and b.txt does not, so the undo has to restore old files and
  // also remove a target that was not there before.
  Write("a.txt", "old a");
  Write("c.txt", "old c");
  OutputSet set;
  std::string error;
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    ASSERT_TRUE(set.Add(Path(name), &error)) << error;
    ASSERT_TRUE(set.Write(Path(name), std::string_view("new"), &error)) << error;
  }
  GetParam().sabotage(folder_);
  EXPECT_FALSE(set.Commit(&error));
  EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
  EXPECT_EQ(Read(Path("a.txt")), "old a");
  EXPECT_EQ(Read(Path("c.txt")), "old c");
  // Tests for a regular file rather than existence, because in TargetBecameAFolder the folder made
  // by the sabotage is still there.
  EXPECT_FALSE(fs::is_regular_file(Path("b.txt")));
  // The message is built when the check fails, so front() is not called on an empty list.
  EXPECT_TRUE(Leftovers(Listing()).empty()) << Leftovers(Listing()).front();
}

INSTANTIATE_TEST_SUITE_P(
    Sabotage, OutputSetCommitFailureTest,
    ::testing::Values(
        // The second target turned into a folder mid-run: refused before any rename.
        CommitFailureCase{"TargetBecameAFolder", [](const fs::path& f) { fs::create_directories(f / "b.txt" / "x"); },
                          "b.txt: is no longer a regular file"},
        // The last staging file vanished: the first two renames are undone.
        CommitFailureCase{"LastRenameFails",
                          [](const fs::path& f) {
                            // The staging name holds a process id and a number the test does not
                            // know, so it is found by its start and end.
                            for (const auto& entry : fs::directory_iterator(f)) {
                              const std::string name = entry.path().filename();
                              if (name.starts_with(".c.txt.plenvora-") && name.ends_with(".part")) fs::remove(entry);
                            }
                          },
                          "c.txt: cannot be replaced"}),
    [](const auto& param) { return std::string(param.param.name); });

// A process id that was in use and no longer is.
pid_t DeadProcess() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // waitpid has already collected the child; until then it would be a zombie that still holds its
  // id.
  return child;
}

TEST_F(OutputSetTest, LeftoversOfDeadRunsAreRemovedAndAKeptOldTargetComesBack) {
  const std::string dead = std::to_string(DeadProcess());
  // The parent process is a live one other than this test, so its file stands for a run still
  // going on.
  const std::string live = std::to_string(::getppid());
  Write(".out.obj.plenvora-" + dead + "-3.part", "half");
  Write(".out.obj.plenvora-" + live + "-3.part", "another run's");
  // gone.obj itself is missing, so the .old copy is the last of its contents and has to get its
  // name back, while a dead run's .part is just deleted.
  Write(".gone.obj.plenvora-" + dead + "-1.old", "kept aside");
  OutputSet set;
  std::string error;
  ASSERT_TRUE(set.Add(Path("out.obj"), &error)) << error;
  ASSERT_TRUE(set.Add(Path("gone.obj"), &error)) << error;
  EXPECT_EQ(Listing(), (std::vector<std::string>{".out.obj.plenvora-" + live + "-3.part", "gone.obj"}));
  EXPECT_EQ(Read(Path("gone.obj")), "kept aside");
}

TEST_F(OutputSetTest, TerminatingSignalsRemoveTheStagingFiles) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    // The block runs in a child process, which shares the folder but can die without ending the
    // test. KilledBySignal demands death by that very signal, so cleaning up and then exiting
    // normally would fail, and so would a failed Add or Write, which reaches _Exit(0).
    EXPECT_EXIT(
        {
          OutputSet set;
          std::string error;
          if (set.Add(Path("out.obj"), &error) && set.Write(Path("out.obj"), std::string_view("half"), &error)) {
            std::raise(signal);
          }
          std::_Exit(0);
        },
        ::testing::KilledBySignal(signal), "");
    EXPECT_TRUE(Listing().empty()) << Listing().front();
  }
}

}  // namespace
}  // namespace cli
