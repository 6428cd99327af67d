// The simulated sound card through termsim: the card file, the jacks, the
// microphone files and their state lines.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "../../platform/audio/audio_calls.h"
#include "../../platform/audio/card_root.h"
#include "file_text.h"
#include "sound_card.h"
#include "run_tool.h"
#include "terminal_fixture.h"
#include "unix_connect.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::termsim;
using sim_testing::TerminalTest;

// up() has to start from an empty run/audio folder: a stale speaker.wav written before it must be
// gone afterwards, both microphone files must exist with zero bytes, and the card file must hold
// exactly what sim::sound_card_text gives for a value-initialized state.
TEST_F(TerminalTest, UpServesTheCardWithAnEmptiedAudioFolder) {
  fs::create_directories(root_.path() / "run" / "audio");
  std::ofstream(root_.path() / "run" / "audio" / "speaker.wav") << "old";
  up();
  const fs::path card = root_.path() / "dev" / "audio.conf";
  ASSERT_TRUE(fs::is_regular_file(card));
  struct stat st{};
  ASSERT_EQ(stat(card.c_str(), &st), 0);
  // Only the permission bits are compared, so the card file must be readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(testing_support::file_text(card), sim::sound_card_text(root_.path(), {}));
  EXPECT_FALSE(fs::exists(root_.path() / "run" / "audio" / "speaker.wav"));
  // fs::file_size throws when a microphone file is missing, and gtest reports that exception as a
  // failure of the test.
  for (const char* mic : {"internal-mic.raw", "external-mic.raw"})
    EXPECT_EQ(fs::file_size(root_.path() / "run" / "audio" / mic), 0u) << mic;
  auto s = state();
  EXPECT_EQ(s["audio"], "served");
  EXPECT_EQ(s["earjack"], "unplugged");
  EXPECT_EQ(s["ext_mic"], "unplugged");
  EXPECT_EQ(s["audio_out"], "speaker");
  EXPECT_EQ(s["audio_in"], "internal-mic");
  EXPECT_EQ(s["internal_mic"], "silent");
  EXPECT_EQ(s["external_mic"], "silent");
}

// The steps run in order and each builds on the ones before, so after the second step both jacks
// are plugged and the card text must show both at once.
TEST_F(TerminalTest, JacksRouteTheCard) {
  up();
  struct Step {
    std::vector<std::string> command;
    const char* key;
    const char* value;
    const char* route_key;
    const char* route;
  };
  const Step steps[] = {
      {{"plug", "earjack"}, "earjack", "plugged", "audio_out", "earjack"},
      {{"plug", "ext-mic"}, "ext_mic", "plugged", "audio_in", "external-mic"},
      {{"unplug", "earjack"}, "earjack", "unplugged", "audio_out", "speaker"},
      {{"unplug", "ext-mic"}, "ext_mic", "unplugged", "audio_in", "internal-mic"},
  };
  // expected follows the jacks through the steps and is compared with the card file after each
  // one, so the file must be rewritten on every plug and unplug.
  sim::SoundCardState expected;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command[0] + " " + step.command[1]);
    ASSERT_EQ(termsim(step.command).status, 0);
    (step.command[1] == "earjack" ? expected.earjack : expected.ext_mic) = step.command[0] == "plug";
    auto s = state();
    EXPECT_EQ(s[step.key], step.value);
    EXPECT_EQ(s[step.route_key], step.route);
    EXPECT_EQ(testing_support::file_text(root_.path() / "dev" / "audio.conf"), sim::sound_card_text(root_.path(), expected));
  }
  // The speaker is no jack, so plugging it must fail.
  EXPECT_NE(termsim({"plug", "speaker"}).status, 0);
}

