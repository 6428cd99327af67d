// The capture source on V4L2: a fake driver behind the source's system calls,
// and one real node when TERMINAL_TEST_V4L2 names it.
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <algorithm>
#include <vector>

#include "camera_picture.h"
#include "media/camera_protocol.h"
#include "media/v4l2_io.h"
#include "support/capture_graph.h"
#include "support/media_fixture.h"
#include "temp_root.h"
#include "winbase.h"
#include "winerror.h"

namespace {

namespace fs = std::filesystem;
namespace pic = sim::camera_picture;
using media_test::AllocatorKind;
using media_test::CaptureGraph;

// A capture driver of one size and a set of formats.
class FakeDriver : public media::V4l2Io {
 public:
  // Settings a test sets before load; ioctl reads them on each call, so they shape every later
  // answer the fake gives.
  uint32_t width = 320, height = 240;
  uint32_t padding = 0;  // bytes past each row (of the luma plane, or of the packed row)
  // formats[0] is the answer to TRY_FMT and S_FMT whenever the asked format is not listed, so the
  // list must not be empty.
  std::vector<uint32_t> formats{V4L2_PIX_FMT_YVU420};
  uint32_t caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
  // When false, REQBUFS for USERPTR fails with EINVAL, which leaves the source to fall back on
  // MMAP buffers (the user_pointers_refused case).
  bool userptr = true;

  int open(const char*, int) override {
    std::lock_guard lock(mutex_);
    // A semaphore eventfd stands in for the node: fill and unplug add one, each DQBUF takes one. A
    // poll on the fd therefore sees it readable exactly while a filled buffer or an unplug waits.
    const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK | EFD_SEMAPHORE);
    // Kept so TearDown can check that every descriptor handed out was closed again.
    open_.insert(fd);
    return fd;
  }
  int close(int fd) override {
    std::lock_guard lock(mutex_);
    open_.erase(fd);
    return ::close(fd);
  }
  void* mmap(void*, size_t length, int, int, int, off_t offset) override {
    std::lock_guard lock(mutex_);
    // QUERYBUF gives buffer i the offset i * stride(), so dividing recovers i. At 320x240 with no
    // padding the stride is 155648, so offset 311296 maps buffer 2. An index past the MMAP buffers
    // or a length over one stride fails.
    const size_t index = static_cast<size_t>(offset) / stride();
    if (index >= own_.size() || length > stride()) return MAP_FAILED;
    return own_[index].data();
  }
  // The memory stays in own_ until the next REQBUFS clears it, so there is nothing to release
  // here.
  int munmap(void*, size_t) override { return 0; }

