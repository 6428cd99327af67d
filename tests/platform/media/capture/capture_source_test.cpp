// The capture source on the socket camera: loading, the picture in each format,
// camera faults and stops, descriptors and memory that come with messages.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "camera_picture.h"
#include "camera_server.h"
#include "kernel/debug.h"
#include "media/camera_protocol.h"
#include "support/capture_graph.h"
#include "debug_capture.h"
#include "pty_pair.h"
#include "scale_setting.h"
#include "scripted_camera.h"
#include "support/media_fixture.h"
#include "temp_root.h"
#include "winbase.h"

namespace {

namespace fs = std::filesystem;
namespace pic = sim::camera_picture;
using media_test::AllocatorKind;
using media_test::CaptureGraph;
using testing_support::CameraFault;
using testing_support::ScriptedCamera;

// Counts the entries of /proc/self/fd. This includes the descriptor the iterator opens while
// counting, which adds the same amount to each count.
size_t open_descriptors() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Ends the camera when the call under test has not returned within the limit, so
// that a call that hangs fails the test instead of stopping it.
class CameraWatchdog {
 public:
  // Waits on changed_ for up to limit. If done_ is still false then, it sets fired_ and resets the
  // caller's camera pointer, which ends the camera the stuck call is talking to. camera must
  // outlive the watchdog.
  CameraWatchdog(std::unique_ptr<ScriptedCamera>& camera, std::chrono::seconds limit)
      : thread_([this, &camera, limit] {
          std::unique_lock lock(mutex_);
          if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            camera.reset();
          }
        }) {}
  ~CameraWatchdog() { finish(); }
  // The call returned; true when it did so without the watchdog's help.
  bool finish() {
    {
      // done_ is set under the lock, so the waiting predicate cannot miss it between a check and a
      // sleep.
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    // A second call finds the thread already joined. fired_ is read only after the join, so it
    // holds the thread's final value.
    if (thread_.joinable()) thread_.join();
    return !fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
  bool fired_ = false;
  // Declared last, so the mutex, condition and flags are built before the thread that uses them
  // starts.
  std::thread thread_;
};

class CaptureSource : public media_test::MediaTest {
 protected:
  void TearDown() override {
    // Graphs are released first, while the camera server still runs, then the server, then the
    // base fixture.
    graphs_.clear();
    camera_.reset();
    MediaTest::TearDown();
  }

  // The place under the root where the camera's entry is looked for. Each test puts a server, a
  // link, a socket or a file here.
  std::string entry() const { return (root_.path() / "dev" / "CAM1").string(); }

  // Replacing camera_ ends any server already running before the new one serves the entry.
  void serve(sim::CameraConfig config) { camera_ = std::make_unique<sim::CameraServer>(entry(), config); }

  // Graphs are owned by the fixture. The returned reference stays valid as more are added, because
  // each graph lives behind its own pointer.
  CaptureGraph& graph(AllocatorKind kind = AllocatorKind::shared) {
    graphs_.push_back(std::make_unique<CaptureGraph>(kind));
    return *graphs_.back();
  }

  testing_support::TempRoot root_;
  std::unique_ptr<sim::CameraServer> camera_;
  std::vector<std::unique_ptr<CaptureGraph>> graphs_;
};

TEST_F(CaptureSource, LoadFailuresLeaveTheLastError) {
  int master = -1, slave = -1;
  char tty[128] = {};
  // openpty supplies a real tty path for the "a tty" case. Both ends are closed after the graphs
  // are gone.
  ASSERT_EQ(openpty(&master, &slave, tty, nullptr, nullptr), 0);
  struct Case {
    const char* what;
    std::function<void()> make;
    DWORD error;
  };
  const Case cases[] = {
      {"no entry", [] {}, ERROR_DEV_NOT_EXIST},
      {"a link to nothing", [&] { fs::create_symlink("/dev/video-none", entry()); }, ERROR_DEV_NOT_EXIST},
      {"a socket nobody serves",
       [&] {
         // The socket is bound and then closed without listening, which leaves a socket file that
         // nobody answers.
         const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
         sockaddr_un a{};
         a.sun_family = AF_UNIX;
         std::strcpy(a.sun_path, entry().c_str());
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ::close(fd);
       },
       ERROR_DEV_NOT_EXIST},
      {"a tty", [&] { fs::create_symlink(tty, entry()); }, ERROR_NOT_SUPPORTED},
      {"a character device that is no camera", [&] { fs::create_symlink("/dev/null", entry()); }, ERROR_NOT_SUPPORTED},
      {"a plain file", [&] { std::ofstream(entry()) << "x"; }, ERROR_NOT_SUPPORTED},
  };
  for (const Case& c : cases) {
    std::error_code ec;
    // Clears what the previous case left at the entry. The error code absorbs the case where
    // nothing is there.
    fs::remove(entry(), ec);
    c.make();
    CaptureGraph& g = graph();
    SetLastError(0);
    // Load's HRESULT wraps the same Win32 code that it leaves as the last error.
    EXPECT_EQ(g.load(), HRESULT_FROM_WIN32(c.error)) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
    // Without a camera the pin offers nothing.
    SetLastError(1234);
    // Connecting a source that failed to load is refused, and the graph does not touch the last
    // error.
    EXPECT_EQ(g.connect(), VFW_E_NO_ACCEPTABLE_TYPES) << c.what;
    EXPECT_EQ(GetLastError(), 1234u) << "the graph leaves the last error alone: " << c.what;
  }
  graphs_.clear();
  ::close(master);
  ::close(slave);
}

// The camera serves 960×540 while load asks for 640×480. The pin offers the camera's size.
TEST_F(CaptureSource, TheCameraSizeIsTakenAsItIs) {
  sim::CameraConfig config;
  config.width = 960;
  config.height = 540;
  serve(config);
  CaptureGraph& g = graph();
  SetLastError(1234);
  // A successful Load leaves the last error as it was.
  ASSERT_EQ(g.load(640, 480), S_OK);
  EXPECT_EQ(GetLastError(), 1234u);
  AM_MEDIA_TYPE t = g.pin_type();
  EXPECT_TRUE(t.majortype == MEDIATYPE_Video);
  EXPECT_TRUE(t.subtype == MEDIASUBTYPE_YV12);
  EXPECT_TRUE(t.formattype == FORMAT_VideoInfo2);
  ASSERT_EQ(t.cbFormat, sizeof(VIDEOINFOHEADER2));
  VIDEOINFOHEADER2 vih;
  std::memcpy(&vih, t.pbFormat, sizeof vih);
  EXPECT_EQ(vih.bmiHeader.biWidth, 960);
  EXPECT_EQ(vih.bmiHeader.biHeight, 540);
  EXPECT_EQ(vih.AvgTimePerFrame, 333330);
  // YV12 uses 12 bits per pixel: 960 × 540 × 3 / 2 = 777600 bytes, fixed for every sample.
  EXPECT_EQ(t.lSampleSize, 960u * 540 * 3 / 2);
  EXPECT_TRUE(t.bFixedSizeSamples);
  FreeMediaType(t);
  // Load only asks the camera about itself. Claiming waits for Run.
  EXPECT_FALSE(camera_->state().claimed) << "Load only asks";
  CComPtr<IFileSourceFilter> file;
  g.source.QueryInterface(&file);
  // A second Load is refused, and the file name from the first stays in place.
  EXPECT_EQ(file->Load(L"CAM1:", nullptr), E_UNEXPECTED);
  LPOLESTR name = nullptr;
  ASSERT_EQ(file->GetCurFile(&name, nullptr), S_OK);
  EXPECT_STREQ(name, L"CAM1:");
  CoTaskMemFree(name);
  ASSERT_EQ(g.connect(), S_OK);
  EXPECT_EQ(g.test_renderer->log.count("SetProperties"), 1);
  ALLOCATOR_PROPERTIES p{};
  g.test_renderer->pin()->CurrentAllocator()->GetProperties(&p);
  // The source asks for 4 buffers, each one frame in size, with no alignment beyond 1 and no
  // prefix.
  EXPECT_EQ(p.cBuffers, 4);
  EXPECT_EQ(p.cbBuffer, 960 * 540 * 3 / 2);
  EXPECT_EQ(p.cbAlign, 1);
  EXPECT_EQ(p.cbPrefix, 0);
}

// With the shared allocator the camera writes straight into the samples the graph lends it, so
// nothing is copied.
TEST_F(CaptureSource, AYv12CameraWritesIntoTheSamples) {
  sim::CameraConfig config;
  config.fps = 200;
  serve(config);
  CaptureGraph& g = graph(AllocatorKind::shared);
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  SetLastError(1234);
  // Run claims the camera. Stop must release it and end streaming before it returns. Neither call
  // changes the last error.
  ASSERT_EQ(g.control->Run(), S_OK);
  EXPECT_TRUE(camera_->state().claimed);
  ASSERT_TRUE(g.test_renderer->wait_received(12));
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_EQ(GetLastError(), 1234u);
  const sim::CameraState after = camera_->state();
  EXPECT_FALSE(after.claimed) << "Stop lets the camera go before it returns";
  EXPECT_FALSE(after.streaming);
  const CaptureStats s = g.stats();
  EXPECT_TRUE(s.zero_copy);
  EXPECT_EQ(s.bytes_copied, 0u);
  EXPECT_EQ(s.frames_copied + s.frames_converted, 0u);
  const auto frames = g.frames();
  ASSERT_GE(frames.size(), 12u);
  EXPECT_EQ(s.frames_delivered, frames.size());
  // Every frame in order, of the first stream, in one of the lent samples.
  std::set<BYTE*> memories;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].counter) << i;
    // The counter's top byte is the stream number, 1 for the first, and its low 24 bits grow from
    // one frame to the next.
    EXPECT_EQ(*frames[i].counter >> 24, 1u);
    if (i) {
      EXPECT_GT(*frames[i].counter & 0xFFFFFF, *frames[i - 1].counter & 0xFFFFFF);
      EXPECT_GT(frames[i].start, frames[i - 1].start);
    }
    // The default 640 × 480 YV12 frame is 460800 bytes.
    EXPECT_EQ(frames[i].length, 640 * 480 * 3 / 2);
    memories.insert(frames[i].memory);
  }
  // Frames only ever land in the 4 lent buffers.
  EXPECT_LE(memories.size(), 4u);
}

