// The simulated camera: the protocol's refusals, the picture it writes into lent
// memory, and what termsim reports of it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "camera_picture.h"
#include "camera_server.h"
#include "media/camera_protocol.h"
#include "media/shared_memory.h"
#include "pty_pair.h"
#include "temp_root.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace pic = sim::camera_picture;
using camproto::Message;

// Statuses the camera replies with for a bad request, for a request made before a claim, and for a
// claim or format change it cannot grant; an unknown operation gets 1 instead.
constexpr uint32_t kInvalid = 87, kNotReady = 21, kBusy = 170;

// Memory lent to the camera: a memfd of count buffers, each on its own pages,
// sealed as the platform seals what it lends unless asked otherwise.
enum class Seal { lendable, none, shrink_only };

class Lent {
 public:
  // exact: the memory is size bytes long, not rounded up to pages.
  Lent(size_t size, size_t count, bool exact = false, Seal seal = Seal::lendable)
      : stride_((size + 4095) / 4096 * 4096), count_(count) {
    // Only the memory's length depends on exact; the mapping below spans count strides either way.
    const size_t bytes = exact ? size : stride_ * count;
    if (seal == Seal::lendable) {
      // The default path gets its seals from create_sealed_memory; the other two create the memfd
      // here, so either no seal or only a shrink seal is set.
      fd_ = media::create_sealed_memory(bytes, "lent");
    } else {
      fd_ = memfd_create("lent", MFD_CLOEXEC | MFD_ALLOW_SEALING);
      EXPECT_EQ(ftruncate(fd_, static_cast<off_t>(bytes)), 0);
      if (seal == Seal::shrink_only) {
        // Sealed against shrinking only, so the memory may still grow, which the camera must
        // refuse.
        EXPECT_EQ(fcntl(fd_, F_ADD_SEALS, F_SEAL_SHRINK), 0);
      }
    }
    EXPECT_GE(fd_, 0);
    data_ = static_cast<uint8_t*>(mmap(nullptr, stride_ * count, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0));
  }
  ~Lent() {
    munmap(data_, stride_ * count_);
    close(fd_);
  }
  int fd() const { return fd_; }
  // Buffer i starts i strides in, so offset(1) is 462848 for a 460800-byte size.
  uint32_t offset(size_t i) const { return static_cast<uint32_t>(i * stride_); }
  uint8_t* buffer(size_t i) const { return data_ + i * stride_; }
  size_t bytes() const { return stride_ * count_; }

 private:
  size_t stride_, count_;
  int fd_;
  uint8_t* data_;
};

