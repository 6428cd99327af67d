// The results of the waveform calls, one table of cases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "audio_calls.h"
#include "card_root.h"
#include "kernel/clock.h"
#include "kernel/debug.h"

namespace {

using testing_support::CardRoot;
using testing_support::Event;
using testing_support::pcm_format;

// How each case spoils the card root before the open; simulated leaves it as written.
enum class Card { simulated, none, group_writable, no_microphone };
enum class Direction { out, in };

struct OpenCase {
  const char* name;
  Direction direction;
  Card card;
  UINT device;
  WAVEFORMATEX format;
  DWORD flags;
  bool event;  // a real event as callback; false passes a handle that is not one
  MMRESULT expected;
};

// Returns a changed copy of `f`; the case table passes lambdas without captures, which convert to
// the function pointer.
WAVEFORMATEX with(WAVEFORMATEX f, void (*change)(WAVEFORMATEX&)) {
  change(f);
  return f;
}

// Mono 16-bit at 11025 Hz, so block align 2 and 22050 bytes per second.
const WAVEFORMATEX kMono = pcm_format(1, 11025, 16);

class OpenResult : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenResult, Open) {
  const OpenCase& c = GetParam();
  CardRoot card;
  // Removing dev/audio.conf makes a root without a sound card.
  if (c.card == Card::none) std::filesystem::remove(card.path() / "dev" / "audio.conf");
  // Mode 0620 lets the group write the card file.
  if (c.card == Card::group_writable) chmod((card.path() / "dev" / "audio.conf").c_str(), 0620);
  // Only the internal microphone's input file is removed; the card file stays.
  if (c.card == Card::no_microphone) std::filesystem::remove(card.audio("internal-mic.raw"));
  Event done;
  // A real handle that is not an event, used by the notAnEvent case as the callback.
  HANDLE not_an_event = CreateFile(L"\\dev_probe.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  // With CALLBACK_EVENT the callback argument carries the event handle itself.
  const DWORD_PTR callback = c.event ? done.callback() : reinterpret_cast<DWORD_PTR>(not_an_event);
  MMRESULT result;
  if (c.direction == Direction::out) {
    HWAVEOUT out = nullptr;
    result = waveOutOpen(&out, c.device, &c.format, callback, 0, c.flags);
    // Closed only on success, so a refused open leaves nothing to clean up.
    if (result == MMSYSERR_NOERROR) waveOutClose(out);
  } else {
    HWAVEIN in = nullptr;
    result = waveInOpen(&in, c.device, &c.format, callback, 0, c.flags);
    if (result == MMSYSERR_NOERROR) waveInClose(in);
  }
  CloseHandle(not_an_event);
  EXPECT_EQ(result, c.expected);
}

// Device 0 and WAVE_MAPPER open the one simulated device and device 1 does not exist; byteRate is
// off by one from 22050 and blockAlign doubles the expected 2; any callback flag other than
// CALLBACK_EVENT, including none, is refused as a flag.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenResult,
    ::testing::Values(
        OpenCase{"mapper", Direction::out, Card::simulated, WAVE_MAPPER, kMono, CALLBACK_EVENT, true, MMSYSERR_NOERROR},
        OpenCase{"deviceZeroIn", Direction::in, Card::simulated, 0, kMono, CALLBACK_EVENT, true, MMSYSERR_NOERROR},
        OpenCase{"deviceOne", Direction::out, Card::simulated, 1, kMono, CALLBACK_EVENT, true, MMSYSERR_BADDEVICEID},
        OpenCase{"noCard", Direction::out, Card::none, 0, kMono, CALLBACK_EVENT, true, MMSYSERR_NODRIVER},
        OpenCase{"noCardIn", Direction::in, Card::none, 0, kMono, CALLBACK_EVENT, true, MMSYSERR_NODRIVER},
        OpenCase{"groupWritableCard", Direction::out, Card::group_writable, 0, kMono, CALLBACK_EVENT, true,
                 MMSYSERR_NODRIVER},
        OpenCase{"missingMicrophone", Direction::in, Card::no_microphone, 0, kMono, CALLBACK_EVENT, true,
                 MMSYSERR_NODRIVER},
        OpenCase{"threeChannels", Direction::out, Card::simulated, 0, pcm_format(3, 11025, 16), CALLBACK_EVENT, true,
                 WAVERR_BADFORMAT},
        OpenCase{"bits24", Direction::out, Card::simulated, 0, pcm_format(1, 11025, 24), CALLBACK_EVENT, true,
                 WAVERR_BADFORMAT},
        OpenCase{"blockAlign", Direction::in, Card::simulated, 0,
                 with(kMono, [](WAVEFORMATEX& f) { f.nBlockAlign = 4; }), CALLBACK_EVENT, true, WAVERR_BADFORMAT},
        OpenCase{"byteRate", Direction::out, Card::simulated, 0,
                 with(kMono, [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 22051; }), CALLBACK_EVENT, true,
                 WAVERR_BADFORMAT},
        OpenCase{"byteRateZero", Direction::out, Card::simulated, 0,
                 with(kMono, [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 0; }), CALLBACK_EVENT, true,
                 WAVERR_BADFORMAT},
        OpenCase{"notPcm", Direction::out, Card::simulated, 0,
                 with(kMono, [](WAVEFORMATEX& f) { f.wFormatTag = 3; }), CALLBACK_EVENT, true, WAVERR_BADFORMAT},
        OpenCase{"callbackFunction", Direction::out, Card::simulated, 0, kMono, 0x00030000u, true,
                 MMSYSERR_INVALFLAG},
        OpenCase{"callbackNull", Direction::in, Card::simulated, 0, kMono, 0, true, MMSYSERR_INVALFLAG},
        OpenCase{"notAnEvent", Direction::out, Card::simulated, 0, kMono, CALLBACK_EVENT, false,
                 MMSYSERR_INVALPARAM}),
    [](const auto& info) { return std::string(info.param.name); });

