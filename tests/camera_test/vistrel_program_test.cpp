// The installed camera program on the simulated terminal: started as the
// terminal starts it, it shows its window and streams from the sim camera;
// "Start" starts the picture anew and "Stop" ends the program with 0; Qt's
// offscreen platform has no warning to print about its window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "eventually.h"
#include "temp_root.h"
#include "terminal_session.h"

namespace {

class VistrelProgram : public ::testing::Test {
 protected:
  // Until `termsim state` shows every line (bounded), or the program has ended
  // while it should run.
  bool wait_state(std::initializer_list<const char*> lines, bool running = true) {
    bool all = false;
    testing_support::eventually(
        [&] {
          const std::string state = terminal_.termsim({"state"}).out;
          all = true;
          for (const char* line : lines) all = all && state.find(std::string("\n") + line + "\n") != std::string::npos;
          return all || (running && !terminal_.running());
        },
        std::chrono::seconds(60), std::chrono::milliseconds(20));
    return all;
  }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_F(VistrelProgram, InstalledItStreamsStartRestartsAndStopEndsItWithZero) {
  ASSERT_TRUE(terminal_.up());
  ASSERT_TRUE(std::filesystem::is_regular_file(root_.path() / "NANDFlash" / "Quarrow" / "Vistrel.exe"));
  ASSERT_TRUE(terminal_.start("Vistrel"));
  ASSERT_TRUE(wait_state({"cam1_claimed: yes", "cam1_streaming: yes", "cam1_streams: 1"})) << terminal_.debug_log();
  EXPECT_TRUE(terminal_.running());
  EXPECT_EQ(terminal_.debug_log().find("FAILED"), std::string::npos) << terminal_.debug_log();
  ASSERT_TRUE(terminal_.wait_window("Vistrel"));

  ASSERT_TRUE(terminal_.termctl({"click", "Vistrel", "pushButton"}).status == 0);
  ASSERT_TRUE(wait_state({"cam1_streaming: yes", "cam1_streams: 2"}));

  ASSERT_TRUE(terminal_.termctl({"click", "Vistrel", "pushButton_2"}).status == 0);
  EXPECT_EQ(terminal_.wait_exit(), 0);
  EXPECT_TRUE(wait_state({"cam1_claimed: no", "cam1_streaming: no", "cam1_streams: 2"}, false));
}

// The window's layout sets its size constraints as it is first shown; the
// offscreen platform warns when they change after its platform window is made.
TEST_F(VistrelProgram, StartsWithoutAWarningOfTheOffscreenPlatform) {
  ASSERT_TRUE(terminal_.up());
  terminal_.record_errors();
  ASSERT_TRUE(terminal_.start("Vistrel"));
  ASSERT_TRUE(terminal_.wait_window("Vistrel"));
  ASSERT_TRUE(wait_state({"cam1_streaming: yes", "cam1_streams: 1"})) << terminal_.debug_log();
  terminal_.end();
  ASSERT_TRUE(std::filesystem::exists(root_.path() / "Vistrel-stderr.txt"));
  const std::string errors = terminal_.program_errors();
  EXPECT_EQ(errors.find("propagateSizeHints"), std::string::npos) << errors;
}

}  // namespace
