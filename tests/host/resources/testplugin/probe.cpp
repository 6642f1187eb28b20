// A plug-in module for the loader tests. It reports every call on the host's console, so the
// tests see the order of calls and that its host calls were bound to the test program:
//   "attach <resource folder>", "message <id> <answer>", "start <string 1>", "end"
// It answers message 1 with whether its string table loaded, as a real plug-in does.
#include <string>

#include "host/resources/pluginentry.h"
#include "host/resources/resourcefolder.h"
#include "host/scene/application.h"

namespace {

host::ResourceFolder& Resources() {
  static host::ResourceFolder resources;
  return resources;
}

}  // namespace

extern "C" int c4d_main(int action, void* p1, void*, void*) {
  switch (action) {
    case host::kPluginActionAttach: {
      const auto* info = static_cast<const host::PluginAttachInfo*>(p1);
      if (info == nullptr || info->interfaceVersion != host::kPluginInterfaceVersion) return 0;
      Resources().SetPath(info->resourceFolder);
      host::Print(std::string("attach ") + info->resourceFolder);
      return 1;
    }
    case host::kPluginActionMessage: {
      host::Int32 id = *static_cast<const host::Int32*>(p1);
      bool answer = id == host::kPluginMessageInit ? Resources().LoadStrings() : id == host::kPluginMessageEnd;
      host::Print("message " + std::to_string(id) + (answer ? " true" : " false"));
      return answer ? 1 : 0;
    }
    case host::kPluginActionStart:
      host::Print("start " + Resources().GetString(1));
      return 1;
    case host::kPluginActionEnd:
      host::Print("end");
      return 1;
    default:
      return 0;
  }
}