  int ioctl(int fd, unsigned long request, void* arg) override {
    std::lock_guard lock(mutex_);
    switch (request) {
      case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        // DEVICE_CAPS is set so device_caps, not capabilities, holds what this node can do.
        cap->capabilities = caps | V4L2_CAP_DEVICE_CAPS;
        cap->device_caps = caps;
        return log("QUERYCAP");
      }
      case VIDIOC_TRY_FMT:
      case VIDIOC_S_FMT: {
        auto* f = static_cast<v4l2_format*>(arg);
        bool ours = false;
        // An unlisted format is answered with formats[0], as a driver corrects a request;
        // LoadOnlyAsksAndTakesTheDriversSize relies on YV12 being turned into NV12.
        for (uint32_t x : formats) ours = ours || x == f->fmt.pix.pixelformat;
        if (!ours) f->fmt.pix.pixelformat = formats[0];
        f->fmt.pix.width = width;
        f->fmt.pix.height = height;
        // bytesperline includes the padding; YUYV at width 320 with padding 128 gives 640 + 128 =
        // 768.
        f->fmt.pix.bytesperline = row(f->fmt.pix.pixelformat) + padding;
        f->fmt.pix.sizeimage = image_size(f->fmt.pix.pixelformat);
        // Only S_FMT commits the format that draw and DQBUF use; TRY_FMT leaves it unchanged.
        if (request == VIDIOC_S_FMT) fourcc_ = f->fmt.pix.pixelformat;
        return log(request == VIDIOC_S_FMT ? "S_FMT" : "TRY_FMT");
      }
      case VIDIOC_G_PARM: {
        auto* p = static_cast<v4l2_streamparm*>(arg);
        // One frame per 1/50 s, i.e. 50 frames a second.
        p->parm.capture.timeperframe = {1, 50};
        return 0;
      }
      case VIDIOC_REQBUFS: {
        auto* r = static_cast<v4l2_requestbuffers*>(arg);
        if (r->memory == V4L2_MEMORY_USERPTR && !userptr) return fail(EINVAL, "REQBUFS USERPTR refused");
        memory_ = r->memory;
        // Each REQBUFS replaces every buffer, and a count of 0 frees them all, which the tests
        // expect as the last call after STREAMOFF.
        buffers_.assign(r->count, Buffer{});
        own_.clear();
        // Only MMAP buffers are owned here; USERPTR memory arrives later through QBUF.
        if (r->memory == V4L2_MEMORY_MMAP)
          for (uint32_t i = 0; i < r->count; ++i) own_.emplace_back(stride(), 0);
        return log(std::string("REQBUFS ") + (r->memory == V4L2_MEMORY_USERPTR ? "USERPTR " : "MMAP ") +
                   std::to_string(r->count));
      }
      case VIDIOC_QUERYBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (b->index >= buffers_.size()) return fail(EINVAL, "QUERYBUF");
        // size() is the YUYV size, the largest row layout, so one length serves every format.
        b->length = static_cast<uint32_t>(size());
        b->m.offset = static_cast<uint32_t>(b->index * stride());
        return 0;
      }
      case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        // A buffer must use the memory type the last REQBUFS chose.
        if (b->index >= buffers_.size() || b->memory != memory_) return fail(EINVAL, "QBUF");
        Buffer& buffer = buffers_[b->index];
        // Under USERPTR the driver writes straight into the caller's memory; this is what makes
        // zero-copy delivery possible.
        buffer.data = memory_ == V4L2_MEMORY_USERPTR ? reinterpret_cast<uint8_t*>(b->m.userptr)
                                                     : own_[b->index].data();
        buffer.userptr = b->m.userptr;
        queued_.push_back(b->index);
        return log("QBUF");
      }
      case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        // An unplug wins over waiting frames: every later DQBUF fails with ENODEV.
        if (unplugged_) return fail(ENODEV, "DQBUF unplugged");
        // EAGAIN is not logged, so a source retrying DQBUF does not flood calls_.
        if (filled_.empty()) return fail(EAGAIN, "");
        // Takes back the one count fill added for this buffer, keeping the eventfd count equal to
        // filled_.size().
        uint64_t one;
        (void)!::read(fd, &one, sizeof one);
        const uint32_t index = filled_.front();
        filled_.pop_front();
        b->index = index;
        b->bytesused = image_size(fourcc_);
        // sequence_ is one past the newest drawn frame, and frames still in filled_ are newer than
        // this one. With sequence_ 5 and one frame left after the pop, 5 - 1 - 1 = 3.
        b->sequence = sequence_ - static_cast<uint32_t>(filled_.size()) - 1;
        // A timestamp that grows with the sequence: 1000 s plus sequence microseconds.
        b->timestamp = {1000, static_cast<long>(b->sequence)};
        if (memory_ == V4L2_MEMORY_USERPTR) b->m.userptr = buffers_[index].userptr;
        return 0;
      }
      case VIDIOC_STREAMON:
        streaming_ = true;
        // Remembered so fill and unplug can signal the descriptor that streams.
        device_fd_ = fd;
        return log("STREAMON");
      case VIDIOC_STREAMOFF:
        streaming_ = false;
        // Stopping takes back every queued and filled buffer, as a driver does.
        queued_.clear();
        filled_.clear();
        return log("STREAMOFF");
      default:
        // Any other request is refused with ENOTTY and is not logged.
        return fail(ENOTTY, "");
    }
  }

  // The driver fills its oldest queued buffer; false when none is queued.
  bool fill() {
    std::lock_guard lock(mutex_);
    // False tells feed to yield until the source queues a buffer again.
    if (!streaming_ || queued_.empty()) return false;
    const uint32_t index = queued_.front();
    queued_.pop_front();
    // For USERPTR this draws into memory the source lent.
    draw(buffers_[index].data, sequence_++);
    filled_.push_back(index);
    // Written only after the index is in filled_, so a reader woken by the count finds the frame
    // to dequeue.
    const uint64_t one = 1;
    (void)!::write(device_fd_, &one, sizeof one);
    return true;
  }
  void unplug() {
    std::lock_guard lock(mutex_);
    // Stays set for good; the write wakes a source waiting on the fd so its next DQBUF sees
    // ENODEV.
    unplugged_ = true;
    const uint64_t one = 1;
    (void)!::write(device_fd_, &one, sizeof one);
  }

  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  size_t open_count() const {
    std::lock_guard lock(mutex_);
    return open_.size();
  }
  std::set<uint8_t*> lent() const {
    std::lock_guard lock(mutex_);
    std::set<uint8_t*> out;
    // Only USERPTR buffers count as lent; under MMAP the set is empty.
    for (const Buffer& b : buffers_)
      if (memory_ == V4L2_MEMORY_USERPTR && b.data) out.insert(b.data);
    return out;
  }

 private:
  struct Buffer {
    uint8_t* data = nullptr;
    unsigned long userptr = 0;
  };
  // YUYV packs 2 bytes per pixel; for the planar formats this is the 1-byte luma row.
  uint32_t row(uint32_t fourcc) const { return fourcc == V4L2_PIX_FMT_YUYV ? width * 2 : width; }
  uint32_t image_size(uint32_t fourcc) const {
    const uint32_t pitch = row(fourcc) + padding;
    // Padded YV12 at 320x240 with padding 64: pitch 384, so 384 * 240 * 3 / 2 = 138240 bytes.
    // Padded YUYV with 128: 768 * 240 = 184320.
    return fourcc == V4L2_PIX_FMT_YUYV ? pitch * height : pitch * height * 3 / 2;
  }
  // The picture, its rows bytesperline apart, the padding filled with 0xEE.
  void draw(uint8_t* buffer, uint32_t sequence) {
    // tight is the packed size of the picture; size is the padded size the node reports.
    const uint32_t tight = camproto::image_size(width, height, fourcc_), size = image_size(fourcc_);
    // With no padding the packed picture already has the node's layout, so it is drawn in place.
    if (padding == 0) return pic::draw(buffer, width, height, fourcc_, 1, sequence);
    std::vector<uint8_t> picture(tight);
    pic::draw(picture.data(), width, height, fourcc_, 1, sequence);
    // The 0xEE fill marks every padding byte, so a frame that carried padding into its packed rows
    // would no longer match the redrawn picture in DriverBuffersAndOnePassPerFrame.
    std::fill(buffer, buffer + size, uint8_t{0xEE});
    // Runs of rows: (count, bytes, pitch); a YV12 chroma row is half a pitch.
    const uint32_t pitch = row(fourcc_) + padding;
    struct Rows {
      uint32_t count, bytes, pitch;
    };
    std::vector<Rows> runs{{height, row(fourcc_), pitch}};
    // NV12 adds height/2 rows of interleaved chroma, each width bytes, at the full pitch.
    if (fourcc_ == V4L2_PIX_FMT_NV12) runs.push_back({height / 2, width, pitch});
    // YV12's two chroma planes of height/2 rows each form one run of height rows at half width and
    // half pitch; at width 320 with padding 64 these are 160-byte rows 192 bytes apart.
    if (fourcc_ == V4L2_PIX_FMT_YVU420) runs.push_back({height, width / 2, pitch / 2});
    const uint8_t* from = picture.data();
    uint8_t* to = buffer;
    // The source steps by packed row bytes and the target by the pitch, so the bytes between row
    // end and pitch keep their 0xEE.
    for (const Rows& run : runs)
      for (uint32_t r = 0; r < run.count; ++r, from += run.bytes, to += run.pitch) std::copy_n(from, run.bytes, to);
  }
  // The YUYV size: at 320x240 with no padding, 640 * 240 = 153600 bytes.
  size_t size() const { return (width * 2 + padding) * height; }
  // Rounded up to a 4096-byte page so each buffer's offset is page-aligned: 153600 becomes 155648.
  size_t stride() const { return (size() + 4095) / 4096 * 4096; }
  int log(const std::string& call) {
    calls_.push_back(call);
    return 0;
  }
  // Fails like a system call: -1 with errno set; an empty name is not logged.
  int fail(int error, const std::string& call) {
    if (!call.empty()) calls_.push_back(call);
    errno = error;
    return -1;
  }

  // ioctl runs on the source's thread while fill and unplug run on the test's thread; every member
  // below is touched only under this lock.
  mutable std::mutex mutex_;
  std::set<int> open_;
  std::vector<std::string> calls_;
  uint32_t memory_ = 0;
  uint32_t fourcc_ = 0;
  std::vector<Buffer> buffers_;
  std::vector<std::vector<uint8_t>> own_;
  std::deque<uint32_t> queued_, filled_;
  bool streaming_ = false;
  bool unplugged_ = false;
  int device_fd_ = -1;
  // Number of the next frame to draw; each fill takes one.
  uint32_t sequence_ = 0;
};

