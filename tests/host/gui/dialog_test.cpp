#include "host/gui/dialog.h"

#include <climits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "host/gui/theme.h"
#include "host/gui/userarea.h"
#include "host/gui/windows.h"

namespace host {
namespace {

constexpr Int32 kPluginId = 1038469;
constexpr Int32 kChangeEvent = 1038468;
constexpr Int32 kCombo = 1000;
constexpr Int32 kRefresh = 1001;
constexpr Int32 kArea = 60003;
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// Marks its corners so a test can find where DrawMsg landed; each paint shades the middle pixel
// by the paint count, so repaints show in the window image.
class ProbeArea : public GeUserArea {
 public:
  Bool GetMinSize(Int32& w, Int32& h) override {
    w = wishWidth;
    h = wishHeight;
    return wishWidth > 0;
  }
  void Sized(Int32 w, Int32 h) override { sizes.push_back({w, h}); }
  void DrawMsg(Int32 x1, Int32 y1, Int32 x2, Int32 y2, const DataContainer&) override {
    ++paints;
    drawn.push_back({x1, y1, x2, y2});
    UseOffScreenBuffer();
    ClipTo(x1, y1, x2, y2);
    SetPenColour(0);
    FillBox(x1, y1, x2, y2);
    SetPenColour(Vector(1.0, 0.0, 0.0));
    FillBox(0, 0, 2, 2);
    SetPenColour(Vector(0.0, 0.0, 1.0));
    FillBox(x2, y2, x2, y2);
    SetPenColour(Vector(paints / 255.0, 1.0, 0.0));
    FillBox(x2 / 2, y2 / 2, x2 / 2, y2 / 2);
  }
  Bool InputEvent(const DataContainer& msg) override {
    inputs.push_back({msg.GetId(), msg.GetInt32(kAreaInputAction, -1), msg.GetInt32(kAreaInputX, -1),
                      msg.GetInt32(kAreaInputY, -1), msg.GetInt32(kAreaInputKey, -1)});
    return acceptInput;
  }
  bool acceptInput = false;
  struct Input {
    Int32 kind, action, x, y, key;
    bool operator==(const Input&) const = default;
  };
  std::vector<Input> inputs;
  Int32 wishWidth = 0;
  Int32 wishHeight = 0;
  Int32 paints = 0;
  std::vector<std::pair<Int32, Int32>> sizes;
  std::vector<Rect> drawn;
};

// The UV view window's layout: a control row over a drawing area.
class ViewDialog : public GeDialog {
 public:
  Bool CreateLayout() override {
    ++layouts;
    SetWindowTitle("UV View");
    OpenGroup(0, layout::kFillBoth, 1, 0, "", 0);
    SetGroupBorder(4, 4, 4, 4);
    OpenGroup(0, layout::kScaleFitWidth, 4, 0, "", 0);
    PlaceText(0, layout::kAlignLeft, "Mode:");
    PlaceCombo(kCombo, layout::kAlignLeft);
    AddComboEntry(kCombo, 0, "Single object");
    AddComboEntry(kCombo, 1, "Multi object");
    PlaceText(0, layout::kScaleWidth, "");
    PlaceButton(kRefresh, layout::kAlignRight, 100, 10, "Refresh");
    CloseGroup();
    SetGadgetValue(kCombo, 0);
    if (PlaceUserArea(kArea, layout::kFillBoth, 400, 400)) attached = BindUserArea(kArea, area, 4);
    CloseGroup();
    return GeDialog::CreateLayout() && !failLayout;
  }
  Bool InitValues() override {
    ++inits;
    return GeDialog::InitValues();
  }
  Bool CoreMessage(Int32 id, const DataContainer& msg) override {
    cores.push_back(id);
    if (id == kChangeEvent) area.RepaintNow();
    return GeDialog::CoreMessage(id, msg);
  }
  Bool Command(Int32 id, const DataContainer& msg) override {
    commands.push_back({id, msg.GetInt32(kGadgetValue, -1)});
    if (id == kRefresh) area.RepaintNow();
    return true;
  }
  bool Open() { return OpenNonModal(kNonModalDialog, kPluginId, -1, -1, 0, 0, 0); }

