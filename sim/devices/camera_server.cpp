/*
 * Runs the simulated camera on threads that share one mutex. An acceptor admits connections and
 * reaps finished ones, each connection's serving thread answers requests through handle, and a
 * ticker fills the owner's queued buffers at the configured rate and sends a frame message for
 * each. A connection claims the camera by setting the format, lends buffers by queueing them, then
 * starts streaming; the claim ends on release, on disconnect or at destruction. The wake pipe
 * tells every thread to stop, and the reap pipe tells the acceptor that a connection has finished.
 */
#include "camera_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "camera_picture.h"
#include "kernel/local_socket.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"

namespace sim {
namespace {

constexpr uint32_t kNotReady = 21;          // ERROR_NOT_READY
constexpr uint32_t kInvalidParameter = 87;  // ERROR_INVALID_PARAMETER
constexpr uint32_t kBusy = 170;             // ERROR_BUSY
constexpr uint32_t kInvalidFunction = 1;    // ERROR_INVALID_FUNCTION

// Capture time in CLOCK_MONOTONIC microseconds, stored in each frame and passed to the observer.
uint64_t monotonic_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

size_t page() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

// Throws with the current errno, so callers restore errno after any cleanup close before calling
// it.
[[noreturn]] void fail(const std::string& what) { throw std::system_error(errno, std::generic_category(), what); }

// Owner-only before anyone may connect.
int bind_socket(const std::string& path) {
  namespace local_socket = kernel::local_socket;
  const int fd = local_socket::open_socket(local_socket::Type::seqpacket);
  if (fd < 0) fail("socket");
  if (!local_socket::listen_on(fd, path, 8, {local_socket::Type::seqpacket, true, 0600})) {
    // errno is kept across close so the exception reports the bind failure rather than anything
    // close sets.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    fail("bind " + path);
  }
  return fd;
}

}  // namespace

CameraServer::CameraServer(std::string socket_path, CameraConfig config, CameraTotals* totals,
                           FrameObserver observer)
    : path_(std::move(socket_path)),
      config_(config),
      totals_(totals ? totals : &own_totals_),
      observer_(std::move(observer)) {
  sizeimage_ = camproto::image_size(config_.width, config_.height, config_.fourcc);
  if (::pipe2(wake_, O_CLOEXEC) != 0) fail("pipe");
  // Non-blocking so the acceptor can drain it until empty without stalling.
  if (::pipe2(reap_, O_CLOEXEC | O_NONBLOCK) != 0) {
    const int saved = errno;
    ::close(wake_[0]);
    ::close(wake_[1]);
    errno = saved;
    fail("pipe");
  }
  try {
    listen_fd_ = bind_socket(path_);
  } catch (...) {
    // Once the pipes exist, a bind failure closes all four pipe ends before rethrowing.
    for (int fd : {wake_[0], wake_[1], reap_[0], reap_[1]}) ::close(fd);
    throw;
  }
  // The threads start last, once every descriptor they poll is open.
  acceptor_ = std::thread([this] { accept_loop(); });
  ticker_ = std::thread([this] { tick_loop(); });
}

CameraServer::~CameraServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  tick_wake_.notify_all();
  const char byte = 1;
  (void)!::write(wake_[1], &byte, 1);
  acceptor_.join();
  ticker_.join();
  // Shutdown makes a serving thread blocked on its socket see it closed, so the join returns;
  // descriptors are closed only after every thread is joined.
  for (Connection& c : connections_) {
    if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
    if (c.thread.joinable()) c.thread.join();
  }
  {
    std::lock_guard lock(mutex_);
    // Unmaps whatever claim is left, now that no thread can touch the mappings.
    release_locked();
  }
  for (Connection& c : connections_)
    if (c.fd >= 0) ::close(c.fd);
  ::close(listen_fd_);
  ::unlink(path_.c_str());
  for (int fd : {wake_[0], wake_[1], reap_[0], reap_[1]}) ::close(fd);
}

CameraState CameraServer::state() const {
  std::lock_guard lock(mutex_);
  return {owner_ != nullptr, streaming_, totals_->streams.load(), totals_->frames.load()};
}

