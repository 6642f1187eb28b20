/*
 * Moves images between memory and PNG through libpng's simplified API, with packed 8-bit RGBA rows
 * on the memory side. Saving streams to a temporary file, flushes it to disk and then renames it
 * over the target; encoding fills a byte buffer instead, retrying once if the first is too small.
 * Loading decodes into a separate image and hands it over only on success. Failures come back as
 * false plus an optional message.
 */
#include "host/view/png.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

namespace host {
namespace {

static_assert(sizeof(Rgba) == 4, "image rows are handed to libpng as packed RGBA bytes");

constexpr png_uint_32 kMaxSide = 16384;

// Returns false so that a caller can report and leave in one statement.
bool Fail(std::string* error, const std::string& path, const std::string& problem) {
  if (error) *error = path + ": " + problem;
  return false;
}

// Reads errno, so call it before any cleanup that may overwrite the value, such as close or
// unlink.
std::string SystemError() {
  return std::strerror(errno);
}

}  // namespace

bool SavePng(const Image& image, const std::string& path, std::string* error) {
  if (image.IsEmpty()) return Fail(error, path, "cannot write an empty image");
  if (path.empty()) return Fail(error, path, "no file name given");

  // mkstemp puts the temporary beside the target, so the rename below stays on one file system.
  std::vector<char> tempName(path.begin(), path.end());
  const char suffix[] = ".tmp-XXXXXX";
  // sizeof counts the terminating zero, which mkstemp needs because the vector holds none of its
  // own.
  tempName.insert(tempName.end(), suffix, suffix + sizeof(suffix));
  int fd = mkstemp(tempName.data());
  if (fd < 0) return Fail(error, path, "cannot create a temporary file: " + SystemError());
  // mkstemp creates the file readable by its owner only, and the rename would carry that mode over
  // to the target.
  fchmod(fd, 0644);
  std::FILE* file = fdopen(fd, "wb");
  if (!file) {
    std::string problem = SystemError();
    // Without a stream nothing else owns the descriptor; once fdopen succeeds, fclose closes it.
    close(fd);
    unlink(tempName.data());
    return Fail(error, path, "cannot open a temporary file: " + problem);
  }

  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.GetWidth());
  png.height = static_cast<png_uint_32>(image.GetHeight());
  png.format = PNG_FORMAT_RGBA;
  const void* pixels = image.GetPixels().data();
  // The zeros mean no conversion to 8 bits and a row stride equal to the packed row width.
  bool written = png_image_write_to_stdio(&png, file, 0, pixels, 0, nullptr) != 0;
  std::string problem = written ? std::string() : std::string(png.message);
  png_image_free(&png);
  // fflush hands stdio's buffer to the kernel and fsync pushes it to disk, in that order and
  // before the rename, so the new name does not point at data still unwritten.
  if (written && (std::fflush(file) != 0 || fsync(fileno(file)) != 0)) {
    written = false;
    problem = SystemError();
  }
  // Closes the stream after a failed write too, but then keeps the earlier, more telling error.
  if (std::fclose(file) != 0 && written) {
    written = false;
    problem = SystemError();
  }
  if (written && std::rename(tempName.data(), path.c_str()) != 0) {
    written = false;
    problem = "cannot replace the file: " + SystemError();
  }
  if (!written) {
    unlink(tempName.data());
    return Fail(error, path, problem.empty() ? "write failed" : problem);
  }
  return true;
}

bool EncodePng(const Image& image, std::string& bytes, std::string* error) {
  bytes.clear();
  if (image.IsEmpty()) {
    if (error) *error = "cannot encode an empty image";
    return false;
  }
  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.GetWidth());
  png.height = static_cast<png_uint_32>(image.GetHeight());
  png.format = PNG_FORMAT_RGBA;
  const void* pixels = image.GetPixels().data();
  // Compressing is most of the work: the first try goes into room for a quarter of the pixel
  // bytes, which pictures of flat colours need much less than; only a file that needs more is
  // compressed again into the room libpng then asks for.
  const png_alloc_size_t guess = static_cast<png_alloc_size_t>(PNG_IMAGE_SIZE(png)) / 4 + 4096;
  png_alloc_size_t size = guess;
  bytes.resize(size);
  bool encoded = png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels, 0, nullptr) != 0;
  // When the buffer is too small, libpng fails and raises size to the bytes needed; any other
  // failure skips the retry. A 1000 x 1000 image has 4,000,000 pixel bytes, so guess is 1,004,096
  // and a larger result is compressed again.
  if (!encoded && size > guess) {
    png_image_free(&png);
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.GetWidth());
    png.height = static_cast<png_uint_32>(image.GetHeight());
    png.format = PNG_FORMAT_RGBA;
    bytes.resize(size);
    encoded = png_image_write_to_memory(&png, bytes.data(), &size, 0, pixels, 0, nullptr) != 0;
  }
  // Cuts the buffer down to the bytes written, or empties it on failure.
  bytes.resize(encoded ? size : 0);
  if (!encoded && error) *error = std::string("PNG encoding failed: ") + png.message;
  png_image_free(&png);
  return encoded;
}

bool LoadPng(const std::string& path, Image& image, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Fail(error, path, SystemError());

  png_image png;
  std::memset(&png, 0, sizeof(png));
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_stdio(&png, file)) {
    std::string problem = png.message;
    png_image_free(&png);
    std::fclose(file);
    return Fail(error, path, "not a readable PNG: " + problem);
  }
  // Checked from the header before any pixels are allocated; at the limit they take 16384 x 16384
  // x 4 bytes, which is 1 GiB.
  if (png.width == 0 || png.height == 0 || png.width > kMaxSide || png.height > kMaxSide) {
    png_image_free(&png);
    std::fclose(file);
    return Fail(error, path,
                "image size " + std::to_string(png.width) + " x " + std::to_string(png.height) + " is outside 1 .. " +
                    std::to_string(kMaxSide));
  }
  // Set between the two read calls: beginning the read fills in the file's own format, and
  // finishing it converts to the one requested here.
  png.format = PNG_FORMAT_RGBA;
  Image loaded(static_cast<Int32>(png.width), static_cast<Int32>(png.height));
  bool read = png_image_finish_read(&png, nullptr, loaded.GetPixels().data(), 0, nullptr) != 0;
  std::string problem = read ? std::string() : std::string(png.message);
  png_image_free(&png);
  std::fclose(file);
  if (!read) return Fail(error, path, "broken PNG data: " + problem);
  image = std::move(loaded);
  return true;
}

}  // namespace host
