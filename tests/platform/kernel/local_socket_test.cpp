// Requests gathered side by side: a slow client holds no one up, and every limit
// (time, size, how many wait) ends the connection that breaks it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "kernel/local_socket.h"
#include "temp_root.h"

namespace {

using namespace std::chrono_literals;

size_t line_end(const std::string& bytes, bool) {
  const size_t n = bytes.find('\n');
  return n == std::string::npos ? 0 : n + 1;
}

class Gatherer : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (root_.path() / "run" / "g.sock").string();
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 32), 0);
  }
  void TearDown() override {
    for (int fd : clients_) close(fd);
    close(listener_);
  }
  int client(const std::string& first_bytes = {}) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (!first_bytes.empty()) {
      EXPECT_EQ(write(fd, first_bytes.data(), first_bytes.size()), ssize_t(first_bytes.size()));
    }
    clients_.push_back(fd);
    return fd;
  }
  // Polls and collects until `count` requests are whole or the limit passes.
  std::vector<kernel::local_socket::RequestGatherer::Request> gather(kernel::local_socket::RequestGatherer& g, size_t count,
                                                       std::chrono::milliseconds limit = 20s) {
    std::vector<kernel::local_socket::RequestGatherer::Request> got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {  // at least one round: it accepts what is queued
      std::vector<pollfd> fds;
      g.add_to(fds);
      const int wait = count == 0 ? 0 : g.timeout_ms();
      poll(fds.data(), fds.size(), wait < 0 || wait > 100 ? 100 : wait);
      for (auto& r : g.collect()) got.push_back(std::move(r));
    } while (got.size() < count && std::chrono::steady_clock::now() < deadline);
    return got;
  }
  // True when the server side has closed fd within the limit: the end of the
  // stream, or a reset when it closed with bytes unread.
  static bool closed_by_server(int fd, std::chrono::milliseconds limit) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(limit.count())) <= 0) return false;
    char byte;
    return read(fd, &byte, 1) <= 0;
  }
  static bool still_open(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
  }

  testing_support::TempRoot root_;
  std::string path_;
  int listener_ = -1;
  std::vector<int> clients_;
};

TEST_F(Gatherer, SlowClientHoldsNoOneUp) {
  kernel::local_socket::RequestGatherer g(listener_, {64, 60s, 8}, line_end);
  const int slow = client("sta");  // the rest never comes
  gather(g, 0, 0ms);
  client("info\n");
  auto got = gather(g, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, "info\n");
  close(got[0].fd);
  EXPECT_TRUE(still_open(slow));  // still gathering, within its time
  // Its bytes trickle in; the request is whole when its line is.
  ASSERT_EQ(write(slow, "te\nextra", 8), 8);
  got = gather(g, 1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].bytes, "state\n");
  close(got[0].fd);
}

TEST_F(Gatherer, LimitsEndTheConnection) {
  struct Case {
    const char* what;
    kernel::local_socket::RequestGatherer::Limits limits;
    std::string bytes;
  };
  const Case cases[] = {
      {"time is up", {64, 200ms, 8}, "no end of line"},
      {"too long", {8, 60s, 8}, "far longer than eight\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kernel::local_socket::RequestGatherer g(listener_, c.limits, line_end);
    const int fd = client(c.bytes);
    const auto got = gather(g, 1, 2s);
    EXPECT_TRUE(got.empty());
    EXPECT_TRUE(closed_by_server(fd, 20s));
  }
}

TEST_F(Gatherer, OnlySoManyWaitAtOnce) {
  kernel::local_socket::RequestGatherer g(listener_, {64, 60s, 2}, line_end);
  const int first = client("a");
  const int second = client("b");
  gather(g, 0, 0ms);
  const int third = client("c\n");
  EXPECT_TRUE(gather(g, 1, 1s).empty());
  EXPECT_TRUE(closed_by_server(third, 20s));
  EXPECT_TRUE(still_open(first));
  EXPECT_TRUE(still_open(second));
}

}  // namespace
