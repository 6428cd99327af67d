// Pacing of the waveform layer on a simulated card at scale 1, measured in one run
// against the sound's own length (frames / rate): (1) a 1.855 s stereo buffer
// through waveOutWrite to its event, and PlaySound of the same sound as a
// resource; (2) a 3000 ms RecordWaveBuffer; (3) process CPU time / wall time
// during (2). Goals: (1) and (2) between 1.000 and 1.010, (3) at most 0.02.
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "WaveFile.h"
#include "kernel/paths.h"
#include "kernel/resources.h"
#include "mmsystem.h"
#include "sound_card.h"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// Samples per second of the played sound; 81792 frames at this rate give 81792 / 44100 ≈ 1.8547 s,
// the length every ratio below divides by.
constexpr DWORD kRate = 44100;
constexpr DWORD kFrames = 81792;
// Bytes per stereo 16-bit frame, two channels of two bytes; the data chunk is 81792 × 4 = 327168
// bytes.
constexpr DWORD kBlock = 4;

// Builds a 16-bit PCM format: stereo at 44100 Hz gets nBlockAlign 4 and nAvgBytesPerSec 176400,
// mono at 11025 Hz gets 2 and 22050.
WAVEFORMATEX pcm(WORD channels, DWORD rate) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// Appends v least significant byte first, as RIFF sizes are stored; 16 becomes 10 00 00 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The sound as a RIFF file, registered as WAVE resource 900.
std::vector<uint8_t> make_file() {
  const WAVEFORMATEX f = pcm(2, kRate);
  std::vector<uint8_t> out{'R', 'I', 'F', 'F'};
  // The RIFF size counts all after its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8
  // for the data header make 36; the whole header is 44 bytes.
  put32(out, 36 + kFrames * kBlock);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  put32(out, 16);
  const auto* p = reinterpret_cast<const uint8_t*>(&f);
  // Only the first 16 bytes of WAVEFORMATEX, the PCM fields, go into the fmt chunk, leaving cbSize
  // out.
  out.insert(out.end(), p, p + 16);
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  put32(out, kFrames * kBlock);
  out.resize(out.size() + kFrames * kBlock, 0x11);
  return out;
}

const std::vector<uint8_t> kFile = make_file();
// Defined after kFile in the same file, so kFile is built before its data pointer and size are
// taken here.
const kernel::ResourceRegistration kResource(L"WAVE", MAKEINTRESOURCE(900), 1042, kFile.data(),
                                             static_cast<DWORD>(kFile.size()));

double seconds_since(steady::time_point start) {
  return std::chrono::duration<double>(steady::now() - start).count();
}

// Counts CPU time of every thread in the process, not only the calling one.
double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main() {
  // Without the scale variable the layer paces at scale 1, which the ratios against the sound's
  // real length need.
  unsetenv("TERMINAL_TIME_SCALE");
  std::string pattern = (fs::temp_directory_path() / "bench-audio-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return 1;
  const fs::path root = pattern;
  fs::create_directories(root / "dev");
  setenv("TERMINAL_ROOT", root.c_str(), 1);
  kernel::reset_terminal_root();
  sim::prepare_audio_folder(root);
  sim::write_sound_card(root, {});
  setenv("TERMINAL_DEBUG_LOG", "/dev/null", 1);
  {
    // 66150 bytes is 3000 ms of mono 16-bit audio at 11025 Hz: 22050 bytes per second × 3, the
    // same size as the record buffer.
    std::vector<char> mic(66150, 0x22);  // what the microphone picks up for (2)
    FILE* f = std::fopen(sim::microphone_file(root, false).c_str(), "wb");
    if (f) std::fwrite(mic.data(), 1, mic.size(), f), std::fclose(f);
  }
  const double length = static_cast<double>(kFrames) / kRate;

  // (1) one buffer to its event
  std::vector<uint8_t> samples(kFile.begin() + 44, kFile.end());
  // Auto-reset and unsignalled; waveOutOpen gets it as the callback that (1) waits on.
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  HWAVEOUT out = nullptr;
  const WAVEFORMATEX stereo = pcm(2, kRate);
  if (waveOutOpen(&out, WAVE_MAPPER, &stereo, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT) != 0) {
    std::fprintf(stderr, "bench_audio: no card\n");
    return 1;
  }
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(samples.data());
  header.dwBufferLength = static_cast<DWORD>(samples.size());
  waveOutPrepareHeader(out, &header, sizeof header);
  steady::time_point start = steady::now();
  waveOutWrite(out, &header, sizeof header);
  WaitForSingleObject(done, INFINITE);
  const double write_ratio = seconds_since(start) / length;
  waveOutUnprepareHeader(out, &header, sizeof header);
  waveOutClose(out);
  CloseHandle(done);

  start = steady::now();
  // SND_SYNC makes the call return only after the sound has played, so the elapsed time covers the
  // whole resource sound.
  const BOOL played = PlaySound(MAKEINTRESOURCE(900), nullptr, SND_RESOURCE | SND_SYNC);
  const double play_ratio = seconds_since(start) / length;

  // (2) and (3) a 3000 ms recording
  const WAVEFORMATEX mono = pcm(1, 11025);
  std::vector<uint8_t> buffer(66150);
  WAVEHDR record{};
  record.lpData = reinterpret_cast<LPSTR>(buffer.data());
  record.dwBufferLength = static_cast<DWORD>(buffer.size());
  const double cpu_before = process_cpu_seconds();
  start = steady::now();
  const MMRESULT recorded = RecordWaveBuffer(&record, WAVE_MAPPER, &mono, 3000);
  const double wall = seconds_since(start);
  // cpu and wall cover the same span, so cpu / wall is the share of one CPU used while recording.
  const double cpu = process_cpu_seconds() - cpu_before;

  std::printf("waveOutWrite  elapsed/length %.4f  (goal 1.000..1.010)\n", write_ratio);
  std::printf("PlaySound     elapsed/length %.4f  (goal 1.000..1.010)%s\n", play_ratio, played ? "" : "  FAILED");
  std::printf("RecordWaveBuffer elapsed/3000 ms %.4f  (goal 1.000..1.010)%s\n", wall / 3.0,
              recorded == 0 ? "" : "  FAILED");
  std::printf("RecordWaveBuffer cpu/wall    %.4f  (goal <= 0.02)\n", cpu / wall);
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
