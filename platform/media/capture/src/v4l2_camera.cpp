// V4L2 capture nodes: user pointers into the samples when the driver takes them
// and gives YV12 without row padding, memory-mapped buffers of the driver's own
// otherwise.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "camera.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"
#include "media/v4l2_io.h"
#include "winerror.h"

namespace media {
namespace {

// Buffers asked of the driver for memory mapping. It is also the count that read_format reports.
constexpr uint32_t kBuffers = 4;
// Tried in this order after the requested fourcc. YV12 comes first because it is the only one that
// lend accepts.
constexpr uint32_t kCandidates[] = {V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV};

// Ties the V4L2 codes to the protocol's, so a fourcc from the driver goes on into CameraFormat and
// convert_to_yv12 as it is.
static_assert(V4L2_PIX_FMT_YVU420 == camproto::kFourccYV12);
static_assert(V4L2_PIX_FMT_NV12 == camproto::kFourccNV12);
static_assert(V4L2_PIX_FMT_YUYV == camproto::kFourccYUYV);

// Retries calls cut short by a signal. It goes through v4l2_io() so that an installed V4l2Io sees
// every ioctl.
int xioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do rc = v4l2_io().ioctl(fd, request, arg);
  while (rc < 0 && errno == EINTR);
  return rc;
}

bool known(uint32_t fourcc) {
  for (uint32_t c : kCandidates)
    if (c == fourcc) return true;
  return false;
}

// Opened non-blocking, so DQBUF in take returns EAGAIN instead of waiting. ENOENT, ENODEV and
// ENXIO mean no device; any other errno, such as EACCES, is reported as not supported.
DWORD open_node(const std::string& path, int& fd) {
  fd = v4l2_io().open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) return ERROR_SUCCESS;
  return errno == ENOENT || errno == ENODEV || errno == ENXIO ? ERROR_DEV_NOT_EXIST : ERROR_NOT_SUPPORTED;
}

bool is_capture_node(int fd) {
  v4l2_capability cap{};
  if (xioctl(fd, VIDIOC_QUERYCAP, &cap) != 0) return false;
  // When the driver sets V4L2_CAP_DEVICE_CAPS, device_caps describes this node rather than the
  // whole device.
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  return (caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING);
}

// The driver's format, checked; false when it is none of ours or does not add up.
bool read_format(const v4l2_format& f, CameraFormat& format) {
  const v4l2_pix_format& p = f.fmt.pix;
  if (!known(p.pixelformat) || p.width == 0 || p.height == 0 || p.width % 2 || p.height % 2 || p.width > 8192 ||
      p.height > 8192)
    return false;
  // A zero bytesperline means unpadded rows. YUYV at 640 wide gives rows of 1280 bytes, and the
  // others give 640. A pitch above four rows' worth is rejected.
  const uint32_t row = p.pixelformat == V4L2_PIX_FMT_YUYV ? p.width * 2 : p.width;
  const uint32_t bpl = p.bytesperline ? p.bytesperline : row;
  if (bpl < row || bpl > 4 * row) return false;
  // Computed in 64 bits. YUYV 640 x 480 at pitch 1280 needs 614400 bytes; YV12 or NV12 at pitch
  // 640 needs 460800.
  const uint64_t needed = p.pixelformat == V4L2_PIX_FMT_YUYV ? uint64_t{bpl} * p.height : uint64_t{bpl} * p.height * 3 / 2;
  if (p.sizeimage < needed) return false;
  format.width = p.width;
  format.height = p.height;
  format.fourcc = p.pixelformat;
  format.bytesperline = bpl;
  format.sizeimage = p.sizeimage;
  format.buffers = kBuffers;
  return true;
}

