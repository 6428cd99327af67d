// DCB <-> termios. Only speed, frame and flow control reach the line; the other
// DCB fields are kept by the port as the caller set them.
#include "comm/line_settings.h"

#include <array>
#include <cstring>

namespace comm {
namespace {

struct Speed {
  DWORD rate;
  speed_t code;
};

// Both directions search this table. A rate or code missing from it is refused when setting and
// reported as kDefaultRate when reading.
constexpr std::array<Speed, 14> kSpeeds{{
    {CBR_110, B110},
    {CBR_300, B300},
    {CBR_600, B600},
    {CBR_1200, B1200},
    {CBR_2400, B2400},
    {CBR_4800, B4800},
    {CBR_9600, B9600},
    {CBR_19200, B19200},
    {CBR_38400, B38400},
    {CBR_57600, B57600},
    {CBR_115200, B115200},
    {CBR_230400, B230400},
    {CBR_460800, B460800},
    {CBR_921600, B921600},
}};

struct Size {
  BYTE bits;
  tcflag_t flag;
};

constexpr std::array<Size, 4> kSizes{{{5, CS5}, {6, CS6}, {7, CS7}, {8, CS8}}};

struct ParityFlags {
  BYTE parity;
  tcflag_t flags;  // within PARENB | PARODD | CMSPAR
};

// CMSPAR makes the parity bit fixed: with PARODD it is mark, without it space.
constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;
constexpr std::array<ParityFlags, 5> kParities{{
    {NOPARITY, 0},
    {ODDPARITY, PARENB | PARODD},
    {EVENPARITY, PARENB},
    {MARKPARITY, PARENB | PARODD | CMSPAR},
    {SPACEPARITY, PARENB | CMSPAR},
}};

constexpr DWORD kDefaultRate = CBR_9600;

}  // namespace

DCB dcb_from_termios(const termios& line) {
  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = kDefaultRate;
  // Every entry is compared, and an output speed code that matches none keeps the 9600 default.
  speed_t code = cfgetospeed(&line);
  for (const Speed& s : kSpeeds)
    if (s.code == code) dcb.BaudRate = s.rate;
  dcb.ByteSize = 8;
  for (const Size& s : kSizes)
    if ((line.c_cflag & CSIZE) == s.flag) dcb.ByteSize = s.bits;
  dcb.Parity = NOPARITY;
  // A flag set that matches no row, such as PARODD without PARENB, reads as NOPARITY.
  for (const ParityFlags& p : kParities)
    if ((line.c_cflag & kParityMask) == p.flags) dcb.Parity = p.parity;
  dcb.StopBits = (line.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;

  // CRTSCTS covers both directions, so it shows up as CTS output flow and RTS handshake together.
  bool hardware_flow = (line.c_cflag & CRTSCTS) != 0;
  dcb.fBinary = 1;
  dcb.fParity = (line.c_iflag & INPCK) ? 1 : 0;
  dcb.fOutxCtsFlow = hardware_flow ? 1 : 0;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fRtsControl = hardware_flow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
  // A tty starts with IXON as a terminal default, not as a port setting; taken
  // over, it would swallow 0x11 and 0x13 of binary protocols. Off until set.
  dcb.fOutX = 0;
  dcb.fInX = 0;
  // The XON/XOFF limits are fixed values, not read from the line.
  dcb.XonLim = 2048;
  dcb.XoffLim = 512;
  dcb.XonChar = static_cast<char>(line.c_cc[VSTART]);
  dcb.XoffChar = static_cast<char>(line.c_cc[VSTOP]);
  return dcb;
}

bool termios_from_dcb(const DCB& dcb, termios& line) {
  // Every field is looked up before anything changes, so on false, line is exactly as passed.
  const Speed* speed = nullptr;
  for (const Speed& s : kSpeeds)
    if (s.rate == dcb.BaudRate) speed = &s;
  const Size* size = nullptr;
  for (const Size& s : kSizes)
    if (s.bits == dcb.ByteSize) size = &s;
  const ParityFlags* parity = nullptr;
  for (const ParityFlags& p : kParities)
    if (p.parity == dcb.Parity) parity = &p;
  // ONE5STOPBITS has no termios form and is refused.
  bool stop_ok = dcb.StopBits == ONESTOPBIT || dcb.StopBits == TWOSTOPBITS;
  if (!speed || !size || !parity || !stop_ok) return false;

  termios t = line;
  // Raw mode first; then the frame and flow bits are cleared and rebuilt from the DCB. CLOCAL
  // ignores the modem control lines, and CREAD enables the receiver.
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | kParityMask | CSTOPB | CRTSCTS);
  t.c_cflag |= CLOCAL | CREAD | size->flag | parity->flags;
  if (dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
  // Either DCB flag turns on CRTSCTS, which dcb_from_termios then reports as both.
  if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
  if (dcb.fOutX) t.c_iflag |= IXON;
  if (dcb.fInX) t.c_iflag |= IXOFF;
  // Input parity checking is enabled only when a parity is actually in use.
  if (dcb.fParity && dcb.Parity != NOPARITY) t.c_iflag |= INPCK;
  t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
  t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
  // A read blocks until at least one byte arrives, with no inter-byte timer.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  // Speeds are set on the copy; line is overwritten only after both calls succeed.
  if (cfsetispeed(&t, speed->code) != 0 || cfsetospeed(&t, speed->code) != 0) return false;
  line = t;
  return true;
}

}  // namespace comm
