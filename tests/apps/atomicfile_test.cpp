#include "apps/cli/atomicfile.h"

#include <unistd.h>

#include <gtest/gtest.h>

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
        std::ofstream(temporaryPath) << "half";
        *writeError = path + ": disk full";
        return false;
      },
      &error);
  EXPECT_FALSE(ok);
  EXPECT_EQ(error, path + ": disk full");
  EXPECT_EQ(Read(path), "old contents");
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

}  // namespace
}  // namespace cli
