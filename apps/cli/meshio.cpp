#include "apps/cli/meshio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "apps/cli/atomicfile.h"

namespace cli {
namespace {

// 4 x polygon + side must fit an Int32.
constexpr std::size_t kMaxPolygons = static_cast<std::size_t>(std::numeric_limits<Int32>::max() / 4);
constexpr std::size_t kMaxPoints = static_cast<std::size_t>(std::numeric_limits<Int32>::max());
// The reader keeps a face's corner count in one byte.
constexpr int kMaxCorners = 255;
// No OBJ line comes near this; a longer one is not an OBJ file.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
// Input without an OBJ statement this far in is not an OBJ file.
constexpr std::size_t kProbeBytes = std::size_t{1} << 20;
// The file is read in pieces of this size (at least twice the longest line).
constexpr std::size_t kReadBytes = std::size_t{4} << 20;
// The memory taken is checked every this many lines.
constexpr std::size_t kMemoryCheckLines = std::size_t{1} << 16;

void SetError(std::string* error, std::string message) {
  if (error) *error = std::move(message);
}

// The reader takes a space or a tab as the end of a statement keyword.
bool IsSpace(char c) {
  return c == ' ' || c == '\t';
}

std::string_view TrimFront(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  return text.substr(i);
}

std::string_view Trim(std::string_view text) {
  text = TrimFront(text);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Splits off the next whitespace-separated token of text; false when none is left.
bool NextToken(std::string_view& text, std::string_view& token) {
  text = TrimFront(text);
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size() && !IsSpace(text[i])) ++i;
  token = text.substr(0, i);
  text.remove_prefix(i);
  return true;
}

std::string Quote(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += Printable(text);
  quoted += '\'';
  return quoted;
}

enum class NumberStatus { kOk, kMalformed, kNonFinite };

// The whole token must be a number; an underflow to zero is accepted, an overflow is not finite.
NumberStatus ParseNumber(std::string_view token, double& value) {
  if (token.size() > 1 && token.front() == '+' && token[1] != '-' && token[1] != '+') token.remove_prefix(1);
  const char* end = token.data() + token.size();
  auto [ptr, ec] = std::from_chars(token.data(), end, value);
  if (ptr != end) return NumberStatus::kMalformed;
  if (ec == std::errc::invalid_argument) return NumberStatus::kMalformed;
  if (ec == std::errc::result_out_of_range) {
    std::string copy(token);
    value = std::strtod(copy.c_str(), nullptr);
  }
  return std::isfinite(value) ? NumberStatus::kOk : NumberStatus::kNonFinite;
}

// The default limit of a read: an eighth of this machine's memory. Unwrapping takes about ten times
// the memory of the mesh read, so a larger mesh could not be unwrapped here anyway.
std::size_t DefaultMemoryLimit() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || pageSize <= 0) return std::numeric_limits<std::size_t>::max();
  return static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(pageSize);
}

template <typename T>
std::size_t Capacity(const std::vector<T>& values) {
  return values.capacity() * sizeof(T);
}

// One pass over OBJ text, fed whole lines in order. Every number is parsed with correct rounding
// and every face checked: a number that does not parse or an index out of range is refused with its
// line, never taken as 0 or dropped.
class ObjParser {
 public:
  ObjParser(const std::string& name, std::size_t memoryLimit)
      : name_(name), memoryLimit_(memoryLimit == 0 ? DefaultMemoryLimit() : memoryLimit) {}

