// A module without c4d_main: the loader must refuse it.
extern "C" __attribute__((visibility("default"))) int plenvora_not_the_entry(int action) {
  return action;
}
