/*
 * Reads PLY data into a document that keeps every element and property, builds the polygon mesh
 * from it, and writes the document back with new texture coordinates. ReadPly loads the bytes for
 * ParsePly, which reads the header, then the records through BodyReader, finds the vertex, face
 * and UV properties and has BuildMesh make the polygons. PlyDocumentOf makes an equal document for
 * a mesh from elsewhere. What ties reading to writing is polygonFace and polygonCorner: they run
 * parallel to the mesh's polygons and tell WritePly which face corner each UV record belongs to.
 */
#include "apps/cli/plyio.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string_view>
#include <unordered_map>

#include "apps/cli/positionkey.h"

namespace cli {
namespace {

// A double holds every value of each of these types exactly, 32-bit integers included, which is
// why Property can keep its values as doubles whatever the file's type is.
enum class PlyType { kInt8, kUint8, kInt16, kUint16, kInt32, kUint32, kFloat32, kFloat64 };
enum class PlyFormat { kAscii, kBinaryLittle, kBinaryBig };

}  // namespace

// The document is independent of the joined points of the mesh: its vertices and face indices stay
// in the file's own numbering, and properties with no meaning here are held as well, so they can
// be written back.
struct PlyDocument {
  struct Property {
    std::string name;
    PlyType type = PlyType::kFloat32;
    bool list = false;
    PlyType countType = PlyType::kUint8;
    std::vector<double> values;          // scalars: one per record; lists: all entries in order
    // Holds one entry more than there are records, starting with 0: lists of 3 and 4 entries give
    // {0, 3, 7}. Code that appends a list record must push its end here too.
    std::vector<std::uint64_t> offsets;  // lists: record r's entries are [offsets[r], offsets[r + 1])
  };
  struct Element {
    std::string name;
    // Kept apart from the vectors, and the writer loops by it, so whoever adds or removes records
    // has to change it along with the values of every property.
    std::size_t count = 0;
    std::vector<Property> properties;
    std::vector<std::string> commentsBefore;  // header comment and obj_info lines just before it
  };
  PlyFormat format = PlyFormat::kBinaryLittle;
  std::vector<Element> elements;
  std::vector<std::string> commentsAtEnd;
  // Elements and properties are referred to by index, with -1 for none, so the references remain
  // right when the document is copied or its vectors grow.
  int vertexElement = -1;
  int faceElement = -1;
  int indexProperty = -1;  // the face element's vertex index list
  // Says where WritePly puts the UVs: in two scalar vertex properties, in one list per face, or,
  // for kNone, in new vertex properties it adds itself.
  enum class UvPlace { kNone, kVertex, kFace } uvPlace = UvPlace::kNone;
  int uProperty = -1, vProperty = -1;  // vertex UV properties, or the face texcoord list in uProperty
  // Per polygon: the face it came from and, per corner a, b, c, d, the corner of that face.
  std::vector<Int32> polygonFace;
  // A pentagon gives {0, 1, 2, 3} and {0, 3, 4, 4}. The last two being equal marks a piece with
  // three corners, and WritePly relies on that instead of the mesh's cornerCounts.
  std::vector<std::array<std::uint8_t, 4>> polygonCorner;
};

namespace {

// 4 x polygon + side must fit an Int32.
constexpr std::size_t kMaxPolygons = static_cast<std::size_t>(std::numeric_limits<Int32>::max() / 4);
// Records of one element; larger counts are refused before anything is allocated.
constexpr std::size_t kMaxRecords = std::size_t{1} << 30;

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

struct TypeName {
  const char* name;
  PlyType type;
};
// The order matters: TypeText returns the first name found for a type, so the classic name has to
// precede its sized alias. A property read as int32 is therefore written back as int.
constexpr TypeName kTypeNames[] = {
    {"char", PlyType::kInt8},     {"int8", PlyType::kInt8},       {"uchar", PlyType::kUint8},   {"uint8", PlyType::kUint8},
    {"short", PlyType::kInt16},   {"int16", PlyType::kInt16},     {"ushort", PlyType::kUint16}, {"uint16", PlyType::kUint16},
    {"int", PlyType::kInt32},     {"int32", PlyType::kInt32},     {"uint", PlyType::kUint32},   {"uint32", PlyType::kUint32},
    {"float", PlyType::kFloat32}, {"float32", PlyType::kFloat32}, {"double", PlyType::kFloat64}, {"float64", PlyType::kFloat64},
};

// The match is exact, including case, and type is left alone when the name is unknown.
bool ParseType(std::string_view name, PlyType& type) {
  for (const TypeName& t : kTypeNames) {
    if (name == t.name) {
      type = t.type;
      return true;
    }
  }
  return false;
}

const char* TypeText(PlyType type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return t.name;  // the first, classic name
  return "float";
}

// The number of bytes a value takes in a binary body; the reader and the writer both step by it,
// so they have to agree on it.
std::size_t TypeSize(PlyType type) {
  switch (type) {
    case PlyType::kInt8:
    case PlyType::kUint8: return 1;
    case PlyType::kInt16:
    case PlyType::kUint16: return 2;
    case PlyType::kInt32:
    case PlyType::kUint32:
    case PlyType::kFloat32: return 4;
    case PlyType::kFloat64: return 8;
  }
  return 4;
}

bool IsInteger(PlyType type) {
  return type != PlyType::kFloat32 && type != PlyType::kFloat64;
}

// The range an integer type holds.
bool FitsType(double value, PlyType type) {
  // Checks the range only; a fraction has to be caught separately, as Token does. Floating-point
  // types accept any value here, so an index list of such a type is never widened by WritePly.
  switch (type) {
    case PlyType::kInt8: return value >= -128 && value <= 127;
    case PlyType::kUint8: return value >= 0 && value <= 255;
    case PlyType::kInt16: return value >= -32768 && value <= 32767;
    case PlyType::kUint16: return value >= 0 && value <= 65535;
    case PlyType::kInt32: return value >= -2147483648.0 && value <= 2147483647.0;
    case PlyType::kUint32: return value >= 0 && value <= 4294967295.0;
    default: return true;
  }
}

// The words are views into line's memory and must not outlive it. A run of blanks counts as one
// separator, and a blank line gives no words.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string* error) {
  std::error_code ec;
  // Asked before opening, because on some systems a folder opens like a file and fails only when
  // it is read.
  if (std::filesystem::is_directory(path, ec)) {
    SetError(error, path + ": is a folder, not a PLY file");
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, path + ": cannot open (" + std::string(std::strerror(errno)) + ")");
    return false;
  }
  std::ostringstream buffer;
  buffer << in.rdbuf();
  // Checks the input stream, not the buffer: inserting an empty file sets the fail bit of the
  // buffer only. Such a file goes on as empty bytes and is refused by ParsePly for having no
  // end_header line.
  if (in.bad()) {
    SetError(error, path + ": read failed");
    return false;
  }
  bytes = std::move(buffer).str();
  return true;
}

