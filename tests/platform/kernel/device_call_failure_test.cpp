// What a failed call on a served device hands back: nothing, whatever the driver
// sent along with its error status.
#include <gtest/gtest.h>
#include <unistd.h>

#include "kernel/device.h"
#include "one_connection_server.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

// Serves one connection: every request is answered with status and output.
testing_support::OneConnectionServer one_reply_server(const std::filesystem::path& path, DWORD status,
                                                      std::vector<BYTE> output) {
  return testing_support::OneConnectionServer(path, [status, output](int fd) {
    kernel::DeviceRequest request;
    while (kernel::receive_request(fd, request)) {
      kernel::DeviceReply reply;
      reply.status = status;
      reply.output = output;
      if (!kernel::send_reply(fd, reply)) break;
    }
  });
}

TEST(DeviceCallFailure, ErrorStatusLeavesTheOutputUntouched) {
  struct Case {
    const char* what;
    DWORD status;
    BOOL ok;
    DWORD returned;
    BYTE byte;  // the caller's buffer after the call
  };
  const Case cases[] = {
      {"error with a byte", ERROR_GEN_FAILURE, FALSE, 0, 0xCC},
      {"another error with a byte", ERROR_NOT_SUPPORTED, FALSE, 0, 0xCC},
      {"success with a byte", ERROR_SUCCESS, TRUE, 1, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempRoot root;
    auto server = one_reply_server(root.path() / "dev" / "SCM1", c.status, {7});
    HANDLE h = CreateFile(L"SCM1:", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_RANDOM_ACCESS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    BYTE status = 0xCC;
    DWORD returned = 99;
    EXPECT_EQ(DeviceIoControl(h, 0x4001, nullptr, 0, &status, 1, &returned, nullptr), c.ok);
    EXPECT_EQ(GetLastError(), c.status);
    EXPECT_EQ(returned, c.returned);
    EXPECT_EQ(status, c.byte);
    CloseHandle(h);
  }
}

}  // namespace
