/*
 * Loads a picture by its leading bytes: LoadBitmapFile reads up to eight of them, closes its
 * stream and hands the path to the PNG or the TIFF reader, which opens the file anew. LoadTiff
 * checks the size, lets libtiff decode into a packed 32-bit raster, then unpacks each pixel and
 * undoes the alpha multiplication. Errors from libtiff gather in a string local to the call, so
 * TIFF loads share no state here.
 */
#include "host/resources/bitmap.h"

#include <tiffio.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "host/view/png.h"

namespace host {

namespace {

// Also bounds the raster in LoadTiff: 16384 x 16384 pixels of 4 bytes are 1 GiB.
constexpr Int32 kMaxSide = 16384;  // the same bound as for PNGs

bool Fail(std::string* error, const std::string& path, const std::string& problem) {
  if (error != nullptr) *error = path + ": " + problem;
  return false;
}

// libtiff reports through handlers; the first error of one open file is kept for the caller
// instead of going to stderr.
int KeepFirstError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  auto* message = static_cast<std::string*>(user);
  if (message->empty()) {
    // vsnprintf cuts a longer message at 511 characters and still ends it with a zero.
    std::array<char, 512> text{};
    std::vsnprintf(text.data(), text.size(), format, args);
    *message = (module != nullptr && *module != '\0') ? std::string(module) + ": " + text.data() : text.data();
  }
  // Nonzero marks the report as handled; 0 would pass it on to libtiff's global handlers as well.
  return 1;
}

int IgnoreWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// TIFFReadRGBAImage premultiplies colour by alpha; icons are kept straight, as PNGs load.
std::uint8_t Unpremultiply(std::uint8_t channel, std::uint8_t alpha) {
  // The division below needs a nonzero alpha.
  if (alpha == 0) return 0;
  // Half of alpha is added to round to nearest: channel 64 at alpha 128 gives (16320 + 64) / 128 =
  // 128. A channel above its alpha overshoots, as 200 at alpha 100 gives 510, and is capped.
  unsigned value = (static_cast<unsigned>(channel) * 255u + alpha / 2u) / alpha;
  return static_cast<std::uint8_t>(value > 255u ? 255u : value);
}

}  // namespace

bool LoadTiff(const std::string& path, Image& image, std::string* error) {
  // Declared before options and tiff so that it is destroyed after them: the error handler holds
  // its address and may still be called while the file closes.
  std::string message;
  std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
  if (!options) return Fail(error, path, "out of memory");
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), KeepFirstError, &message);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpenExt(path.c_str(), "r", options.get()));
  if (!tiff) return Fail(error, path, message.empty() ? "cannot be opened as TIFF" : "not a TIFF: " + message);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) != 1 || width == 0 || height == 0)
    return Fail(error, path, "TIFF without a size");
  if (width > kMaxSide || height > kMaxSide)
    return Fail(error, path,
                "TIFF of " + std::to_string(width) + " x " + std::to_string(height) + " is larger than 16384 x 16384");
  char reason[1024] = {};
  if (TIFFRGBAImageOK(tiff.get(), reason) != 1) return Fail(error, path, std::string("unsupported TIFF: ") + reason);

  std::vector<std::uint32_t> raster(static_cast<std::size_t>(width) * height);
  // stopOnError 1: a truncated strip fails the load instead of leaving black rows.
  if (TIFFReadRGBAImageOriented(tiff.get(), width, height, raster.data(), ORIENTATION_TOPLEFT, 1) != 1)
    return Fail(error, path, message.empty() ? "TIFF data cannot be read" : "TIFF data cannot be read: " + message);
  // An error reported during a read that still returned 1 fails the load too.
  if (!message.empty()) return Fail(error, path, "TIFF data cannot be read: " + message);

  Image loaded(static_cast<Int32>(width), static_cast<Int32>(height));
  std::vector<Rgba>& pixels = loaded.GetPixels();
  for (std::size_t i = 0; i < raster.size(); ++i) {
    std::uint32_t p = raster[i];
    auto a = static_cast<std::uint8_t>(TIFFGetA(p));
    pixels[i] = {Unpremultiply(static_cast<std::uint8_t>(TIFFGetR(p)), a),
                 Unpremultiply(static_cast<std::uint8_t>(TIFFGetG(p)), a),
                 Unpremultiply(static_cast<std::uint8_t>(TIFFGetB(p)), a), a};
  }
  image = std::move(loaded);
  return true;
}

bool LoadBitmapFile(const std::string& path, Image& image, std::string* error) {
  // Starts as zeros, so a file of 4 to 7 bytes cannot equal the 8-byte PNG signature; the TIFF
  // tests need just the first four bytes.
  std::array<unsigned char, 8> head{};
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail(error, path, "cannot be opened");
    in.read(reinterpret_cast<char*>(head.data()), head.size());
    if (in.gcount() < 4) return Fail(error, path, "too short for an image");
  }
  static constexpr std::array<unsigned char, 8> kPng{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (head == kPng) return LoadPng(path, image, error);
  // Classic TIFF has 42 after the byte order mark, BigTIFF 43.
  bool little = head[0] == 'I' && head[1] == 'I' && (head[2] == 42 || head[2] == 43) && head[3] == 0;
  bool big = head[0] == 'M' && head[1] == 'M' && head[2] == 0 && (head[3] == 42 || head[3] == 43);
  if (little || big) return LoadTiff(path, image, error);
  return Fail(error, path, "neither a PNG nor a TIFF");
}

}  // namespace host
