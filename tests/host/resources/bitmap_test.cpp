/*
 * Writes small TIFF and PNG files into a temporary directory and loads them with LoadBitmapFile,
 * comparing the result with the source pixels. Corners supplies an image that shows which way up
 * it is, WriteTiff stores it through libtiff in a chosen layout, and WriteBytes and ReadBytes make
 * damaged copies of good files. Failed loads must leave the caller's image as it was and report an
 * error that starts with the path.
 */
#include "host/resources/bitmap.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/view/png.h"

namespace host {
namespace {

namespace fs = std::filesystem;

class BitmapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("plenvora_bitmap_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was cut short skips TearDown, so leftovers are cleared before the directory is
    // made.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Opaque corners in four colours, so orientation and channel order both show.
  static Image Corners(Int32 width, Int32 height) {
    // The fill has three different channel values, so a swap shows there too. Width and height
    // must be at least 2: in a single row the bottom corners overwrite the top ones.
    Image image(width, height, {10, 20, 30, 255});
    image.At(0, 0) = {255, 0, 0, 255};
    image.At(width - 1, 0) = {0, 255, 0, 255};
    image.At(0, height - 1) = {0, 0, 255, 255};
    image.At(width - 1, height - 1) = {255, 255, 0, 255};
    return image;
  }

  // Writes image as an 8-bit TIFF with libtiff: RGBA with unassociated alpha, or RGB.
  static void WriteTiff(const std::string& path, const Image& image, bool alpha, Int32 orientation = 1,
                        Int32 compression = COMPRESSION_NONE) {
    TIFF* tiff = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    const std::uint16_t samples = alpha ? 4 : 3;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, static_cast<std::uint32_t>(image.GetWidth()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.GetHeight()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, orientation);
    if (alpha) {
      // Declares the fourth sample as alpha with colours not multiplied by it; without the tag a
      // reader is not told what the extra sample means.
      std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    // Splits the pixels into strips of four rows: a height of 9 gives strips of 4, 4 and 1, so the
    // loader has to join them.
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 4);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(image.GetWidth()) * samples);
    for (Int32 y = 0; y < image.GetHeight(); ++y) {
      for (Int32 x = 0; x < image.GetWidth(); ++x) {
        const Rgba& p = image.At(x, y);
        std::uint8_t channels[4] = {p.r, p.g, p.b, p.a};
        for (int c = 0; c < samples; ++c) row[static_cast<std::size_t>(x) * samples + c] = channels[c];
      }
      ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0), 1);
    }
    // Closing writes out pending data and the directory, without which the file cannot be loaded.
    TIFFClose(tiff);
  }

  static void WriteBytes(const std::string& path, const std::string& bytes) {
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a loader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(BitmapTest, TiffLoadsInEveryLayoutTopRowFirst) {
  struct Case {
    bool alpha;
    Int32 compression;
  };
  for (Case c : {Case{true, COMPRESSION_NONE}, Case{false, COMPRESSION_NONE}, Case{true, COMPRESSION_ADOBE_DEFLATE},
                 Case{false, COMPRESSION_LZW}}) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << " compression " << c.compression);
    Image source = Corners(7, 9);
    WriteTiff(Path("corners.tif"), source, c.alpha, ORIENTATION_TOPLEFT, c.compression);
    Image loaded;
    std::string error;
    ASSERT_TRUE(LoadBitmapFile(Path("corners.tif"), loaded, &error)) << error;
    ASSERT_EQ(loaded.GetWidth(), 7);
    ASSERT_EQ(loaded.GetHeight(), 9);
    // Exact equality can hold because all of these pixels are opaque; for the RGB files the loader
    // has to supply alpha 255 itself.
    EXPECT_EQ(loaded.GetPixels(), source.GetPixels());
  }
}

TEST_F(BitmapTest, TiffStoredBottomUpIsTurnedTheRightWayUp) {
  Image source = Corners(5, 4);
  // Stored rows are bottom to top: write the rows reversed, as such a file holds them.
  Image flipped(5, 4);
  for (Int32 y = 0; y < 4; ++y)
    for (Int32 x = 0; x < 5; ++x) flipped.At(x, y) = source.At(x, 3 - y);
  // The tag says that the first stored row is the bottom one; a loader that ignored it would
  // return the flipped image.
  WriteTiff(Path("bottomup.tif"), flipped, false, ORIENTATION_BOTLEFT);
  Image loaded;
  ASSERT_TRUE(LoadBitmapFile(Path("bottomup.tif"), loaded, nullptr));
  EXPECT_EQ(loaded.GetPixels(), source.GetPixels());
}