// Counts entries in /proc/<process>/fd; the iterator skips . and .., and an error ends the count
// where it stands, giving 0 for a folder that cannot be opened.
size_t open_descriptors(const std::string& process = "self") {
  std::error_code ec;
  size_t n = 0;
  for (fs::directory_iterator it("/proc/" + process + "/fd", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// One connection to the camera socket, with helpers that send a request and tell its reply apart
// from the frames the camera pushes in between.
class Client {
 public:
  explicit Client(const std::string& path) : fd_(camproto::connect_camera(path)) { EXPECT_GE(fd_, 0); }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }
  // Sets the descriptor to -1 so the destructor does not close it a second time.
  void close_now() {
    close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }
  // The camera's process, as the socket tells it.
  pid_t camera_pid() const {
    ucred peer{};
    socklen_t size = sizeof peer;
    EXPECT_EQ(getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size), 0);
    return peer.pid;
  }
  // Reads what comes until the camera ends the connection; false when it has not
  // within the limit.
  bool sees_end(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // The time left is worked out again each round, so a poll that returns early or a message
      // that is not the end does not stretch the limit.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      Message m;
      const camproto::Received r = camproto::receive_message(fd_, m, true);
      // A message may carry a descriptor; it is closed here so that draining leaves none open in
      // this process.
      if (m.fd >= 0) close(m.fd);
      if (r == camproto::Received::closed) return true;
    }
  }
  // One request; the reply (FRAMEs before it are kept).
  Message call(const std::vector<uint32_t>& words, int fd = -1) {
    EXPECT_TRUE(camproto::send_message(fd_, words, fd));
    for (;;) {
      Message m;
      // Messages are read until one is not a frame; frames that arrive first are kept in frames
      // for next_frame.
      EXPECT_EQ(camproto::receive_message(fd_, m), camproto::Received::message);
      camproto::Frame f;
      if (camproto::parse_frame(m, f)) {
        frames.push_back(f);
        continue;
      }
      return m;
    }
  }
  uint32_t status(const std::vector<uint32_t>& words, int fd = -1) {
    const Message m = call(words, fd);
    EXPECT_GE(m.words.size(), 2u);
    EXPECT_EQ(m.words[0], words[0]);
    // 0xFFFFFFFF marks a reply too short to hold a status, a value no case expects.
    return m.words.size() >= 2 ? m.words[1] : 0xFFFFFFFF;
  }
  // Sets the format, queues the first `buffers` of lent's buffers of `size` bytes
  // and starts the stream: the first status that is not 0, or 0.
  uint32_t start(uint32_t width, uint32_t height, uint32_t fourcc, const Lent& lent, uint32_t buffers,
                 uint32_t size) {
    // Stops at the first refusal and returns it, so a test asserting 0 knows every step passed.
    if (uint32_t s = status({camproto::kSetFormat, width, height, fourcc})) return s;
    // Buffer i is queued at offset(i), passing lent's descriptor with each queue.
    for (uint32_t i = 0; i < buffers; ++i)
      if (uint32_t s = status({camproto::kQueue, i, lent.offset(i), size}, lent.fd())) return s;
    return status({camproto::kStreamOn});
  }
  camproto::Frame next_frame() {
    // Frames stored by an earlier call are handed out first, oldest first, so none is skipped.
    if (!frames.empty()) {
      camproto::Frame f = frames.front();
      frames.erase(frames.begin());
      return f;
    }
    Message m;
    EXPECT_EQ(camproto::receive_message(fd_, m), camproto::Received::message);
    camproto::Frame f{};
    EXPECT_TRUE(camproto::parse_frame(m, f));
    return f;
  }
  // Frames received while waiting for a reply, in arrival order; tests clear it when they want to
  // see only what comes later.
  std::vector<camproto::Frame> frames;

 private:
  int fd_;
};

// Runs the camera server inside this process, at dev/CAM1 under a fresh temporary root; serve
// replaces any server already running.
class SimCamera : public ::testing::Test {
 protected:
  std::string entry() const { return (root_.path() / "dev" / "CAM1").string(); }
  void serve(sim::CameraConfig config = {}) { camera_ = std::make_unique<sim::CameraServer>(entry(), config); }
  testing_support::TempRoot root_;
  std::unique_ptr<sim::CameraServer> camera_;
};

TEST_F(SimCamera, TheSocketIsTheOwnersOnly) {
  // Also at a path longer than a socket address holds: reached through its folder.
  const fs::path deep = root_.path() / "dev" / std::string(100, 'd');
  fs::create_directories(deep);
  for (const std::string& path : {entry(), (deep / "CAM1").string()}) {
    SCOPED_TRACE(path);
    // A fresh server for each path; the one from the previous round was reset at its end.
    camera_ = std::make_unique<sim::CameraServer>(path, sim::CameraConfig{});
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    // Only the owner may read and write the socket: mode 0600, with no group or other bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    Client c(path);
    uint32_t status = 1;
    camproto::Format f;
    // A TryFormat round trip shows the socket at each path is served, not merely created.
    EXPECT_TRUE(camproto::parse_format_reply(c.call({camproto::kTryFormat, 640, 480, camproto::kFourccYV12}),
                                             camproto::kTryFormat, status, f));
    EXPECT_EQ(status, 0u);
    camera_.reset();
  }
}

