/*
 * Connects the host to the plug-in: c4d_main passes each action to Dispatch, which calls
 * PluginMessage, PluginStart or PluginEnd or stores the resource path. The steps build on each
 * other through the one resource folder: attach sets its path, the init message loads its strings,
 * and start takes icons and names from it. Start gathers one bit per accepted registration in a
 * mask, which feeds the banner and does not decide the result.
 */
#include "source/main.h"

#include <memory>
#include <string>

#include "host/core/image.h"
#include "host/resources/pluginentry.h"
#include "host/scene/application.h"
#include "host/scene/plugins.h"
#include "source/message.h"
#include "source/plenvora.h"
#include "source/plenvoraids.h"
#include "source/plenvoratagdata.h"
#include "source/scenehook.h"
#include "source/uvview.h"

namespace plenvora {

namespace {

constexpr host::Int32 kCommandNameString = 51000;
constexpr host::Int32 kTagNameString = 52000;

// Each registration has its own power of two, so the sum tells exactly which ones were accepted. A
// further registration needs a new bit, and kAllRegistered must grow with it (1 + 2 + 4 + 8 + 16 =
// 31), or the banner would report a failure.
constexpr host::Int32 kToolBit = 1;
constexpr host::Int32 kCommandBit = 2;
constexpr host::Int32 kTagBit = 4;
constexpr host::Int32 kSceneHookBit = 8;
constexpr host::Int32 kWatcherBit = 16;
constexpr host::Int32 kAllRegistered = 31;

constexpr host::Int32 kSceneHookPriority = 5000;
constexpr host::Int32 kIconSize = 32;

// An image of the resource folder; nullptr when it does not load (the plug-in registers without an
// icon then).
std::unique_ptr<host::Image> LoadIcon(const char* fileName) {
  auto image = std::make_unique<host::Image>();
  if (!GetResources().LoadBitmap(fileName, *image)) return nullptr;
  return image;
}

// The three tag icons from the strip; false, registering none, when the strip does not load.
bool RegisterTagIcons() {
  host::Image strip;
  if (!GetResources().LoadBitmap(kTagIconStrip, strip)) return false;
  // The order must match the strip from left to right: the loop cuts at x = 0, 32 and 64.
  const host::Int32 ids[] = {kTagIconInactive, kTagIconActive, kTagIconDisabled};
  for (host::Int32 i = 0; i < 3; ++i) {
    host::RegisterIcon(ids[i], &strip, i * kIconSize, 0, kIconSize, kIconSize, host::kIconCopy);
  }
  return true;
}

bool RegisterTag() {
  // Without its icons the tag is not registered at all, unlike a missing Plenvora.tif, which only
  // passes a null icon.
  if (!RegisterTagIcons()) return false;
  const std::unique_ptr<host::Image> icon = LoadIcon("Plenvora.tif");
  return host::RegisterTagPlugin(kSeamTagId, GetResources().GetString(kTagNameString), host::kTagInfoVisible,
                                 &PlenvoraTag::Alloc, "Tplenvora", icon.get(), 0);
}

std::string Banner(host::Int32 mask) {
  std::string line = "Plenvora v" + std::to_string(kVersionMajor) + "." + std::to_string(kVersionMinor) + " WIP " +
                     std::to_string(kWorkInProgress) + " - ";
  // The number names what worked, not what failed: 27 is 1 + 2 + 8 + 16, so the tag (4) is the one
  // missing.
  return line + (mask == kAllRegistered ? std::string("ready") : "failed: " + std::to_string(mask));
}

}  // namespace

// The folder is built on the first call, so attach can set its path before anything else has used
// it.
host::ResourceFolder& GetResources() {
  // The module's own folder: the host gives each loaded module its path (c4d_main, attach).
  static host::ResourceFolder folder;
  return folder;
}

bool PluginStart() {
  host::Int32 mask = 0;

  const std::unique_ptr<host::Image> toolIcon = LoadIcon("plenvora.tif");
  if (host::RegisterToolPlugin(kSeamToolId, GetResources().GetString(kToolNameString), 0, toolIcon.get(), "Plenvora",
                               std::make_unique<Plenvora>())) {
    mask += kToolBit;
  }

  const std::unique_ptr<host::Image> commandIcon = LoadIcon("PlenvoraUVview.png");
  if (host::RegisterCommandPlugin(kUvViewCommandId, GetResources().GetString(kCommandNameString), 0, commandIcon.get(),
                                  "UVView", std::make_unique<UVView>())) {
    mask += kCommandBit;
  }

  if (RegisterTag()) mask += kTagBit;

  if (host::RegisterSceneHookPlugin(kSceneHookId, "Plenvora SceneHook", 0, &PlenvoraSceneHook::Alloc,
                                    kSceneHookPriority, 0)) {
    mask += kSceneHookBit;
  }

  if (host::RegisterMessagePlugin(kChangeWatcherId, "", 0, std::make_unique<PlenvoraMessage>())) {
    mask += kWatcherBit;
  }

  host::Print(Banner(mask));
  return true;
}

bool PluginMessage(host::Int32 id, void* /*data*/) {
  switch (id) {
    case 0:
      return true;
    case host::kPluginMessageInit:
      return GetResources().LoadStrings();
    case host::kPluginMessageEnd:
      return true;
    default:
      return false;
  }
}

void PluginEnd() {}

}  // namespace plenvora

namespace {

// The meaning of p1 depends on the action: the attach record, or a pointer to the message id. The
// result is 1 for success and 0 for failure or an unknown action.
int Dispatch(int action, void* p1, void* p2) {
  switch (action) {
    case host::kPluginActionAttach: {
      const auto* info = static_cast<const host::PluginAttachInfo*>(p1);
      // The version is compared before any other field is read, since another interface version
      // may lay the record out differently.
      if (info == nullptr || info->interfaceVersion != host::kPluginInterfaceVersion) return 0;
      plenvora::GetResources().SetPath(info->resourceFolder != nullptr ? info->resourceFolder : "");
      return 1;
    }
    case host::kPluginActionMessage: {
      const auto* id = static_cast<const host::Int32*>(p1);
      if (id == nullptr) return 0;
      return plenvora::PluginMessage(*id, p2) ? 1 : 0;
    }
    case host::kPluginActionStart:
      return plenvora::PluginStart() ? 1 : 0;
    case host::kPluginActionEnd:
      plenvora::PluginEnd();
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// No exception leaves the module: whatever escapes an action (an allocation that failed while
// registering, say) is that action's failure.
extern "C" int c4d_main(int action, void* p1, void* p2, void* /*p3*/) {
  try {
    return Dispatch(action, p1, p2);
  } catch (...) {
    return 0;
  }
}
