// The WAV file functions on the simulated card: the files they write, the texts
// they trace while reading, recording and playing.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

#include "../platform/audio/audio_calls.h"
#include "../platform/audio/card_root.h"
#include "WaveFile.h"
#include "audio/hooks.h"
#include "debug_capture.h"
#include "kernel/hooks.h"

namespace {

using testing_support::CardRoot;
using testing_support::le16;
using testing_support::le32;

using Trace = testing_support::DebugCapture;

// One channel, 11025 samples a second, 16 bits a sample: 2 bytes a block and 22050 bytes a second,
// so 3000 ms is 66150 bytes and 500 ms is 11025.
const WAVEFORMATEX kMicFormat = testing_support::pcm_format(1, 11025, 16);

// RIFF files built chunk by chunk.
struct Chunk {
  // The four-character chunk id, written as is.
  std::string code;
  // The bytes after the size field; the size written is its length unless chunk_bytes is given
  // another.
  std::vector<uint8_t> body;
  bool pad = false;  // a pad byte after an odd body
};

// Little-endian, low byte first: 0x28 gives 28 00 00 00.
std::vector<uint8_t> le32_bytes(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

// Builds id, size, body and the optional pad. The pad is not counted in the size. An explicit size
// lets a case declare a length that disagrees with the body: "data" with 40 bytes gives 8 + 40 =
// 48 bytes and size 0x28.
std::vector<uint8_t> chunk_bytes(const Chunk& c, std::optional<uint32_t> size = std::nullopt) {
  std::vector<uint8_t> out(c.code.begin(), c.code.end());
  auto s = le32_bytes(size.value_or(static_cast<uint32_t>(c.body.size())));
  out.insert(out.end(), s.begin(), s.end());
  out.insert(out.end(), c.body.begin(), c.body.end());
  if (c.pad) out.push_back(0);
  return out;
}

// "RIFF", the size (the body's length, or as given), "WAVE", the chunks.
std::vector<uint8_t> riff(const std::vector<std::vector<uint8_t>>& chunks, std::optional<uint32_t> size = {}) {
  // The RIFF size therefore counts "WAVE" plus every chunk. A 24-byte fmt chunk and a 48-byte data
  // chunk give size 76 in an 84-byte file.
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
  return chunk_bytes({"RIFF", body}, size);
}

// The first size bytes of the struct as they lie in memory. 16 stops before cbSize, and 18
// includes it.
std::vector<uint8_t> format_body(const WAVEFORMATEX& f, size_t size = 16) {
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  return {p, p + size};
}

// Each test here runs with the clock scale "0.05". Files go to and come from the simulated card's
// folder, which the "\\name" paths passed to the wave functions resolve to.
class WaveFileTest : public testing_support::ScaledClockTest {
 protected:
  void SetUp() override { use_scale("0.05"); }
  // Binary mode, so the bytes land unchanged.
  void put(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(card_.path() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<uint8_t> file(const std::string& name) { return testing_support::file_bytes(card_.path() / name); }
  CardRoot card_;
};

TEST_F(WaveFileTest, ThreeSecondRecordingIsTheMicrophonesBytes) {
  // Exactly three seconds in kMicFormat, so capture fills the whole buffer.
  const std::vector<uint8_t> mic = testing_support::pattern_bytes(66150);
  card_.set_microphone(mic);
  Trace trace;
  ASSERT_EQ(RecordWaveFile(L"\\MICTest.wav", WAVE_MAPPER, &kMicFormat, 3000), MMSYSERR_NOERROR);
  EXPECT_TRUE(trace.contains("Recording  3000 ms to \"\\MICTest.wav\": M16 11025Hz (   66150 bytes)\r\n")) << trace.text();
  EXPECT_TRUE(trace.contains("Starting capture...\r\nCapture completed. Writing \\MICTest.wav\r\n")) << trace.text();
  const std::vector<uint8_t> bytes = file("MICTest.wav");
  // 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data header make 46, plus 66150
  // samples.
  ASSERT_EQ(bytes.size(), 66196u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
  // The RIFF size leaves out its own first 8 bytes: 66196 - 8.
  EXPECT_EQ(le32(&bytes[4]), 66188u);
  EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
  // The format chunk is written with 18 bytes, cbSize included, though kMicFormat carries no extra
  // bytes.
  EXPECT_EQ(le32(&bytes[16]), 18u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 38), format_body(kMicFormat, 18));
  EXPECT_EQ(std::string(bytes.begin() + 38, bytes.begin() + 42), "data");
  EXPECT_EQ(le32(&bytes[42]), 66150u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 46, bytes.end()), mic);
}

TEST_F(WaveFileTest, BufferLongerThanTheDurationTimesOutAndKeepsWhatItGot) {
  // 66150 bytes, six times the 11025 that 500 ms yields. The capture cannot fill it and must stop
  // on the timeout.
  std::vector<uint8_t> buffer(22050 * 3);  // three seconds for a 500 ms recording
  WAVEHDR header = testing_support::header_over(buffer);
  Trace trace;
  ASSERT_EQ(RecordWaveBuffer(&header, WAVE_MAPPER, &kMicFormat, 500), MMSYSERR_NOERROR);
  EXPECT_TRUE(trace.contains("Timeout waiting for capture to complete, writing partialy file.\r\n")) << trace.text();
  EXPECT_GT(header.dwBytesRecorded, 0u);
  EXPECT_LT(header.dwBytesRecorded, buffer.size());
  // WriteWaveFile answers 0 on success; the failing-write and missing-folder tests show 1 on
  // failure.
  ASSERT_EQ(WriteWaveFile(L"\\partial.wav", &kMicFormat, header.dwBytesRecorded, buffer.data()), 0u);
  const std::vector<uint8_t> bytes = file("partial.wav");
  // Same 46-byte layout as the three-second file, with only the data length changed.
  ASSERT_EQ(bytes.size(), header.dwBytesRecorded + 46u);
  EXPECT_EQ(le32(&bytes[42]), header.dwBytesRecorded);
  EXPECT_EQ(le32(&bytes[4]), header.dwBytesRecorded + 38u);
}

// cbSize 2 and two trailing bytes make a 20-byte format. File: 12 + 8 + 20 + 8 + 1000 = 1048, RIFF
// size 1040, and the data size moves to offset 44.
TEST_F(WaveFileTest, FormatWithExtraBytesIsWrittenWhole) {
  std::vector<uint8_t> format = format_body(kMicFormat, 18);
  format[16] = 2;  // cbSize
  format.push_back(0xAB), format.push_back(0xCD);
  const std::vector<uint8_t> data = testing_support::pattern_bytes(1000);
  ASSERT_EQ(WriteWaveFile(L"\\extra.wav", reinterpret_cast<const WAVEFORMATEX*>(format.data()), 1000, data.data()),
            0u);
  const std::vector<uint8_t> bytes = file("extra.wav");
  ASSERT_EQ(bytes.size(), 28u + 20u + 1000u);
  EXPECT_EQ(le32(&bytes[4]), 1000u + 40u);
  EXPECT_EQ(le32(&bytes[16]), 20u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 40), format);
  EXPECT_EQ(le32(&bytes[44]), 1000u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 48, bytes.end()), data);
}

// Written and read back: an odd chunk is followed by one zero byte that its size
// leaves out and the RIFF size counts; even chunks have none.
struct RoundTripCase {
  const char* name;
  // Format chunk lengths run from 18 (extra 0) to 23 (extra 5). An odd extra makes an odd chunk.
  WORD extra;  // cbSize: the format chunk is 18 + extra bytes
  DWORD data;
};

// Lets gtest show the case name instead of the struct's raw bytes.
void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.name; }