// Reads records after the header.
class BodyReader {
 public:
  // Keeps a view, so the bytes must outlive the reader. firstLine is the file's line number where
  // the body starts, so that messages count from the top of the file.
  BodyReader(std::string_view body, PlyFormat format, std::size_t firstLine)
      : body_(body), format_(format), line_(firstLine) {}

  // One value of type; false at the end of the data or for a token that is no number.
  bool Value(PlyType type, double& value, std::string& problem) {
    if (format_ == PlyFormat::kAscii) return Token(type, value, problem);
    const std::size_t size = TypeSize(type);
    // pos_ never passes the end, so this subtraction cannot wrap around, and a value cut short by
    // the end of the data is refused before any byte is copied.
    if (body_.size() - pos_ < size) {
      problem = "the file ends inside it";
      return false;
    }
    unsigned char bytes[8];
    std::memcpy(bytes, body_.data() + pos_, size);
    pos_ += size;
    // True when the file's byte order differs from the machine's. On a little-endian machine a
    // big-endian file gives true == true and is reversed, a little-endian file gives false == true
    // and is left; on a big-endian machine it is the other way round.
    if ((format_ == PlyFormat::kBinaryBig) == (std::endian::native == std::endian::little)) std::reverse(bytes, bytes + size);
    switch (type) {
      case PlyType::kInt8: value = static_cast<std::int8_t>(bytes[0]); break;
      case PlyType::kUint8: value = bytes[0]; break;
      // The bytes are copied into a variable of the exact type, which gives the sign its meaning
      // and avoids reading through a misaligned pointer.
      case PlyType::kInt16: { std::int16_t v; std::memcpy(&v, bytes, 2); value = v; break; }
      case PlyType::kUint16: { std::uint16_t v; std::memcpy(&v, bytes, 2); value = v; break; }
      case PlyType::kInt32: { std::int32_t v; std::memcpy(&v, bytes, 4); value = v; break; }
      case PlyType::kUint32: { std::uint32_t v; std::memcpy(&v, bytes, 4); value = v; break; }
      case PlyType::kFloat32: { float v; std::memcpy(&v, bytes, 4); value = v; break; }
      case PlyType::kFloat64: { std::memcpy(&value, bytes, 8); break; }
    }
    return true;
  }
  // ASCII: up to the next value, so that Line is the line a record starts on.
  void SkipSpace() {
    // In a binary body a byte equal to a space or line break is data, so nothing may be skipped
    // there.
    if (format_ != PlyFormat::kAscii) return;
    while (pos_ < body_.size() && (body_[pos_] == ' ' || body_[pos_] == '\t' || body_[pos_] == '\r' || body_[pos_] == '\n')) {
      if (body_[pos_] == '\n') ++line_;
      ++pos_;
    }
  }
  std::size_t Line() const { return line_; }

 private:
  bool Token(PlyType type, double& value, std::string& problem) {
    // Records are usually one a line, but a line break is only white space between values.
    while (pos_ < body_.size() && (body_[pos_] == ' ' || body_[pos_] == '\t' || body_[pos_] == '\r' || body_[pos_] == '\n')) {
      if (body_[pos_] == '\n') ++line_;
      ++pos_;
    }
    if (pos_ >= body_.size()) {
      problem = "the file ends inside it";
      return false;
    }
    const std::size_t start = pos_;
    while (pos_ < body_.size() && body_[pos_] != ' ' && body_[pos_] != '\t' && body_[pos_] != '\r' && body_[pos_] != '\n')
      ++pos_;
    const char* begin = body_.data() + start;
    const char* end = body_.data() + pos_;
    // from_chars does not take a leading plus sign. A lone "+" leaves an empty range, which it
    // reports as invalid.
    if (*begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so "1.5x" parses as 1.5 with ptr
    // short of the end and is refused here.
    if (ptr != end || ec == std::errc::invalid_argument) {
      problem = "'" + std::string(body_.substr(start, pos_ - start)) + "' is not a number";
      return false;
    }
    // Kept as the type holds it, so what is checked is what is written back.
    if (type == PlyType::kFloat32) value = static_cast<float>(value);
    // For an integer type "3.0" passes, while "3.5" fails the floor test and "300" fails the range
    // of a uchar. The words nan and inf parse as numbers but fail here too: nan differs from
    // itself and inf is outside every range.
    if (IsInteger(type) && (value != std::floor(value) || !FitsType(value, type))) {
      problem = "'" + std::string(body_.substr(start, pos_ - start)) + "' is not a " + TypeText(type);
      return false;
    }
    return true;
  }

  std::string_view body_;
  PlyFormat format_;
  std::size_t pos_ = 0;
  std::size_t line_;
};

// Names are tried in the order given, so an earlier name wins even when the file lists a later one
// first. A property of the right name but the wrong kind, list or scalar, does not count. Returns
// -1 when nothing fits.
int FindProperty(const PlyDocument::Element& element, std::initializer_list<const char*> names, bool list) {
  for (const char* name : names) {
    for (std::size_t i = 0; i < element.properties.size(); ++i)
      if (element.properties[i].name == name && element.properties[i].list == list) return static_cast<int>(i);
  }
  return -1;
}


// The faces as polygons, fanned as OBJ faces are, with points joined by position.
bool BuildMesh(const std::string& path, PlyDocument& document, ObjMesh& mesh, std::string* error) {
  // ParsePly has already made sure that both elements, the x, y and z scalars and the index list
  // exist; without those checks the casts below would turn -1 into a huge index.
  PlyDocument::Element& vertices = document.elements[static_cast<std::size_t>(document.vertexElement)];
  const PlyDocument::Element& faces = document.elements[static_cast<std::size_t>(document.faceElement)];
  const PlyDocument::Property& x = vertices.properties[static_cast<std::size_t>(FindProperty(vertices, {"x"}, false))];
  const PlyDocument::Property& y = vertices.properties[static_cast<std::size_t>(FindProperty(vertices, {"y"}, false))];
  const PlyDocument::Property& z = vertices.properties[static_cast<std::size_t>(FindProperty(vertices, {"z"}, false))];
  // Per file vertex: the mesh point it became. Faces go through this map for their points, while
  // texture coordinates keep using the file's vertex number.
  std::vector<Int32> pointOf(vertices.count);
  // Files that store one UV per vertex repeat a vertex along every seam. Joining by position lets
  // the faces on both sides share an edge again: a cube stored with 24 vertices, three per corner,
  // comes down to 8 points.
  std::unordered_map<PositionKey, Int32, PositionKeyHash> joined;
  for (std::size_t v = 0; v < vertices.count; ++v) {
    const host::Vector p{x.values[v], y.values[v], z.values[v]};
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
      SetError(error, path + ": vertex " + std::to_string(v) + " is not finite");
      return false;
    }
    const PositionKey key = KeyOf(p);
    auto [it, added] = joined.try_emplace(key, static_cast<Int32>(mesh.points.size()));
    if (added) mesh.points.push_back(p);
    pointOf[v] = it->second;
  }

