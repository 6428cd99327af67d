// Devices in $ROOT/dev: served devices over the framed protocol, absent
// devices, and character devices handed to their opener.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kernel/device.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

namespace fs = std::filesystem;
using kernel::DeviceReply;
using kernel::DeviceRequest;

// A device server on a Unix socket: one thread per connection, each request
// answered by the handler; a handler that returns nothing sends no reply.
class DeviceServer {
 public:
  using Handler = std::function<std::optional<DeviceReply>(const DeviceRequest&, int fd)>;

  // The socket is bound and listening before the constructor returns, so a client can connect at
  // once. Any failure aborts the process. The path is cut to fit sun_path.
  DeviceServer(const fs::path& path, Handler handler) : handler_(std::move(handler)) {
    listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0)
      std::abort();
    // The pipe is the stop signal. The destructor writes a byte to stop_[1], and the acceptor's
    // poll wakes on stop_[0].
    if (pipe2(stop_, O_CLOEXEC) != 0) std::abort();
    acceptor_ = std::thread([this] { accept_loop(); });
  }

  // The order matters. Stopping the acceptor first means no client or worker is added afterwards.
  // Shutting every client socket then makes workers blocked in receive_request return. Only after
  // the workers are joined are the descriptors closed.
  ~DeviceServer() {
    (void)!write(stop_[1], "x", 1);
    acceptor_.join();
    {
      std::lock_guard lock(mutex_);
      for (int fd : clients_) shutdown(fd, SHUT_RDWR);
    }
    for (std::thread& t : workers_) t.join();
    for (int fd : clients_) close(fd);
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
  }

 private:
  void accept_loop() {
    for (;;) {
      pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      // The poll waits without limit, and a failed poll is simply retried.
      if (poll(fds, 2, -1) < 0) continue;
      // Once the stop pipe is readable the loop ends, even if a connection is also waiting.
      if (fds[1].revents) return;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      // The lock guards clients_ and workers_, which the destructor walks under the same mutex.
      std::lock_guard lock(mutex_);
      clients_.push_back(client);
      workers_.emplace_back([this, client] { serve(client); });
    }
  }

  // Serves one connection until a request cannot be received or a reply cannot be sent. A handler
  // that returns nullopt leaves that request unanswered, and the loop waits for the next request.
  void serve(int fd) {
    DeviceRequest request;
    while (kernel::receive_request(fd, request)) {
      if (std::optional<DeviceReply> reply = handler_(request, fd); reply && !kernel::send_reply(fd, *reply))
        return;
    }
  }

  Handler handler_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
};

// Writes two 32-bit values as one 8-byte frame, low byte first, straight to the socket. For
// example, a = 10 gives 0A 00 00 00. Tests use it to send reply headers that send_reply would
// never build.
void put_u32(int fd, DWORD a, DWORD b) {
  const BYTE frame[8] = {BYTE(a), BYTE(a >> 8), BYTE(a >> 16), BYTE(a >> 24),
                         BYTE(b), BYTE(b >> 8), BYTE(b >> 16), BYTE(b >> 24)};
  (void)!write(fd, frame, sizeof frame);
}

// The system control driver as the tests see it.
std::optional<DeviceReply> scm(const DeviceRequest& request, int fd) {
  // A default DeviceReply counts as success with no output, as the 0x1001 row expects.
  DeviceReply reply;
  switch (request.code) {
    case 0x4001:  // slot switch pressed
      reply.output = {1};
      break;
    case 0x1001:  // LED on
      break;
    case 0x7000:  // echo
      reply.output = request.input;
      break;
    case 0x7100:
      reply.status = ERROR_NOT_SUPPORTED;
      break;
    case 0x7200:  // four bytes, when there is room for them
      // The check uses the capacity the caller declared, so a 3-byte buffer gets
      // ERROR_INSUFFICIENT_BUFFER and a 4-byte buffer gets all four bytes.
      if (request.out_capacity < 4)
        reply.status = ERROR_INSUFFICIENT_BUFFER;
      else
        reply.output = {1, 2, 3, 4};
      break;
    case 0x7300:  // more than was asked for
      // Always four bytes over the declared capacity: with a capacity of 8 the driver sends 12,
      // which the client must reject.
      reply.output.assign(request.out_capacity + 4, 0xEE);
      break;
    case 0x7301:  // an absurd size and no body
      // Sends only a header whose length is 0xFFFFFFF0, with no body. Returning nullopt keeps
      // serve from sending a second reply after it.
      put_u32(fd, 0, 0xFFFFFFF0u);
      return std::nullopt;
    // No reply is sent, so the caller stays waiting. ClosingEndsAPendingCall relies on this for
    // 0x7400.
    default:  // 0x7400 and others: no answer
      return std::nullopt;
  }
  return reply;
}

