// The framed request/reply protocol of served devices.

#include <algorithm>
#include <cstdint>

#include "kernel/clock.h"
#include "kernel/device.h"
#include "kernel/local_socket.h"

namespace kernel {
namespace {

// Little-endian: 0x01020304 appends the bytes 04 03 02 01.
void put_u32(std::vector<BYTE>& out, DWORD value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

// Inverse of put_u32. p must point at four readable bytes.
DWORD get_u32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

using local_socket::Deadline;
using local_socket::kNoDeadline;

bool write_all(int fd, const std::vector<BYTE>& bytes, Deadline deadline = kNoDeadline) {
  return local_socket::write_all(fd, bytes.data(), bytes.size(), deadline);
}

}  // namespace

// The overloads without a deadline pass kNoDeadline and wait as long as the stream takes.
bool send_request(int fd, const DeviceRequest& request) { return send_request(fd, request, kNoDeadline); }

// The frame is code, input size and output capacity as 4-byte words (a 12-byte header), then the
// input bytes. Oversized requests are refused before anything is written, so the stream stays
// framed.
bool send_request(int fd, const DeviceRequest& request, clock::steady::time_point deadline) {
  if (request.input.size() > kMaxDeviceData || request.out_capacity > kMaxDeviceData) return false;
  std::vector<BYTE> frame;
  frame.reserve(12 + request.input.size());
  put_u32(frame, request.code);
  put_u32(frame, static_cast<DWORD>(request.input.size()));
  put_u32(frame, request.out_capacity);
  frame.insert(frame.end(), request.input.begin(), request.input.end());
  return write_all(fd, frame, deadline);
}

bool receive_request(int fd, DeviceRequest& request) { return receive_request(fd, request, kNoDeadline); }

bool receive_request(int fd, DeviceRequest& request, clock::steady::time_point deadline) {
  BYTE header[12];
  // On false the stream may be left mid-frame, and request may hold partial data.
  if (!local_socket::read_exact(fd, header, sizeof header, deadline)) return false;
  const DWORD in_size = get_u32(header + 4);
  const DWORD out_capacity = get_u32(header + 8);
  // Sizes are checked before request is touched, so an oversized header leaves request as it was.
  if (in_size > kMaxDeviceData || out_capacity > kMaxDeviceData) return false;
  request.code = get_u32(header);
  request.out_capacity = out_capacity;
  // Grown by what has arrived, not by what the header announces.
  request.input.clear();
  constexpr size_t kChunk = 4096;
  while (request.input.size() < in_size) {
    const size_t at = request.input.size();
    // Example: in_size 10000 reads 4096, 4096, then 1808. A peer that announces much and sends
    // little costs at most one chunk beyond what arrived.
    const size_t want = std::min<size_t>(kChunk, in_size - at);
    request.input.resize(at + want);
    if (!local_socket::read_exact(fd, request.input.data() + at, want, deadline)) return false;
  }
  return true;
}

bool send_reply(int fd, const DeviceReply& reply) { return send_reply(fd, reply, kNoDeadline); }

// The reply frame is status and output size (an 8-byte header), then the output bytes.
bool send_reply(int fd, const DeviceReply& reply, clock::steady::time_point deadline) {
  if (reply.output.size() > kMaxDeviceData) return false;
  std::vector<BYTE> frame;
  frame.reserve(8 + reply.output.size());
  put_u32(frame, reply.status);
  put_u32(frame, static_cast<DWORD>(reply.output.size()));
  frame.insert(frame.end(), reply.output.begin(), reply.output.end());
  return write_all(fd, frame, deadline);
}

bool receive_reply(int fd, DeviceReply& reply, DWORD out_capacity) {
  return receive_reply(fd, reply, out_capacity, kNoDeadline);
}

bool receive_reply(int fd, DeviceReply& reply, DWORD out_capacity, clock::steady::time_point deadline) {
  BYTE header[8];
  if (!local_socket::read_exact(fd, header, sizeof header, deadline)) return false;
  const DWORD out_size = get_u32(header + 4);
  // Output longer than the caller's out_capacity is refused, so a buffer of out_capacity bytes
  // always takes the whole output. After false the rest of the frame is left unread.
  if (out_size > out_capacity || out_size > kMaxDeviceData) return false;
  reply.status = get_u32(header);
  reply.output.resize(out_size);
  return local_socket::read_exact(fd, reply.output.data(), out_size, deadline);
}

}  // namespace kernel
