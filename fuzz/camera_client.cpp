// The socket camera client (the capture source's session) against a camera that
// answers every request with the next turn of the input: proper replies, other
// statuses, FRAMEs of any buffer, raw datagrams, descriptors, silence or a close;
// or that stops reading and answers on without it.
// Whatever comes, the client lends only sealed memory, hands out a frame only
// for a buffer the camera holds, ends every call within its deadline (libFuzzer's
// time-out), and leaves no descriptor open.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera.h"
#include "camera_input.h"
#include "fuzz_check.h"
#include "fuzz_root.h"
#include "kernel/clock.h"
#include "kernel/local_socket.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"
#include "winerror.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48, kBuffers = 2;
const uint32_t kSize = camproto::image_size(kWidth, kHeight, camproto::kFourccYV12);

std::string g_path;
int g_listen = -1;

std::vector<uint32_t> proper_reply(uint32_t op) {
  if (op == camproto::kTryFormat || op == camproto::kSetFormat)
    return camproto::format_words(op, {kWidth, kHeight, camproto::kFourccYV12, kSize, 10000, kBuffers});
  return {op, 0};
}

// One turn of the script in answer to request m: a count of messages, each of
// the kind its byte says. Sets stop_reading when one says so; false when the
// camera closes the connection.
bool answer(int connection, fuzzing::Script& script, const camproto::Message& m, uint32_t& sequence,
            bool& stop_reading) {
  const int count = script.byte() % 5;
  for (int i = 0; i < count; ++i) {
    const uint8_t kind = script.byte();
    std::vector<uint32_t> words;
    switch (kind & 7) {
      case 0:
        words = proper_reply(m.words[0]);
        break;
      case 1:
        words = {m.words[0], script.byte()};
        break;
      case 2:
        words = camproto::frame_words({script.byte() % 4u, sequence++, kSize, sequence});
        break;
      case 3:
        for (int n = script.byte() % 20; n > 0; --n) words.push_back(script.word());
        break;
      case 4:
        return false;
      case 5:
        words = {m.words[0], 0};
        for (int n = 0; n < 6; ++n) words.push_back(script.word());
        break;
      case 6:
        words = {camproto::kFrame, 0};
        for (int n = 0; n < 5; ++n) words.push_back(script.word());
        break;
      case 7:
        if (kind & 64) stop_reading = true;
        continue;  // nothing this time
    }
    const int fd = kind & 8 ? fuzzing::memory(4096u * (1 + script.byte() % 4), kind & 16) : -1;
    fuzzing::send_raw(connection, words, kind & 32 ? 1 : 0, fd);
    if (fd >= 0) ::close(fd);
  }
  return true;
}

