// Presmor's Jenex receiver.
#include "presmor_probe.h"

// Every input goes to presmor_receive with the Jenex protocol selected.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  presmor_receive(PROTOCOL_JENEX, data, size);
  return 0;
}
