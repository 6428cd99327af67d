// The camera socket protocol. One connection is one open of the camera; every
// message is a run of u32 little-endian words. A request is [op, args...], its
// reply [op, status, results...] with status 0 or a platform error code; a
// FRAME from the camera has the same shape as a reply, status 0.
//
//   TRY_FORMAT  w, h, fourcc          -> w, h, fourcc, sizeimage, interval us, buffers
//   SET_FORMAT  w, h, fourcc          -> as TRY_FORMAT; claims the camera
//   QUEUE       index, offset, length (+ one fd with the first queue of an index:
//               a memfd sealed against shrinking and growing; the camera sends none)
//   STREAM_ON, STREAM_OFF, RELEASE
//   FRAME       -> index, sequence, bytesused, capture time us (low, high)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camproto {

enum Op : uint32_t {
  kTryFormat = 1,
  kSetFormat = 2,
  kQueue = 3,
  kStreamOn = 4,
  kStreamOff = 5,
  kRelease = 6,
  kFrame = 7,
};

inline constexpr uint32_t kFourccYV12 = 0x32315659;
inline constexpr uint32_t kFourccNV12 = 0x3231564E;
inline constexpr uint32_t kFourccYUYV = 0x56595559;

// Longest message either side sends or accepts.
inline constexpr size_t kMaxWords = 16;

// Bytes of one frame, rows tightly packed; 0 for an unknown format or a size
// that does not fit.
uint32_t image_size(uint32_t width, uint32_t height, uint32_t fourcc);

struct Format {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t fourcc = 0;
  uint32_t sizeimage = 0;
  uint32_t interval_us = 0;
  uint32_t buffers = 0;
};

struct Frame {
  uint32_t index = 0;
  uint32_t sequence = 0;
  uint32_t bytesused = 0;
  uint64_t capture_us = 0;
};

struct Message {
  std::vector<uint32_t> words;
  int fd = -1;  // a descriptor that came with the message; the receiver closes it
};

enum class Received { message, closed, malformed, would_block };

// Sends one datagram of these bytes, with fd attached when it is not -1. False
// when not all of it went.
bool send_datagram(int socket, const unsigned char* bytes, size_t size, int fd = -1, bool dont_wait = false);
// Sends one message, with fd attached when it is not -1. False when the peer is
// gone or the socket refuses.
bool send_message(int socket, const std::vector<uint32_t>& words, int fd = -1, bool dont_wait = false);
// Receives one message. malformed: not a whole number of words, longer than
// kMaxWords, or empty; a descriptor that came with it is closed.
Received receive_message(int socket, Message& message, bool dont_wait = false);

// Connects a SOCK_SEQPACKET socket to path (long paths through the folder's
// descriptor); -1 with errno set on failure.
int connect_camera(const std::string& path);

std::vector<uint32_t> format_words(uint32_t op, const Format& f);  // [op, 0, results...]
// A format reply of op: status, and the format when status is 0. False when the
// message is no such reply.
bool parse_format_reply(const Message& m, uint32_t op, uint32_t& status, Format& format);
// A status-only reply of op.
bool parse_status_reply(const Message& m, uint32_t op, uint32_t& status);
bool parse_frame(const Message& m, Frame& frame);
std::vector<uint32_t> frame_words(const Frame& frame);

}  // namespace camproto
