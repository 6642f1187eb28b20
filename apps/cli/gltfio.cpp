/*
 * Reads the triangles of a glTF document into an ObjMesh and later writes the same document back
 * with new texture coordinates. ParseGltf checks every accessor a triangle primitive uses, joins
 * vertices into points by position, and keeps the parsed model in a GltfDocument together with the
 * glTF vertex behind each polygon corner. WriteGltf takes one UV record per polygon in that same
 * order, edits a copy of the model and returns the output files as bytes in memory. It relies on
 * the reader's checks, so a document must come from a successful parse.
 */
#include "apps/cli/gltfio.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "apps/cli/positionkey.h"

namespace cli {

// Everything WriteGltf needs from the read: the untouched model plus the way back from mesh
// polygons to glTF. A primitive owns the polygons from firstPolygon up to firstPolygon +
// polygonCount, and the same numbers index cornerVertex. Instances own no polygons.
struct GltfDocument {
  tinygltf::Model model;
  std::string path;                        // the file read
  std::vector<std::string> externalFiles;  // buffers and images it refers to, resolved
  Int32 uvSet = 0;
  struct Primitive {
    int mesh = 0;
    int primitive = 0;
    Int32 firstPolygon = 0;
    Int32 polygonCount = 0;
  };
  std::vector<Primitive> primitives;                       // the triangle primitives, in reading order
  // Primitives with the very attributes, indices and mode of an earlier one (meshes that share one
  // geometry): not read again, and written with what their original gets.
  struct Instance {
    int mesh = 0;
    int primitive = 0;
    std::size_t original = 0;  // index into primitives
  };
  std::vector<Instance> instances;
  std::vector<std::array<std::uint32_t, 3>> cornerVertex;  // per polygon: the glTF vertex of corners a, b, c
};

namespace {

namespace fs = std::filesystem;

// Keeps side indices of the form 4 x polygon + side within Int32: the last polygon allowed is
// 536870910, whose side 3 has index 2147483643.
constexpr std::size_t kMaxPolygons = static_cast<std::size_t>(std::numeric_limits<Int32>::max() / 4);
// Elements of one accessor; larger counts are refused before anything is allocated.
constexpr std::size_t kMaxElements = std::size_t{1} << 28;
// Compared with the extensions a file requires. One that only lists such an extension as used is
// not refused for it.
constexpr const char* kExtensionUnread[] = {"KHR_draco_mesh_compression", "EXT_meshopt_compression",
                                            "KHR_meshopt_compression"};

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

std::string TexcoordName(Int32 set) {
  return "TEXCOORD_" + std::to_string(set);
}

std::string PrimitiveName(int mesh, int primitive) {
  return "meshes[" + std::to_string(mesh) + "].primitives[" + std::to_string(primitive) + "]";
}

// The parser's message can run over several lines; cutting at the first break keeps a failure to
// one line.
std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// %XX escapes of a URI, as glTF writes relative paths.
std::string UrlDecode(const std::string& uri) {
  std::string out;
  out.reserve(uri.size());
  for (std::size_t i = 0; i < uri.size(); ++i) {
    // An escape needs two hex digits after the percent sign. "a%20b" becomes "a b", while an
    // incomplete "a%2" is copied as it stands.
    if (uri[i] == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
      out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += uri[i];
    }
  }
  return out;
}

// Works byte by byte, so a UTF-8 letter outside ASCII turns into several escapes. The slash stays
// plain because it separates folders, and a space becomes %20.
std::string UrlEncodePath(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || std::strchr("/-._~!$&'()*+,;=:@", c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

bool IsDataUri(const std::string& uri) {
  return uri.rfind("data:", 0) == 0;
}

// A URI that names a file beside the document: not embedded, no scheme, not absolute.
bool IsRelativeFileUri(const std::string& uri) {
  return !uri.empty() && !IsDataUri(uri) && uri.find("://") == std::string::npos && uri.front() != '/';
}

std::string Base64(const std::vector<unsigned char>& data) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for every three bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < data.size(); i += 3) {
    const std::uint32_t n = (std::uint32_t{data[i]} << 16) | (std::uint32_t{data[i + 1]} << 8) | data[i + 2];
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  // One byte left over gives two characters and "==", two give three characters and "=". The
  // single byte "M" becomes "TQ==".
  if (i < data.size()) {
    std::uint32_t n = std::uint32_t{data[i]} << 16;
    if (i + 1 < data.size()) n |= std::uint32_t{data[i + 1]} << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The parser's file access: plain paths (no shell-style expansion of names taken from the file).
// user data: non-null when files beside the document may not be read.
bool FileExistsCallback(const std::string& path, void* closed) {
  // Reports each file as absent when outside files are closed off, matching the refusal in
  // ReadFileCallback.
  if (closed != nullptr) return false;
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}
std::string ExpandPathCallback(const std::string& path, void*) {
  return path;
}
bool ReadFileCallback(std::vector<unsigned char>* out, std::string* err, const std::string& path, void* closed) {
  if (closed != nullptr) {
    if (err) *err += "cannot open " + path + "\n";
    return false;
  }
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    if (err) *err += "cannot open " + path + "\n";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (err) *err += "cannot open " + path + "\n";
    return false;
  }
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}
// WriteGltf has the parser write to a stream and returns side files itself, so a request to write
// a file is turned down.
bool WriteFileCallback(std::string* err, const std::string&, const std::vector<unsigned char>&, void*) {
  if (err) *err += "files are written by the command line, not the parser\n";
  return false;
}

// Images are kept as they are: neither decoded nor re-encoded. Only an image embedded as a data URI
// has no other home, so its encoded bytes are kept in place of pixels.
bool KeepImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
               int size, void*) {
  if (image->uri.empty() && image->bufferView < 0 && bytes != nullptr && size > 0) {
    image->image.assign(bytes, bytes + size);
    image->width = image->height = -1;  // marks encoded bytes, not pixels
  }
  return true;
}
bool WriteKeptImage(const std::string*, const std::string*, const tinygltf::Image* image, bool, std::string* uri,
                    void*) {
  // Accepts just what KeepImage stored: no URI, no buffer view, and the width of -1 that marks
  // encoded bytes.
  if (!image->uri.empty() || image->bufferView >= 0 || image->width != -1) return false;
  const std::string mime = image->mimeType.empty() ? std::string("application/octet-stream") : image->mimeType;
  *uri = "data:" + mime + ";base64," + Base64(image->image);
  return true;
}

void SetUpParser(tinygltf::TinyGLTF& parser, bool externalFiles = true) {
  // Only the address of this variable matters: the callbacks test their user data for null and
  // never read the value. It is static so that the pointer stays valid after this function
  // returns.
  static int closed = 0;
  parser.SetFsCallbacks({&FileExistsCallback, &ExpandPathCallback, &ReadFileCallback, &WriteFileCallback,
                         externalFiles ? nullptr : &closed});
  parser.SetImageLoader(&KeepImage, nullptr);
  parser.SetImageWriter(&WriteKeptImage, nullptr);
}

// One accessor's elements, tightly packed, with sparse substitutions applied.
struct RawAccessor {
  // Element i starts at i x elementSize, whatever stride the file used, and its components follow
  // one another without gaps.
  std::vector<unsigned char> bytes;
  std::size_t count = 0;
  std::size_t elementSize = 0;
  int components = 0;
  int componentType = 0;
  bool normalized = false;
};

// Bytes [offset, offset + length) of a buffer view, checked against the view and its buffer.
bool ViewBytes(const tinygltf::Model& model, int viewIndex, std::size_t offset, std::size_t length,
               const unsigned char*& data, std::string& problem) {
  if (viewIndex < 0 || static_cast<std::size_t>(viewIndex) >= model.bufferViews.size()) {
    problem = "buffer view " + std::to_string(viewIndex) + " does not exist";
    return false;
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(viewIndex)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    problem = "buffer view " + std::to_string(viewIndex) + " names buffer " + std::to_string(view.buffer) +
              ", which does not exist";
    return false;
  }
  const std::vector<unsigned char>& buffer = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // Both range tests subtract instead of adding offset and length, because a sum of two huge
  // values from the file could wrap around and pass. The first half of each test keeps the
  // subtraction from going below zero.
  if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
    problem = "buffer view " + std::to_string(viewIndex) + " reaches past the end of buffer " +
              std::to_string(view.buffer) + " (" + std::to_string(buffer.size()) + " bytes)";
    return false;
  }
  if (offset > view.byteLength || length > view.byteLength - offset) {
    problem = "data reaches past the end of buffer view " + std::to_string(viewIndex);
    return false;
  }
  // Points into the model's own buffer: it becomes invalid when that buffer grows, as it does in
  // AddBufferView.
  data = buffer.data() + view.byteOffset + offset;
  return true;
}

// Copies one accessor into a packed block in three steps: zeros, then the buffer view's elements,
// then the sparse replacements. It returns false with a problem text when an index, type or range
// does not hold; raw may be partly filled by then.
bool ReadRaw(const tinygltf::Model& model, int index, RawAccessor& raw, std::string& problem) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    problem = "accessor " + std::to_string(index) + " does not exist";
    return false;
  }
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
  const std::string name = "accessor " + std::to_string(index);
  const int componentSize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.componentType));
  const int components = tinygltf::GetNumComponentsInType(static_cast<std::uint32_t>(a.type));
  if (componentSize <= 0 || components <= 0) {
    problem = name + " has an unknown component or element type";
    return false;
  }
  if (a.count > kMaxElements) {
    problem = name + " has " + std::to_string(a.count) + " elements, more than this reader takes";
    return false;
  }
  raw.count = a.count;
  raw.elementSize = static_cast<std::size_t>(componentSize) * static_cast<std::size_t>(components);
  raw.components = components;
  raw.componentType = a.componentType;
  raw.normalized = a.normalized;
  // The zeros are a value, not just a preparation: an accessor without a buffer view reads as all
  // zeros, and a sparse one may then replace some of them.
  raw.bytes.assign(raw.count * raw.elementSize, 0);
  if (a.bufferView >= 0 && raw.count > 0) {
    const tinygltf::BufferView& view = static_cast<std::size_t>(a.bufferView) < model.bufferViews.size()
                                           ? model.bufferViews[static_cast<std::size_t>(a.bufferView)]
                                           : tinygltf::BufferView();
    const std::size_t stride = view.byteStride != 0 ? view.byteStride : raw.elementSize;
    if (stride < raw.elementSize) {
      problem = name + ": the byte stride " + std::to_string(stride) + " is smaller than an element";
      return false;
    }
    const unsigned char* data = nullptr;
    // The last element needs no padding after it: three 12-byte elements at stride 16 span 16 x 2
    // + 12 = 44 bytes, not 48. The count > 0 test above keeps count - 1 from wrapping.
    const std::size_t span = stride * (raw.count - 1) + raw.elementSize;
    if (!ViewBytes(model, a.bufferView, a.byteOffset, span, data, problem)) {
      problem = name + ": " + problem;
      return false;
    }
    for (std::size_t i = 0; i < raw.count; ++i)
      std::memcpy(raw.bytes.data() + i * raw.elementSize, data + i * stride, raw.elementSize);
  }
  if (a.sparse.isSparse) {
    // A negative count becomes zero before the cast, which would otherwise make it enormous.
    const auto sparseCount = static_cast<std::size_t>(std::max(a.sparse.count, 0));
    const int indexSize = tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(a.sparse.indices.componentType));
    if (sparseCount > raw.count || (indexSize != 1 && indexSize != 2 && indexSize != 4)) {
      problem = name + ": malformed sparse substitution";
      return false;
    }
    const unsigned char* indices = nullptr;
    const unsigned char* values = nullptr;
    if (!ViewBytes(model, a.sparse.indices.bufferView, static_cast<std::size_t>(std::max(a.sparse.indices.byteOffset, 0)),
                   sparseCount * static_cast<std::size_t>(indexSize), indices, problem) ||
        !ViewBytes(model, a.sparse.values.bufferView, static_cast<std::size_t>(std::max(a.sparse.values.byteOffset, 0)),
                   sparseCount * raw.elementSize, values, problem)) {
      problem = name + " (sparse): " + problem;
      return false;
    }
    for (std::size_t i = 0; i < sparseCount; ++i) {
      std::uint32_t target = 0;
      if (indexSize == 1) target = indices[i];
      if (indexSize == 2) {
        std::uint16_t v;
        std::memcpy(&v, indices + 2 * i, 2);
        target = v;
      }
      if (indexSize == 4) std::memcpy(&target, indices + 4 * i, 4);
      // Checked before the copy, since the target comes from the file and would otherwise write
      // outside raw.bytes.
      if (target >= raw.count) {
        problem = name + ": sparse index " + std::to_string(target) + " is outside its " + std::to_string(raw.count) +
                  " elements";
        return false;
      }
      std::memcpy(raw.bytes.data() + target * raw.elementSize, values + i * raw.elementSize, raw.elementSize);
    }
  }
  return true;
}

