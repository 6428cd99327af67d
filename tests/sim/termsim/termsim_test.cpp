// termsim up and down: the root it lays out, the stand-ins it runs, a second up
// that changes nothing, its help and names, and a down that leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "kernel/text.h"
#include "peer_table.h"
#include "run_program.h"
#include "terminal_fixture.h"
#include "tlhelp32.h"
#include "windows.h"

namespace {

namespace fs = std::filesystem;
using sim_testing::TerminalTest;

// The shell programs up starts. Each must run exactly once while up and not at all after down, and
// the list's size is the number of pids DownEndsEverythingItStarted expects.
const std::vector<std::string> kShell{"Dovrane.exe", "Kessmire.exe", "Tolvarin.exe",
                                      "Miradock.exe", "Pellow.exe", "Quenmoor.exe"};

// Names (and pids) in the process snapshot of this terminal.
std::vector<std::pair<std::string, DWORD>> snapshot() {
  std::vector<std::pair<std::string, DWORD>> found;
  // Taken through the terminal's own process snapshot. If the snapshot fails, the list is empty,
  // so every count comes out 0.
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32 entry{};
  // dwSize is set before the first call, as the toolhelp API expects.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snap, &entry); more; more = Process32Next(snap, &entry))
    found.emplace_back(kernel::to_utf8(entry.szExeFile), entry.th32ProcessID);
  CloseToolhelp32Snapshot(snap);
  return found;
}

size_t count_named(const std::vector<std::pair<std::string, DWORD>>& list, const std::string& name) {
  // Counts entries whose name matches exactly.
  return std::count_if(list.begin(), list.end(), [&](const auto& p) { return p.first == name; });
}

TEST_F(TerminalTest, UpLaysOutTheRootAndStartsTheShell) {
  up();
  for (const char* folder : {"dev", "run", "NANDFlash/Quarrow", "SDMemory/Tandrel", "하드 디스크"})
    EXPECT_TRUE(fs::is_directory(root_.path() / folder)) << folder;
  // The USB folder is present but empty after a plain up.
  EXPECT_TRUE(fs::is_empty(root_.path() / "하드 디스크"));
  for (const char* program :
       {"NANDFlash/Quarrow/Quarrow.exe", "NANDFlash/Quarrow/Glimmet.exe", "NANDFlash/Quarrow/Presmor.exe",
        "NANDFlash/Quarrow/Tandrel.exe", "NANDFlash/Quarrow/Corvane.exe", "SDMemory/Lumivex.exe",
        "SDMemory/Tandrel/Brelwick.exe", "SDMemory/Ostrand.exe"}) {
    fs::path p = root_.path() / program;
    // symlink_status makes a link to a file outside the root fail, instead of being followed to
    // that file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << program << " (no link out of the root)";
    EXPECT_EQ(access(p.c_str(), X_OK), 0) << program;
  }
  for (const char* device : {"SCM1", "PWM1", "COM2", "COM3", "COM6"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(root_.path() / "dev" / device))) << device;
  auto processes = snapshot();
  // Exactly once each, so a second copy of a shell program also fails.
  for (const auto& name : kShell) EXPECT_EQ(count_named(processes, name), 1u) << name;
}

TEST_F(TerminalTest, SecondUpKeepsTheTerminalOnlyWhenItAsksForTheSame) {
  up({"--com2", "uart-loop --never"});
  // Changes runtime state, so the later comparison covers more than the defaults of up.
  ASSERT_EQ(termsim({"press", "gm-switch"}).status, 0);
  auto before = state();
  auto processes = snapshot();

  auto same = termsim({"up", "--com2", "uart-loop --never"});
  EXPECT_EQ(same.status, 0) << same.err;
  // The same options are accepted with status 0 and an "already up" note.
  EXPECT_NE(same.out.find("already up"), std::string::npos) << same.out;

  // Other peers are not quietly kept: refused, with how to get them.
  auto other = termsim({"up", "--no-scm", "--com2", "echo"});
  EXPECT_NE(other.status, 0);
  // The refusal lists each difference as "now (asked for: wanted)" and gives the commands that
  // would get there.
  for (const char* part : {"already up with other settings", "COM2: uart-loop --never (asked for: echo)",
                           "SCM1: served (asked for: absent)", "termsim peer COM2 echo", "termsim down"})
    EXPECT_NE(other.err.find(part), std::string::npos) << part << " in " << other.err;
  // The refused up changed nothing: the same state, the press still held, and the same processes
  // with the same pids.
  EXPECT_EQ(state(), before);
  EXPECT_EQ(before["gm_switch"], "1");
  EXPECT_EQ(snapshot(), processes);

  // A swapped peer counts as what the terminal runs now.
  ASSERT_EQ(termsim({"peer", "COM2", "echo"}).status, 0);
  // After the swap COM2 runs echo, so an up asking for echo matches.
  EXPECT_EQ(termsim({"up", "--com2", "echo"}).status, 0);
}

// A refusal names only what the second up asked for: the parts it left out
// (here the swapped COM6 and the peer on COM2) are no difference.
TEST_F(TerminalTest, SecondUpComparesOnlyWhatItNames) {
  up({"--com2", "uart-loop --never"});
  // COM6 now differs from what up set, but the next up does not name it.
  ASSERT_EQ(termsim({"peer", "COM6", "echo"}).status, 0);

  auto camera = termsim({"up", "--cam1", "absent"});
  // A refused second up exits with 1, unlike the status 2 of a usage error.
  EXPECT_EQ(camera.status, 1);
  EXPECT_NE(camera.err.find("CAM1: sim (asked for: absent)"), std::string::npos) << camera.err;
  EXPECT_NE(camera.err.find("termsim camera absent"), std::string::npos) << camera.err;
  for (const char* unnamed : {"COM2", "COM3", "COM6", "SCM1", "PWM1", "events", "audio"})
    EXPECT_EQ(camera.err.find(std::string(unnamed) + ":"), std::string::npos) << unnamed << " in " << camera.err;

  // An up that names nothing differs in nothing, so it is accepted.
  auto plain = termsim({"up"});
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_NE(plain.out.find("already up"), std::string::npos) << plain.out;
  // Whatever this up answers, it says nothing about the ports.
  EXPECT_EQ(termsim({"up", "--no-audio"}).err.find("COM"), std::string::npos);
}

// The media are compared as they are now: an option that names one is refused
// with the media command that gets there, and taken once the medium is so.
TEST_F(TerminalTest, SecondUpComparesTheMediaAsTheyAreNow) {
  up({});
  struct Case {
    std::vector<std::string> args;
    const char* difference;
    const char* hint;
  };
  const Case cases[] = {
      {{"up", "--no-sd"}, "sd: in (asked for: out)", "take the SD card out:  termsim media sd remove"},
      {{"up", "--no-usb"}, "usb: in (asked for: out)", "take the USB stick out:  termsim media usb remove"},
  };
  for (const Case& c : cases) {
    auto refused = termsim(c.args);
    EXPECT_EQ(refused.status, 1) << c.args[1];
    EXPECT_NE(refused.err.find(c.difference), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(c.hint), std::string::npos) << refused.err;
    // The ports, which these ups leave out, are not mentioned.
    EXPECT_EQ(refused.err.find("COM2:"), std::string::npos) << refused.err;
  }
  ASSERT_EQ(termsim({"media", "sd", "remove"}).status, 0);
  // With the card out, an up asking for it out matches.
  EXPECT_EQ(termsim({"up", "--no-sd"}).status, 0);
  auto in_again = termsim({"up", "--com3", "silent"});
  // The card is still out, but an up that names no medium does not compare it, and COM3 already
  // has the silent peer that unnamed ports get.
  EXPECT_EQ(in_again.status, 0) << "an up that names no medium does not compare it: " << in_again.err;
}

// As on the terminal, port and device names take any case.
TEST_F(TerminalTest, PortNamesTakeAnyCase) {
  // Option names are accepted in mixed case, and state reports the ports in upper case.
  up({"--COM2", "echo", "--Com6", "uart-loop"});
  auto s = state();
  EXPECT_EQ(s["COM2"], "echo");
  EXPECT_EQ(s["COM6"], "uart-loop");
  // The port and device arguments of peer, traffic and calls take lower case as well.
  EXPECT_EQ(termsim({"peer", "com3", "echo"}).status, 0);
  EXPECT_EQ(state()["COM3"], "echo");
  EXPECT_EQ(termsim({"traffic", "com2"}).status, 0);
  EXPECT_EQ(termsim({"calls", "scm1"}).status, 0);
}

// A peer and its options as one word, as --com2 takes them, or as separate words.
TEST_F(TerminalTest, APeerSwapTakesThePeerAndItsOptionsAsOneWordOrMany) {
  up({});
  const std::vector<std::vector<std::string>> swaps = {{"peer", "COM2", "infopia --records 3"},
                                                       {"peer", "COM2", "infopia", "--records", "3"}};
  for (const auto& swap : swaps) {
    // Reset to echo first, so each swap is a real change.
    ASSERT_EQ(termsim({"peer", "COM2", "echo"}).status, 0);
    auto r = termsim(swap);
    EXPECT_EQ(r.status, 0) << swap.size() << " words: " << r.err;
    // Both forms leave the same single string in state.
    EXPECT_EQ(state()["COM2"], "infopia --records 3") << swap.size() << " words";
  }
  auto tty = termsim({"peer", "COM2", "/dev/ttyUSB0"});
  // A device path is refused as a peer with status 2, and the error points to the up option that
  // takes one.
  EXPECT_EQ(tty.status, 2);
  EXPECT_NE(tty.err.find("--com2 /dev/ttyUSB0"), std::string::npos) << tty.err;
  auto bad = termsim({"peer", "COM2", "infopia --recods 3"});
  EXPECT_EQ(bad.status, 2);
  // A misspelled option of a known peer is named in the error.
  EXPECT_NE(bad.err.find("unknown option --recods"), std::string::npos) << bad.err;
}

// Each command of the usage has a line of its own with what it does.
TEST(TermsimUsage, EachCommandHasItsOwnLineAndDescription) {
  // Runs the binary directly, with no terminal, so this is a plain TEST.
  const testing_support::ProgramResult r = testing_support::run_program(testing_support::build_bin_path("termsim"), {"--help"});
  ASSERT_EQ(r.status, 0);
  for (const char* command : {"up", "down", "root", "peers", "state", "press", "release", "power", "battery-warning",
                              "key", "peer", "traffic", "plug|unplug", "mic", "camera", "calls", "media", "events"}) {
    // A command's entry is a newline, two spaces, the command and a space, so "plug|unplug" is
    // matched as written.
    const std::string start = std::string("\n  ") + command + " ";
    const size_t at = r.out.find(start);
    ASSERT_NE(at, std::string::npos) << command << " in:\n" << r.out;
    const size_t end = r.out.find('\n', at + 1);
    const std::string line = r.out.substr(at + 1, end - at - 1);
    // next is the line after the command's line, where a long command's description goes.
    const std::string next = r.out.substr(end + 1, r.out.find('\n', end + 1) - end - 1);
    // The description stands in the second column, on this line or the next.
    const std::string column(33, ' ');
    // Described either way: on the command's line, column 32 is a space and text starts at column
    // 33; or the next line is exactly 33 spaces followed by text.
    const bool described = (line.size() > 33 && line.compare(0, 33, column) != 0 && line[32] == ' ' && line[33] != ' ') ||
                           (next.size() > 33 && next.compare(0, 33, column) == 0 && next[33] != ' ');
    EXPECT_TRUE(described) << line;
  }
}

TEST_F(TerminalTest, PeersAndUpHelpListEveryPeerAndErrorsNameTheChoices) {
  auto peers = termsim({"peers"});
  auto help = termsim({"up", "--help"});
  ASSERT_EQ(peers.status, 0);
  ASSERT_EQ(help.status, 0);
  for (const auto& entry : sim::peer_table()) {
    for (const auto* out : {&peers.out, &help.out}) {
      // Each peer's usage must come after its name in both outputs, so it is tied to that entry.
      auto at = out->find(entry.name);
      ASSERT_NE(at, std::string::npos) << entry.name;
      EXPECT_NE(out->find(entry.usage, at), std::string::npos) << entry.name << " on its line";
    }
  }
  for (const char* option : {"--com2", "--com3", "--com6", "--cam1", "--no-scm", "--no-audio", "absent"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;

  auto bad_option = termsim({"up", "--com4", "echo"});
  EXPECT_EQ(bad_option.status, 2);
  // An unknown port option is answered with the valid port options.
  EXPECT_NE(bad_option.err.find("--com2, --com3 and --com6"), std::string::npos) << bad_option.err;
  // An unknown option lists every option, in the table the help prints.
  const size_t table_start = help.out.find('\n') + 1, table_end = help.out.find("A port not named gets the silent peer.\n");
  ASSERT_LT(table_start, table_end);
  const std::string table = help.out.substr(table_start, table_end - table_start);
  auto unknown = termsim({"up", "--fast"});
  EXPECT_EQ(unknown.status, 2);
  // Matched exactly: the error is this prefix followed by that same table.
  EXPECT_EQ(unknown.err, "termsim: unknown option --fast; the options are:\n" + table);
  for (const char* option : {"--no-sd", "--no-usb", "--no-audio", "--no-events", "--cam1"})
    EXPECT_NE(unknown.err.find(option), std::string::npos) << option;
  // The peer command needs a running terminal; the checks before this one do not.
  up();
  auto bad_peer = termsim({"peer", "COM2", "glucometer"});
  EXPECT_EQ(bad_peer.status, 2);
  for (const auto& entry : sim::peer_table())
    EXPECT_NE(bad_peer.err.find(entry.name), std::string::npos) << entry.name << " in " << bad_peer.err;
  auto bad_peer_option = termsim({"peer", "COM2", "jnj", "--records", "3"});
  EXPECT_EQ(bad_peer_option.status, 2);
  // A peer that does not take --records answers with its own options, which include --bad-crc.
  EXPECT_NE(bad_peer_option.err.find("--bad-crc"), std::string::npos) << bad_peer_option.err;
}

// Switched off, the terminal ends every program of its root, however it was
// started; it removes the links it made and no one else's.
TEST_F(TerminalTest, DownEndsTheRootsProgramsAndKeepsOthersLinks) {
  up({"--com2", "/dev/ttyUSB9"});
  // A device path given as a peer becomes a link to that device.
  EXPECT_EQ(fs::read_symlink(root_.path() / "dev" / "COM2"), "/dev/ttyUSB9");
  EXPECT_EQ(state()["COM2"], "/dev/ttyUSB9");
  const fs::path mine = root_.path() / "dev" / "COM6";
  fs::remove(mine);
  // COM6 is replaced by a link the test made itself, which down must leave in place.
  fs::create_symlink("/dev/ttyS1", mine);
  const std::string corvane = (root_.path() / "NANDFlash/Quarrow/Corvane.exe").string();
  // Started outside termsim, so down has to end it too.
  int program = testing_support::spawn_program(corvane, {}, {"QT_QPA_PLATFORM=offscreen"}, "", true);
  ASSERT_GT(program, 0);
  // Waits for its window, so the program is running in the terminal before down.
  ASSERT_TRUE(terminal_.wait_window("Corvane"));

  ASSERT_EQ(termsim({"down"}).status, 0);
  int status = 0;
  // With WNOHANG, the program must already have ended by the time down returns.
  EXPECT_EQ(waitpid(program, &status, WNOHANG), program) << "the program outlived its terminal";
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_.path() / "dev" / "COM2")));
  EXPECT_EQ(fs::read_symlink(mine), "/dev/ttyS1");
}