// A relative microphone file is read from the caller's working directory: the tool runs from the
// root, so that picked.raw names the 1234-byte file there.
TEST_F(TerminalTest, MicrophoneFilesFromTheCallersFolder) {
  up();
  const fs::path picked = root_.path() / "picked.raw";
  std::ofstream(picked, std::ios::binary) << std::string(1234, 'x');
  // The program path is made absolute before the working directory changes, so that a relative
  // path from built_program still points at it afterwards; run_tool is called directly so that the
  // changed directory applies to the tool.
  const std::string tool = fs::absolute(sim_testing::built_program("termsim")).string();
  const fs::path saved = fs::current_path();
  fs::current_path(root_.path());
  auto r = sim_testing::run_tool(tool, {"--root", root(), "mic", "external", "picked.raw"});
  // The old directory comes back before any ASSERT can return early, so a failure here does not
  // leave later tests running inside the root.
  fs::current_path(saved);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing_support::file_text(root_.path() / "run" / "audio" / "external-mic.raw"), std::string(1234, 'x'));
  // A microphone loaded from a file reports its size in bytes as its state.
  EXPECT_EQ(state()["external_mic"], "1234 bytes");
  ASSERT_EQ(termsim({"mic", "external", "silent"}).status, 0);
  EXPECT_EQ(state()["external_mic"], "silent");
  // absent removes the microphone file itself, which silent after up leaves in place with zero
  // bytes.
  ASSERT_EQ(termsim({"mic", "internal", "absent"}).status, 0);
  EXPECT_EQ(state()["internal_mic"], "absent");
  EXPECT_FALSE(fs::exists(root_.path() / "run" / "audio" / "internal-mic.raw"));
  // A file that does not exist is refused with a non-zero status.
  EXPECT_NE(termsim({"mic", "internal", "no-such-file.raw"}).status, 0);
}

// A process's peak resident memory (VmHWM) in kB; 0 when unknown.
size_t peak_memory_kb(pid_t pid) {
  // Reads /proc/PID/status line by line; for "VmHWM:     5120 kB" the text after the six-character
  // key is "     5120 kB", which stoul turns into 5120 by skipping the spaces and stopping at the
  // unit. A process that is gone gives an unopened stream and so 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// The process that serves the root's control socket, or -1.
pid_t control_server(const fs::path& root) {
  // Connects to the control socket and asks the kernel with SO_PEERCRED for the process at the
  // other end, which is the one listening on it.
  const int fd = testing_support::connect_to((root / "run" / "termsim.sock").string());
  if (fd < 0) return -1;
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool known = getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
  close(fd);
  // Both a failed connect and a failed getsockopt give -1, which the test rejects with ASSERT_GT.
  return known ? peer.pid : -1;
}

// Exactly kMaxMicrophoneFile is taken, one byte more is refused, and 1 GiB is refused too; the
// daemon's peak memory must stay within 64 MiB of its starting value, so a refused file cannot
// have been read whole into memory.
TEST_F(TerminalTest, MicrophoneFileLargerThanTheLimitIsRefusedUnread) {
  up();
  const pid_t daemon = control_server(root_.path());
  ASSERT_GT(daemon, 0);
  const fs::path mic = root_.path() / "run" / "audio" / "internal-mic.raw";
  const fs::path given = root_.path() / "given.raw";
  struct Case {
    uintmax_t size;
    bool taken;
  };
  const Case cases[] = {{sim::kMaxMicrophoneFile, true}, {sim::kMaxMicrophoneFile + 1, false}, {uintmax_t{1} << 30, false}};
  // The baseline is taken after up, so start-up memory is already in it; VmHWM only grows, so it
  // also catches a short peak that was freed again.
  const size_t peak_before = peak_memory_kb(daemon);
  ASSERT_GT(peak_before, 0u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Resetting to silent first means a refused case is judged against an empty microphone, not
    // against the file the previous case loaded.
    ASSERT_EQ(termsim({"mic", "internal", "silent"}).status, 0);
    { std::ofstream create(given); }
    fs::resize_file(given, c.size);  // sparse: it costs no disk
    // Another command is answered while the microphone takes its file.
    auto taking = std::async(std::launch::async, [&] { return termsim({"mic", "internal", given.string()}); });
    EXPECT_EQ(state()["audio"], "served");
    const testing_support::ProgramResult r = taking.get();
    // The accepted case skips the refusal checks; the microphone keeps the full-size file until
    // the next iteration resets it.
    if (c.taken) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(fs::file_size(mic), c.size);
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "termsim: " + given.string() + " is " + std::to_string(c.size) +
                         " bytes; a microphone takes at most 1048576 bytes\n");
    EXPECT_EQ(fs::file_size(mic), 0u) << "a refused file changes nothing";
  }
  // 64 * 1024 kB is 64 MiB, far below the 1 GiB case, so reading that file whole would push the
  // peak over the bound.
  EXPECT_LT(peak_memory_kb(daemon), peak_before + 64 * 1024) << "kB at the peak; " << peak_before << " before";
}