TEST_F(SimCamera, EveryRequestIsAnsweredWithTheCamerasOneFormat) {
  sim::CameraConfig config;
  config.width = 960;
  config.height = 540;
  config.fps = 25;
  config.buffers = 3;
  serve(config);
  Client c(entry());
  for (uint32_t op : {camproto::kTryFormat, camproto::kSetFormat}) {
    // The request asks for 640x480 NV12, yet both replies give the configured size in YV12.
    const Message m = c.call({op, 640, 480, camproto::kFourccNV12});
    uint32_t status = 1;
    camproto::Format f;
    ASSERT_TRUE(camproto::parse_format_reply(m, op, status, f));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(f.width, 960u);
    EXPECT_EQ(f.height, 540u);
    EXPECT_EQ(f.fourcc, camproto::kFourccYV12);
    // YV12 takes one and a half bytes per pixel: 960 * 540 * 3 / 2 = 777600.
    EXPECT_EQ(f.sizeimage, 960u * 540 * 3 / 2);
    // One frame every 1000000 / 25 = 40000 microseconds.
    EXPECT_EQ(f.interval_us, 40000u);
    EXPECT_EQ(f.buffers, 3u);
  }
}

TEST_F(SimCamera, RefusalsOfTheProtocol) {
  serve();
  // 640 * 480 * 3 / 2 = 460800 bytes, the YV12 size of a 640x480 picture.
  const uint32_t size = 640 * 480 * 3 / 2;
  Lent lent(size, 2);
  // Exactly one byte shorter than a frame and not rounded to pages, so offset 0 plus the full
  // length overruns it.
  Lent small(size - 1, 1, true);
  Lent unsealed(size, 1, false, Seal::none);
  Lent shrink_only(size, 1, false, Seal::shrink_only);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Client owner(entry());
  Client other(entry());
  // Before a claim.
  EXPECT_EQ(owner.status({camproto::kQueue, 0, 0, size}, lent.fd()), kNotReady);
  // None of these requests claims the camera, so each is refused as not ready, like the queue
  // above.
  EXPECT_EQ(owner.status({camproto::kStreamOn}), kNotReady);
  EXPECT_EQ(owner.status({camproto::kStreamOff}), kNotReady);
  EXPECT_EQ(owner.status({camproto::kRelease}), kNotReady);
  // The first SetFormat claims the camera for this connection, so the other connection's SetFormat
  // gets busy and its queue stays not ready.
  EXPECT_EQ(owner.status({camproto::kSetFormat, 640, 480, camproto::kFourccYV12}), 0u);
  EXPECT_EQ(other.status({camproto::kSetFormat, 640, 480, camproto::kFourccYV12}), kBusy);
  EXPECT_EQ(other.status({camproto::kQueue, 0, 0, size}, lent.fd()), kNotReady);
  struct Case {
    const char* what;
    std::vector<uint32_t> words;
    int fd;
    uint32_t expected;
  };
  // The cases run in order on one claim. A refused queue does not take its index, so the good
  // queue of index 0 still succeeds, and only then does repeating index 0 fail; that repeat passes
  // no descriptor, which is allowed after the first queue.
  const Case cases[] = {
      {"index beyond the buffers", {camproto::kQueue, 4, 0, size}, lent.fd(), kInvalid},
      {"length below sizeimage", {camproto::kQueue, 0, 0, size - 1}, lent.fd(), kInvalid},
      {"offset not page-aligned", {camproto::kQueue, 0, 16, size}, lent.fd(), kInvalid},
      {"memory shorter than offset + length", {camproto::kQueue, 0, 0, size}, small.fd(), kInvalid},
      {"memory shorter at an offset", {camproto::kQueue, 0, lent.offset(2), size}, lent.fd(), kInvalid},
      {"first queue without fd", {camproto::kQueue, 0, 0, size}, -1, kInvalid},
      {"memory not sealed", {camproto::kQueue, 0, 0, size}, unsealed.fd(), kInvalid},
      {"memory that may still grow", {camproto::kQueue, 0, 0, size}, shrink_only.fd(), kInvalid},
      {"a descriptor that is no memory", {camproto::kQueue, 0, 0, size}, pipe_fds[0], kInvalid},
      {"short request", {camproto::kQueue, 0, 0}, lent.fd(), kInvalid},
      {"unknown operation", {42}, -1, 1},
      {"a good queue", {camproto::kQueue, 0, 0, size}, lent.fd(), 0},
      {"the same index again", {camproto::kQueue, 0, 0, size}, -1, kInvalid},
      {"a second good queue", {camproto::kQueue, 1, lent.offset(1), size}, lent.fd(), 0},
  };
  // For the memory shorter at an offset: offset(2) = 2 * 462848 = 925696, already the end of
  // lent's two strides, so no byte of the frame fits.
  for (const Case& c : cases) EXPECT_EQ(owner.status(c.words, c.fd), c.expected) << c.what;
  // Refused requests do not end the claim.
  EXPECT_TRUE(camera_->state().claimed);
  EXPECT_EQ(owner.status({camproto::kStreamOn}), 0u);
  // Even the owner cannot change the format once the camera streams.
  EXPECT_EQ(owner.status({camproto::kSetFormat, 640, 480, camproto::kFourccYV12}), kBusy) << "while streaming";
  const camproto::Frame f = owner.next_frame();
  EXPECT_EQ(f.index, 0u);
  EXPECT_EQ(f.sequence, 0u);
  // The first frame goes to the first queued buffer, index 0, with sequence 0 and the whole frame
  // size used.
  EXPECT_EQ(f.bytesused, size);
  EXPECT_EQ(owner.status({camproto::kStreamOff}), 0u);
  // Frames sent before StreamOff was answered may still be stored; they are dropped so they are
  // not taken for later ones.
  owner.frames.clear();
  // Release ends the claim, which frees the camera for the other connection.
  EXPECT_EQ(owner.status({camproto::kRelease}), 0u);
  EXPECT_FALSE(camera_->state().claimed);
  EXPECT_EQ(other.status({camproto::kSetFormat, 640, 480, camproto::kFourccYV12}), 0u) << "free again";
  // The other connection now holds the claim; closing it must end that claim without a Release.
  other.close_now();
  // The server ends the claim when it sees the close; wait for that, not for time.
  ASSERT_TRUE(testing_support::wait_until([&] { return !camera_->state().claimed; }));
  Client third(entry());
  EXPECT_EQ(third.status({camproto::kSetFormat, 640, 480, camproto::kFourccYV12}), 0u)
      << "closing a connection ends its claim";
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(SimCamera, ConnectionsBeyondTheCapAreClosedWhileTheFirstStillWork) {
  serve();
  const std::vector<uint32_t> ask{camproto::kTryFormat, 640, 480, camproto::kFourccYV12};
  std::vector<std::unique_ptr<Client>> idle;
  // Fills every connection place, each one proven served by an answered request.
  for (size_t i = 0; i < sim::CameraServer::kMaxConnections; ++i) {
    idle.push_back(std::make_unique<Client>(entry()));
    ASSERT_EQ(idle.back()->status(ask), 0u) << i;
  }
  for (int i = 0; i < 4; ++i) {
    Client extra(entry());
    // Each of four further connections is ended rather than served.
    ASSERT_TRUE(extra.sees_end(std::chrono::seconds(5))) << "connection " << idle.size() + i << " is served";
  }
  // The turned-away connections cost the held ones nothing.
  for (auto& c : idle) EXPECT_EQ(c->status(ask), 0u);
  // A connection that ends gives its descriptor back at once, not at the next accept.
  const size_t before = open_descriptors();
  idle.front()->close_now();
  // The camera runs in this process, so one close frees two descriptors here: the client's socket
  // and the server's end of the connection.
  EXPECT_TRUE(testing_support::wait_until([&] { return open_descriptors() == before - 2; }))
      << open_descriptors() << " descriptors open, " << before << " before the close";
  Client next(entry());
  // A new connection takes the freed place.
  EXPECT_EQ(next.status(ask), 0u) << "the freed place is taken";
}

TEST_F(SimCamera, AClientThatStopsReadingIsCutOffAndSeesTheEnd) {
  serve();
  Client c(entry());
  // Requests without reading a reply, until the camera takes no more.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int sent = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    // The last argument asks for a send that does not wait; a failure with EAGAIN means the socket
    // buffer is full, and the loop waits up to 10 ms for room.
    if (camproto::send_message(c.fd(), {camproto::kTryFormat, 640, 480, camproto::kFourccYV12}, -1, true)) {
      ++sent;
      continue;
    }
    // Any other failure means the connection no longer takes requests, so sending stops.
    if (errno != EAGAIN) break;
    pollfd p{c.fd(), POLLOUT, 0};
    poll(&p, 1, 10);
  }
  EXPECT_GT(sent, 0);
  // With replies left unread, the camera must end the connection, and the client must still see
  // that end.
  EXPECT_TRUE(c.sees_end()) << "after " << sent << " requests the connection stays open";
}

