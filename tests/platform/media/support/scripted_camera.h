// A camera on a socket that behaves until streaming starts and then does one
// thing wrong, for the capture source's fault handling.
#pragma once

#include <string>
#include <thread>

namespace media_test {

enum class CameraFault { index_not_queued, bytes_beyond_buffer, closes_mid_stream, unknown_message, short_message };

class ScriptedCamera {
 public:
  // 64 x 48 YV12, 2 buffers.
  ScriptedCamera(const std::string& path, CameraFault fault);
  ~ScriptedCamera();
  ScriptedCamera(const ScriptedCamera&) = delete;
  ScriptedCamera& operator=(const ScriptedCamera&) = delete;

 private:
  void run();
  void serve(int fd);
  std::string path_;
  CameraFault fault_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace media_test
