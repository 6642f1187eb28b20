/*
 * Checks reading glTF files into a polygon mesh and writing them back with new texture
 * coordinates. The tests build a small document in memory, save it in a temporary folder and read
 * it with ReadGltf, which keeps the source document inside the mesh. They then change the UV
 * records, one per polygon, and hand them with that document to WriteGltf, so a successful read
 * has to come before a write. Results are mostly reloaded with tinygltf instead of the reader
 * under test, so that an error shared by reader and writer cannot cancel itself out. The last test
 * spoils documents and compares the refusals.
 */
#include "apps/cli/gltfio.h"

#include <nlohmann/json.hpp>
#include <tiny_gltf.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "tests/apps/testfiles.h"

namespace cli {
namespace {

using host::Polygon;
using host::UvwRecord;
using host::Vector;
using Json = nlohmann::ordered_json;
using GltfIoTest = testing::TempFolder;

// A small document built piece by piece: every accessor tightly packed in buffer 0.
class DocumentBuilder {
 public:
  // The nodes point at meshes 0 and 1, which exist once Mesh has been called twice. The extras,
  // the unknown extension and the image name are there to be found again after a round trip.
  DocumentBuilder() {
    json_ = Json::parse(R"({
      "asset": {"version": "2.0", "generator": "test"},
      "extensionsUsed": ["EXT_unknown_to_the_reader"],
      "scene": 0,
      "scenes": [{"nodes": [0, 1]}],
      "nodes": [{"name": "sheet node", "mesh": 0, "translation": [1, 2, 3], "extras": {"tag": "kept"}},
                {"name": "other node", "mesh": 1}],
      "materials": [{"name": "paint", "extensions": {"EXT_unknown_to_the_reader": {"value": 7}}}],
      "images": [{"uri": "tex.png"}],
      "textures": [{"source": 0}],
      "meshes": [], "accessors": [], "bufferViews": [], "buffers": []
    })");
  }

  // Takes a flat list and returns the new accessor's index. The count is the number of floats
  // divided by the components of the type, so 15 floats as VEC3 make 5 elements; a length that
  // does not divide evenly would lose its remainder from the count while the view still covers it.
  int Floats(const std::vector<float>& values, const char* type) {
    return Add(values.data(), values.size() * 4, 5126, values.size() / Components(type), type);
  }
  // Each index takes two bytes, so values stay below 65536. Three indices end at 6 bytes, off a
  // four-byte boundary, which the next Add makes up for.
  int Indices(const std::vector<std::uint16_t>& values) { return Add(values.data(), values.size() * 2, 5123, values.size(), "SCALAR"); }
  // Meshes are numbered in the order of the calls. An empty name is still written as an empty
  // string.
  void Mesh(const std::string& name, Json primitives) { json_["meshes"].push_back({{"name", name}, {"primitives", std::move(primitives)}}); }
  Json& Document() { return json_; }

  // The document with its buffer as a data URI, or as the file `binName` written beside `path`.
  std::string Write(const std::string& path, const std::string& binName = "") {
    // Works on a copy, so the builder's own buffer list stays empty and the buffer pushed below is
    // number 0, the one the views refer to, even if Write is called again.
    Json json = json_;
    Json buffer = {{"byteLength", bytes_.size()}};
    if (binName.empty()) {
      buffer["uri"] = "data:application/octet-stream;base64," + Base64(bytes_);
    } else {
      // The URI is relative to the document, which is why the bytes go into the folder of `path`.
      buffer["uri"] = binName;
      std::ofstream bin(std::filesystem::path(path).parent_path() / binName, std::ios::binary);
      bin.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
    }
    json["buffers"].push_back(buffer);
    // The stream closes when the function returns, so the caller can read the finished file at
    // once.
    std::ofstream out(path, std::ios::binary);
    out << json.dump(1);
    return path;
  }