TEST_F(SimCamera, NoFrameFollowsStreamOff) {
  sim::CameraConfig config;
  // At 500 frames a second a frame is due every 2 ms, so a frame sent after StreamOff would very
  // likely show.
  config.fps = 500;
  config.width = 64;
  config.height = 48;
  serve(config);
  const uint32_t size = 64 * 48 * 3 / 2;
  Lent lent(size, 4);
  Client c(entry());
  ASSERT_EQ(c.start(64, 48, camproto::kFourccYV12, lent, 4, size), 0u);
  c.next_frame();
  ASSERT_EQ(c.status({camproto::kStreamOff}), 0u);
  // Frames stored before the StreamOff reply are dropped; only what comes behind it counts.
  c.frames.clear();
  // A round trip after the reply: anything queued behind it would show up here.
  EXPECT_EQ(c.status({camproto::kTryFormat, 64, 48, camproto::kFourccYV12}), 0u);
  EXPECT_TRUE(c.frames.empty());
  EXPECT_FALSE(camera_->state().streaming);
}

TEST_F(SimCamera, TheObserverIsToldOfEachFrameBeforeItIsSent) {
  sim::CameraConfig config;
  config.fps = 500;
  config.width = 64;
  config.height = 48;
  std::mutex mutex;
  std::vector<camproto::Frame> seen;
  uint32_t stream = 0;
  // The last argument is the observer, called with the stream number, the frame's sequence and its
  // capture time.
  camera_ = std::make_unique<sim::CameraServer>(entry(), config, nullptr,
                                                [&](uint32_t s, uint32_t sequence, uint64_t capture_us) {
                                                  std::lock_guard lock(mutex);
                                                  stream = s;
                                                  seen.push_back({0, sequence, 0, capture_us});
                                                });
  const uint32_t size = 64 * 48 * 3 / 2;
  Lent lent(size, 4);
  Client c(entry());
  ASSERT_EQ(c.start(64, 48, camproto::kFourccYV12, lent, 4, size), 0u);
  for (int n = 0; n < 3; ++n) {
    const camproto::Frame f = c.next_frame();
    camproto::Frame told{};
    uint32_t told_stream = 0;
    {
      // Not held across a request: the camera calls the observer under its own lock.
      std::lock_guard lock(mutex);
      // The observer runs before the frame is sent, so by the time frame n arrives at least n + 1
      // calls are recorded.
      ASSERT_GT(seen.size(), static_cast<size_t>(n));
      told = seen[static_cast<size_t>(n)];
      told_stream = stream;
    }
    EXPECT_EQ(told.sequence, f.sequence);
    EXPECT_EQ(told.capture_us, f.capture_us);
    // The counter drawn in the picture matches the value derived from the observer's stream number
    // and the frame's sequence.
    EXPECT_EQ(pic::read_counter(lent.buffer(f.index), 64, 48, camproto::kFourccYV12),
              pic::counter_value(told_stream, f.sequence));
    // Queued again without a descriptor, since the memory was lent with the first queue; this
    // keeps the stream going past the four buffers.
    ASSERT_EQ(c.status({camproto::kQueue, f.index, lent.offset(f.index), size}), 0u);
  }
  camera_.reset();
}

