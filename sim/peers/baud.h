// termios speed codes and baud rates.
#pragma once

#include <termios.h>

namespace sim {

unsigned baud_of(speed_t code);  // 0 for an unknown code

}  // namespace sim