class Devices : public testing::Test {
 protected:
  static HANDLE open_device(const wchar_t* name, DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE) {
    return CreateFile(name, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                      FILE_FLAG_RANDOM_ACCESS, nullptr);
  }

  testing_support::TempRoot root_;
};

TEST_F(Devices, ControlCallsCarryStatusAndOutput) {
  DeviceServer server(root_.path() / "dev" / "SCM1", scm);
  HANDLE h = open_device(L"SCM1:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  struct Row {
    DWORD code;
    std::vector<BYTE> input;
    DWORD capacity;
    BOOL ok;
    DWORD error;
    std::vector<BYTE> output;
  };
  const std::vector<BYTE> twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const Row rows[] = {
      {0x4001, {}, 1, TRUE, ERROR_SUCCESS, {1}},
      {0x1001, {0}, 0, TRUE, ERROR_SUCCESS, {}},
      {0x7000, twelve, 12, TRUE, ERROR_SUCCESS, twelve},
      {0x7000, twelve, 64, TRUE, ERROR_SUCCESS, twelve},
      {0x7100, {}, 0, FALSE, ERROR_NOT_SUPPORTED, {}},
      {0x7200, {}, 3, FALSE, ERROR_INSUFFICIENT_BUFFER, {}},
      {0x7200, {}, 4, TRUE, ERROR_SUCCESS, {1, 2, 3, 4}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.code << " capacity " << row.capacity);
    std::vector<BYTE> input = row.input;
    // The buffer is 8 bytes longer than the capacity and filled with 0xCC, so out[capacity] shows
    // whether anything was written past what the caller allowed.
    std::vector<BYTE> out(row.capacity + 8, 0xCC);
    DWORD returned = 99;
    // Empty input is passed as a null pointer, and a zero capacity as a null output buffer.
    EXPECT_EQ(DeviceIoControl(h, row.code, input.empty() ? nullptr : input.data(),
                              static_cast<DWORD>(input.size()), row.capacity ? out.data() : nullptr,
                              row.capacity, &returned, nullptr),
              row.ok);
    // The last error is checked only on failure. On success this test expects no particular value.
    if (!row.ok) {
      EXPECT_EQ(GetLastError(), row.error);
    }
    // On failure the expected output is empty, so a failed call must report 0 bytes returned.
    EXPECT_EQ(returned, row.output.size());
    EXPECT_EQ(std::vector<BYTE>(out.begin(), out.begin() + row.output.size()), row.output);
    EXPECT_EQ(out[row.capacity], 0xCC);
  }
  // The driver's callers pass no returned-byte count.
  BYTE status = 0;
  // A null returned-byte pointer must be accepted, and the output must still arrive.
  EXPECT_TRUE(DeviceIoControl(h, 0x4001, nullptr, 0, &status, 1, nullptr, nullptr));
  EXPECT_EQ(status, 1);
  // A size without a buffer (the LED codes of some callers) reaches the driver as a
  // size with zero bytes.
  BYTE echoed[2] = {0xCC, 0xCC};
  DWORD returned = 0;
  // The input size is 1 with a null pointer. The echo handler returns exactly one byte, and it is
  // zero, so the client sent one zeroed byte.
  EXPECT_TRUE(DeviceIoControl(h, 0x7000, nullptr, 1, echoed, 2, &returned, nullptr));
  EXPECT_EQ(returned, 1u);
  EXPECT_EQ(echoed[0], 0);
  CloseHandle(h);
}

