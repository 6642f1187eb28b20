// The resource folder, and the plug-in's own resources/ checked against what the plug-in and the
// host rely on: string ids, description IDs, types and defaults, the images and the tag icons.
#include "host/resources/resourcefolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "host/scene/application.h"

namespace host {
namespace {

namespace fs = std::filesystem;

// Makes a new object on each call, so no strings or path changes pass from one test to another.
ResourceFolder PluginResources() {
  return ResourceFolder(std::string(PLENVORA_SOURCE_DIR) + "/resources");
}

struct Expected {
  Int32 id;
  ParameterType type;
  // Compared together with its type, so a float is written as Float{} and a whole number as
  // Int32{}. A button has the empty value.
  ParameterValue value;
  std::vector<Int32> choices;  // values of the drop-down; empty for none
};

// Compares the two sets of ids first, so a parameter too many fails just like a missing one, and
// then the fields of each. Groups are left out because they hold no value; buttons stay in because
// they are parameters too. The order of the items is not checked, but the order of the choices is.
void ExpectParameters(const Description& description, const std::vector<Expected>& expected) {
  std::set<Int32> valued;
  for (const DescriptionItem& item : description.GetItems())
    if (item.type != ParameterType::Group) valued.insert(item.id);
  std::set<Int32> wanted;
  for (const Expected& e : expected) wanted.insert(e.id);
  EXPECT_EQ(valued, wanted) << "the description has other parameters than the plug-in's";

  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const DescriptionItem* item = description.Find(e.id);
    // Leaves this function at the first missing item, since the checks below read through the
    // pointer.
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, e.type);
    EXPECT_EQ(item->defaultValue, e.value);
    EXPECT_FALSE(item->label.empty());
    std::vector<Int32> choices;
    for (const ParameterChoice& c : item->choices) choices.push_back(c.value);
    EXPECT_EQ(choices, e.choices);
  }
}

TEST(PluginResourcesTest, StringsOfThePlugin) {
  ResourceFolder folder = PluginResources();
  std::string error;
  ASSERT_TRUE(folder.LoadStrings(&error)) << error;
  EXPECT_EQ(folder.GetString(50000), "Plenvora Seam Tool");
  EXPECT_EQ(folder.GetString(51000), "Plenvora UV View");
  EXPECT_EQ(folder.GetString(51001), "Plenvora UV View");
  EXPECT_EQ(folder.GetString(52000), "Plenvora Seams");
}

TEST(PluginResourcesTest, ToolDescriptionHasTheToolsSettings) {
  Description d;
  std::string error;
  ASSERT_TRUE(PluginResources().LoadDescription("PlenvoraTool", d, &error)) << error;
  // The last list in a row gives the values of the drop-down in their order, and {} stands for a
  // parameter without one.
  ExpectParameters(d, {
                          {2000, ParameterType::Float, Float{10.0}, {}},
                          {2001, ParameterType::Bool, false, {}},
                          {2002, ParameterType::Int32, Int32{1}, {0, 1}},
                          {2003, ParameterType::Int32, Int32{0}, {0, 1}},
                          {2004, ParameterType::Bool, false, {}},
                          {2101, ParameterType::Bool, false, {}},
                          {2102, ParameterType::Bool, false, {}},
                          {2103, ParameterType::Bool, false, {}},
                      });
  EXPECT_EQ(d.Find(2000)->name, "searchRadius");
  // The index is the position in the drop-down. The comparison above expects the values {0, 1}, so
  // choices[0] is the label of value 0 and choices[1] that of value 1.
  EXPECT_EQ(d.Find(2002)->choices[0].label, "Single edge");
  EXPECT_EQ(d.Find(2002)->choices[1].label, "Loop");
  EXPECT_EQ(d.Find(2003)->choices[0].label, "Shift");
  EXPECT_EQ(d.Find(2003)->choices[1].label, "Ctrl");
}

