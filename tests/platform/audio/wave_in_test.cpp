// Recording on the simulated card: the microphone file's bytes, silence after its
// end, the record the card keeps, reset halfway.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_calls.h"
#include "card_root.h"
#include "kernel/clock.h"

namespace {

using testing_support::CardRoot;
using testing_support::Event;
using testing_support::pcm_format;

// Every test here starts with use_scale("0.05") and then calls record, which runs the whole
// sequence on one header: open, prepare, add, start, wait, unprepare, close.
class Recording : public testing_support::ScaledClockTest {
 protected:
  void SetUp() override { use_scale("0.05"); }

  // Records one buffer of `bytes` bytes; fills `header` and returns the data.
  std::vector<uint8_t> record(const WAVEFORMATEX& format, size_t bytes, WAVEHDR& header,
                              bool reset_halfway = false) {
    // The buffer starts as 0x5A. Any byte the card leaves unwritten keeps that value, so it cannot
    // pass for the 0x00 or 0x80 silence that the first test checks.
    std::vector<uint8_t> data(bytes, 0x5A);
    Event done;
    HWAVEIN in = nullptr;
    EXPECT_EQ(waveInOpen(&in, WAVE_MAPPER, &format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
    // If the open failed, the EXPECT above has already recorded it. There is no device to drive,
    // so an empty result is returned.
    if (!in) return {};
    // A zero timeout only polls the event, so this checks that open alone left it unsignalled.
    EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "open must not signal";
    // The caller's header is wiped first, so flags from an earlier use cannot leak into the DONE
    // and INQUEUE checks below.
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(data.data());
    header.dwBufferLength = static_cast<DWORD>(data.size());
    EXPECT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
    if (reset_halfway) {
      // Half the buffer's playing time in milliseconds. For 176400 bytes at 176400 bytes per
      // second this is 176400 * 1000 / 176400 / 2 = 500. The 64-bit product keeps bytes * 1000
      // from wrapping.
      const DWORD half_ms = static_cast<DWORD>(uint64_t{bytes} * 1000 / format.nAvgBytesPerSec / 2);
      EXPECT_EQ(WaitForSingleObject(done.get(), half_ms), WAIT_TIMEOUT);
      // Close must refuse while the header is still queued and leave the device open, so that the
      // reset below still has a handle.
      EXPECT_EQ(waveInClose(in), WAVERR_STILLPLAYING);
      EXPECT_EQ(waveInReset(in), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(WaitForSingleObject(done.get(), 20000), WAIT_OBJECT_0);
    // The event is polled again right after it fired, to check that one header gave exactly one
    // signal.
    EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "one signal per header";
    EXPECT_EQ(header.dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveInUnprepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(WaitForSingleObject(done.get(), 0), WAIT_TIMEOUT) << "close must not signal";
    // Only the bytes counted in dwBytesRecorded are returned; the 0x5A tail is dropped.
    data.resize(header.dwBytesRecorded);
    return data;
  }
};

TEST_F(Recording, TakesTheMicrophoneBytesThenSilence) {
  struct Case {
    WORD channels, bits;
    DWORD rate;
    uint8_t silence;
  };
  // 8-bit PCM is unsigned, so its silence is 0x80 rather than 0x00.
  for (const Case& c : {Case{1, 16, 11025, 0x00}, Case{2, 16, 44100, 0x00}, Case{1, 8, 8000, 0x80}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.bits << " bits");
    CardRoot card;
    const WAVEFORMATEX format = pcm_format(c.channels, c.rate, c.bits);
    // A quarter second plus eight frames of microphone data, always shorter than the half-second
    // buffer. For 1 channel, 16 bits at 11025 this is 22050 / 4 + 8 * 2 = 5528 bytes.
    const std::vector<uint8_t> mic = testing_support::pattern_bytes(format.nAvgBytesPerSec / 4 + 8u * format.nBlockAlign);
    card.set_microphone(mic);
    const size_t length = format.nAvgBytesPerSec / 2 + 1;  // half a second and a partial frame
    WAVEHDR header{};
    std::vector<uint8_t> got = record(format, length, header);
    // The length is rounded down to nBlockAlign. With 2 channels at 44100, 88201 bytes become
    // 88200. With 1 channel, 16 bits at 11025, the length 11026 is already whole.
    ASSERT_EQ(got.size(), length / format.nBlockAlign * format.nBlockAlign) << "whole frames only";
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + static_cast<long>(mic.size())), mic);
    // Every byte past the end of the microphone file must be the format's silence.
    for (size_t i = mic.size(); i < got.size(); ++i) ASSERT_EQ(got[i], c.silence) << "byte " << i;
    // The card keeps a WAV of what was captured, and its header must carry the format that was
    // opened.
    auto kept = testing_support::read_sink(card.audio("internal-mic.capture.wav"));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->channels, c.channels);
    EXPECT_EQ(kept->rate, c.rate);
    EXPECT_EQ(kept->bits, c.bits);
  }
}

// Both microphones hold data, but with ext_mic plugged only the outer bytes may be recorded. 2000
// bytes is exactly 1000 frames, so all of outer fits.
TEST_F(Recording, ExternalMicrophoneWhilePlugged) {
  CardRoot card({.ext_mic = true});
  const std::vector<uint8_t> inner = testing_support::pattern_bytes(2000, 1);
  const std::vector<uint8_t> outer = testing_support::pattern_bytes(2000, 2);
  card.set_microphone(inner, false);
  card.set_microphone(outer, true);
  WAVEHDR header{};
  std::vector<uint8_t> got = record(pcm_format(1, 11025, 16), 2000, header);
  EXPECT_EQ(got, outer);
  EXPECT_TRUE(std::filesystem::exists(card.audio("external-mic.capture.wav")));
}

// One second of 2-channel 16-bit audio, reset after about 500 ms. The result must be non-empty,
// short of the full length, and a multiple of the 4-byte frame.
TEST_F(Recording, ResetHalfwayGivesWholeFramesSoFar) {
  CardRoot card;
  const WAVEFORMATEX format = pcm_format(2, 44100, 16);
  const size_t length = 176400;  // one second
  WAVEHDR header{};
  std::vector<uint8_t> got = record(format, length, header, true);
  EXPECT_GT(got.size(), 0u);
  EXPECT_LT(got.size(), length);
  EXPECT_EQ(got.size() % format.nBlockAlign, 0u);
}

}  // namespace