  const PlyDocument::Property& indices = faces.properties[static_cast<std::size_t>(document.indexProperty)];
  const bool faceUvs = document.uvPlace == PlyDocument::UvPlace::kFace;
  const PlyDocument::Property* texcoord = faceUvs ? &faces.properties[static_cast<std::size_t>(document.uProperty)] : nullptr;
  if (document.uvPlace == PlyDocument::UvPlace::kVertex) {
    const auto& u = vertices.properties[static_cast<std::size_t>(document.uProperty)].values;
    const auto& v = vertices.properties[static_cast<std::size_t>(document.vProperty)].values;
    // One entry per file vertex, joined or not, so that a vertex number is also its texcoord
    // index.
    for (std::size_t i = 0; i < vertices.count; ++i) mesh.texcoords.push_back({u[i], v[i]});
  }
  for (std::size_t f = 0; f < faces.count; ++f) {
    const std::uint64_t begin = indices.offsets[f];
    // The difference of two offsets is the length of the face's list. The cap keeps the conversion
    // to int in range and lies above the 65536 entries ParsePly allows.
    const auto corners = static_cast<int>(std::min<std::uint64_t>(indices.offsets[f + 1] - begin, 1 << 20));
    const std::string where = path + ": face " + std::to_string(f) + ": ";
    if (corners < 3) {
      SetError(error, where + std::to_string(corners) + " corners; a face needs at least 3");
      return false;
    }
    for (int k = 0; k < corners; ++k) {
      const double index = indices.values[begin + static_cast<std::uint64_t>(k)];
      // The polygon loop below uses these values to index pointOf directly, so one that is
      // negative or too large has to be refused before it.
      if (index < 0 || index >= static_cast<double>(vertices.count)) {
        SetError(error, where + "vertex index " + std::to_string(static_cast<long long>(index)) + " is outside the " +
                            std::to_string(vertices.count) + " vertices");
        return false;
      }
    }
    Int32 texcoordBase = -1;
    if (texcoord != nullptr) {
      const std::uint64_t count = texcoord->offsets[f + 1] - texcoord->offsets[f];
      // A face list holds u and v in turn, so a quad needs 8 numbers. A list of another length
      // does not fail the read: texcoordBase stays -1 and the face's corners get no texture
      // coordinates.
      if (count == 2 * static_cast<std::uint64_t>(corners)) {
        texcoordBase = static_cast<Int32>(mesh.texcoords.size());
        for (int k = 0; k < corners; ++k) {
          const std::uint64_t at = texcoord->offsets[f] + 2 * static_cast<std::uint64_t>(k);
          mesh.texcoords.push_back({texcoord->values[at], texcoord->values[at + 1]});
        }
      }
    }
    // Each piece uses corner 0, the last corner of the piece before and up to two new ones. With 5
    // corners, first = 1 gives the quad 0, 1, 2, 3 and first = 3 the triangle 0, 3, 4; with 6, the
    // second piece is the quad 0, 3, 4, 5.
    for (int first = 1; first + 1 < corners; first += 2) {
      const int count = first + 2 < corners ? 4 : 3;
      if (mesh.polygons.size() >= kMaxPolygons) {
        SetError(error, path + ": too many polygons");
        return false;
      }
      // Positions within the face's list, not vertex numbers. A triangle repeats its third corner,
      // which is the host's mark for one.
      const int picks[4] = {0, first, first + 1, count == 4 ? first + 2 : first + 1};
      host::Polygon polygon;
      std::array<Int32, 4> vt{-1, -1, -1, -1};
      std::array<std::uint8_t, 4> corner{};
      for (int k = 0; k < 4; ++k) {
        const auto vertex = static_cast<std::size_t>(indices.values[begin + static_cast<std::uint64_t>(picks[k])]);
        polygon[k] = pointOf[vertex];
        corner[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(std::min(picks[k], 255));
        // Uses the file vertex rather than the joined point, so two corners that meet in one point
        // can still have different UVs across a seam.
        if (document.uvPlace == PlyDocument::UvPlace::kVertex) vt[static_cast<std::size_t>(k)] = static_cast<Int32>(vertex);
        if (texcoordBase >= 0) vt[static_cast<std::size_t>(k)] = texcoordBase + picks[k];
      }
      mesh.polygons.push_back(polygon);
      mesh.cornerCounts.push_back(count);
      mesh.sourceFaces.push_back(static_cast<Int32>(f));
      mesh.texcoordIndices.push_back(vt);
      mesh.normalIndices.push_back({-1, -1, -1, -1});
      mesh.groups.push_back(0);
      mesh.materials.push_back(-1);
      // Pushed together with the mesh's polygon, one entry each, so the three lists stay in step;
      // WritePly expects its UV records in this same order.
      document.polygonFace.push_back(static_cast<Int32>(f));
      document.polygonCorner.push_back(corner);
    }
  }
  mesh.groupNames = {""};
  mesh.faceCount = static_cast<Int32>(faces.count);
  return true;
}

}  // namespace