 private:
  // Other types than these two count as one component, which fits SCALAR.
  static std::size_t Components(const std::string& type) { return type == "VEC3" ? 3 : type == "VEC2" ? 2 : 1; }
  // Packs three bytes into 24 bits and cuts those into four groups of 6. Missing bytes at the end
  // count as zero bits and their characters become '='. The single byte 0x01 gives n = 0x010000,
  // hence groups 0 and 16, and the text "AQ==".
  static std::string Base64(const std::vector<unsigned char>& data) {
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < data.size(); i += 3) {
      std::uint32_t n = std::uint32_t{data[i]} << 16;
      if (i + 1 < data.size()) n |= std::uint32_t{data[i + 1]} << 8;
      if (i + 2 < data.size()) n |= data[i + 2];
      out += a[(n >> 18) & 63];
      out += a[(n >> 12) & 63];
      out += i + 1 < data.size() ? a[(n >> 6) & 63] : '=';
      out += i + 2 < data.size() ? a[n & 63] : '=';
    }
    return out;
  }
  // Appends the bytes and describes them with one new view and one new accessor, so accessor n
  // always uses view n. The error messages expected further down rely on these equal numbers.
  // Padding comes first so that the data starts on a multiple of four.
  int Add(const void* data, std::size_t size, int componentType, std::size_t count, const char* type) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    // The offset is the buffer's size before the insertion below; taken after it, the view would
    // start at its own end.
    json_["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bytes_.size()}, {"byteLength", size}});
    const auto* p = static_cast<const unsigned char*>(data);
    bytes_.insert(bytes_.end(), p, p + size);
    // The view has just been pushed, so its index is the list's size minus one.
    json_["accessors"].push_back({{"bufferView", json_["bufferViews"].size() - 1},
                                  {"componentType", componentType},
                                  {"count", count},
                                  {"type", type}});
    return static_cast<int>(json_["accessors"].size() - 1);
  }

  // Holds the document without its buffer entry, which is added by Write once the byte count is
  // final.
  Json json_;
  // Contents of buffer 0, grown by Add and never shortened, so offsets already handed out stay
  // valid.
  std::vector<unsigned char> bytes_;
};

// A unit square as two triangles sharing vertex 2 (the corner at (1, 1)); vertex 4 repeats vertex
// 0's position with other texture coordinates, as a file split along the diagonal has it. Mesh 1
// holds one triangle with a material and a line primitive.
DocumentBuilder SquareDocument() {
  // Accessors are numbered by the order of the calls: 0 positions, 1 normals, 2 texture
  // coordinates, 3 indices, 4 the triangle's positions, 5 the line's indices. Tests that add
  // geometry therefore get accessor 6 next, and one of them names the normals as 1.
  DocumentBuilder b;
  const int positions = b.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0}, "VEC3");
  const int normals = b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3");
  const int texcoords = b.Floats({0, 0, 0.5f, 0, 0.5f, 0.5f, 0.9f, 0.5f, 0.9f, 0}, "VEC2");
  const int indices = b.Indices({0, 1, 2, 4, 2, 3});
  b.Mesh("sheet", Json::array({{{"attributes", {{"POSITION", positions}, {"NORMAL", normals}, {"TEXCOORD_0", texcoords}}},
                                {"indices", indices}}}));
  // With z = 5 no vertex of this triangle has the position of a vertex in the square.
  const int trianglePositions = b.Floats({0, 0, 5, 1, 0, 5, 0, 1, 5}, "VEC3");
  const int lineIndices = b.Indices({0, 1});
  // Both primitives use the same positions. The first has no indices, so its vertices form the
  // triangle in their stored order; the second has mode 1 and is the line.
  b.Mesh("", Json::array({{{"attributes", {{"POSITION", trianglePositions}}}, {"material", 0}},
                          {{"attributes", {{"POSITION", trianglePositions}}}, {"indices", lineIndices}, {"mode", 1}}}));
  return b;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the test goes on with whatever mesh was left, and the reader's message is in the report.
GltfMesh ReadOk(const std::string& path, Int32 uvSet = 0) {
  GltfMesh mesh;
  std::string error;
  EXPECT_TRUE(ReadGltf(path, {.uvSet = uvSet}, mesh, &error)) << error;
  return mesh;
}

// Loads with tinygltf, picking the binary or the text loader by the file's ending. Warnings are
// collected but not checked.
tinygltf::Model LoadModel(const std::string& path) {
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  std::string error, warning;
  // The length test comes first, since size() - 4 would wrap around for a shorter path and substr
  // would throw.
  const bool binary = path.size() > 4 && path.substr(path.size() - 4) == ".glb";
  const bool ok = binary ? loader.LoadBinaryFromFile(&model, &error, &warning, path)
                         : loader.LoadASCIIFromFile(&model, &error, &warning, path);
  EXPECT_TRUE(ok) << error;
  return model;
}

