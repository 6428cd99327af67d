// A camera on a socket that behaves until a given point and then does one thing
// wrong, for the capture source's fault handling (in process or at a terminal
// root's dev/CAM1 for a program).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// But for frames_inside_calls, while it streams the camera answers a buffer
// queued again with that buffer's next frame a moment later.
enum class CameraFault {
  index_not_queued,      // after STREAM_ON, a FRAME of buffer 0 twice
  bytes_beyond_buffer,   // a FRAME with more bytes than a buffer holds
  closes_mid_stream,     // one FRAME, then the connection closes
  unknown_message,       // a message of no known kind
  short_message,         // a FRAME two words short
  index_twice_in_a_call, // the first QUEUE after STREAM_ON: a FRAME of buffer 1 twice before its reply
  floods_at_stream_off,  // STREAM_OFF is never answered; FRAMEs come instead, without end
  silent_at_set_format,  // SET_FORMAT is never answered
  refuses_the_format,    // SET_FORMAT is answered ERROR_NOT_SUPPORTED
  descriptor_with_all,   // well behaved, but every reply and FRAME comes with a memfd
  frames_inside_calls,   // each QUEUE of one buffer: the other buffer's FRAME, then the reply
  stops_reading,         // NV12; after STREAM_ON it reads no more, yet sends each buffer's FRAME
                         // in turn, each followed by the reply to the QUEUE it brings back
};

class ScriptedCamera {
 public:
  // YV12, 2 buffers; every connection served at once.
  ScriptedCamera(const std::string& path, CameraFault fault, uint32_t width = 64, uint32_t height = 48);
  ~ScriptedCamera();
  ScriptedCamera(const ScriptedCamera&) = delete;
  ScriptedCamera& operator=(const ScriptedCamera&) = delete;

  // Requests received so far and streams started, on every connection.
  int requests() const { return requests_; }
  int streams() const { return streams_; }
  // stops_reading: requests the streaming connection has left unread, and as
  // many as a client's socket holds before its next send waits.
  int unread_requests() const { return unread_; }
  int request_capacity() const { return capacity_; }

 private:
  void run();
  void serve(int fd);
  bool send(int fd, const std::vector<uint32_t>& words);
  void flood(int fd);
  void answer_unread(int fd, uint32_t size);
  std::string path_;
  CameraFault fault_;
  uint32_t width_, height_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<int> requests_{0};
  std::atomic<int> streams_{0};
  std::atomic<int> unread_{0};
  int capacity_ = 0;
  std::thread thread_;
  std::vector<std::thread> connections_;
};

}  // namespace testing_support
