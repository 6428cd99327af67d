// The framed request/reply protocol of served devices.
#include <cstdint>

#include "kernel/device.h"
#include "kernel/local_socket.h"

namespace kernel {
namespace {

void put_u32(std::vector<BYTE>& out, DWORD value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<BYTE>(value >> shift));
}

DWORD get_u32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

bool write_all(int fd, const std::vector<BYTE>& bytes) { return local_socket::write_all(fd, bytes.data(), bytes.size()); }

}  // namespace

bool send_request(int fd, const DeviceRequest& request) {
  if (request.input.size() > kMaxDeviceData || request.out_capacity > kMaxDeviceData) return false;
  std::vector<BYTE> frame;
  frame.reserve(12 + request.input.size());
  put_u32(frame, request.code);
  put_u32(frame, static_cast<DWORD>(request.input.size()));
  put_u32(frame, request.out_capacity);
  frame.insert(frame.end(), request.input.begin(), request.input.end());
  return write_all(fd, frame);
}

bool receive_request(int fd, DeviceRequest& request) {
  BYTE header[12];
  if (!local_socket::read_exact(fd, header, sizeof header)) return false;
  const DWORD in_size = get_u32(header + 4);
  const DWORD out_capacity = get_u32(header + 8);
  if (in_size > kMaxDeviceData || out_capacity > kMaxDeviceData) return false;
  request.code = get_u32(header);
  request.out_capacity = out_capacity;
  request.input.resize(in_size);
  return local_socket::read_exact(fd, request.input.data(), in_size);
}

bool send_reply(int fd, const DeviceReply& reply) {
  if (reply.output.size() > kMaxDeviceData) return false;
  std::vector<BYTE> frame;
  frame.reserve(8 + reply.output.size());
  put_u32(frame, reply.status);
  put_u32(frame, static_cast<DWORD>(reply.output.size()));
  frame.insert(frame.end(), reply.output.begin(), reply.output.end());
  return write_all(fd, frame);
}

bool receive_reply(int fd, DeviceReply& reply, DWORD out_capacity) {
  BYTE header[8];
  if (!local_socket::read_exact(fd, header, sizeof header)) return false;
  const DWORD out_size = get_u32(header + 4);
  if (out_size > out_capacity || out_size > kMaxDeviceData) return false;
  reply.status = get_u32(header);
  reply.output.resize(out_size);
  return local_socket::read_exact(fd, reply.output.data(), out_size);
}

}  // namespace kernel