bool ReadPly(const std::string& path, PlyMesh& out, std::string* error) {
  std::string bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  return ParsePly(bytes, path, out, error);
}

// Everything is built in local objects and moved to out at the very end, so a failure at any step
// leaves out as it was.
bool ParsePly(std::string_view bytes, const std::string& path, PlyMesh& out, std::string* error) {
  auto document = std::make_shared<PlyDocument>();
  std::size_t pos = 0;
  std::size_t line = 0;
  bool formatSeen = false;
  bool ended = false;
  std::vector<std::string> comments;
  // Always returns false, so a header error can be reported and returned in one statement. It
  // captures line by reference and thus names the line being parsed.
  auto fail = [&](const std::string& problem) {
    SetError(error, path + ":" + std::to_string(line) + ": " + problem);
    return false;
  };
  while (pos < bytes.size()) {
    std::size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    std::string_view text(bytes.data() + pos, end - pos);
    // After a last line without a line break this is one past the end of bytes, which is why the
    // body's start is limited to bytes.size() before substr, which throws beyond it.
    pos = end + 1;
    ++line;
    // Headers with Windows line ends are accepted; without this the first line would read "ply"
    // plus a carriage return and be refused.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (line == 1) {
      if (text != "ply") {
        SetError(error, path + ": not a PLY file (it does not start with 'ply')");
        return false;
      }
      continue;
    }
    const std::vector<std::string_view> words = Words(text);
    if (words.empty()) continue;
    if (words[0] == "comment" || words[0] == "obj_info") {
      // The whole line is kept, keyword included, and waits for the next element line. A comment
      // among the vertex properties is therefore written back just before the element that
      // follows, or before end_header when there is none.
      comments.emplace_back(text);
    } else if (words[0] == "format") {
      if (words.size() != 3) return fail("malformed format line");
      if (words[1] == "ascii") document->format = PlyFormat::kAscii;
      else if (words[1] == "binary_little_endian") document->format = PlyFormat::kBinaryLittle;
      else if (words[1] == "binary_big_endian") document->format = PlyFormat::kBinaryBig;
      else return fail("unknown format '" + std::string(words[1]) + "'");
      if (words[2] != "1.0") return fail("PLY version " + std::string(words[2]) + "; only 1.0 is read");
      formatSeen = true;
    } else if (words[0] == "element") {
      std::uint64_t count = 0;
      // Comparing the end pointer refuses a count such as "12x" or "-3", where parsing stops
      // before the end of the word.
      if (words.size() != 3 || std::from_chars(words[2].data(), words[2].data() + words[2].size(), count).ptr !=
                                   words[2].data() + words[2].size())
        return fail("malformed element line");
      if (count > kMaxRecords) return fail("element " + std::string(words[1]) + " has more records than this reader takes");
      PlyDocument::Element element;
      element.name = std::string(words[1]);
      element.count = static_cast<std::size_t>(count);
      element.commentsBefore = std::move(comments);
      // A moved-from vector may hold anything, so it is emptied explicitly before it collects the
      // comments of the next element.
      comments.clear();
      document->elements.push_back(std::move(element));
    } else if (words[0] == "property") {
      if (document->elements.empty()) return fail("a property before any element");
      PlyDocument::Property property;
      if (words.size() == 5 && words[1] == "list") {
        property.list = true;
        // The count decides how many entries are read, so its type must be an integer one; the
        // entries may be of any type.
        if (!ParseType(words[2], property.countType) || !IsInteger(property.countType) ||
            !ParseType(words[3], property.type))
          return fail("unknown list types '" + std::string(words[2]) + " " + std::string(words[3]) + "'");
        property.name = std::string(words[4]);
      } else if (words.size() == 3) {
        if (!ParseType(words[1], property.type)) return fail("unknown type '" + std::string(words[1]) + "'");
        property.name = std::string(words[2]);
      } else {
        return fail("malformed property line");
      }
      // Properties belong to the latest element line, and their order here is the order in which
      // the values of a record are read and written.
      document->elements.back().properties.push_back(std::move(property));
    } else if (words[0] == "end_header") {
      ended = true;
      break;
    } else if (formatSeen) {
      // Some writers leave a bare line of text in the header; it is kept as a comment.
      comments.push_back("comment " + std::string(text));
    } else {
      // Free text is tolerated only after the format line; before it, an unknown word ends the
      // read.
      return fail("unknown header line '" + std::string(words[0]) + "'");
    }
  }
  if (!ended) {
    SetError(error, path + ": the header has no end_header line");
    return false;
  }
  if (!formatSeen) {
    SetError(error, path + ": the header has no format line");
    return false;
  }
  document->commentsAtEnd = std::move(comments);
  // Records without properties take no bytes to read but a line each to write back: a header of a
  // few bytes could ask for a billion of them.
  for (const PlyDocument::Element& element : document->elements) {
    if (element.count > 0 && element.properties.empty()) {
      SetError(error, path + ": element " + element.name + " has " + std::to_string(element.count) +
                          " records but no properties");
      return false;
    }
  }

  // The records.
  BodyReader reader(bytes.substr(std::min(pos, bytes.size())), document->format, line + 1);
  for (PlyDocument::Element& element : document->elements) {
    for (PlyDocument::Property& property : element.properties) {
      // The leading 0 makes record 0's range valid. For scalars the reservation is also limited by
      // the size of the input: each value takes at least one byte, so a large count in a tiny file
      // cannot claim memory it could never fill.
      if (property.list) property.offsets.assign(1, 0);
      else property.values.reserve(std::min<std::size_t>(element.count, bytes.size()));
    }
    for (std::size_t r = 0; r < element.count; ++r) {
      std::string problem;
      // Moves to the first value of the record before the line is noted; otherwise an ASCII error
      // would name the line where the previous record ended.
      reader.SkipSpace();
      const std::size_t recordLine = reader.Line();
      // Reads problem by reference when called, so it must be set first, by the reader or by hand.
      // Binary bodies have no lines, so there the message gives only the element and the record
      // number.
      auto recordFail = [&]() {
        const std::string where = document->format == PlyFormat::kAscii ? path + ":" + std::to_string(recordLine) + ": "
                                                                         : path + ": ";
        SetError(error, where + element.name + " " + std::to_string(r) + ": " + problem);
        return false;
      };
      for (PlyDocument::Property& property : element.properties) {
        double value = 0.0;
        if (!property.list) {
          if (!reader.Value(property.type, value, problem)) return recordFail();
          property.values.push_back(value);
          continue;
        }
        double count = 0.0;
        if (!reader.Value(property.countType, count, problem)) return recordFail();
        // A signed count type can give a negative number and a 32-bit one billions, so the length
        // is checked before the loop runs.
        if (count < 0 || count > 65536) {
          problem = "a list of " + std::to_string(static_cast<long long>(count)) + " entries";
          return recordFail();
        }
        for (int i = 0; i < static_cast<int>(count); ++i) {
          if (!reader.Value(property.type, value, problem)) return recordFail();
          property.values.push_back(value);
        }
        // Pushed for an empty list too, since record r + 1 takes its start from here.
        property.offsets.push_back(property.values.size());
      }
    }
  }

  for (std::size_t e = 0; e < document->elements.size(); ++e) {
    const PlyDocument::Element& element = document->elements[e];
    // The first element of each name is the one used. Others, of the same name or unknown, stay in
    // the document and are written back as they are.
    if (element.name == "vertex" && document->vertexElement < 0) document->vertexElement = static_cast<int>(e);
    if (element.name == "face" && document->faceElement < 0) document->faceElement = static_cast<int>(e);
  }
  if (document->vertexElement < 0) {
    SetError(error, path + ": no vertex element");
    return false;
  }
  const PlyDocument::Element& vertices = document->elements[static_cast<std::size_t>(document->vertexElement)];
  if (FindProperty(vertices, {"x"}, false) < 0 || FindProperty(vertices, {"y"}, false) < 0 ||
      FindProperty(vertices, {"z"}, false) < 0) {
    SetError(error, path + ": the vertex element has no x, y and z");
    return false;
  }
  if (vertices.count > static_cast<std::size_t>(std::numeric_limits<Int32>::max())) {
    SetError(error, path + ": too many vertices");
    return false;
  }
  if (document->faceElement < 0 || document->elements[static_cast<std::size_t>(document->faceElement)].count == 0) {
    SetError(error, path + ": no faces; the mesh is empty");
    return false;
  }
  const PlyDocument::Element& faces = document->elements[static_cast<std::size_t>(document->faceElement)];
  // Searched as a list only. Both spellings are in common use, and the position found lets the
  // writer change the indices under the file's own name.
  document->indexProperty = FindProperty(faces, {"vertex_indices", "vertex_index"}, true);
  if (document->indexProperty < 0) {
    SetError(error, path + ": the face element has no vertex_indices list");
    return false;
  }
  const std::pair<const char*, const char*> vertexUvs[] = {{"s", "t"}, {"u", "v"}, {"texture_u", "texture_v"}};
  // Both halves of a pair must be present: a vertex with s but no t, and with u and v, uses u and
  // v. The first complete pair wins.
  for (const auto& [u, v] : vertexUvs) {
    const int ui = FindProperty(vertices, {u}, false);
    const int vi = FindProperty(vertices, {v}, false);
    if (ui >= 0 && vi >= 0) {
      document->uvPlace = PlyDocument::UvPlace::kVertex;
      document->uProperty = ui;
      document->vProperty = vi;
      break;
    }
  }
  // A list per face is looked for only when the vertices have no UVs, so uvPlace names a single
  // place even in a file with both.
  if (document->uvPlace == PlyDocument::UvPlace::kNone) {
    const int list = FindProperty(faces, {"texcoord", "texcoords"}, true);
    if (list >= 0) {
      document->uvPlace = PlyDocument::UvPlace::kFace;
      document->uProperty = list;
    }
  }

  // BuildMesh also fills the document's polygon maps, so the mesh and the document belong together
  // and are handed over as a pair.
  ObjMesh mesh;
  if (!BuildMesh(path, *document, mesh, error)) return false;
  out.mesh = std::move(mesh);
  out.document = std::move(document);
  return true;
}