// Flattens an accessor of 32-bit floats into one list, element after element, so that tests can
// compare contents whatever the accessor's number or place in the buffer.
std::vector<float> AccessorFloats(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const std::size_t components = a.type == TINYGLTF_TYPE_VEC3 ? 3 : a.type == TINYGLTF_TYPE_VEC2 ? 2 : 1;
  // A stride of 0 means tightly packed elements, so the step is the element's own size, 12 bytes
  // for a VEC3.
  const std::size_t stride = view.byteStride ? view.byteStride : 4 * components;
  std::vector<float> values;
  for (std::size_t i = 0; i < a.count; ++i) {
    for (std::size_t c = 0; c < components; ++c) {
      float v;
      // A component's address adds the view's offset, the accessor's offset within the view, the
      // element and the component. Copying the bytes avoids reading a float through a pointer that
      // may not be aligned.
      std::memcpy(&v, model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset + a.byteOffset +
                          i * stride + 4 * c, 4);
      values.push_back(v);
    }
  }
  return values;
}

// Widens 16-bit and 32-bit indices to one type, so a test's expected list holds whichever width
// the file uses. The values are taken as packed without gaps.
std::vector<std::uint32_t> AccessorIndices(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& a = model.accessors[static_cast<std::size_t>(index)];
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(a.bufferView)];
  const unsigned char* data = model.buffers[static_cast<std::size_t>(view.buffer)].data.data() + view.byteOffset + a.byteOffset;
  std::vector<std::uint32_t> values;
  for (std::size_t i = 0; i < a.count; ++i) {
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
      std::uint16_t v;
      std::memcpy(&v, data + 2 * i, 2);
      values.push_back(v);
    } else {
      std::uint32_t v;
      std::memcpy(&v, data + 4 * i, 4);
      values.push_back(v);
    }
  }
  return values;
}

// UV records of the texture coordinates the mesh was read with (v back to glTF's downward v).
std::vector<UvwRecord> RecordsOfTexcoords(const ObjMesh& mesh) {
  // The writer takes one record per polygon in the mesh's order, so the list starts at that size.
  // Corners without a texture coordinate have index -1 and keep the record's default value.
  std::vector<UvwRecord> records(mesh.polygons.size());
  for (std::size_t p = 0; p < mesh.polygons.size(); ++p) {
    for (int k = 0; k < 4; ++k) {
      const Int32 t = mesh.texcoordIndices[p][static_cast<std::size_t>(k)];
      // The mesh stores v pointing upwards, so 1 - v undoes the turn: vertex 4's stored v of 1
      // becomes 0 again.
      if (t >= 0) records[p][k] = Vector(mesh.texcoords[static_cast<std::size_t>(t)][0], 1.0 - mesh.texcoords[static_cast<std::size_t>(t)][1], 0);
    }
  }
  return records;
}

// Writes the files of a write into the folder of target.
std::vector<std::string> WriteOut(const std::string& target, bool binary, const GltfMesh& mesh,
                                  const std::vector<UvwRecord>& uvw) {
  std::vector<OutputFile> files;
  std::string error;
  // Dereferences the document, so the mesh must come from a successful read; a refused read leaves
  // that pointer null.
  EXPECT_TRUE(WriteGltf(target, binary, *mesh.document, uvw, files, &error)) << error;
  std::vector<std::string> names;
  for (const OutputFile& file : files) {
    // An empty name stands for the target itself. Other names are relative and belong beside it.
    const std::string path = file.name.empty() ? target : (std::filesystem::path(target).parent_path() / file.name).string();
    std::ofstream out(path, std::ios::binary);
    out << file.contents;
    names.push_back(file.name);
  }
  return names;
}

