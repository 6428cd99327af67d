// DCB to termios for what a pty cannot show: data bits, parity, flow control.
#include <gtest/gtest.h>

#include "comm/line_settings.h"

namespace {

// A terminal in canonical mode with echo, 7 data bits, even parity, RTS/CTS flow and 9600 baud.
// Every test starts from it, so any setting a conversion fails to replace shows up.
termios cooked() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IXANY;
  t.c_oflag = OPOST | ONLCR;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_cflag = CS7 | PARENB | CRTSCTS;
  cfsetospeed(&t, B9600);
  cfsetispeed(&t, B9600);
  return t;
}

TEST(CommLineSettings, FrameAndFlowControlMapToTermios) {
  struct Case {
    BYTE size, parity, stop;
    DWORD cts_flow, rts_control, out_x, in_x;
    tcflag_t cflags;  // expected within CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS
    tcflag_t iflags;  // expected within IXON | IXOFF
  };
  // Each row checks one frame or flow change against 8N1 with RTS enabled. Either fOutxCtsFlow or
  // RTS_CONTROL_HANDSHAKE alone gives CRTSCTS.
  const Case cases[] = {
      {8, NOPARITY, ONESTOPBIT, 0, RTS_CONTROL_ENABLE, 0, 0, CS8, 0},
      {7, EVENPARITY, TWOSTOPBITS, 0, RTS_CONTROL_ENABLE, 0, 0, CS7 | PARENB | CSTOPB, 0},
      {5, ODDPARITY, ONESTOPBIT, 0, RTS_CONTROL_ENABLE, 0, 0, CS5 | PARENB | PARODD, 0},
      {6, MARKPARITY, ONESTOPBIT, 0, RTS_CONTROL_ENABLE, 0, 0, CS6 | PARENB | PARODD | CMSPAR, 0},
      {8, SPACEPARITY, ONESTOPBIT, 0, RTS_CONTROL_ENABLE, 0, 0, CS8 | PARENB | CMSPAR, 0},
      {8, NOPARITY, ONESTOPBIT, 1, RTS_CONTROL_ENABLE, 0, 0, CS8 | CRTSCTS, 0},
      {8, NOPARITY, ONESTOPBIT, 0, RTS_CONTROL_HANDSHAKE, 0, 0, CS8 | CRTSCTS, 0},
      {8, NOPARITY, ONESTOPBIT, 0, RTS_CONTROL_ENABLE, 1, 1, CS8, IXON | IXOFF},
  };
  // Only the frame and hardware-flow bits take part in the comparison.
  const tcflag_t cmask = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
  for (const Case& c : cases) {
    // Fields not overwritten below keep the values read from the cooked line.
    DCB dcb = comm::dcb_from_termios(cooked());
    dcb.BaudRate = 19200;
    dcb.ByteSize = c.size;
    dcb.Parity = c.parity;
    dcb.StopBits = c.stop;
    dcb.fOutxCtsFlow = c.cts_flow;
    dcb.fRtsControl = c.rts_control;
    dcb.fOutX = c.out_x;
    dcb.fInX = c.in_x;
    // The target is the cooked line again, so the conversion must clear PARENB, CS7 and CRTSCTS
    // wherever a row does not ask for them.
    termios t = cooked();
    ASSERT_TRUE(comm::termios_from_dcb(dcb, t));
    EXPECT_EQ(t.c_cflag & cmask, c.cflags) << int(c.size) << " " << int(c.parity);
    // IXANY is compared too, so the IXANY from the cooked line must be cleared.
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.iflags);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
    // Raw whatever the line was before.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_iflag & ICRNL, 0u);
    // CLOCAL and CREAD must both be set.
    EXPECT_NE(t.c_cflag & CLOCAL, 0u);
    EXPECT_NE(t.c_cflag & CREAD, 0u);
  }
}

TEST(CommLineSettings, ReportedStateReadsTheLine) {
  DCB dcb = comm::dcb_from_termios(cooked());
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, EVENPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
  // CRTSCTS maps to both CTS output flow and RTS handshaking.
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
  // The terminal default IXON is not taken for flow control of a port.
  EXPECT_EQ(dcb.fOutX, 0u);
}

}  // namespace