// converted says whether a frame is turned into YV12 on the way or only copied.
struct FormatCase {
  const char* name;
  uint32_t fourcc;
  AllocatorKind kind;
  bool converted;
};

class CaptureFormats : public CaptureSource, public ::testing::WithParamInterface<FormatCase> {};

// Each camera format must reach the renderer as YV12 in exactly one pass per frame, and the
// picture must be the one the camera drew.
TEST_P(CaptureFormats, OnePassPerFrameAndThePictureIsRight) {
  const FormatCase& c = GetParam();
  sim::CameraConfig config;
  config.width = 320;
  config.height = 240;
  config.fourcc = c.fourcc;
  config.fps = 200;
  serve(config);
  CaptureGraph& g = graph(c.kind);
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.test_renderer->wait_received(5));
  g.control->Stop();
  const CaptureStats s = g.stats();
  EXPECT_FALSE(s.zero_copy);
  // One counter, converted or copied as the case says, equals the number of frames delivered.
  EXPECT_EQ(c.converted ? s.frames_converted : s.frames_copied, s.frames_delivered);
  // Each delivered frame copies 320 × 240 × 3 / 2 = 115200 bytes.
  EXPECT_EQ(s.bytes_copied, s.frames_delivered * 320 * 240 * 3 / 2);
  const std::vector<BYTE> frame = g.last_frame();
  ASSERT_EQ(frame.size(), 320u * 240 * 3 / 2);
  // Eight stripes 40 pixels wide across 320 pixels. Each one is sampled at its middle column, x =
  // 20, 60, …, 300, on row 120.
  for (int stripe = 0; stripe < 8; ++stripe) {
    const uint32_t x = static_cast<uint32_t>(stripe * 40 + 20);
    EXPECT_EQ(pic::pixel(frame.data(), 320, 240, camproto::kFourccYV12, x, 120), pic::stripe(stripe))
        << c.name << " stripe " << stripe;
  }
  // Only the luma of the pixel near the bottom-left corner is compared with grey.
  EXPECT_EQ(pic::pixel(frame.data(), 320, 240, camproto::kFourccYV12, 1, 239).y, pic::kGrey.y);
  const auto counter = pic::read_counter(frame.data(), 320, 240, camproto::kFourccYV12);
  ASSERT_TRUE(counter);
  EXPECT_EQ(*counter >> 24, 1u);
  for (const auto& f : g.frames()) EXPECT_TRUE(f.counter) << c.name;
  // The whole picture, as the camera drew that frame in YV12.
  std::vector<BYTE> expected(frame.size());
  // The expected frame is redrawn from the counter read out of the delivered one. This makes the
  // whole-buffer comparison independent of which frame came last.
  pic::draw(expected.data(), 320, 240, camproto::kFourccYV12, 1, *counter & 0xFFFFFF);
  EXPECT_TRUE(frame == expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Formats, CaptureFormats,
                         ::testing::Values(FormatCase{"nv12", camproto::kFourccNV12, AllocatorKind::shared, true},
                                           FormatCase{"yuyv", camproto::kFourccYUYV, AllocatorKind::shared, true},
                                           FormatCase{"yv12 into heap samples", camproto::kFourccYV12,
                                                      AllocatorKind::heap, false}),
                         [](const auto& info) {
                           // gtest names allow only letters, digits and underscores. "yv12 into
                           // heap samples" becomes "yv12_into_heap_samples".
                           std::string n = info.param.name;
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(CaptureSource, ASecondGraphClaimsTheCameraOnceTheFirstHasStopped) {
  sim::CameraConfig config;
  config.fps = 200;
  serve(config);
  CaptureGraph& first = graph();
  ASSERT_EQ(first.load(), S_OK);
  ASSERT_EQ(first.connect(), S_OK);
  ASSERT_EQ(first.control->Run(), S_OK);
  ASSERT_TRUE(first.test_renderer->wait_received(2));
  CaptureGraph& second = graph();
  // A second graph can load and connect while the first streams. Only its Run is refused as busy.
  ASSERT_EQ(second.load(), S_OK) << "built while the first runs";
  ASSERT_EQ(second.connect(), S_OK);
  EXPECT_EQ(second.control->Run(), HRESULT_FROM_WIN32(ERROR_BUSY));
  ASSERT_EQ(first.control->Stop(), S_OK);
  const int first_frames = first.test_renderer->received();
  ASSERT_EQ(second.control->Run(), S_OK);
  ASSERT_TRUE(second.test_renderer->wait_received(3));
  second.control->Stop();
  // After Stop the first graph receives no more frames.
  EXPECT_EQ(first.test_renderer->received(), first_frames);
  const auto frames = second.frames();
  ASSERT_TRUE(frames.front().counter);
  // The refused Run started no stream, so the second graph's frames belong to stream 2, and the
  // server has counted 2 streams.
  EXPECT_EQ(*frames.front().counter >> 24, 2u) << "the second stream since the camera came up";
  EXPECT_EQ(camera_->state().streams, 2u);
}

class CaptureFaults : public CaptureSource, public ::testing::WithParamInterface<CameraFault> {};

TEST_P(CaptureFaults, StreamingEndsAsACameraError) {
  std::mutex mutex;
  std::string debug;
  // The sink may be called from streaming threads, so appends go under a lock.
  kernel::set_debug_sink([&](std::string_view text) {
    std::lock_guard lock(mutex);
    debug += text;
  });
  {
    ScriptedCamera camera(entry(), GetParam());
    for (AllocatorKind kind : {AllocatorKind::heap, AllocatorKind::shared}) {
      CaptureGraph& g = graph(kind);
      // Each fault is tried with heap samples and then with shared ones. The source must post
      // EC_ERRORABORT within 10 s and deliver at most one frame.
      ASSERT_EQ(g.load(64, 48), S_OK);
      ASSERT_EQ(g.connect(), S_OK);
      ASSERT_EQ(g.control->Run(), S_OK);
      LONG code = 0;
      LONG_PTR p1 = 0, p2 = 0;
      ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 10000), S_OK);
      EXPECT_EQ(code, EC_ERRORABORT);
      EXPECT_TRUE(g.stats().camera_fault);
      EXPECT_LE(g.stats().frames_delivered, 1u);
      EXPECT_EQ(g.control->Stop(), S_OK);
      // Graphs are released before the next kind and before the scripted camera ends at the close
      // of the block.
      graphs_.clear();
    }
  }
  // The sink holds references to locals, so it is removed before they go out of scope.
  kernel::set_debug_sink(nullptr);
  EXPECT_NE(debug.find("Video capture source: camera error"), std::string::npos) << debug;
}

