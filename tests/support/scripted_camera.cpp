#include "scripted_camera.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "media/camera_protocol.h"

namespace testing_support {
namespace {

constexpr uint32_t kBuffers = 2;
constexpr uint32_t kNotSupported = 50;  // ERROR_NOT_SUPPORTED
const std::vector<uint32_t> kQueueRequest{camproto::kQueue, 0, 0, 0};

// Requests a socket of the camera's kind holds unread before a send must wait:
// as many as a fresh one takes without waiting.
int measure_request_capacity() {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) throw std::runtime_error("socketpair");
  int count = 0;
  while (camproto::send_message(pair[0], kQueueRequest, -1, true)) ++count;
  ::close(pair[0]);
  ::close(pair[1]);
  return count;
}

}  // namespace

ScriptedCamera::ScriptedCamera(const std::string& path, CameraFault fault, uint32_t width, uint32_t height)
    : path_(path), fault_(fault), width_(width), height_(height) {
  listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 4) != 0)
    throw std::runtime_error("cannot serve " + path);
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (fault == CameraFault::stops_reading) capacity_ = measure_request_capacity();
  thread_ = std::thread([this] { run(); });
}

ScriptedCamera::~ScriptedCamera() {
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  thread_.join();
  for (std::thread& t : connections_) t.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
}

void ScriptedCamera::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    connections_.emplace_back([this, fd] {
      serve(fd);
      ::close(fd);
    });
  }
}

// A message, with a fresh memfd when every message carries one.
bool ScriptedCamera::send(int fd, const std::vector<uint32_t>& words) {
  if (fault_ != CameraFault::descriptor_with_all) return camproto::send_message(fd, words);
  const int memory = ::memfd_create("scripted", MFD_CLOEXEC);
  (void)!::ftruncate(memory, 4096);
  const bool sent = camproto::send_message(fd, words, memory);
  ::close(memory);
  return sent;
}

// FRAMEs of buffer 0 as fast as the client takes them, until it closes or the
// camera goes.
void ScriptedCamera::flood(int fd) {
  const uint32_t size = camproto::image_size(width_, height_, camproto::kFourccYV12);
  for (uint32_t sequence = 1;; ++sequence) {
    pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR))) return;
    if (!camproto::send_message(fd, camproto::frame_words({0, sequence, size, sequence}), -1, true) &&
        errno != EAGAIN)
      return;
  }
}

// Buffers 0 and 1 in turn, each FRAME followed by the reply to the QUEUE of that
// buffer a client sends back; nothing is read. Looks at what lies unread at
// least every few milliseconds, also while the client takes no more.
void ScriptedCamera::answer_unread(int fd, uint32_t size) {
  for (uint32_t sequence = 1;; ++sequence) {
    const std::vector<uint32_t> messages[] = {camproto::frame_words({(sequence - 1) % kBuffers, sequence, size, sequence}),
                                              {camproto::kQueue, 0}};
    for (const std::vector<uint32_t>& words : messages) {
      for (;;) {
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, 5) < 0 || fds[1].revents || (fds[0].revents & (POLLHUP | POLLERR))) return;
        int bytes = 0;
        if (::ioctl(fd, FIONREAD, &bytes) == 0) unread_ = bytes / static_cast<int>(kQueueRequest.size() * 4);
        if (!(fds[0].revents & POLLOUT)) continue;
        if (camproto::send_message(fd, words, -1, true)) break;
        if (errno != EAGAIN) return;
      }
    }
  }
}

// One connection: a probe, or a claim and its stream.
void ScriptedCamera::serve(int fd) {
  // NV12 is copied out of the camera's buffers: each buffer goes back as soon as
  // its frame is taken, one QUEUE per FRAME.
  const uint32_t fourcc = fault_ == CameraFault::stops_reading ? camproto::kFourccNV12 : camproto::kFourccYV12;
  const uint32_t size = camproto::image_size(width_, height_, fourcc);
  const camproto::Format format{width_, height_, fourcc, size, 10000, kBuffers};
  bool streaming = false, doubled = false;
  uint32_t sequence = 10;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    camproto::Message m;
    if (camproto::receive_message(fd, m) != camproto::Received::message) return;
    ++requests_;
    if (m.fd >= 0) ::close(m.fd);
    const uint32_t op = m.words[0];
    if (op == camproto::kSetFormat && fault_ == CameraFault::silent_at_set_format) continue;
    if (op == camproto::kSetFormat && fault_ == CameraFault::refuses_the_format) {
      send(fd, {op, kNotSupported});
      continue;
    }
    if (op == camproto::kTryFormat || op == camproto::kSetFormat) {
      send(fd, camproto::format_words(op, format));
      continue;
    }
    if (op == camproto::kStreamOff && fault_ == CameraFault::floods_at_stream_off) return flood(fd);
    if (op == camproto::kQueue && streaming && !doubled && fault_ == CameraFault::index_twice_in_a_call) {
      doubled = true;
      send(fd, camproto::frame_words({1, 1, size, 2}));
      send(fd, camproto::frame_words({1, 2, size, 3}));
    }
    if (op == camproto::kQueue && streaming && m.words.size() == 4 && fault_ == CameraFault::frames_inside_calls) {
      send(fd, camproto::frame_words({1 - m.words[1] % 2, sequence++, size, sequence}));
      send(fd, {op, 0});
      continue;
    }
    send(fd, {op, 0});
    if (op == camproto::kQueue && streaming && m.words.size() == 4) {
      // The buffer back: its next frame after a moment, so that frames keep
      // coming while the stream runs (the first may come before the graph runs).
      pollfd pause{wake_[0], POLLIN, 0};
      if (::poll(&pause, 1, 2) != 0) return;
      send(fd, camproto::frame_words({m.words[1], sequence++, size, sequence}));
    }
    if (op == camproto::kStreamOff) streaming = false;
    if (op != camproto::kStreamOn) continue;
    streaming = true;
    ++streams_;
    if (fault_ == CameraFault::stops_reading) return answer_unread(fd, size);
    const camproto::Frame good{0, 0, size, 1};
    switch (fault_) {
      case CameraFault::index_not_queued:
        send(fd, camproto::frame_words(good));
        send(fd, camproto::frame_words(good));
        break;
      case CameraFault::bytes_beyond_buffer:
        send(fd, camproto::frame_words({1, 0, size + 1, 1}));
        break;
      case CameraFault::closes_mid_stream:
        send(fd, camproto::frame_words(good));
        return;
      case CameraFault::unknown_message:
        send(fd, {99, 0, 0});
        break;
      case CameraFault::short_message:
        send(fd, {camproto::kFrame, 0, 0});
        break;
      case CameraFault::index_twice_in_a_call:
      case CameraFault::floods_at_stream_off:
      case CameraFault::frames_inside_calls:
        send(fd, camproto::frame_words(good));
        break;
      case CameraFault::descriptor_with_all:
        send(fd, camproto::frame_words(good));
        send(fd, camproto::frame_words({1, 1, size, 2}));
        break;
      case CameraFault::silent_at_set_format:
      case CameraFault::refuses_the_format:
      case CameraFault::stops_reading:
        break;
    }
  }
}

}  // namespace testing_support