// Writes the low 16 bits of v little-endian: 0x1234 becomes 34 12, and higher bits are dropped.
void put_u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Little-endian 32 bits as two halves, low half first: 0x00010002 becomes 02 00 01 00.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  put_u16(out, v & 0xFFFF);
  put_u16(out, v >> 16);
}

// One RIFF chunk: four-character code, the body's length without padding, the body, and a zero
// byte after an odd body so the next chunk starts at an even offset; a 5-byte body takes 4 + 4 + 5
// + 1 = 14 bytes.
void put_chunk(std::vector<uint8_t>& out, const char* code, const std::vector<uint8_t>& body) {
  out.insert(out.end(), code, code + 4);
  put_u32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

// The defaults match the format the refusal message names (16-bit PCM, mono, 11025 Hz); each case
// changes one field with a designated initializer.
struct WavShape {
  uint16_t tag = WAVE_FORMAT_PCM, channels = 1;
  uint32_t rate = 11025;
  uint16_t bits = 16;
  bool odd_chunk_first = false;  // a LIST chunk of odd size before the format
};

// Builds the fmt body in its field order: tag, channels, rate, bytes per second, block size, bits;
// with the defaults the block is 1 * 16 / 8 = 2 bytes and bytes per second 11025 * 2 = 22050.
std::vector<uint8_t> wav_file(const WavShape& shape, const std::vector<uint8_t>& samples) {
  std::vector<uint8_t> format;
  const uint16_t block = static_cast<uint16_t>(shape.channels * shape.bits / 8);
  put_u16(format, shape.tag);
  put_u16(format, shape.channels);
  put_u32(format, shape.rate);
  put_u32(format, shape.rate * block);
  put_u16(format, block);
  put_u16(format, shape.bits);
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  // The 5-byte LIST body gets a pad byte, so a reader that ignores padding would land one byte off
  // when looking for fmt.
  if (shape.odd_chunk_first) put_chunk(body, "LIST", {'I', 'N', 'F', 'O', 'x'});
  put_chunk(body, "fmt ", format);
  put_chunk(body, "data", samples);
  std::vector<uint8_t> file{'R', 'I', 'F', 'F'};
  // The RIFF size counts everything after its own 8-byte header, starting with WAVE.
  put_u32(file, static_cast<uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

// One recording through the platform's waveform input, in the sound test's format.
std::vector<uint8_t> record(size_t bytes) {
  const WAVEFORMATEX format = testing_support::pcm_format(1, 11025, 16);
  // The 0x5A fill means any zero bytes found later in the buffer were written by the device, not
  // left over.
  std::vector<uint8_t> data(bytes, 0x5A);
  testing_support::Event done;
  HWAVEIN in = nullptr;
  if (waveInOpen(&in, WAVE_MAPPER, &format, done.callback(), 0, CALLBACK_EVENT) != MMSYSERR_NOERROR) return {};
  WAVEHDR header = testing_support::header_over(data);
  EXPECT_EQ(waveInPrepareHeader(in, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInAddBuffer(in, &header, sizeof header), MMSYSERR_NOERROR);
  EXPECT_EQ(waveInStart(in), MMSYSERR_NOERROR);
  EXPECT_EQ(WaitForSingleObject(done.get(), 20000), WAIT_OBJECT_0);
  waveInUnprepareHeader(in, &header, sizeof header);
  EXPECT_EQ(waveInClose(in), MMSYSERR_NOERROR);
  // Keeps only what was recorded, so a short recording shows up as a smaller size.
  data.resize(header.dwBytesRecorded);
  return data;
}

// Each case first loads a 64-byte pattern, then offers a file: a taken file must replace the
// microphone with the bare samples and play back through the waveform input, and a refused one
// must leave the pattern in place and give an exact message.
TEST_F(TerminalTest, MicrophoneTakesRawSamplesOrAWavFileOfItsFormat) {
  up();
  // At 11025 samples per second of 2 bytes, 100 ms is 2205 bytes; 2206 keeps a whole number of
  // 16-bit samples, 1103.
  const std::vector<uint8_t> samples = testing_support::pattern_bytes(2206, 3);  // 100 ms
  const std::vector<uint8_t> before = testing_support::pattern_bytes(64, 4);
  const std::string takes = "; a microphone takes raw samples or a WAV file of 16-bit PCM, mono, 11025 Hz\n";
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string refused;  // after "termsim: FILE is ", empty when taken
  };
  const Case cases[] = {
      {"raw samples", samples, ""},
      {"WAV of the microphone's format", wav_file({}, samples), ""},
      {"WAV with an odd chunk first", wav_file({.odd_chunk_first = true}, samples), ""},
      {"WAV at 44100 Hz", wav_file({.rate = 44100}, samples), "a WAV file of 16-bit PCM, mono, 44100 Hz"},
      {"WAV of 8 bits", wav_file({.bits = 8}, samples), "a WAV file of 8-bit PCM, mono, 11025 Hz"},
      {"WAV in stereo", wav_file({.channels = 2}, samples), "a WAV file of 16-bit PCM, stereo, 11025 Hz"},
      {"WAV of float samples", wav_file({.tag = 3, .bits = 32}, samples), "a WAV file without PCM samples"},
  };
  const fs::path mic = root_.path() / "run" / "audio" / "internal-mic.raw";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path before_file = root_.path() / "before.raw";
    std::ofstream(before_file, std::ios::binary).write(reinterpret_cast<const char*>(before.data()), 64);
    ASSERT_EQ(termsim({"mic", "internal", before_file.string()}).status, 0);
    const fs::path given = root_.path() / "given.wav";
    std::ofstream(given, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
    auto r = termsim({"mic", "internal", given.string()});
    if (!c.refused.empty()) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "termsim: " + given.string() + " is " + c.refused + takes);
      EXPECT_TRUE(testing_support::file_bytes(mic) == before) << "a refused file changes nothing";
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // For a WAV file only the data chunk's payload is stored, so all three taken cases leave the
    // same bytes.
    EXPECT_TRUE(testing_support::file_bytes(mic) == samples) << "the microphone holds the samples alone";
    // Asks for 400 bytes more than the samples: the recording must carry the samples and then 200
    // zero-valued 16-bit samples, as the microphone gives silence once its file ends.
    const std::vector<uint8_t> got = record(samples.size() + 400);
    ASSERT_EQ(got.size(), samples.size() + 400);
    EXPECT_TRUE(std::equal(samples.begin(), samples.end(), got.begin())) << "the recording holds the samples";
    EXPECT_EQ(std::count(got.begin() + static_cast<long>(samples.size()), got.end(), 0), 400) << "then silence";
  }
  // Without FILE the command is a usage error with exit status 2, and its help names the accepted
  // formats.
  auto r = termsim({"mic", "internal"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("FILE: raw samples or a WAV file of 16-bit PCM, mono, 11025 Hz"), std::string::npos) << r.err;
}

// With --no-audio there is no card file, no jack or microphone command works, and the failing
// commands do not create the card either.
TEST_F(TerminalTest, NoAudioLeavesTheCardOut) {
  up({"--no-audio"});
  EXPECT_FALSE(fs::exists(root_.path() / "dev" / "audio.conf"));
  EXPECT_EQ(state()["audio"], "absent");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"plug", "earjack"}, {"mic", "internal", "silent"}}) {
    auto r = termsim(command);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no sound card"), std::string::npos) << r.err;
  }
  EXPECT_FALSE(fs::exists(root_.path() / "dev" / "audio.conf"));
}

// The expectations show the escaping: a double quote and a backslash each get a backslash before
// them, '%' is doubled in the file lines but kept single in the infile line, and non-ASCII
// characters pass unchanged.
TEST(SoundCardText, EscapesEveryValue) {
  const fs::path root = "/tmp/a\"b\\c%d 소리";
  const std::string text = sim::sound_card_text(root, {.earjack = true, .ext_mic = true});
  EXPECT_NE(text.find("file \"/tmp/a\\\"b\\\\c%%d 소리/run/audio/earjack.wav\""), std::string::npos) << text;
  EXPECT_NE(text.find("infile \"/tmp/a\\\"b\\\\c%d 소리/run/audio/external-mic.raw\""), std::string::npos) << text;
  EXPECT_NE(text.find("file \"/tmp/a\\\"b\\\\c%%d 소리/run/audio/external-mic.capture.wav\""), std::string::npos)
      << text;
}

}  // namespace