// Joining works on positions alone: vertex 4 becomes point 0 because both lie at the origin, while
// its different texture coordinates survive through a separate index per corner.
TEST_F(GltfIoTest, VerticesAtOnePositionBecomeOnePointAndKeepTheirTexcoords) {
  const GltfMesh read = ReadOk(SquareDocument().Write(Path("square.gltf")));
  const ObjMesh& mesh = read.mesh;
  // Mesh 0: four points (vertex 4 joins vertex 0); mesh 1: three more, never joined with mesh 0.
  ASSERT_EQ(mesh.points.size(), 7u);
  // A triangle fills the four corners of a polygon by repeating its last one. The indices 4, 2, 3
  // become points 0, 2, 3 and so {0, 2, 3, 3}; the points of mesh 1 start at 4, after the square's
  // four.
  EXPECT_EQ(mesh.polygons, (std::vector<Polygon>{{0, 1, 2, 2}, {0, 2, 3, 3}, {4, 5, 6, 6}}));
  EXPECT_EQ(mesh.groups, (std::vector<Int32>{0, 0, 1}));
  // The second mesh has an empty name and gets one made from its index.
  EXPECT_EQ(mesh.groupNames, (std::vector<std::string>{"sheet", "mesh 1"}));
  // The square names no material and has -1; the triangle uses material 0.
  EXPECT_EQ(mesh.materials, (std::vector<Int32>{-1, -1, 0}));
  EXPECT_EQ(mesh.skippedElements, 1);  // the line primitive
  // Corner a of the second triangle keeps vertex 4's own coordinates, v turned upwards.
  const Int32 t = mesh.texcoordIndices[1][0];
  // Stops the test here if the corner has no coordinate, since -1 would index far outside the list
  // below.
  ASSERT_GE(t, 0);
  EXPECT_FLOAT_EQ(static_cast<float>(mesh.texcoords[static_cast<std::size_t>(t)][0]), 0.9f);
  EXPECT_FLOAT_EQ(static_cast<float>(mesh.texcoords[static_cast<std::size_t>(t)][1]), 1.0f);
  EXPECT_EQ(mesh.texcoordIndices[2], (std::array<Int32, 4>{-1, -1, -1, -1}));
}

// Changes one UV inside the square and gives the triangle its first ones, then checks that the
// rest of the document comes back equal. No vertex ends up with two different UVs, so the vertex
// lists keep their length.
TEST_F(GltfIoTest, RoundTripKeepsTheDocumentAndWritesUvsTopDown) {
  const std::string input = SquareDocument().Write(Path("square.gltf"));
  const GltfMesh read = ReadOk(input);
  std::vector<UvwRecord> uvw = RecordsOfTexcoords(read.mesh);
  uvw[0][1] = Vector(0.25, 0.125, 0);  // vertex 1 only: written as given, v downwards as glTF has it
  // Polygon 2 is the triangle of mesh 1. Its fourth corner repeats the third, as the polygon's own
  // corners do.
  uvw[2] = UvwRecord{Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 1, 0)};
  // An embedded buffer stays embedded.
  EXPECT_EQ(WriteOut(Path("out.gltf"), false, read, uvw), (std::vector<std::string>{""}));

  const tinygltf::Model before = LoadModel(input);
  const tinygltf::Model after = LoadModel(Path("out.gltf"));
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.materials, before.materials);  // the unknown extension included
  EXPECT_EQ(after.extensionsUsed, before.extensionsUsed);
  EXPECT_EQ(after.images[0].uri, "tex.png");
  EXPECT_EQ(after.accessors.size(), before.accessors.size() + 1);  // mesh 1 had no texture set
  const auto& sheet = after.meshes[0].primitives[0];
  // Accessors are looked up through the attribute and compared by content, so the test does not
  // depend on how the output numbers them.
  EXPECT_EQ(AccessorFloats(after, sheet.attributes.at("NORMAL")), AccessorFloats(before, sheet.attributes.at("NORMAL")));
  EXPECT_EQ(AccessorFloats(after, sheet.attributes.at("POSITION")), AccessorFloats(before, sheet.attributes.at("POSITION")));
  EXPECT_EQ(AccessorIndices(after, sheet.indices), (std::vector<std::uint32_t>{0, 1, 2, 4, 2, 3}));
  // Just vertex 1 differs from the input: (0.5, 0) has become (0.25, 0.125), with v not turned.
  EXPECT_EQ(AccessorFloats(after, sheet.attributes.at("TEXCOORD_0")),
            (std::vector<float>{0, 0, 0.25f, 0.125f, 0.5f, 0.5f, 0.9f, 0.5f, 0.9f, 0}));
  const auto& triangle = after.meshes[1].primitives[0];
  EXPECT_EQ(AccessorFloats(after, triangle.attributes.at("TEXCOORD_0")), (std::vector<float>{0, 0, 1, 0, 0, 1}));
  // The line primitive has no polygon in the mesh, hence no UVs; it must come through as a line
  // without a texture set.
  EXPECT_EQ(after.meshes[1].primitives[1].mode, TINYGLTF_MODE_LINE);
  EXPECT_EQ(after.meshes[1].primitives[1].attributes.count("TEXCOORD_0"), 0u);
}