// The calls after open, on one stream each.
struct HeaderCase {
  const char* name;
  // Runs one call, or a short sequence of calls, on an open output stream and its header, and
  // returns the result that the case checks.
  MMRESULT (*call)(HWAVEOUT out, WAVEHDR& header);
  MMRESULT expected;
};

MMRESULT write_unprepared(HWAVEOUT out, WAVEHDR& h) { return waveOutWrite(out, &h, sizeof h); }
// A header size one byte short of the structure.
MMRESULT prepare_short(HWAVEOUT out, WAVEHDR& h) { return waveOutPrepareHeader(out, &h, sizeof h - 1); }
MMRESULT prepare_null(HWAVEOUT out, WAVEHDR&) { return waveOutPrepareHeader(out, nullptr, sizeof(WAVEHDR)); }
MMRESULT write_short(HWAVEOUT out, WAVEHDR& h) {
  waveOutPrepareHeader(out, &h, sizeof h);
  // Passes a size smaller than the header, but still positive: 8 bytes short, or 16 when the
  // header is under 32 bytes.
  return waveOutWrite(out, &h, 32 > sizeof h ? 16 : sizeof h - 8);
}
// The 10-second buffer is still queued when unprepare is tried; the reset afterwards returns it,
// so the shared cleanup can unprepare it.
MMRESULT unprepare_queued(HWAVEOUT out, WAVEHDR& h) {
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  const MMRESULT r = waveOutUnprepareHeader(out, &h, sizeof h);
  waveOutReset(out);
  return r;
}
MMRESULT close_queued(HWAVEOUT out, WAVEHDR& h) {
  waveOutPrepareHeader(out, &h, sizeof h);
  waveOutWrite(out, &h, sizeof h);
  // A refused close leaves the handle open, so the reset that follows still stops the queued
  // buffer.
  const MMRESULT r = waveOutClose(out);
  waveOutReset(out);
  return r;
}
MMRESULT reset_idle(HWAVEOUT out, WAVEHDR&) { return waveOutReset(out); }
// An output handle passed to an input call is refused, so the two kinds of handle are told apart.
MMRESULT in_call_on_out(HWAVEOUT out, WAVEHDR&) { return waveInStart(reinterpret_cast<HWAVEIN>(out)); }

