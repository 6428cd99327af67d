/*
 * Camera protocol messages are encoded and decoded here as little-endian u32 words, one datagram
 * each, with at most one descriptor passed alongside through SCM_RIGHTS. send_message packs the
 * words into bytes for send_datagram. receive_message reads one datagram, keeps the first
 * descriptor, closes any others, and rejects sizes the protocol does not allow. format_words and
 * frame_words build word lists from Format and Frame, and the parse_* functions turn them back,
 * checking op, status and the exact word count.
 */
#include "media/camera_protocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "kernel/local_socket.h"

namespace camproto {

// The product is taken in 64 bits so it cannot wrap. 1920x1080 NV12 gives 2073600 * 3 / 2 =
// 3110400 bytes and YUYV gives 4147200; any other fourcc leaves size at 0.
uint32_t image_size(uint32_t width, uint32_t height, uint32_t fourcc) {
  const uint64_t pixels = static_cast<uint64_t>(width) * height;
  uint64_t size = 0;
  if (fourcc == kFourccYV12 || fourcc == kFourccNV12)
    size = pixels * 3 / 2;
  else if (fourcc == kFourccYUYV)
    size = pixels * 2;
  // A result above 32 bits also comes back as 0, the same answer as an unknown format.
  return size > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(size);
}

bool send_datagram(int socket, const unsigned char* bytes, size_t size, int fd, bool dont_wait) {
  iovec iov{const_cast<unsigned char*>(bytes), size};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for one cmsghdr carrying one int; it is attached to msg only when fd is given, so a plain
  // message sends no control data.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  if (fd >= 0) {
    std::memset(control, 0, sizeof control);
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
  }
  // MSG_NOSIGNAL turns a vanished peer into a false return rather than a SIGPIPE.
  const int flags = MSG_NOSIGNAL | (dont_wait ? MSG_DONTWAIT : 0);
  for (;;) {
    const ssize_t n = ::sendmsg(socket, &msg, flags);
    // A count short of size is reported as failure. An interrupted call is retried with the same
    // msghdr; any other error, including EAGAIN under dont_wait, returns false.
    if (n >= 0) return static_cast<size_t>(n) == size;
    if (errno != EINTR) return false;
  }
}

bool send_message(int socket, const std::vector<uint32_t>& words, int fd, bool dont_wait) {
  // Empty or over-long lists are refused before any byte goes out, the same sizes receive_message
  // calls malformed.
  if (words.empty() || words.size() > kMaxWords) return false;
  unsigned char bytes[kMaxWords * 4];
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<unsigned char>(words[i] >> (8 * b));
  return send_datagram(socket, bytes, words.size() * 4, fd, dont_wait);
}

Received receive_message(int socket, Message& message, bool dont_wait) {
  message.words.clear();
  message.fd = -1;
  unsigned char bytes[kMaxWords * 4 + 4];
  iovec iov{bytes, sizeof bytes};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  // Room for four descriptors; more than fit sets MSG_CTRUNC, which the size check below turns
  // into malformed.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  for (;;) {
    n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC | (dont_wait ? MSG_DONTWAIT : 0));
    if (n >= 0) break;
    if (errno == EINTR) continue;
    // would_block only arises with dont_wait; every other error is reported as closed.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return Received::would_block;
    return Received::closed;
  }
  // Take every descriptor that came; keep the first.
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    // The bytes after the header hold count ints: a cmsg_len of CMSG_LEN(8) gives 2 descriptors.
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      if (message.fd < 0)
        message.fd = fd;
      else
        ::close(fd);
    }
  }
  // A zero-byte read that was not cut short is taken as the peer closing, and any descriptor that
  // came with it is closed so the caller gets none.
  if (n == 0 && !(msg.msg_flags & MSG_TRUNC)) {
    if (message.fd >= 0) ::close(message.fd);
    message.fd = -1;
    return Received::closed;
  }
  // The buffer has room for one word more than a message may hold, so that a
  // longer message is seen even when it is not cut off.
  if ((msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) || n % 4 != 0 || n == 0 ||
      static_cast<size_t>(n) > kMaxWords * 4) {
    if (message.fd >= 0) ::close(message.fd);
    message.fd = -1;
    return Received::malformed;
  }
  // Each word is rebuilt from four bytes, lowest first, the inverse of send_message.
  for (ssize_t i = 0; i < n; i += 4) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) w |= static_cast<uint32_t>(bytes[i + b]) << (8 * b);
    message.words.push_back(w);
  }
  return Received::message;
}

int connect_camera(const std::string& path) {
  return kernel::local_socket::connect_to(path, kernel::local_socket::Type::seqpacket);
}

// Eight words: op, status 0, then the six Format fields in declaration order, the layout
// parse_format_reply reads.
std::vector<uint32_t> format_words(uint32_t op, const Format& f) {
  return {op, 0, f.width, f.height, f.fourcc, f.sizeimage, f.interval_us, f.buffers};
}

bool parse_format_reply(const Message& m, uint32_t op, uint32_t& status, Format& format) {
  if (m.words.size() < 2 || m.words[0] != op) return false;
  status = m.words[1];
  // A nonzero status must come alone as [op, status]; a success carries all six format words,
  // eight in all.
  if (status != 0) return m.words.size() == 2;
  if (m.words.size() != 8) return false;
  format = {m.words[2], m.words[3], m.words[4], m.words[5], m.words[6], m.words[7]};
  return true;
}

bool parse_status_reply(const Message& m, uint32_t op, uint32_t& status) {
  if (m.words.size() != 2 || m.words[0] != op) return false;
  status = m.words[1];
  return true;
}

bool parse_frame(const Message& m, Frame& frame) {
  if (m.words.size() != 7 || m.words[0] != kFrame || m.words[1] != 0) return false;
  frame.index = m.words[2];
  frame.sequence = m.words[3];
  frame.bytesused = m.words[4];
  // The time is low | high << 32: words 1 and 1 give 1 + 4294967296 = 4294967297 microseconds.
  frame.capture_us = static_cast<uint64_t>(m.words[5]) | (static_cast<uint64_t>(m.words[6]) << 32);
  return true;
}

std::vector<uint32_t> frame_words(const Frame& frame) {
  return {kFrame,
          0,
          frame.index,
          frame.sequence,
          frame.bytesused,
          static_cast<uint32_t>(frame.capture_us),
          static_cast<uint32_t>(frame.capture_us >> 32)};
}

}  // namespace camproto