struct PictureCase {
  uint32_t width, height, fourcc;
};

// Reuses the camera fixture with one size and format per instance.
class SimPicture : public SimCamera, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(SimPicture, FramesReadBackByTheirDescription) {
  const PictureCase p = GetParam();
  sim::CameraConfig config;
  config.width = p.width;
  config.height = p.height;
  config.fourcc = p.fourcc;
  config.fps = 200;
  config.buffers = 2;
  serve(config);
  // The buffer size comes from the protocol's own formula, so the same test holds for YUYV and for
  // the two planar formats.
  const uint32_t size = camproto::image_size(p.width, p.height, p.fourcc);
  Lent lent(size, 2);
  Client c(entry());
  ASSERT_EQ(c.start(p.width, p.height, p.fourcc, lent, 2, size), 0u);
  for (uint32_t n = 0; n < 3; ++n) {
    const camproto::Frame f = c.next_frame();
    ASSERT_LT(f.index, 2u);
    // Sequences must count up from 0 with no gap, although only two buffers take turns.
    EXPECT_EQ(f.sequence, n);
    const uint8_t* frame = lent.buffer(f.index);
    // This is the server's first stream, so the expected counter is derived with stream 1.
    EXPECT_EQ(pic::read_counter(frame, p.width, p.height, p.fourcc), pic::counter_value(1, n));
    for (int s = 0; s < 8; ++s) {
      // Middle of stripe s of eight equal stripes, rounded down to an even column: at width 640,
      // stripe 0 gives 40 and stripe 7 gives 600.
      const uint32_t x = static_cast<uint32_t>((2 * s + 1) * p.width / 16) & ~1u;
      EXPECT_EQ(pic::pixel(frame, p.width, p.height, p.fourcc, x, p.height / 2), pic::stripe(s)) << "stripe " << s;
    }
    // The square moves with the frame number; square_left gives its left edge for frame n.
    const uint32_t square = pic::square_left(p.width, n);
    const uint32_t row = p.height * 3 / 4 + pic::square_side(p.height) / 2;
    EXPECT_EQ(pic::pixel(frame, p.width, p.height, p.fourcc, square, row), pic::kWhite);
    // Half the width away from the square, wrapping at the right edge, the same row must be grey.
    EXPECT_EQ(pic::pixel(frame, p.width, p.height, p.fourcc, (square + p.width / 2) % p.width, row), pic::kGrey);
    ASSERT_EQ(c.status({camproto::kQueue, f.index, lent.offset(f.index), size}), 0u);
  }
  const sim::CameraState s = camera_->state();
  EXPECT_TRUE(s.streaming);
  EXPECT_EQ(s.streams, 1u);
  // At least three frames, since the camera may have filled a requeued buffer again before state
  // was read.
  EXPECT_GE(s.frames, 3u);
}

