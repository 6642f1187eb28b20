/*
 * Turns a document into a byte image and back, and moves that image to and from disk. The image
 * holds a magic, a version, sections made of kind, 64-bit length and payload, and a closing
 * checksum over all that precedes it. Writer and Reader mirror each other field by field, so a
 * change to one needs the same change in the other. WriteDocumentBytes emits the head section
 * before the object sections, an order ReadDocumentBytes insists on. SaveDocument replaces the
 * target by renaming a finished temporary file.
 */
#include "host/scene/docfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>

#include "host/core/datacontainer.h"
#include "host/core/selection.h"
#include "host/scene/application.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"

namespace host {
namespace {

constexpr std::uint8_t kMagic[8] = {'P', 'L', 'V', 'N', 'D', 'O', 'C', 0};
// 8 magic bytes and a 4-byte version make 12; with the 4-byte trailer, the shortest image let
// through to parsing is 16 bytes.
constexpr size_t kHeaderBytes = sizeof(kMagic) + 4;
constexpr size_t kTrailerBytes = 4;
// The array of 5 is four letters and the terminating null. The first letter goes in the lowest
// byte, so the letters appear in reading order once U32 has written the value.
constexpr UInt32 SectionKind(const char (&name)[5]) {
  return static_cast<UInt32>(static_cast<std::uint8_t>(name[0])) |
         static_cast<UInt32>(static_cast<std::uint8_t>(name[1])) << 8 |
         static_cast<UInt32>(static_cast<std::uint8_t>(name[2])) << 16 |
         static_cast<UInt32>(static_cast<std::uint8_t>(name[3])) << 24;
}
constexpr UInt32 kHeadSection = SectionKind("HEAD");
constexpr UInt32 kObjectSection = SectionKind("OBJE");
// Shared by Writer and Reader, so nesting that can be written can also be read. The outermost
// container is depth 0, which makes depth 64 the last one allowed.
constexpr int kMaxNesting = 64;

// Entry type codes of the file; fixed, whatever the order of DataType.
enum class EntryCode : std::uint8_t { kBool = 1, kInt32, kInt64, kFloat, kString, kVector, kPointer, kContainer };

UInt32 Checksum(const std::uint8_t* data, size_t size) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (size > 0) {
    // zlib takes the length as a uInt, so a larger buffer is fed in pieces, with the running value
    // carried from one to the next.
    const auto chunk = static_cast<uInt>(std::min<size_t>(size, std::numeric_limits<uInt>::max()));
    crc = crc32(crc, data, chunk);
    data += chunk;
    size -= chunk;
  }
  return static_cast<UInt32>(crc);
}

class Writer {
 public:
  // Keeps a reference and appends to the caller's vector, which must outlive the Writer.
  explicit Writer(std::vector<std::uint8_t>& out) : out_(out) {}

