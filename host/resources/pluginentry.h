// The interface between the host and a plug-in module: the one C entry every module exports and
// what the host passes through it. A module is built against host headers only; the host symbols
// it calls are resolved from the host program when the module is loaded.
//
// The host drives each module through c4d_main in this order:
//   kPluginActionAttach   p1 = const PluginAttachInfo*            nonzero: the module takes the interface
//   kPluginActionMessage  p1 = const Int32* message id, p2 = data  kPluginMessageInit first; 0 refuses the start
//   kPluginActionStart    nothing                                  the module registers its plug-ins
//   ... the host calls the registered plug-ins ...
//   kPluginActionMessage  kPluginMessageEnd
//   kPluginActionEnd      nothing                                  then the host unloads the module
// A module refused at attach or at kPluginMessageInit is unloaded without further calls.
#pragma once

#include "host/core/types.h"

namespace host {

// Raise when PluginAttachInfo or the action codes change in a way old modules cannot follow.
inline constexpr Int32 kPluginInterfaceVersion = 1;

inline constexpr int kPluginActionAttach = 1;
inline constexpr int kPluginActionMessage = 2;
inline constexpr int kPluginActionStart = 3;
inline constexpr int kPluginActionEnd = 4;

// Plug-in messages the host sends to every module (kPluginActionMessage).
inline constexpr Int32 kPluginMessageInit = 1;    // system initialisation: load the resources
inline constexpr Int32 kPluginMessageEnd = 1001;  // end of activity, before kPluginActionEnd

// What the host tells a module when attaching it. The texts live until the module is unloaded.
struct PluginAttachInfo {
  Int32 interfaceVersion = kPluginInterfaceVersion;
  const char* modulePath = nullptr;      // the module file, UTF-8
  const char* resourceFolder = nullptr;  // the module's resource folder (resourcefolder.h), UTF-8
};

// The entry's type, as the host resolves it.
using PluginEntry = int (*)(int action, void* p1, void* p2, void* p3);

}  // namespace host

// Exported by every plug-in module; modules are built with hidden visibility, this stays visible.
extern "C" __attribute__((visibility("default"))) int c4d_main(int action, void* p1, void* p2, void* p3);