  // text holds whole lines; the last one ends at a line break or at the end of the input.
  bool Lines(std::string_view text, std::string* error) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool hasNul = std::memchr(p, '\0', text.size()) != nullptr;
    while (p < end) {
      // Lines end at \n, \r\n or a lone \r.
      const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      const char* lineEnd = newline ? newline : end;
      const char* next = newline ? newline + 1 : end;
      if (const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(lineEnd - p)))) {
        lineEnd = cr;
        next = cr + 1 < end && cr[1] == '\n' ? cr + 2 : cr + 1;
      }
      ++line_;
      const std::string_view content(p, static_cast<std::size_t>(lineEnd - p));
      offset_ += static_cast<std::size_t>(next - p);
      p = next;
      if (hasNul && content.find('\0') != std::string_view::npos)
        return Fail(error, "contains a NUL byte; not a text OBJ file");
      if (content.size() > kMaxLineBytes) return Fail(error, "a line longer than a megabyte; not an OBJ file");
      if (!Statement(content, error)) return false;
      if (!sawStatement_ && offset_ > kProbeBytes) {
        SetError(error, name_ + ": no OBJ statement in the first megabyte; not an OBJ file");
        return false;
      }
      if (line_ % kMemoryCheckLines == 0 && !WithinMemory(error)) return false;
    }
    return WithinMemory(error);
  }

  // A line that has gone on for more than kMaxLineBytes without ending; prefix is its start.
  bool LongLine(std::string_view prefix, std::string* error) {
    ++line_;
    if (prefix.find('\0') != std::string_view::npos) return Fail(error, "contains a NUL byte; not a text OBJ file");
    return Fail(error, "a line longer than a megabyte; not an OBJ file");
  }

  bool Finish(ObjMesh& mesh, std::string* error) {
    if (mesh_.polygons.empty()) {
      SetError(error, name_ + ": no faces; the mesh is empty");
      return false;
    }
    // Positive indices may point forward, so they are checked against the final counts: the first
    // face out of range is the first record of its kind beyond the count.
    const std::size_t counts[3] = {mesh_.points.size(), mesh_.texcoords.size(), mesh_.normals.size()};
    const ForwardRecord* worst = nullptr;
    int worstKind = 0;
    for (int kind = 0; kind < 3; ++kind) {
      for (const ForwardRecord& record : forward_[kind]) {
        if (record.index <= static_cast<long long>(counts[kind])) continue;
        if (!worst || record.line < worst->line) {
          worst = &record;
          worstKind = kind;
        }
        break;
      }
    }
    if (worst) {
      line_ = worst->line;
      return Fail(error, std::string(kKindNames[worstKind]) + " index " + std::to_string(worst->index) +
                             " is out of range (the file has " + std::to_string(counts[worstKind]) + " " +
                             kKindPlurals[worstKind] + ")");
    }
    // Without vt (vn) lines every corner's index is -1: the array says nothing and goes.
    if (mesh_.texcoords.empty()) std::vector<std::array<Int32, 4>>().swap(mesh_.texcoordIndices);
    if (mesh_.normals.empty()) std::vector<std::array<Int32, 4>>().swap(mesh_.normalIndices);
    // The arrays live through the whole run: their slack from growing goes back now.
    for (auto* values : {&mesh_.texcoordIndices, &mesh_.normalIndices}) values->shrink_to_fit();
    for (auto* values : {&mesh_.cornerCounts, &mesh_.sourceFaces, &mesh_.groups, &mesh_.materials}) values->shrink_to_fit();
    mesh_.points.shrink_to_fit();
    mesh_.polygons.shrink_to_fit();
    mesh_.texcoords.shrink_to_fit();
    mesh_.normals.shrink_to_fit();
    mesh = std::move(mesh_);
    return true;
  }

  std::size_t Line() const { return line_; }

  bool Fail(std::string* error, const std::string& problem) const {
    SetError(error, name_ + ":" + std::to_string(line_) + ": " + problem);
    return false;
  }

 private:
  static constexpr const char* kKindNames[3] = {"vertex", "texture coordinate", "normal"};
  static constexpr const char* kKindPlurals[3] = {"vertices", "texture coordinates", "normals"};

  // A face whose highest positive index of a kind is beyond the entries read so far and beyond every
  // earlier face's.
  struct ForwardRecord {
    std::size_t line;
    long long index;  // 1-based
  };

  bool Statement(std::string_view line, std::string* error) {
    const std::string_view s = TrimFront(line);
    if (s.empty()) return true;
    // The keyword runs to the first space; a keyword alone on its line is taken too, so that it is
    // refused as empty.
    std::size_t length = 0;
    while (length < s.size() && !IsSpace(s[length])) ++length;
    const std::string_view keyword = s.substr(0, length);
    const std::string_view rest = s.substr(length);
    if (keyword.front() == '#') {
      sawStatement_ = true;
      return true;
    }
    if (keyword == "v") {
      sawStatement_ = true;
      double values[7];
      if (!Numbers(rest, "vertex", mesh_.points.size() + 1, 3, 7, values, error)) return false;
      if (mesh_.points.size() >= kMaxPoints) return Fail(error, "too many vertices");
      mesh_.points.push_back({values[0], values[1], values[2]});
    } else if (keyword == "f") {
      sawStatement_ = true;
      return Face(rest, error);
    } else if (keyword == "vt") {
      sawStatement_ = true;
      double values[3] = {0.0, 0.0, 0.0};
      if (!Numbers(rest, "texture coordinate", mesh_.texcoords.size() + 1, 1, 3, values, error)) return false;
      mesh_.texcoords.push_back({values[0], values[1]});
    } else if (keyword == "vn") {
      sawStatement_ = true;
      double values[3];
      if (!Numbers(rest, "normal", mesh_.normals.size() + 1, 3, 3, values, error)) return false;
      mesh_.normals.push_back({values[0], values[1], values[2]});
    } else if (keyword == "l" || keyword == "p") {
      sawStatement_ = true;
      ++mesh_.skippedElements;
    } else if (keyword == "g") {
      // Several names make one, joined by single spaces.
      sawStatement_ = true;
      groupName_.clear();
      std::string_view names = rest;
      std::string_view name;
      while (NextToken(names, name)) {
        if (!groupName_.empty()) groupName_ += ' ';
        groupName_.append(name);
      }
      group_ = -1;
    } else if (keyword == "o") {
      sawStatement_ = true;
      groupName_ = Trim(rest);
      group_ = -1;
    } else if (keyword == "usemtl") {
      sawStatement_ = true;
      // The first word after the keyword is the name.
      std::string_view words = rest;
      std::string_view name;
      material_ = Intern(NextToken(words, name) ? name : std::string_view(), materialIndex_, mesh_.materialNames);
    } else if (keyword == "mtllib") {
      sawStatement_ = true;
      const std::string_view libraries = Trim(rest);
      if (!libraries.empty()) mesh_.materialLibraries.emplace_back(libraries);
    } else if (keyword == "s" || keyword == "vp") {
      sawStatement_ = true;
    }
    // Other statements (curves, surfaces, display attributes) are skipped.
    return true;
  }

  static Int32 Intern(std::string_view name, std::unordered_map<std::string, Int32>& index,
                      std::vector<std::string>& names) {
    auto [it, added] = index.try_emplace(std::string(name), static_cast<Int32>(names.size()));
    if (added) names.emplace_back(name);
    return it->second;
  }

  bool WithinMemory(std::string* error) const {
    const std::size_t taken = Capacity(mesh_.points) + Capacity(mesh_.polygons) + Capacity(mesh_.cornerCounts) +
                              Capacity(mesh_.sourceFaces) + Capacity(mesh_.texcoordIndices) +
                              Capacity(mesh_.normalIndices) + Capacity(mesh_.texcoords) + Capacity(mesh_.normals) +
                              Capacity(mesh_.groups) + Capacity(mesh_.materials);
    if (taken <= memoryLimit_) return true;
    return Fail(error, "the mesh takes more than " + std::to_string(memoryLimit_ >> 20) +
                           " MB of memory, the most a read may use here; stopped");
  }

  bool Numbers(std::string_view rest, const char* what, std::size_t number, std::size_t least, std::size_t most,
               double* values, std::string* error) const {
    std::string_view tokens[7];
    std::size_t count = 0;
    std::string_view token;
    while (NextToken(rest, token)) {
      if (count < most) tokens[count] = token;
      ++count;
    }
    if (count < least || count > most) {
      return Fail(error, std::string(what) + " " + std::to_string(number) + " has " + std::to_string(count) +
                             " numbers; expected " +
                             (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)));
    }
    for (std::size_t i = 0; i < count; ++i) {
      const NumberStatus status = ParseNumber(tokens[i], values[i]);
      if (status == NumberStatus::kMalformed)
        return Fail(error, std::string(what) + " " + std::to_string(number) + ": " + Quote(tokens[i]) + " is not a number");
      if (status == NumberStatus::kNonFinite)
        return Fail(error, std::string(what) + " " + std::to_string(number) + " has a non-finite coordinate " +
                               Quote(tokens[i]));
    }
    return true;
  }

  // One corner index of a kind as a 0-based index: 0 is refused, negative ones count back from the
  // entries read so far, positive ones may point forward (checked at the end).
  bool Index(std::string_view text, int kind, std::string_view corner, long long& highest, Int32& index,
             std::string* error) const {
    long long value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ptr != end || ec == std::errc::invalid_argument)
      return Fail(error, "face corner " + Quote(corner) + " is not of the form v, v/vt, v//vn or v/vt/vn");
    if (ec == std::errc::result_out_of_range)
      return Fail(error, std::string(kKindNames[kind]) + " index " + Printable(text) + " is out of range");
    if (value == 0) return Fail(error, std::string(kKindNames[kind]) + " index 0 in a face (indices start at 1)");
    const std::size_t soFar[3] = {mesh_.points.size(), mesh_.texcoords.size(), mesh_.normals.size()};
    const auto count = static_cast<long long>(soFar[kind]);
    if (value < 0) {
      // Compared without negating: the most negative value has no positive counterpart.
      if (value < -count)
        return Fail(error, "relative " + std::string(kKindNames[kind]) + " index " + std::to_string(value) +
                               " reaches before the first of the " + std::to_string(count) + " read so far");
      index = static_cast<Int32>(count + value);
    } else {
      if (value > std::numeric_limits<Int32>::max())
        return Fail(error, std::string(kKindNames[kind]) + " index " + std::to_string(value) + " is out of range");
      index = static_cast<Int32>(value - 1);
      highest = std::max(highest, value);
    }
    return true;
  }

  bool Face(std::string_view rest, std::string* error) {
    int count = 0;
    long long highest[3] = {0, 0, 0};
    std::string_view corner;
    while (NextToken(rest, corner)) {
      Int32 indices[3] = {-1, -1, -1};
      const std::size_t slash1 = corner.find('/');
      if (!Index(corner.substr(0, slash1), 0, corner, highest[0], indices[0], error)) return false;
      if (slash1 != std::string_view::npos) {
        const std::string_view tail = corner.substr(slash1 + 1);
        const std::size_t slash2 = tail.find('/');
        const std::string_view vt = tail.substr(0, slash2);
        if (!(vt.empty() && slash2 != std::string_view::npos) &&
            !Index(vt, 1, corner, highest[1], indices[1], error))
          return false;
        if (slash2 != std::string_view::npos &&
            !Index(tail.substr(slash2 + 1), 2, corner, highest[2], indices[2], error))
          return false;
      }
      if (count < kMaxCorners) {
        for (int kind = 0; kind < 3; ++kind) corners_[kind][count] = indices[kind];
      }
      ++count;
    }
    if (count < 3) return Fail(error, "face has " + std::to_string(count) + " corners; a face needs at least 3");
    if (count > kMaxCorners)
      return Fail(error, "face has " + std::to_string(count) + " corners; at most " + std::to_string(kMaxCorners) +
                             " are supported");
    const std::size_t soFar[3] = {mesh_.points.size(), mesh_.texcoords.size(), mesh_.normals.size()};
    for (int kind = 0; kind < 3; ++kind) {
      if (highest[kind] > static_cast<long long>(soFar[kind]) &&
          (forward_[kind].empty() || highest[kind] > forward_[kind].back().index)) {
        forward_[kind].push_back({line_, highest[kind]});
      }
    }
    if (group_ < 0) group_ = Intern(groupName_, groupIndex_, mesh_.groupNames);

    // Fan of quads from corner 0; a triangle takes the last corner when one is left over.
    const Int32 face = mesh_.faceCount;
    for (int first = 1; first + 1 < count; first += 2) {
      if (mesh_.polygons.size() >= kMaxPolygons) return Fail(error, "too many polygons");
      const int corners = first + 2 < count ? 4 : 3;
      const int picks[4] = {0, first, first + 1, corners == 4 ? first + 2 : first + 1};
      host::Polygon polygon;
      std::array<Int32, 4> vt{};
      std::array<Int32, 4> vn{};
      for (int k = 0; k < 4; ++k) {
        polygon[k] = corners_[0][picks[k]];
        vt[static_cast<std::size_t>(k)] = corners_[1][picks[k]];
        vn[static_cast<std::size_t>(k)] = corners_[2][picks[k]];
      }
      mesh_.polygons.push_back(polygon);
      mesh_.cornerCounts.push_back(corners);
      mesh_.sourceFaces.push_back(face);
      mesh_.texcoordIndices.push_back(vt);
      mesh_.normalIndices.push_back(vn);
      mesh_.groups.push_back(group_);
      mesh_.materials.push_back(material_);
    }
    ++mesh_.faceCount;
    return true;
  }

  const std::string& name_;
  const std::size_t memoryLimit_;
  ObjMesh mesh_;
  std::size_t line_ = 0;
  std::size_t offset_ = 0;
  bool sawStatement_ = false;
  std::string groupName_;  // "" before any g or o line
  Int32 group_ = -1;       // groupName_'s index once a face has used it, else -1
  Int32 material_ = -1;
  std::unordered_map<std::string, Int32> groupIndex_;
  std::unordered_map<std::string, Int32> materialIndex_;
  std::vector<ForwardRecord> forward_[3];
  Int32 corners_[3][kMaxCorners] = {};  // the current face's vertex, texcoord and normal indices
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool ReadFrom(int fd, const std::string& path, ObjParser& parser, std::string* error) {
  std::vector<char> buffer(kReadBytes);
  std::size_t begin = 0;  // unparsed bytes are buffer[begin, filled)
  std::size_t filled = 0;
  std::size_t total = 0;
  bool atStart = true;
  for (bool end = false; !end;) {
    const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetError(error, path + ": read failed after " + std::to_string(total) + " bytes (" + std::strerror(errno) + ")");
      return false;
    }
    end = got == 0;
    filled += static_cast<std::size_t>(got);
    total += static_cast<std::size_t>(got);
    if (atStart) {
      if (filled < kByteOrderMark.size() && !end) continue;
      if (std::string_view(buffer.data(), filled).starts_with(kByteOrderMark)) begin = kByteOrderMark.size();
      atStart = false;
    }
    // Whole lines are parsed; a \r at the very end waits for a \n that may follow.
    std::size_t cut = filled;
    if (!end) {
      cut = begin;
      for (std::size_t i = filled; i > begin; --i) {
        const char c = buffer[i - 1];
        if (c == '\n' || (c == '\r' && i < filled)) {
          cut = i;
          break;
        }
      }
    }
    if (cut == begin && !end) {
      if (filled - begin > kMaxLineBytes) return parser.LongLine({buffer.data() + begin, filled - begin}, error);
      if (filled < buffer.size()) continue;
    }
    if (!parser.Lines({buffer.data() + begin, cut - begin}, error)) return false;
    std::memmove(buffer.data(), buffer.data() + cut, filled - cut);
    filled -= cut;
    begin = 0;
  }
  return true;
}