// Component c of element i as a number, normalized integers mapped to [0, 1] or [-1, 1].
double Component(const RawAccessor& raw, std::size_t i, int c) {
  const unsigned char* p =
      raw.bytes.data() + i * raw.elementSize +
      static_cast<std::size_t>(c) *
          static_cast<std::size_t>(tinygltf::GetComponentSizeInBytes(static_cast<std::uint32_t>(raw.componentType)));
  // Values are copied out with memcpy because packed elements need not be aligned for their type.
  switch (raw.componentType) {
    case TINYGLTF_COMPONENT_TYPE_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_DOUBLE: {
      double v;
      std::memcpy(&v, p, 8);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const auto v = static_cast<std::int8_t>(*p);
      // Signed bytes reach -128, and -128 / 127 is slightly below -1, hence the clamp. The short
      // case clamps for the same reason; unsigned types divide by their maximum and need none.
      return raw.normalized ? std::max(v / 127.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return raw.normalized ? *p / 255.0 : *p;
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return raw.normalized ? std::max(v / 32767.0, -1.0) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return raw.normalized ? v / 65535.0 : v;
    }
    case TINYGLTF_COMPONENT_TYPE_INT: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return 0.0;
  }
}

// Expects one of the three unsigned types. Anything that is not a byte or a short is read as four
// bytes, so the caller must have checked the component type first.
std::uint32_t IndexAt(const RawAccessor& raw, std::size_t i) {
  const unsigned char* p = raw.bytes.data() + i * raw.elementSize;
  if (raw.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE) return *p;
  if (raw.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}


bool IsTriangleMode(int mode) {
  // -1 is a mode the file left unset, which glTF defines as triangles.
  return mode == -1 || mode == TINYGLTF_MODE_TRIANGLES || mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
         mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

// The triangles of a primitive as vertex triples, in the order the mode lists them.
bool Triangles(int mode, const std::vector<std::uint32_t>& indices, std::vector<std::array<std::uint32_t, 3>>& out,
               std::string& problem) {
  // Adds to out without clearing it. A list must come in whole threes, while a strip or fan of
  // fewer than three indices gives no triangle and no error.
  const std::size_t n = indices.size();
  if (mode == -1 || mode == TINYGLTF_MODE_TRIANGLES) {
    if (n % 3 != 0) {
      problem = std::to_string(n) + " indices do not make whole triangles";
      return false;
    }
    for (std::size_t i = 0; i < n; i += 3) out.push_back({indices[i], indices[i + 1], indices[i + 2]});
  } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
    // Each further index adds a triangle, and the odd ones swap their first two corners so that
    // all keep the same winding. Indices 0 1 2 3 give (0, 1, 2) and (2, 1, 3).
    for (std::size_t i = 0; i + 2 < n; ++i) {
      if (i % 2 == 0) out.push_back({indices[i], indices[i + 1], indices[i + 2]});
      else out.push_back({indices[i + 1], indices[i], indices[i + 2]});
    }
  } else {
    // All triangles share the first index: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
    for (std::size_t i = 1; i + 1 < n; ++i) out.push_back({indices[0], indices[i], indices[i + 1]});
  }
  return true;
}

// The URI is decoded first, since the disk knows the plain name and not its escapes.
std::string ResolveUri(const std::string& folder, const std::string& uri) {
  return (fs::path(folder) / UrlDecode(uri)).lexically_normal().string();
}

// Gives the file names that WriteGltf compares one common form, also for files that do not exist
// yet. If the path cannot be resolved, its normalized text has to do.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? fs::path(path).lexically_normal().string() : p.string();
}

}  // namespace