TEST_F(Devices, OversizedRepliesAreProtocolErrors) {
  DeviceServer server(root_.path() / "dev" / "SCM1", scm);
  // 0x7300 sends more than the capacity, and 0x7301 announces a huge length and sends no body.
  // Each code opens its own handle because a failed handle stays unusable. The lowercase name
  // shows that the device name is matched regardless of case.
  for (DWORD code : {0x7300u, 0x7301u}) {
    SCOPED_TRACE(code);
    HANDLE h = open_device(L"scm1:");
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<BYTE> out(16, 0xCC);
    DWORD returned = 99;
    EXPECT_FALSE(DeviceIoControl(h, code, nullptr, 0, out.data(), 8, &returned, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_GEN_FAILURE));
    EXPECT_EQ(returned, 0u);
    // The buffer must be wholly untouched, including the first 8 bytes the call was allowed to
    // fill.
    EXPECT_EQ(out, std::vector<BYTE>(16, 0xCC));
    // The stream is out of step now: the handle stays failed.
    BYTE status = 0;
    // The frame boundary is lost, so even a valid request fails on this handle.
    EXPECT_FALSE(DeviceIoControl(h, 0x4001, nullptr, 0, &status, 1, nullptr, nullptr));
    CloseHandle(h);
  }
  // A new handle makes a new connection and works, which confines the failure to the old handle.
  HANDLE fresh = open_device(L"SCM1:");
  BYTE status = 0;
  EXPECT_TRUE(DeviceIoControl(fresh, 0x4001, nullptr, 0, &status, 1, nullptr, nullptr));
  CloseHandle(fresh);
}

TEST_F(Devices, AbsentDevices) {
  // A socket nobody serves any more.
  {
    // Binding creates the socket node. Closing it without ever listening leaves a node that
    // nothing answers.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = (root_.path() / "dev" / "PWM1").string();
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
  }
  std::ofstream(root_.path() / "dev" / "ODD1") << "plain file";
  struct Row {
    const wchar_t* name;
    DWORD error;
  };
  // SCM1 has no node in this root, and PWM1 is a socket that nothing serves; both report
  // ERROR_DEV_NOT_EXIST. A plain file is a node of a kind that is not supported.
  const Row rows[] = {{L"SCM1:", ERROR_DEV_NOT_EXIST},
                      {L"PWM1:", ERROR_DEV_NOT_EXIST},
                      {L"ODD1:", ERROR_NOT_SUPPORTED}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(row.name)));
    EXPECT_EQ(open_device(row.name), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), row.error);
  }
}

TEST_F(Devices, ClosingEndsAPendingCall) {
  // Fulfilled when the server sees 0x7400, so the close below happens only once the call is surely
  // waiting for its reply.
  std::promise<void> received;
  // call_once keeps set_value from running a second time if 0x7400 arrives again. A promise throws
  // when it is set twice.
  auto received_once = std::make_shared<std::once_flag>();
  DeviceServer server(root_.path() / "dev" / "SCM1", [&](const DeviceRequest& request, int fd) {
    if (request.code == 0x7400) std::call_once(*received_once, [&] { received.set_value(); });
    return scm(request, fd);
  });
  HANDLE h = open_device(L"SCM1:");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::future<BOOL> call = std::async(std::launch::async, [h] {
    BYTE out[4];
    return DeviceIoControl(h, 0x7400, nullptr, 0, out, sizeof out, nullptr, nullptr);
  });
  received.get_future().wait();
  // Closing from this thread must wake the blocked call and make it return FALSE. Without this,
  // call.get() would wait forever, because 0x7400 is never answered.
  CloseHandle(h);
  EXPECT_FALSE(call.get());
}