class WaveRoundTrip : public WaveFileTest, public ::testing::WithParamInterface<RoundTripCase> {};

// The expected file is assembled independently with riff and chunk_bytes. For oddBoth this is 8 +
// 23 + 1 for fmt and 8 + 7 + 1 for data, with RIFF size 52. ReadWaveFile hands back both buffers
// allocated with new[], and the caller frees them as BYTE arrays.
TEST_P(WaveRoundTrip, FileIsPaddedAndReadsBack) {
  const RoundTripCase& c = GetParam();
  std::vector<uint8_t> format = format_body(kMicFormat, 18);
  format[16] = static_cast<uint8_t>(c.extra);
  for (WORD i = 0; i < c.extra; ++i) format.push_back(static_cast<uint8_t>(0xA0 + i));
  const std::vector<uint8_t> data = testing_support::pattern_bytes(c.data, 5);
  ASSERT_EQ(WriteWaveFile(L"\\trip.wav", reinterpret_cast<const WAVEFORMATEX*>(format.data()), c.data, data.data()),
            0u);
  const bool odd_format = format.size() & 1, odd_data = c.data & 1;
  EXPECT_EQ(file("trip.wav"), riff({chunk_bytes({"fmt ", format, odd_format}), chunk_bytes({"data", data, odd_data})}));
  WAVEFORMATEX* read_format = nullptr;
  DWORD size = 0;
  BYTE* read_data = nullptr;
  // Captured so that a failed read shows the reader's texts.
  Trace trace;
  ASSERT_EQ(ReadWaveFile(L"\\trip.wav", &read_format, &size, &read_data), 0u) << trace.text();
  const auto* f = reinterpret_cast<const uint8_t*>(read_format);
  EXPECT_EQ(std::vector<uint8_t>(f, f + format.size()), format);
  EXPECT_EQ(std::vector<uint8_t>(read_data, read_data + size), data);
  delete[] read_data;
  delete[] reinterpret_cast<BYTE*>(read_format);
}

