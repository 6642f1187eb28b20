// Bitmaps from image files: PNG and TIFF, told apart by their first bytes, not by the name.
#pragma once

#include <string>

#include "host/core/image.h"

namespace host {

// Reads a PNG or TIFF file into 8-bit RGBA with straight (not premultiplied) alpha, rows top to
// bottom. TIFFs of any layout libtiff can turn into RGBA are read, in their stored orientation.
// image   replaced on success, untouched on failure
// error   receives one line naming the file and the problem; may be null
// returns false when the file is missing, neither PNG nor TIFF, truncated, malformed or larger than
//         16384 x 16384
bool LoadBitmapFile(const std::string& path, Image& image, std::string* error);

// The TIFF half of LoadBitmapFile.
bool LoadTiff(const std::string& path, Image& image, std::string* error);

}  // namespace host
