// Devices of the terminal: served devices behind Unix sockets in $ROOT/dev, and
// character devices handed to the area that knows them.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "device_open.h"
#include "file_object.h"
#include "kernel/device.h"
#include "kernel/host_error.h"
#include "kernel/local_socket.h"
#include "kernel/paths.h"
#include "no_destroy.h"
#include "unique_fd.h"
#include "winbase.h"

namespace kernel {
namespace {

// One connection to a device server; one request at a time.
class ServedDevice : public Object {
 public:
  explicit ServedDevice(detail::UniqueFd fd) : fd_(std::move(fd)) {}

  void on_close() override { ::shutdown(fd_.get(), SHUT_RDWR); }

  BOOL read(LPVOID, DWORD, LPDWORD done) override { return unsupported(done); }
  BOOL write(LPCVOID, DWORD, LPDWORD done) override { return unsupported(done); }

  BOOL io_control(DWORD code, LPVOID in, DWORD in_size, LPVOID out, DWORD out_size,
                  LPDWORD returned) override {
    if (returned) *returned = 0;
    if (in_size > kMaxDeviceData || out_size > kMaxDeviceData) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    DeviceRequest request;
    request.code = code;
    const auto* bytes = static_cast<const BYTE*>(in);
    // A size without a buffer reaches the driver as that many zero bytes: callers
    // that only pass a size (the LED codes) carry no data.
    if (in_size && bytes)
      request.input.assign(bytes, bytes + in_size);
    else
      request.input.assign(in_size, 0);
    request.out_capacity = out_size;
    DeviceReply reply;
    {
      std::lock_guard lock(mutex_);
      // A server that stalls must not hold the caller: the whole call has a deadline.
      const auto deadline = clock::deadline(kDeviceCallMs);
      if (broken_ || !send_request(fd_.get(), request, deadline) ||
          !receive_reply(fd_.get(), reply, out_size, deadline)) {
        const bool timed_out = !broken_ && errno == ETIMEDOUT;
        // A broken stream cannot be resynchronised: later calls fail as well.
        broken_ = true;
        ::shutdown(fd_.get(), SHUT_RDWR);
        SetLastError(timed_out ? ERROR_TIMEOUT : ERROR_GEN_FAILURE);
        return FALSE;
      }
    }
    SetLastError(reply.status);
    // A failed call hands back nothing, whatever the driver sent with its status.
    if (reply.status != ERROR_SUCCESS) return FALSE;
    if (!reply.output.empty()) std::memcpy(out, reply.output.data(), reply.output.size());
    if (returned) *returned = static_cast<DWORD>(reply.output.size());
    return TRUE;
  }

 private:
  static BOOL unsupported(LPDWORD done) {
    if (done) *done = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }

  detail::UniqueFd fd_;
  std::mutex mutex_;
  bool broken_ = false;
};

struct Openers {
  std::mutex mutex;
  std::vector<CharDeviceOpener> list;
};

Openers& openers() {
  static detail::NoDestroy<Openers> instance;
  return instance.get();
}

HANDLE fail(DWORD error) {
  SetLastError(error);
  return INVALID_HANDLE_VALUE;
}

HANDLE open_char_device(const std::string& path, DWORD access, DWORD share) {
  // Non-blocking only for the open itself: a tty without carrier would wait.
  detail::UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
  // EBUSY: a tty held exclusively (TIOCEXCL) by another opener.
  if (!fd) return fail(errno == EBUSY ? ERROR_SHARING_VIOLATION : error_from_errno(errno));
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  if (!detail::take_share_lock(fd.get(), share))
    return fail(errno == EWOULDBLOCK ? ERROR_SHARING_VIOLATION : error_from_errno(errno));
  std::vector<CharDeviceOpener> list;
  {
    Openers& o = openers();
    std::lock_guard lock(o.mutex);
    list = o.list;
  }
  for (const CharDeviceOpener& opener : list) {
    CharDeviceOpen request{fd.get(), path, access, share};
    if (std::shared_ptr<Object> object = opener(request)) {
      fd.release();
      SetLastError(ERROR_SUCCESS);
      return insert_handle(std::move(object));
    }
  }
  return fail(ERROR_NOT_SUPPORTED);
}

}  // namespace

void register_char_device_opener(CharDeviceOpener opener) {
  Openers& o = openers();
  std::lock_guard lock(o.mutex);
  o.list.push_back(std::move(opener));
}

namespace detail {

HANDLE open_device(std::wstring_view name, DWORD access, DWORD share) {
  const std::string path = device_entry(name);
  struct stat st;
  if (path.empty() || ::stat(path.c_str(), &st) != 0) return fail(ERROR_DEV_NOT_EXIST);
  if (S_ISSOCK(st.st_mode)) {
    UniqueFd fd(local_socket::connect_to(path));
    if (!fd) return fail(ERROR_DEV_NOT_EXIST);
    SetLastError(ERROR_SUCCESS);
    return insert_handle(std::make_shared<ServedDevice>(std::move(fd)));
  }
  if (S_ISCHR(st.st_mode)) return open_char_device(path, access, share);
  return fail(ERROR_NOT_SUPPORTED);
}

}  // namespace detail
}  // namespace kernel
