// A camera as the capture source sees it: a probe that claims nothing, and a
// session that holds the camera from pause to stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "media/camera_protocol.h"
#include "wintypes.h"

namespace media {

// The format as the camera protocol gives it (buffers: how many the camera asks
// for), with the row length a V4L2 driver may pad.
struct CameraFormat : camproto::Format {
  uint32_t bytesperline = 0;  // of the luma plane (YV12, NV12) or of the packed row (YUYV)
};

struct BufferMemory {
  unsigned char* data = nullptr;
  size_t length = 0;
};

class CameraSession {
 public:
  virtual ~CameraSession() = default;

  // Lends these memories as buffers 0..n-1, the camera writing into them as they
  // are. False (nothing lent) when the camera cannot take them so.
  virtual bool lend(const std::vector<BufferMemory>& memories) = 0;
  // Buffers of the session's own, as many as the camera asks for.
  virtual DWORD allocate_own() = 0;
  virtual size_t buffer_count() const = 0;
  virtual BufferMemory buffer(size_t index) const = 0;

  virtual DWORD queue(size_t index) = 0;
  virtual DWORD start() = 0;
  // Readable when the camera has something for take().
  virtual int wait_fd() const = 0;
  virtual bool has_pending() const = 0;

  enum class Take { frame, nothing, fault };
  // fault: the camera went away or sent something unusable (reason says what).
  virtual Take take(camproto::Frame& frame, std::string& reason) = 0;

  // What broke the session, when something did ("" otherwise).
  virtual std::string failure() const { return {}; }

  // Ends streaming and lets the camera go; safe to call twice.
  virtual void stop() = 0;
};

struct CameraRequest {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fourcc = 0;
};

// The camera behind a host path: a Unix socket speaking the camera protocol, or a
// V4L2 character device. Results are platform error codes.
DWORD probe_socket_camera(const std::string& path, const CameraRequest& request, CameraFormat& format);
DWORD open_socket_camera(const std::string& path, const CameraRequest& request, CameraFormat& format,
                         std::unique_ptr<CameraSession>& session);
DWORD probe_v4l2_camera(const std::string& path, const CameraRequest& request, CameraFormat& format);
DWORD open_v4l2_camera(const std::string& path, const CameraRequest& request, CameraFormat& format,
                       std::unique_ptr<CameraSession>& session);

}  // namespace media
