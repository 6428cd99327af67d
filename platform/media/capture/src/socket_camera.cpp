// Cameras behind a Unix socket that speaks the camera protocol.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <deque>

#include "camera.h"
#include "kernel/clock.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"
#include "winerror.h"

namespace media {
namespace {

// A camera that does not take a request and answer it within this long
// (platform time, for the whole call) counts as gone.
constexpr DWORD kReplyTimeoutMs = 5000;

bool known_fourcc(uint32_t fourcc) {
  return fourcc == camproto::kFourccYV12 || fourcc == camproto::kFourccNV12 || fourcc == camproto::kFourccYUYV;
}

DWORD to_camera_format(const camproto::Format& f, CameraFormat& format) {
  if (!known_fourcc(f.fourcc) || f.width == 0 || f.height == 0 || f.width % 2 || f.height % 2 ||
      f.width > 8192 || f.height > 8192 || f.buffers == 0 || f.buffers > 64 ||
      f.sizeimage != camproto::image_size(f.width, f.height, f.fourcc))
    return ERROR_NOT_SUPPORTED;
  static_cast<camproto::Format&>(format) = f;
  format.bytesperline = f.fourcc == camproto::kFourccYUYV ? f.width * 2 : f.width;
  if (format.interval_us == 0) format.interval_us = 33333;
  return ERROR_SUCCESS;
}

// The camera lends nothing: a descriptor that comes with a message is closed.
void drop_descriptor(camproto::Message& m) {
  if (m.fd >= 0) ::close(m.fd);
  m.fd = -1;
}

class SocketCamera final : public CameraSession {
 public:
  explicit SocketCamera(int fd) : fd_(fd) {}
  ~SocketCamera() override { stop(); }

  // One request and its reply, all within one deadline: a camera that takes no
  // request (it has stopped reading) counts as gone as much as one that does not
  // answer. A FRAME that comes first is kept for take() when it names a buffer at
  // the camera (so never more than the buffers), and is a fault otherwise; while
  // stopping it is dropped.
  DWORD call(const std::vector<uint32_t>& request, camproto::Message& reply, int fd = -1) {
    if (broken_) return error_;
    const auto deadline = kernel::clock::deadline(kReplyTimeoutMs);
    while (!camproto::send_message(fd_, request, fd, true)) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(ERROR_GEN_FAILURE, "the camera took no request");
      if (const DWORD error = wait(POLLOUT, deadline, "the camera stopped taking requests")) return error;
    }
    for (;;) {
      if (const DWORD error = wait(POLLIN, deadline, "the camera did not answer")) return error;
      switch (camproto::receive_message(fd_, reply)) {
        case camproto::Received::would_block:
          continue;
        case camproto::Received::closed:
          return fail(ERROR_GEN_FAILURE, "the camera closed the connection");
        case camproto::Received::malformed:
          return fail(ERROR_GEN_FAILURE, "a malformed message");
        case camproto::Received::message:
          break;
      }
      drop_descriptor(reply);
      camproto::Frame frame;
      if (camproto::parse_frame(reply, frame)) {
        if (stopping_) continue;
        if (!take_buffer(frame.index)) return fail(ERROR_GEN_FAILURE, "a buffer that is not queued");
        pending_.push_back(frame);
        continue;
      }
      if (reply.words[0] != request[0]) return fail(ERROR_GEN_FAILURE, "an unexpected message");
      return ERROR_SUCCESS;
    }
  }

  DWORD simple(uint32_t op) {
    camproto::Message reply;
    uint32_t status = 0;
    if (const DWORD error = call({op}, reply)) return error;
    if (!camproto::parse_status_reply(reply, op, status)) return fail(ERROR_GEN_FAILURE, "an unexpected message");
    return status;
  }

  DWORD set_format(const CameraRequest& request, CameraFormat& format) {
    camproto::Message reply;
    uint32_t status = 0;
    camproto::Format f;
    if (const DWORD error = call({camproto::kSetFormat, request.width, request.height, request.fourcc}, reply))
      return error;
    if (!camproto::parse_format_reply(reply, camproto::kSetFormat, status, f))
      return fail(ERROR_GEN_FAILURE, "an unexpected message");
    if (status != 0) return status;
    claimed_ = true;
    const DWORD error = to_camera_format(f, format);
    if (error == ERROR_SUCCESS) format_ = format;
    return error;
  }

  // Memory is lent only when its region is sealed, so the camera can neither
  // shrink it under the program nor be shrunk under itself.
  bool lend(const std::vector<BufferMemory>& memories) override {
    if (format_.fourcc != camproto::kFourccYV12) return false;
    std::vector<Slot> slots;
    for (size_t i = 0; i < memories.size() && i < format_.buffers; ++i) {
      const BufferMemory& m = memories[i];
      if (m.length < format_.sizeimage) return false;
      const auto where = find_shared(m.data, format_.sizeimage);
      if (!where || !sealed_for_lending(where->fd) || where->offset % page_size() != 0 || where->offset > 0xFFFFFFFFu)
        return false;
      slots.push_back({m, where->fd, static_cast<uint32_t>(where->offset), true});
    }
    if (slots.empty()) return false;
    slots_ = std::move(slots);
    at_camera_.assign(slots_.size(), false);
    return true;
  }

  DWORD allocate_own() override {
    const size_t stride = (format_.sizeimage + page_size() - 1) / page_size() * page_size();
    own_ = std::make_unique<SharedRegion>(stride * format_.buffers, "camera");
    if (!own_->valid()) return ERROR_NOT_ENOUGH_MEMORY;
    slots_.clear();
    for (size_t i = 0; i < format_.buffers; ++i)
      slots_.push_back({{own_->data() + i * stride, format_.sizeimage}, own_->fd(),
                        static_cast<uint32_t>(i * stride), true});
    at_camera_.assign(slots_.size(), false);
    return ERROR_SUCCESS;
  }

