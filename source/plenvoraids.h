// Identifiers the plug-in shares among its modules: its own plug-in IDs and the host IDs it uses.
#pragma once

#include "host/core/types.h"

namespace plenvora {

// Plug-in IDs. The seam tool's ID is also the ID of the plug-in change event.
inline constexpr host::Int32 kSeamToolId = 1038468;
inline constexpr host::Int32 kUvViewCommandId = 1038469;
inline constexpr host::Int32 kSeamTagId = 1038546;
inline constexpr host::Int32 kSceneHookId = 1038547;
inline constexpr host::Int32 kChangeWatcherId = 1038557;

// Posted after seam, island or UV changes; both parameters 0.
inline constexpr host::Int32 kPluginChangeEvent = 1038468;

// Seam tag parameters.
inline constexpr host::Int32 kTagIslandData = 2;
inline constexpr host::Int32 kTagEnabled = 2000;
inline constexpr host::Int32 kTagShowIslands = 2001;
inline constexpr host::Int32 kTagRelaxEnabled = 2011;
inline constexpr host::Int32 kTagUnwrap = 2012;
inline constexpr host::Int32 kTagReserved = 2021;
inline constexpr host::Int32 kTagRelaxMethod = 2031;
inline constexpr host::Int32 kTagStretchToFit = 2043;
inline constexpr host::Int32 kTagEqualizeIslands = 2044;
inline constexpr host::Int32 kTagIslandSpacing = 2045;
// The seam suggestion: its button, whether it keeps the object's seams and adds to them (Bool, off:
// it starts from scratch), the distortion bound (Float, angle distortion p95, 1.1), the mirror plane
// (Int32: -1 none, 0 x, 1 y, 2 z), the edges it never cuts (container of edge indices 4 x polygon +
// side, each a Bool entry) and what the last suggestion found (container, kSuggestResult...).
inline constexpr host::Int32 kTagSuggestSeams = 2050;
inline constexpr host::Int32 kTagSuggestComplete = 2051;
inline constexpr host::Int32 kTagMaxDistortion = 2052;
inline constexpr host::Int32 kTagSymmetry = 2053;
inline constexpr host::Int32 kTagNeverCut = 2054;
inline constexpr host::Int32 kTagSuggestResult = 2055;
inline constexpr host::Int32 kSuggestResultCharts = 1;     // Int32
inline constexpr host::Int32 kSuggestResultNotDisc = 2;    // Int32: charts never-cut edges keep from being discs
inline constexpr host::Int32 kSuggestResultOverBound = 3;  // Int32: charts left over the bound
inline constexpr host::Int32 kSuggestResultWorst = 4;      // Float: largest chart angle distortion p95

}  // namespace plenvora
