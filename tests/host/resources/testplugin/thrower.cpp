// A module whose entry throws at the system initialisation: the loader must refuse it, not let the
// exception through.
#include <stdexcept>

#include "host/resources/pluginentry.h"

extern "C" int c4d_main(int action, void*, void*, void*) {
  if (action == host::kPluginActionMessage) throw std::runtime_error("thrower: no initialisation today");
  return 1;
}