  void U8(std::uint8_t v) { out_.push_back(v); }
  void U32(UInt32 v) {
    // Lowest byte first whatever the machine's own order: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void U64(UInt64 v) {
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  }
  void I32(Int32 v) { U32(static_cast<UInt32>(v)); }
  // The bit pattern is stored, not a text or rounded form, so the value comes back exactly.
  void F64(Float v) { U64(std::bit_cast<UInt64>(v)); }
  void Vec(const Vector& v) {
    F64(v.x);
    F64(v.y);
    F64(v.z);
  }
  void Count(size_t n) { U32(static_cast<UInt32>(n)); }
  void String(const std::string& s) {
    Count(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

  // Opens a section; CloseSection writes its length.
  size_t OpenSection(UInt32 kind) {
    U32(kind);
    // The position of the length field, which CloseSection needs to fill in the zero written here.
    size_t at = out_.size();
    U64(0);
    return at;
  }
  void CloseSection(size_t at) {
    // The length covers the payload alone, hence the 8 taken off for the field itself. The head
    // section's field starts at byte 16 and its payload is 16 bytes, so out_ has grown to 40 and
    // 40 - 16 - 8 gives 16.
    const UInt64 length = out_.size() - at - 8;
    for (int i = 0; i < 8; ++i) out_[at + static_cast<size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
  }

  // Writes the id, the entry count, then for each entry its id, a type code and the value. A
  // nested container is written in place by recursion. On failure the bytes already appended stay
  // in out_, so the caller has to drop the whole buffer.
  bool Container(const DataContainer& c, int depth, std::string* error) {
    if (depth > kMaxNesting) {
      if (error != nullptr) *error = "data containers nested deeper than " + std::to_string(kMaxNesting);
      return false;
    }
    I32(c.GetId());
    Count(static_cast<size_t>(c.GetCount()));
    for (const DataEntry& e : c) {
      I32(e.GetId());
      switch (e.GetType()) {
        case DataType::Bool:
          U8(static_cast<std::uint8_t>(EntryCode::kBool));
          U8(e.GetBool() ? 1 : 0);
          break;
        case DataType::Int32:
          U8(static_cast<std::uint8_t>(EntryCode::kInt32));
          I32(e.GetInt32());
          break;
        case DataType::Int64:
          U8(static_cast<std::uint8_t>(EntryCode::kInt64));
          U64(static_cast<UInt64>(e.GetInt64()));
          break;
        case DataType::Float:
          U8(static_cast<std::uint8_t>(EntryCode::kFloat));
          F64(e.GetFloat());
          break;
        case DataType::String:
          U8(static_cast<std::uint8_t>(EntryCode::kString));
          String(e.GetString());
          break;
        case DataType::Vector:
          U8(static_cast<std::uint8_t>(EntryCode::kVector));
          Vec(e.GetVector());
          break;
        case DataType::Pointer:  // an address means nothing in another session
          U8(static_cast<std::uint8_t>(EntryCode::kPointer));
          break;
        case DataType::Container:
          U8(static_cast<std::uint8_t>(EntryCode::kContainer));
          if (!Container(*e.GetContainer(), depth + 1, error)) return false;
          break;
        case DataType::None:  // never handed out by browsing
          break;
      }
    }
    return true;
  }

  void Segments(const Selection& s) {
    // Each segment is a first and last index, both included, and takes 8 bytes.
    const auto segments = s.GetSegments();
    Count(segments.size());
    for (const auto& [first, last] : segments) {
      I32(first);
      I32(last);
    }
  }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads with bounds checks; the first failure's reason is kept, later reads fail at once.
class Reader {
 public:
  // The bytes are not copied and must stay alive as long as the Reader is used.
  Reader(const std::uint8_t* data, size_t size) : data_(data), size_(size) {}

  const std::string& Error() const { return error_; }
  size_t Remaining() const { return size_ - pos_; }
  bool Fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return false;
  }
  // Puts context before the reason of a failure that happened further in.
  void Prefix(const std::string& context) { error_ = context + error_; }

  bool Take(size_t n, const std::uint8_t** bytes) {
    if (!error_.empty()) return false;
    // Compared with what is left rather than by adding n to pos_, so a huge n cannot wrap around.
    if (n > Remaining())
      return Fail("truncated: " + std::to_string(n) + " bytes needed, " + std::to_string(Remaining()) + " left");
    *bytes = data_ + pos_;
    pos_ += n;
    return true;
  }
  bool U8(std::uint8_t& v) {
    const std::uint8_t* b = nullptr;
    if (!Take(1, &b)) return false;
    v = b[0];
    return true;
  }
  bool U32(UInt32& v) {
    const std::uint8_t* b = nullptr;
    if (!Take(4, &b)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<UInt32>(b[i]) << (8 * i);
    return true;
  }
  bool U64(UInt64& v) {
    const std::uint8_t* b = nullptr;
    if (!Take(8, &b)) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<UInt64>(b[i]) << (8 * i);
    return true;
  }
  bool I32(Int32& v) {
    UInt32 u = 0;
    if (!U32(u)) return false;
    v = static_cast<Int32>(u);
    return true;
  }
  bool F64(Float& v) {
    UInt64 u = 0;
    if (!U64(u)) return false;
    v = std::bit_cast<Float>(u);
    return true;
  }
  bool Vec(Vector& v) { return F64(v.x) && F64(v.y) && F64(v.z); }
  // A count of items of at least bytesEach bytes that must fit in what is left.
  bool Count(const char* what, size_t bytesEach, size_t& count) {
    UInt32 n = 0;
    if (!U32(n)) return false;
    // Checked before callers size a vector from the count, so a damaged count cannot ask for more
    // items than the data could hold. The product is taken in 64 bits: 10 points of 24 bytes need
    // 240, and with 200 left the count is refused.
    if (static_cast<UInt64>(n) * bytesEach > Remaining()) {
      return Fail(std::string(what) + " count " + std::to_string(n) + " exceeds the remaining " +
                  std::to_string(Remaining()) + " bytes");
    }
    count = n;
    return true;
  }
  bool String(std::string& s) {
    size_t n = 0;
    const std::uint8_t* b = nullptr;
    if (!Count("string length", 1, n) || !Take(n, &b)) return false;
    s.assign(reinterpret_cast<const char*>(b), n);
    return true;
  }

  bool Container(DataContainer& c, int depth) {
    if (depth > kMaxNesting) return Fail("data containers nested deeper than " + std::to_string(kMaxNesting));
    Int32 id = 0;
    size_t count = 0;
    // The smallest entry is 5 bytes: a 4-byte id and a 1-byte type code, as a pointer entry has no
    // value.
    if (!I32(id) || !Count("container entry", 5, count)) return false;
    c.SetId(id);
    c.Reserve(static_cast<Int32>(std::min<size_t>(count, std::numeric_limits<Int32>::max())));
    for (size_t i = 0; i < count; ++i) {
      Int32 entry = 0;
      std::uint8_t code = 0;
      if (!I32(entry) || !U8(code)) return false;
      switch (static_cast<EntryCode>(code)) {
        case EntryCode::kBool: {
          std::uint8_t b = 0;
          if (!U8(b)) return false;
          // Writer stores 0 or 1 only, so another value means the data is not what it wrote.
          if (b > 1) return Fail("entry " + std::to_string(entry) + ": Bool value " + std::to_string(b));
          c.SetBool(entry, b == 1);
          break;
        }
        case EntryCode::kInt32: {
          Int32 v = 0;
          if (!I32(v)) return false;
          c.SetInt32(entry, v);
          break;
        }
        case EntryCode::kInt64: {
          UInt64 v = 0;
          if (!U64(v)) return false;
          c.SetInt64(entry, static_cast<Int64>(v));
          break;
        }
        case EntryCode::kFloat: {
          Float v = 0.0;
          if (!F64(v)) return false;
          c.SetFloat(entry, v);
          break;
        }
        case EntryCode::kString: {
          std::string v;
          if (!String(v)) return false;
          c.SetString(entry, v);
          break;
        }
        case EntryCode::kVector: {
          Vector v;
          if (!Vec(v)) return false;
          c.SetVector(entry, v);
          break;
        }
        case EntryCode::kPointer:
          // The entry keeps its id but comes back null, since no address was stored.
          c.SetPointer(entry, nullptr);
          break;
        case EntryCode::kContainer: {
          DataContainer sub;
          if (!Container(sub, depth + 1)) return false;
          c.SetContainer(entry, std::move(sub));
          break;
        }
        default:
          // Without a known type the length of the value is unknown too, so the entries after it
          // could not be found.
          return Fail("entry " + std::to_string(entry) + ": unknown entry type " + std::to_string(code));
      }
    }
    return true;
  }

  // Segments of a selection whose indices must lie below limit.
  bool Segments(const char* what, Int64 limit, Selection& s) {
    size_t count = 0;
    if (!Count(what, 8, count)) return false;
    for (size_t i = 0; i < count; ++i) {
      Int32 first = 0;
      Int32 last = 0;
      if (!I32(first) || !I32(last)) return false;
      // Both ends are inclusive, so last must stay below limit: with a limit of 24, 20..23 passes
      // and 20..24 is refused.
      if (first < 0 || last < first || last >= limit) {
        return Fail(std::string(what) + " range " + std::to_string(first) + ".." + std::to_string(last) +
                    " lies outside 0.." + std::to_string(limit - 1));
      }
      s.SelectRange(first, last);
    }
    return true;
  }

 private:
  const std::uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  std::string error_;
};

// Selections may name every element index of the object: points, polygons, and the four edges or
// corners of each polygon.
Int64 SelectionLimit(Int64 points, Int64 polygons) {
  // An object of 8 points and 6 polygons gets max(8, 24) = 24, so indices 0 to 23 are allowed. The
  // one limit serves all five selections. Int64 leaves room for four times a 32-bit polygon count.
  return std::max(points, 4 * polygons);
}

// Ties a selection's name in error lines to its getter, used when writing, and its setter, used
// when reading.
struct SelectionField {
  const char* name;
  const Selection& (PolygonObject::*get)() const;
  void (PolygonObject::*set)(const Selection&);
};
// WriteObject and ReadObject both walk this table, so its order is the order in the file; adding,
// removing or moving a row changes the format.
constexpr SelectionField kSelections[] = {
    {"point selection", &PolygonObject::GetPointSelection, &PolygonObject::SetPointSelection},
    {"polygon selection", &PolygonObject::GetPolygonSelection, &PolygonObject::SetPolygonSelection},
    {"edge selection", &PolygonObject::GetEdgeSelection, &PolygonObject::SetEdgeSelection},
    {"UV polygon selection", &PolygonObject::GetUvPolygonSelection, &PolygonObject::SetUvPolygonSelection},
    {"UV point selection", &PolygonObject::GetUvPointSelection, &PolygonObject::SetUvPointSelection},
};

// Writes type, name, matrix, parameters, geometry and tags in the order ReadObject takes them. On
// failure the section is left half written, and WriteDocumentBytes abandons its buffer.
bool WriteObject(Writer& w, const BaseObject& object, std::string* error) {
  w.I32(object.GetType());
  w.String(object.GetName());
  const Matrix& m = object.GetGlobalMatrix();
  w.Vec(m.off);
  w.Vec(m.v1);
  w.Vec(m.v2);
  w.Vec(m.v3);
  if (!w.Container(object.GetDataInstance(), 0, error)) return false;
  const PolygonObject* poly = ToPolygonObject(&object);
  // Tells the reader whether points, polygons and selections follow or the tag count comes next.
  w.U8(poly != nullptr ? 1 : 0);
  if (poly != nullptr) {
    // Copied into vectors because Validate, like Create on the loading side, works on vectors.
    std::vector<Vector> points(poly->GetPointR(), poly->GetPointR() + poly->GetPointCount());
    std::vector<Polygon> polygons(poly->GetPolygonR(), poly->GetPolygonR() + poly->GetPolygonCount());
    // What the loader would refuse is not written: a file must always load again.
    std::string reason = PolygonObject::Validate(points, polygons);
    const Int64 limit = SelectionLimit(poly->GetPointCount(), poly->GetPolygonCount());
    for (const SelectionField& field : kSelections) {
      const Int32 last = (poly->*field.get)().GetLastElement();
      // Uses the same limit as the reader. A geometry problem found earlier takes precedence, and
      // otherwise the first selection that fails is the one reported.
      if (reason.empty() && last >= limit) {
        reason = std::string(field.name) + " holds index " + std::to_string(last) + ", beyond the object's elements";
      }
    }
    if (!reason.empty()) {
      if (error != nullptr) *error = std::move(reason);
      return false;
    }
    w.Count(points.size());
    for (const Vector& p : points) w.Vec(p);
    w.Count(polygons.size());
    for (const Polygon& p : polygons) {
      w.I32(p.a);
      w.I32(p.b);
      w.I32(p.c);
      w.I32(p.d);
    }
    for (const SelectionField& field : kSelections) w.Segments((poly->*field.get)());
  }
  w.Count(static_cast<size_t>(object.GetTagCount()));
  for (Int32 i = 0; i < object.GetTagCount(); ++i) {
    BaseTag* tag = object.GetTag(i);
    w.I32(tag->GetType());
    w.String(tag->GetName());
    if (!w.Container(tag->GetDataInstance(), 0, error)) return false;
    const UvwTag* uvw = ToUvwTag(tag);
    w.U8(uvw != nullptr ? 1 : 0);
    // For a tag without records the flag byte is the last thing written.
    if (uvw == nullptr) continue;
    w.Count(uvw->GetRecords().size());
    for (const UvwRecord& r : uvw->GetRecords()) {
      for (int corner = 0; corner < 4; ++corner) w.Vec(r[corner]);
    }
  }
  return true;
}

// Returns null on failure and leaves the reason in r, where ReadObject puts the tag's index in
// front of it.
std::unique_ptr<BaseTag> ReadTag(Reader& r) {
  Int32 type = 0;
  std::string name;
  DataContainer data;
  std::uint8_t hasRecords = 0;
  if (!r.I32(type) || !r.String(name) || !r.Container(data, 0) || !r.U8(hasRecords)) return nullptr;
  // The flag and the type must agree both ways: a UVW tag without records is refused, and so are
  // records on another type.
  if (hasRecords > 1 || (hasRecords == 1) != (type == kTagUvw)) {
    r.Fail("UVW records flag " + std::to_string(hasRecords) + " does not fit tag type " + std::to_string(type));
    return nullptr;
  }
  std::unique_ptr<BaseTag> tag;
  if (type == kTagUvw) {
    size_t count = 0;
    // A record is 4 corners of 3 floats of 8 bytes: 4 * 3 * 8 = 96.
    if (!r.Count("UVW record", 96, count)) return nullptr;
    std::vector<UvwRecord> records(count);
    for (UvwRecord& record : records) {
      for (int corner = 0; corner < 4; ++corner)
        if (!r.Vec(record[corner])) return nullptr;
    }
    auto uvw = std::make_unique<UvwTag>(0);
    uvw->SetRecords(std::move(records));
    tag = std::move(uvw);
  } else {
    // A plug-in tag whose Init refuses still keeps its stored parameters, as a plain tag.
    tag = AllocTag(type);
    if (tag == nullptr) tag = std::make_unique<BaseTag>(type);
  }
  tag->SetName(std::move(name));
  // Set after the tag is made, so the stored parameters replace those it was created with.
  tag->GetDataInstance() = std::move(data);
  return tag;
}

std::unique_ptr<BaseObject> ReadObject(Reader& r) {
  Int32 type = 0;
  std::string name;
  Matrix m;
  DataContainer data;
  std::uint8_t geometry = 0;
  if (!r.I32(type) || !r.String(name) || !r.Vec(m.off) || !r.Vec(m.v1) || !r.Vec(m.v2) || !r.Vec(m.v3) ||
      !r.Container(data, 0) || !r.U8(geometry))
    return nullptr;
  // Only the polygon type carries geometry, and it must carry it, even if both counts are zero.
  if (geometry > 1 || (geometry == 1) != (type == kObjectPolygon)) {
    r.Fail("geometry flag " + std::to_string(geometry) + " does not fit object type " + std::to_string(type));
    return nullptr;
  }
  std::unique_ptr<BaseObject> object;
  if (geometry == 1) {
    size_t pointCount = 0;
    // A point is three 8-byte floats, 24 bytes; a polygon further down is four 4-byte indices, 16
    // bytes.
    if (!r.Count("point", 24, pointCount)) return nullptr;
    std::vector<Vector> points(pointCount);
    for (Vector& p : points)
      if (!r.Vec(p)) return nullptr;
    size_t polygonCount = 0;
    if (!r.Count("polygon", 16, polygonCount)) return nullptr;
    std::vector<Polygon> polygons(polygonCount);
    for (Polygon& p : polygons)
      if (!r.I32(p.a) || !r.I32(p.b) || !r.I32(p.c) || !r.I32(p.d)) return nullptr;
    std::string reason;
    // Create may refuse the geometry and then returns null with the reason. The selections come
    // after it because their limit depends on the accepted counts.
    std::unique_ptr<PolygonObject> poly = PolygonObject::Create(std::move(points), std::move(polygons), &reason);
    if (poly == nullptr) {
      r.Fail(reason);
      return nullptr;
    }
    const Int64 limit = SelectionLimit(poly->GetPointCount(), poly->GetPolygonCount());
    for (const SelectionField& field : kSelections) {
      Selection s;
      if (!r.Segments(field.name, limit, s)) return nullptr;
      (poly.get()->*field.set)(s);
    }
    object = std::move(poly);
  } else {
    object = std::make_unique<BaseObject>(type);
  }
  object->SetName(std::move(name));
  object->GetDataInstance() = std::move(data);
  object->SetGlobalMatrix(m);
  size_t tagCount = 0;
  // The smallest tag takes 17 bytes: type 4, name length 4, container id 4, entry count 4 and the
  // records flag 1.
  if (!r.Count("tag", 17, tagCount)) return nullptr;
  for (size_t i = 0; i < tagCount; ++i) {
    std::unique_ptr<BaseTag> tag = ReadTag(r);
    if (tag == nullptr) {
      // Contexts stack from the inside out: a failure in the third tag of the first object ends up
      // as "object 0: tag 2: " and the reason.
      r.Prefix("tag " + std::to_string(i) + ": ");
      return nullptr;
    }
    object->InsertTag(std::move(tag));
  }
  return object;
}

void SetError(std::string* error, std::string reason) {
  if (error != nullptr) *error = std::move(reason);
}

std::string SystemError(const std::string& what, const std::string& path) {
  // Reads errno, so it has to be called before another system call can change the value.
  return what + " " + path + ": " + std::strerror(errno);
}

}  // namespace

bool WriteDocumentBytes(const Document& document, std::vector<std::uint8_t>& bytes, std::string* error) {
  // Built in a local vector and moved to bytes at the very end, so a failed write leaves the
  // caller's bytes untouched.
  std::vector<std::uint8_t> out(std::begin(kMagic), std::end(kMagic));
  Writer w(out);
  w.U32(kDocumentFileVersion);

  const auto& objects = document.GetObjects();
  // The active object is stored as its index in the list; -1 stands for none.
  Int32 active = -1;
  for (size_t i = 0; i < objects.size(); ++i)
    if (objects[i].get() == document.GetActiveObject()) active = static_cast<Int32>(i);
  size_t head = w.OpenSection(kHeadSection);
  w.I32(document.GetMode());
  w.I32(document.GetActiveToolId());
  w.I32(active);
  w.Count(objects.size());
  w.CloseSection(head);

  for (size_t i = 0; i < objects.size(); ++i) {
    size_t section = w.OpenSection(kObjectSection);
    std::string reason;
    if (!WriteObject(w, *objects[i], &reason)) {
      SetError(error, "object " + std::to_string(i) + " (\"" + objects[i]->GetName() + "\"): " + reason);
      return false;
    }
    w.CloseSection(section);
  }
  // The checksum is worked out before U32 appends it, so it covers everything up to the trailer
  // but not itself.
  w.U32(Checksum(out.data(), out.size()));
  bytes = std::move(out);
  return true;
}

std::unique_ptr<Document> ReadDocumentBytes(std::span<const std::uint8_t> bytes, std::string* error) {
  if (bytes.size() < kHeaderBytes + kTrailerBytes) {
    SetError(error, "truncated: " + std::to_string(bytes.size()) + " bytes is shorter than any document file");
    return nullptr;
  }
  if (!std::equal(std::begin(kMagic), std::end(kMagic), bytes.begin())) {
    SetError(error, "not a Plenvora document (bad magic)");
    return nullptr;
  }
  // Ends before the trailer, so no section can claim the checksum's bytes as its own.
  Reader top(bytes.data(), bytes.size() - kTrailerBytes);
  const std::uint8_t* skipped = nullptr;
  UInt32 version = 0;
  // The results need no check here, as the size test above guarantees these 12 bytes.
  top.Take(sizeof(kMagic), &skipped);
  top.U32(version);
  // Tested before the checksum, so a file of another version is reported as such whatever its
  // trailer holds.
  if (version != kDocumentFileVersion) {
    SetError(error, "unsupported version " + std::to_string(version) + " (this build reads version " +
                        std::to_string(kDocumentFileVersion) + ")");
    return nullptr;
  }
  Reader trailer(bytes.data() + bytes.size() - kTrailerBytes, kTrailerBytes);
  UInt32 stored = 0;
  trailer.U32(stored);
  if (stored != Checksum(bytes.data(), bytes.size() - kTrailerBytes)) {
    SetError(error, "checksum mismatch: the file is damaged or truncated");
    return nullptr;
  }

  auto document = std::make_unique<Document>();
  bool haveHead = false;
  size_t expected = 0;
  Int32 active = -1;
  Int32 mode = 0;
  Int32 tool = 0;
  std::vector<BaseObject*> loaded;
  // Runs until the sections use up the bytes exactly. Each break leaves a reason in top, which is
  // what the checks after the loop go by.
  while (top.Remaining() > 0) {
    UInt32 kind = 0;
    UInt64 length = 0;
    const std::uint8_t* payload = nullptr;
    if (!top.U32(kind) || !top.U64(length)) break;
    // Compared as a 64-bit value before the cast to size_t below.
    if (length > top.Remaining()) {
      top.Fail("section length " + std::to_string(length) + " exceeds the remaining " +
               std::to_string(top.Remaining()) + " bytes");
      break;
    }
    top.Take(static_cast<size_t>(length), &payload);
    // A reader of its own confines each payload, so a wrong count inside one section cannot run on
    // into the next.
    Reader r(payload, static_cast<size_t>(length));
    if (kind == kHeadSection) {
      if (haveHead) {
        top.Fail("a second header section");
        break;
      }
      haveHead = true;
      UInt32 count = 0;
      if (!r.I32(mode) || !r.I32(tool) || !r.I32(active) || !r.U32(count)) {
        top.Fail("header: " + r.Error());
        break;
      }
      expected = count;
    } else if (kind == kObjectSection) {
      const std::string context = "object " + std::to_string(loaded.size()) + ": ";
      if (!haveHead) {
        top.Fail("an object section before the header");
        break;
      }
      if (loaded.size() >= expected) {
        top.Fail("more object sections than the header's count " + std::to_string(expected));
        break;
      }
      std::unique_ptr<BaseObject> object = ReadObject(r);
      // Left-over bytes mean that the section's length and its content disagree, so the object is
      // refused.
      if (object != nullptr && r.Remaining() != 0)
        r.Fail(std::to_string(r.Remaining()) + " unexpected bytes at the end of its section");
      if (!r.Error().empty()) {
        top.Fail(context + r.Error());
        break;
      }
      // The document takes ownership; loaded keeps plain pointers in file order so that the active
      // index can be looked up afterwards.
      loaded.push_back(document->InsertObject(std::move(object)));
    }
    // Sections of other kinds belong to later writers of this version; they are skipped.
  }
  // These closing checks run only while no error is set, so the first problem found is the one
  // reported.
  if (top.Error().empty() && !haveHead) top.Fail("no header section");
  if (top.Error().empty() && loaded.size() != expected) {
    top.Fail("the header announces " + std::to_string(expected) + " objects, the file holds " +
             std::to_string(loaded.size()));
  }
  // -1 passes as no active object. With 3 objects, 0 to 2 are valid and 3 is refused.
  if (top.Error().empty() && (active < -1 || active >= static_cast<Int32>(loaded.size())))
    top.Fail("active object index " + std::to_string(active) + " is outside the objects");
  if (!top.Error().empty()) {
    SetError(error, top.Error());
    return nullptr;
  }
  document->SetMode(mode);
  // Only the id is restored; Application::SetActiveTool is not involved, so no InitTool call is
  // made from here.
  document->SetActiveToolId(tool);
  if (active >= 0) document->SetActiveObject(loaded[static_cast<size_t>(active)]);
  return document;
}

bool SaveDocument(const Document& document, const std::string& path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!WriteDocumentBytes(document, bytes, error)) return false;

  // Placed in the target's own folder, because rename works only within one file system. Until the
  // rename, a file already at path keeps its old content.
  std::string temporary = path + ".tmpXXXXXX";
  // mkstemp writes the name it chose over the six X characters, so temporary names the real file
  // from here on.
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    SetError(error, SystemError("cannot create a temporary file beside", path));
    return false;
  }
  auto fail = [&](const std::string& what) {
    // The message comes first, because close and unlink may change errno.
    SetError(error, SystemError(what, temporary));
    close(fd);
    unlink(temporary.c_str());
    return false;
  };
  // mkstemp creates the file for its owner alone; this lets others read the saved document as
  // well.
  fchmod(fd, 0644);
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    // A signal before anything was written is no failure, so the call is repeated. A short write
    // only advances written, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail("cannot write");
    written += static_cast<size_t>(n);
  }
  // The content must reach the disk before the rename; otherwise a crash could leave the new name
  // on an incomplete file.
  if (fsync(fd) != 0) return fail("cannot flush");
  if (close(fd) != 0) {
    // The fail helper is not used from here on, because it would close the descriptor a second
    // time.
    SetError(error, SystemError("cannot close", temporary));
    unlink(temporary.c_str());
    return false;
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    SetError(error, SystemError("cannot rename the temporary file to", path));
    unlink(temporary.c_str());
    return false;
  }
  // The rename itself lasts once the directory is on disk; failing that is no reason to fail the save.
  std::string directory = std::filesystem::path(path).parent_path().string();
  // A bare file name has no parent path, so the current folder is opened instead.
  const int dir = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

std::unique_ptr<Document> LoadDocument(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    SetError(error, SystemError("cannot open", path));
    return nullptr;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    SetError(error, SystemError("cannot read", path));
    return nullptr;
  }
  return ReadDocumentBytes(bytes, error);
}

Document* OpenDocument(Application& app, const std::string& path, std::string* error) {
  std::unique_ptr<Document> document = LoadDocument(path, error);
  if (document == nullptr) return nullptr;
  Document* adopted = app.AdoptDocument(std::move(document));
  // Has to follow the adoption, as SetActiveDocument ignores a document the application does not
  // hold. A failed load returns earlier and leaves the application unchanged.
  app.SetActiveDocument(adopted);
  return adopted;
}

}  // namespace host