TEST_F(TerminalTest, DownEndsEverythingItStarted) {
  up();
  std::vector<DWORD> pids;
  for (const auto& [name, pid] : snapshot())
    if (std::find(kShell.begin(), kShell.end(), name) != kShell.end()) pids.push_back(pid);
  ASSERT_EQ(pids.size(), kShell.size());

  auto down = termsim({"down"});
  ASSERT_EQ(down.status, 0) << down.err;
  // Signal 0 only checks whether the pid exists, so a non-zero result means the process is gone.
  for (DWORD pid : pids) EXPECT_NE(kill(static_cast<pid_t>(pid), 0), 0) << pid;
  auto left = snapshot();
  for (const auto& name : kShell) EXPECT_EQ(count_named(left, name), 0u) << name;
  for (const char* device : {"SCM1", "PWM1", "COM2", "COM3", "COM6"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(root_.path() / "dev" / device))) << device;

  auto state_after = termsim({"state"});
  EXPECT_NE(state_after.status, 0);
  // After down, state fails and says the terminal is "not up".
  EXPECT_NE(state_after.err.find("not up"), std::string::npos);
  // And it comes up again on the same root.
  up();
  // A second up on the same root serves the device again.
  EXPECT_EQ(state()["scm"], "served");
}

TEST_F(TerminalTest, CommandsWithBadWordsAreRefused) {
  up();
  // Includes unknown words, ports that do not exist, a bad option value and a command termsim
  // lacks. Each must fail with a message.
  for (std::vector<std::string> words : std::vector<std::vector<std::string>>{
           {"press", "volume"}, {"release", "exhaust"}, {"power", "maybe"}, {"key", "enter"},
           {"peer", "COM4", "echo"}, {"peer", "COM2", "uart-loop", "--after", "x"}, {"traffic", "COM9"},
           {"launch", "rm"}}) {
    auto r = termsim(words);
    EXPECT_NE(r.status, 0) << words[0];
    EXPECT_FALSE(r.err.empty()) << words[0];
  }
  auto s = state();
  // The refused commands changed nothing: the switch is not pressed and COM2 keeps the silent
  // default.
  EXPECT_EQ(s["gm_switch"], "0");
  EXPECT_EQ(s["COM2"], "silent");
}

}  // namespace