// Gives a mesh that did not come from a PLY file a document WritePly can take. The mesh's own
// texcoords are not carried over: uvPlace stays kNone, so the writer adds the UV properties.
std::shared_ptr<const PlyDocument> PlyDocumentOf(const ObjMesh& mesh) {
  auto document = std::make_shared<PlyDocument>();
  document->format = PlyFormat::kBinaryLittle;
  PlyDocument::Element vertices{"vertex", mesh.points.size(), {}, {"comment written by plenvora"}};
  for (const char* name : {"x", "y", "z"}) {
    PlyDocument::Property property;
    property.name = name;
    // Coordinates are doubles in the mesh, so this type keeps them without rounding.
    property.type = PlyType::kFloat64;
    vertices.properties.push_back(std::move(property));
  }
  for (const host::Vector& p : mesh.points) {
    vertices.properties[0].values.push_back(p.x);
    vertices.properties[1].values.push_back(p.y);
    vertices.properties[2].values.push_back(p.z);
  }
  // This count is only a start: pieces of one face are joined below, and the real number is set
  // after the loop.
  PlyDocument::Element faces{"face", mesh.polygons.size(), {}, {}};
  PlyDocument::Property indices;
  indices.name = "vertex_indices";
  indices.list = true;
  indices.countType = PlyType::kUint8;
  indices.type = PlyType::kInt32;
  indices.offsets.push_back(0);
  std::size_t faceCount = 0;
  std::size_t faceStart = 0;  // where the last face's corners begin in indices.values
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    // The recorded corner count is preferred because IsTriangle only sees c == d: a four-corner
    // face that repeats its last point would otherwise lose a corner.
    const bool triangle = mesh.cornerCounts.empty() ? mesh.polygons[p].IsTriangle() : mesh.cornerCounts[p] == 3;
    const int corners = triangle ? 3 : 4;
    // The pieces of a face of more than four corners become that face again: a later piece starts
    // at the face's first corner and the previous piece's last (the fan rule of meshio.h).
    const std::size_t length = indices.values.size() - faceStart;
    // A count of faces above 0 means p is at least 1, so looking at p - 1 is in range. Equal
    // source faces alone are not enough: the points must also fit the fan. The limit of 255 is
    // what the uint8 list count and the uint8 corner numbers can hold.
    const bool continues = faceCount > 0 && mesh.sourceFaces.size() == mesh.polygons.size() &&
                           mesh.sourceFaces[p] == mesh.sourceFaces[p - 1] &&
                           mesh.polygons[p][0] == indices.values[faceStart] &&
                           mesh.polygons[p][1] == indices.values.back() && length + corners - 2 <= 255;
    if (continues) {
      // For a hexagon the first piece has stored 4 corners, so last is 3. The second piece, a
      // quad, adds only its corners 2 and 3 and is mapped to {0, 3, 4, 5}; a triangle there would
      // be mapped to {0, 3, 4, 4}.
      const auto last = static_cast<std::uint8_t>(length - 1);
      for (int k = 2; k < corners; ++k) indices.values.push_back(mesh.polygons[p][k]);
      // Moves the end of the last face instead of pushing a new one, so the list grows while the
      // number of faces stays the same.
      indices.offsets.back() = indices.values.size();
      document->polygonFace.push_back(static_cast<Int32>(faceCount - 1));
      document->polygonCorner.push_back({0, last, static_cast<std::uint8_t>(last + 1),
                                         static_cast<std::uint8_t>(triangle ? last + 1 : last + 2)});
      continue;
    }
    faceStart = indices.values.size();
    for (int k = 0; k < corners; ++k) indices.values.push_back(mesh.polygons[p][k]);
    indices.offsets.push_back(indices.values.size());
    document->polygonFace.push_back(static_cast<Int32>(faceCount++));
    document->polygonCorner.push_back({0, 1, 2, static_cast<std::uint8_t>(triangle ? 2 : 3)});
  }
  faces.count = faceCount;
  faces.properties.push_back(std::move(indices));
  document->elements = {std::move(vertices), std::move(faces)};
  // These positions follow from the order of the two elements in the assignment above and from the
  // index list being the faces' only property; change them together.
  document->vertexElement = 0;
  document->faceElement = 1;
  document->indexProperty = 0;
  return document;
}