// Text written to a file through a buffer of fixed size, numbers formatted straight into it. The
// first failure is kept and ends the writing.
class TextOut {
 public:
  explicit TextOut(int fd) : fd_(fd), buffer_(kBufferBytes) {}

  void Text(std::string_view text) {
    while (text.size() > kBufferBytes - size_) {
      const std::size_t part = kBufferBytes - size_;
      std::memcpy(buffer_.data() + size_, text.data(), part);
      size_ += part;
      text.remove_prefix(part);
      Flush();
    }
    std::memcpy(buffer_.data() + size_, text.data(), text.size());
    size_ += text.size();
  }
  void Char(char c) {
    Room(1);
    buffer_[size_++] = c;
  }
  // The shortest text that reads back as the same double.
  void Number(double value) {
    Room(32);
    char* at = buffer_.data() + size_;
    auto [ptr, ec] = std::to_chars(at, at + 32, value);
    if (ec == std::errc()) size_ += static_cast<std::size_t>(ptr - at);
  }
  // A 0-based index written 1-based.
  void Index(Int32 zeroBased) {
    Room(16);
    char* at = buffer_.data() + size_;
    auto [ptr, ec] = std::to_chars(at, at + 16, static_cast<long long>(zeroBased) + 1);
    if (ec == std::errc()) size_ += static_cast<std::size_t>(ptr - at);
  }
  // Writes what is left; 0 when every write succeeded, else the first failure's errno.
  int Finish() {
    Flush();
    return failure_;
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 20;

  void Room(std::size_t more) {
    if (size_ + more > kBufferBytes) Flush();
  }
  void Flush() {
    const char* data = buffer_.data();
    std::size_t left = failure_ ? 0 : size_;
    while (left > 0) {
      const ssize_t written = ::write(fd_, data, left);
      if (written < 0) {
        if (errno == EINTR) continue;
        failure_ = errno;
        break;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    size_ = 0;
  }

  int fd_;
  std::vector<char> buffer_;
  std::size_t size_ = 0;
  int failure_ = 0;
};

// vt values equal after rounding to a 1e-9 grid share one entry; values too large for the grid
// match only exactly.
struct UvKey {
  long long u = 0;
  long long v = 0;
  bool exact = false;
  bool operator==(const UvKey&) const = default;
};
UvKey MakeUvKey(double u, double v) {
  constexpr double kGrid = 1e9;
  constexpr double kLimit = 9e18;
  if (std::abs(u * kGrid) < kLimit && std::abs(v * kGrid) < kLimit)
    return {std::llround(u * kGrid), std::llround(v * kGrid), false};
  return {std::bit_cast<long long>(u), std::bit_cast<long long>(v), true};
}

// The vt index of each distinct key: open addressing in a table kept at most half full, whose slots
// hold a part of the hash and the index, the keys themselves in order of their indices.
class UvIndex {
 public:
  UvIndex() { slots_.assign(1024, Slot{}); }

  // The key's index, added as the next one when new.
  Int32 Find(const UvKey& key, bool& added) {
    const std::uint64_t h = Hash(key);
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = static_cast<std::size_t>(h) & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.index < 0) {
        const auto index = static_cast<Int32>(keys_.size());
        slot = {tag, index};
        keys_.push_back(key);
        added = true;
        if (2 * keys_.size() > slots_.size()) Grow();
        return index;
      }
      if (slot.tag == tag && keys_[static_cast<std::size_t>(slot.index)] == key) {
        added = false;
        return slot.index;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t tag = 0;
    Int32 index = -1;
  };

  static std::uint64_t Hash(const UvKey& key) {
    std::uint64_t h = static_cast<std::uint64_t>(key.u) * 0x9e3779b97f4a7c15ULL;
    h ^= (static_cast<std::uint64_t>(key.v) + (key.exact ? 0x632be59bd9b4e019ULL : 0)) * 0xc2b2ae3d27d4eb4fULL;
    return h ^ (h >> 29);
  }

  void Grow() {
    slots_.assign(2 * slots_.size(), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t k = 0; k < keys_.size(); ++k) {
      const std::uint64_t h = Hash(keys_[k]);
      std::size_t i = static_cast<std::size_t>(h) & mask;
      while (slots_[i].index >= 0) i = (i + 1) & mask;
      slots_[i] = {static_cast<std::uint32_t>(h >> 32), static_cast<Int32>(k)};
    }
  }

  std::vector<Slot> slots_;
  std::vector<UvKey> keys_;
};

// 3 for a polygon read as a triangle (or made as one), else 4.
int CornersWritten(const ObjMesh& mesh, std::size_t polygon) {
  if (mesh.cornerCounts.empty()) return mesh.polygons[polygon].IsTriangle() ? 3 : 4;
  return mesh.cornerCounts[polygon] == 3 ? 3 : 4;
}

template <typename T>
bool SizeFits(const std::vector<T>& values, std::size_t count) {
  return values.empty() || values.size() == count;
}

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto escape = [&out](unsigned char byte) {
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7f) {
      escape(byte);
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    // A well-formed UTF-8 sequence outside the C1 controls is kept whole.
    const std::size_t length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc2 ? 2 : 0;
    bool valid = length > 0 && byte < 0xf5 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80;
    if (valid) {
      const auto second = static_cast<unsigned char>(text[i + 1]);
      if ((byte == 0xc2 && second < 0xa0) || (byte == 0xe0 && second < 0xa0) || (byte == 0xed && second >= 0xa0) ||
          (byte == 0xf0 && second < 0x90) || (byte == 0xf4 && second >= 0x90))
        valid = false;
    }
    if (!valid) {
      escape(byte);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

bool ParseObj(std::string_view bytes, const std::string& name, ObjMesh& mesh, std::string* error,
              const ObjReadOptions& options) {
  try {
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    ObjParser parser(name, options.memoryLimit);
    // Fed a line at a time up to the longest line allowed, as a file is read.
    while (!bytes.empty()) {
      std::size_t cut = bytes.size();
      if (cut > kMaxLineBytes) {
        const std::size_t lastBreak = bytes.substr(0, kMaxLineBytes + 1).find_last_of("\r\n");
        if (lastBreak == std::string_view::npos) return parser.LongLine(bytes.substr(0, kMaxLineBytes), error);
        cut = lastBreak + 1;
        if (bytes[lastBreak] == '\r' && cut < bytes.size() && bytes[cut] == '\n') ++cut;
      }
      if (!parser.Lines(bytes.substr(0, cut), error)) return false;
      bytes.remove_prefix(cut);
    }
    return parser.Finish(mesh, error);
  } catch (const std::bad_alloc&) {
    SetError(error, name + ": out of memory while reading");
    return false;
  }
}

bool ReadObj(const std::string& path, ObjMesh& mesh, std::string* error, const ObjReadOptions& options) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetError(error, path + ": cannot open (" + std::string(std::strerror(errno)) + ")");
    return false;
  }
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
    SetError(error, path + ": is a folder, not an OBJ file");
    return false;
  }
  ObjParser parser(path, options.memoryLimit);
  try {
    if (!ReadFrom(fd, path, parser, error)) return false;
    return parser.Finish(mesh, error);
  } catch (const std::bad_alloc&) {
    return parser.Fail(error, "out of memory while reading");
  }
}

namespace {

// The OBJ text of WriteObj into out; false with one line in *error for a non-finite UV or an index
// out of range. The counts are checked by the caller.
bool WriteObjText(TextOut& out, const std::string& path, const ObjMesh& mesh, std::span<const host::UvwRecord> uvw,
                  std::string* error, Int32* splitFaces) {
  const std::size_t polygonCount = mesh.polygons.size();
  const bool newUvs = !uvw.empty();
  const auto pointCount = static_cast<Int32>(mesh.points.size());
  auto inRange = [](Int32 index, std::size_t count) { return index >= 0 && static_cast<std::size_t>(index) < count; };
  out.Text("# written by plenvora\n");
  for (const std::string& library : mesh.materialLibraries) {
    out.Text("mtllib ");
    out.Text(library);
    out.Char('\n');
  }
  auto vector = [&out](std::string_view keyword, const host::Vector& p) {
    out.Text(keyword);
    out.Number(p.x);
    out.Char(' ');
    out.Number(p.y);
    out.Char(' ');
    out.Number(p.z);
    out.Char('\n');
  };
  auto texcoord = [&out](double u, double v) {
    out.Text("vt ");
    out.Number(u);
    out.Char(' ');
    out.Number(v);
    out.Char('\n');
  };
  for (const host::Vector& p : mesh.points) vector("v ", p);

  // Per polygon corner, the 0-based vt index written (or -1): new ones, or the mesh's own.
  std::vector<std::array<Int32, 4>> newVt;
  const std::vector<std::array<Int32, 4>>* vtOut = &mesh.texcoordIndices;
  if (newUvs) {
    newVt.assign(polygonCount, {-1, -1, -1, -1});
    vtOut = &newVt;
    UvIndex shared;
    for (std::size_t p = 0; p < polygonCount; ++p) {
      // A triangle's corner d is not written, so its UV makes no vt.
      const int corners = CornersWritten(mesh, p);
      for (int k = 0; k < corners; ++k) {
        const double u = uvw[p][k].x;
        const double v = 1.0 - uvw[p][k].y;
        if (!std::isfinite(u) || !std::isfinite(v)) {
          SetError(error, path + ": polygon " + std::to_string(p) + " has a non-finite UV; nothing written");
          return false;
        }
        bool added = false;
        newVt[p][static_cast<std::size_t>(k)] = shared.Find(MakeUvKey(u, v), added);
        if (added) texcoord(u, v);
      }
    }
  } else {
    for (const auto& t : mesh.texcoords) texcoord(t[0], t[1]);
  }
  for (const host::Vector& n : mesh.normals) vector("vn ", n);

  const std::size_t texcoordCount = newUvs ? std::numeric_limits<std::size_t>::max() : mesh.texcoords.size();
  Int32 group = -1;
  Int32 material = -1;
  std::size_t splitUntil = 0;  // pieces of a face written apart run up to here
  Int32 split = 0;
  for (std::size_t p = 0; p < polygonCount; ++p) {
    if (!mesh.groups.empty() && mesh.groups[p] != group) {
      group = mesh.groups[p];
      const std::string_view name = inRange(group, mesh.groupNames.size()) ? mesh.groupNames[group] : std::string_view();
      if (p > 0 || !name.empty()) {
        out.Char('g');
        if (!name.empty()) {
          out.Char(' ');
          out.Text(name);
        }
        out.Char('\n');
      }
    }
    if (!mesh.materials.empty() && mesh.materials[p] != material &&
        inRange(mesh.materials[p], mesh.materialNames.size())) {
      material = mesh.materials[p];
      out.Text("usemtl ");
      out.Text(mesh.materialNames[material]);
      out.Char('\n');
    }
    // The pieces of a face of more than four corners are written as that face again when its
    // corners agree in every piece; otherwise each piece is a face of its own.
    struct Corner {
      Int32 v, vt, vn;
      bool operator==(const Corner&) const = default;
    };
    auto cornerOf = [&](std::size_t piece, int k) {
      return Corner{mesh.polygons[piece][k], vtOut->empty() ? -1 : (*vtOut)[piece][static_cast<std::size_t>(k)],
                    mesh.normalIndices.empty() ? -1 : mesh.normalIndices[piece][static_cast<std::size_t>(k)]};
    };
    std::vector<Corner> corners;
    std::size_t last = p;
    if (p >= splitUntil && mesh.sourceFaces.size() == polygonCount) {
      while (last + 1 < polygonCount && mesh.sourceFaces[last + 1] == mesh.sourceFaces[p]) ++last;
    }
    bool whole = last > p;
    for (std::size_t piece = p; piece <= last && whole; ++piece) {
      const int count = CornersWritten(mesh, piece);
      if (piece == p) {
        for (int k = 0; k < count; ++k) corners.push_back(cornerOf(piece, k));
        continue;
      }
      // The fan rule: a later piece starts at the face's first corner and the previous piece's last.
      whole = cornerOf(piece, 0) == corners.front() && cornerOf(piece, 1) == corners.back();
      for (int k = 2; k < count; ++k) corners.push_back(cornerOf(piece, k));
    }
    if (whole) {
      p = last;
    } else {
      if (last > p) {
        splitUntil = last + 1;
        ++split;
      }
      corners.clear();
      for (int k = 0; k < CornersWritten(mesh, p); ++k) corners.push_back(cornerOf(p, k));
    }
    out.Char('f');
    for (const Corner& corner : corners) {
      const Int32 v = corner.v;
      const Int32 vt = corner.vt;
      const Int32 vn = corner.vn;
      if (!inRange(v, static_cast<std::size_t>(pointCount)) || (vt >= 0 && !inRange(vt, texcoordCount)) ||
          (vn >= 0 && !inRange(vn, mesh.normals.size()))) {
        SetError(error, path + ": polygon " + std::to_string(p) + " has an index out of range; nothing written");
        return false;
      }
      out.Char(' ');
      out.Index(v);
      if (vt >= 0 || vn >= 0) out.Char('/');
      if (vt >= 0) out.Index(vt);
      if (vn >= 0) {
        out.Char('/');
        out.Index(vn);
      }
    }
    out.Char('\n');
  }
  if (splitFaces != nullptr) *splitFaces = split;
  return true;
}


}  // namespace

bool WriteObj(const std::string& path, const ObjMesh& mesh, std::span<const host::UvwRecord> uvw, std::string* error,
              Int32* splitFaces) {
  const std::size_t polygonCount = mesh.polygons.size();
  const bool newUvs = !uvw.empty();
  if (newUvs && uvw.size() != polygonCount) {
    SetError(error, path + ": " + std::to_string(uvw.size()) + " UV records for " + std::to_string(polygonCount) +
                        " polygons; nothing written");
    return false;
  }
  if (!SizeFits(mesh.cornerCounts, polygonCount) || !SizeFits(mesh.texcoordIndices, polygonCount) ||
      !SizeFits(mesh.normalIndices, polygonCount) || !SizeFits(mesh.groups, polygonCount) ||
      !SizeFits(mesh.materials, polygonCount)) {
    SetError(error, path + ": the mesh's per-polygon data does not match its polygon count; nothing written");
    return false;
  }
  return WriteFileAtomically(
      path,
      [&](const std::string& temporaryPath, std::string* writeError) {
        const int fd = ::open(temporaryPath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) {
          SetError(writeError, path + ": cannot open a temporary file for writing (" + std::strerror(errno) + ")");
          return false;
        }
        TextOut out(fd);
        const bool written = WriteObjText(out, path, mesh, uvw, writeError, splitFaces);
        // A full disk can surface only at fsync or close.
        int failure = out.Finish();
        if (failure == 0 && ::fsync(fd) != 0) failure = errno;
        if (::close(fd) != 0 && failure == 0) failure = errno;
        if (!written) return false;
        if (failure != 0) {
          SetError(writeError, path + ": write failed (" + std::strerror(failure) + ")");
          return false;
        }
        return true;
      },
      error);
}


ObjMesh MakeObjMesh(std::vector<host::Vector> points, std::vector<host::Polygon> polygons) {
  ObjMesh mesh;
  mesh.points = std::move(points);
  mesh.polygons = std::move(polygons);
  const std::size_t count = mesh.polygons.size();
  mesh.cornerCounts.reserve(count);
  mesh.sourceFaces.reserve(count);
  for (std::size_t p = 0; p < count; ++p) {
    mesh.cornerCounts.push_back(mesh.polygons[p].IsTriangle() ? 3 : 4);
    mesh.sourceFaces.push_back(static_cast<Int32>(p));
  }
  mesh.texcoordIndices.assign(count, {-1, -1, -1, -1});
  mesh.normalIndices.assign(count, {-1, -1, -1, -1});
  mesh.groups.assign(count, 0);
  mesh.groupNames = {""};
  mesh.materials.assign(count, -1);
  mesh.faceCount = static_cast<Int32>(count);
  return mesh;
}

}  // namespace cli
