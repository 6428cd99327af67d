// The served-device frames as a client or a server reads them from the other
// side: a frame taken is exactly the bytes it re-encodes to, a reply never holds
// more than the caller's room, and nothing is taken past a broken frame.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "kernel/clock.h"
#include "kernel/device.h"

namespace {

// A descriptor whose reads give `bytes` and then the end.
int reading(const uint8_t* data, size_t size) {
  const int fd = ::memfd_create("fuzz-device", MFD_CLOEXEC);
  if (fd < 0) fuzzing::fail("memfd_create");
  for (size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) fuzzing::fail("write");
    done += static_cast<size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::vector<uint8_t> written(int fd) {
  std::vector<uint8_t> out(static_cast<size_t>(::lseek(fd, 0, SEEK_END)));
  if (::pread(fd, out.data(), out.size(), 0) != static_cast<ssize_t>(out.size())) fuzzing::fail("pread");
  return out;
}

bool is_prefix(const std::vector<uint8_t>& frame, const uint8_t* data, size_t size) {
  return frame.size() <= size && std::memcmp(frame.data(), data, frame.size()) == 0;
}

}  // namespace

// First byte: 0 a request as the server reads it; otherwise a reply as the client
// reads it, its room the next four bytes (little-endian), with a deadline when odd.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data, --size;
  const int out = ::memfd_create("fuzz-device-out", MFD_CLOEXEC);
  if (mode == 0) {
    const int in = reading(data, size);
    kernel::DeviceRequest request;
    if (kernel::receive_request(in, request)) {
      fuzzing::check(request.input.size() <= kernel::kMaxDeviceData, "the input fits the limit");
      fuzzing::check(kernel::send_request(out, request), "a request taken can be sent");
      fuzzing::check(is_prefix(written(out), data, size), "a request taken is the bytes it came as");
    }
    ::close(in);
  } else {
    if (size < 4) {
      ::close(out);
      return 0;
    }
    DWORD room = 0;
    std::memcpy(&room, data, 4);
    data += 4, size -= 4;
    const int in = reading(data, size);
    kernel::DeviceReply reply;
    const bool taken = mode & 1 ? kernel::receive_reply(in, reply, room, kernel::clock::steady::now() +
                                                                             std::chrono::seconds(5))
                                : kernel::receive_reply(in, reply, room);
    if (taken) {
      fuzzing::check(reply.output.size() <= room, "a reply fits the caller's room");
      fuzzing::check(kernel::send_reply(out, reply), "a reply taken can be sent");
      fuzzing::check(is_prefix(written(out), data, size), "a reply taken is the bytes it came as");
    }
    ::close(in);
  }
  ::close(out);
  return 0;
}