INSTANTIATE_TEST_SUITE_P(SizesAndFormats, SimPicture,
                         ::testing::Values(PictureCase{640, 480, camproto::kFourccYV12},
                                           PictureCase{640, 480, camproto::kFourccNV12},
                                           PictureCase{640, 480, camproto::kFourccYUYV},
                                           PictureCase{320, 240, camproto::kFourccYV12},
                                           PictureCase{320, 240, camproto::kFourccNV12},
                                           PictureCase{320, 240, camproto::kFourccYUYV}));

TEST(SimCameraOptions, ParsesAndRefuses) {
  std::string error;
  // A full option set, every value given as text as on a command line.
  auto config = sim::parse_camera_options({"--size", "960x540", "--fps", "240", "--format", "nv12", "--buffers", "6"}, error);
  ASSERT_TRUE(config) << error;
  EXPECT_EQ(config->width, 960u);
  EXPECT_EQ(config->height, 540u);
  EXPECT_EQ(config->fps, 240u);
  EXPECT_EQ(config->fourcc, camproto::kFourccNV12);
  EXPECT_EQ(config->buffers, 6u);
  // Each bad set fails on its own: an odd width, a size without a height, zero fps, an unknown
  // format, 33 buffers, an option with no value, and an unknown option.
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--size", "641x480"}, {"--size", "640"}, {"--fps", "0"}, {"--format", "rgb"}, {"--buffers", "33"},
           {"--size"}, {"--colour", "red"}})
    EXPECT_FALSE(sim::parse_camera_options(bad, error)) << bad[0];
}

