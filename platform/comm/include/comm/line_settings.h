// The port's line settings: DCB fields to and from a termios record. A pty keeps
// only the speed and the stop bits of what is set here.
#pragma once

#include <termios.h>

#include "wincomm.h"

namespace comm {

// The DCB a driver reports for a line set up as `line`.
DCB dcb_from_termios(const termios& line);

// Raw mode with the DCB's speed, frame and flow control. False (nothing changed)
// when the DCB asks for something the line cannot do.
bool termios_from_dcb(const DCB& dcb, termios& line);

}  // namespace comm
