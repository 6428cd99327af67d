// Presmor's A&D receiver.
#include "presmor_probe.h"

// Every input goes to presmor_receive with the A&D protocol selected.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  presmor_receive(PROTOCOL_AND, data, size);
  return 0;
}
