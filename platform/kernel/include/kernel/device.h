// Devices in $TERMINAL_ROOT/dev: served devices (Unix sockets) and character devices.
//
// A served device speaks this framed protocol, all numbers u32 little-endian:
//   request:  code, in_size, out_capacity, then in_size bytes
//   reply:    status (0 success, else a platform error code), out_size (at most
//             out_capacity), then out_size bytes
// The client sends one request per DeviceIoControl and waits for its reply.
// Neither side accepts a size above kMaxDeviceData: such a frame is a protocol
// error and the connection is dropped.
//
// CreateFile of an absent device (no entry, nobody serving its socket, or a
// server of another user) fails with ERROR_DEV_NOT_EXIST.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../wintypes.h"
#include "clock.h"
#include "object.h"

namespace kernel {

constexpr DWORD kMaxDeviceData = 1u << 20;

struct DeviceRequest {
  DWORD code = 0;
  std::vector<BYTE> input;
  DWORD out_capacity = 0;
};

struct DeviceReply {
  DWORD status = 0;
  std::vector<BYTE> output;
};

// Blocking helpers for both ends of a connection; false on a broken connection
// or a protocol error.
bool send_request(int fd, const DeviceRequest& request);
bool receive_request(int fd, DeviceRequest& request);
bool send_reply(int fd, const DeviceReply& reply);
// A reply longer than out_capacity is a protocol error.
bool receive_reply(int fd, DeviceReply& reply, DWORD out_capacity = kMaxDeviceData);
// The same with a deadline: on expiry false with errno ETIMEDOUT.
bool send_request(int fd, const DeviceRequest& request, clock::steady::time_point deadline);
bool receive_reply(int fd, DeviceReply& reply, DWORD out_capacity, clock::steady::time_point deadline);
bool receive_request(int fd, DeviceRequest& request, clock::steady::time_point deadline);
bool send_reply(int fd, const DeviceReply& reply, clock::steady::time_point deadline);

// How long (platform milliseconds) a device call waits for the request to go out
// and the whole reply to come back.
constexpr DWORD kDeviceCallMs = 5000;

// Character devices (a tty, a camera node) are opened by the area that serves them.
// An opener returns null when the descriptor is not its kind. CreateFile has
// already opened the descriptor and taken the share lock. An opener that returns
// an object owns fd from then on; one that returns null leaves it open for the
// next opener. When no opener takes it, CreateFile fails with ERROR_NOT_SUPPORTED.
struct CharDeviceOpen {
  int fd = -1;
  std::string host_path;
  DWORD access = 0;
  DWORD share = 0;
};
using CharDeviceOpener = std::function<std::shared_ptr<Object>(CharDeviceOpen&)>;
void register_char_device_opener(CharDeviceOpener opener);

}  // namespace kernel