INSTANTIATE_TEST_SUITE_P(Faults, CaptureFaults,
                         ::testing::Values(CameraFault::index_not_queued, CameraFault::bytes_beyond_buffer,
                                           CameraFault::closes_mid_stream, CameraFault::unknown_message,
                                           CameraFault::short_message, CameraFault::index_twice_in_a_call));

TEST_F(CaptureSource, StopEndsWithinTheDeadlineWhenTheCameraSendsFramesInsteadOfAnswering) {
  testing_support::ScaleSetting scale("0.02");  // the 5 s deadline is 100 ms
  auto camera = std::make_unique<ScriptedCamera>(entry(), CameraFault::floods_at_stream_off);
  CaptureGraph& g = graph();
  ASSERT_EQ(g.load(64, 48), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.test_renderer->wait_received(1));
  // The watchdog covers only Stop, the call that could wait without end.
  CameraWatchdog watchdog(camera, std::chrono::seconds(30));
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_TRUE(watchdog.finish()) << "Stop waited for an answer while FRAMEs came";
}

TEST_F(CaptureSource, ACameraThatStopsTakingRequestsEndsTheStreamAsACameraError) {
  testing_support::ScaleSetting scale("0.02");  // the 5 s deadline is 100 ms
  testing_support::DebugCapture debug;
  // The camera stops reading requests. The streaming thread's send must give up at its deadline,
  // 100 ms at this scale, and report a camera error.
  auto camera = std::make_unique<ScriptedCamera>(entry(), CameraFault::stops_reading);
  CaptureGraph& g = graph(AllocatorKind::heap);
  ASSERT_EQ(g.load(64, 48), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  {
    CameraWatchdog watchdog(camera, std::chrono::seconds(30));
    // The event wait has no timeout. If the watchdog ends the camera, the test fails instead of
    // hanging.
    ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, static_cast<LONG>(INFINITE)), S_OK);
    EXPECT_TRUE(watchdog.finish()) << "the streaming thread waits to send without end";
  }
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_TRUE(g.stats().camera_fault);
  EXPECT_EQ(g.control->Stop(), S_OK);
  // The reason is written exactly once, with its line ending.
  EXPECT_EQ(debug.count("Video capture source: camera error, streaming ends: the camera stopped taking requests\r\n"),
            1u)
      << debug.text();
}