// A glTF vertex holds a single UV, so two triangles that disagree about it need two vertices. The
// copy goes to the end, which leaves the numbers of the existing vertices as they were.
TEST_F(GltfIoTest, CornersOfOneVertexThatPartGetACopyAfterTheFilesVertices) {
  const GltfMesh read = ReadOk(SquareDocument().Write(Path("square.gltf")));
  std::vector<UvwRecord> uvw = RecordsOfTexcoords(read.mesh);
  // Polygon 1 comes from indices 4, 2, 3, so its corner 1 is vertex 2. Polygon 0 still uses that
  // vertex with (0.5, 0.5).
  uvw[1][1] = Vector(0.75, 0.75, 0);  // the second triangle's corner at vertex 2 moves away from the first's
  WriteOut(Path("out.glb"), true, read, uvw);

  const tinygltf::Model after = LoadModel(Path("out.glb"));
  ASSERT_EQ(after.buffers.size(), 1u);
  const auto& sheet = after.meshes[0].primitives[0];
  // The fifth index has changed from 2 to 5, the number after the file's vertices 0 to 4.
  EXPECT_EQ(AccessorIndices(after, sheet.indices), (std::vector<std::uint32_t>{0, 1, 2, 4, 5, 3}));
  const std::vector<float> positions = AccessorFloats(after, sheet.attributes.at("POSITION"));
  // The last three values are the copy's position, equal to vertex 2's. The normals below grow by
  // one in the same way, because the attributes of a primitive must have equal counts.
  EXPECT_EQ(positions, (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0}));
  EXPECT_EQ(AccessorFloats(after, sheet.attributes.at("NORMAL")),
            (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
  const std::vector<float> uvs = AccessorFloats(after, sheet.attributes.at("TEXCOORD_0"));
  // Six vertices with two values each. Vertex 2 starts at value 4 and the copy, vertex 5, at value
  // 10.
  ASSERT_EQ(uvs.size(), 12u);
  EXPECT_FLOAT_EQ(uvs[4], 0.5f);  // vertex 2 keeps the first triangle's UV
  EXPECT_FLOAT_EQ(uvs[10], 0.75f);
  EXPECT_FLOAT_EQ(uvs[11], 0.75f);
  // Reading the result back joins the copy again: the same surface.
  EXPECT_EQ(ReadOk(Path("out.glb")).mesh.polygons, read.mesh.polygons);
}

// Two meshes may name the same accessors. A writer that handled them one by one could split one
// and leave the other with the old vertices.
TEST_F(GltfIoTest, MeshesSharingOneGeometryAreReadOnceAndWrittenAlike) {
  DocumentBuilder b = SquareDocument();
  // Copies the mesh entry with its accessor numbers, so the new mesh, index 2, shares the sheet's
  // data and differs in name alone.
  Json again = b.Document()["meshes"][0];
  again["name"] = "sheet again";
  b.Document()["meshes"].push_back(again);
  const GltfMesh read = ReadOk(b.Write(Path("shared.gltf")));
  EXPECT_EQ(read.mesh.polygons.size(), 3u);  // the sheet's two triangles once, mesh 1's one
  std::vector<UvwRecord> uvw = RecordsOfTexcoords(read.mesh);
  uvw[1][1] = Vector(0.75, 0.75, 0);  // parts vertex 2: the sheet gets a copy of it
  WriteOut(Path("out.gltf"), false, read, uvw);
  const tinygltf::Model after = LoadModel(Path("out.gltf"));
  const auto& first = after.meshes[0].primitives[0];
  const auto& second = after.meshes[2].primitives[0];
  // The attribute maps hold accessor numbers, so equality here means that both meshes point at the
  // same new accessors.
  EXPECT_EQ(second.attributes, first.attributes);
  EXPECT_EQ(second.indices, first.indices);
  // Five vertices and one copy; a second copy for the repeated mesh would give 7.
  EXPECT_EQ(after.accessors[static_cast<std::size_t>(first.attributes.at("POSITION"))].count, 6u);
}

TEST_F(GltfIoTest, ChosenTextureSetIsReadAndWrittenAlone) {
  DocumentBuilder b = SquareDocument();
  // Mesh 1 needs a set 0 first, because set 1 may be added only where the numbering has no gap.
  b.Document()["meshes"][1]["primitives"][0]["attributes"]["TEXCOORD_0"] = b.Floats({0, 0, 1, 0, 0, 1}, "VEC2");
  const std::string input = b.Write(Path("square.gltf"));
  const GltfMesh read = ReadOk(input, 1);
  EXPECT_TRUE(read.mesh.texcoords.empty());  // no TEXCOORD_1 yet
  // The same UV at each corner means that no vertex has to be copied, so set 1 gets exactly one
  // pair for each of the sheet's five vertices.
  std::vector<UvwRecord> uvw(read.mesh.polygons.size(), UvwRecord{Vector(0.5, 0.25, 0), Vector(0.5, 0.25, 0),
                                                                    Vector(0.5, 0.25, 0), Vector(0.5, 0.25, 0)});
  WriteOut(Path("out.gltf"), false, read, uvw);
  const tinygltf::Model before = LoadModel(input);
  const tinygltf::Model after = LoadModel(Path("out.gltf"));
  const auto& sheet = after.meshes[0].primitives[0];
  EXPECT_EQ(AccessorFloats(after, sheet.attributes.at("TEXCOORD_0")),
            AccessorFloats(before, before.meshes[0].primitives[0].attributes.at("TEXCOORD_0")));
  const std::vector<float> set1 = AccessorFloats(after, sheet.attributes.at("TEXCOORD_1"));
  EXPECT_EQ(set1, (std::vector<float>{0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f, 0.5f, 0.25f}));

  GltfMesh unused;
  std::string error;
  // The input has no set 1, so set 2 would leave a gap, and the reader already refuses it.
  EXPECT_FALSE(ReadGltf(input, {.uvSet = 2}, unused, &error));
  EXPECT_EQ(error, input + ": meshes[0].primitives[0]: has no TEXCOORD_1, so TEXCOORD_2 cannot be added (texture sets "
                           "are numbered without gaps)");
}

// A document with an external buffer gets an external buffer again, named after the output. The
// names returned by WriteOut show the choice, with "" for the main file.
TEST_F(GltfIoTest, SideFilesAreNamedAfterTheOutputAndNeverOverwriteTheInputs) {
  std::filesystem::create_directories(Path("in"));
  std::filesystem::create_directories(Path("out"));
  // The input's buffer carries the name the output's would take.
  const GltfMesh read = ReadOk(SquareDocument().Write(Path("in/result.gltf"), "result.bin"));
  // Kept to prove at the end of the writes into this folder that the input's buffer was not
  // touched.
  const std::string original = Read(Path("in/result.bin"));
  const std::vector<UvwRecord> uvw = RecordsOfTexcoords(read.mesh);

  EXPECT_EQ(WriteOut(Path("in/result2.gltf"), false, read, uvw), (std::vector<std::string>{"", "result2.bin"}));
  EXPECT_EQ(WriteOut(Path("in/other.gltf"), false, read, uvw), (std::vector<std::string>{"", "other.bin"}));
  // The copied document still names result.bin as its buffer, which sets up the clash of names
  // below.
  std::filesystem::copy_file(Path("in/result.gltf"), Path("in/copy.gltf"));
  const GltfMesh copy = ReadOk(Path("in/copy.gltf"));
  // copy.gltf refers to result.bin; an output named result.gltf beside it must not take that name.
  EXPECT_EQ(WriteOut(Path("in/result.gltf"), false, copy, uvw), (std::vector<std::string>{"", "result_1.bin"}));
  EXPECT_EQ(Read(Path("in/result.bin")), original);
  // Images are found from the output's folder.
  WriteOut(Path("out/moved.gltf"), false, read, uvw);
  // The image itself is not copied; its path is rewritten to lead from out back to in.
  EXPECT_EQ(LoadModel(Path("out/moved.gltf")).images[0].uri, "../in/tex.png");
}

// Each case starts from a valid document, breaks one thing and expects the full message, which
// names the element at fault. A refused read must also leave the mesh without a document.
TEST_F(GltfIoTest, BadFilesAreRefusedWithTheElement) {
  struct Case {
    const char* name;
    // Runs on a fresh square document, where the next mesh is number 2 and the next accessor
    // number 6; the messages contain these numbers.
    std::function<void(DocumentBuilder&)> spoil;
    std::string message;  // after "FILE: "
  };
  const std::vector<Case> cases = {
      {"index outside the vertices",
       [](DocumentBuilder& b) {
         const int positions = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
         b.Mesh("bad", Json::array({{{"attributes", {{"POSITION", positions}}}, {"indices", b.Indices({0, 1, 7})}}}));
       },
       "meshes[2].primitives[0].indices: index 7 at 2 is outside the 3 vertices"},
      {"accessor past its view",
       [](DocumentBuilder& b) {
         const int positions = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
         // 300 positions of 12 bytes need 3600 bytes, while the view holds 36.
         b.Document()["accessors"][static_cast<std::size_t>(positions)]["count"] = 300;
         b.Mesh("bad", Json::array({{{"attributes", {{"POSITION", positions}}}}}));
       },
       "meshes[2].primitives[0].attributes.POSITION: accessor 6: data reaches past the end of buffer view 6"},
      {"no position",
       [](DocumentBuilder& b) { b.Mesh("bad", Json::array({{{"attributes", {{"NORMAL", 1}}}}})); },
       "meshes[2].primitives[0]: no POSITION attribute"},
      {"partial triangle",
       [](DocumentBuilder& b) {
         // Four indices are one triangle and one index over.
         const int positions = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3");
         b.Mesh("bad", Json::array({{{"attributes", {{"POSITION", positions}}}, {"indices", b.Indices({0, 1, 2, 0})}}}));
       },
       "meshes[2].primitives[0]: 4 indices do not make whole triangles"},
      {"compressed geometry",
       [](DocumentBuilder& b) { b.Document()["extensionsRequired"] = Json::array({"KHR_draco_mesh_compression"}); },
       "requires KHR_draco_mesh_compression, whose compressed geometry this reader does not decode"},
      {"not finite",
       [](DocumentBuilder& b) {
         // The infinite value is the y of vertex 2. It travels in the binary buffer, since JSON
         // has no way to write an infinite number.
         const int positions = b.Floats({0, 0, 0, 1, 0, 0, 0, std::numeric_limits<float>::infinity(), 0}, "VEC3");
         b.Mesh("bad", Json::array({{{"attributes", {{"POSITION", positions}}}}}));
       },
       "meshes[2].primitives[0].attributes.POSITION: vertex 2 is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DocumentBuilder b = SquareDocument();
    c.spoil(b);
    const std::string path = b.Write(Path("bad.gltf"));
    GltfMesh mesh;
    std::string error;
    EXPECT_FALSE(ReadGltf(path, {}, mesh, &error));
    EXPECT_EQ(error, path + ": " + c.message);
    EXPECT_EQ(mesh.document, nullptr);
  }

  // Files that are not glTF at all, or lack what they name.
  const std::string text = Write("text.gltf", "v 0 0 0\n");
  // The length is given because the text contains zero bytes, at which a plain C string would end.
  // The file stops after 8 bytes, inside the binary header.
  const std::string truncated = Write("cut.glb", std::string("glTF\x02\0\0\0", 8));
  DocumentBuilder lines;
  // Starts from an empty builder instead of the square, so the file holds a line and no triangle.
  lines.Mesh("lines", Json::array({{{"attributes", {{"POSITION", lines.Floats({0, 0, 0, 1, 0, 0}, "VEC3")}}}, {"mode", 1}}}));
  const std::string noTriangles = lines.Write(Path("lines.gltf"));
  const std::string missingBin = SquareDocument().Write(Path("nobin.gltf"), "gone.bin");
  // Write has just created this buffer file; removing it leaves a document that names a missing
  // one.
  std::filesystem::remove(Path("gone.bin"));
  for (const std::string& path : {text, truncated, noTriangles, missingBin}) {
    SCOPED_TRACE(path);
    GltfMesh mesh;
    std::string error;
    EXPECT_FALSE(ReadGltf(path, {}, mesh, &error));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message is left open, except that it must fit on one line.
    EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace cli
