// The simulated sound card through termsim: the card file, the jacks, the
// microphone files and their state lines.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "sound_card.h"
#include "support/run_tool.h"
#include "terminal_fixture.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::termsim;
using sim_testing::TerminalTest;

// Reads the whole file as raw bytes, so the card text and the microphone data are compared byte
// for byte.
std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// After up, the card file must hold exactly the text sound_card_text gives for a default state,
// and the audio folder must hold only the two empty microphone files.
TEST_F(TerminalTest, UpServesTheCardWithAnEmptiedAudioFolder) {
  fs::create_directories(root_.path() / "run" / "audio");
  // A leftover capture from an earlier run, which up has to clear out.
  std::ofstream(root_.path() / "run" / "audio" / "speaker.wav") << "old";
  up();
  const fs::path card = root_.path() / "dev" / "audio.conf";
  ASSERT_TRUE(fs::is_regular_file(card));
  struct stat st{};
  ASSERT_EQ(stat(card.c_str(), &st), 0);
  // Only the owner may read and write the card file; all group and other bits must be clear.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The empty braces mean a default SoundCardState, with no jack plugged.
  EXPECT_EQ(read_text(card), sim::sound_card_text(root_.path(), {}));
  EXPECT_FALSE(fs::exists(root_.path() / "run" / "audio" / "speaker.wav"));
  // Both microphones start as zero-byte files, and state reports each of them as "silent".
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

TEST_F(TerminalTest, JacksRouteTheCard) {
  up();
  struct Step {
    std::vector<std::string> command;
    const char* key;
    const char* value;
    const char* route_key;
    const char* route;
  };
  // The steps run in order, and each one starts from the routing the step before it left: the
  // earjack moves output off the speaker, and the ext-mic moves input off the internal mic.
  const Step steps[] = {
      {{"plug", "earjack"}, "earjack", "plugged", "audio_out", "earjack"},
      {{"plug", "ext-mic"}, "ext_mic", "plugged", "audio_in", "external-mic"},
      {{"unplug", "earjack"}, "earjack", "unplugged", "audio_out", "speaker"},
      {{"unplug", "ext-mic"}, "ext_mic", "unplugged", "audio_in", "internal-mic"},
  };
  sim::SoundCardState expected;
  // expected tracks the jacks so far: a "plug" sets the named jack's field to true, an "unplug"
  // sets it to false. After the first two steps both fields are true; after the fourth, both are
  // false again.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command[0] + " " + step.command[1]);
    ASSERT_EQ(termsim(step.command).status, 0);
    (step.command[1] == "earjack" ? expected.earjack : expected.ext_mic) = step.command[0] == "plug";
    auto s = state();
    EXPECT_EQ(s[step.key], step.value);
    EXPECT_EQ(s[step.route_key], step.route);
    // The card file is rewritten on every jack change, so its text has to match the accumulated
    // state at each step.
    EXPECT_EQ(read_text(root_.path() / "dev" / "audio.conf"), sim::sound_card_text(root_.path(), expected));
  }
  // speaker is a route, not a jack, so plugging it is refused.
  EXPECT_NE(termsim({"plug", "speaker"}).status, 0);
}

TEST_F(TerminalTest, MicrophoneFilesFromTheCallersFolder) {
  up();
  const fs::path picked = root_.path() / "picked.raw";
  std::ofstream(picked, std::ios::binary) << std::string(1234, 'x');
  // The path is made absolute before the working folder changes, because a relative path would
  // stop resolving after the change.
  const std::string tool = fs::absolute(sim_testing::built_program("termsim")).string();
  const fs::path saved = fs::current_path();
  // The tool starts while the test's current folder is the root, so the relative name "picked.raw"
  // means root/picked.raw.
  fs::current_path(root_.path());
  auto r = sim_testing::run_tool(tool, {"--root", root(), "mic", "external", "picked.raw"});
  // The folder is restored before any ASSERT can return early, so a failure here leaves later
  // tests in their own folder.
  fs::current_path(saved);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_text(root_.path() / "run" / "audio" / "external-mic.raw"), std::string(1234, 'x'));
  // A loaded microphone reports its byte count: 1234 bytes copied gives "1234 bytes".
  EXPECT_EQ(state()["external_mic"], "1234 bytes");
  ASSERT_EQ(termsim({"mic", "external", "silent"}).status, 0);
  EXPECT_EQ(state()["external_mic"], "silent");
  // "absent" differs from "silent": it deletes the microphone file instead of leaving an empty
  // one.
  ASSERT_EQ(termsim({"mic", "internal", "absent"}).status, 0);
  EXPECT_EQ(state()["internal_mic"], "absent");
  EXPECT_FALSE(fs::exists(root_.path() / "run" / "audio" / "internal-mic.raw"));
  // A word that is neither a keyword nor an existing file is refused.
  EXPECT_NE(termsim({"mic", "internal", "no-such-file.raw"}).status, 0);
}

TEST_F(TerminalTest, NoAudioLeavesTheCardOut) {
  up({"--no-audio"});
  EXPECT_FALSE(fs::exists(root_.path() / "dev" / "audio.conf"));
  EXPECT_EQ(state()["audio"], "absent");
  // Both a jack command and a microphone command need the card, and each must fail with "no sound
  // card" in its error output.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"plug", "earjack"}, {"mic", "internal", "silent"}}) {
    auto r = termsim(command);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("no sound card"), std::string::npos) << r.err;
  }
  // The refused commands must not have created the card as a side effect.
  EXPECT_FALSE(fs::exists(root_.path() / "dev" / "audio.conf"));
}

TEST(SoundCardText, EscapesEveryValue) {
  const fs::path root = "/tmp/a\"b\\c%d 소리";
  const std::string text = sim::sound_card_text(root, {.earjack = true, .ext_mic = true});
  EXPECT_NE(text.find("file \"/tmp/a\\\"b\\\\c%%d 소리/run/audio/earjack.wav\""), std::string::npos) << text;
  EXPECT_NE(text.find("infile \"/tmp/a\\\"b\\\\c%d 소리/run/audio/external-mic.raw\""), std::string::npos) << text;
  EXPECT_NE(text.find("file \"/tmp/a\\\"b\\\\c%%d 소리/run/audio/external-mic.capture.wav\""), std::string::npos)
      << text;
}

}  // namespace
