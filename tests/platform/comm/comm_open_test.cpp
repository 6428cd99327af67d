// Opening a port: exclusive in this and other processes, released at once by
// CloseHandle even while calls are pending, which CloseHandle ends.
#include "run_program.h"
#include "support/port_fixture.h"

namespace {

using testing_support::PortFixture;

// Runs the helper that opens `name` in a process of its own; its exit code.
int open_in_other_process(const char* name) {
  const int status = testing_support::run_program(testing_support::helper_path("comm_open_port"), {name}).status;
  return status >= 128 ? -1 : status;
}

bool refused(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

using CommOpen = PortFixture;

TEST_F(CommOpen, SecondOpenerInThisProcessIsRefused) {
  HANDLE second = open_port();
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(refused(GetLastError())) << GetLastError();
}

TEST_F(CommOpen, OpenerInAnotherProcessIsRefusedUntilClosed) {
  int code = open_in_other_process("COM2:");
  EXPECT_TRUE(refused(static_cast<DWORD>(code))) << code;
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  EXPECT_EQ(open_in_other_process("COM2:"), 0);
}

TEST_F(CommOpen, MissingPortFails) {
  EXPECT_EQ(open_port(L"COM9:"), INVALID_HANDLE_VALUE);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

TEST_F(CommOpen, CloseEndsPendingWaitAndFreesThePortAtOnce) {
  ASSERT_TRUE(SetCommMask(port_, EV_RXCHAR));
  auto wait = wait_event_async();
  wait_blocked();
  ASSERT_TRUE(CloseHandle(port_));
  HANDLE closed = port_;
  // Opened again right away, while the waiting thread may still be on its way out.
  port_ = open_port();
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  auto r = get(wait);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.count, 0u);
  EXPECT_FALSE(WaitCommEvent(closed, &r.count, nullptr));
}

TEST_F(CommOpen, CloseEndsPendingRead) {
  set_timeouts(0, 0, 0);  // a read waits for every byte
  line_.write("ab");
  wait_queued(2);
  auto read = read_async(4);
  wait_blocked();  // has taken both bytes and waits for more
  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  auto r = get(read);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'a', 'b'}));
}

TEST_F(CommOpen, CallsOnOtherHandlesAreRefused) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  DCB dcb{};
  COMMTIMEOUTS timeouts{};
  DWORD value = 0;
  COMSTAT stat{};
  struct Case {
    const char* call;
    std::function<BOOL(HANDLE)> run;
  };
  const Case cases[] = {
      {"GetCommState", [&](HANDLE h) { return GetCommState(h, &dcb); }},
      {"SetCommState", [&](HANDLE h) { return SetCommState(h, &dcb); }},
      {"GetCommTimeouts", [&](HANDLE h) { return GetCommTimeouts(h, &timeouts); }},
      {"SetCommTimeouts", [&](HANDLE h) { return SetCommTimeouts(h, &timeouts); }},
      {"SetCommMask", [&](HANDLE h) { return SetCommMask(h, EV_RXCHAR); }},
      {"GetCommMask", [&](HANDLE h) { return GetCommMask(h, &value); }},
      {"WaitCommEvent", [&](HANDLE h) { return WaitCommEvent(h, &value, nullptr); }},
      {"SetupComm", [&](HANDLE h) { return SetupComm(h, 4096, 4096); }},
      {"PurgeComm", [&](HANDLE h) { return PurgeComm(h, PURGE_RXCLEAR); }},
      {"ClearCommError", [&](HANDLE h) { return ClearCommError(h, &value, &stat); }},
      {"GetCommModemStatus", [&](HANDLE h) { return GetCommModemStatus(h, &value); }},
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(c.run(event)) << c.call;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << c.call;
    EXPECT_FALSE(c.run(nullptr)) << c.call;
  }
  CloseHandle(event);
}

}  // namespace
