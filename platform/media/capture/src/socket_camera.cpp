// Cameras behind a Unix socket that speaks the camera protocol.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "camera.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"
#include "winerror.h"

namespace media {
namespace {

// A camera that does not answer a request within this long counts as gone.
constexpr int kReplyTimeoutMs = 5000;

bool known_fourcc(uint32_t fourcc) {
  return fourcc == camproto::kFourccYV12 || fourcc == camproto::kFourccNV12 || fourcc == camproto::kFourccYUYV;
}

DWORD to_camera_format(const camproto::Format& f, CameraFormat& format) {
  if (!known_fourcc(f.fourcc) || f.width == 0 || f.height == 0 || f.width % 2 || f.height % 2 ||
      f.width > 8192 || f.height > 8192 || f.buffers == 0 || f.buffers > 64 ||
      f.sizeimage != camproto::image_size(f.width, f.height, f.fourcc))
    return ERROR_NOT_SUPPORTED;
  format.width = f.width;
  format.height = f.height;
  format.fourcc = f.fourcc;
  format.bytesperline = f.fourcc == camproto::kFourccYUYV ? f.width * 2 : f.width;
  format.sizeimage = f.sizeimage;
  format.interval_us = f.interval_us ? f.interval_us : 33333;
  format.buffers = f.buffers;
  return ERROR_SUCCESS;
}

class SocketCamera final : public CameraSession {
 public:
  explicit SocketCamera(int fd) : fd_(fd) {}
  ~SocketCamera() override { stop(); }

  // One request and its reply; FRAMEs that come first are kept for take().
  bool call(const std::vector<uint32_t>& request, camproto::Message& reply, int fd = -1) {
    if (broken_ || !camproto::send_message(fd_, request, fd)) return broken(), false;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      int rc;
      do rc = ::poll(&p, 1, kReplyTimeoutMs);
      while (rc < 0 && errno == EINTR);
      if (rc <= 0) return broken(), false;
      if (camproto::receive_message(fd_, reply) != camproto::Received::message) return broken(), false;
      camproto::Frame frame;
      if (camproto::parse_frame(reply, frame)) {
        if (streaming_) pending_.push_back({frame, false});
        continue;
      }
      if (reply.words.empty() || reply.words[0] != request[0]) return broken(), false;
      return true;
    }
  }

  DWORD simple(uint32_t op) {
    camproto::Message reply;
    uint32_t status = 0;
    if (!call({op}, reply) || !camproto::parse_status_reply(reply, op, status)) return ERROR_GEN_FAILURE;
    return status;
  }

  DWORD set_format(const CameraRequest& request, CameraFormat& format) {
    camproto::Message reply;
    uint32_t status = 0;
    camproto::Format f;
    if (!call({camproto::kSetFormat, request.width, request.height, request.fourcc}, reply) ||
        !camproto::parse_format_reply(reply, camproto::kSetFormat, status, f))
      return ERROR_GEN_FAILURE;
    if (status != 0) return status;
    claimed_ = true;
    const DWORD error = to_camera_format(f, format);
    if (error == ERROR_SUCCESS) format_ = format;
    return error;
  }

  bool lend(const std::vector<BufferMemory>& memories) override {
    if (format_.fourcc != camproto::kFourccYV12) return false;
    std::vector<Slot> slots;
    for (size_t i = 0; i < memories.size() && i < format_.buffers; ++i) {
      const BufferMemory& m = memories[i];
      if (m.length < format_.sizeimage) return false;
      const auto where = find_shared(m.data, format_.sizeimage);
      if (!where || where->offset % page_size() != 0 || where->offset > 0xFFFFFFFFu) return false;
      slots.push_back({m, where->fd, static_cast<uint32_t>(where->offset), true});
    }
    if (slots.empty()) return false;
    slots_ = std::move(slots);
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
    return ERROR_SUCCESS;
  }

  size_t buffer_count() const override { return slots_.size(); }
  BufferMemory buffer(size_t index) const override { return slots_[index].memory; }

  DWORD queue(size_t index) override {
    Slot& s = slots_[index];
    camproto::Message reply;
    uint32_t status = 0;
    const size_t before = pending_.size();
    if (!call({camproto::kQueue, static_cast<uint32_t>(index), s.offset, format_.sizeimage}, reply,
              s.first ? s.fd : -1) ||
        !camproto::parse_status_reply(reply, camproto::kQueue, status))
      return ERROR_GEN_FAILURE;
    // A frame of this buffer sent before the camera had it back names a buffer
    // that was not queued.
    for (size_t i = before; i < pending_.size(); ++i)
      if (pending_[i].frame.index == index) pending_[i].stale = true;
    if (status == 0) s.first = false;
    return status;
  }

  DWORD start() override {
    const DWORD status = simple(camproto::kStreamOn);
    if (status == ERROR_SUCCESS) streaming_ = true;
    return status;
  }

  int wait_fd() const override { return fd_; }
  bool has_pending() const override { return !pending_.empty(); }

  Take take(CameraFrame& frame, std::string& reason) override {
    if (!pending_.empty()) {
      const Pending p = pending_.front();
      pending_.pop_front();
      if (p.stale) {
        reason = "a buffer that is not queued";
        return Take::fault;
      }
      frame = to_frame(p.frame);
      return Take::frame;
    }
    camproto::Message m;
    switch (camproto::receive_message(fd_, m, true)) {
      case camproto::Received::would_block:
        return Take::nothing;
      case camproto::Received::closed:
        reason = "the camera closed the connection";
        return broken(), Take::fault;
      case camproto::Received::malformed:
        reason = "a malformed message";
        return broken(), Take::fault;
      case camproto::Received::message:
        break;
    }
    if (m.fd >= 0) ::close(m.fd);
    camproto::Frame f;
    if (!camproto::parse_frame(m, f)) {
      reason = "an unexpected message";
      return broken(), Take::fault;
    }
    frame = to_frame(f);
    return Take::frame;
  }

  void stop() override {
    if (fd_ < 0) return;
    if (streaming_) simple(camproto::kStreamOff);
    streaming_ = false;
    pending_.clear();
    if (claimed_) simple(camproto::kRelease);
    claimed_ = false;
    ::close(fd_);
    fd_ = -1;
    slots_.clear();
    own_.reset();
  }

 private:
  struct Pending {
    camproto::Frame frame;
    bool stale;
  };
  struct Slot {
    BufferMemory memory;
    int fd;
    uint32_t offset;
    bool first;  // the fd goes with the first queue only
  };

  void broken() { broken_ = true; }

  static CameraFrame to_frame(const camproto::Frame& f) { return {f.index, f.sequence, f.bytesused, f.capture_us}; }

  int fd_;
  bool broken_ = false;
  bool claimed_ = false;
  bool streaming_ = false;
  CameraFormat format_;
  std::vector<Slot> slots_;
  std::unique_ptr<SharedRegion> own_;
  std::deque<Pending> pending_;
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
  if (!camera.call({camproto::kTryFormat, request.width, request.height, request.fourcc}, reply) ||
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