TEST(PluginResourcesTest, TagDescriptionHasTheTagsParameters) {
  Description d;
  std::string error;
  ASSERT_TRUE(PluginResources().LoadDescription("Tplenvora", d, &error)) << error;
  ExpectParameters(d, {
                          {2000, ParameterType::Bool, true, {}},
                          {2001, ParameterType::Bool, true, {}},
                          {2011, ParameterType::Bool, true, {}},
                          {2012, ParameterType::Button, ParameterValue(), {}},
                          {2021, ParameterType::Int32, Int32{0}, {}},
                          {2031, ParameterType::Int32, Int32{0}, {0, 1, 2}},
                          {2043, ParameterType::Bool, false, {}},
                          {2044, ParameterType::Bool, true, {}},
                          {2045, ParameterType::Float, Float{0.02}, {}},
                      });
  // The defaults the description writes are those the tag's Init writes.
  DataContainer defaults;
  d.WriteDefaults(defaults);
  // Nine parameters are listed above, and the button 2012 stores no value, which leaves eight.
  EXPECT_EQ(defaults.GetCount(), 8);
  EXPECT_TRUE(d.FindMismatches(defaults).empty());
}

TEST(PluginResourcesTest, ImagesLoadWithTheirSizes) {
  struct Case {
    const char* name;
    Int32 width;
    Int32 height;
  };
  // Two of the names differ only in the case of their first letter, which makes them two separate
  // files on a case-sensitive file system. The 96 by 32 image is a strip of three icons side by
  // side.
  for (Case c : {Case{"plenvora.tif", 32, 32}, Case{"PlenvoraUVview.png", 32, 32}, Case{"Plenvora.tif", 32, 32},
                 Case{"Tplenvoraunwrap.png", 96, 32}}) {
    SCOPED_TRACE(c.name);
    Image image;
    std::string error;
    ASSERT_TRUE(PluginResources().LoadBitmap(c.name, image, &error)) << error;
    EXPECT_EQ(image.GetWidth(), c.width);
    EXPECT_EQ(image.GetHeight(), c.height);
    // An icon: transparent somewhere (its corners), opaque somewhere (its middle).
    EXPECT_LT(image.At(0, 0).a, 64);
    // For the strip this is the pixel at 48, 16, the middle of the second icon, which covers
    // columns 32 to 63.
    EXPECT_EQ(image.At(c.width / 2, c.height / 2).a, 255);
  }
}

TEST(PluginResourcesTest, TagIconStatesDiffer) {
  Image strip;
  ASSERT_TRUE(PluginResources().LoadBitmap("Tplenvoraunwrap.png", strip, nullptr));
  // Copies the 32 by 32 square that starts at column x0, row by row, so two cut-outs can be
  // compared pixel for pixel.
  auto cut = [&strip](Int32 x0) {
    std::vector<Rgba> pixels;
    for (Int32 y = 0; y < 32; ++y)
      for (Int32 x = x0; x < x0 + 32; ++x) pixels.push_back(strip.At(x, y));
    return pixels;
  };
  // The states lie side by side: on in columns 0 to 31, active in 32 to 63, off in 64 to 95.
  std::vector<Rgba> on = cut(0), active = cut(32), off = cut(64);
  EXPECT_NE(on, active);
  EXPECT_NE(on, off);
  // The off state is grey: no pixel carries colour.
  for (const Rgba& p : off) {
    // Allows a difference of one level between neighbouring channels, so a grey that was rounded
    // slightly unevenly still counts as grey.
    EXPECT_LE(std::abs(p.r - p.g), 1);
    EXPECT_LE(std::abs(p.g - p.b), 1);
  }
  // The on state carries colour (the seam is green).
  bool coloured = false;
  // One clearly green, fully opaque pixel is enough. Red 40, green 110, blue 60 passes, because
  // 110 is above both 100 and 100, while a grey pixel never can.
  for (const Rgba& p : on) coloured = coloured || (p.a == 255 && p.g > p.r + 60 && p.g > p.b + 40);
  EXPECT_TRUE(coloured);
}