  ProbeArea area;
  bool attached = false;
  bool failLayout = false;
  Int32 layouts = 0;
  Int32 inits = 0;
  std::vector<Int32> cores;
  std::vector<std::pair<Int32, Int32>> commands;  // gadget, value
};

Int32 CountDiffering(const Image& image, const Rect& rect, Rgba background) {
  Int32 count = 0;
  for (Int32 y = rect.y1; y <= rect.y2; ++y) {
    for (Int32 x = rect.x1; x <= rect.x2; ++x) count += image.Get(x, y) != background ? 1 : 0;
  }
  return count;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(windows.GetFont(), nullptr) << windows.GetFontError(); }
  WindowHost windows;
};

TEST_F(DialogTest, ViewLayoutPlacesAreaButtonAndTexts) {
  ViewDialog dialog;
  ASSERT_TRUE(dialog.Open());
  EXPECT_TRUE(dialog.attached);
  EXPECT_EQ(dialog.layouts, 1);
  EXPECT_EQ(dialog.inits, 1);

  const Image* image = windows.Render(dialog, 600, 700);
  ASSERT_NE(image, nullptr);
  ASSERT_EQ(image->GetWidth(), 600);
  ASSERT_EQ(image->GetHeight(), 700);
  const Rect body = windows.GetBodyRect(dialog);
  EXPECT_EQ(body, (Rect{0, windows.GetTitleBarRect(dialog).y2 + 1, 599, 699}));

  const Rect area = *windows.GetGadgetRect(dialog, kArea);
  const Rect button = *windows.GetGadgetRect(dialog, kRefresh);
  const Rect combo = *windows.GetGadgetRect(dialog, kCombo);
  // The area starts 4 pixels inside the body's left and bottom and right, below the control row.
  EXPECT_EQ(area.x1, 4);
  EXPECT_EQ(area.x2, 595);
  EXPECT_EQ(area.y2, 695);
  EXPECT_EQ(area.y1, button.y2 + 1 + theme::kSpacing);
  EXPECT_EQ(button.y1, body.y1 + 4);
  EXPECT_EQ(dialog.area.GetAreaWidth(), 592);
  EXPECT_EQ(dialog.area.GetAreaHeight(), area.GetHeight());
  EXPECT_EQ(dialog.area.sizes, (std::vector<std::pair<Int32, Int32>>{{592, area.GetHeight()}}));
  EXPECT_EQ(dialog.area.drawn.back(), (Rect{0, 0, 591, area.GetHeight() - 1}));

  // The button keeps its minimum width at the right edge; the combo sits left, after "Mode:".
  EXPECT_EQ(button.x2, 595);
  EXPECT_EQ(button.GetWidth(), 100);
  EXPECT_GT(combo.x1, 4 + windows.GetFont()->MeasureWidth("Mode:"));
  EXPECT_LT(combo.x2, 300);

  // What DrawMsg drew landed at the area's rectangle, nowhere else.
  EXPECT_EQ(image->At(area.x1, area.y1), kRed);
  EXPECT_EQ(image->At(area.x1 + 2, area.y1 + 2), kRed);
  EXPECT_EQ(image->At(area.x2, area.y2), kBlue);
  EXPECT_EQ(image->At(area.x1 - 1, area.y1), theme::kWindow);
  EXPECT_EQ(image->At(area.x2 + 1, area.y2), theme::kWindow);
  EXPECT_EQ(image->At(area.x1, area.y1 - 1), theme::kWindow);

  // Title, "Refresh" and the combo's entry are drawn with the font.
  EXPECT_GT(CountDiffering(*image, windows.GetTitleBarRect(dialog), theme::kTitleBar), 20);
  EXPECT_GT(CountDiffering(*image, {button.x1 + 1, button.y1 + 1, button.x2 - 1, button.y2 - 1}, theme::kButton), 20);
  const Rect label{combo.x1 + 1, combo.y1 + 1, combo.x2 - theme::kArrowWidth, combo.y2 - 1};
  const Rect arrow{combo.x2 - theme::kArrowWidth + 1, combo.y1 + 1, combo.x2 - 1, combo.y2 - 1};
  EXPECT_GT(CountDiffering(*image, label, theme::kField), 20);
  EXPECT_GE(CountDiffering(*image, arrow, theme::kField), 20);  // the drop arrow
  Image single = *image;
  ASSERT_TRUE(windows.ChooseComboEntry(dialog, kCombo, 1));
  image = windows.Render(dialog);
  bool changed = false;
  for (Int32 y = label.y1; y <= label.y2; ++y) {
    for (Int32 x = label.x1; x <= label.x2; ++x) changed = changed || image->At(x, y) != single.At(x, y);
  }
  EXPECT_TRUE(changed) << "the combo still shows the first entry";
}

TEST_F(DialogTest, DefaultSizeComesFromTheLargerMinimum) {
  struct Case {
    Int32 wishWidth, wishHeight;
    Int32 areaWidth, areaHeight;
  };
  for (const Case& c : {Case{0, 0, 400, 400}, Case{100, 100, 400, 400}, Case{700, 450, 700, 450}}) {
    ViewDialog dialog;
    dialog.area.wishWidth = c.wishWidth;
    dialog.area.wishHeight = c.wishHeight;
    ASSERT_TRUE(dialog.Open());
    auto placement = *windows.GetPlacement(dialog);
    EXPECT_NE(placement.x, -1);
    EXPECT_EQ(placement.width, c.areaWidth + 8);
    windows.Render(dialog);
    EXPECT_EQ(windows.GetGadgetRect(dialog, kArea)->GetWidth(), c.areaWidth);
    EXPECT_EQ(windows.GetGadgetRect(dialog, kArea)->GetHeight(), c.areaHeight);
    EXPECT_EQ(windows.GetGadgetRect(dialog, kArea)->y2, placement.height - 1 - 4);
  }

  // A window smaller than its layout shows the top-left of it; the area keeps its full size.
  ViewDialog small;
  ASSERT_TRUE(small.Open());
  const Image* image = windows.Render(small, 120, 90);
  const Rect area = *windows.GetGadgetRect(small, kArea);
  EXPECT_EQ(area.GetWidth(), 400);
  EXPECT_EQ(small.area.GetAreaHeight(), 400);
  ASSERT_LT(area.y1, 88);
  EXPECT_EQ(image->At(area.x1 + 1, area.y1 + 1), kRed);
  EXPECT_EQ(image->At(119, 89), *GetViewColour(0));
}

TEST_F(DialogTest, SizedOnlyWhenTheAreaChangesSize) {
  ViewDialog dialog;
  ASSERT_TRUE(dialog.Open());
  windows.Render(dialog, 600, 700);
  windows.Render(dialog, 600, 700);
  windows.Render(dialog, 800, 700);
  ASSERT_EQ(dialog.area.sizes.size(), 2u);
  EXPECT_EQ(dialog.area.sizes[1].first, 792);
  EXPECT_EQ(dialog.area.paints, 3);
  EXPECT_EQ(dialog.area.drawn.back(), (Rect{0, 0, 791, dialog.area.GetAreaHeight() - 1}));
}

TEST_F(DialogTest, CoreMessagesReachOpenDialogsOnly) {
  ViewDialog open;
  ViewDialog closed;
  ViewDialog reopened;
  ASSERT_TRUE(open.Open());
  ASSERT_TRUE(reopened.Open());
  ASSERT_TRUE(reopened.CloseWindow());
  EXPECT_FALSE(reopened.CloseWindow());
  const Image* image = windows.Render(open, 500, 520);
  const Rect area = *windows.GetGadgetRect(open, kArea);
  const Rgba before = image->At(area.x1 + (area.GetWidth() - 1) / 2, area.y1 + (area.GetHeight() - 1) / 2);

  EXPECT_EQ(windows.SendCoreMessage(kChangeEvent, DataContainer{}), 1);
  EXPECT_EQ(windows.SendCoreMessage(604, DataContainer{}), 1);
  EXPECT_EQ(open.cores, (std::vector<Int32>{kChangeEvent, 604}));
  EXPECT_TRUE(closed.cores.empty());
  EXPECT_TRUE(reopened.cores.empty());
  // The change event repainted the area into the window at once.
  EXPECT_EQ(open.area.paints, 2);
  EXPECT_NE(image->At(area.x1 + (area.GetWidth() - 1) / 2, area.y1 + (area.GetHeight() - 1) / 2), before);

  open.CloseWindow();
  EXPECT_EQ(windows.SendCoreMessage(kChangeEvent, DataContainer{}), 0);
  EXPECT_EQ(open.cores.size(), 2u);
  open.area.RepaintNow();  // no window: nothing to paint
  EXPECT_EQ(open.area.paints, 2);
}

TEST_F(DialogTest, GadgetsCallCommandWithTheirId) {
  ViewDialog dialog;
  EXPECT_FALSE(windows.PressButton(dialog, kRefresh));  // not open
  ASSERT_TRUE(dialog.Open());
  windows.Render(dialog);
  ASSERT_EQ(dialog.area.paints, 1);

  EXPECT_TRUE(windows.PressButton(dialog, kRefresh));
  EXPECT_EQ(dialog.area.paints, 2);  // Refresh repaints synchronously
  EXPECT_TRUE(windows.ChooseComboEntry(dialog, kCombo, 1));
  EXPECT_EQ(dialog.GetGadgetValue(kCombo), 1);
  EXPECT_EQ(dialog.commands, (std::vector<std::pair<Int32, Int32>>{{kRefresh, 0}, {kCombo, 1}}));

  // A missing entry, a combo pressed as a button, unknown ids: nothing is called.
  EXPECT_FALSE(windows.ChooseComboEntry(dialog, kCombo, 7));
  EXPECT_FALSE(windows.ChooseComboEntry(dialog, kRefresh, 0));
  EXPECT_FALSE(windows.PressButton(dialog, kCombo));
  EXPECT_FALSE(windows.PressButton(dialog, 4242));
  EXPECT_EQ(dialog.commands.size(), 2u);
  EXPECT_EQ(dialog.GetGadgetValue(kCombo), 1);
  EXPECT_FALSE(windows.SendInput(dialog, kArea, DataContainer{}));  // the default ignores input
  EXPECT_FALSE(windows.SendInput(dialog, 4242, DataContainer{}));
}

// The window system's pointer reaches the gadgets under it: buttons on press and release over
// them, combo boxes through their list, user areas in their own pixels, zoomed and scrolled.
TEST_F(DialogTest, PointerInputRunsTheGadgetUnderIt) {
  ViewDialog dialog;
  dialog.area.acceptInput = true;
  ASSERT_TRUE(dialog.Open());
  const Image* image = windows.Render(dialog, 600, 700);
  const Rect button = *windows.GetGadgetRect(dialog, kRefresh);
  const Rect combo = *windows.GetGadgetRect(dialog, kCombo);
  const Rect area = *windows.GetGadgetRect(dialog, kArea);
  auto at = [&](PointerAction action, Int32 x, Int32 y) {
    PointerEvent e;
    e.action = action;
    e.x = x;
    e.y = y;
    return windows.HandlePointer(dialog, e);
  };
  EXPECT_EQ(windows.GetGadgetAt(dialog, button.x1 + 2, button.y1 + 2)->id, kRefresh);
  EXPECT_EQ(windows.GetGadgetAt(dialog, 1, 1), nullptr);  // the title bar

  // Pressed and released on the button: one command; released off it: none.
  const Rgba idle = image->At(button.x1 + 2, button.y1 + 2);
  EXPECT_TRUE(at(PointerAction::kPress, button.x1 + 2, button.y1 + 2));
  EXPECT_NE(image->At(button.x1 + 2, button.y1 + 2), idle);  // drawn held down
  EXPECT_TRUE(at(PointerAction::kRelease, button.x1 + 3, button.y1 + 3));
  EXPECT_EQ(image->At(button.x1 + 2, button.y1 + 2), idle);
  EXPECT_TRUE(at(PointerAction::kPress, button.x1 + 2, button.y1 + 2));
  EXPECT_TRUE(at(PointerAction::kRelease, area.x1 + 5, area.y1 + 5));
  EXPECT_EQ(dialog.commands, (std::vector<std::pair<Int32, Int32>>{{kRefresh, 0}}));

  // The combo's list opens over the area; the second entry is chosen from it.
  const Rgba under = image->At(combo.x1 + 3, combo.y2 + 30);
  EXPECT_TRUE(at(PointerAction::kPress, combo.x1 + 3, combo.y1 + 3));
  EXPECT_NE(image->At(combo.x1 + 3, combo.y2 + 30), under);
  EXPECT_EQ(windows.GetGadgetAt(dialog, combo.x1 + 3, combo.y2 + 30)->id, kCombo);
  const Int32 row = combo.GetHeight();
  EXPECT_TRUE(at(PointerAction::kPress, combo.x1 + 3, combo.y2 + 1 + row + row / 2));
  EXPECT_EQ(dialog.GetGadgetValue(kCombo), 1);
  EXPECT_EQ(dialog.commands.back(), (std::pair<Int32, Int32>{kCombo, 1}));
  EXPECT_EQ(image->At(combo.x1 + 3, combo.y2 + 30), under);  // closed again
  // Opened and dismissed elsewhere: nothing chosen, and the press does not reach the area.
  EXPECT_TRUE(at(PointerAction::kPress, combo.x1 + 3, combo.y1 + 3));
  EXPECT_TRUE(at(PointerAction::kPress, area.x2 - 5, area.y2 - 5));
  EXPECT_EQ(dialog.commands.size(), 2u);
  EXPECT_TRUE(dialog.area.inputs.empty());

  // The area gets moves, presses and then keys, in its own pixels.
  at(PointerAction::kMove, area.x1 + 10, area.y1 + 20);
  at(PointerAction::kPress, area.x1 + 11, area.y1 + 21);
  EXPECT_TRUE(windows.HandleKey(dialog, 'a', 0));
  using Input = ProbeArea::Input;
  EXPECT_EQ(dialog.area.inputs, (std::vector<Input>{{kAreaInputMouse, kAreaPointerMove, 10, 20, -1},
                                                    {kAreaInputMouse, kAreaPointerPress, 11, 21, -1},
                                                    {kAreaInputKeyboard, -1, -1, -1, 'a'}}));

  // Zoomed twice at the area's middle: the area is laid out at twice its size and the pixel under
  // the pointer stays the same point of it.
  const Int32 cx = area.x1 + area.GetWidth() / 2, cy = area.y1 + area.GetHeight() / 2;
  ASSERT_TRUE(windows.ZoomArea(dialog, kArea, 2.0, cx, cy));
  EXPECT_EQ(dialog.area.GetAreaWidth(), 2 * area.GetWidth());
  dialog.area.inputs.clear();
  at(PointerAction::kMove, cx, cy);
  at(PointerAction::kMove, area.x1, area.y1);
  ASSERT_EQ(dialog.area.inputs.size(), 2u);
  EXPECT_NEAR(dialog.area.inputs[0].x, 2 * (cx - area.x1), 1);
  EXPECT_NEAR(dialog.area.inputs[1].x, area.GetWidth() / 2, 1);
  // Scrolled far past its edge, it stops there; reset, it shows whole again.
  ASSERT_TRUE(windows.ScrollArea(dialog, kArea, 100000, 100000));
  dialog.area.inputs.clear();
  at(PointerAction::kMove, area.x1, area.y1);
  EXPECT_EQ(dialog.area.inputs[0].x, 0);
  EXPECT_EQ(image->At(area.x1 + 1, area.y1 + 1), kRed);  // the area's own top-left mark
  ASSERT_TRUE(windows.ResetAreaView(dialog, kArea));
  EXPECT_EQ(dialog.area.GetAreaWidth(), area.GetWidth());
  EXPECT_FALSE(windows.ZoomArea(dialog, 4242, 2.0, cx, cy));
}

// A dialog whose Message does not pass on commands never sees Command.
TEST_F(DialogTest, CommandsAndCoreMessagesArriveThroughMessage) {
  struct Swallowing : ViewDialog {
    Int32 Message(const DataContainer& msg, DataContainer&) override {
      seen.push_back(msg.GetId());
      return 0;
    }
    std::vector<Int32> seen;
  } dialog;
  ASSERT_TRUE(dialog.Open());
  EXPECT_TRUE(windows.PressButton(dialog, kRefresh));
  EXPECT_EQ(windows.SendCoreMessage(kChangeEvent, DataContainer{}), 1);
  EXPECT_EQ(dialog.seen, (std::vector<Int32>{kDialogCommandMessage, kDialogCoreMessage}));
  EXPECT_TRUE(dialog.commands.empty());
  EXPECT_TRUE(dialog.cores.empty());
}

TEST_F(DialogTest, OpeningClosingAndRestoring) {
  ViewDialog failing;
  failing.failLayout = true;
  EXPECT_FALSE(failing.Open());
  EXPECT_FALSE(failing.IsWindowOpen());
  EXPECT_EQ(failing.inits, 0);

  ViewDialog dialog;
  ASSERT_TRUE(dialog.Open());
  ASSERT_TRUE(dialog.Open());  // already open: no second layout
  EXPECT_EQ(dialog.layouts, 1);
  EXPECT_EQ(windows.GetOpenDialogs(), (std::vector<GeDialog*>{&dialog}));
  windows.Render(dialog, 640, 600);
  DataContainer saved = windows.SaveLayout(dialog);
  auto placed = *windows.GetPlacement(dialog);
  ASSERT_TRUE(dialog.CloseWindow());
  EXPECT_TRUE(windows.GetOpenDialogs().empty());
  EXPECT_EQ(windows.Render(dialog), nullptr);

  EXPECT_FALSE(dialog.RestoreFromLayout(kPluginId, 0, nullptr));
  EXPECT_FALSE(dialog.RestoreFromLayout(kPluginId + 1, 0, &saved));
  EXPECT_FALSE(dialog.RestoreFromLayout(kPluginId, 1, &saved));
  ASSERT_TRUE(dialog.RestoreFromLayout(kPluginId, 0, &saved));
  EXPECT_EQ(dialog.layouts, 2);  // a new opening builds the layout afresh
  auto restored = *windows.GetPlacement(dialog);
  EXPECT_EQ(restored.x, placed.x);
  EXPECT_EQ(restored.y, placed.y);
  EXPECT_EQ(restored.width, 640);
  EXPECT_EQ(restored.height, 600);
  EXPECT_EQ(restored.pluginId, kPluginId);

  // Absurd minimum sizes are cut to the host's largest side instead of overflowing.
  struct Huge : GeDialog {
    Bool CreateLayout() override {
      PlaceButton(1, 0, INT_MAX, -5, "x");
      return PlaceUserArea(2, layout::kFillBoth, 10, INT_MAX);
    }
  } huge;
  ASSERT_TRUE(huge.OpenNonModal(kNonModalDialog, kPluginId, 0, 0, 300, 200));
  auto [minW, minH] = windows.GetMinimumSize(huge);
  EXPECT_EQ(minW, theme::kMaxSize);
  EXPECT_EQ(minH, theme::kMaxSize + windows.GetTitleBarRect(huge).GetHeight());
  EXPECT_EQ(windows.Render(huge)->GetWidth(), 300);
  huge.CloseWindow();

  // A dialog destroyed while open leaves the host's list.
  {
    ViewDialog shortLived;
    ASSERT_TRUE(shortLived.Open());
    EXPECT_EQ(windows.GetOpenDialogs().size(), 2u);
  }
  EXPECT_EQ(windows.GetOpenDialogs().size(), 1u);
}

TEST(GeDialogWithoutHost, OpeningFailsAndAreasCanGoFirst) {
  ViewDialog dialog;
  EXPECT_EQ(WindowHost::Current(), nullptr);
  EXPECT_FALSE(dialog.Open());

  // An area destroyed before its dialog (a member declared after the base) leaves an empty gadget.
  WindowHost windows;
  ASSERT_EQ(WindowHost::Current(), &windows);
  struct Holder : GeDialog {
    std::unique_ptr<ProbeArea> area = std::make_unique<ProbeArea>();
    Bool CreateLayout() override {
      PlaceUserArea(kArea, layout::kFillBoth, 50, 50);
      return BindUserArea(kArea, *area, 0);
    }
  } holder;
  ASSERT_TRUE(holder.OpenNonModal(kNonModalDialog, kPluginId));
  windows.Render(holder, 80, 90);
  ASSERT_EQ(holder.area->GetDialog(), &holder);
  holder.area.reset();
  const Image* image = windows.Render(holder, 80, 90);
  const Rect area = *windows.GetGadgetRect(holder, kArea);
  EXPECT_EQ(image->At(area.x1, area.y1), *GetViewColour(0));
  EXPECT_EQ(holder.FindGadget(kArea)->area, nullptr);
}

}  // namespace
}  // namespace host
