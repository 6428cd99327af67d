// Listening and connecting sockets of either type, owner-only whatever the umask,
// also at paths too long for a socket address; a server of another user refused
// by its client; requests gathered side by side: a
// slow client holds no one up, and every limit (time, size, how many wait) ends
// the connection that breaks it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "answering_server.h"
#include "kernel/local_socket.h"
#include "other_user.h"
#include "temp_root.h"

namespace {

using namespace std::chrono_literals;
namespace local_socket = kernel::local_socket;
using local_socket::Type;

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

int type_of(int fd) {
  int type = -1;
  socklen_t size = sizeof type;
  EXPECT_EQ(getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size), 0);
  return type;
}

int native(Type type) { return type == Type::seqpacket ? SOCK_SEQPACKET : SOCK_STREAM; }
Type other(Type type) { return type == Type::seqpacket ? Type::stream : Type::seqpacket; }

class Sockets : public ::testing::Test {
 protected:
  // The tests run under an open umask: what is owner-only owes nothing to it.
  void SetUp() override { saved_mask_ = umask(0); }
  void TearDown() override { umask(saved_mask_); }
  // A folder whose socket paths are longer than a socket address holds.
  std::string long_folder() const {
    const auto folder = root_.path() / "run" / std::string(100, 'f');
    std::filesystem::create_directories(folder);
    return folder.string();
  }
  static mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    EXPECT_TRUE(S_ISSOCK(st.st_mode)) << path;
    return st.st_mode & 07777;
  }
  // A connection to path of its type passes a byte; one of the other type is refused.
  static void connects(const std::string& path, int listener, Type type) {
    const int client = local_socket::connect_to(path, type);
    ASSERT_GE(client, 0) << strerror(errno);
    EXPECT_EQ(type_of(client), native(type));
    const int served = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(served, 0);
    EXPECT_TRUE(local_socket::write_all(client, "x"));
    char byte = 0;
    EXPECT_TRUE(local_socket::read_exact(served, &byte, 1));
    EXPECT_EQ(byte, 'x');
    close(served);
    close(client);
    errno = 0;
    EXPECT_LT(local_socket::connect_to(path, other(type)), 0);
    EXPECT_EQ(errno, EPROTOTYPE);
  }

  mode_t saved_mask_ = 0;
  testing_support::TempRoot root_;
};

TEST_F(Sockets, ListenersHaveTheirTypeAndMode) {
  struct Case {
    const char* what;
    local_socket::Listen how;
    mode_t mode;
  };
  const Case cases[] = {
      {"as the umask leaves it", {Type::stream, false}, 0777},
      {"owner-only stream", {Type::stream, true, 0600}, 0600},
      {"owner-only seqpacket", {Type::seqpacket, true, 0700}, 0700},
      {"others' bits are never given", {Type::seqpacket, true, 0666}, 0600},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = (root_.path() / "run" / (std::to_string(n++) + ".sock")).string();
    const int listener = local_socket::listen_at(path, 4, c.how);
    ASSERT_GE(listener, 0) << strerror(errno);
    EXPECT_EQ(type_of(listener), native(c.how.type));
    EXPECT_EQ(mode_of(path), c.mode) << std::oct << mode_of(path);
    connects(path, listener, c.how.type);
    close(listener);
  }
}

TEST_F(Sockets, ALongPathIsReachedThroughItsFolder) {
  const std::string folder = long_folder();
  for (Type type : {Type::stream, Type::seqpacket}) {
    SCOPED_TRACE(native(type));
    const std::string path = folder + "/s.sock";
    ASSERT_GE(path.size(), sizeof(sockaddr_un::sun_path));
    const size_t before = open_descriptors();
    const int listener = local_socket::listen_at(path, 4, {type, true, 0600});
    ASSERT_GE(listener, 0) << strerror(errno);
    EXPECT_EQ(open_descriptors(), before + 1);  // the folder's descriptor is closed again
    EXPECT_EQ(mode_of(path), 0600u) << std::oct << mode_of(path);
    connects(path, listener, type);
    close(listener);
    EXPECT_EQ(open_descriptors(), before);
  }
}

TEST_F(Sockets, PathsNoAddressReaches) {
  const std::string folder = long_folder();
  struct Case {
    const char* what;
    std::string path;
    int error;
  };
  const Case cases[] = {
      {"a long name without a folder", std::string(120, 'n'), ENAMETOOLONG},
      {"a name too long by itself", folder + "/" + std::string(120, 'n'), ENAMETOOLONG},
      {"a long path whose folder is missing", folder + "/missing/s.sock", ENOENT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = open_descriptors();
    errno = 0;
    EXPECT_LT(local_socket::listen_at(c.path, 4, {Type::seqpacket, true}), 0);
    EXPECT_EQ(errno, c.error);
    errno = 0;
    EXPECT_LT(local_socket::connect_to(c.path, Type::seqpacket), 0);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(open_descriptors(), before);
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

// A client takes only a server of its own user, as the servers take only clients
// of theirs: a server of another user is refused once connected, its socket closed.
TEST_F(Sockets, AServerOfAnotherUserIsRefused) {
  std::string why;
  const std::optional<testing_support::OtherUser> other = testing_support::other_user(why);
  if (!other) GTEST_SKIP() << why;
  // A folder of the other user's, which that user can reach and write.
  ASSERT_EQ(chmod(root_.path().c_str(), 0755), 0);
  const std::filesystem::path theirs = root_.path() / "theirs";
  ASSERT_TRUE(std::filesystem::create_directory(theirs));
  ASSERT_EQ(chown(theirs.c_str(), other->uid, other->gid), 0);
  int n = 0;
  for (Type type : {Type::stream, Type::seqpacket}) {
    for (bool foreign : {true, false}) {
      SCOPED_TRACE(std::string(type == Type::stream ? "stream" : "seqpacket") + (foreign ? ", another user's" : ", mine"));
      const std::string name = std::to_string(n++);
      const std::filesystem::path path = theirs / (name + ".sock");
      const std::optional<testing_support::OtherUser> as = foreign ? other : std::nullopt;
      testing_support::AnsweringServer server(as, path, type == Type::stream ? "stream" : "seqpacket", "x",
                                              root_.path() / (name + ".log"));
      ASSERT_TRUE(server.listening()) << server.errors();
      const size_t before = open_descriptors();
      errno = 0;
      const int fd = local_socket::connect_to(path.string(), type);
      if (foreign) {
        EXPECT_LT(fd, 0);
        EXPECT_EQ(errno, EPERM);
        EXPECT_EQ(open_descriptors(), before);
      } else {
        ASSERT_GE(fd, 0) << strerror(errno);
        char byte = 0;
        EXPECT_TRUE(local_socket::read_exact(fd, &byte, 1));
        close(fd);
      }
    }
  }
}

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