// TRY_FMT (or S_FMT) with the requested format first, then the others we convert.
DWORD negotiate(int fd, unsigned long request_code, const CameraRequest& request, CameraFormat& format) {
  format = {};
  // The requested fourcc goes first, so one that is also a candidate is tried twice. An NV12
  // request tries NV12, YV12, NV12 and then YUYV; an unknown request is skipped.
  uint32_t order[4] = {request.fourcc, kCandidates[0], kCandidates[1], kCandidates[2]};
  for (uint32_t fourcc : order) {
    if (!known(fourcc)) continue;
    v4l2_format f{};
    f.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    f.fmt.pix.width = request.width;
    f.fmt.pix.height = request.height;
    f.fmt.pix.pixelformat = fourcc;
    f.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(fd, request_code, &f) != 0) continue;
    if (read_format(f, format)) break;
    // A format that the driver accepted but that fails the checks is cleared, so a fourcc of 0
    // after the loop means nothing fitted.
    format = {};
  }
  if (format.fourcc == 0) return ERROR_NOT_SUPPORTED;
  v4l2_streamparm parm{};
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  // Defaults to 33333 us. When the driver reports a rate, a time per frame of 1/30 s gives 1 x
  // 1000000 / 30 = 33333.
  format.interval_us = 33333;
  if (xioctl(fd, VIDIOC_G_PARM, &parm) == 0) {
    const v4l2_fract& t = parm.parm.capture.timeperframe;
    if (t.numerator && t.denominator)
      format.interval_us = static_cast<uint32_t>(uint64_t{t.numerator} * 1000000u / t.denominator);
  }
  return ERROR_SUCCESS;
}

class V4l2Camera final : public CameraSession {
 public:
  // Takes ownership of fd, which stop closes.
  V4l2Camera(int fd, const CameraFormat& format) : fd_(fd), format_(format) {}
  ~V4l2Camera() override { stop(); }

  bool lend(const std::vector<BufferMemory>& memories) override {
    // User pointers are used only for YV12 without row padding, and only when each memory is
    // shared and large enough. The driver may grant fewer buffers than asked, and only the first
    // req.count are kept.
    if (format_.fourcc != V4L2_PIX_FMT_YVU420 || format_.bytesperline != format_.width) return false;
    for (const BufferMemory& m : memories)
      if (m.length < format_.sizeimage || !find_shared(m.data, format_.sizeimage)) return false;
    v4l2_requestbuffers req{};
    req.count = static_cast<uint32_t>(memories.size());
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_USERPTR;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return false;
    memory_ = V4L2_MEMORY_USERPTR;
    requested_ = true;
    buffers_.clear();
    for (size_t i = 0; i < memories.size() && i < req.count; ++i) buffers_.push_back({memories[i], false});
    return true;
  }

  DWORD allocate_own() override {
    v4l2_requestbuffers req{};
    req.count = kBuffers;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (xioctl(fd_, VIDIOC_REQBUFS, &req) != 0 || req.count == 0) return ERROR_NOT_SUPPORTED;
    memory_ = V4L2_MEMORY_MMAP;
    requested_ = true;
    buffers_.clear();
    // At most 32 buffers are mapped, whatever count the driver grants.
    for (uint32_t i = 0; i < req.count && i < 32; ++i) {
      v4l2_buffer b{};
      b.index = i;
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      // A failure partway leaves the earlier mappings in buffers_, where stop unmaps them.
      if (xioctl(fd_, VIDIOC_QUERYBUF, &b) != 0 || b.length < format_.sizeimage) return ERROR_NOT_SUPPORTED;
      void* data = v4l2_io().mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, b.m.offset);
      if (data == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
      buffers_.push_back({{static_cast<unsigned char*>(data), b.length}, true});
    }
    return ERROR_SUCCESS;
  }

  size_t buffer_count() const override { return buffers_.size(); }
  BufferMemory buffer(size_t index) const override { return buffers_[index].memory; }

  DWORD queue(size_t index) override {
    v4l2_buffer b{};
    b.index = static_cast<uint32_t>(index);
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = memory_;
    // A user-pointer buffer needs its address and length on every QBUF. A mapped one is named by
    // its index alone.
    if (memory_ == V4L2_MEMORY_USERPTR) {
      b.m.userptr = reinterpret_cast<unsigned long>(buffers_[index].memory.data);
      b.length = static_cast<uint32_t>(buffers_[index].memory.length);
    }
    return xioctl(fd_, VIDIOC_QBUF, &b) == 0 ? ERROR_SUCCESS : ERROR_GEN_FAILURE;
  }