TEST_F(CaptureSource, StopEndsAStreamWhoseFramesAllComeDuringCalls) {
  // Frames arrive only while the camera is answering calls. Stop must still be noticed and end the
  // stream without a fault.
  auto camera = std::make_unique<ScriptedCamera>(entry(), CameraFault::frames_inside_calls);
  CaptureGraph& g = graph(AllocatorKind::heap);
  ASSERT_EQ(g.load(64, 48), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  // Every frame is taken from those kept during the call before it.
  ASSERT_TRUE(g.test_renderer->wait_received(20));
  CameraWatchdog watchdog(camera, std::chrono::seconds(30));
  EXPECT_EQ(g.control->Stop(), S_OK);
  EXPECT_TRUE(watchdog.finish()) << "the streaming thread never looked at the stop";
  EXPECT_FALSE(g.stats().camera_fault);
}

TEST_F(CaptureSource, DescriptorsThatComeWithRepliesAndFramesAreClosed) {
  // The camera sends a descriptor with every reply and frame. Three rounds, heap then shared then
  // heap, must leave the count of open descriptors where it started.
  ScriptedCamera camera(entry(), CameraFault::descriptor_with_all);
  const size_t before = open_descriptors();
  for (AllocatorKind kind : {AllocatorKind::heap, AllocatorKind::shared, AllocatorKind::heap}) {
    CaptureGraph& g = graph(kind);
    ASSERT_EQ(g.load(64, 48), S_OK);
    ASSERT_EQ(g.connect(), S_OK);
    ASSERT_EQ(g.control->Run(), S_OK);
    ASSERT_TRUE(g.test_renderer->wait_received(2));
    EXPECT_EQ(g.control->Stop(), S_OK);
    EXPECT_FALSE(g.stats().camera_fault);
    graphs_.clear();
  }
  // The camera closes its end when it sees the close.
  EXPECT_TRUE(testing_support::wait_until([&] { return open_descriptors() == before; }))
      << open_descriptors() << " descriptors open, " << before << " before";
}

// Memory from the unsealed allocator is not lent to the camera. Every frame is copied into it
// instead.
TEST_F(CaptureSource, UnsealedMemoryIsNotLentButCopiedInto) {
  sim::CameraConfig config;
  config.fps = 200;
  serve(config);
  CaptureGraph& g = graph(AllocatorKind::unsealed);
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.test_renderer->wait_received(3));
  g.control->Stop();
  const CaptureStats s = g.stats();
  EXPECT_FALSE(s.zero_copy) << "the camera could shrink memory that is not sealed";
  EXPECT_FALSE(s.camera_fault);
  EXPECT_EQ(s.frames_copied, s.frames_delivered);
  for (const auto& f : g.frames()) EXPECT_TRUE(f.counter);
}