// Covers even and odd lengths of each chunk separately and together, plus a zero-length data chunk
// after an odd format chunk.
INSTANTIATE_TEST_SUITE_P(Sizes, WaveRoundTrip,
                         ::testing::Values(RoundTripCase{"evenBoth", 0, 66150}, RoundTripCase{"oddFormat", 1, 1000},
                                           RoundTripCase{"oddFormatNoData", 3, 0},
                                           RoundTripCase{"oddData", 0, 1001}, RoundTripCase{"oddBoth", 5, 7},
                                           RoundTripCase{"evenExtra", 2, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails the n-th WriteFile with a full disk.
class FailingWrite : public kernel::CallHooks {
 public:
  // Installed for the object's lifetime and removed by the destructor, so a scope bounds the
  // failure.
  explicit FailingWrite(int n) : fail_at_(n) { kernel::set_call_hooks(this); }
  ~FailingWrite() override { kernel::set_call_hooks(nullptr); }
  // Counts every WriteFile and answers ERROR_DISK_FULL on the fail_at_-th call only; the others
  // get 0.
  DWORD write_called(HANDLE, DWORD) override { return ++writes_ == fail_at_ ? ERROR_DISK_FULL : 0; }

 private:
  const int fail_at_;
  int writes_ = 0;
};

// WriteWaveFile issues five writes in order: RIFF header, fmt id and size, format, data id and
// size, samples. Failing the n-th leaves exactly the bytes of the earlier ones: 0, 12, 20, 38, 46.
TEST_F(WaveFileTest, EachFailedWriteStopsWithItsTextAndLeavesThePart) {
  struct Case {
    int write;
    const char* text;
    size_t left;  // bytes of the writes before it
  };
  const Case cases[] = {{1, "Error writing file header\r\n", 0},
                        {2, "Error writing wave header\r\n", 12},
                        {3, "Error writing wave format\r\n", 20},
                        {4, "Error writing PCM data header\r\n", 38},
                        {5, "Error writing PCM data\r\n", 46}};
  // 40 bytes is even, so no pad byte follows and there is no sixth write.
  const std::vector<uint8_t> data = testing_support::pattern_bytes(40, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Trace trace;
    {
      FailingWrite failing(c.write);
      EXPECT_EQ(WriteWaveFile(L"\\part.wav", &kMicFormat, 40, data.data()), 1u);
    }
    // The failure text must be the only output.
    EXPECT_EQ(trace.text(), c.text);
    ASSERT_TRUE(std::filesystem::exists(card_.path() / "part.wav"));
    EXPECT_EQ(std::filesystem::file_size(card_.path() / "part.wav"), c.left);
  }
}

struct ReadCase {
  const char* name;
  std::vector<uint8_t> bytes;
  DWORD result;
  std::string trace;
};

// 40 bytes, hence the data size 0x28 in kDataLine; kFmtLine's 0x10 matches the 16-byte format.
const std::vector<uint8_t> kData = testing_support::pattern_bytes(40, 3);
const std::string kFmtLine = "Chunk: \"fmt \" size=0x00000010\r\n";
const std::string kDataLine = "Chunk: \"data\" size=0x00000028\r\n";

// Each case pairs a file image with the exact result and trace expected. The six-byte LIST body is
// even, so it needs no pad.
std::vector<ReadCase> read_cases() {
  const auto fmt = chunk_bytes({"fmt ", format_body(kMicFormat)});
  const auto data = chunk_bytes({"data", kData});
  const auto list6 = chunk_bytes({"LIST", {'I', 'N', 'F', 'O', 'a', 'b'}});
  return {
      {"wellFormed", riff({fmt, data}), 0, kFmtLine + kDataLine},
      {"formatOf14Bytes", riff({chunk_bytes({"fmt ", format_body(kMicFormat, 14)}), data}), 1,
       "Chunk: \"fmt \" size=0x0000000e\r\nFormat record too small\r\n"},
      {"noDataChunk", riff({fmt, list6}), 1,
       kFmtLine + "Chunk: \"LIST\" size=0x00000006\r\nError reading chunk header\n"},
      {"countReachesZero", riff({fmt, list6}, 24 + 14), 1,
       kFmtLine + "Chunk: \"LIST\" size=0x00000006\r\nUnable to read chunk data\r\n"},
      {"notRiff", [] { auto b = riff({chunk_bytes({"fmt ", format_body(kMicFormat)})}); b[0] = 'X'; return b; }(),
       1, "Invalid wave file header\n"},
      {"notWave", [] { auto b = riff({chunk_bytes({"fmt ", format_body(kMicFormat)})}); b[11] = 'X'; return b; }(),
       1, "Invalid wave file header\n"},
      {"elevenBytes", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V'}, 1, "Error reading file header\n"},
      {"dataBeforeFormat", riff({data, fmt}), 1, kDataLine + kFmtLine + "Error reading chunk header\n"},
      // Mended: the pad byte after an odd chunk is skipped.
      {"oddChunkWithPad", riff({fmt, chunk_bytes({"LIST", {'I', 'N', 'F', 'O', 'x'}, true}), data}), 0,
       kFmtLine + "Chunk: \"LIST\" size=0x00000005\r\n" + kDataLine},
      // Mended: a skipped chunk larger than the count ends the search.
      {"chunkPastTheCount", riff({fmt, chunk_bytes({"LIST", {1, 2, 3, 4}}, 0x1000), data}, 4 + 24 + 12 + 48), 1,
       kFmtLine + "Chunk: \"LIST\" size=0x00001000\r\nUnable to read chunk data\r\n"},
      // Mended: a wanted chunk longer than the file is refused before any allocation.
      {"dataLongerThanTheFile", riff({fmt, chunk_bytes({"data", kData}, 0x7FFFFFF0)}), 1,
       kFmtLine + "Chunk: \"data\" size=0x7ffffff0\r\nUnable to read chunk data\r\n"},
  };
}

class ReadWaveFileTest : public WaveFileTest, public ::testing::WithParamInterface<ReadCase> {};

// On success it checks the fields read back and the data bytes, then frees both buffers with
// delete[] as the reader allocated them.
TEST_P(ReadWaveFileTest, ResultAndTexts) {
  const ReadCase& c = GetParam();
  put("case.wav", c.bytes);
  WAVEFORMATEX* format = nullptr;
  DWORD size = 0;
  BYTE* data = nullptr;
  Trace trace;
  EXPECT_EQ(ReadWaveFile(L"\\case.wav", &format, &size, &data), c.result);
  EXPECT_EQ(trace.text(), c.trace);
  if (c.result == 0) {
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->nSamplesPerSec, 11025u);
    EXPECT_EQ(format->nBlockAlign, 2);
    EXPECT_EQ(std::vector<uint8_t>(data, data + size), kData);
    delete[] data;
    delete[] reinterpret_cast<BYTE*>(format);
  }
}

// read_cases runs once, at registration; test names come from the name field.
INSTANTIATE_TEST_SUITE_P(Files, ReadWaveFileTest, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaveFileTest, PlaysAThreeSecondFileAndTracesItsLength) {
  // 66150 bytes at 22050 a second is 3000 ms, the length the trace reports.
  const std::vector<uint8_t> samples = testing_support::pattern_bytes(66150, 9);
  put("MICTest.wav", riff({chunk_bytes({"fmt ", format_body(kMicFormat, 18)}), chunk_bytes({"data", samples})}));
  Trace trace;
  const DWORD begin = GetTickCount();
  EXPECT_EQ(PlayWaveFile(L"\\MICTest.wav"), MMSYSERR_NOERROR);
  // Playback must not return before the samples' duration has passed.
  EXPECT_GE(GetTickCount() - begin, 3000u);
  EXPECT_TRUE(trace.contains("\"\\MICTest.wav\" M16 11025Hz  66150 bytes  3000 ms\r\n")) << trace.text();
  EXPECT_FALSE(trace.contains("Timeout")) << trace.text();
  // The speaker sink must hold exactly the file's samples.
  auto sink = testing_support::read_sink(card_.audio("speaker.wav"));
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->data, samples);
}

TEST_F(WaveFileTest, ByteRateOfZeroPlaysNothing) {
  WAVEFORMATEX zero = kMicFormat;
  // The duration is derived from the byte rate, so it traces 0 ms. waveOutOpen refuses the format,
  // and the trace shows its code 0x20 in hex.
  zero.nAvgBytesPerSec = 0;
  put("zero.wav", riff({chunk_bytes({"fmt ", format_body(zero)}), chunk_bytes({"data", kData})}));
  Trace trace;
  EXPECT_EQ(PlayWaveFile(L"\\zero.wav"), WAVERR_BADFORMAT);
  EXPECT_TRUE(trace.contains("\"\\zero.wav\" M16 11025Hz     40 bytes     0 ms\r\nwaveOutOpen failed. mr=00000020\r\n"))
      << trace.text();
  EXPECT_FALSE(std::filesystem::exists(card_.audio("speaker.wav")));
}

// Error 3 is ERROR_PATH_NOT_FOUND. Each of the three calls traces the same open error. Only
// PlayWaveFile adds "ReadWaveFile failed", since it reads the file before playing and passes on
// the reader's 1.
TEST_F(WaveFileTest, PathInAMissingFolder) {
  Trace trace;
  WAVEFORMATEX* format = nullptr;
  DWORD size = 0;
  BYTE* data = nullptr;
  EXPECT_EQ(ReadWaveFile(L"\\NoFolder\\a.wav", &format, &size, &data), 1u);
  // Zero bytes and a null buffer are never reached: the open fails first.
  EXPECT_EQ(WriteWaveFile(L"\\NoFolder\\a.wav", &kMicFormat, 0, nullptr), 1u);
  EXPECT_EQ(PlayWaveFile(L"\\NoFolder\\a.wav"), 1u);
  const std::string open = "Error opening \\NoFolder\\a.wav. Error code = 0x00000003\n";
  EXPECT_EQ(trace.text(), open + open + open + "ReadWaveFile failed. mr=00000001\r\n");
}

TEST_F(WaveFileTest, RecordingWithoutAMicrophoneWritesNoFile) {
  // Without this file there is no microphone, and waveInOpen answers MMSYSERR_NODRIVER (6). Both
  // layers trace it and nothing is written.
  std::filesystem::remove(card_.audio("internal-mic.raw"));
  Trace trace;
  EXPECT_EQ(RecordWaveFile(L"\\MICTest.wav", WAVE_MAPPER, &kMicFormat, 3000), MMSYSERR_NODRIVER);
  EXPECT_TRUE(trace.contains("waveInOpen failed. mr=00000006\r\n")) << trace.text();
  EXPECT_TRUE(trace.contains("RecordWaveBuffer failed. mr=00000006\r\n")) << trace.text();
  EXPECT_FALSE(std::filesystem::exists(card_.path() / "MICTest.wav"));
}

// Waveform calls refused on request, and an output device that takes no samples.
class WaveHooks : public audio::CallHooks {
 public:
  WaveHooks() { audio::set_call_hooks(this); }
  ~WaveHooks() override { audio::set_call_hooks(nullptr); }
  // Refuses only the chosen call, with MMSYSERR_ERROR, which the traces show as mr=00000001; every
  // other call proceeds.
  MMRESULT wave_called(audio::WaveCall call) override {
    return refuse && *refuse == call ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
  }
  // While this returns true, the output device takes no samples, so playback cannot finish.
  bool output_held(uint64_t) override { return hold.load(); }

  std::optional<audio::WaveCall> refuse;
  // Atomic so the test can flip it while other threads read it.
  std::atomic<bool> hold{false};
};

struct RecordFailureCase {
  const char* name;
  audio::WaveCall call;
  std::string texts;  // between the recording's trace and the write's
};

void PrintTo(const RecordFailureCase& c, std::ostream* out) { *out << c.name; }

class RecordFailure : public WaveFileTest, public ::testing::WithParamInterface<RecordFailureCase> {};

// A refused prepare, add or start still ends with NOERROR and a file of format chunk plus a
// zero-length data chunk: 12 + 26 + 8 = 46 bytes.
TEST_P(RecordFailure, ClosesAndWritesAnEmptyDataChunk) {
  card_.set_microphone(testing_support::pattern_bytes(66150));
  WaveHooks hooks;
  hooks.refuse = GetParam().call;
  Trace trace;
  EXPECT_EQ(RecordWaveFile(L"\\MICTest.wav", WAVE_MAPPER, &kMicFormat, 3000), MMSYSERR_NOERROR);
  EXPECT_EQ(trace.text(), "Recording  3000 ms to \"\\MICTest.wav\": M16 11025Hz (   66150 bytes)\r\n" +
                              GetParam().texts + "Capture completed. Writing \\MICTest.wav\r\n");
  EXPECT_EQ(file("MICTest.wav"), riff({chunk_bytes({"fmt ", format_body(kMicFormat, 18)}), chunk_bytes({"data", {}})}));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, RecordFailure,
    ::testing::Values(
        RecordFailureCase{"prepare", audio::WaveCall::in_prepare, "waveInPrepareHeader failed. mr=00000001\r\n"},
        RecordFailureCase{"addBuffer", audio::WaveCall::in_add_buffer, "waveInAddBuffer failed. mr=00000001\r\n"},
        RecordFailureCase{"start", audio::WaveCall::in_start,
                          "Starting capture...\r\nwaveInStart failed. mr=00000001\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Counts this process's open descriptors on Linux. The iterator's own descriptor is counted on
// both calls alike.
size_t open_descriptors() {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

TEST_F(WaveFileTest, StalledPlaybackTimesOutAndReleasesTheDevice) {
  // 4410 bytes at 22050 a second is 200 ms, the 0x113a in the trace.
  const std::vector<uint8_t> samples = testing_support::pattern_bytes(4410, 4);  // 200 ms
  put("stall.wav", riff({chunk_bytes({"fmt ", format_body(kMicFormat, 18)}), chunk_bytes({"data", samples})}));
  WaveHooks hooks;
  // A normal playback first, so the baseline includes whatever stays open after one run.
  ASSERT_EQ(PlayWaveFile(L"\\stall.wav"), MMSYSERR_NOERROR);  // what one playback leaves open: nothing
  const size_t before = open_descriptors();
  hooks.hold = true;
  Trace trace;
  // Even with the device holding every sample, playback returns NOERROR after tracing the timeout.
  // The descriptor count then shows the device was closed anyway.
  EXPECT_EQ(PlayWaveFile(L"\\stall.wav"), MMSYSERR_NOERROR);
  EXPECT_EQ(trace.text(), "Chunk: \"fmt \" size=0x00000012\r\nChunk: \"data\" size=0x0000113a\r\n"
                          "\"\\stall.wav\" M16 11025Hz   4410 bytes   200 ms\r\n"
                          "Timeout waiting for playback to complete\r\n");
  EXPECT_EQ(open_descriptors(), before) << "the device is closed";
}

}  // namespace