class V4l2Capture : public media_test::MediaTest {
 protected:
  void SetUp() override {
    MediaTest::SetUp();
    // Any character device will do: the fake answers for it.
    fs::create_symlink("/dev/null", root_.path() / "dev" / "CAM1");
    // Installed before any graph exists so every open of CAM1 reaches the fake.
    media::set_v4l2_io(&driver_);
  }
  void TearDown() override {
    // The graph goes first so its closes still reach the fake and the open count below is checked
    // after them.
    graph_.reset();
    media::set_v4l2_io(nullptr);
    EXPECT_EQ(driver_.open_count(), 0u) << "every open of the node was closed";
    MediaTest::TearDown();
  }
  CaptureGraph& graph(AllocatorKind kind) {
    graph_ = std::make_unique<CaptureGraph>(kind);
    return *graph_;
  }
  // Fills a frame whenever the source has a buffer queued, until n were received.
  void feed(CaptureGraph& g, int n) {
    // Ends on a camera fault as well, so a failed stream cannot spin forever; the assert below
    // then reports it.
    while (g.test_renderer->received() < n && !g.stats().camera_fault) {
      // Nothing queued yet: yield so the source's thread can queue a buffer.
      if (!driver_.fill()) std::this_thread::yield();
    }
    ASSERT_FALSE(g.stats().camera_fault);
  }

