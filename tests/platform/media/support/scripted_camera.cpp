/*
 * Serves a fake camera on a Unix seqpacket socket at the given path, from a thread of its own. It
 * answers format requests with a 64x48 YV12 format of two buffers. After stream-on, it sends
 * whatever the CameraFault chosen at construction dictates. Both loops wait on their socket and on
 * a wake pipe, and the destructor writes a byte into the pipe so that the thread returns before
 * the descriptors are closed and the path is unlinked.
 */
#include "support/scripted_camera.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include "media/camera_protocol.h"

namespace media_test {
namespace {

constexpr uint32_t kWidth = 64, kHeight = 48, kBuffers = 2;

}  // namespace

ScriptedCamera::ScriptedCamera(const std::string& path, CameraFault fault) : path_(path), fault_(fault) {
  listen_fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path plus its terminating zero must fit in sun_path. Any file already at the path is
  // unlinked so that bind can succeed.
  if (path.size() >= sizeof address.sun_path) throw std::runtime_error("path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd_, 4) != 0)
    throw std::runtime_error("cannot serve " + path);
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe");
  // The thread starts only after the socket and the pipe exist, since run polls both.
  thread_ = std::thread([this] { run(); });
}

ScriptedCamera::~ScriptedCamera() {
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  ::unlink(path_.c_str());
}

void ScriptedCamera::run() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A poll error or any event on the wake pipe ends the thread. Otherwise one connection is
    // accepted and served to its end before the next one is accepted.
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    ::close(fd);
  }
}

// One connection at a time: the probe, then the stream.
void ScriptedCamera::serve(int fd) {
  const uint32_t size = camproto::image_size(kWidth, kHeight, camproto::kFourccYV12);
  const camproto::Format format{kWidth, kHeight, camproto::kFourccYV12, size, 10000, kBuffers};
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 || fds[1].revents) return;
    camproto::Message m;
    if (camproto::receive_message(fd, m) != camproto::Received::message) return;
    // A descriptor that arrives with a message is closed and never used.
    if (m.fd >= 0) ::close(m.fd);
    const uint32_t op = m.words[0];
    // Try-format and set-format both get the fixed format. Every other op gets a reply of the op
    // and 0, and only stream-on goes on to send frames.
    if (op == camproto::kTryFormat || op == camproto::kSetFormat) {
      camproto::send_message(fd, camproto::format_words(op, format));
      continue;
    }
    camproto::send_message(fd, {op, 0});
    if (op != camproto::kStreamOn) continue;
    const camproto::Frame good{0, 0, size, 1};
    // index_not_queued sends the same good frame twice, and bytes_beyond_buffer sends a frame
    // whose size field is one more than the image size. closes_mid_stream sends one good frame and
    // returns, so run closes the connection. unknown_message sends op 99, and short_message sends
    // a frame op with only two more words.
    switch (fault_) {
      case CameraFault::index_not_queued:
        camproto::send_message(fd, camproto::frame_words(good));
        camproto::send_message(fd, camproto::frame_words(good));
        break;
      case CameraFault::bytes_beyond_buffer:
        camproto::send_message(fd, camproto::frame_words({1, 0, size + 1, 1}));
        break;
      case CameraFault::closes_mid_stream:
        camproto::send_message(fd, camproto::frame_words(good));
        return;
      case CameraFault::unknown_message:
        camproto::send_message(fd, {99, 0, 0});
        break;
      case CameraFault::short_message:
        camproto::send_message(fd, {camproto::kFrame, 0, 0});
        break;
    }
  }
}

}  // namespace media_test
