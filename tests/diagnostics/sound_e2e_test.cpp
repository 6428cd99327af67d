// Omnicheck's sound test end to end: the built program under termsim, driven
// through termctl, with the played streams and recordings read from run/audio.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <fstream>

#include "../platform/audio/card_root.h"
#include "run_program.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

namespace fs = std::filesystem;
using ToolResult = testing_support::ProgramResult;

class SoundEndToEnd : public ::testing::Test {
 protected:
  // setenv's 1 overwrites any value already set, and TearDown removes the variable so later tests
  // in this process don't inherit it.
  void SetUp() override { setenv("TERMINAL_TIME_SCALE", "0.5", 1); }
  void TearDown() override { unsetenv("TERMINAL_TIME_SCALE"); }
  ToolResult termsim(const std::vector<std::string>& args) { return terminal_.termsim(args); }
  ToolResult termctl(const std::vector<std::string>& args) { return terminal_.termctl(args); }
  // Clicks a control of Omnicheck and waits for a label's text.
  void click_and_wait(const std::string& id, const std::string& label, const std::string& text) {
    ASSERT_EQ(termctl({"click", "Omnicheck", id}).status, 0) << id;
    // termctl itself waits up to 90 for the text. On failure, the label's current text is printed.
    ToolResult waited = termctl({"wait", "Omnicheck", label, text, "--timeout", "90"});
    ASSERT_EQ(waited.status, 0) << termctl({"text", "Omnicheck", label}).out;
  }
  fs::path audio(const std::string& name) const { return root_.path() / "run" / "audio" / name; }
  // Which channels of a played stereo stream carry sound: left, right.
  std::pair<bool, bool> channels(const std::string& file) const {
    // read_sink yields nothing for a file it cannot read; that counts as a failure and gives
    // (false, false).
    auto sink = testing_support::read_sink(audio(file));
    EXPECT_TRUE(sink) << file;
    bool left = false, right = false;
    if (!sink) return {left, right};
    // Each 4-byte frame is read as the left pair of bytes followed by the right pair. A channel
    // carries sound if any of its bytes is nonzero, and a trailing partial frame is skipped. For
    // example, {1,0,0,0} gives (true, false).
    for (size_t i = 0; i + 4 <= sink->data.size(); i += 4) {
      left = left || sink->data[i] || sink->data[i + 1];
      right = right || sink->data[i + 2] || sink->data[i + 3];
    }
    return {left, right};
  }
  // Written under the root so that termsim can be pointed at the file by path.
  fs::path write_file(const std::string& name, const std::vector<uint8_t>& bytes) const {
    const fs::path path = root_.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_F(SoundEndToEnd, SpeakerEarjackAndBothMicrophones) {
  ASSERT_TRUE(terminal_.up());
  ASSERT_TRUE(terminal_.start("Omnicheck", "0.5"));
  ASSERT_TRUE(terminal_.wait_listed("Omnicheck\t"));
  // Label 1009 showing its text means the main dialog is ready to be clicked.
  ToolResult shown = termctl({"wait", "Omnicheck", "1009", "Sound && MIC.", "--timeout", "90"});
  ASSERT_EQ(shown.status, 0) << shown.err;

  ASSERT_EQ(termctl({"click", "Omnicheck", "1009"}).status, 0);
  ASSERT_EQ(termctl({"wait", "Omnicheck", "1039", "테스트를 시작합니다.", "--timeout", "90"}).status, 0);
  // A second stream on the same sink gets a numbered suffix: speaker.wav, then speaker.wav.0001.
  click_and_wait("1041", "1039", "재생 완료되었습니다..");
  EXPECT_EQ(channels("speaker.wav"), std::make_pair(true, false)) << "left first";
  EXPECT_EQ(channels("speaker.wav.0001"), std::make_pair(false, true)) << "then right";

  // The earjack is plugged only for its own button. Unplugging it afterwards sends the microphone
  // playbacks to the speaker, as .0002 and .0003.
  ASSERT_EQ(termsim({"plug", "earjack"}).status, 0);
  click_and_wait("1042", "1040", "재생 완료되었습니다..");
  EXPECT_EQ(channels("earjack.wav"), std::make_pair(true, false));
  EXPECT_EQ(channels("earjack.wav.0001"), std::make_pair(false, true));
  ASSERT_EQ(termsim({"unplug", "earjack"}).status, 0);

  // Different pattern seeds make the two recordings distinguishable when they are played back.
  const std::vector<uint8_t> inner = testing_support::pattern_bytes(66150, 11);
  const std::vector<uint8_t> outer = testing_support::pattern_bytes(66150, 12);
  ASSERT_EQ(termsim({"mic", "internal", write_file("inner.raw", inner).string()}).status, 0);
  click_and_wait("1043", "1046", "재생이 완료되었습니다.");
  ASSERT_EQ(termsim({"plug", "ext-mic"}).status, 0);
  ASSERT_EQ(termsim({"mic", "external", write_file("outer.raw", outer).string()}).status, 0);
  click_and_wait("1047", "1050", "재생이 완료되었습니다.");
  auto inner_played = testing_support::read_sink(audio("speaker.wav.0002"));
  auto outer_played = testing_support::read_sink(audio("speaker.wav.0003"));
  ASSERT_TRUE(inner_played && outer_played);
  EXPECT_TRUE(inner_played->data == inner) << "the internal microphone's recording played back";
  EXPECT_TRUE(outer_played->data == outer) << "the external microphone's recording played back";
  // The second recording still exists at this point. Closing with OK must remove it and the first
  // recording.
  auto recorded = testing_support::read_sink(root_.path() / "MICTest2.wav");
  ASSERT_TRUE(recorded);
  EXPECT_EQ(recorded->rate, 11025u);

  // 1 is IDOK in Windows; it closes the test after the two microphone buttons 1044 and 1048.
  ASSERT_EQ(termctl({"click", "Omnicheck", "1044"}).status, 0);
  ASSERT_EQ(termctl({"click", "Omnicheck", "1048"}).status, 0);
  ASSERT_EQ(termctl({"click", "Omnicheck", "1"}).status, 0);
  ASSERT_EQ(termctl({"wait", "Omnicheck", "1009", "Sound && MIC.", "--timeout", "90"}).status, 0);
  ToolResult listed = termctl({"lines", "Omnicheck", "1014"});
  EXPECT_NE(listed.out.find("4. Sound Test\n>>정상적으로 동작합니다.\n \n"), std::string::npos) << listed.out;
  EXPECT_FALSE(fs::exists(root_.path() / "MICTest.wav"));
  EXPECT_FALSE(fs::exists(root_.path() / "MICTest2.wav"));

  // Button 1015 is expected to end Omnicheck; wait_exit gives -1 when no exit was seen.
  ASSERT_EQ(termctl({"click", "Omnicheck", "1015"}).status, 0);
  EXPECT_NE(terminal_.wait_exit(), -1) << "Omnicheck did not end";
}

// With the microphone gone, a recording after a good one plays nothing: not the
// earlier file.
class FailedRecording : public ::testing::Test {
 protected:
  // The streams the card has played, in order.
  std::vector<std::vector<uint8_t>> played() const {
    std::vector<std::vector<uint8_t>> out;
    // Reads streams in order until the first missing name. The next suffix is the count already
    // read: after speaker.wav, 1 gives speaker.wav.0001.
    for (std::string name = "speaker.wav";;) {
      auto sink = testing_support::read_sink(root_.path() / "run" / "audio" / name);
      if (!sink) return out;
      out.push_back(sink->data);
      char next[32];
      std::snprintf(next, sizeof next, "speaker.wav.%04zu", out.size());
      name = next;
    }
  }
  bool click(int id) { return terminal_.click("Omnicheck", id); }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_F(FailedRecording, PlaysNothingAndTheLabelStillEnds) {
  ASSERT_TRUE(terminal_.up());
  ASSERT_TRUE(terminal_.start("Omnicheck", "0.25"));
  ASSERT_TRUE(terminal_.wait_window("Omnicheck"));
  // 1009 opens the sound test, and its microphone label 1046 shows the start text.
  ASSERT_TRUE(click(1009));
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1046, "테스트를 시작합니다."));
  const std::vector<uint8_t> voice = testing_support::pattern_bytes(66150, 21);
  const fs::path raw = root_.path() / "voice.raw";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(voice.data()), 66150);
  ASSERT_EQ(terminal_.termsim({"mic", "internal", raw.string()}).status, 0);
  ASSERT_TRUE(click(1043));
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1046, "재생이 완료되었습니다."));
  // Exactly one stream must exist, equal to the voice the microphone was given.
  ASSERT_EQ(played(), std::vector<std::vector<uint8_t>>{voice});

  // Switching the internal microphone to "absent" makes the next recording fail.
  ASSERT_EQ(terminal_.termsim({"mic", "internal", "absent"}).status, 0);
  ASSERT_TRUE(click(1043));
  // The speaker's start runs once the second press has ended: its two sounds are
  // the only streams after the first.
  ASSERT_TRUE(click(1041));
  ASSERT_TRUE(terminal_.wait_text("Omnicheck", 1039, "재생 완료되었습니다.."));
  // The microphone label still reaches its final text after the failed recording.
  EXPECT_EQ(terminal_.text("Omnicheck", 1046), "재생이 완료되었습니다.");
  const std::vector<std::vector<uint8_t>> streams = played();
  // Three streams are the first playback plus the speaker's two sounds; a fourth would be the old
  // recording played again.
  ASSERT_EQ(streams.size(), 3u) << "the earlier recording played again";
  EXPECT_NE(streams[1], voice);
  EXPECT_NE(streams[2], voice);
  const std::string log = terminal_.debug_log();
  // The failed recording and the failed read of its file are each logged with their codes.
  EXPECT_NE(log.find("RecordWaveBuffer failed. mr=00000006\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("ReadWaveFile failed. mr=00000001\r\n"), std::string::npos) << log;
  // A failed recording must not leave a recording file behind.
  EXPECT_FALSE(fs::exists(root_.path() / "MICTest.wav"));
}

}  // namespace