TEST_F(BitmapTest, TiffAlphaStaysStraight) {
  Image source(4, 1);
  // Worked through: 200 * 128 / 255 rounds to 100, and 100 * 255 / 128 gives 199, one step off.
  source.At(0, 0) = {200, 100, 50, 128};
  source.At(1, 0) = {255, 255, 255, 64};
  // At alpha 0 there is nothing to divide by when undoing the multiplication, and the pixel must
  // still come back fully transparent and near black.
  source.At(2, 0) = {0, 0, 0, 0};
  source.At(3, 0) = {12, 34, 56, 255};
  WriteTiff(Path("alpha.tif"), source, true);
  Image loaded;
  ASSERT_TRUE(LoadBitmapFile(Path("alpha.tif"), loaded, nullptr));
  for (Int32 x = 0; x < 4; ++x) {
    SCOPED_TRACE(x);
    const Rgba want = source.At(x, 0);
    const Rgba got = loaded.At(x, 0);
    EXPECT_EQ(got.a, want.a);
    // Premultiplying and undoing it loses at most a few steps at low alpha.
    EXPECT_NEAR(got.r, want.r, 2);
    EXPECT_NEAR(got.g, want.g, 2);
    EXPECT_NEAR(got.b, want.b, 2);
  }
}

TEST_F(BitmapTest, PngLoadsThroughTheSameCallWhateverItsName) {
  Image source = Corners(6, 3);
  // Multiplying by alpha 40 would round these small values to 0, so the exact comparison below
  // shows that PNG colours are not rounded that way.
  source.At(2, 1) = {1, 2, 3, 40};
  std::string error;
  ASSERT_TRUE(SavePng(source, Path("picture.tif"), &error)) << error;  // the name does not decide
  Image loaded;
  ASSERT_TRUE(LoadBitmapFile(Path("picture.tif"), loaded, &error)) << error;
  EXPECT_EQ(loaded.GetPixels(), source.GetPixels());
  EXPECT_EQ(loaded.GetWidth(), 6);
}

TEST_F(BitmapTest, BadFilesFailAndLeaveTheImageUntouched) {
  WriteTiff(Path("whole.tif"), Corners(64, 64), true);
  std::string tiff = ReadBytes(Path("whole.tif"));
  ASSERT_TRUE(SavePng(Corners(64, 64), Path("whole.png"), nullptr));
  std::string png = ReadBytes(Path("whole.png"));

  // libtiff writes the directory after the pixels: cutting the file loses the directory, while
  // spoiling the compressed pixels keeps it and fails the decoding.
  WriteTiff(Path("deflate.tif"), Corners(64, 64), true, ORIENTATION_TOPLEFT, COMPRESSION_ADOBE_DEFLATE);
  std::string deflate = ReadBytes(Path("deflate.tif"));
  // The first 8 bytes are the TIFF header and stay intact, so the file is still recognised; the
  // bytes after it belong to the compressed pixels.
  for (std::size_t i = 8; i < 40; ++i) deflate[i] = '\xff';
  WriteBytes(Path("corrupt.tif"), deflate);
  // The header survives, but the offset it holds points past the new end, to the lost directory.
  WriteBytes(Path("truncated.tif"), tiff.substr(0, tiff.size() / 2));
  WriteBytes(Path("truncated.png"), png.substr(0, png.size() / 2));
  WriteBytes(Path("empty.png"), "");
  WriteBytes(Path("text.png"), "just some text, not an image");
  WriteBytes(Path("short.tif"), "II*");
  fs::create_directories(dir_ / "folder.png");

  struct Case {
    const char* name;
    const char* problem;
  };
  const Case cases[] = {
      {"missing.png", "cannot be opened"},
      {"empty.png", "too short"},
      {"short.tif", "too short"},
      {"text.png", "neither a PNG nor a TIFF"},
      {"corrupt.tif", "TIFF data cannot be read"},
      {"truncated.tif", "not a TIFF"},
      {"truncated.png", ""},
      {"folder.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(2, 2, {9, 9, 9, 9});
    std::string error;
    EXPECT_FALSE(LoadBitmapFile(Path(c.name), image, &error));
    EXPECT_EQ(image.GetWidth(), 2);
    EXPECT_EQ(image.At(1, 1), (Rgba{9, 9, 9, 9}));
    // Searching backwards from position 0 can match only at the start, so the message has to begin
    // with the full path.
    EXPECT_EQ(error.rfind(Path(c.name), 0), 0u) << error;
    EXPECT_NE(error.find(c.problem), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