bool ReadGltf(const std::string& path, const GltfReadOptions& options, GltfMesh& out, std::string* error) {
  if (options.uvSet < 0 || options.uvSet > 31) {
    SetError(error, path + ": texture set " + std::to_string(options.uvSet) + " is outside 0 .. 31");
    return false;
  }
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    SetError(error, path + ": is a folder, not a glTF file");
    return false;
  }
  std::vector<unsigned char> bytes;
  std::string readError;
  // The null user data lets the document itself be read even when options.externalFiles is off;
  // that option only governs the buffers and images it refers to.
  if (!ReadFileCallback(&bytes, &readError, path, nullptr)) {
    SetError(error, path + ": cannot open (" + std::string(std::strerror(errno)) + ")");
    return false;
  }
  return ParseGltf(bytes, path, options, out, error);
}

// Works on a local mesh and document and moves them into out at the very end, so a failure leaves
// out as it was. The path serves for messages and for finding files beside the document; the bytes
// are not read from it.
bool ParseGltf(std::span<const unsigned char> bytes, const std::string& path, const GltfReadOptions& options,
               GltfMesh& out, std::string* error) {
  if (options.uvSet < 0 || options.uvSet > 31) {
    SetError(error, path + ": texture set " + std::to_string(options.uvSet) + " is outside 0 .. 31");
    return false;
  }
  // The parser takes the length as an unsigned int, so a larger size would be cut short by the
  // casts below.
  if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
    SetError(error, path + ": larger than 4 GiB, which glTF cannot be");
    return false;
  }

  auto document = std::make_shared<GltfDocument>();
  document->path = path;
  document->uvSet = options.uvSet;
  tinygltf::Model& model = document->model;
  tinygltf::TinyGLTF parser;
  SetUpParser(parser, options.externalFiles);
  const std::string folder = fs::path(path).parent_path().string();
  // The content decides between .glb and .gltf, not the file name: a binary file starts with the
  // four letters glTF.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  std::string parseError;
  std::string warning;
  bool parsed = false;
  // An exception thrown while parsing becomes an ordinary failure with its own message.
  try {
    parsed = binary ? parser.LoadBinaryFromMemory(&model, &parseError, &warning, bytes.data(),
                                                   static_cast<unsigned int>(bytes.size()), folder)
                    : parser.LoadASCIIFromString(&model, &parseError, &warning,
                                                 reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<unsigned int>(bytes.size()), folder);
  } catch (const std::exception& e) {
    parsed = false;
    parseError = e.what();
  }
  if (!parsed) {
    SetError(error, path + ": " + (parseError.empty() ? std::string("not a glTF file") : FirstLine(parseError)));
    return false;
  }
  // The dot is part of the test: 2.0 and 2.1 pass, 1.0 and 20 do not.
  if (model.asset.version.rfind("2.", 0) != 0) {
    SetError(error, path + ": glTF version '" + model.asset.version + "'; only 2.x is read");
    return false;
  }
  for (const std::string& required : model.extensionsRequired) {
    for (const char* unread : kExtensionUnread) {
      if (required == unread) {
        SetError(error, path + ": requires " + required + ", whose compressed geometry this reader does not decode");
        return false;
      }
    }
  }
  // WriteGltf keeps clear of these names when it chooses where its own buffers go.
  for (const tinygltf::Buffer& buffer : model.buffers)
    if (IsRelativeFileUri(buffer.uri)) document->externalFiles.push_back(ResolveUri(folder, buffer.uri));
  for (const tinygltf::Image& image : model.images)
    if (IsRelativeFileUri(image.uri)) document->externalFiles.push_back(ResolveUri(folder, image.uri));

  ObjMesh mesh;
  // Maps what defines a primitive's geometry to its place in document->primitives. The material is
  // not part of the key, so two primitives that differ in material alone still share one set of
  // polygons.
  std::map<std::tuple<std::map<std::string, int>, int, int, std::vector<std::map<std::string, int>>>, std::size_t> readBefore;
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    const tinygltf::Mesh& gltfMesh = model.meshes[m];
    // Added for every mesh, even one without triangles, so that the mesh index can serve as the
    // group index of its polygons.
    mesh.groupNames.push_back(gltfMesh.name.empty() ? "mesh " + std::to_string(m) : gltfMesh.name);
    // Starts empty for each mesh. Primitives of one mesh join where their positions agree, but two
    // meshes that touch stay separate.
    std::unordered_map<PositionKey, Int32, PositionKeyHash> pointOf;
    for (std::size_t p = 0; p < gltfMesh.primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = gltfMesh.primitives[p];
      const std::string where = path + ": " + PrimitiveName(static_cast<int>(m), static_cast<int>(p));
      std::string problem;
      if (!IsTriangleMode(primitive.mode)) {
        // Points and lines are valid modes and are only counted as skipped. A number outside the
        // glTF range stops the read.
        if (primitive.mode < 0 || primitive.mode > TINYGLTF_MODE_TRIANGLE_FAN) {
          SetError(error, where + ": mode " + std::to_string(primitive.mode) + " is not a glTF primitive mode");
          return false;
        }
        ++mesh.skippedElements;
        continue;
      }
      auto position = primitive.attributes.find("POSITION");
      if (position == primitive.attributes.end()) {
        SetError(error, where + ": no POSITION attribute");
        return false;
      }
      RawAccessor positions;
      if (!ReadRaw(model, position->second, positions, problem)) {
        SetError(error, where + ".attributes.POSITION: " + problem);
        return false;
      }
      if (positions.components != 3) {
        SetError(error, where + ".attributes.POSITION: not a 3-component vector");
        return false;
      }
      const std::size_t vertexCount = positions.count;
      // Every attribute is checked now, so that writing can copy any vertex without failing.
      auto checkAttributes = [&](const std::map<std::string, int>& attributes, const std::string& prefix) {
        for (const auto& [name, accessor] : attributes) {
          RawAccessor raw;
          // The data read here is thrown away; the call is made for its checks. ExtendAccessor
          // later ignores ReadRaw's result because of them.
          if (!ReadRaw(model, accessor, raw, problem)) {
            SetError(error, where + prefix + name + ": " + problem);
            return false;
          }
          // Vertex v indexes all attributes and morph targets alike, so each must have exactly as
          // many elements as POSITION.
          if (raw.count != vertexCount) {
            SetError(error, where + prefix + name + ": " + std::to_string(raw.count) + " elements for " +
                                std::to_string(vertexCount) + " vertices");
            return false;
          }
        }
        return true;
      };
      if (!checkAttributes(primitive.attributes, ".attributes.")) return false;
      for (std::size_t t = 0; t < primitive.targets.size(); ++t) {
        if (!checkAttributes(primitive.targets[t], ".targets[" + std::to_string(t) + "].")) return false;
      }
      const std::string texcoordName = TexcoordName(options.uvSet);
      auto texcoord = primitive.attributes.find(texcoordName);
      // Matters only when the wanted set is absent and would be added. Asking for set 2 where only
      // TEXCOORD_0 exists fails because TEXCOORD_1 is missing; set 0 can always be added.
      if (texcoord == primitive.attributes.end() && options.uvSet > 0 &&
          primitive.attributes.count(TexcoordName(options.uvSet - 1)) == 0) {
        SetError(error, where + ": has no " + TexcoordName(options.uvSet - 1) + ", so " + texcoordName +
                            " cannot be added (texture sets are numbered without gaps)");
        return false;
      }

      std::vector<std::uint32_t> indices;
      if (primitive.indices >= 0) {
        RawAccessor raw;
        if (!ReadRaw(model, primitive.indices, raw, problem)) {
          SetError(error, where + ".indices: " + problem);
          return false;
        }
        if (raw.components != 1 || (raw.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
                                     raw.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
                                     raw.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)) {
          SetError(error, where + ".indices: not unsigned integer scalars");
          return false;
        }
        indices.resize(raw.count);
        for (std::size_t i = 0; i < raw.count; ++i) {
          indices[i] = IndexAt(raw, i);
          // From here on, a vertex number can index the positions, the texture coordinates and
          // pointOfVertex without another check.
          if (indices[i] >= vertexCount) {
            SetError(error, where + ".indices: index " + std::to_string(indices[i]) + " at " + std::to_string(i) +
                                " is outside the " + std::to_string(vertexCount) + " vertices");
            return false;
          }
        }
      } else {
        // Without an index accessor the vertices are used in their stored order, as if the indices
        // were 0, 1, 2 and so on.
        indices.resize(vertexCount);
        for (std::size_t i = 0; i < vertexCount; ++i) indices[i] = static_cast<std::uint32_t>(i);
      }
      std::vector<std::array<std::uint32_t, 3>> triangles;
      if (!Triangles(primitive.mode, indices, triangles, problem)) {
        SetError(error, where + ": " + problem);
        return false;
      }

      // An unset mode is filed under 4, the number of the triangle mode, so that it matches a
      // primitive that spells the mode out.
      const auto key = std::make_tuple(primitive.attributes, primitive.indices, primitive.mode == -1 ? 4 : primitive.mode,
                                       primitive.targets);
      if (auto earlier = readBefore.find(key); earlier != readBefore.end()) {
        // The repeat adds no polygons, so the caller has no UV records for it; WriteGltf gives it
        // what its original gets.
        document->instances.push_back({static_cast<int>(m), static_cast<int>(p), earlier->second});
        continue;
      }
      // The size is the index that this primitive's record will have. It holds because every path
      // from here either pushes the record or fails the whole read.
      readBefore.emplace(key, document->primitives.size());

      // The vertices' points, joined by position within the mesh.
      std::vector<Int32> pointOfVertex(vertexCount);
      for (std::size_t v = 0; v < vertexCount; ++v) {
        const host::Vector point{Component(positions, v, 0), Component(positions, v, 1), Component(positions, v, 2)};
        if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z)) {
          SetError(error, where + ".attributes.POSITION: vertex " + std::to_string(v) + " is not finite");
          return false;
        }
        // Offers the next free point index; an existing position keeps the index it has. Vertices
        // split only for normals or UVs thus become one point, which lets polygons on both sides
        // share an edge.
        auto [it, added] = pointOf.try_emplace(KeyOf(point), static_cast<Int32>(mesh.points.size()));
        if (added) {
          if (mesh.points.size() >= static_cast<std::size_t>(std::numeric_limits<Int32>::max())) {
            SetError(error, path + ": too many vertices");
            return false;
          }
          mesh.points.push_back(point);
        }
        pointOfVertex[v] = it->second;
      }
      Int32 texcoordBase = -1;
      if (texcoord != primitive.attributes.end()) {
        RawAccessor raw;
        if (!ReadRaw(model, texcoord->second, raw, problem) || raw.components != 2) {
          SetError(error, where + ".attributes." + texcoordName + ": " +
                              (problem.empty() ? std::string("not a 2-component vector") : problem));
          return false;
        }
        texcoordBase = static_cast<Int32>(mesh.texcoords.size());
        // glTF counts v from the top of the image and these texcoords count it from the bottom:
        // 0.25 in the file becomes 0.75 here.
        for (std::size_t v = 0; v < vertexCount; ++v)
          mesh.texcoords.push_back({Component(raw, v, 0), 1.0 - Component(raw, v, 1)});
      }
      if (mesh.polygons.size() + triangles.size() > kMaxPolygons) {
        SetError(error, path + ": too many polygons");
        return false;
      }
      GltfDocument::Primitive record;
      record.mesh = static_cast<int>(m);
      record.primitive = static_cast<int>(p);
      // Taken before the loop below adds this primitive's polygons, so it is the index of the
      // first of them.
      record.firstPolygon = static_cast<Int32>(mesh.polygons.size());
      record.polygonCount = static_cast<Int32>(triangles.size());
      document->primitives.push_back(record);
      // A material index without an entry in the list is treated as no material.
      const Int32 material = primitive.material >= 0 && static_cast<std::size_t>(primitive.material) < model.materials.size()
                                 ? primitive.material
                                 : -1;
      for (const auto& t : triangles) {
        // A triangle is stored as a four-corner polygon whose last corner repeats the third. The
        // texture indices below follow the same pattern.
        const host::Polygon polygon{pointOfVertex[t[0]], pointOfVertex[t[1]], pointOfVertex[t[2]], pointOfVertex[t[2]]};
        mesh.polygons.push_back(polygon);
        mesh.cornerCounts.push_back(3);
        mesh.sourceFaces.push_back(static_cast<Int32>(mesh.sourceFaces.size()));
        std::array<Int32, 4> vt{-1, -1, -1, -1};
        if (texcoordBase >= 0) {
          // Texture coordinates were added one per vertex, so the vertex number plus the base
          // finds them. With a base of 100, vertex 7 uses entry 107.
          for (int k = 0; k < 3; ++k) vt[static_cast<std::size_t>(k)] = texcoordBase + static_cast<Int32>(t[static_cast<std::size_t>(k)]);
          vt[3] = vt[2];
        }
        mesh.texcoordIndices.push_back(vt);
        mesh.normalIndices.push_back({-1, -1, -1, -1});
        mesh.groups.push_back(static_cast<Int32>(m));
        mesh.materials.push_back(material);
        // Must stay in step with mesh.polygons: WriteGltf uses one index for a polygon's UV record
        // and its vertices.
        document->cornerVertex.push_back(t);
      }
    }
  }
  if (mesh.polygons.empty()) {
    SetError(error, path + ": no triangles; the mesh is empty");
    return false;
  }
  // Every material gets a name, used or not, because polygons refer to them by their glTF index.
  for (std::size_t i = 0; i < model.materials.size(); ++i)
    mesh.materialNames.push_back(model.materials[i].name.empty() ? "material " + std::to_string(i)
                                                                  : model.materials[i].name);
  mesh.faceCount = static_cast<Int32>(mesh.polygons.size());
  out.mesh = std::move(mesh);
  out.document = std::move(document);
  return true;
}

