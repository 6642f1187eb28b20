// A fresh folder per test for files written and read by the command line's file code.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace cli::testing {

// gtest makes a new fixture object for each test, and SetUp fills folder_ before the body runs, so
// the helpers work only from then until TearDown deletes the folder.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    // Names of parameterized tests contain slashes, which would split the folder name into nested
    // directories.
    for (char& c : name)
      if (c == '/') c = '_';
    // The process id keeps test processes running side by side out of each other's folders.
    folder_ = std::filesystem::temp_directory_path() / ("plenvora_cli_" + std::to_string(::getpid()) + "_" + name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string Path(const std::string& name) const { return (folder_ / name).string(); }

  std::string Write(const std::string& name, const std::string& contents) const {
    std::ofstream out(Path(name), std::ios::binary);
    out << contents;
    return Path(name);
  }

  // A file that cannot be opened reads as an empty string, just like an empty file.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Names in the folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) names.push_back(entry.path().filename());
    // directory_iterator promises no order, so tests could not compare the list unsorted.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path folder_;
};

}  // namespace cli::testing