// fault is empty for the busy case. line is the single debug line that Run must write.
struct StartFailure {
  const char* what;
  std::optional<CameraFault> fault;  // none: the simulated camera, claimed by another graph
  DWORD error;
  const char* line;
};

class CaptureStartFailures : public CaptureSource, public ::testing::WithParamInterface<StartFailure> {};

TEST_P(CaptureStartFailures, WriteOneDebugLineThatSaysWhatFailed) {
  const StartFailure& c = GetParam();
  testing_support::ScaleSetting scale("0.02");
  std::unique_ptr<ScriptedCamera> scripted;
  CaptureGraph* holder = nullptr;
  // Either a scripted camera plays the fault, or a real server is claimed by a holder graph that
  // keeps running.
  if (c.fault) {
    scripted = std::make_unique<ScriptedCamera>(entry(), *c.fault);
  } else {
    serve({});
    holder = &graph();
    ASSERT_EQ(holder->load(), S_OK);
    ASSERT_EQ(holder->connect(), S_OK);
    ASSERT_EQ(holder->control->Run(), S_OK);
  }
  CaptureGraph& g = graph();
  // Scripted cameras are loaded at 64×48. The busy case uses the server's default 640×480.
  ASSERT_EQ(g.load(c.fault ? 64 : 640, c.fault ? 48 : 480), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  std::vector<std::string> writes;
  {
    // Debug output is captured only around the refused Run, so only the lines it writes are
    // counted.
    testing_support::DebugCapture debug;
    EXPECT_EQ(g.control->Run(), HRESULT_FROM_WIN32(c.error));
    writes = debug.writes();
  }
  ASSERT_EQ(writes.size(), 1u) << c.what;
  EXPECT_EQ(writes[0], c.line);
  // A refused start delivers no frames.
  EXPECT_EQ(g.test_renderer->received(), 0);
  // The holder is stopped so that it releases the camera before teardown.
  if (holder) holder->control->Stop();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureStartFailures,
    ::testing::Values(
        StartFailure{"busy", std::nullopt, ERROR_BUSY,
                     "Video capture source: camera start failed, claiming the camera: the camera is busy (170)\r\n"},
        StartFailure{"no_reply", CameraFault::silent_at_set_format, ERROR_TIMEOUT,
                     "Video capture source: camera start failed, claiming the camera: the camera did not answer (1460)\r\n"},
        StartFailure{"format_refused", CameraFault::refuses_the_format, ERROR_NOT_SUPPORTED,
                     "Video capture source: camera start failed, claiming the camera: the format is refused (50)\r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(CaptureSource, SwappingTheCameraMidStreamEndsTheStream) {
  sim::CameraConfig config;
  config.fps = 200;
  serve(config);
  CaptureGraph& g = graph();
  ASSERT_EQ(g.load(), S_OK);
  ASSERT_EQ(g.connect(), S_OK);
  ASSERT_EQ(g.control->Run(), S_OK);
  ASSERT_TRUE(g.test_renderer->wait_received(2));
  // Ending the server mid-stream must end streaming as EC_ERRORABORT within 10 s, and Stop must
  // still succeed afterwards.
  camera_.reset();
  LONG code = 0;
  LONG_PTR p1 = 0, p2 = 0;
  ASSERT_EQ(g.events->GetEvent(&code, &p1, &p2, 10000), S_OK);
  EXPECT_EQ(code, EC_ERRORABORT);
  EXPECT_EQ(g.control->Stop(), S_OK);
}

}  // namespace
