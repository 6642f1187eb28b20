// The host's dark window theme: view colours by number, gadget colours and layout metrics.
#pragma once

#include <optional>

#include "host/core/image.h"
#include "host/core/types.h"

namespace host {

// View colours as user areas ask for them by number:
//   0 background (45, 45, 45)     1 text (220, 220, 220)          2 frame (20, 20, 20)
//   3 major grid (170, 170, 170)  4 minor grid (100, 100, 100)    5 highlight (80, 140, 220)
// returns none for any other number
std::optional<Rgba> GetViewColour(Int32 number);

namespace theme {

constexpr Rgba kWindow{58, 58, 58, 255};    // dialog body
constexpr Rgba kTitleBar{32, 32, 32, 255};  // strip holding the window title
constexpr Rgba kTitleText{235, 235, 235, 255};
constexpr Rgba kText{210, 210, 210, 255};  // static texts, combo and button labels
constexpr Rgba kField{38, 38, 38, 255};    // inside of a combo box
constexpr Rgba kButton{82, 82, 82, 255};
constexpr Rgba kButtonPressed{40, 40, 40, 255};  // a button held down
constexpr Rgba kBorder{20, 20, 20, 255};  // one-pixel outline of combo boxes, buttons, titled groups

constexpr Int32 kFontSize = 13;        // pixels per em of every window text
constexpr Int32 kSpacing = 4;          // pixels between neighbouring cells of a group, both ways
constexpr Int32 kTitleBarPadding = 4;  // pixels above and below the title text
constexpr Int32 kTextPadding = 6;      // pixels left and right of a combo or button label
constexpr Int32 kFieldPadding = 3;     // pixels above and below a combo or button label
constexpr Int32 kArrowWidth = 16;      // combo box drop-arrow zone at its right end
constexpr Int32 kMaxSize = 16384;      // largest window or gadget side in pixels; larger asks are cut to it

}  // namespace theme
}  // namespace host
