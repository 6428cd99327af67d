// Playback on the simulated card: what lands in the sink files, the event, the
// pacing on the terminal clock, reset and the jack routing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_calls.h"
#include "card_root.h"
#include "kernel/clock.h"
#include "scale_setting.h"

namespace {

using testing_support::CardRoot;
using testing_support::Event;
using testing_support::pcm_format;

// One playback format together with a buffer length.
struct SinkCase {
  const char* name;
  WORD channels;
  DWORD rate;
  WORD bits;
  size_t bytes;  // may end in a partial frame, which is not played
};

// The fixture is parameterised by SinkCase, so each format row becomes its own named test.
class SinkTest : public testing_support::ScaledClockTest, public ::testing::WithParamInterface<SinkCase> {};

// Plays a patterned buffer, then reads speaker.wav back. The header must match the format field
// for field, and the data must match the buffer's whole frames.
TEST_P(SinkTest, BufferLandsByteForByteWithItsFormat) {
  use_scale("0.05");
  CardRoot card;
  const SinkCase& c = GetParam();
  const WAVEFORMATEX format = pcm_format(c.channels, c.rate, c.bits);
  std::vector<uint8_t> bytes = testing_support::pattern_bytes(c.bytes);
  ASSERT_EQ(testing_support::play_buffer(format, bytes), MMSYSERR_NOERROR);
  auto sink = testing_support::read_sink(card.audio("speaker.wav"));
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->format_tag, WAVE_FORMAT_PCM);
  EXPECT_EQ(sink->channels, c.channels);
  EXPECT_EQ(sink->rate, c.rate);
  EXPECT_EQ(sink->bits, c.bits);
  EXPECT_EQ(sink->block_align, format.nBlockAlign);
  EXPECT_EQ(sink->byte_rate, format.nAvgBytesPerSec);
  // For stereo44100 the length is 88203 bytes. With nBlockAlign 4 this gives 88203 / 4 * 4 = 88200
  // bytes expected in the sink.
  const size_t whole = c.bytes / format.nBlockAlign * format.nBlockAlign;
  EXPECT_EQ(sink->data, std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(whole)));
}

// Rows where the trailing bytes are cut: mono11025 ends with 22051 bytes, one byte past a frame.
// stereo8bit gives 8823 rounded down to 8822. mono8bit has a 1-byte frame, so all 12345 bytes
// land. The last lambda uses each row's name as its test name.
INSTANTIATE_TEST_SUITE_P(
    Formats, SinkTest,
    ::testing::Values(SinkCase{"stereo44100", 2, 44100, 16, 44100 * 4 / 2 + 3},
                      SinkCase{"mono11025", 1, 11025, 16, 22050 + 1},
                      SinkCase{"mono8bit", 1, 8000, 8, 12345},
                      SinkCase{"stereo8bit", 2, 22050, 8, 4411 * 2 + 1},
                      SinkCase{"shorterThanAPeriod", 2, 44100, 16, 400}),
    [](const auto& info) { return std::string(info.param.name); });

using ScaledClock = testing_support::ScaledClockTest;
using Pacing = ScaledClock;