  testing_support::TempRoot root_;
  FakeDriver driver_;
  std::unique_ptr<CaptureGraph> graph_;
};

TEST_F(V4l2Capture, LoadOnlyAsksAndTakesTheDriversSize) {
  driver_.formats = {V4L2_PIX_FMT_NV12};
  CaptureGraph& g = graph(AllocatorKind::shared);
  // A 640x480 request still loads at the driver's 320x240, and loading only tries a format without
  // setting it or leaving the node open.
  ASSERT_EQ(g.load(640, 480), S_OK);
  EXPECT_EQ(g.width, 320u);
  EXPECT_EQ(g.height, 240u);
  const auto calls = driver_.calls();
  EXPECT_EQ(calls.front(), "QUERYCAP");
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "S_FMT"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "TRY_FMT"), 1) << "YV12 asked, NV12 answered";
  EXPECT_EQ(driver_.open_count(), 0u);
}

TEST_F(V4l2Capture, NodesThatAreNoCameraOfOurs) {
  struct Case {
    const char* what;
    uint32_t caps;
    std::vector<uint32_t> formats;
  };
  const Case cases[] = {
      {"no capture", V4L2_CAP_STREAMING, {V4L2_PIX_FMT_YVU420}},
      {"no streaming", V4L2_CAP_VIDEO_CAPTURE, {V4L2_PIX_FMT_YVU420}},
      {"no format of ours", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, {V4L2_PIX_FMT_MJPEG}},
  };
  for (const Case& c : cases) {
    driver_.caps = c.caps;
    driver_.formats = c.formats;
    CaptureGraph& g = graph(AllocatorKind::shared);
    // Cleared first so the check below proves load set the error itself.
    SetLastError(0);
    EXPECT_EQ(g.load(), HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED)) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED)) << c.what;
    // Reset before the next case so each one loads through a fresh graph against its own settings.
    graph_.reset();
  }
}

TEST_F(V4l2Capture, UserPointersIntoSharedSamples) {
  CaptureGraph& g = graph(AllocatorKind::shared);
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // Six frames through four buffers means every buffer is queued again at least once.
  feed(g, 6);
  const auto lent = driver_.lent();
  ASSERT_EQ(g.control->Stop(), S_OK);
  const CaptureStats s = g.stats();
  EXPECT_TRUE(s.zero_copy);
  EXPECT_EQ(s.bytes_copied, 0u);
  EXPECT_EQ(lent.size(), 4u);
  for (const auto& f : g.frames()) {
    EXPECT_TRUE(lent.count(f.memory)) << "delivered in the memory the driver wrote";
    ASSERT_TRUE(f.counter);
  }
  const auto calls = driver_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "S_FMT"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "REQBUFS USERPTR 4"), calls.end());
  // Stopping ends with STREAMOFF followed by freeing the buffers with a count of 0.
  EXPECT_EQ(calls.back(), "REQBUFS USERPTR 0");
  EXPECT_EQ(*(calls.end() - 2), "STREAMOFF");
}

struct CopyCase {
  const char* name;
  uint32_t fourcc;
  bool userptr;
  AllocatorKind kind;
  bool converted;
  uint32_t padding = 0;
};

