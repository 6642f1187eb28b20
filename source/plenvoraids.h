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

}  // namespace plenvora