void CameraServer::accept_loop() {
  for (;;) {
    pollfd fds[3] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}, {reap_[0], POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A readable wake pipe means the server is stopping.
    if (fds[1].revents) return;
    if (fds[2].revents) {
      char bytes[64];
      // Drains every pending byte, since one reap pass handles all connections finished so far.
      while (::read(reap_[0], bytes, sizeof bytes) > 0) {
      }
      reap_finished(mutex_, connections_);
    }
    if (!(fds[0].revents & POLLIN)) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    reap_finished(mutex_, connections_);
    std::lock_guard lock(mutex_);
    admit(connections_, kMaxConnections, fd, path_, [this](Connection& c) { serve(c); });
  }
}

void CameraServer::serve(Connection& c) {
  for (;;) {
    pollfd fds[2] = {{c.fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    camproto::Message m;
    const camproto::Received r = camproto::receive_message(c.fd, m);
    if (r == camproto::Received::closed) break;
    // A partial or empty read just goes back to polling.
    if (r == camproto::Received::would_block) continue;
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> reply;
    // A malformed message gets op word 0 with an invalid-parameter status. Anything else is
    // handled under the lock, so claim state cannot change while it is answered.
    if (r == camproto::Received::malformed)
      reply = {0, kInvalidParameter};
    else
      reply = handle(c, m.words, m.fd);
    // A lent descriptor is closed once handled; a mapping made from it in queue_locked stays valid
    // after the close.
    if (m.fd >= 0) ::close(m.fd);
    // A failed reply ends the connection.
    if (!camproto::send_message(c.fd, reply, -1, true)) break;
  }
  // The client learns at once that the connection is over; the acceptor closes
  // the descriptor as soon as it is told.
  ::shutdown(c.fd, SHUT_RDWR);
  {
    std::lock_guard lock(mutex_);
    // Losing the owning connection releases the claim, stopping any stream and unmapping its
    // buffers.
    if (owner_ == &c) release_locked();
    c.done = true;
  }
  const char byte = 1;
  (void)!::write(reap_[1], &byte, 1);
}

std::vector<uint32_t> CameraServer::handle(Connection& c, const std::vector<uint32_t>& words, int fd) {
  const uint32_t op = words[0];
  // The interval is in whole microseconds from fps; e.g. 30 fps gives 33333.
  const camproto::Format format{config_.width, config_.height, config_.fourcc, sizeimage_,
                                1000000u / config_.fps, config_.buffers};
  const auto status = [op](uint32_t s) { return std::vector<uint32_t>{op, s}; };
  switch (op) {
    case camproto::kTryFormat:
    case camproto::kSetFormat:
      // Try and set both answer with the fixed configured format, whatever the request asks for;
      // only set also claims.
      if (words.size() != 4) return status(kInvalidParameter);
      if (op == camproto::kSetFormat) {
        // Refused while another connection holds the claim or while the owner streams. An owner
        // not streaming may set again, which drops its mappings and starts fresh.
        if ((owner_ && owner_ != &c) || (owner_ == &c && streaming_)) return status(kBusy);
        release_locked();
        owner_ = &c;
        // A new claim gets one empty mapping slot and one cleared queued flag per configured
        // buffer.
        mappings_.assign(config_.buffers, Mapping{});
        queued_.assign(config_.buffers, false);
      }
      return camproto::format_words(op, format);
    case camproto::kQueue:
      if (words.size() != 4) return status(kInvalidParameter);
      return status(queue_locked(c, words, fd));
    case camproto::kStreamOn:
    case camproto::kStreamOff:
    case camproto::kRelease:
      if (words.size() != 1) return status(kInvalidParameter);
      if (owner_ != &c) return status(kNotReady);
      // Stream-on while already streaming just answers 0. Starting resets the sequence, takes the
      // next stream number from the shared totals, and wakes the ticker so the first frame comes
      // one period later.
      if (op == camproto::kStreamOn && !streaming_) {
        streaming_ = true;
        sequence_ = 0;
        stream_number_ = static_cast<uint32_t>(++totals_->streams);
        tick_wake_.notify_all();
      } else if (op == camproto::kStreamOff) {
        // Stream-off keeps the claim and the mappings but drops every queued buffer.
        streaming_ = false;
        queue_.clear();
        queued_.assign(config_.buffers, false);
      } else if (op == camproto::kRelease) {
        release_locked();
      }
      return status(0);
    default:
      return status(kInvalidFunction);
  }
}

uint32_t CameraServer::queue_locked(Connection& c, const std::vector<uint32_t>& words, int fd) {
  if (owner_ != &c) return kNotReady;
  const uint32_t index = words[1], offset = words[2], length = words[3];
  // The index must be below the buffer count, the length at least one image, and the offset
  // page-aligned as mmap needs. A buffer already queued is refused.
  if (index >= config_.buffers || length < sizeimage_ || offset % page() != 0 || queued_[index])
    return kInvalidParameter;
  Mapping& m = mappings_[index];
  if (m.data) {
    // A mapped buffer is re-queued without a descriptor and with the same offset and length it was
    // first mapped with.
    if (fd >= 0 || m.offset != offset || m.length != length) return kInvalidParameter;
  } else {
    // Sealed first: then the size seen here is the size for good.
    struct stat st;
    if (fd < 0 || !media::sealed_for_lending(fd) || ::fstat(fd, &st) != 0 || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) < static_cast<uint64_t>(offset) + length)
      return kInvalidParameter;
    // Shared read-write, so frames drawn here land directly in the client's memory.
    void* data = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, offset);
    if (data == MAP_FAILED) return kInvalidParameter;
    // The whole length is mapped from offset, so the buffer starts at the mapping's start and skip
    // is 0.
    m = {static_cast<unsigned char*>(data), length, 0, offset, length};
  }
  queued_[index] = true;
  queue_.push_back(index);
  return 0;
}