  size_t buffer_count() const override { return slots_.size(); }
  BufferMemory buffer(size_t index) const override { return slots_[index].memory; }

  DWORD queue(size_t index) override {
    Slot& s = slots_[index];
    camproto::Message reply;
    uint32_t status = 0;
    if (const DWORD error = call({camproto::kQueue, static_cast<uint32_t>(index), s.offset, format_.sizeimage},
                                 reply, s.first ? s.fd : -1))
      return error;
    if (!camproto::parse_status_reply(reply, camproto::kQueue, status))
      return fail(ERROR_GEN_FAILURE, "an unexpected message");
    if (status == 0) {
      s.first = false;
      at_camera_[index] = true;
    }
    return status;
  }

  DWORD start() override {
    const DWORD status = simple(camproto::kStreamOn);
    if (status == ERROR_SUCCESS) streaming_ = true;
    return status;
  }

  int wait_fd() const override { return fd_; }
  bool has_pending() const override { return !pending_.empty(); }
  std::string failure() const override { return failure_; }

  Take take(camproto::Frame& frame, std::string& reason) override {
    if (!pending_.empty()) {
      frame = pending_.front();
      pending_.pop_front();
      return Take::frame;
    }
    if (broken_) {
      reason = failure_;
      return Take::fault;
    }
    camproto::Message m;
    switch (camproto::receive_message(fd_, m, true)) {
      case camproto::Received::would_block:
        return Take::nothing;
      case camproto::Received::closed:
        fail(ERROR_GEN_FAILURE, "the camera closed the connection");
        reason = failure_;
        return Take::fault;
      case camproto::Received::malformed:
        fail(ERROR_GEN_FAILURE, "a malformed message");
        reason = failure_;
        return Take::fault;
      case camproto::Received::message:
        break;
    }
    drop_descriptor(m);
    if (!camproto::parse_frame(m, frame))
      fail(ERROR_GEN_FAILURE, "an unexpected message");
    else if (!take_buffer(frame.index))
      fail(ERROR_GEN_FAILURE, "a buffer that is not queued");
    if (broken_) {
      reason = failure_;
      return Take::fault;
    }
    return Take::frame;
  }

  void stop() override {
    if (fd_ < 0) return;
    stopping_ = true;
    if (streaming_) simple(camproto::kStreamOff);
    streaming_ = false;
    pending_.clear();
    if (claimed_) simple(camproto::kRelease);
    claimed_ = false;
    ::close(fd_);
    fd_ = -1;
    slots_.clear();
    at_camera_.clear();
    own_.reset();
  }

 private:
  struct Slot {
    BufferMemory memory;
    int fd;
    uint32_t offset;
    bool first;  // the fd goes with the first queue only
  };

  // Until the socket is ready for `events`; at the deadline the call has timed
  // out (`late` says how).
  DWORD wait(short events, kernel::clock::steady::time_point deadline, const char* late) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - kernel::clock::steady::now()).count();
      if (left <= 0) return fail(ERROR_TIMEOUT, late);
      pollfd p{fd_, events, 0};
      const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
      if (rc > 0) return ERROR_SUCCESS;
      if (rc < 0 && errno != EINTR) return fail(ERROR_GEN_FAILURE, "waiting for the camera failed");
    }
  }

  // The first failure stands; every later call gives its code at once.
  DWORD fail(DWORD error, const char* reason) {
    if (!broken_) {
      broken_ = true;
      error_ = error;
      failure_ = reason;
    }
    return error_;
  }

  // A frame names a buffer the camera holds; it holds it no more.
  bool take_buffer(uint32_t index) {
    if (index >= at_camera_.size() || !at_camera_[index]) return false;
    at_camera_[index] = false;
    return true;
  }

  int fd_;
  bool broken_ = false;
  DWORD error_ = ERROR_SUCCESS;
  std::string failure_;
  bool claimed_ = false;
  bool streaming_ = false;
  bool stopping_ = false;
  CameraFormat format_;
  std::vector<Slot> slots_;
  std::vector<bool> at_camera_;  // per buffer: queued and not yet filled
  std::unique_ptr<SharedRegion> own_;
  std::deque<camproto::Frame> pending_;
};

DWORD connect_error() { return ERROR_DEV_NOT_EXIST; }

}  // namespace

DWORD probe_socket_camera(const std::string& path, const CameraRequest& request, CameraFormat& format) {
  const int fd = camproto::connect_camera(path);
  if (fd < 0) return connect_error();
  SocketCamera camera(fd);
  camproto::Message reply;
  uint32_t status = 0;
  camproto::Format f;
  if (camera.call({camproto::kTryFormat, request.width, request.height, request.fourcc}, reply) != ERROR_SUCCESS ||
      !camproto::parse_format_reply(reply, camproto::kTryFormat, status, f) || status != 0)
    return ERROR_NOT_SUPPORTED;
  return to_camera_format(f, format);
}

DWORD open_socket_camera(const std::string& path, const CameraRequest& request, CameraFormat& format,
                         std::unique_ptr<CameraSession>& session) {
  const int fd = camproto::connect_camera(path);
  if (fd < 0) return connect_error();
  auto camera = std::make_unique<SocketCamera>(fd);
  const DWORD error = camera->set_format(request, format);
  if (error != ERROR_SUCCESS) return error;
  session = std::move(camera);
  return ERROR_SUCCESS;
}

}  // namespace media
