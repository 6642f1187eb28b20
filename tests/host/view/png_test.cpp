/*
 * Checks that images survive being saved to and loaded from PNG files, and that failures leave
 * both the caller's image and the disk as they were. Each test works in a temporary directory of
 * its own, made before the body runs and removed after it. Counting the entries there shows
 * whether a save left anything extra behind.
 */
#include "host/view/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace host {
namespace {

namespace fs = std::filesystem;

class PngTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("plenvora_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that died before TearDown can leave files under the same name, and they would upset
    // the entry counts.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Noisy pixels so the compressed data is long enough to cut in half.
  static Image Noise(Int32 width, Int32 height) {
    Image image(width, height);
    std::uint32_t state = 12345;
    for (Rgba& p : image.GetPixels()) {
      // Unsigned arithmetic wraps, so the fixed start value gives the same pixels on every run.
      // Alpha varies too, which lets a round trip expose colours altered by premultiplying.
      state = state * 1664525u + 1013904223u;
      p = {static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
           static_cast<std::uint8_t>(state >> 8), static_cast<std::uint8_t>(state)};
    }
    return image;
  }

  std::size_t FileCount() const {
    // Counts direct entries, subdirectories included, without descending into them.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }

  fs::path dir_;
};

TEST_F(PngTest, RoundTripKeepsEveryChannelAndLeavesNoTemporary) {
  Image image = Noise(37, 11);
  std::string path = (dir_ / "noise.png").string();
  std::string error;
  ASSERT_TRUE(SavePng(image, path, &error)) << error;
  EXPECT_EQ(FileCount(), 1u);

  Image loaded;
  ASSERT_TRUE(LoadPng(path, loaded, &error)) << error;
  EXPECT_EQ(loaded.GetWidth(), 37);
  EXPECT_EQ(loaded.GetHeight(), 11);
  EXPECT_EQ(loaded.GetPixels(), image.GetPixels());

  // Overwriting goes through a rename too: the old file is replaced whole.
  Image small(2, 2, Rgba{1, 2, 3, 4});
  ASSERT_TRUE(SavePng(small, path, &error)) << error;
  ASSERT_TRUE(LoadPng(path, loaded, &error)) << error;
  EXPECT_EQ(loaded.GetPixels(), small.GetPixels());
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(PngTest, TruncatedFileIsRefusedAndImageKept) {
  std::string path = (dir_ / "cut.png").string();
  ASSERT_TRUE(SavePng(Noise(64, 64), path, nullptr));
  auto size = fs::file_size(path);
  // Half the file still holds the signature and header, so the cut falls within the pixel data.
  fs::resize_file(path, size / 2);

  // Size and colour differ from the saved 64 x 64 noise, so a partial load would show.
  Image image(3, 3, Rgba{9, 9, 9, 9});
  std::string error;
  EXPECT_FALSE(LoadPng(path, image, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.At(1, 1), (Rgba{9, 9, 9, 9}));
}

TEST_F(PngTest, FailuresReportAndWriteNothing) {
  std::string error;
  Image image;
  EXPECT_FALSE(LoadPng((dir_ / "missing.png").string(), image, &error));
  EXPECT_NE(error.find("missing.png"), std::string::npos);

  std::string text = (dir_ / "text.png").string();
  std::ofstream(text) << "not a png at all";
  EXPECT_FALSE(LoadPng(text, image, &error));

  EXPECT_FALSE(SavePng(Image(), (dir_ / "empty.png").string(), &error));
  EXPECT_FALSE(SavePng(Image(2, 2), (dir_ / "no" / "such" / "dir.png").string(), &error));
  EXPECT_FALSE(error.empty());
  // A parent directory "no" created by the failed save would be counted here as well.
  EXPECT_EQ(FileCount(), 1u);  // only text.png
}

TEST_F(PngTest, GreyFileLoadsAsRgba) {
  // Written with libpng directly so the file has a colour type SavePng never produces.
  std::string path = (dir_ / "grey.png").string();
  std::vector<std::uint8_t> grey = {0, 100, 200, 255, 50, 150};
  png_image png;
  // libpng requires the control structure to be zeroed before the version and format are set.
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = 3;
  png.height = 2;
  png.format = PNG_FORMAT_GRAY;
  // Row stride 0 means tightly packed rows, here 3 bytes each.
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, grey.data(), 0, nullptr));

  Image image;
  std::string error;
  ASSERT_TRUE(LoadPng(path, image, &error)) << error;
  ASSERT_EQ(image.GetWidth(), 3);
  ASSERT_EQ(image.GetHeight(), 2);
  EXPECT_EQ(image.At(1, 0), (Rgba{100, 100, 100, 255}));
  // Pixel (2, 1) is byte 1 * 3 + 2 = 5 of the grey data, 150, repeated in red, green and blue with
  // opaque alpha.
  EXPECT_EQ(image.At(2, 1), (Rgba{150, 150, 150, 255}));
}

}  // namespace
}  // namespace host