void CameraServer::release_locked() {
  // Resets every part of the claim; callers hold mutex_.
  streaming_ = false;
  queue_.clear();
  for (Mapping& m : mappings_)
    if (m.data) ::munmap(m.data, m.mapped);
  mappings_.clear();
  queued_.clear();
  owner_ = nullptr;
}

void CameraServer::tick_loop() {
  using clock = std::chrono::steady_clock;
  const auto period = std::chrono::microseconds(1000000 / config_.fps);
  // The ticker holds the mutex except while waiting, so frame work never overlaps request
  // handling.
  std::unique_lock lock(mutex_);
  auto next = clock::now() + period;
  uint64_t seen_streams = totals_->streams;
  while (!stopping_) {
    // Wakes at the deadline, on stop, or when a new stream has started.
    tick_wake_.wait_until(lock, next, [&] { return stopping_ || totals_->streams != seen_streams; });
    if (stopping_) break;
    const auto now = clock::now();
    if (totals_->streams != seen_streams) {
      // A new stream: its first frame one interval after it started.
      seen_streams = totals_->streams;
      next = now + period;
      continue;
    }
    // An early or spurious wake-up goes back to waiting.
    if (now < next) continue;
    next += period;
    // A ticker more than a period behind restarts its schedule one period from now, rather than
    // sending catch-up frames in a burst.
    if (next < now) next = now + period;
    // A tick with no stream, no owner or no queued buffer is skipped; that frame slot is lost, not
    // delayed.
    if (!streaming_ || !owner_ || queue_.empty()) continue;
    // Fills the oldest queued buffer first and marks it free to be queued again.
    const uint32_t index = queue_.front();
    queue_.pop_front();
    queued_[index] = false;
    const uint64_t captured = monotonic_us();
    camera_picture::draw(mappings_[index].data, config_.width, config_.height, config_.fourcc, stream_number_,
                         sequence_);
    const camproto::Frame frame{index, sequence_++, sizeimage_, captured};
    ++totals_->frames;
    if (observer_) observer_(stream_number_, frame.sequence, captured);
    // The frame message goes to the owner's socket; sequence_ was already advanced, so the next
    // frame carries the next number.
    camproto::send_message(owner_->fd, camproto::frame_words(frame), -1, true);
  }
}

}  // namespace sim
