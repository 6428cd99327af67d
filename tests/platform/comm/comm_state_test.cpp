// Port state: the DCB's speed and frame reach the line, the line is raw, and the
// other DCB fields are kept as set.
#include <termios.h>

#include "support/port_fixture.h"

namespace {

using testing_support::PortFixture;
using CommState = PortFixture;

// One table row: the DCB rate, byte size, parity and stop bits to set, and the termios speed
// constant the pty slave must then report for that rate.
struct Frame {
  DWORD rate;
  speed_t speed;
  BYTE size;
  BYTE parity;
  BYTE stop;
};

TEST_F(CommState, SpeedAndStopBitsReachTheLine) {
  const Frame frames[] = {
      {4800, B4800, 8, NOPARITY, ONESTOPBIT},
      {9600, B9600, 7, EVENPARITY, TWOSTOPBITS},
      {19200, B19200, 5, ODDPARITY, ONESTOPBIT},
      {38400, B38400, 6, MARKPARITY, ONESTOPBIT},
      {57600, B57600, 8, SPACEPARITY, TWOSTOPBITS},
      {115200, B115200, 8, NOPARITY, ONESTOPBIT},
  };
  // Every row starts from the port's current DCB and changes only these four fields. The rows run
  // in order on one port, so each row also shows that the previous row's settings are replaced.
  for (const Frame& f : frames) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.BaudRate = f.rate;
    dcb.ByteSize = f.size;
    dcb.Parity = f.parity;
    dcb.StopBits = f.stop;
    ASSERT_TRUE(SetCommState(port_, &dcb)) << f.rate;
    // The attributes are read through the pty slave, so they show what the port actually applied
    // to the tty, not what the DCB reports back.
    termios t{};
    ASSERT_EQ(tcgetattr(line_.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), f.speed) << f.rate;
    EXPECT_EQ(cfgetispeed(&t), f.speed) << f.rate;
    // A pty forces 8 bits without parity; comm_line_settings_test covers them.
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, f.stop == TWOSTOPBITS) << f.rate;
    // The DCB read back must hold the requested size and parity even though the pty forced 8 bits
    // without parity. The port therefore keeps these fields as set, not as the tty reports them.
    DCB back{};
    ASSERT_TRUE(GetCommState(port_, &back));
    EXPECT_EQ(back.BaudRate, f.rate);
    EXPECT_EQ(back.ByteSize, f.size);
    EXPECT_EQ(back.Parity, f.parity);
    EXPECT_EQ(back.StopBits, f.stop);
  }
}

TEST_F(CommState, OtherFieldsAreKeptAsSet) {
  DCB dcb{};
  ASSERT_TRUE(GetCommState(port_, &dcb));
  // These checks come before any SetCommState in this test: GetCommState alone fills DCBlength
  // with the struct size and reports binary mode.
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.fBinary, 1u);
  // None of these fields is compared with the tty. They must only come back exactly as written.
  dcb.BaudRate = 9600;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fAbortOnError = 1;
  dcb.fNull = 1;
  dcb.XonLim = 1234;
  dcb.XoffLim = 321;
  dcb.EofChar = 'Z';
  dcb.EvtChar = '\n';
  dcb.ErrorChar = '?';
  ASSERT_TRUE(SetCommState(port_, &dcb));
  DCB back{};
  ASSERT_TRUE(GetCommState(port_, &back));
  EXPECT_EQ(back.fDtrControl, static_cast<DWORD>(DTR_CONTROL_HANDSHAKE));
  EXPECT_EQ(back.fAbortOnError, 1u);
  EXPECT_EQ(back.fNull, 1u);
  EXPECT_EQ(back.XonLim, 1234);
  EXPECT_EQ(back.XoffLim, 321);
  EXPECT_EQ(back.EofChar, 'Z');
  EXPECT_EQ(back.EvtChar, '\n');
  EXPECT_EQ(back.ErrorChar, '?');
}

TEST_F(CommState, WhatTheLineCannotDoIsRefusedAndChangesNothing) {
  DCB good{};
  ASSERT_TRUE(GetCommState(port_, &good));
  good.BaudRate = 19200;
  // A known good state at 19200 is applied first. Each refused case must then leave both the
  // stored DCB and the tty speed at 19200.
  ASSERT_TRUE(SetCommState(port_, &good));
  // A label for failure messages, and a function that spoils one field of a copy of the good DCB.
  struct Bad {
    const char* what;
    void (*spoil)(DCB&);
  };
  const Bad cases[] = {
      {"rate", [](DCB& d) { d.BaudRate = 12345; }},
      {"rate 0", [](DCB& d) { d.BaudRate = 0; }},
      {"4 bits", [](DCB& d) { d.ByteSize = 4; }},
      {"9 bits", [](DCB& d) { d.ByteSize = 9; }},
      {"parity", [](DCB& d) { d.Parity = 5; }},
      {"1.5 stop bits", [](DCB& d) { d.StopBits = ONE5STOPBITS; }},
  };
  for (const Bad& b : cases) {
    // Each case starts from a fresh copy of good, so exactly one field is wrong and no case
    // carries over into the next.
    DCB dcb = good;
    b.spoil(dcb);
    // Clearing the last error first shows that ERROR_INVALID_PARAMETER comes from this call and is
    // not left over from an earlier one.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetCommState(port_, &dcb)) << b.what;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << b.what;
    DCB back{};
    ASSERT_TRUE(GetCommState(port_, &back));
    EXPECT_EQ(back.BaudRate, 19200u) << b.what;
    EXPECT_EQ(back.ByteSize, good.ByteSize) << b.what;
    // The tty must still run at B19200. The refusal therefore came before any attribute reached
    // the line.
    termios t{};
    ASSERT_EQ(tcgetattr(line_.slave(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200)) << b.what;
  }
}

// A line left cooked by someone else: opening the port makes it raw, so that
// every byte value passes unchanged both ways.
TEST_F(CommState, EveryByteValuePassesUnchanged) {
  // The port is closed so the line can be cooked from outside. Reopening it must then undo
  // canonical mode, echo, signals, IXON, CR mapping and output processing.
  CloseHandle(port_);
  termios cooked{};
  ASSERT_EQ(tcgetattr(line_.slave(), &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  cooked.c_iflag |= ICRNL | IXON;
  cooked.c_oflag |= OPOST | ONLCR;
  ASSERT_EQ(tcsetattr(line_.slave(), TCSANOW, &cooked), 0);
  port_ = open_port();
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);

  // All 256 values in order. Any mapping such as CR to NL, any control byte swallowed as a signal
  // or flow character, or any echo would change the bytes or their count.
  std::vector<uint8_t> all(256);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(port_, all.data(), 256, &written, nullptr));
  EXPECT_EQ(written, 256u);
  EXPECT_EQ(line_.read(256), all);

  // Zero interval and multiplier with a 10000 ms constant give the read up to ten seconds in total
  // to gather all 256 bytes.
  set_timeouts(0, 0, 10000);
  line_.write(all);
  std::vector<uint8_t> got(256);
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(port_, got.data(), 256, &read, nullptr));
  EXPECT_EQ(read, 256u);
  EXPECT_EQ(got, all);
  EXPECT_TRUE(line_.read_pending().empty());  // nothing echoed
}

}  // namespace
