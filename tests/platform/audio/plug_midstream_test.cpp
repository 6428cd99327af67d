// A jack plugged while a stream runs: the periods after the plug take the new
// route, those before it stay on the old one, and a change that leaves the
// stream's own route alone leaves the stream alone.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "audio/hooks.h"
#include "audio_calls.h"
#include "card_root.h"

namespace {

using testing_support::CardRoot;
using testing_support::Event;
using testing_support::pcm_format;

// Holds the stream of one direction once it has moved `at` frames, until released.
class HoldAt : public audio::CallHooks {
 public:
  // Installs itself as the audio call hooks for its whole lifetime and removes them on
  // destruction, so it must outlive the stream it holds.
  HoldAt(bool output, uint64_t at) : output_(output), at_(at) { audio::set_call_hooks(this); }
  ~HoldAt() override { audio::set_call_hooks(nullptr); }
  // Each hook answers only for the direction this holder was made for; the other direction is
  // never held.
  bool output_held(uint64_t moved) override { return output_ && held(moved); }
  bool input_held(uint64_t moved) override { return !output_ && held(moved); }

  // Until the stream is held: where, or 0 at the limit.
  uint64_t wait_held() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(30), [&] { return holding_; });
    return holding_ ? held_at_ : 0;
  }
  // Once released, `held` returns false, so the stream's next hook call lets it run on.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
  }

 private:
  // The first call at or past `at_` frames records where the hold began and wakes `wait_held`;
  // later calls keep returning true until release.
  bool held(uint64_t moved) {
    std::lock_guard lock(mutex_);
    if (released_ || moved < at_) return false;
    if (!holding_) {
      holding_ = true;
      held_at_ = moved;
      changed_.notify_all();
    }
    return true;
  }

  const bool output_;
  const uint64_t at_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  bool released_ = false;
  uint64_t held_at_ = 0;
};

struct PlugCase {
  const char* name;
  // Opening state of the card file, written before the stream is opened.
  sim::SoundCardState first;    // the card the stream opens on
  sim::SoundCardState plugged;  // the card written while the stream is held
  const char* before;           // the card's sink of the route it started on
  const char* after;            // of the route it moves to; null: it stays
};

void PrintTo(const PlugCase& c, std::ostream* out) { *out << c.name; }

// Both fixtures run the clock at scale 0.1 for the stream and the plug.
class PlugMidstream : public testing_support::ScaledClockTest, public ::testing::WithParamInterface<PlugCase> {
 protected:
  void SetUp() override { use_scale("0.1"); }
};
class PlugWhilePlaying : public PlugMidstream {};
class PlugWhileRecording : public PlugMidstream {};

// A copy of bytes from `from` up to, not including, `to`.
std::vector<uint8_t> part(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  return {bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to)};
}

TEST_P(PlugWhilePlaying, FromThePeriodAfterThePlugOnTheNewRoute) {
  const PlugCase& c = GetParam();
  CardRoot card(c.first);
  const WAVEFORMATEX format = pcm_format(2, 44100, 16);
  // 88200 bytes in 4-byte stereo frames is 22050 frames, 500 ms at 44100 Hz.
  std::vector<uint8_t> bytes = testing_support::pattern_bytes(88200, 5);  // 500 ms
  // Holds playback once 44100 / 8 = 5512 frames have moved.
  HoldAt hold(true, 44100 / 8);
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, WAVE_MAPPER, &format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WAVEHDR header = testing_support::header_over(bytes);
  ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
  // Frames moved at the hold times 4 bytes per frame: 5512 frames would give a split at byte
  // 22048.
  const size_t split = hold.wait_held() * format.nBlockAlign;
  ASSERT_GT(split, 0u) << "the stream was not held";
  // The card is rewritten while the stream is held and only then released, so the next period is
  // the first one to see the new card.
  card.plug(c.plugged);
  hold.release();
  ASSERT_EQ(WaitForSingleObject(done.get(), 30000), WAIT_OBJECT_0);
  EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);

  auto before = testing_support::read_sink(card.audio(c.before));
  ASSERT_TRUE(before);
  // The route it started on must have a single sink file, with no numbered second file.
  EXPECT_FALSE(std::filesystem::exists(card.audio(std::string(c.before) + ".0001"))) << "one file per route";
  // With no new route, the whole buffer must be in the first sink.
  if (!c.after) {
    EXPECT_TRUE(before->data == bytes) << "all of it on the route it started on: " << before->data.size();
    return;
  }
  auto after = testing_support::read_sink(card.audio(c.after));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rate, 44100u);
  // Everything played before the hold goes to the old sink, and nothing more.
  EXPECT_EQ(before->data.size(), split) << "what was played before the plug";
  EXPECT_TRUE(before->data == part(bytes, 0, split));
  EXPECT_EQ(after->data.size(), bytes.size() - split) << "the rest, from the period after the plug";
  EXPECT_TRUE(after->data == part(bytes, split, bytes.size()));
}