namespace {

TEST_F(TerminalTest, EventsListsTheDriverEventsWithTheirSignals) {
  up({"--no-audio"});
  testing_support::ProgramResult before = termsim({"events", "GMChange"});
  ASSERT_EQ(before.status, 0) << before.err;
  // Tab-separated fields: name, kind, state, signal count, and holders as any number followed by
  // ":1".
  const std::regex quiet("GMChangeEvent\tauto\tunsignalled\tsignals=0\tholders=[0-9]+:1\n");
  EXPECT_TRUE(std::regex_match(before.out, quiet)) << before.out;

  // The press signals the event once.
  ASSERT_EQ(termsim({"press", "gm-switch"}).status, 0);
  testing_support::ProgramResult after = termsim({"events", "GMChange"});
  const std::regex pressed("GMChangeEvent\tauto\tsignalled\tsignals=1\tholders=[0-9]+:1\n");
  EXPECT_TRUE(std::regex_match(after.out, pressed)) << after.out;

  // Sorted by name; a prefix nothing has lists nothing.
  testing_support::ProgramResult all = termsim({"events"});
  std::vector<std::string> names;
  for (size_t start = 0; start < all.out.size();) {
    const size_t end = all.out.find('\n', start);
    // The name is the text up to the first tab of each line.
    names.push_back(all.out.substr(start, all.out.find('\t', start) - start));
    start = end == std::string::npos ? all.out.size() : end + 1;
  }
  EXPECT_GE(names.size(), 2u);
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // A prefix that matches no event prints nothing, rather than failing.
  EXPECT_EQ(termsim({"events", "NoSuchPrefix"}).out, "");
}

}  // namespace