namespace {

// Appends bytes to buffer 0 (made when the document has none) as a new buffer view.
int AddBufferView(tinygltf::Model& model, const std::vector<unsigned char>& bytes, std::size_t byteStride, int target) {
  // New data goes into buffer 0, which is the one a .glb stores in its binary chunk. It is padded
  // first so that each view starts at a multiple of four: 10 bytes of data grow to 12. The
  // insertion may move the buffer, so no pointer into it may be kept across this call.
  if (model.buffers.empty()) model.buffers.emplace_back();
  std::vector<unsigned char>& data = model.buffers[0].data;
  while (data.size() % 4 != 0) data.push_back(0);
  tinygltf::BufferView view;
  view.buffer = 0;
  view.byteOffset = data.size();
  view.byteLength = bytes.size();
  view.byteStride = byteStride;
  view.target = target;
  data.insert(data.end(), bytes.begin(), bytes.end());
  model.bufferViews.push_back(view);
  return static_cast<int>(model.bufferViews.size() - 1);
}

int AddAccessor(tinygltf::Model& model, tinygltf::Accessor accessor) {
  model.accessors.push_back(std::move(accessor));
  return static_cast<int>(model.accessors.size() - 1);
}

// A copy of an accessor's vertices with the vertices `extra` names appended, as a new accessor.
int ExtendAccessor(tinygltf::Model& model, const tinygltf::Model& source, int index,
                   const std::vector<std::uint32_t>& extra) {
  // Reads from source, not from the model being edited, so the copies hold the file's original
  // values. Sparse replacements are already applied in raw, and the new accessor is therefore a
  // plain one.
  RawAccessor raw;
  std::string problem;
  ReadRaw(source, index, raw, problem);  // checked when the file was read
  // Rounds the element up to a multiple of four, the alignment glTF asks of vertex data: 6 bytes
  // take 8, while 12 stay 12.
  const std::size_t stride = (raw.elementSize + 3) / 4 * 4;
  const std::size_t count = raw.count + extra.size();
  std::vector<unsigned char> bytes(count * stride, 0);
  for (std::size_t i = 0; i < count; ++i) {
    // With 4 vertices and extra = {2, 2} the result has 6 elements: 0 to 3 as before, then vertex
    // 2 twice.
    const std::size_t from = i < raw.count ? i : extra[i - raw.count];
    std::memcpy(bytes.data() + i * stride, raw.bytes.data() + from * raw.elementSize, raw.elementSize);
  }
  const tinygltf::Accessor& old = source.accessors[static_cast<std::size_t>(index)];
  tinygltf::Accessor accessor;
  accessor.name = old.name;
  accessor.componentType = old.componentType;
  accessor.type = old.type;
  accessor.normalized = old.normalized;
  accessor.count = count;
  accessor.minValues = old.minValues;  // copies do not move the bounds
  accessor.maxValues = old.maxValues;
  accessor.extras = old.extras;
  // A stride of 0 means tightly packed; it is written out only when padding was added.
  accessor.bufferView =
      AddBufferView(model, bytes, stride == raw.elementSize ? 0 : stride, TINYGLTF_TARGET_ARRAY_BUFFER);
  return AddAccessor(model, std::move(accessor));
}

std::vector<unsigned char> FloatBytes(const std::vector<std::array<float, 2>>& uvs) {
  std::vector<unsigned char> bytes(uvs.size() * 8);
  // Each UV is two 4-byte floats. The test avoids handing memcpy the null pointer an empty vector
  // may return.
  if (!uvs.empty()) std::memcpy(bytes.data(), uvs.data(), bytes.size());
  return bytes;
}

int AddTexcoordAccessor(tinygltf::Model& model, const std::vector<std::array<float, 2>>& uvs) {
  tinygltf::Accessor accessor;
  accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
  accessor.type = TINYGLTF_TYPE_VEC2;
  accessor.count = uvs.size();
  accessor.bufferView = AddBufferView(model, FloatBytes(uvs), 0, TINYGLTF_TARGET_ARRAY_BUFFER);
  return AddAccessor(model, std::move(accessor));
}

int AddIndexAccessor(tinygltf::Model& model, const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
  tinygltf::Accessor accessor;
  accessor.type = TINYGLTF_TYPE_SCALAR;
  accessor.count = indices.size();
  std::vector<unsigned char> bytes;
  // With at most 65535 vertices the largest index is 65534, which keeps 65535 unused: glTF
  // reserves the highest value of an index type.
  if (vertexCount <= 65535) {
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
    bytes.resize(indices.size() * 2);
    for (std::size_t i = 0; i < indices.size(); ++i) {
      const auto v = static_cast<std::uint16_t>(indices[i]);
      std::memcpy(bytes.data() + 2 * i, &v, 2);
    }
  } else {
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    bytes.resize(indices.size() * 4);
    if (!indices.empty()) std::memcpy(bytes.data(), indices.data(), bytes.size());
  }
  accessor.bufferView = AddBufferView(model, bytes, 0, TINYGLTF_TARGET_ELEMENT_ARRAY_BUFFER);
  return AddAccessor(model, std::move(accessor));
}

// Names a copy of a vertex by the exact bits of its UV. Comparing bits keeps equality and hash in
// agreement, which floats would not, as 0.0 equals -0.0 with different bits.
struct UvBits {
  std::uint32_t vertex;
  std::uint32_t u, v;
  bool operator==(const UvBits&) const = default;
};
struct UvBitsHash {
  std::size_t operator()(const UvBits& k) const {
    return (std::size_t{k.vertex} * 0x9e3779b97f4a7c15ULL) ^ (std::size_t{k.u} << 1) ^ (std::size_t{k.v} * 31);
  }
};

// Uses the same bitwise comparison as UvBits, so a corner is either an exact match or gets a copy;
// nearly equal UVs are not merged.
bool SameUv(const std::array<float, 2>& a, const std::array<float, 2>& b) {
  return std::bit_cast<std::uint32_t>(a[0]) == std::bit_cast<std::uint32_t>(b[0]) &&
         std::bit_cast<std::uint32_t>(a[1]) == std::bit_cast<std::uint32_t>(b[1]);
}

}  // namespace