namespace {

// to_chars gives the shortest text that reads back as the same value. Going through float matters:
// 0.1 stored as a float prints as 0.1, while its value as a double would print some seventeen
// digits. The longest such text is well below the buffer's size.
void AppendAscii(std::string& out, double value, PlyType type) {
  char buffer[40];
  std::to_chars_result result{};
  if (type == PlyType::kFloat32) result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(value));
  else if (type == PlyType::kFloat64) result = std::to_chars(buffer, buffer + sizeof buffer, value);
  else result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(value));
  out.append(buffer, result.ptr);
}

// The counterpart of BodyReader::Value. The value must already lie in the range of type, since
// converting an out-of-range double to an integer is undefined; this is why WritePly tests list
// lengths and widens the index type first.
void AppendBinary(std::string& out, double value, PlyType type, bool bigEndian) {
  unsigned char bytes[8];
  const std::size_t size = TypeSize(type);
  switch (type) {
    case PlyType::kInt8: { const auto v = static_cast<std::int8_t>(value); std::memcpy(bytes, &v, 1); break; }
    case PlyType::kUint8: { const auto v = static_cast<std::uint8_t>(value); std::memcpy(bytes, &v, 1); break; }
    case PlyType::kInt16: { const auto v = static_cast<std::int16_t>(value); std::memcpy(bytes, &v, 2); break; }
    case PlyType::kUint16: { const auto v = static_cast<std::uint16_t>(value); std::memcpy(bytes, &v, 2); break; }
    case PlyType::kInt32: { const auto v = static_cast<std::int32_t>(value); std::memcpy(bytes, &v, 4); break; }
    case PlyType::kUint32: { const auto v = static_cast<std::uint32_t>(value); std::memcpy(bytes, &v, 4); break; }
    case PlyType::kFloat32: { const auto v = static_cast<float>(value); std::memcpy(bytes, &v, 4); break; }
    case PlyType::kFloat64: std::memcpy(bytes, &value, 8); break;
  }
  if (bigEndian == (std::endian::native == std::endian::little)) std::reverse(bytes, bytes + size);
  out.append(reinterpret_cast<const char*>(bytes), size);
}

// Names one copy of a vertex: the vertex it comes from and the exact bits of its new UV. Using
// bits gives equality and hashing the same notion of equal, which floating-point comparison would
// not.
struct UvBits {
  std::size_t vertex;
  std::uint64_t u, v;
  bool operator==(const UvBits&) const = default;
};
struct UvBitsHash {
  std::size_t operator()(const UvBits& k) const { return (k.vertex * 0x9e3779b97f4a7c15ULL) ^ (k.u << 1) ^ (k.v * 31); }
};

}  // namespace