TEST_P(PlugWhileRecording, FromThePeriodAfterThePlugOnTheNewRoute) {
  const PlugCase& c = GetParam();
  CardRoot card(c.first);
  // Two different 11026-byte patterns, so the test can tell which microphone each part of the
  // recording came from.
  const std::vector<uint8_t> inner = testing_support::pattern_bytes(11026, 1);
  const std::vector<uint8_t> outer = testing_support::pattern_bytes(11026, 2);
  card.set_microphone(inner, false);
  card.set_microphone(outer, true);
  // The microphone that each card state routes to: the external one when ext_mic is set, the
  // internal one otherwise.
  const std::vector<uint8_t>& first = c.first.ext_mic ? outer : inner;
  const std::vector<uint8_t>& next = c.plugged.ext_mic ? outer : inner;
  const WAVEFORMATEX format = pcm_format(1, 11025, 16);
  // 11026 bytes of mono 16-bit is 5513 frames, about 500 ms at 11025 Hz; the 0x5A fill makes any
  // byte left unrecorded stand out.
  std::vector<uint8_t> got(11026, 0x5A);  // 500 ms
  // Holds recording once 11025 / 8 = 1378 frames have been captured, which puts the split at byte
  // 2756.
  HoldAt hold(false, 11025 / 8);
  Event done;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WAVEHDR header = testing_support::header_over(got);
  ASSERT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  const size_t split = hold.wait_held() * format.nBlockAlign;
  ASSERT_GT(split, 0u) << "the stream was not held";
  card.plug(c.plugged);
  hold.release();
  ASSERT_EQ(WaitForSingleObject(done.get(), 30000), WAIT_OBJECT_0);
  EXPECT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  // The buffer must be completely filled before the data comparisons below.
  ASSERT_EQ(header.dwBytesRecorded, got.size());

  auto before = testing_support::read_sink(card.audio(c.before));
  ASSERT_TRUE(before);
  EXPECT_FALSE(std::filesystem::exists(card.audio(std::string(c.before) + ".0001"))) << "one file per route";
  if (!c.after) {
    EXPECT_TRUE(got == first) << "the first microphone throughout";
    EXPECT_EQ(before->data.size(), got.size());
    return;
  }
  EXPECT_TRUE(part(got, 0, split) == part(first, 0, split)) << "the first microphone up to the plug";
  // The new microphone is read from its own start, not from the offset at which the split
  // happened.
  EXPECT_TRUE(part(got, split, got.size()) == part(next, 0, got.size() - split))
      << "the other microphone from the period after the plug, from its start";
  auto after = testing_support::read_sink(card.audio(c.after));
  ASSERT_TRUE(after);
  // Each route's capture sink holds exactly the part recorded on that route.
  EXPECT_EQ(before->data.size(), split) << "the card's record of each route";
  EXPECT_EQ(after->data.size(), got.size() - split);
}

INSTANTIATE_TEST_SUITE_P(
    Jacks, PlugWhilePlaying,
    ::testing::Values(PlugCase{"earjackPlugged", {}, {.earjack = true}, "speaker.wav", "earjack.wav"},
                      PlugCase{"earjackUnplugged", {.earjack = true}, {}, "earjack.wav", "speaker.wav"},
                      PlugCase{"microphonePlugged", {}, {.ext_mic = true}, "speaker.wav", nullptr},
                      PlugCase{"sameCardWrittenAgain", {}, {}, "speaker.wav", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Jacks, PlugWhileRecording,
    ::testing::Values(PlugCase{"microphonePlugged", {}, {.ext_mic = true}, "internal-mic.capture.wav",
                               "external-mic.capture.wav"},
                      PlugCase{"microphoneUnplugged", {.ext_mic = true}, {}, "external-mic.capture.wav",
                               "internal-mic.capture.wav"},
                      PlugCase{"earjackPlugged", {}, {.earjack = true}, "internal-mic.capture.wav", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
