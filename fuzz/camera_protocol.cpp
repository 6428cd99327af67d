// Camera messages as the capture source or the simulated camera receive them:
// each datagram of the input goes over a SOCK_SEQPACKET pair (some with a
// descriptor), is taken as a message or refused, and what parses re-encodes to
// the words it came as; no descriptor is left open.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "media/camera_protocol.h"

namespace {

int lowest_free_fd() {
  const int fd = ::dup(0);
  ::close(fd);
  return fd;
}

void check_parsers(const camproto::Message& m) {
  for (uint32_t op : {camproto::kTryFormat, camproto::kSetFormat}) {
    uint32_t status = 0;
    camproto::Format format;
    if (camproto::parse_format_reply(m, op, status, format) && status == 0)
      fuzzing::check(camproto::format_words(op, format) == m.words, "a format reply re-encodes");
  }
  for (uint32_t op : {camproto::kQueue, camproto::kStreamOn, camproto::kStreamOff, camproto::kRelease}) {
    uint32_t status = 0;
    if (camproto::parse_status_reply(m, op, status)) fuzzing::check(m.words.size() == 2, "a status reply is two words");
  }
  camproto::Frame frame;
  if (camproto::parse_frame(m, frame)) fuzzing::check(camproto::frame_words(frame) == m.words, "a frame re-encodes");
}

}  // namespace

// Input: datagrams, each a byte of length (bit 7: with a descriptor) and that many bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int free_before = lowest_free_fd();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) fuzzing::fail("socketpair");
  size_t sent = 0;
  for (size_t i = 0; i < size && sent < 64;) {
    const size_t length = data[i] & 0x7F;
    const bool with_fd = data[i] & 0x80;
    ++i;
    const size_t n = std::min(length, size - i);
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 2)] = {};
    iovec iov{const_cast<uint8_t*>(data + i), n};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    int fds[2] = {pair[0], pair[0]};
    if (with_fd) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(sizeof fds);
      std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    }
    if (::sendmsg(pair[0], &msg, MSG_DONTWAIT | MSG_NOSIGNAL) < 0) break;
    ++sent;
    i += n;
  }
  ::shutdown(pair[0], SHUT_WR);
  for (;;) {
    camproto::Message m;
    const camproto::Received r = camproto::receive_message(pair[1], m, true);
    if (r == camproto::Received::closed || r == camproto::Received::would_block) {
      fuzzing::check(m.fd < 0, "no descriptor without a message");
      break;
    }
    if (r == camproto::Received::malformed) {
      fuzzing::check(m.fd < 0 && m.words.empty(), "a refused message keeps nothing");
      continue;
    }
    fuzzing::check(!m.words.empty() && m.words.size() <= camproto::kMaxWords, "a message is 1 to 16 words");
    check_parsers(m);
    if (m.fd >= 0) ::close(m.fd);
  }
  ::close(pair[0]);
  ::close(pair[1]);
  fuzzing::check(lowest_free_fd() == free_before, "no descriptor is left open");
  return 0;
}