class V4l2Copies : public V4l2Capture, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(V4l2Copies, DriverBuffersAndOnePassPerFrame) {
  const CopyCase& c = GetParam();
  driver_.formats = {c.fourcc};
  driver_.userptr = c.userptr;
  driver_.padding = c.padding;
  CaptureGraph& g = graph(c.kind);
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  feed(g, 4);
  ASSERT_EQ(g.control->Stop(), S_OK);
  const CaptureStats s = g.stats();
  EXPECT_FALSE(s.zero_copy);
  // Converted formats count in frames_converted and the others in frames_copied; either equalling
  // frames_delivered means exactly one pass per delivered frame.
  EXPECT_EQ(c.converted ? s.frames_converted : s.frames_copied, s.frames_delivered) << c.name;
  const auto calls = driver_.calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "REQBUFS MMAP 4"), calls.end()) << c.name;
  EXPECT_EQ(calls.back(), "REQBUFS MMAP 0");
  const std::vector<BYTE> frame = g.last_frame();
  // Eight stripes 40 pixels wide, each sampled at its centre on row 120: x = 20, 60, ..., 300.
  for (int stripe = 0; stripe < 8; ++stripe)
    EXPECT_EQ(pic::pixel(frame.data(), 320, 240, camproto::kFourccYV12, static_cast<uint32_t>(stripe * 40 + 20), 120),
              pic::stripe(stripe))
        << c.name << " stripe " << stripe;
  // The whole picture, as the camera drew that frame in YV12.
  const auto counter = pic::read_counter(frame.data(), 320, 240, camproto::kFourccYV12);
  ASSERT_TRUE(counter) << c.name;
  std::vector<BYTE> expected(frame.size());
  // The expected picture is redrawn from the counter read out of the frame itself, so the
  // comparison holds whichever frame came last.
  pic::draw(expected.data(), 320, 240, camproto::kFourccYV12, 1, *counter & 0xFFFFFF);
  EXPECT_TRUE(frame == expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, V4l2Copies,
    ::testing::Values(CopyCase{"user_pointers_refused", V4L2_PIX_FMT_YVU420, false, AllocatorKind::shared, false},
                      CopyCase{"heap_samples", V4L2_PIX_FMT_YVU420, true, AllocatorKind::heap, false},
                      CopyCase{"nv12", V4L2_PIX_FMT_NV12, true, AllocatorKind::shared, true},
                      CopyCase{"yuyv", V4L2_PIX_FMT_YUYV, true, AllocatorKind::shared, true},
                      // Rows wider than the picture: never lent; copied or converted into packed rows.
                      CopyCase{"padded_yv12", V4L2_PIX_FMT_YVU420, true, AllocatorKind::shared, false, 64},
                      CopyCase{"padded_nv12", V4L2_PIX_FMT_NV12, true, AllocatorKind::shared, true, 64},
                      CopyCase{"padded_yuyv", V4L2_PIX_FMT_YUYV, true, AllocatorKind::shared, true, 128}),
    [](const auto& info) { return std::string(info.param.name); });

// After two good frames an unplug must reach the application as EC_ERRORABORT within 10 s, and
// Stop must still succeed afterwards.
TEST_F(V4l2Capture, UnplugEndsStreamingAsACameraError) {
  CaptureGraph& g = graph(AllocatorKind::shared);
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  feed(g, 2);
  driver_.unplug();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 10000), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_TRUE(g.stats().camera_fault);
  EXPECT_EQ(g.control->Stop(), S_OK);
}

class V4l2RealNode : public media_test::MediaTest {};

TEST_F(V4l2RealNode, StreamsFromTheNodeNamed) {
  const char* node = std::getenv("TERMINAL_TEST_V4L2");
  // Runs only against a real node named in the environment; otherwise the test is skipped.
  if (!node || !*node) GTEST_SKIP() << "TERMINAL_TEST_V4L2 names no /dev/videoN";
  testing_support::TempRoot root;
  fs::create_symlink(node, root.path() / "dev" / "CAM1");
  {
    // The scope ends the graph before root, so the node is closed before the link is removed.
    CaptureGraph g(AllocatorKind::shared);
    ASSERT_EQ(g.load(), S_OK);
    ASSERT_EQ(g.connect(), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    EXPECT_TRUE(g.test_renderer->wait_received(5, 10000));
    EXPECT_EQ(g.control->Stop(), S_OK);
  }
}

}  // namespace
