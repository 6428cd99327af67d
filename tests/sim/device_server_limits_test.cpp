// A device server bounds what clients cost it: a capped number of connections,
// buffers sized by the bytes that arrived, and refused or finished connections
// ended at once.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "device_server.h"
#include "temp_root.h"

namespace {

using namespace std::chrono_literals;

int connect_to(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the server ends the stream (read gives 0) within the limit.
bool ends_within(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
  char byte;
  return read(fd, &byte, 1) == 0;
}

bool served(int fd) {
  kernel::DeviceRequest request;
  request.code = 0x4001;
  request.out_capacity = 1;
  kernel::DeviceReply reply;
  return kernel::send_request(fd, request) && kernel::receive_reply(fd, reply, 1) && reply.output == std::vector<BYTE>{1};
}

class DeviceServerLimits : public ::testing::Test {
 protected:
  testing_support::TempRoot root_;
  std::string path_ = (root_.path() / "dev" / "SCM1").string();
  sim::DeviceServer server_{path_, [](const kernel::DeviceRequest&) {
                              kernel::DeviceReply reply;
                              reply.output = {1};
                              return reply;
                            }};
};

TEST_F(DeviceServerLimits, RefusedRequestEndsItsConnectionAtOnce) {
  const int fd = connect_to(path_);
  ASSERT_GE(fd, 0);
  // A request longer than any device takes.
  const DWORD too_long = kernel::kMaxDeviceData + 1;
  const BYTE header[12] = {0x01, 0x40, 0, 0, BYTE(too_long), BYTE(too_long >> 8), BYTE(too_long >> 16),
                           BYTE(too_long >> 24), 1, 0, 0, 0};
  ASSERT_EQ(write(fd, header, sizeof header), static_cast<ssize_t>(sizeof header));
  EXPECT_TRUE(ends_within(fd, 20s));
  close(fd);
}

TEST_F(DeviceServerLimits, ConnectionsBeyondTheCapAreClosed) {
  std::vector<int> held;
  for (size_t i = 0; i < sim::DeviceServer::kMaxConnections; ++i) {
    const int fd = connect_to(path_);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(served(fd)) << i;
    held.push_back(fd);
  }
  const int extra = connect_to(path_);
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(ends_within(extra, 20s));
  close(extra);
  // Room again once a client leaves; its connection may take a moment to end.
  close(held.back());
  held.pop_back();
  bool room = false;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (!room && std::chrono::steady_clock::now() < deadline) {
    const int fd = connect_to(path_);
    ASSERT_GE(fd, 0);
    room = served(fd);
    if (room)
      held.push_back(fd);
    else
      close(fd);
  }
  EXPECT_TRUE(room);
  for (int fd : held) close(fd);
}

TEST(DeviceProtocolBuffers, SizedByWhatArrived) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  // A header that announces the largest input, then ten bytes and the end.
  const DWORD announced = kernel::kMaxDeviceData;
  std::vector<BYTE> bytes = {0x01, 0x40, 0, 0, BYTE(announced), BYTE(announced >> 8), BYTE(announced >> 16),
                             BYTE(announced >> 24), 0, 0, 0, 0};
  bytes.resize(bytes.size() + 10, 0xAB);
  ASSERT_EQ(write(pair[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  close(pair[1]);
  kernel::DeviceRequest request;
  EXPECT_FALSE(kernel::receive_request(pair[0], request));
  EXPECT_LT(request.input.capacity(), 64u * 1024);
  close(pair[0]);
}

}  // namespace