// A camera that reads no more: the rest of the script goes out at once, turn
// by turn as if request m came again each time, and the connection stays open,
// unread, until the client hangs up. False when woken to end.
bool answer_unread(int connection, fuzzing::Script& script, const camproto::Message& m, uint32_t& sequence,
                   int wake) {
  bool stop_reading = true;
  while (!script.empty())
    if (!answer(connection, script, m, sequence, stop_reading)) return true;
  for (;;) {
    pollfd fds[2] = {{connection, 0, 0}, {wake, POLLIN, 0}};
    if (fuzzing::poll_for(fds, 2, -1) < 0 || fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

// Serves one connection; false when woken to end.
bool serve(int connection, fuzzing::Script& script, int wake) {
  uint32_t sequence = 0;
  for (;;) {
    pollfd fds[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
    if (fuzzing::poll_for(fds, 2, -1) < 0 || fds[1].revents) return false;
    camproto::Message m;
    if (camproto::receive_message(connection, m) != camproto::Received::message) return true;
    if (m.fd >= 0) {
      fuzzing::check(media::sealed_for_lending(m.fd), "the client lends only sealed memory");
      ::close(m.fd);
    }
    if (script.empty()) return true;  // the camera goes when its script ends
    bool stop_reading = false;
    if (!answer(connection, script, m, sequence, stop_reading)) return true;
    if (stop_reading) return answer_unread(connection, script, m, sequence, wake);
  }
}

void camera(fuzzing::Script script, int wake) {
  for (;;) {
    pollfd fds[2] = {{g_listen, POLLIN, 0}, {wake, POLLIN, 0}};
    if (fuzzing::poll_for(fds, 2, -1) < 0 || fds[1].revents) return;
    const int connection = ::accept4(g_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const bool more = serve(connection, script, wake);
    ::close(connection);
    if (!more) return;
  }
}

// Memory for two buffers in a registered region: sealed as the platform's, or not.
class Samples {
 public:
  explicit Samples(bool sealed) {
    stride_ = (kSize + media::page_size() - 1) / media::page_size() * media::page_size();
    if (sealed) {
      region_ = std::make_unique<media::SharedRegion>(stride_ * kBuffers, "fuzz");
      base_ = region_->data();
      return;
    }
    fd_ = fuzzing::memory(stride_ * kBuffers, false);
    void* base = ::mmap(nullptr, stride_ * kBuffers, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    if (base == MAP_FAILED) fuzzing::fail("mmap");
    base_ = static_cast<unsigned char*>(base);
    media::register_shared_region(base_, stride_ * kBuffers, fd_);
  }
  ~Samples() {
    if (region_) return;
    media::unregister_shared_region(base_);
    ::munmap(base_, stride_ * kBuffers);
    ::close(fd_);
  }
  std::vector<media::BufferMemory> memories() const {
    return {{base_, kSize}, {base_ + stride_, kSize}};
  }

 private:
  size_t stride_ = 0;
  std::unique_ptr<media::SharedRegion> region_;
  unsigned char* base_ = nullptr;
  int fd_ = -1;
};

// As the capture pin drives a session: lend or make buffers, queue them, start,
// then take frames and queue each buffer again.
void drive(media::CameraSession& session, uint8_t flags) {
  // The smallest send buffer: a camera that stops reading fills it within the few
  // requests of one input.
  const int smallest = 1;
  ::setsockopt(session.wait_fd(), SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  std::unique_ptr<Samples> samples;
  bool lent = false;
  if (flags & 2) {
    samples = std::make_unique<Samples>(!(flags & 4));
    lent = session.lend(samples->memories());
    if (flags & 4) fuzzing::check(!lent, "memory that is not sealed is not lent");
  }
  if (!lent && session.allocate_own() != ERROR_SUCCESS) return;
  std::vector<bool> queued(session.buffer_count(), false);
  for (size_t i = 0; i < queued.size(); ++i) queued[i] = session.queue(i) == ERROR_SUCCESS;
  if (session.start() != ERROR_SUCCESS) return;
  for (int step = 0; step < 16; ++step) {
    if (!session.has_pending()) {
      pollfd p{session.wait_fd(), POLLIN, 0};
      if (fuzzing::poll_for(&p, 1, 2) <= 0) break;
    }
    camproto::Frame frame;
    std::string reason;
    const auto taken = session.take(frame, reason);
    if (taken == media::CameraSession::Take::fault) {
      fuzzing::check(!reason.empty(), "a fault says what it was");
      break;
    }
    if (taken == media::CameraSession::Take::nothing) continue;
    fuzzing::check(frame.index < queued.size() && queued[frame.index], "a frame names a buffer the camera holds");
    queued[frame.index] = false;
    queued[frame.index] = session.queue(frame.index) == ERROR_SUCCESS;
  }
  session.stop();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The 5 s reply deadline becomes 25 ms: short, yet long enough for the camera
  // thread to answer on a busy machine.
  setenv("TERMINAL_TIME_SCALE", "0.005", 1);
  kernel::clock::reset_scale();
  fuzzing::quiet();
  static fuzzing::FuzzRoot root;
  g_path = (root.path() / "dev" / "CAM1").string();
  g_listen = kernel::local_socket::listen_at(g_path, 4, {kernel::local_socket::Type::seqpacket});
  if (g_listen < 0) fuzzing::fail("bind");
  return 0;
}

// Input: a byte of flags (1: probe first, 2: lend samples, 4: ... that are not
// sealed), then the camera's turns: per request a count (mod 5) of messages, each
// a kind byte (bits 0-2 what, 3 with a memfd, 4 that memfd sealed, 5 one stray
// byte; kind 7, nothing, with bit 6: the camera reads no more and plays the rest
// of its turns at once) and what that kind reads.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const size_t before = fuzzing::open_descriptors();
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) fuzzing::fail("pipe");
  std::thread peer(camera, fuzzing::Script(data + 1, size - 1), wake[0]);
  {
    const media::CameraRequest request{kWidth, kHeight, camproto::kFourccYV12};
    media::CameraFormat format;
    if (flags & 1) media::probe_socket_camera(g_path, request, format);
    std::unique_ptr<media::CameraSession> session;
    if (media::open_socket_camera(g_path, request, format, session) == ERROR_SUCCESS) drive(*session, flags);
  }
  const char byte = 1;
  (void)!::write(wake[1], &byte, 1);
  peer.join();
  ::close(wake[0]);
  ::close(wake[1]);
  // Messages never read go with the connection; a descriptor in one is freed then.
  fuzzing::check(fuzzing::open_descriptors() == before, "no descriptor is left open");
  return 0;
}