  DWORD start() override {
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (xioctl(fd_, VIDIOC_STREAMON, &type) != 0) return ERROR_GEN_FAILURE;
    streaming_ = true;
    return ERROR_SUCCESS;
  }

  int wait_fd() const override { return fd_; }
  bool has_pending() const override { return false; }

  Take take(camproto::Frame& frame, std::string& reason) override {
    v4l2_buffer b{};
    b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    b.memory = memory_;
    // EAGAIN means no frame is ready yet, because the node is non-blocking. ENODEV is reported as
    // an unplugged camera.
    if (xioctl(fd_, VIDIOC_DQBUF, &b) != 0) {
      if (errno == EAGAIN) return Take::nothing;
      reason = errno == ENODEV ? "the camera was unplugged" : std::string("DQBUF failed: ") + std::strerror(errno);
      return Take::fault;
    }
    // For user pointers, the address the driver returns must be the one queued under that index.
    if (memory_ == V4L2_MEMORY_USERPTR && b.index < buffers_.size() &&
        b.m.userptr != reinterpret_cast<unsigned long>(buffers_[b.index].memory.data)) {
      reason = "a buffer that is not the one queued";
      return Take::fault;
    }
    frame.index = b.index;
    frame.sequence = b.sequence;
    frame.bytesused = b.bytesused;
    // The driver's timestamp is turned into whole microseconds.
    frame.capture_us = static_cast<uint64_t>(b.timestamp.tv_sec) * 1000000u + static_cast<uint64_t>(b.timestamp.tv_usec);
    return Take::frame;
  }

  // Does nothing once fd_ is closed, so the destructor can call it again. Streaming stops first,
  // and all mappings are removed before the count-zero REQBUFS releases the driver's buffers.
  void stop() override {
    if (fd_ < 0) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (streaming_) xioctl(fd_, VIDIOC_STREAMOFF, &type);
    streaming_ = false;
    for (const Buffer& b : buffers_)
      if (b.mapped) v4l2_io().munmap(b.memory.data, b.memory.length);
    buffers_.clear();
    if (requested_) {
      v4l2_requestbuffers req{};
      req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      req.memory = memory_;
      xioctl(fd_, VIDIOC_REQBUFS, &req);
    }
    requested_ = false;
    v4l2_io().close(fd_);
    fd_ = -1;
  }

 private:
  struct Buffer {
    BufferMemory memory;
    bool mapped;
  };

  int fd_;
  CameraFormat format_;
  uint32_t memory_ = V4L2_MEMORY_MMAP;
  bool requested_ = false;
  bool streaming_ = false;
  std::vector<Buffer> buffers_;
};

}  // namespace

// TRY_FMT negotiates without changing the device's format, and the node is closed on every path.
DWORD probe_v4l2_camera(const std::string& path, const CameraRequest& request, CameraFormat& format) {
  int fd;
  if (const DWORD error = open_node(path, fd); error != ERROR_SUCCESS) return error;
  DWORD error = is_capture_node(fd) ? negotiate(fd, VIDIOC_TRY_FMT, request, format) : ERROR_NOT_SUPPORTED;
  v4l2_io().close(fd);
  return error;
}

// Sets the format for real with S_FMT. The open node passes to the session on success and is
// closed on failure.
DWORD open_v4l2_camera(const std::string& path, const CameraRequest& request, CameraFormat& format,
                       std::unique_ptr<CameraSession>& session) {
  int fd;
  if (const DWORD error = open_node(path, fd); error != ERROR_SUCCESS) return error;
  DWORD error = is_capture_node(fd) ? negotiate(fd, VIDIOC_S_FMT, request, format) : ERROR_NOT_SUPPORTED;
  if (error != ERROR_SUCCESS) {
    v4l2_io().close(fd);
    return error;
  }
  session = std::make_unique<V4l2Camera>(fd, format);
  return ERROR_SUCCESS;
}

}  // namespace media
