// A device call on a served device that stalls ends at its deadline with a time-out
// error; the connection is dropped, so later calls fail at once.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include "kernel/clock.h"
#include "kernel/device.h"
#include "one_connection_server.h"
#include "scale_setting.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

// Takes one request on one connection, writes `partial` and then holds the
// connection open, silent, until the client drops it.
testing_support::OneConnectionServer stalling_server(const std::filesystem::path& path, std::vector<BYTE> partial) {
  return testing_support::OneConnectionServer(path, [partial](int fd) {
    kernel::DeviceRequest request;
    if (kernel::receive_request(fd, request) && !partial.empty()) (void)!write(fd, partial.data(), partial.size());
    char byte;
    while (read(fd, &byte, 1) > 0) {
    }
  });
}

TEST(DeviceCallDeadline, StalledRepliesTimeOutAndDropTheConnection) {
  struct Case {
    const char* what;
    std::vector<BYTE> partial;
  };
  const Case cases[] = {
      {"no reply at all", {}},
      {"half a header", {0, 0, 0, 0}},
      {"a header and half the output", {0, 0, 0, 0, 2, 0, 0, 0, 7}},
  };
  testing_support::ScaleSetting fast("0.05");  // the few seconds of the deadline pass in a fraction
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempRoot root;
    auto server = stalling_server(root.path() / "dev" / "SCM1", c.partial);
    HANDLE h = CreateFile(L"SCM1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE out[2] = {0xCC, 0xCC};
    DWORD returned = 99;
    EXPECT_FALSE(DeviceIoControl(h, 0x4001, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(out[0], 0xCC);
    // Dropped: the next call fails without waiting again.
    const uint64_t before = kernel::clock::now_ms();
    EXPECT_FALSE(DeviceIoControl(h, 0x4001, nullptr, 0, out, sizeof out, &returned, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_LT(kernel::clock::now_ms() - before, static_cast<uint64_t>(kernel::kDeviceCallMs));
    CloseHandle(h);
  }
}

}  // namespace