// Groups primitives into pools that share vertices, gives each vertex one UV, and adds copies
// where corners of a vertex disagree. Then come the instances, the buffer names, the image paths
// and the JSON. files is touched only at the very end, so a failure leaves it as it was.
bool WriteGltf(const std::string& target, bool binary, const GltfDocument& document,
               std::span<const host::UvwRecord> uvw, std::vector<OutputFile>& files, std::string* error) {
  if (uvw.size() != document.cornerVertex.size()) {
    SetError(error, target + ": " + std::to_string(uvw.size()) + " UV records for " +
                        std::to_string(document.cornerVertex.size()) + " polygons; nothing written");
    return false;
  }
  // All corners are checked before any work starts. The fourth corner is left out because a
  // triangle only repeats the third there.
  for (std::size_t p = 0; p < uvw.size(); ++p) {
    for (int k = 0; k < 3; ++k) {
      if (!std::isfinite(uvw[p][k].x) || !std::isfinite(uvw[p][k].y)) {
        SetError(error, target + ": polygon " + std::to_string(p) + " has a non-finite UV; nothing written");
        return false;
      }
    }
  }
  const tinygltf::Model& source = document.model;
  // Edits go into this copy while source keeps the original accessors, so later pools read values
  // that earlier ones cannot have changed.
  tinygltf::Model model = source;
  const std::string texcoordName = TexcoordName(document.uvSet);

  // Primitives that share their POSITION accessor and their texture set share their vertices' UVs:
  // one pool of vertices, one UV per vertex across all of them.
  std::map<std::pair<int, int>, int> poolOf;  // (POSITION, TEXCOORD_N or -1) -> pool
  std::map<int, std::vector<std::size_t>> pools;
  std::vector<int> poolPositions;
  for (std::size_t r = 0; r < document.primitives.size(); ++r) {
    const auto& record = document.primitives[r];
    const tinygltf::Primitive& primitive =
        source.meshes[static_cast<std::size_t>(record.mesh)].primitives[static_cast<std::size_t>(record.primitive)];
    const int position = primitive.attributes.at("POSITION");
    const auto texcoord = primitive.attributes.find(texcoordName);
    // Sharing POSITION alone is not enough. If two primitives use position accessor 0 but only one
    // has the texture set, they land in different pools and get separate UVs.
    const std::pair<int, int> key{position, texcoord == primitive.attributes.end() ? -1 : texcoord->second};
    auto [it, added] = poolOf.try_emplace(key, static_cast<int>(poolPositions.size()));
    if (added) poolPositions.push_back(position);
    pools[it->second].push_back(r);
  }
  // Who uses each accessor as what, to know when a texture set can be overwritten in place.
  std::map<int, std::set<std::pair<int, std::string>>> uses;  // accessor -> (pool, attribute); pool -1: elsewhere
  std::map<std::pair<int, int>, int> poolOfPrimitive;
  for (const auto& [pool, members] : pools) {
    for (std::size_t r : members)
      poolOfPrimitive[{document.primitives[r].mesh, document.primitives[r].primitive}] = pool;
  }
  for (const auto& instance : document.instances) {
    const auto& original = document.primitives[instance.original];
    // An instance counts as its original's pool. Otherwise its use of the same texture accessor
    // would look foreign and rule out overwriting it in place.
    poolOfPrimitive[{instance.mesh, instance.primitive}] = poolOfPrimitive[{original.mesh, original.primitive}];
  }
  for (std::size_t m = 0; m < source.meshes.size(); ++m) {
    for (std::size_t p = 0; p < source.meshes[m].primitives.size(); ++p) {
      const tinygltf::Primitive& primitive = source.meshes[m].primitives[p];
      auto found = poolOfPrimitive.find({static_cast<int>(m), static_cast<int>(p)});
      // Primitives that were not read, such as lines and points, have no pool. Their -1 protects
      // each accessor they share from being overwritten.
      const int pool = found == poolOfPrimitive.end() ? -1 : found->second;
      for (const auto& [name, accessor] : primitive.attributes) uses[accessor].insert({pool, name});
      for (const auto& targetAttributes : primitive.targets)
        for (const auto& [name, accessor] : targetAttributes) uses[accessor].insert({-1, "target " + name});
      // Indices are recorded too, so an accessor that doubles as an index list never counts as a
      // texture set alone.
      if (primitive.indices >= 0) uses[primitive.indices].insert({-1, "indices"});
    }
  }

  for (const auto& [pool, members] : pools) {
    const std::size_t vertexCount = source.accessors[static_cast<std::size_t>(poolPositions[static_cast<std::size_t>(pool)])].count;
    std::vector<std::array<float, 2>> uvOf(vertexCount, {0.0f, 0.0f});
    std::vector<char> assigned(vertexCount, 0);
    // Old values for vertices no corner reaches.
    const tinygltf::Primitive& first = source.meshes[static_cast<std::size_t>(document.primitives[members[0]].mesh)]
                                           .primitives[static_cast<std::size_t>(document.primitives[members[0]].primitive)];
    // Any member would do, since the pool key makes them all share this accessor or all lack it.
    // Without old values, unreached vertices get (0, 0).
    if (auto old = first.attributes.find(texcoordName); old != first.attributes.end()) {
      RawAccessor raw;
      std::string problem;
      if (ReadRaw(source, old->second, raw, problem) && raw.count == vertexCount) {
        for (std::size_t v = 0; v < vertexCount; ++v)
          uvOf[v] = {static_cast<float>(Component(raw, v, 0)), static_cast<float>(Component(raw, v, 1))};
      }
    }
    std::vector<std::uint32_t> extra;  // the vertex each appended copy copies
    std::unordered_map<UvBits, std::uint32_t, UvBitsHash> copyOf;
    std::vector<std::vector<std::uint32_t>> corners(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& record = document.primitives[members[i]];
      corners[i].reserve(3 * static_cast<std::size_t>(record.polygonCount));
      for (Int32 p = record.firstPolygon; p < record.firstPolygon + record.polygonCount; ++p) {
        const auto pi = static_cast<std::size_t>(p);
        for (int k = 0; k < 3; ++k) {
          const std::uint32_t v = document.cornerVertex[pi][static_cast<std::size_t>(k)];
          // v goes out as it comes, unlike the 1 - v that ParseGltf stores in the mesh, so the UV
          // records must already count v from the top as glTF does.
          const std::array<float, 2> uv{static_cast<float>(uvw[pi][k].x), static_cast<float>(uvw[pi][k].y)};
          std::uint32_t written = v;
          // The first corner to reach a vertex sets its UV, and corners that agree use it too. A
          // different UV gets a copy at the end: with 8 vertices, vertex 3 at (0, 0) and then at
          // (0.5, 0) makes copy 8, and a third corner with vertex 3 at (0.5, 0) finds copy 8
          // again.
          if (!assigned[v]) {
            assigned[v] = 1;
            uvOf[v] = uv;
          } else if (!SameUv(uvOf[v], uv)) {
            const UvBits key{v, std::bit_cast<std::uint32_t>(uv[0]), std::bit_cast<std::uint32_t>(uv[1])};
            auto [it, added] = copyOf.try_emplace(key, static_cast<std::uint32_t>(vertexCount + extra.size()));
            if (added) extra.push_back(v);
            written = it->second;
          }
          corners[i].push_back(written);
        }
      }
    }

    std::vector<std::array<float, 2>> uvs = uvOf;
    for (const auto& [key, index] : copyOf) {
      // The hash map yields copies in no fixed order, so the list is grown to whichever index
      // comes up. In the end every slot past the original vertices is filled, as the indices were
      // given out without gaps.
      uvs.resize(std::max<std::size_t>(uvs.size(), index + 1));
      uvs[index] = {std::bit_cast<float>(key.u), std::bit_cast<float>(key.v)};
    }
    if (extra.empty()) {
      // The vertices stay as they are; only the texture set changes.
      std::map<int, int> replaced;
      for (std::size_t r : members) {
        const auto& record = document.primitives[r];
        tinygltf::Primitive& primitive =
            model.meshes[static_cast<std::size_t>(record.mesh)].primitives[static_cast<std::size_t>(record.primitive)];
        auto old = primitive.attributes.find(texcoordName);
        if (old == primitive.attributes.end()) {
          // -1 stands for "had no such set", so the members of the pool that lack it share one new
          // accessor.
          if (!replaced.count(-1)) replaced[-1] = AddTexcoordAccessor(model, uvs);
          primitive.attributes[texcoordName] = replaced[-1];
          continue;
        }
        // Another member has already dealt with this accessor; its result is reused, so the data
        // is written once.
        if (replaced.count(old->second)) {
          old->second = replaced[old->second];
          continue;
        }
        const tinygltf::Accessor& accessor = source.accessors[static_cast<std::size_t>(old->second)];
        const auto& users = uses[old->second];
        // A copy: clang before 16 cannot capture a structured binding.
        const auto poolId = pool;
        // Overwriting would change the data for every user, so each use must come from this pool
        // and under this very attribute name. One morph target, other attribute or primitive
        // outside the pool is enough to demand a new accessor.
        const bool onlyHere = std::all_of(users.begin(), users.end(), [&](const auto& use) {
          return use.first == poolId && use.second == texcoordName;
        });
        // The layout must also be able to take the new values directly: plain two-component floats
        // in a real buffer view. Normalized integers would need converting, and sparse data has no
        // single run of elements to write to.
        if (onlyHere && !accessor.sparse.isSparse && accessor.bufferView >= 0 &&
            accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT && accessor.type == TINYGLTF_TYPE_VEC2) {
          // In place, element by element, so interleaved data beside it stays.
          const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
          const std::size_t stride = view.byteStride != 0 ? view.byteStride : 8;
          unsigned char* base = model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset +
                                accessor.byteOffset;
          for (std::size_t v = 0; v < vertexCount; ++v) std::memcpy(base + v * stride, uvs[v].data(), 8);
          // Mapping the accessor to itself tells later members that it is done and keeps its
          // number.
          replaced[old->second] = old->second;
        } else {
          replaced[old->second] = AddTexcoordAccessor(model, uvs);
          old->second = replaced[old->second];
        }
      }
      continue;
    }

    // Corners of one vertex parted: copies of those vertices carry every attribute, and the
    // primitives become triangle lists over the longer vertex list.
    std::map<int, int> extended;
    // Each accessor is extended once per pool, however many primitives and attributes name it, so
    // shared data stays shared in the output.
    auto extend = [&](int accessor) {
      auto [it, added] = extended.try_emplace(accessor, -1);
      if (added) it->second = ExtendAccessor(model, source, accessor, extra);
      return it->second;
    };
    const int texcoordAccessor = AddTexcoordAccessor(model, uvs);
    for (std::size_t i = 0; i < members.size(); ++i) {
      const auto& record = document.primitives[members[i]];
      tinygltf::Primitive& primitive =
          model.meshes[static_cast<std::size_t>(record.mesh)].primitives[static_cast<std::size_t>(record.primitive)];
      for (auto& [name, accessor] : primitive.attributes) {
        // The old texture set is left out because the new accessor already contains the copies'
        // own UVs.
        if (name != texcoordName) accessor = extend(accessor);
      }
      primitive.attributes[texcoordName] = texcoordAccessor;
      // Morph targets index the same vertices, so they must grow by the same copies to keep
      // matching the attribute count.
      for (auto& targetAttributes : primitive.targets)
        for (auto& [name, accessor] : targetAttributes) accessor = extend(accessor);
      // uvs.size() is the vertex count with the copies included. It decides the index width, so a
      // primitive pushed past 65535 vertices moves to 32-bit indices.
      primitive.indices = AddIndexAccessor(model, corners[i], uvs.size());
      // The corners were recorded triangle by triangle, so a strip or fan can no longer keep its
      // mode.
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
    }
  }

  // Runs after all pools are finished, when the originals have their final accessors. The material
  // is not copied and stays the instance's own.
  for (const auto& instance : document.instances) {
    const auto& record = document.primitives[instance.original];
    const tinygltf::Primitive& original =
        model.meshes[static_cast<std::size_t>(record.mesh)].primitives[static_cast<std::size_t>(record.primitive)];
    tinygltf::Primitive& copy =
        model.meshes[static_cast<std::size_t>(instance.mesh)].primitives[static_cast<std::size_t>(instance.primitive)];
    copy.attributes = original.attributes;
    copy.indices = original.indices;
    copy.mode = original.mode;
    copy.targets = original.targets;
  }

  // Buffers: the binary chunk of a .glb is buffer 0; a .gltf keeps data URIs embedded and writes the
  // rest beside itself.
  const fs::path targetPath(target);
  const fs::path outputFolder = targetPath.parent_path();
  const std::string stem = targetPath.stem().string();
  std::set<std::string> taken;
  // Files the input refers to count as taken, so that writing beside the input does not replace
  // its buffers or images.
  for (const std::string& file : document.externalFiles) taken.insert(Canonical(file));
  std::vector<std::pair<std::size_t, std::string>> sideBuffers;  // buffer, file name
  std::vector<std::vector<unsigned char>> sideData;
  for (std::size_t b = 0; b < model.buffers.size(); ++b) {
    tinygltf::Buffer& buffer = model.buffers[b];
    if (binary) {
      if (b == 0) buffer.uri.clear();
      continue;
    }
    // Embedded data stays in the document; the other buffers get a file of their own below.
    if (IsDataUri(buffer.uri)) continue;
    std::string name;
    // Tries model.bin, then model_1.bin, model_2.bin and so on for a target model.gltf. The
    // insertion both tests a name and reserves it, so two buffers cannot get the same one.
    for (int n = 0;; ++n) {
      name = stem + (n == 0 ? std::string() : "_" + std::to_string(n)) + ".bin";
      const std::string canonical = Canonical((outputFolder / name).string());
      if (taken.insert(canonical).second) break;
    }
    sideBuffers.push_back({b, name});
    // The bytes are taken out of the model so that the writer does not store them too; the name
    // and length are put back into the JSON afterwards.
    sideData.push_back(std::move(buffer.data));
    buffer.data.clear();
  }
  // Relative image paths, seen from the output's folder.
  const std::string inputFolder = fs::path(document.path).parent_path().string();
  const std::string fromFolder = Canonical(outputFolder.empty() ? std::string(".") : outputFolder.string());
  for (tinygltf::Image& image : model.images) {
    if (!IsRelativeFileUri(image.uri)) continue;
    // With the input in /a/in and the output in /a/out, the image tex.png becomes ../in/tex.png.
    // The images themselves are not copied.
    const fs::path relative =
        fs::path(Canonical(ResolveUri(inputFolder.empty() ? "." : inputFolder, image.uri))).lexically_relative(fromFolder);
    // The result is empty when no relative path leads from one place to the other; the URI then
    // stays as it was.
    if (!relative.empty()) image.uri = UrlEncodePath(relative.generic_string());
  }

  std::ostringstream stream;
  tinygltf::TinyGLTF writer;
  SetUpParser(writer);
  bool written = false;
  try {
    written = writer.WriteGltfSceneToStream(&model, stream, /*prettyPrint=*/true, binary);
  } catch (const std::exception& e) {
    SetError(error, target + ": the document cannot be written (" + std::string(e.what()) + ")");
    return false;
  }
  if (!written) {
    SetError(error, target + ": the document cannot be written");
    return false;
  }
  std::string contents = std::move(stream).str();
  if (!sideBuffers.empty()) {
    // Parsing without exceptions gives a discarded value on bad text, which is tested next. The
    // ordered type keeps the keys in the order the writer chose.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(contents, nullptr, false);
    if (json.is_discarded() || !json.contains("buffers")) {
      SetError(error, target + ": the document cannot be written");
      return false;
    }
    for (std::size_t i = 0; i < sideBuffers.size(); ++i) {
      // Buffers keep their positions in the written list, so the index noted earlier finds the
      // right entry.
      auto& entry = json["buffers"][sideBuffers[i].first];
      entry["uri"] = UrlEncodePath(sideBuffers[i].second);
      entry["byteLength"] = sideData[i].size();
    }
    contents = json.dump(2) + "\n";
  }
  files.clear();
  // The document itself comes first under an empty name; the side files follow with the names its
  // buffers point to.
  files.push_back({"", std::move(contents)});
  for (std::size_t i = 0; i < sideBuffers.size(); ++i)
    files.push_back({sideBuffers[i].second, std::string(sideData[i].begin(), sideData[i].end())});
  return true;
}

}  // namespace cli
