// Simulated cameras served by a child process, so that the CPU time a benchmark
// reads is its client's alone. The child is forked before the caller starts any
// thread of its own; an observer runs in the child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "camera_server.h"

namespace bench_media {

struct ChildCamera {
  std::string socket_path;
  sim::CameraConfig config;
  sim::FrameObserver observer;
};

class CameraChild {
 public:
  // Returns once every camera listens; exits the process when the child fails.
  explicit CameraChild(const std::vector<ChildCamera>& cameras);
  // Ends the child and waits for it.
  ~CameraChild();
  CameraChild(const CameraChild&) = delete;
  CameraChild& operator=(const CameraChild&) = delete;

 private:
  pid_t pid_ = -1;
};

}  // namespace bench_media
