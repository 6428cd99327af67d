// The simulated camera (termsim's dev/CAM1) against clients that send what the
// input says: every request, raw datagrams, memfds sealed or not, of any size,
// at any offset, several connections and closes, more connections than it serves.
// Whatever comes, every request gets one reply naming it, a FRAME names only a
// buffer its connection queued, memory the camera took cannot be shrunk under it,
// and nothing is left open once the camera is gone.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "camera_input.h"
#include "camera_server.h"
#include "fuzz_check.h"
#include "fuzz_root.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"

namespace {

constexpr uint32_t kWidth = 64, kHeight = 48, kBuffers = 2;
const uint32_t kSize = camproto::image_size(kWidth, kHeight, camproto::kFourccYV12);
constexpr int kReplyLimitMs = 5000;

std::string g_path;

// One client connection and what it knows the camera holds of it.
struct Client {
  int fd = -1;
  std::array<bool, 4> queued{};
};

void forget_buffers(Client& c) { c.queued.fill(false); }

// Reads until the reply to `op` (0 for a datagram the camera cannot take) and
// checks every FRAME before it.
void await_reply(Client& c, uint32_t op, camproto::Message& reply) {
  for (;;) {
    pollfd p{c.fd, POLLIN, 0};
    fuzzing::check(fuzzing::poll_for(&p, 1, kReplyLimitMs) == 1, "the camera answers every request");
    const camproto::Received r = camproto::receive_message(c.fd, reply);
    fuzzing::check(r == camproto::Received::message, "the camera sends whole messages and stays");
    fuzzing::check(reply.fd < 0, "the camera lends nothing");
    camproto::Frame frame;
    if (camproto::parse_frame(reply, frame)) {
      fuzzing::check(frame.index < kBuffers && c.queued[frame.index], "a FRAME names a buffer its client queued");
      fuzzing::check(frame.bytesused == kSize, "a FRAME fills its buffer");
      c.queued[frame.index] = false;
      continue;
    }
    fuzzing::check(reply.words.size() >= 2 && reply.words[0] == op, "a reply names its request");
    return;
  }
}

bool is_op(uint32_t op) { return op >= camproto::kTryFormat && op <= camproto::kRelease; }

// One request of the input on client c.
void request(Client& c, fuzzing::Script& in, std::vector<int>& memories) {
  const uint8_t what = in.byte();
  std::vector<uint32_t> words;
  switch (what % 8) {
    case 0:
    case 1:
      words = {what % 8 ? camproto::kSetFormat : camproto::kTryFormat, kWidth, kHeight, camproto::kFourccYV12};
      break;
    case 2:
    case 3: {
      const uint32_t offsets[] = {0, 4096, 8192, 16};
      const uint32_t lengths[] = {kSize, kSize - 1, kSize + 4096, in.word()};
      words = {camproto::kQueue, in.byte() % 4u, offsets[in.byte() % 4], lengths[in.byte() % 4]};
      break;
    }
    case 4:
      words = {camproto::kStreamOn};
      break;
    case 5:
      words = {camproto::kStreamOff};
      break;
    case 6:
      words = {camproto::kRelease};
      break;
    case 7:
      for (int n = in.byte() % 20; n > 0; --n) words.push_back(in.word());
      break;
  }
  // An empty datagram reads as the end of the connection: never sent.
  const size_t extra = (what & 0x40) || words.empty() ? 1 : 0;
  int fd = -1;
  if (what & 0x08) {
    // Sizes from none to a few buffers; sealed as lent memory must be, or not.
    fd = fuzzing::memory(static_cast<size_t>(in.byte()) * 256, what & 0x10);
    if (fd >= 0) memories.push_back(fd);
  } else if ((what & 0x20) && !memories.empty()) {
    fd = memories.back();
  }
  fuzzing::send_raw(c.fd, words, extra, fd);
  const bool whole = !words.empty() && words.size() <= camproto::kMaxWords && !extra;
  camproto::Message reply;
  await_reply(c, whole ? words[0] : 0, reply);
  if (!whole || !is_op(words[0]) || reply.words[1] != 0) return;
  switch (words[0]) {
    case camproto::kQueue:
      if (words.size() != 4) break;
      c.queued[words[1] % 4] = true;
      if (fd >= 0)
        fuzzing::check(::ftruncate(fd, 0) != 0, "memory the camera took cannot be shrunk under it");
      break;
    case camproto::kSetFormat:
    case camproto::kStreamOff:
    case camproto::kRelease:
      if (words.size() == (words[0] == camproto::kSetFormat ? 4u : 1u)) forget_buffers(c);
      break;
    default:
      break;
  }
}

// More connections than the camera serves: once it serves its cap, the next is
// closed at once. (A connection closed just before may still hold its place for
// a moment: a connection it then serves counts towards the cap too.)
void crowd(const std::vector<Client>& clients) {
  std::vector<int> extra;
  while (clients.size() + extra.size() < sim::CameraServer::kMaxConnections) {
    extra.push_back(camproto::connect_camera(g_path));
    fuzzing::check(extra.back() >= 0, "the camera takes connections up to its cap");
  }
  bool refused = false;
  for (int attempt = 0; attempt < 64 && !refused; ++attempt) {
    const int beyond = camproto::connect_camera(g_path);
    fuzzing::check(beyond >= 0, "connect");
    camproto::send_message(beyond, {camproto::kTryFormat, kWidth, kHeight, camproto::kFourccYV12}, -1, true);
    pollfd p{beyond, POLLIN, 0};
    fuzzing::check(fuzzing::poll_for(&p, 1, kReplyLimitMs) == 1, "a connection is either served or closed");
    camproto::Message m;
    refused = camproto::receive_message(beyond, m) == camproto::Received::closed;
    extra.push_back(beyond);
  }
  fuzzing::check(refused, "a connection beyond the cap is closed");
  for (int fd : extra) ::close(fd);
  // The camera ends the closed ones as it sees them: until then it has no room.
  for (int attempt = 0;; ++attempt) {
    fuzzing::check(attempt < 1000, "the camera makes room once connections close");
    Client probe{camproto::connect_camera(g_path), {}};
    camproto::send_message(probe.fd, {camproto::kTryFormat, kWidth, kHeight, camproto::kFourccYV12}, -1, true);
    pollfd p{probe.fd, POLLIN, 0};
    fuzzing::check(fuzzing::poll_for(&p, 1, kReplyLimitMs) == 1, "a connection is either served or closed");
    camproto::Message m;
    const bool served = camproto::receive_message(probe.fd, m) == camproto::Received::message;
    ::close(probe.fd);
    if (served) return;
    ::usleep(1000);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static fuzzing::FuzzRoot root;
  g_path = (root.path() / "dev" / "CAM1").string();
  return 0;
}

// Input: a byte of camera settings (bit 0: 1000 frames a second, else 200), then
// steps: a byte saying on which of three connections (bits 0-1, 3: open another
// then) and what (bits 2-4: a request, a close, a crowd), and what the request
// reads (see request()).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzzing::Script in(data + 1, size - 1);
  const size_t before = fuzzing::open_descriptors();
  {
    sim::CameraConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.buffers = kBuffers;
    config.fps = data[0] & 1 ? 1000 : 200;
    sim::CameraServer camera(g_path, config);
    std::vector<Client> clients;
    std::vector<int> memories;
    bool crowded = false;
    for (int step = 0; step < 48 && !in.empty(); ++step) {
      const uint8_t how = in.byte();
      const size_t which = how & 3;
      if (which == 3 || which >= clients.size()) {
        if (clients.size() < 3) {
          clients.push_back({camproto::connect_camera(g_path), {}});
          fuzzing::check(clients.back().fd >= 0, "the camera takes a connection");
        }
        continue;
      }
      Client& c = clients[which];
      switch ((how >> 2) & 7) {
        case 6:
          ::close(c.fd);
          clients.erase(clients.begin() + static_cast<std::ptrdiff_t>(which));
          break;
        case 7:
          if (!crowded) crowd(clients);  // once: it costs as much as many requests
          crowded = true;
          break;
        default:
          request(c, in, memories);
          break;
      }
    }
    for (Client& c : clients) ::close(c.fd);
    for (int fd : memories) ::close(fd);
  }
  fuzzing::check(fuzzing::open_descriptors() == before, "nothing is left open once the camera is gone");
  return 0;
}
