// Opening and closing CMySerial: owner, missing port, repeated closes, writes.
#include <string>

#include "debug_capture.h"
#include "support/serial_fixture.h"

namespace {

using testing_support::pump_until;
using testing_support::SerialFixture;
using SerialOpen = SerialFixture;

// Opens COM2 exclusively from the test: fails while CMySerial holds it.
bool port_is_free() {
  // Sharing mode 0 asks for sole access, so the open fails while CMySerial or any other handle
  // holds COM2; a success is closed at once so the check itself never keeps the port.
  HANDLE h = CreateFile(L"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                        nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

using testing_support::DebugCapture;

// One opening is checked from three sides: CMySerial's own state, the comm settings and event mask
// read back through its handle, and the speed the pty's slave side reports, which shows the
// setting reached the line behind COM2.
TEST_F(SerialOpen, OpensAtTheSpeedAsEightNoneOne) {
  ASSERT_EQ(open(19200), TRUE);
  EXPECT_EQ(serial_->IsOpen(), TRUE);
  EXPECT_NE(serial_->m_hPort, nullptr);
  EXPECT_FALSE(port_is_free());
  DCB dcb{};
  ASSERT_TRUE(GetCommState(serial_->m_hPort, &dcb));
  EXPECT_EQ(dcb.BaudRate, 19200u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  DWORD mask = 0;
  ASSERT_TRUE(GetCommMask(serial_->m_hPort, &mask));
  // The mask must be exactly these two events, so a reader also woken for any other event would
  // show up here.
  EXPECT_EQ(mask, EV_RXCHAR | EV_CTS);
  termios t{};
  ASSERT_EQ(tcgetattr(line_.slave(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B19200));
}

TEST_F(SerialOpen, TimeoutsFollowTheSpeed) {
  struct Case {
    DWORD baud;
    DWORD write_multiplier;
  };
  // The expected write multipliers equal 19200 divided by the speed, rounded down: 19200 / 4800 =
  // 4, 19200 / 9600 = 2 and 19200 / 115200 = 0, while the read timeouts stay the same at every
  // speed.
  const Case cases[] = {{4800, 4}, {9600, 2}, {19200, 1}, {115200, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(open(c.baud), TRUE) << c.baud;
    COMMTIMEOUTS t{};
    ASSERT_TRUE(GetCommTimeouts(serial_->m_hPort, &t));
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, c.write_multiplier) << c.baud;
    EXPECT_EQ(t.WriteTotalTimeoutConstant, 0u);
    EXPECT_EQ(t.ReadIntervalTimeout, 50u);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 1u);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, 1000u);
    // Closed each round, because the next open at another speed would otherwise find COM2 still
    // held.
    serial_->ClosePort();
  }
}

TEST_F(SerialOpen, NullOwnerOpensNothing) {
  // With no owner window the open is refused before the port is touched, which port_is_free below
  // confirms.
  EXPECT_EQ(serial_->OpenPort(nullptr, L"COM2:", 9600, nullptr), FALSE);
  EXPECT_EQ(serial_->m_hPort, nullptr);
  EXPECT_EQ(serial_->IsOpen(), FALSE);
  EXPECT_TRUE(port_is_free());
}

TEST_F(SerialOpen, MissingPortTracesOnceAndOpensNothing) {
  DebugCapture debug;
  // Thread count before the attempt: a failed open must leave no reader thread running.
  int threads = testing_support::running_threads();
  EXPECT_EQ(open(9600, L"COM7:"), FALSE);
  EXPECT_EQ(serial_->m_hPort, nullptr);
  EXPECT_EQ(serial_->IsOpen(), FALSE);
  EXPECT_EQ(testing_support::running_threads(), threads);
  // Closing and deleting after a failed open must add nothing to the trace, so the captured text
  // holds exactly the one failure line.
  serial_->ClosePort();
  delete serial_;
  serial_ = nullptr;
  EXPECT_EQ(debug.text(), "<CMySerial::OpenPort> FAILED : Couldn't open COM.\r\n");
  EXPECT_TRUE(port_is_free());
}

TEST_F(SerialOpen, PortInUseFailsWithTheSameText) {
  HANDLE other = CreateFile(L"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  DebugCapture debug;
  // COM2 exists but is held by other, and the failure is reported with the same line as a missing
  // port.
  EXPECT_EQ(open(9600), FALSE);
  EXPECT_EQ(serial_->m_hPort, nullptr);
  EXPECT_EQ(debug.text(), "<CMySerial::OpenPort> FAILED : Couldn't open COM.\r\n");
  CloseHandle(other);
}

TEST_F(SerialOpen, ClosingTwiceAndDeletingCloseThePortOnce) {
  ASSERT_EQ(open(9600), TRUE);
  serial_->ClosePort();
  EXPECT_EQ(serial_->m_hPort, nullptr);
  EXPECT_EQ(serial_->IsOpen(), FALSE);
  // Someone else takes the port; a second close and the delete leave it alone.
  HANDLE other = CreateFile(L"COM2:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  // The first close already gave the handle up; neither this second close nor the delete may close
  // what other now holds, which the write and read below prove.
  serial_->ClosePort();
  delete serial_;
  serial_ = nullptr;
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(other, "k", 1, &written, nullptr));
  // Reads the byte off the pty's other end, so it is known to have gone out through other's
  // handle.
  EXPECT_EQ(line_.read(1), std::vector<uint8_t>{'k'});
  CloseHandle(other);
}

TEST_F(SerialOpen, WriteDataSendsTheBlockAndFailsWhenClosed) {
  EXPECT_EQ(serial_->WriteData("ab", 2), FALSE);  // never opened
  ASSERT_EQ(open(115200), TRUE);
  // Nine fixed bytes, including zeros and values above 0x7F, so the block must pass unchanged and
  // not stop at a zero.
  const BYTE frame[] = {0x02, 0x09, 0x00, 0x05, 0x0D, 0x02, 0x03, 0xDA, 0x71};
  EXPECT_EQ(serial_->WriteData(frame, sizeof frame), TRUE);
  EXPECT_EQ(line_.read(sizeof frame), std::vector<uint8_t>(frame, frame + sizeof frame));
  serial_->ClosePort();
  // After ClosePort the same call fails, as it did before the first open.
  EXPECT_EQ(serial_->WriteData(frame, sizeof frame), FALSE);
}

void remember_callback(BYTE* ring, DWORD write_pos);
// Globals, since the callback is a plain function pointer and cannot capture the test's state.
BYTE* g_ring = nullptr;
DWORD g_write_pos = 0;
void remember_callback(BYTE* ring, DWORD write_pos) {
  g_ring = ring;
  g_write_pos = write_pos;
}

TEST_F(SerialOpen, CallbackIsKeptWhileOpenAndDroppedByClose) {
  // The callback is passed at open, unlike the fixture's open helper, which passes none.
  ASSERT_EQ(serial_->OpenPort(owner_.hwnd(), L"COM2:", 9600, &remember_callback), TRUE);
  line_.write("abc");
  ASSERT_TRUE(receive(3));
  // CallRxCallback hands over the ring itself and the write position, which is 3 after three bytes
  // stored from index 0.
  serial_->CallRxCallback();
  EXPECT_EQ(g_ring, serial_->m_rxBuf);
  EXPECT_EQ(g_write_pos, 3u);
  serial_->ClosePort();
  // ClosePort forgets the callback, so a later call cannot reach a function given to an earlier
  // opening.
  EXPECT_EQ(serial_->m_pfnRxCallback, nullptr);
}

}  // namespace