class TermsimCamera : public sim_testing::TerminalTest {};

TEST_F(TermsimCamera, AnUnsealedBufferIsRefusedAndTheDaemonStaysUp) {
  // termsim's daemon serves CAM1 with the given option string, outside this process.
  up({"--cam1", "sim --size 64x48 --fps 200 --buffers 2"});
  const uint32_t size = 64 * 48 * 3 / 2;
  Lent unsealed(size, 1, false, Seal::none);
  Lent sealed(size, 1);
  Client c((fs::path(root()) / "dev" / "CAM1").string());
  ASSERT_EQ(c.status({camproto::kSetFormat, 64, 48, camproto::kFourccYV12}), 0u);
  // Memory without seals is refused even though its size fits.
  EXPECT_EQ(c.status({camproto::kQueue, 0, 0, size}, unsealed.fd()), kInvalid);
  // Had the camera taken it, it would now write past the end of the memory.
  ASSERT_EQ(ftruncate(unsealed.fd(), 0), 0);
  // The unsealed memory could just be cut to nothing by its owner, while the sealed memory refuses
  // to shrink.
  EXPECT_NE(ftruncate(sealed.fd(), 0), 0) << "lent memory keeps its size";
  // Index 1 is the only buffer queued, so the first frame must land in it.
  ASSERT_EQ(c.status({camproto::kQueue, 1, 0, size}, sealed.fd()), 0u);
  ASSERT_EQ(c.status({camproto::kStreamOn}), 0u);
  EXPECT_EQ(c.next_frame().index, 1u);
  // state() reads termsim's report as name and value pairs; a streaming camera after the refusal
  // shows the daemon kept running.
  EXPECT_EQ(state()["cam1_streaming"], "yes") << "termsim's daemon still answers";
}

TEST_F(TermsimCamera, IdleClientsBeyondTheCapAreClosedAndEndedOnesAreReapedAtOnce) {
  up({"--cam1", "sim --size 64x48"});
  const std::string entry = (fs::path(root()) / "dev" / "CAM1").string();
  const std::vector<uint32_t> ask{camproto::kTryFormat, 64, 48, camproto::kFourccYV12};
  std::vector<std::unique_ptr<Client>> idle;
  idle.push_back(std::make_unique<Client>(entry));
  ASSERT_EQ(idle.back()->status(ask), 0u);
  // The daemon's pid, read from the socket, lets the test count that process's descriptors.
  const std::string daemon = std::to_string(idle.back()->camera_pid());
  // Descriptor baseline with exactly one client connected.
  const size_t one_client = open_descriptors(daemon);
  while (idle.size() < sim::CameraServer::kMaxConnections) {
    idle.push_back(std::make_unique<Client>(entry));
    ASSERT_EQ(idle.back()->status(ask), 0u) << idle.size();
  }
  Client extra(entry);
  // One connection past the cap is ended, while the first and last held clients are still served.
  EXPECT_TRUE(extra.sees_end(std::chrono::seconds(5))) << "a connection beyond the cap is served";
  EXPECT_EQ(idle.front()->status(ask), 0u);
  EXPECT_EQ(idle.back()->status(ask), 0u);
  // Destroys every client but the first, closing their sockets; the daemon must drop back to its
  // one-client count without another connection arriving.
  idle.resize(1);
  EXPECT_TRUE(testing_support::wait_until([&] { return open_descriptors(daemon) == one_client; }))
      << open_descriptors(daemon) << " descriptors in termsim's daemon, " << one_client << " with one client";
  // TryFormat claims nothing, so the camera stays unclaimed throughout.
  EXPECT_EQ(state()["cam1_claimed"], "no");
}

