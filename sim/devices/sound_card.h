// The simulated terminal's sound card: dev/audio.conf, an alsa-lib configuration
// on the file plugin over the null device, so that every played stream becomes a
// WAV file in run/audio/ and every recording reads a microphone file there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sim {

struct SoundCardState {
  bool earjack = false;  // plugged: playback goes to earjack.wav...
  bool ext_mic = false;  // plugged: recordings read external-mic.raw
};

std::filesystem::path sound_card_file(const std::filesystem::path& root);  // dev/audio.conf
std::filesystem::path audio_folder(const std::filesystem::path& root);     // run/audio

const char* output_name(const SoundCardState& state);  // "speaker" or "earjack"
const char* input_name(const SoundCardState& state);   // "internal-mic" or "external-mic"
// The file a microphone picks up: run/audio/internal-mic.raw or external-mic.raw.
std::filesystem::path microphone_file(const std::filesystem::path& root, bool external);

// The format the terminal's microphones record in (the sound test's): a WAV file
// in it is what a microphone picks up, sample for sample.
struct MicrophoneFormat {
  unsigned channels;
  unsigned rate;
  unsigned bits;
};
inline constexpr MicrophoneFormat kMicrophoneFormat{1, 11025, 16};

// The most bytes a microphone file given to the terminal may hold: about 47 s of
// samples, far more than a recording takes.
inline constexpr size_t kMaxMicrophoneFile = 1 << 20;

// What a microphone takes: "raw samples or a WAV file of 16-bit PCM, mono, 11025 Hz".
std::string microphone_file_kinds();

// What a microphone picks up from a file's bytes: the samples of a RIFF/WAVE file
// in the microphone's format, any other bytes as they are (raw samples). A
// RIFF/WAVE file of another kind is refused: `refused` says why, naming `name`.
struct MicrophoneSamples {
  std::vector<uint8_t> samples;
  std::string refused;  // empty when taken
};
MicrophoneSamples microphone_samples(std::vector<uint8_t> bytes, const std::string& name);

// The card file's text for a root (absolute).
std::string sound_card_text(const std::filesystem::path& root, const SoundCardState& state);

// Empties run/audio and leaves both microphones silent (empty files).
void prepare_audio_folder(const std::filesystem::path& root);

// Writes the card file, mode 0600, through a temporary file renamed over it.
// Throws std::system_error on failure.
void write_sound_card(const std::filesystem::path& root, const SoundCardState& state);

}  // namespace sim
