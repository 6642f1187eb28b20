/*
 * Writes a document to its binary file form, reads it back, and damages the bytes to see what the
 * reader refuses. The fixture registers a tag plug-in, has Fill build one scene and gives the test
 * a directory of its own. From there the tests go either through files, with SaveDocument,
 * LoadDocument and OpenDocument, or through memory, with Bytes and ReadDocumentBytes. The damage
 * tests alter a copy of the intact bytes and call Reseal where the checks behind the checksum are
 * meant to be reached.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/scene/application.h"
#include "host/scene/docfile.h"
#include "host/scene/document.h"
#include "host/scene/object.h"
#include "host/scene/plugins.h"
#include "host/scene/tag.h"
#include "tests/support/meshes.h"

namespace host {
namespace {

// Entry 2000 does not occur in EveryEntryType, so a loader that merged the stored container into
// the one Init filled would leave one entry too many, and the round trip would fail.
class StoredTag : public TagData {
 public:
  bool Init(BaseNode* node) override {
    node->GetDataInstance().SetBool(2000, true);  // a default the stored container must replace
    return true;
  }
};
std::unique_ptr<NodeData> AllocStoredTag() {
  return std::make_unique<StoredTag>();
}

// Adds nothing to its base class: the opening test only looks up whether a hook of this type is
// present.
class CountingHook : public SceneHookData {};
std::unique_ptr<NodeData> AllocCountingHook() {
  return std::make_unique<CountingHook>();
}

// SetUp registers the first type. The second stays unregistered, so its tag has to survive the
// round trip without an allocator.
constexpr Int32 kPluginTag = 1038546;
constexpr Int32 kUnknownTag = 999001;

Selection Select(std::initializer_list<Int32> indices) {
  Selection s;
  for (Int32 i : indices) s.Select(i);
  return s;
}

// Every entry type, in an order that is neither by id nor by type, with containers two deep.
DataContainer EveryEntryType(void* pointer) {
  DataContainer c(77);
  c.SetFloat(30, 0.02);
  c.SetBool(2, true);
  // The explicit length keeps the zero byte: 4 letters, the zero and 3 letters make 8. Without it
  // the text would end at "seam".
  c.SetString(-5, std::string("seam\0tag", 8));
  c.SetPointer(11, pointer);
  // Minus 2 to the power of 40 does not fit into 32 bits, so a value cut down on the way would be
  // noticed.
  c.SetInt64(9, -(Int64{1} << 40));
  DataContainer inner(3);
  inner.SetInt32(1, -7);
  DataContainer innermost(4);
  // 1e300 is beyond the range of a float, so it comes back unchanged only if the components are
  // stored as doubles.
  innermost.SetVector(2, {1.5, -2.5, 1e300});
  inner.SetContainer(8, innermost);
  inner.SetBool(0, false);
  c.SetContainer(2, inner);  // takes a new type in the place of entry 2
  c.SetVector(1, {0.1, 0.2, 0.3});
  c.SetInt32(0x69707161, 1);
  return c;
}

// The document the round-trip and corruption tests use: a quad-and-triangle object with every
// selection and tag kind, and a null object after it.
void Fill(Document& doc) {
  // RefusalsNameTheProblem searches the saved bytes for these values: the count of five followed
  // by a first point of zeros, and the polygon 1, 4, 2, 2. Change them only together with its
  // patterns.
  std::vector<Vector> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5, 0.25}};
  std::vector<Polygon> polygons = {{0, 1, 2, 3}, {1, 4, 2, 2}};
  auto poly = PolygonObject::Create(points, polygons);
  poly->SetName("patch");
  Matrix m;
  m.off = {1, -2, 3};
  m.v1 = {0, 1, 0};
  poly->SetGlobalMatrix(m);
  // The selections must stay within the object's elements, or the document is not written at all
  // and the tests that start from Bytes have nothing to work on.
  poly->SetPointSelection(Select({0, 4}));
  poly->SetPolygonSelection(Select({1}));
  poly->SetEdgeSelection(Select({1, 2, 3, 5}));
  poly->SetUvPolygonSelection(Select({0}));
  poly->SetUvPointSelection(Select({7}));
  // Static, so that the address kept in the containers stays valid after Fill has returned.
  static int marker = 0;
  poly->GetDataInstance().SetPointer(1, &marker);
  // Needs the plug-in to be registered already; otherwise AllocTag gives a plain tag without a
  // StoredTag behind it. The round trip finds the three tags by position: this one at 0, the UVW
  // tag at 1, the unknown one at 2.
  BaseTag* seams = poly->InsertTag(AllocTag(kPluginTag));
  seams->SetName("seams");
  seams->GetDataInstance() = EveryEntryType(&marker);
  // Sized to match the two polygons. Only record 1 is filled, so record 0 goes through the file
  // with its default values.
  auto uvw = std::make_unique<UvwTag>(2);
  UvwRecord r;
  r.a = {0.125, 0.25, 0};
  r.d = {1, 1, 1};
  uvw->Set(1, r);
  poly->InsertTag(std::move(uvw));
  auto unknown = std::make_unique<BaseTag>(kUnknownTag);
  unknown->GetDataInstance().SetInt32(5, 55);
  poly->InsertTag(std::move(unknown));
  doc.InsertObject(std::move(poly));
  BaseObject* null = doc.InsertObject(std::make_unique<BaseObject>());
  null->SetName("null");
  // The second object is the active one, so a loader that merely picked the first would be caught.
  doc.SetActiveObject(null);
  doc.SetMode(kModeEdges);
  doc.SetActiveToolId(1038468);
}

// Uses EXPECT because the fatal ASSERT forms cannot be used in a function that returns a value.
std::vector<std::uint8_t> Bytes(const Document& doc) {
  std::vector<std::uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(WriteDocumentBytes(doc, bytes, &error)) << error;
  return bytes;
}

// Recomputes the trailing checksum after a deliberate patch, so the checks behind it are reached.
void Reseal(std::vector<std::uint8_t>& bytes) {
  // The last four bytes hold the CRC-32 of everything before them, lowest byte first: a checksum
  // of 0x11223344 is stored as 44 33 22 11. The vector must hold at least four bytes, or the
  // subtraction wraps around.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, bytes.data(), static_cast<uInt>(bytes.size() - 4));
  for (size_t i = 0; i < 4; ++i) bytes[bytes.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Offset of the first occurrence of pattern in bytes.
size_t Find(const std::vector<std::uint8_t>& bytes, const std::vector<std::uint8_t>& pattern) {
  auto it = std::search(bytes.begin(), bytes.end(), pattern.begin(), pattern.end());
  EXPECT_NE(it, bytes.end());
  return static_cast<size_t>(it - bytes.begin());
}

// Lowest byte first, as the file stores its numbers: 5 becomes 05 00 00 00.
std::vector<std::uint8_t> Le32(UInt32 v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

class DocumentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must come before Fill, which allocates a tag of this type. A failure here ends SetUp, and
    // the test body is then skipped.
    ASSERT_TRUE(RegisterTagPlugin(kPluginTag, "Seams", kTagInfoVisible, AllocStoredTag, "", nullptr, 0));
    Fill(source);
    // The test's name keeps the directories of different tests apart. Clearing the directory first
    // removes what an aborted run left behind, which would upset the tests that count the files in
    // it.
    dir = std::filesystem::temp_directory_path() /
          ("plenvora_docfile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // The application comes first because registering needs a live host. Members are destroyed in
  // reverse order, so the source document and its plug-in tag go before the application that holds
  // the registry.
  Application app;
  Document source;
  std::filesystem::path dir;
};

TEST_F(DocumentFileTest, RoundTripKeepsEveryPartInOrder) {
  const std::string path = (dir / "scene.plv").string();
  std::string error;
  ASSERT_TRUE(SaveDocument(source, path, &error)) << error;
  std::unique_ptr<Document> loaded = LoadDocument(path, &error);
  ASSERT_NE(loaded, nullptr) << error;

  ASSERT_EQ(loaded->GetObjects().size(), 2u);
  EXPECT_EQ(loaded->GetMode(), kModeEdges);
  EXPECT_EQ(loaded->GetActiveToolId(), 1038468);
  EXPECT_EQ(loaded->GetActiveObject(), loaded->GetObjects()[1].get());
  EXPECT_EQ(loaded->GetObjects()[1]->GetName(), "null");
  EXPECT_EQ(loaded->GetObjects()[1]->GetType(), kObjectNull);

  const auto* a = ToPolygonObject(source.GetObjects()[0].get());
  const auto* b = ToPolygonObject(loaded->GetObjects()[0].get());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetName(), "patch");
  EXPECT_EQ(b->GetGlobalMatrix(), a->GetGlobalMatrix());
  // With both ends given, std::equal compares the lengths as well, so a wrong point count fails
  // instead of reading past the shorter array.
  EXPECT_TRUE(std::equal(a->GetPointR(), a->GetPointR() + a->GetPointCount(), b->GetPointR(),
                         b->GetPointR() + b->GetPointCount()));
  EXPECT_TRUE(std::equal(a->GetPolygonR(), a->GetPolygonR() + a->GetPolygonCount(), b->GetPolygonR(),
                         b->GetPolygonR() + b->GetPolygonCount()));
  EXPECT_EQ(b->GetPointSelection(), a->GetPointSelection());
  EXPECT_EQ(b->GetPolygonSelection(), a->GetPolygonSelection());
  EXPECT_EQ(b->GetEdgeSelection(), a->GetEdgeSelection());
  EXPECT_EQ(b->GetUvPolygonSelection(), a->GetUvPolygonSelection());
  EXPECT_EQ(b->GetUvPointSelection(), a->GetUvPointSelection());
  EXPECT_EQ(b->GetDataInstance().GetType(1), DataType::Pointer);
  // An address means nothing in another run, so the entry comes back with its type but holding
  // null. Getting null and not the fallback &sentinel proves that the entry exists.
  int sentinel = 0;
  EXPECT_EQ(b->GetDataInstance().GetPointer(1, &sentinel), nullptr);

  ASSERT_EQ(b->GetTagCount(), 3);
  // The plug-in tag came back through its allocator, with the stored container in place of Init's.
  BaseTag* seams = b->GetTag(0);
  EXPECT_EQ(seams->GetType(), kPluginTag);
  EXPECT_EQ(seams->GetName(), "seams");
  EXPECT_NE(dynamic_cast<StoredTag*>(seams->GetNodeData()), nullptr);
  const DataContainer& stored = a->GetTag(0)->GetDataInstance();
  const DataContainer& back = seams->GetDataInstance();
  ASSERT_EQ(back.GetCount(), stored.GetCount());
  // Compares by position, so a loader that sorted the entries by id would fail. The ASSERT on the
  // counts keeps both lookups in range.
  for (Int32 i = 0; i < stored.GetCount(); ++i) {
    const DataEntry* s = stored.GetEntryAt(i);
    const DataEntry* l = back.GetEntryAt(i);
    EXPECT_EQ(l->GetId(), s->GetId()) << "entry " << i;
    EXPECT_EQ(l->GetType(), s->GetType()) << "entry " << i;
  }
  // Built with a null pointer because that is what entry 11 loads as; everything else must equal
  // the source.
  DataContainer expected = EveryEntryType(nullptr);
  EXPECT_EQ(back, expected);
  EXPECT_EQ(back.GetId(), 77);
  EXPECT_EQ(back.GetString(-5), std::string("seam\0tag", 8));
  EXPECT_EQ(back.GetContainer(2)->GetContainer(8)->GetVector(2), (Vector{1.5, -2.5, 1e300}));

  const UvwTag* uvw = ToUvwTag(b->GetTag(1));
  ASSERT_NE(uvw, nullptr);
  EXPECT_EQ(uvw->GetRecords(), ToUvwTag(a->GetTag(1))->GetRecords());
  EXPECT_EQ(b->GetTag(2)->GetType(), kUnknownTag);  // no plug-in: a plain tag with its container
  EXPECT_EQ(b->GetTag(2)->GetNodeData(), nullptr);
  EXPECT_EQ(b->GetTag(2)->GetDataInstance().GetInt32(5), 55);

  // Saving what was loaded gives the same bytes: nothing was lost or reordered.
  EXPECT_EQ(Bytes(*loaded), Bytes(source));
  // Only the document file is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(DocumentFileTest, OpeningHandsTheDocumentToTheApplication) {
  // Registered before the file is opened, so the hook found below shows that the loaded document
  // was given the application's scene hooks.
  ASSERT_TRUE(RegisterSceneHookPlugin(1038547, "Hook", 0, AllocCountingHook, 5000, 0));
  const std::string path = (dir / "open.plv").string();
  ASSERT_TRUE(SaveDocument(source, path));
  std::string error;
  Document* opened = OpenDocument(app, path, &error);
  ASSERT_NE(opened, nullptr) << error;
  EXPECT_EQ(app.GetActiveDocument(), opened);
  EXPECT_NE(opened->FindSceneHook(1038547), nullptr);

  // A failed open must leave the active document in place, not replace it with an empty one or
  // none.
  Document* before = app.GetActiveDocument();
  EXPECT_EQ(OpenDocument(app, (dir / "missing.plv").string(), &error), nullptr);
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
  EXPECT_EQ(app.GetActiveDocument(), before);
}

TEST_F(DocumentFileTest, EveryTruncationIsRefused) {
  const std::vector<std::uint8_t> bytes = Bytes(source);
  // Runs from the empty input up to one byte short of the whole; the full length is left out
  // because that file is valid.
  for (size_t length = 0; length < bytes.size(); ++length) {
    std::string error;
    EXPECT_EQ(ReadDocumentBytes({bytes.data(), length}, &error), nullptr) << "length " << length;
    EXPECT_FALSE(error.empty()) << "length " << length;
  }
}

TEST_F(DocumentFileTest, EveryFlippedByteIsRefused) {
  const std::vector<std::uint8_t> bytes = Bytes(source);
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::vector<std::uint8_t> damaged = bytes;
    // The mask is not zero, so the byte really changes. A CRC-32 detects any change confined to
    // one byte, and a flip within the stored checksum itself gives a mismatch too.
    damaged[at] ^= 0x5a;
    std::string error;
    EXPECT_EQ(ReadDocumentBytes(damaged, &error), nullptr) << "byte " << at;
    EXPECT_FALSE(error.empty()) << "byte " << at;
  }
}

// Damage behind a valid checksum: the structural checks must hold on their own. Each patched file
// either loads or is refused with a reason; none may crash or read out of bounds.
TEST_F(DocumentFileTest, ResealedDamageNeverCrashes) {
  const std::vector<std::uint8_t> bytes = Bytes(source);
  // Starts at 12 because the bytes before it, with the magic at 0 and the version at 8, have their
  // own cases in RefusalsNameTheProblem. Stops before the last four, which Reseal would overwrite
  // anyway.
  for (size_t at = 12; at + 4 < bytes.size(); ++at) {
    // The values hit the extremes of a number: in the top byte of the count 5, 0x7f makes
    // 2130706437 and 0xff makes it negative when read as signed.
    for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7f}, std::uint8_t{0xff}}) {
      std::vector<std::uint8_t> damaged = bytes;
      damaged[at] = value;
      Reseal(damaged);
      std::string error;
      std::unique_ptr<Document> doc = ReadDocumentBytes(damaged, &error);
      EXPECT_EQ(doc == nullptr, !error.empty()) << "byte " << at << ": " << error;
    }
  }
}

TEST_F(DocumentFileTest, RefusalsNameTheProblem) {
  const std::vector<std::uint8_t> bytes = Bytes(source);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> file;
    const char* reasonPart;
  };
  std::vector<Case> cases;
  {
    auto f = bytes;
    // Not resealed, so the expected message also shows that the magic is checked before the
    // checksum.
    f[0] = 'X';
    cases.push_back({"magic", f, "bad magic"});
  }
  {
    auto f = bytes;
    f[8] = 2;
    // Resealed, so the outcome does not depend on whether the version or the checksum is looked at
    // first.
    Reseal(f);
    cases.push_back({"version", f, "unsupported version 2"});
  }
  {
    auto f = bytes;
    // Changes the stored checksum and leaves the content intact.
    f[f.size() - 1] ^= 1;
    cases.push_back({"checksum", f, "checksum mismatch"});
  }
  {
    // The point count, found as 5 followed by the first point (0, 0, 0).
    auto f = bytes;
    std::vector<std::uint8_t> pattern = Le32(5);
    // Four bytes of count and 24 zero bytes, the three doubles of the first point. The count alone
    // could match an unrelated 5 earlier in the file.
    pattern.resize(4 + 24, 0);
    const size_t at = Find(f, pattern);
    std::copy_n(Le32(0x7fffffff).begin(), 4, f.begin() + static_cast<std::ptrdiff_t>(at));
    Reseal(f);
    cases.push_back({"point count", f, "point count 2147483647 exceeds the remaining"});
  }
  {
    // Point index 4 of the triangle {1, 4, 2, 2} made 9.
    auto f = bytes;
    std::vector<std::uint8_t> pattern;
    for (UInt32 v : {1u, 4u, 2u, 2u})
      for (std::uint8_t byte : Le32(v)) pattern.push_back(byte);
    // The pattern starts at index 1, so four bytes further on lies the lowest byte of index 4.
    // Writing 9 there gives 1, 9, 2, 2, while five points allow only 0 to 4.
    const size_t at = Find(f, pattern) + 4;
    f[at] = 9;
    Reseal(f);
    cases.push_back({"point index", f, "object 0: polygon 1 refers to point 9, outside 0..4"});
  }
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(ReadDocumentBytes(c.file, &error), nullptr) << c.name;
    EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(DocumentFileTest, AFailedSaveLeavesTheOldFile) {
  const std::string path = (dir / "keep.plv").string();
  ASSERT_TRUE(SaveDocument(source, path));
  const auto before = std::filesystem::file_size(path);

  // A selection beyond the object's elements would not load again, so it is not written.
  Document bad;
  auto poly = PolygonObject::Create({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2, 2}});
  poly->SetEdgeSelection(Select({4000}));
  bad.InsertObject(std::move(poly));
  std::string error;
  EXPECT_FALSE(SaveDocument(bad, path, &error));
  EXPECT_NE(error.find("edge selection holds index 4000"), std::string::npos) << error;
  // Here the content is fine but the parent directories do not exist, so it is the writing itself
  // that fails.
  EXPECT_FALSE(SaveDocument(source, (dir / "no" / "such" / "dir.plv").string(), &error));
  EXPECT_FALSE(error.empty());

  EXPECT_EQ(std::filesystem::file_size(path), before);
  EXPECT_NE(LoadDocument(path), nullptr);
  // A count of one shows that the failed saves left no partial or temporary file beside the old
  // one.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

}  // namespace
}  // namespace host