// The event is auto-reset: two headers done before the test looks would read as
// one signal. The second header goes out once the first is seen done, and the
// first lasts a second, so that it is still queued when looked at.
TEST_F(Pacing, EventOnlyWhenAHeaderIsDoneAndOncePerHeader) {
  CardRoot card;
  const WAVEFORMATEX format = pcm_format(1, 11025, 16);
  Event done;
  HWAVEOUT out = nullptr;
  // Device 0 with CALLBACK_EVENT, so the done event is the only sign that a header has finished.
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "open must not signal";
  // a is 22050 bytes, one second at 1 channel, 16 bits, 11025 Hz. b is 4410 bytes, a fifth of a
  // second. Both are zero-filled.
  std::vector<uint8_t> a(11025 * 2), b(2205 * 2);
  WAVEHDR ha{}, hb{};
  // The comma operator sets both the pointer and the length in one statement.
  ha.lpData = reinterpret_cast<LPSTR>(a.data()), ha.dwBufferLength = static_cast<DWORD>(a.size());
  hb.lpData = reinterpret_cast<LPSTR>(b.data()), hb.dwBufferLength = static_cast<DWORD>(b.size());
  ASSERT_EQ(waveOutPrepareHeader(out, &ha, sizeof ha), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutPrepareHeader(out, &hb, sizeof hb), MMSYSERR_NOERROR);
  // Right after prepare, PREPARED is the only flag set.
  EXPECT_EQ(ha.dwFlags, WHDR_PREPARED);
  ASSERT_EQ(waveOutWrite(out, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_TRUE(ha.dwFlags & WHDR_INQUEUE);
  ASSERT_EQ(WaitForSingleObject(done.get(), 20000), WAIT_OBJECT_0);
  // A done header has DONE set and INQUEUE cleared.
  EXPECT_EQ(ha.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "one signal per header";
  // hb is written only after ha has been seen done, so each completion gets a signal of its own.
  ASSERT_EQ(waveOutWrite(out, &hb, sizeof hb), MMSYSERR_NOERROR);
  ASSERT_EQ(WaitForSingleObject(done.get(), 20000), WAIT_OBJECT_0);
  EXPECT_EQ(hb.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "one signal per header";
  EXPECT_EQ(waveOutUnprepareHeader(out, &ha, sizeof ha), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutUnprepareHeader(out, &hb, sizeof hb), MMSYSERR_NOERROR);
  // Unprepare must clear PREPARED from the header.
  EXPECT_EQ(ha.dwFlags & WHDR_PREPARED, 0u);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "close must not signal";
}

// The parameter is the string handed to use_scale.
class PacingAt : public ScaledClock, public ::testing::WithParamInterface<const char*> {};

// A 3000 ms header is never done before 3000 ms of terminal time.
TEST_P(PacingAt, ThreeSecondHeaderIsNeverDoneEarly) {
  use_scale(GetParam());
  CardRoot card;
  const WAVEFORMATEX format = pcm_format(1, 11025, 16);
  // 66150 bytes at 22050 bytes per second is 3 seconds.
  std::vector<uint8_t> bytes(66150);
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WAVEHDR header = testing_support::header_over(bytes);
  ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  // The unsigned subtraction below stays right even if the tick count wraps between the two reads.
  const DWORD begin = GetTickCount();
  ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(WaitForSingleObject(done.get(), 60000), WAIT_OBJECT_0);
  // Whatever scale GetParam chose, the ticks that pass must reach at least 3000 before the event
  // fires.
  EXPECT_GE(GetTickCount() - begin, 3000u);
  waveOutUnprepareHeader(out, &header, sizeof header);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// "1" is named one. "0.1" starts with '0', so it is named tenth.
INSTANTIATE_TEST_SUITE_P(Scales, PacingAt, ::testing::Values("1", "0.1"),
                         [](const auto& info) { return std::string(info.param[0] == '1' ? "one" : "tenth"); });

TEST_F(Pacing, ResetHalfwayEndsTheHeaderAndSignals) {
  use_scale("0.2");
  CardRoot card;
  const WAVEFORMATEX format = pcm_format(2, 44100, 16);
  // 352800 bytes at 176400 bytes per second is two seconds.
  std::vector<uint8_t> bytes(176400 * 2);  // 2000 ms
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  WAVEHDR header = testing_support::header_over(bytes);
  ASSERT_EQ(waveOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_NOERROR);
  // At 1000 ms the header must still be queued, so there is a stream for the reset below to cut
  // off.
  EXPECT_EQ(WaitForSingleObject(done.get(), 1000), WAIT_TIMEOUT);
  EXPECT_EQ(waveOutClose(out), WAVERR_STILLPLAYING) << "close while queued leaves the device open";
  // Unprepare is refused in the same way while the header is queued.
  EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), WAVERR_STILLPLAYING);
  // Reset must mark the header DONE, clear INQUEUE and signal the event, all before it returns.
  // The checks below poll with a zero wait.
  EXPECT_EQ(waveOutReset(out), MMSYSERR_NOERROR);
  EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
  EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(waveOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  auto sink = testing_support::read_sink(card.audio("speaker.wav"));
  ASSERT_TRUE(sink);
  EXPECT_LT(sink->data.size(), bytes.size()) << "a reset stream stops playing";
  // The sink ends on a whole frame: 4 bytes for 2 channels of 16 bits.
  EXPECT_EQ(sink->data.size() % 4, 0u);
}

// The first play goes to speaker.wav, the second to earjack.wav while the jack is plugged, and the
// third to speaker.wav.0001 once it is unplugged. That leaves the first speaker file untouched.
TEST_F(Pacing, JackPluggedBetweenTwoOpensRoutesTheSecond) {
  use_scale("0.05");
  CardRoot card;
  const WAVEFORMATEX format = pcm_format(2, 44100, 16);
  std::vector<uint8_t> first = testing_support::pattern_bytes(4000, 1);
  std::vector<uint8_t> second = testing_support::pattern_bytes(4000, 2);
  ASSERT_EQ(testing_support::play_buffer(format, first), MMSYSERR_NOERROR);
  // plug({}) below brings back the state with nothing plugged.
  card.plug({.earjack = true});
  ASSERT_EQ(testing_support::play_buffer(format, second), MMSYSERR_NOERROR);
  card.plug({});
  ASSERT_EQ(testing_support::play_buffer(format, first), MMSYSERR_NOERROR);
  auto speaker = testing_support::read_sink(card.audio("speaker.wav"));
  auto earjack = testing_support::read_sink(card.audio("earjack.wav"));
  auto speaker_again = testing_support::read_sink(card.audio("speaker.wav.0001"));
  ASSERT_TRUE(speaker && earjack && speaker_again);
  EXPECT_EQ(speaker->data, first);
  EXPECT_EQ(earjack->data, second);
  EXPECT_EQ(speaker_again->data, first);
}

}  // namespace

namespace {

// A root whose path holds the characters the card file must escape.
TEST(OddRoot, CardOfARootWithQuotesBackslashPercentAndHangul) {
  // The scale setting is a local, so it is held for the whole of this plain TEST.
  testing_support::ScaleSetting scale("0.05");
  // The root path holds a double quote, a backslash, a percent sign, a space and Hangul.
  testing_support::CardRoot card({}, "a\"b\\c%d 소리");
  std::vector<uint8_t> bytes = testing_support::pattern_bytes(8000);
  // 8000 bytes is exactly 2000 frames of 4 bytes, so the sink must hold every byte.
  EXPECT_EQ(testing_support::play_buffer(testing_support::pcm_format(2, 44100, 16), bytes), MMSYSERR_NOERROR);
  auto sink = testing_support::read_sink(card.audio("speaker.wav"));
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->data, bytes);
}

}  // namespace
