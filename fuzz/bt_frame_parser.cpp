// The Bluetooth module's link read byte by byte: a line holds neither CR, LF nor
// a start byte; a frame's payload is as long as its header said and holds no
// start byte; what is taken never outgrows what came.
#include <cstdint>

#include "BtFrameParser.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BtFrameParser parser;
  size_t taken = 0;
  for (size_t i = 0; i < size; ++i) {
    if (i > 0 && data[i - 1] == 0xFE && data[i] == 0xFE) parser.reset();
    const auto item = parser.take(data[i]);
    if (!item) continue;
    taken += item->text.size();
    fuzzing::check(taken <= i + 1, "no more is taken than came");
    fuzzing::check(item->text.find(static_cast<char>(BT_FRAME_START)) == std::string::npos,
                   "no start byte inside an item");
    if (item->framed) {
      fuzzing::check(data[i] == bt_trailer(item->link), "a frame ends on its trailer");
      fuzzing::check(i >= item->text.size() + 4, "a frame has its header");
      const size_t head = i - item->text.size() - 4;
      fuzzing::check(data[head] == BT_FRAME_START && data[head + 1] == item->link, "a frame begins at its start");
      fuzzing::check(static_cast<size_t>(bt_payload_length(data[head + 2], data[head + 3])) == item->text.size(),
                     "a payload is as long as its header says");
    } else {
      fuzzing::check(data[i] == '\r', "a line ends at CR");
      fuzzing::check(item->text.find_first_of("\r\n") == std::string::npos, "a line holds no CR or LF");
    }
  }
  return 0;
}