class HeaderResult : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderResult, Call) {
  CardRoot card;
  Event done;
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &kMono, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  // 220500 bytes at 22050 bytes per second is 10 s, long enough to remain queued for the whole
  // case.
  std::vector<uint8_t> bytes(22050 * 10);
  WAVEHDR header = testing_support::header_over(bytes);
  EXPECT_EQ(GetParam().call(out, header), GetParam().expected);
  // Cleanup order for every case: reset returns any queued buffer, unprepare then succeeds, and
  // close must succeed last.
  waveOutReset(out);
  waveOutUnprepareHeader(out, &header, sizeof header);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderResult,
    ::testing::Values(HeaderCase{"unpreparedWrite", write_unprepared, WAVERR_UNPREPARED},
                      HeaderCase{"shortHeaderSize", prepare_short, MMSYSERR_INVALPARAM},
                      HeaderCase{"nullHeader", prepare_null, MMSYSERR_INVALPARAM},
                      HeaderCase{"shortWriteSize", write_short, MMSYSERR_INVALPARAM},
                      HeaderCase{"unprepareQueued", unprepare_queued, WAVERR_STILLPLAYING},
                      HeaderCase{"closeQueued", close_queued, WAVERR_STILLPLAYING},
                      HeaderCase{"resetIdle", reset_idle, MMSYSERR_NOERROR},
                      HeaderCase{"inputCallOnOutput", in_call_on_out, MMSYSERR_INVALHANDLE}),
    [](const auto& info) { return std::string(info.param.name); });

// After close, each call on the old handles is refused, and so is an event handle cast to a stream
// handle.
TEST(StreamHandles, ClosedHandleIsRefusedEverywhere) {
  CardRoot card;
  Event done;
  HWAVEOUT out = nullptr;
  HWAVEIN in = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, &kMono, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInOpen(&in, 0, &kMono, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  ASSERT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
  ASSERT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  // The zeroed header is never prepared; the handle check is expected to come first.
  WAVEHDR header{};
  EXPECT_EQ(waveOutClose(out), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(out), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutWrite(out, &header, sizeof header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInClose(in), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInStart(in), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(waveOutReset(reinterpret_cast<HWAVEOUT>(done.get())), MMSYSERR_INVALHANDLE);
}

TEST(StreamFormat, PcmFormatIsReadAsSixteenBytes) {
  CardRoot card;
  Event done;
  // Exactly 16 bytes of heap: cbSize lies past the end and must not be read.
  auto bytes = std::make_unique<uint8_t[]>(16);
  const WAVEFORMATEX full = pcm_format(2, 44100, 16);
  // Copies only the fields before cbSize, so a read of cbSize would go past the 16-byte
  // allocation.
  std::memcpy(bytes.get(), &full, 16);
  const auto* format = reinterpret_cast<const WAVEFORMATEX*>(bytes.get());
  HWAVEOUT out = nullptr;
  ASSERT_EQ(waveOutOpen(&out, 0, format, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NOERROR);
  EXPECT_EQ(waveOutClose(out), MMSYSERR_NOERROR);
}

// Two refused opens: the first has no internal microphone, the second also has a card file that
// others may write.
TEST(StreamMessages, AlsaMessagesReachTheDebugChannel) {
  CardRoot card;
  std::filesystem::remove(card.audio("internal-mic.raw"));
  std::string captured;
  // Collects everything written to the debug channel until the sink is cleared.
  kernel::set_debug_sink([&](std::string_view text) { captured += text; });
  Event done;
  HWAVEIN in = nullptr;
  EXPECT_EQ(waveInOpen(&in, 0, &kMono, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NODRIVER);
  // The microphone stays missing, so the second open fails on both counts.
  chmod((card.path() / "dev" / "audio.conf").c_str(), 0602);
  EXPECT_EQ(waveInOpen(&in, 0, &kMono, done.callback(), 0, CALLBACK_EVENT), MMSYSERR_NODRIVER);
  kernel::set_debug_sink(nullptr);
  EXPECT_NE(captured.find("alsa: "), std::string::npos) << captured;
  EXPECT_NE(captured.find("internal-mic.raw"), std::string::npos) << captured;
  EXPECT_NE(captured.find("group or others may write it"), std::string::npos) << captured;
  // Every occurrence of the prefix must start the text or follow a newline.
  for (size_t at = 0; (at = captured.find("alsa: ", at)) != std::string::npos; ++at)
    EXPECT_TRUE(at == 0 || captured[at - 1] == '\n') << "each message on a line of its own";
}

}  // namespace