TEST(PluginResourcesTest, IconStripRegistersCopiesOfItsThreeCutOuts) {
  Application app;
  // Each entry gives the id, the left and top corner, and the size. The offsets 0, 32 and 64 split
  // the strip without gaps or overlap.
  const IconCut cuts[] = {{10101010, 0, 0, 32, 32}, {10101011, 32, 0, 32, 32}, {10101012, 64, 0, 32, 32}};
  std::string error;
  ASSERT_TRUE(PluginResources().RegisterIconStrip("Tplenvoraunwrap.png", cuts, &error)) << error;

  Image strip;
  // The registration does not hand out the image it read, so the strip is loaded again as the
  // reference for the pixels.
  ASSERT_TRUE(PluginResources().LoadBitmap("Tplenvoraunwrap.png", strip, nullptr));
  for (const IconCut& cut : cuts) {
    SCOPED_TRACE(cut.id);
    IconData icon;
    ASSERT_TRUE(FillIconData(cut.id, icon));
    // The host's own copy: the strip it was cut from is gone.
    ASSERT_NE(icon.bitmap, nullptr);
    EXPECT_EQ(icon.bitmap->GetWidth(), 32);
    EXPECT_EQ(icon.bitmap->GetHeight(), 32);
    // The position is 0, 0 even for the cuts that start at column 32 or 64, because the bitmap
    // holds only the cut-out and not the strip.
    EXPECT_EQ(icon.x, 0);
    EXPECT_EQ(icon.y, 0);
    EXPECT_EQ(icon.width, 32);
    EXPECT_EQ(icon.height, 32);
    // Gathers the result in one flag, so a wrong copy gives one failure instead of up to 1024.
    bool same = true;
    // The icon's own column is shifted by the cut's left edge to find its source: column 5 of icon
    // 10101011 must equal column 37 of the strip.
    for (Int32 y = 0; y < 32; ++y)
      for (Int32 x = 0; x < 32; ++x) same = same && icon.bitmap->At(x, y) == strip.At(cut.x + x, y);
    EXPECT_TRUE(same);
  }
}

TEST(PluginResourcesTest, IconStripFailures) {
  Application app;
  const IconCut cuts[] = {{7, 0, 0, 32, 32}, {8, 32, 0, 32, 32}};
  std::string error;
  EXPECT_FALSE(PluginResources().RegisterIconStrip("missing.png", cuts, &error));
  EXPECT_NE(error.find("missing.png: cannot be opened"), std::string::npos) << error;
  IconData icon;
  // Without a readable strip none of its icons is registered, not even as an empty entry.
  EXPECT_FALSE(FillIconData(7, icon));
  EXPECT_FALSE(FillIconData(8, icon));

  // A refused cut-out (outside the strip) is named; the others still register.
  const IconCut outside[] = {{9, 0, 0, 32, 32}, {10, 80, 0, 32, 32}};
  // Icon 10 would cover columns 80 to 111 of a strip that ends at column 95. The call returns
  // false although icon 9 was registered, so false does not mean that nothing happened.
  EXPECT_FALSE(PluginResources().RegisterIconStrip("Tplenvoraunwrap.png", outside, &error));
  EXPECT_NE(error.find("icon 10 was not registered"), std::string::npos) << error;
  EXPECT_TRUE(FillIconData(9, icon));
  EXPECT_FALSE(FillIconData(10, icon));
}

// Builds an empty resource folder with the three subfolders for tables, descriptions and images.
// Each test then writes just the files it needs.
class ResourceFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("plenvora_resfolder_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "strings");
    fs::create_directories(dir_ / "description");
    fs::create_directories(dir_ / "images");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces an existing file, and binary mode keeps the text unchanged on its way to disk. The
  // file is closed when the statement ends, so it can be read straight away.
  void Write(const std::string& relative, const std::string& text) const {
    std::ofstream(dir_ / relative, std::ios::binary) << text;
  }
  fs::path dir_;
};

