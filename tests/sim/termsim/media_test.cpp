// termsim media: the SD card and the USB stick taken out and put back with their
// content, refused double moves, and up with a medium out or left out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "terminal_fixture.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::TerminalTest;

// One medium under test: the name that termsim's media and state commands use, and the folder
// under the root where it sits while it is in.
struct MediumCase {
  const char* name;
  const char* folder;
};

// Lets gtest show a case by its name in messages instead of its raw bytes.
void PrintTo(const MediumCase& c, std::ostream* out) { *out << c.name; }

// Each entry becomes its own instance of every MediaTest test.
const MediumCase kMedia[] = {{"sd", "SDMemory"}, {"usb", "하드 디스크"}};

class MediaTest : public TerminalTest, public ::testing::WithParamInterface<MediumCase> {
 protected:
  fs::path in_root() const { return root_.path() / GetParam().folder; }
  // Where remove keeps the medium's content while it is out: run/media/<name> under the root.
  fs::path stored() const { return root_.path() / "run" / "media" / GetParam().name; }
  // Returns only the first line of the file, or "" if it cannot be opened.
  std::string read(const fs::path& path) {
    std::string text;
    std::getline(std::ifstream(path), text);
    return text;
  }
};

TEST_P(MediaTest, RemoveAndInsertKeepTheContent) {
  const MediumCase& c = GetParam();
  up();
  // A file put on the medium, so the test can check that remove and insert carry it along.
  std::ofstream(in_root() / "note.txt") << "on the medium";
  EXPECT_EQ(state()[c.name], "in");

  testing_support::ProgramResult r = termsim({"media", c.name, "remove"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(in_root()));
  EXPECT_EQ(read(stored() / "note.txt"), "on the medium");
  EXPECT_EQ(state()[c.name], "out");
  // Removing one medium leaves the other one in.
  EXPECT_EQ(state()[c.name == std::string("sd") ? "usb" : "sd"], "in") << "the other medium stays";

  // A second remove is refused with status 1, and the stored content stays where it is.
  r = termsim({"media", c.name, "remove"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("out already"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(stored() / "note.txt"));

  r = termsim({"media", c.name, "insert"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(in_root() / "note.txt"), "on the medium");
  EXPECT_FALSE(fs::exists(stored()));
  // A second insert is refused the same way.
  r = termsim({"media", c.name, "insert"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("in already"), std::string::npos) << r.err;
  EXPECT_EQ(state()[c.name], "in");
}

// Names each instance after its medium, so a test ends in "/sd" or "/usb".
INSTANTIATE_TEST_SUITE_P(Media, MediaTest, ::testing::ValuesIn(kMedia),
                         [](const auto& info) { return std::string(info.param.name); });

// With the card out its programs cannot be started; up puts a medium left out back.
TEST_F(TerminalTest, UpWithoutTheMediaAndUpAgain) {
  up({"--no-sd", "--no-usb"});
  EXPECT_EQ(state()["sd"], "out");
  EXPECT_EQ(state()["usb"], "out");
  // While the card is out, its programs lie under run/media/sd.
  EXPECT_TRUE(fs::is_regular_file(root_.path() / "run/media/sd/Lumivex.exe")) << "the card holds its programs";
  for (const wchar_t* program : {L"\\SDMemory\\Lumivex.exe", L"\\SDMemory\\Tandrel\\Brelwick.exe",
                                 L"\\SDMemory\\Ostrand.exe"}) {
    STARTUPINFO si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Starting a program from the card must fail, because its folder is not there while the card
    // is out.
    EXPECT_FALSE(CreateProcess(program, NULL, NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
  }
  // Brought down on purpose, so the next up starts afresh and does not report "already up".
  terminal_.down();

  // An up that names no medium puts both back: the programs return to SDMemory and run/media/sd is
  // gone.
  up();
  EXPECT_EQ(state()["sd"], "in");
  EXPECT_EQ(state()["usb"], "in");
  EXPECT_TRUE(fs::is_regular_file(root_.path() / "SDMemory/Lumivex.exe"));
  EXPECT_FALSE(fs::exists(root_.path() / "run/media/sd"));
}

TEST_F(TerminalTest, MediaCommandWithBadWordsIsRefused) {
  up();
  // Bad words are usage errors with status 2, unlike the status 1 of a refused move. The state
  // check after the loop shows that none of them moved the card.
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"media"}, {"media", "sd"}, {"media", "cd", "remove"}, {"media", "sd", "eject"}}) {
    testing_support::ProgramResult r = termsim(words);
    EXPECT_EQ(r.status, 2) << words.size();
  }
  EXPECT_EQ(state()["sd"], "in");
}

// The real card mounted on the root's folder: up leaves its programs, owner and
// modes alone, and media cannot move it. Needs a mount namespace of its own.
TEST_F(TerminalTest, MountedCardIsLeftAsItIs) {
  // The card folder is made beside the root, not inside it, so it can be mounted over the root's
  // SDMemory.
  const fs::path card = root_.path().parent_path() / (root_.path().filename().string() + "-card");
  fs::create_directories(card);
  std::ofstream(card / "Lumivex.exe") << "the card's own program";
  // Given a mode the test can check afterwards, to show that up left it alone.
  fs::permissions(card, fs::perms::owner_all);
  fs::create_directories(root_.path() / "SDMemory");
  // Run inside unshare: $1 is the card, $2 the root, $3 the termsim binary, and the extra "sh"
  // fills $0. Exit codes: 77 if bind failed, 1 if up failed, 2 if remove succeeded, 3 if state
  // does not show the card in.
  const std::string script =
      "mount --bind \"$1\" \"$2/SDMemory\" || exit 77\n"
      "\"$3\" --root \"$2\" up >/dev/null || exit 1\n"
      "\"$3\" --root \"$2\" media sd remove 2>/dev/null && exit 2\n"
      "\"$3\" --root \"$2\" state | grep -qx 'sd: in' || exit 3\n"
      "\"$3\" --root \"$2\" down\n";
  testing_support::ProgramResult r =
      testing_support::run_program("/usr/bin/unshare", {"-Urm", "sh", "-c", script, "sh", card.string(),
                                                        root(), testing_support::build_bin_path("termsim")});
  // Taken as a host without mount namespaces when bind failed (77) or unshare failed with its name
  // in the error. The card is removed first, because GTEST_SKIP returns from the test.
  const bool no_namespace = r.status == 77 || (r.status == 1 && r.err.find("unshare") != std::string::npos);
  if (no_namespace) {
    fs::remove_all(card);
    GTEST_SKIP() << "no mount namespace here: " << r.err;
  }
  EXPECT_EQ(r.status, 0) << r.err;
  std::string text;
  std::getline(std::ifstream(card / "Lumivex.exe"), text);
  EXPECT_EQ(text, "the card's own program");
  // No Tandrel folder on the card shows that up wrote none of its layout into it.
  EXPECT_FALSE(fs::exists(card / "Tandrel"));
  EXPECT_EQ(fs::status(card).permissions(), fs::perms::owner_all);
  fs::remove_all(card);
}

}  // namespace
