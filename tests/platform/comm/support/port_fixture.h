// A terminal root with a pty line linked as COM2, and helpers for port calls that
// block in another thread.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "comm/hooks.h"
#include "pty_pair.h"
#include "temp_root.h"
#include "winbase.h"
#include "wincomm.h"

namespace testing_support {

class PortFixture : public ::testing::Test {
 protected:
  HANDLE open_port(const wchar_t* name = L"COM2:") {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }

  void SetUp() override {
    port_ = open_port();
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  }
  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
  }

  void set_timeouts(DWORD interval, DWORD multiplier, DWORD constant, DWORD write_multiplier = 0,
                    DWORD write_constant = 0) {
    COMMTIMEOUTS t{interval, multiplier, constant, write_multiplier, write_constant};
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }

  // Waits until `count` calls block on the port.
  void wait_blocked(int count = 1) {
    ASSERT_TRUE(wait_until([&] { return comm::blocked_calls(port_) >= count; }));
  }

  // Bytes the port has received and not yet returned, as the port reports them.
  int queued() {
    COMSTAT stat{};
    return ClearCommError(port_, nullptr, &stat) ? static_cast<int>(stat.cbInQue) : -1;
  }

  // Waits until the port holds `count` unread bytes.
  void wait_queued(int count) {
    ASSERT_TRUE(wait_until([&] { return queued() == count; })) << queued();
  }

  struct Result {
    BOOL ok = FALSE;
    DWORD error = 0;
    DWORD count = 0;  // bytes moved, or the events of a wait
    std::vector<uint8_t> bytes;
  };

  std::future<Result> read_async(DWORD size) {
    return std::async(std::launch::async, [this, size] {
      Result r;
      r.bytes.resize(size);
      r.ok = ReadFile(port_, r.bytes.data(), size, &r.count, nullptr);
      r.error = GetLastError();
      r.bytes.resize(r.count);
      return r;
    });
  }

  std::future<Result> write_async(std::vector<uint8_t> bytes) {
    return std::async(std::launch::async, [this, bytes = std::move(bytes)] {
      Result r;
      r.ok = WriteFile(port_, bytes.data(), static_cast<DWORD>(bytes.size()), &r.count, nullptr);
      r.error = GetLastError();
      return r;
    });
  }

  std::future<Result> wait_event_async() {
    return std::async(std::launch::async, [this] {
      Result r;
      r.count = 0xDEAD;
      r.ok = WaitCommEvent(port_, &r.count, nullptr);
      r.error = GetLastError();
      return r;
    });
  }

  static Result get(std::future<Result>& f) {
    EXPECT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    return f.get();
  }

  TempRoot root_;
  PtyPair line_{root_.path() / "dev", "COM2"};
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

}  // namespace testing_support
