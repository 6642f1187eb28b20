// The document file: a whole document in a versioned binary format of the host's own.
//
// Layout, little-endian throughout:
//   magic "PLVNDOC\0" (8 bytes), version (u32, kDocumentFileVersion),
//   sections, each: kind (u32), length (u64), that many bytes,
//   CRC-32 (u32) of every byte before it.
// The first section is the header (kind "HEAD": editing mode, active tool ID, index of the active
// object or -1, object count); one "OBJE" section per object follows, in document order. Sections of
// other kinds are skipped. An object holds its type, name, global matrix, data container, for polygon
// objects the points, polygons and the point, polygon, edge, UV polygon and UV point selections,
// and its tags in order, each with type, name, data container and, for UVW tags, the records.
// Containers keep every entry with its type and stored order, sub-containers nested; raw pointers
// cannot persist and are stored as null pointers. Object identities are not stored: a loaded
// object gets a new one.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/core/types.h"

namespace host {

class Application;
class Document;

inline constexpr UInt32 kDocumentFileVersion = 1;

// Writes document to path atomically: a temporary file in the same directory, flushed to disk,
// then renamed over path. False and the reason in error when the document cannot be stored (a
// polygon object the loader would refuse, containers nested deeper than 64) or the file cannot be
// written; path is then left as it was.
bool SaveDocument(const Document& document, const std::string& path, std::string* error = nullptr);

// Reads a document file into a new document. Plug-in tags are made through the current host's
// registry, so their data objects exist (Init runs, then the stored container replaces the
// defaults); a tag type without a plug-in stays a plain tag with its container. The new document
// has no scene hook nodes until an Application adopts it.
// returns nullptr and the problem in error for an unreadable, truncated or corrupt file (bad magic,
// unknown version, checksum mismatch, counts beyond the remaining bytes, geometry that polygon
// objects refuse); nothing of a refused file is kept.
std::unique_ptr<Document> LoadDocument(const std::string& path, std::string* error = nullptr);

// The same on bytes in memory.
bool WriteDocumentBytes(const Document& document, std::vector<std::uint8_t>& bytes, std::string* error = nullptr);
std::unique_ptr<Document> ReadDocumentBytes(std::span<const std::uint8_t> bytes, std::string* error = nullptr);

// Loads path, hands the document to app (which gives it its scene hook nodes) and makes it the
// active document. nullptr and the problem in error when the file is refused; app is unchanged.
Document* OpenDocument(Application& app, const std::string& path, std::string* error = nullptr);

}  // namespace host
