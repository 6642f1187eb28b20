// The plug-in's start-up module: the entry hooks the host drives through c4d_main
// (host/resources/pluginentry.h) and the plug-in's resource folder.
#pragma once

#include "host/core/types.h"
#include "host/resources/resourcefolder.h"

namespace plenvora {

// The start-up banner's version: "Plenvora v2.0 WIP 5".
inline constexpr host::Int32 kVersionMajor = 2;
inline constexpr host::Int32 kVersionMinor = 0;
inline constexpr host::Int32 kWorkInProgress = 5;

// Icons cut from the tag's 96 x 32 icon strip, 32 x 32 each at y = 0.
inline constexpr char kTagIconStrip[] = "Tplenvoraunwrap.png";

// The plug-in's resource folder, one per loaded module for its whole life. The host names it when
// it attaches the module; a program that links the plug-in in sets the path itself before start-up.
host::ResourceFolder& GetResources();

// Registers the seam tool, the UV view command, the seam tag, the scene hook and the change watcher,
// in that order, each whatever the others gave, and prints the banner line
// "Plenvora v2.0 WIP 5 - ready", or "... - failed: N" with N the mask of the accepted ones
// (1 tool, 2 command, 4 tag, 8 scene hook, 16 watcher). Always true.
bool PluginStart();
// 0 and 1001 (end of activity): true. 1 (system initialisation): loads the string table from the
// resource folder; false when it does not load, which keeps the host from starting the plug-in.
// Any other id: false.
bool PluginMessage(host::Int32 id, void* data);
// Nothing to do: the host owns and frees what was registered.
void PluginEnd();

}  // namespace plenvora
