/*
 * Produces the sound card's alsa-lib configuration and the files it names under run/audio.
 * sound_card_text() picks the output and input file names from SoundCardState and escapes them for
 * the configuration. write_sound_card() installs that text through a temporary file and a rename.
 * prepare_audio_folder() empties the folder and creates both microphone files, and
 * microphone_samples() turns a given file into microphone samples.
 */
#include "sound_card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "audio/riff_wave.h"

namespace sim {

namespace fs = std::filesystem;

namespace {

// A quoted alsa-lib string: backslash and double quote escaped.
std::string quoted(const std::string& value) {
  // A value a"b gives "a\"b", with surrounding quotes added.
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The file plugin expands %r, %c, %b and %f in its output names.
std::string literal_percent(const std::string& value) {
  std::string out;
  for (char c : value) {
    out += c;
    // Doubled, so a folder named 50%off is written as 50%%off.
    if (c == '%') out += '%';
  }
  return out;
}

void write_all(int fd, const std::string& text, const fs::path& path) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw std::system_error(errno, std::generic_category(), path.string());
    done += static_cast<size_t>(n);
  }
}

std::string describe(unsigned bits, unsigned channels, unsigned rate) {
  // One channel gives mono, two stereo, others a count: describe(16, 1, 11025) is "16-bit PCM,
  // mono, 11025 Hz".
  const std::string layout = channels == 1 ? "mono" : channels == 2 ? "stereo" : std::to_string(channels) + " channels";
  return std::to_string(bits) + "-bit PCM, " + layout + ", " + std::to_string(rate) + " Hz";
}

bool begins_riff_wave(const std::vector<uint8_t>& bytes) {
  // Only the RIFF and WAVE tags at offsets 0 and 8 are checked; the length field between them is
  // not read here.
  return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WAVE", 4) == 0;
}

}  // namespace

std::string microphone_file_kinds() {
  const MicrophoneFormat& f = kMicrophoneFormat;
  return "raw samples or a WAV file of " + describe(f.bits, f.channels, f.rate);
}

MicrophoneSamples microphone_samples(std::vector<uint8_t> bytes, const std::string& name) {
  // Anything not tagged RIFF/WAVE passes through unchanged as raw samples, with refused left
  // empty.
  if (!begins_riff_wave(bytes)) return {std::move(bytes), {}};
  const auto refuse = [&](const std::string& what) {
    return MicrophoneSamples{{}, name + " is " + what + "; a microphone takes " + microphone_file_kinds()};
  };
  audio::WaveView wave;
  if (!audio::parse_riff_wave(bytes.data(), bytes.size(), wave)) return refuse("a WAV file without PCM samples");
  const WAVEFORMATEX& f = wave.format;
  const MicrophoneFormat& wanted = kMicrophoneFormat;
  // All three fields must match exactly; a stereo or 44100 Hz file is refused, not converted.
  if (f.wBitsPerSample != wanted.bits || f.nChannels != wanted.channels || f.nSamplesPerSec != wanted.rate)
    return refuse("a WAV file of " + describe(f.wBitsPerSample, f.nChannels, f.nSamplesPerSec));
  // Copies just the data chunk, so the RIFF header is never taken as samples.
  return {std::vector<uint8_t>(wave.data, wave.data + wave.data_size), {}};
}

fs::path sound_card_file(const fs::path& root) { return root / "dev" / "audio.conf"; }

fs::path audio_folder(const fs::path& root) { return root / "run" / "audio"; }

const char* output_name(const SoundCardState& state) { return state.earjack ? "earjack" : "speaker"; }

const char* input_name(const SoundCardState& state) { return state.ext_mic ? "external-mic" : "internal-mic"; }

fs::path microphone_file(const fs::path& root, bool external) {
  return audio_folder(root) / (external ? "external-mic.raw" : "internal-mic.raw");
}

std::string sound_card_text(const fs::path& root, const SoundCardState& state) {
  const std::string folder = audio_folder(root).string() + "/";
  // With earjack false and root /r, out is /r/run/audio/speaker, so playback goes to
  // /r/run/audio/speaker.wav.
  const std::string out = folder + output_name(state);
  const std::string in = folder + input_name(state);
  return "# The simulated terminal's sound card, written by termsim.\n"
         "pcm.!default {\n"
         "    type asym\n"
         "    playback.pcm {\n"
         "        type file\n"
         "        slave.pcm { type null }\n"
         "        file " + quoted(literal_percent(out + ".wav")) + "\n"
         "        format wav\n"
         "        truncate false\n"
         "    }\n"
         "    capture.pcm {\n"
         "        type file\n"
         "        slave.pcm { type null }\n"
         "        infile " + quoted(in + ".raw") + "\n"
         "        file " + quoted(literal_percent(in + ".capture.wav")) + "\n"
         "        format wav\n"
         "        truncate false\n"
         "    }\n"
         "}\n";
}

void prepare_audio_folder(const fs::path& root) {
  const fs::path folder = audio_folder(root);
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (bool external : {false, true}) {
    const fs::path mic = microphone_file(root, external);
    // Opened and closed at once, so the empty file exists before any capture reads it.
    const int fd = ::open(mic.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), mic.string());
    ::close(fd);
  }
}

void write_sound_card(const fs::path& root, const SoundCardState& state) {
  const fs::path target = sound_card_file(root);
  const fs::path temporary = target.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temporary.string());
  try {
    ::fchmod(fd, 0600);  // an older temporary file keeps its mode otherwise
    write_all(fd, sound_card_text(root, state), temporary);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary.c_str());
    // The partial temporary file is removed before the error propagates.
    throw;
  }
  ::close(fd);
  // rename replaces the target in one step, so readers never see a half-written file.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temporary.c_str());
    // errno is saved first, since unlink may overwrite it.
    throw std::system_error(saved, std::generic_category(), target.string());
  }
}

}  // namespace sim
