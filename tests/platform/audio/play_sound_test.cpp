// PlaySound of registered WAVE resources on the simulated card.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_calls.h"
#include "card_root.h"
#include "kernel/clock.h"
#include "kernel/debug.h"
#include "kernel/resources.h"

namespace {

using testing_support::CardRoot;

// Appends `v` as 4 little-endian bytes.
void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The chunk's size field counts only the body; an odd body gets one pad byte, so a 5-byte body
// takes 14 bytes in all.
void put_chunk(std::vector<uint8_t>& out, const char* code, const std::vector<uint8_t>& body) {
  out.insert(out.end(), code, code + 4);
  put32(out, static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

// 35280 bytes; a stereo 16-bit frame is 4 bytes, so 8820 frames, which is 200 ms at 44100 Hz.
const std::vector<uint8_t> kSamples = testing_support::pattern_bytes(44100 * 4 / 5, 7);  // 200 ms stereo

// A RIFF file with an odd LIST chunk first and the data before the format.
std::vector<uint8_t> make_wave() {
  const WAVEFORMATEX f = testing_support::pcm_format(2, 44100, 16);
  // Only the 16 bytes before cbSize, the length of a plain PCM format chunk.
  std::vector<uint8_t> format(reinterpret_cast<const uint8_t*>(&f), reinterpret_cast<const uint8_t*>(&f) + 16);
  std::vector<uint8_t> body{'W', 'A', 'V', 'E'};
  // The 5-byte LIST body forces a pad byte before the next chunk.
  put_chunk(body, "LIST", {'I', 'N', 'F', 'O', 'x'});
  put_chunk(body, "data", kSamples);
  put_chunk(body, "fmt ", format);
  std::vector<uint8_t> file;
  // The RIFF size covers the WAVE tag and every inner chunk, including their padding.
  put_chunk(file, "RIFF", body);
  return file;
}

const std::vector<uint8_t> kWave = make_wave();
// A well-formed RIFF header whose form type is not WAVE, with no chunks after it.
const std::vector<uint8_t> kNotWave{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
// Registered during static initialisation, so resource 500 and resource 501 exist before any test
// runs.
const kernel::ResourceRegistration kSound(L"WAVE", MAKEINTRESOURCE(500), 1042, kWave.data(),
                                          static_cast<DWORD>(kWave.size()));
const kernel::ResourceRegistration kBroken(L"WAVE", MAKEINTRESOURCE(501), 1042, kNotWave.data(),
                                           static_cast<DWORD>(kNotWave.size()));

class PlaySoundTest : public testing_support::ScaledClockTest {
 protected:
  // Each test runs with the terminal clock at scale 0.5; the base TearDown restores it.
  void SetUp() override { use_scale("0.5"); }
  // The files the card's sinks wrote (the microphone files aside).
  static size_t streams(const CardRoot& card) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(sim::audio_folder(card.path())))
      count += entry.path().extension() != ".raw";
    return count;
  }
};

TEST_F(PlaySoundTest, PlaysTheResourceDataAndReturnsAfterItsLength) {
  CardRoot card;
  const DWORD begin = GetTickCount();
  EXPECT_TRUE(PlaySound(MAKEINTRESOURCE(500), nullptr, SND_RESOURCE | SND_SYNC));
  // A synchronous play returns only after at least the sound's 200 ms of terminal ticks.
  EXPECT_GE(GetTickCount() - begin, 200u);
  auto sink = testing_support::read_sink(card.audio("speaker.wav"));
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->channels, 2);
  EXPECT_EQ(sink->rate, 44100u);
  // The samples arrive unchanged although the data chunk comes before the format and after a
  // padded odd chunk.
  EXPECT_EQ(sink->data, kSamples);
  EXPECT_EQ(streams(card), 1u);
}

TEST_F(PlaySoundTest, StopOpensNoStream) {
  CardRoot card;
  // A null sound with no flags succeeds without opening anything.
  EXPECT_TRUE(PlaySound(nullptr, nullptr, 0));
  EXPECT_EQ(streams(card), 0u);
}

TEST_F(PlaySoundTest, RefusalsReturnFalseWithOneLine) {
  struct Case {
    const char* name;
    LPCWSTR sound;
    DWORD flags;
    bool card;
  };
  // Each case changes one thing from a playable call: an unregistered id, a non-WAVE resource, an
  // extra flag bit, flags without SND_RESOURCE, or no card file.
  const Case cases[] = {
      {"unknown resource", MAKEINTRESOURCE(502), SND_RESOURCE, true},
      {"not a WAVE file", MAKEINTRESOURCE(501), SND_RESOURCE, true},
      {"asynchronous", MAKEINTRESOURCE(500), SND_RESOURCE | 0x1, true},
      {"a file name", MAKEINTRESOURCE(500), 0x00020000, true},
      {"no card", MAKEINTRESOURCE(500), SND_RESOURCE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh root per case, so the stream count is not carried over.
    CardRoot card;
    if (!c.card) std::filesystem::remove(sim::sound_card_file(card.path()));
    std::string captured;
    kernel::set_debug_sink([&](std::string_view text) { captured += text; });
    EXPECT_FALSE(PlaySound(c.sound, nullptr, c.flags));
    kernel::set_debug_sink(nullptr);
    // Exactly one newline, so each refusal writes a single line to the debug channel.
    EXPECT_EQ(std::count(captured.begin(), captured.end(), '\n'), 1) << captured;
    EXPECT_EQ(streams(card), 0u);
  }
}

}  // namespace