// Produces the file's bytes in contents and writes no file; target appears only in messages. uvw
// needs one record per polygon, in the order of polygonFace. contents is assigned last, so it is
// untouched on failure.
bool WritePly(const std::string& target, const PlyDocument& source, std::span<const host::UvwRecord> uvw,
              std::string& contents, std::string* error, Int32* splitFaces) {
  if (uvw.size() != source.polygonFace.size()) {
    SetError(error, target + ": " + std::to_string(uvw.size()) + " UV records for " +
                        std::to_string(source.polygonFace.size()) + " polygons; nothing written");
    return false;
  }
  // Works on a copy, so source can be written again with other UVs. The references below point
  // into this copy and hold because neither its elements nor the properties of its faces grow in
  // number afterwards.
  PlyDocument document = source;
  PlyDocument::Element& vertices = document.elements[static_cast<std::size_t>(document.vertexElement)];
  PlyDocument::Element& faces = document.elements[static_cast<std::size_t>(document.faceElement)];
  PlyDocument::Property& indices = faces.properties[static_cast<std::size_t>(document.indexProperty)];

  // The UV of each face corner (v upwards). A face whose pieces (the polygons it was split into)
  // give one of its corners different UVs cannot carry them: it is written as its pieces, each
  // with the face's other properties.
  std::vector<std::vector<std::size_t>> piecesOf(faces.count);
  for (std::size_t p = 0; p < uvw.size(); ++p) {
    const auto face = static_cast<std::size_t>(source.polygonFace[p]);
    if (face < piecesOf.size()) piecesOf[face].push_back(p);
  }
  // One entry per value of the index list as it will be written: when faces are split, the list is
  // rebuilt from written in the same order. The UV steps below index both with the same position.
  std::vector<std::array<double, 2>> cornerUv;
  // 0 for a corner no polygon gave a UV to; the vertex UV step leaves such corners alone.
  std::vector<char> cornerSet;
  std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> written;  // per face written: its face, its corners
  Int32 split = 0;
  for (std::size_t f = 0; f < faces.count; ++f) {
    const std::size_t n = indices.offsets[f + 1] - indices.offsets[f];
    std::vector<std::array<double, 2>> uv(n, {0.0, 0.0});
    std::vector<char> set(n, 0);
    bool agree = true;
    for (std::size_t p : piecesOf[f]) {
      const int corners = source.polygonCorner[p][2] == source.polygonCorner[p][3] ? 3 : 4;
      for (int k = 0; k < corners; ++k) {
        const double u = uvw[p][k].x;
        // UV records have v downwards and the file has it upwards: 0.25 becomes 0.75.
        const double v = 1.0 - uvw[p][k].y;
        if (!std::isfinite(u) || !std::isfinite(v)) {
          SetError(error, target + ": polygon " + std::to_string(p) + " has a non-finite UV; nothing written");
          return false;
        }
        const std::size_t c = source.polygonCorner[p][static_cast<std::size_t>(k)];
        if (c >= n) continue;
        // Neighbouring pieces share corner 0 and the corner between them. In a pentagon, corners 0
        // and 3 come up twice and are the only ones that can disagree. The comparison is exact, so
        // any difference splits the face.
        if (!set[c]) {
          set[c] = 1;
          uv[c] = {u, v};
        } else if (uv[c][0] != u || uv[c][1] != v) {
          agree = false;
        }
      }
    }
    // A face that no polygon refers to also comes through here and is kept whole, with its corners
    // marked as not set.
    if (agree || piecesOf[f].size() < 2) {
      std::vector<std::uint8_t> all(n);
      for (std::size_t c = 0; c < n; ++c) all[c] = static_cast<std::uint8_t>(std::min<std::size_t>(c, 255));
      written.push_back({f, std::move(all)});
      cornerUv.insert(cornerUv.end(), uv.begin(), uv.end());
      cornerSet.insert(cornerSet.end(), set.begin(), set.end());
      continue;
    }
    // A pentagon whose pieces disagree becomes a quad with corners 0, 1, 2, 3 and a triangle with
    // corners 0, 3, 4, so it adds 7 corner UVs rather than 5.
    ++split;
    for (std::size_t p : piecesOf[f]) {
      const int corners = source.polygonCorner[p][2] == source.polygonCorner[p][3] ? 3 : 4;
      std::vector<std::uint8_t> list;
      for (int k = 0; k < corners; ++k) {
        list.push_back(source.polygonCorner[p][static_cast<std::size_t>(k)]);
        cornerUv.push_back({uvw[p][k].x, 1.0 - uvw[p][k].y});
        cornerSet.push_back(1);
      }
      written.push_back({f, std::move(list)});
    }
  }
  if (split > 0) {
    // Every property of the face element is rebuilt, not just the indices, since each needs one
    // record per face written.
    for (std::size_t i = 0; i < faces.properties.size(); ++i) {
      PlyDocument::Property& property = faces.properties[i];
      // The old values are read while the property is refilled, and a face split into pieces reads
      // its record several times, so a full copy is needed.
      const PlyDocument::Property old = property;
      property.values.clear();
      if (property.list) property.offsets.assign(1, 0);
      for (const auto& [f, corners] : written) {
        if (!property.list) {
          property.values.push_back(old.values[f]);
          continue;
        }
        if (static_cast<int>(i) == document.indexProperty) {
          // Picks the piece's corners out of the face's list: corners 0, 3, 4 of the face 10, 11,
          // 12, 13, 14 give 10, 13, 14.
          for (std::uint8_t c : corners) property.values.push_back(old.values[old.offsets[f] + c]);
        } else {
          // What the entries of another list mean is not known here, so each piece gets the whole
          // list. A texcoord list copied this way is replaced further down.
          for (std::uint64_t k = old.offsets[f]; k < old.offsets[f + 1]; ++k) property.values.push_back(old.values[k]);
        }
        property.offsets.push_back(property.values.size());
      }
    }
    faces.count = written.size();
  }
  if (splitFaces != nullptr) *splitFaces = split;

  if (document.uvPlace == PlyDocument::UvPlace::kFace) {
    PlyDocument::Property& texcoord = faces.properties[static_cast<std::size_t>(document.uProperty)];
    // The old lists are dropped entirely, so each face gets two numbers per corner, including
    // faces whose list had a different length when read. A quad gets 8 entries.
    texcoord.values.clear();
    texcoord.offsets.assign(1, 0);
    for (std::size_t f = 0; f < faces.count; ++f) {
      for (std::uint64_t at = indices.offsets[f]; at < indices.offsets[f + 1]; ++at) {
        texcoord.values.push_back(cornerUv[at][0]);
        texcoord.values.push_back(cornerUv[at][1]);
      }
      texcoord.offsets.push_back(texcoord.values.size());
    }
  } else {
    if (document.uvPlace == PlyDocument::UvPlace::kNone) {
      for (const char* name : {"s", "t"}) {
        PlyDocument::Property property;
        property.name = name;
        property.type = PlyType::kFloat32;
        // Starts every vertex at 0, so vertices that no face uses have a value to write as well.
        property.values.assign(vertices.count, 0.0);
        vertices.properties.push_back(std::move(property));
      }
      document.uProperty = static_cast<int>(vertices.properties.size() - 2);
      document.vProperty = static_cast<int>(vertices.properties.size() - 1);
    }
    // One UV per vertex; corners that part from their vertex's UV get a copy of it.
    const std::size_t fileVertices = vertices.count;
    // Sized for the file's own vertices only. That is enough because the loop visits each index
    // once and reads it before replacing it with the number of a copy.
    std::vector<char> assigned(fileVertices, 0);
    std::vector<std::size_t> copyOf;  // per appended vertex: the vertex it copies
    std::unordered_map<UvBits, std::size_t, UvBitsHash> copies;
    // Taken only after the new properties are in place, since adding to vertices.properties can
    // move its contents and leave these references dangling.
    auto& us = vertices.properties[static_cast<std::size_t>(document.uProperty)].values;
    auto& vs = vertices.properties[static_cast<std::size_t>(document.vProperty)].values;
    const PlyType uvType = vertices.properties[static_cast<std::size_t>(document.uProperty)].type;
    // Compared as they will be stored.
    auto stored = [uvType](double value) { return uvType == PlyType::kFloat32 ? static_cast<double>(static_cast<float>(value)) : value; };
    std::vector<std::pair<std::size_t, std::array<double, 2>>> copyUvs;
    for (std::size_t at = 0; at < indices.values.size(); ++at) {
      if (!cornerSet[at]) continue;
      const auto vertex = static_cast<std::size_t>(indices.values[at]);
      const double u = stored(cornerUv[at][0]);
      const double v = stored(cornerUv[at][1]);
      // The first corner to arrive sets the UV of the vertex itself; later ones that match need
      // nothing. With 100 vertices, corners at vertex 7 with UVs (0, 0), (0.5, 0), (0.5, 0) use
      // vertex 7, a new copy 100, and copy 100 again.
      if (!assigned[vertex]) {
        assigned[vertex] = 1;
        us[vertex] = u;
        vs[vertex] = v;
      } else if (us[vertex] != u || vs[vertex] != v) {
        const UvBits key{vertex, std::bit_cast<std::uint64_t>(u), std::bit_cast<std::uint64_t>(v)};
        // The number offered is the one the next copy will have and is stored only when the key is
        // new; an existing copy keeps its number, so corners with equal UVs share it.
        auto [it, added] = copies.try_emplace(key, fileVertices + copyOf.size());
        if (added) {
          copyOf.push_back(vertex);
          copyUvs.push_back({vertex, {u, v}});
        }
        indices.values[at] = static_cast<double>(it->second);
      }
    }
    // Appended in the order the numbers were given out, so copy c becomes vertex fileVertices + c.
    // Waiting until the corner loop is over keeps us and vs at their size while it runs.
    for (std::size_t c = 0; c < copyOf.size(); ++c) {
      for (std::size_t i = 0; i < vertices.properties.size(); ++i) {
        PlyDocument::Property& property = vertices.properties[i];
        if (static_cast<int>(i) == document.uProperty) {
          property.values.push_back(copyUvs[c].second[0]);
        } else if (static_cast<int>(i) == document.vProperty) {
          property.values.push_back(copyUvs[c].second[1]);
        } else if (property.list) {
          const std::uint64_t begin = property.offsets[copyOf[c]];
          const std::uint64_t end = property.offsets[copyOf[c] + 1];
          for (std::uint64_t k = begin; k < end; ++k) property.values.push_back(property.values[k]);
          property.offsets.push_back(property.values.size());
        } else {
          // Position, colour and the like are taken from the original. As the position is the
          // same, reading the file again joins the copy with its original, and the surface stays
          // connected.
          property.values.push_back(property.values[copyOf[c]]);
        }
      }
    }
    // The highest index is now count - 1. With 250 vertices, a uchar index list and 10 copies it
    // is 259, which a uchar cannot hold, so the list is written as uint.
    vertices.count += copyOf.size();
    // The index type must hold the new vertex numbers.
    if (!copyOf.empty() && !FitsType(static_cast<double>(vertices.count - 1), indices.type)) indices.type = PlyType::kUint32;
  }

  std::string out = "ply\nformat ";
  out += document.format == PlyFormat::kAscii           ? "ascii"
         : document.format == PlyFormat::kBinaryLittle ? "binary_little_endian"
                                                       : "binary_big_endian";
  out += " 1.0\n";
  for (const PlyDocument::Element& element : document.elements) {
    // Each stored comment still begins with its own keyword, so it goes out as it is.
    for (const std::string& comment : element.commentsBefore) out += comment + "\n";
    out += "element " + element.name + " " + std::to_string(element.count) + "\n";
    for (const PlyDocument::Property& property : element.properties) {
      out += "property ";
      if (property.list) out += "list " + std::string(TypeText(property.countType)) + " ";
      out += std::string(TypeText(property.type)) + " " + property.name + "\n";
    }
  }
  for (const std::string& comment : document.commentsAtEnd) out += comment + "\n";
  out += "end_header\n";
  const bool ascii = document.format == PlyFormat::kAscii;
  const bool big = document.format == PlyFormat::kBinaryBig;
  for (const PlyDocument::Element& element : document.elements) {
    for (std::size_t r = 0; r < element.count; ++r) {
      bool first = true;
      for (const PlyDocument::Property& property : element.properties) {
        // ASCII values are separated by one space, with none before the first of a record; binary
        // values follow each other without any gap. List counts go through here too, so they are
        // separated in the same way.
        auto put = [&](double value, PlyType type) {
          if (!ascii) return AppendBinary(out, value, type, big);
          if (!first) out += ' ';
          first = false;
          AppendAscii(out, value, type);
        };
        if (!property.list) {
          put(property.values[r], property.type);
          continue;
        }
        const std::uint64_t begin = property.offsets[r];
        const std::uint64_t end = property.offsets[r + 1];
        // UV lists can outgrow the count type the file declared: a face of 130 corners needs 260
        // entries, more than the 255 a uchar count can state. The write is then refused, because a
        // wrapped count would make the rest of the body unreadable.
        if (!FitsType(static_cast<double>(end - begin), property.countType)) {
          SetError(error, target + ": " + element.name + " " + std::to_string(r) + " has a list longer than its count type holds");
          return false;
        }
        put(static_cast<double>(end - begin), property.countType);
        for (std::uint64_t k = begin; k < end; ++k) put(property.values[k], property.type);
      }
      // One line per ASCII record, which is also what the reader's line numbers in messages count
      // on.
      if (ascii) out += '\n';
    }
  }
  contents = std::move(out);
  return true;
}

}  // namespace cli