TEST(DeviceProtocol, RoundTripAndBoundedFrames) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  DeviceRequest request;
  request.code = 0x220FA8;
  request.input = {0, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0};
  request.out_capacity = 7;
  ASSERT_TRUE(kernel::send_request(pair[0], request));
  DeviceRequest got;
  ASSERT_TRUE(kernel::receive_request(pair[1], got));
  EXPECT_EQ(got.code, request.code);
  EXPECT_EQ(got.input, request.input);
  EXPECT_EQ(got.out_capacity, 7u);

  DeviceReply reply;
  reply.status = ERROR_BUSY;
  reply.output = {9, 8, 7};
  ASSERT_TRUE(kernel::send_reply(pair[1], reply));
  DeviceReply back;
  // The output arrives unchanged and the error status comes through as given, separate from any
  // call failure.
  ASSERT_TRUE(kernel::receive_reply(pair[0], back, 3));
  EXPECT_EQ(back.status, static_cast<DWORD>(ERROR_BUSY));
  EXPECT_EQ(back.output, reply.output);

  // Sizes past the bound are refused on either side, before anything is read.
  request.input.assign(kernel::kMaxDeviceData + 1, 0);
  EXPECT_FALSE(kernel::send_request(pair[0], request));
  const DWORD big = kernel::kMaxDeviceData + 1;
  // A hand-built 12-byte header whose second 32-bit field, low byte first, holds big. No body
  // follows, so receive_request must refuse the frame from its header alone.
  const BYTE header[12] = {1, 0, 0, 0, BYTE(big), BYTE(big >> 8), BYTE(big >> 16), BYTE(big >> 24), 0, 0, 0, 0};
  ASSERT_EQ(write(pair[0], header, sizeof header), 12);
  EXPECT_FALSE(kernel::receive_request(pair[1], got));

  // A peer that goes away in the middle of a frame.
  put_u32(pair[1], 0, 10);
  close(pair[1]);
  EXPECT_FALSE(kernel::receive_reply(pair[0], back));
  close(pair[0]);
}

// A character device taken by its area's opener.
class TtyStub : public kernel::Object {
 public:
  // Owns the descriptor handed to the opener and closes it when the object goes.
  explicit TtyStub(int fd) : fd_(fd) {}
  ~TtyStub() override { close(fd_); }
  int fd() const { return fd_; }

 private:
  int fd_;
};

TEST_F(Devices, CharacterDevicesGoToTheirOpener) {
  // A fresh pty, with COM9 and CAM9 both linking to its slave. The two names differ only in
  // whether the opener accepts them.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string tty = ptsname(master);
  fs::create_symlink(tty, root_.path() / "dev" / "COM9");
  fs::create_symlink(tty, root_.path() / "dev" / "CAM9");

  // Static, so the lambda can reach it without a capture.
  static std::vector<kernel::CharDeviceOpen> seen;
  kernel::register_char_device_opener([](kernel::CharDeviceOpen& device) -> std::shared_ptr<kernel::Object> {
    // Returning nullptr declines the node. CAM9 is declined this way, and that gives
    // ERROR_NOT_SUPPORTED below.
    if (!device.host_path.ends_with("/COM9")) return nullptr;
    seen.push_back(device);
    return std::make_shared<TtyStub>(device.fd);
  });

  HANDLE port = open_device(L"COM9:", 0);
  ASSERT_NE(port, INVALID_HANDLE_VALUE);
  ASSERT_EQ(seen.size(), 1u);
  // The opener sees exactly the share mode and access the caller passed: exclusive read and write.
  EXPECT_EQ(seen[0].share, 0u);
  EXPECT_EQ(seen[0].access, GENERIC_READ | GENERIC_WRITE);
  auto stub = kernel::lookup_as<TtyStub>(port);
  ASSERT_TRUE(stub);
  // Writing through the stub's descriptor reaches the pty, showing the opener received a live
  // descriptor to it.
  EXPECT_EQ(write(stub->fd(), "ping", 4), 4);  // the descriptor reaches the tty
  // The test's own reference is dropped before the handle is closed.
  stub.reset();

  // The port is exclusive while open; a node no opener takes is not supported.
  EXPECT_EQ(open_device(L"COM9:", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(port);
  EXPECT_EQ(open_device(L"CAM9:", 0), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  HANDLE again = open_device(L"COM9:", 0);
  EXPECT_NE(again, INVALID_HANDLE_VALUE);
  CloseHandle(again);
  close(master);
}

}  // namespace
