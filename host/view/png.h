// PNG files for images: icons, bitmaps and rendered views.
#pragma once

#include <string>

#include "host/core/image.h"

namespace host {

// Writes image as an 8-bit RGBA PNG. The file is written to a temporary file in the same folder
// and renamed over path only when complete, so path never holds a half-written file.
// error   receives one line naming the file and the problem; may be null
// returns false for an empty image or when the file cannot be written; path is then untouched
bool SavePng(const Image& image, const std::string& path, std::string* error);

// The bytes of the PNG file SavePng would write, for a caller that puts them in a file itself.
// returns false (bytes empty, error set without a file name) for an empty image or a failed encoding
bool EncodePng(const Image& image, std::string& bytes, std::string* error);

// Reads a PNG of any colour type and bit depth and converts it to 8-bit RGBA.
// image   replaced on success, untouched on failure
// error   receives one line naming the file and the problem; may be null
// returns false when the file is missing, not a PNG, truncated or larger than 16384 x 16384
bool LoadPng(const std::string& path, Image& image, std::string* error);

}  // namespace host
