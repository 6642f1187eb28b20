// The document file loader on arbitrary bytes, with the plug-in's tags registered as the host has
// them: a file is loaded or refused with a message, and what loads writes back and loads again.
// The checksum at the end is set right before the load, so the fuzzer gets past it to the sections.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "host/scene/application.h"
#include "host/scene/docfile.h"
#include "host/scene/document.h"
#include "host/scene/plugins.h"
#include "source/plenvoraids.h"
#include "source/plenvoratagdata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static host::Application* app = [] {
    auto* made = new host::Application();
    host::RegisterTagPlugin(plenvora::kSeamTagId, "seam tag", 0, &plenvora::PlenvoraTag::Alloc, "Tplenvora", nullptr, 0);
    return made;
  }();
  (void)app;
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 4) {
    const std::size_t body = bytes.size() - 4;
    const uLong crc = crc32(0L, bytes.data(), static_cast<uInt>(body));
    for (int i = 0; i < 4; ++i) bytes[body + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(crc >> (8 * i));
  }
  std::string error;
  std::unique_ptr<host::Document> document = host::ReadDocumentBytes(bytes, &error);
  if (document == nullptr) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::vector<std::uint8_t> written;
  if (!host::WriteDocumentBytes(*document, written, &error)) return 0;  // e.g. nesting the writer refuses
  if (host::ReadDocumentBytes(written, &error) == nullptr) std::abort();
  return 0;
}