TEST_F(ResourceFolderTest, StringsFailForAMissingFolderOrTableAndStayEmpty) {
  Write("strings/strings.json", R"({ "strings": { "1": "one" } })");
  ResourceFolder folder(dir_.string());
  ASSERT_TRUE(folder.LoadStrings());
  EXPECT_EQ(folder.GetString(1), "one");

  std::string error;
  // Cuts the table off in the middle. The entry for 1 is still complete in the text, yet it must
  // not survive: a failed load leaves no strings, neither old ones nor half of the new ones.
  Write("strings/strings.json", R"({ "strings": { "1": "one", )");
  EXPECT_FALSE(folder.LoadStrings(&error));
  EXPECT_EQ(folder.GetString(1), "");
  EXPECT_EQ(error, (dir_ / "strings" / "strings.json").string() + ": is not valid JSON");

  fs::remove(dir_ / "strings" / "strings.json");
  EXPECT_FALSE(folder.LoadStrings(&error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos);

  ResourceFolder nowhere((dir_ / "nowhere").string());
  EXPECT_FALSE(nowhere.LoadStrings(&error));
  EXPECT_EQ(error, (dir_ / "nowhere").string() + ": the resource folder is missing");
  // A default-constructed folder has no path, and the error says so in words where the path would
  // otherwise stand.
  EXPECT_FALSE(ResourceFolder().LoadStrings(&error));
  EXPECT_EQ(error, "(no path): the resource folder is missing");
}

TEST_F(ResourceFolderTest, SettingAnotherPathForgetsTheStrings) {
  Write("strings/strings.json", R"({ "strings": { "1": "one" } })");
  ResourceFolder folder(dir_.string());
  ASSERT_TRUE(folder.LoadStrings());
  // The strings go as soon as the path changes, without another load. Otherwise texts from the old
  // folder could be taken for those of the new one.
  folder.SetPath((dir_ / "other").string());
  EXPECT_EQ(folder.GetString(1), "");
}

TEST_F(ResourceFolderTest, DescriptionsAreFoundByTheirOwnNameOnly) {
  Write("description/Good.json", R"({ "name": "Good", "items": [ { "id": 1, "type": "bool", "default": true } ] })");
  // A valid description, but under a file name that differs from the name inside, as happens when
  // a file is copied and not edited.
  Write("description/Copied.json", R"({ "name": "Good", "items": [] })");
  ResourceFolder folder(dir_.string());
  Description d;
  std::string error;
  ASSERT_TRUE(folder.LoadDescription("Good", d, &error)) << error;
  EXPECT_NE(d.Find(1), nullptr);

  EXPECT_FALSE(folder.LoadDescription("Copied", d, &error));
  // The description found just before is gone, so a caller cannot go on with the old one after a
  // failure.
  EXPECT_TRUE(d.IsEmpty());
  EXPECT_NE(error.find("names the description \"Good\", not \"Copied\""), std::string::npos) << error;
  EXPECT_FALSE(folder.LoadDescription("Missing", d, &error));
  EXPECT_NE(error.find("Missing.json: cannot be read"), std::string::npos) << error;
  // Names that could lead out of the folder are refused by their form. "../description/Good"
  // points to a file that exists and parses, so only the check of the name can stop it.
  for (const char* name : {"", "..", "../description/Good", "a/b"}) {
    EXPECT_FALSE(folder.LoadDescription(name, d, &error)) << name;
    EXPECT_NE(error.find("is no description name"), std::string::npos) << error;
  }
}

TEST_F(ResourceFolderTest, BitmapsComeFromTheImagesFolderOnly) {
  ResourceFolder folder(dir_.string());
  // Has a size of its own to recognise it by at the end of the test.
  Image image(1, 1);
  std::string error;
  EXPECT_FALSE(folder.LoadBitmap("none.png", image, &error));
  EXPECT_EQ(error, (dir_ / "images" / "none.png").string() + ": cannot be opened");
  // This file does not exist either, but the error is about the name, so the name is checked
  // before the file is opened.
  EXPECT_FALSE(folder.LoadBitmap("../strings/x.png", image, &error));
  EXPECT_NE(error.find("is no image file name"), std::string::npos);
  // Neither failure touched the caller's image, unlike a failed LoadDescription, which empties its
  // target.
  EXPECT_EQ(image.GetWidth(), 1);
}

}  // namespace
}  // namespace host