TEST_F(TermsimCamera, AbsentLeavesNoEntryAndTheDefaultIsServed) {
  up({"--cam1", "absent"});
  // absent leaves dev/CAM1 missing and reports the camera as absent.
  EXPECT_FALSE(fs::exists(fs::path(root()) / "dev" / "CAM1"));
  EXPECT_EQ(state()["cam1"], "absent");
  // termsim camera switches the running daemon's camera: sim creates the socket entry, a path
  // makes CAM1 a symlink to it, and an unknown word fails.
  ASSERT_EQ(termsim({"camera", "sim"}).status, 0);
  EXPECT_TRUE(fs::exists(fs::path(root()) / "dev" / "CAM1"));
  ASSERT_EQ(termsim({"camera", "/dev/video-none"}).status, 0);
  EXPECT_EQ(fs::read_symlink(fs::path(root()) / "dev" / "CAM1"), "/dev/video-none");
  EXPECT_NE(termsim({"camera", "webcam"}).status, 0);
}

TEST_F(TermsimCamera, StateCountsClaimsStreamsAndFrames) {
  up({"--cam1", "sim --size 64x48 --fps 200 --buffers 2"});
  auto s = state();
  EXPECT_EQ(s["cam1"], "sim --size 64x48 --fps 200 --buffers 2");
  EXPECT_EQ(s["cam1_claimed"], "no");
  EXPECT_EQ(s["cam1_streams"], "0");
  const uint32_t size = 64 * 48 * 3 / 2;
  Lent lent(size, 2);
  Client c((fs::path(root()) / "dev" / "CAM1").string());
  ASSERT_EQ(c.status({camproto::kSetFormat, 64, 48, camproto::kFourccYV12}), 0u);
  EXPECT_EQ(state()["cam1_claimed"], "yes");
  for (uint32_t i = 0; i < 2; ++i) ASSERT_EQ(c.status({camproto::kQueue, i, lent.offset(i), size}, lent.fd()), 0u);
  ASSERT_EQ(c.status({camproto::kStreamOn}), 0u);
  c.next_frame();
  c.next_frame();
  s = state();
  EXPECT_EQ(s["cam1_streaming"], "yes");
  EXPECT_EQ(s["cam1_streams"], "1");
  EXPECT_EQ(s["cam1_frames"], "2") << "both buffers filled, none queued again";
  ASSERT_EQ(c.status({camproto::kStreamOff}), 0u);
  ASSERT_EQ(c.status({camproto::kStreamOn}), 0u);
  // Each StreamOn counts a stream, including one after a StreamOff on the same claim.
  EXPECT_EQ(state()["cam1_streams"], "2");
  // Replacing the camera leaves it unclaimed but keeps the stream count.
  ASSERT_EQ(termsim({"camera", "sim"}).status, 0);
  s = state();
  EXPECT_EQ(s["cam1_claimed"], "no") << "the new camera is free";
  EXPECT_EQ(s["cam1_streams"], "2") << "counted since up";
}

}  // namespace
