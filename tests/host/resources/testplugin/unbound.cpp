// A module calling a host function the host does not have: loading it must fail, not crash later.
#include "host/resources/pluginentry.h"

extern "C" int plenvora_host_call_that_does_not_exist(int value);

extern "C" int c4d_main(int action, void*, void*, void*) {
  return plenvora_host_call_that_does_not_exist(action);
}
