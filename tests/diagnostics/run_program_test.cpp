// Starting the SD card's programs from the main dialog: hidden while the program
// runs, shown again when it ends; a missing program changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "run_program.h"
#include "support/omnicheck_fixture.h"
#include "user/automation.h"

namespace {

using namespace omnicheck_testing;
namespace fs = std::filesystem;

struct ProgramCase {
  const char* name;
  int button;
  const char* path;  // below the terminal root
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

const ProgramCase kPrograms[] = {
    {"camera", IDC_BTN_CAMERA, "SDMemory/Lumivex.exe"},
    {"bluetooth_module", IDC_BTN_BT_INIT, "SDMemory/Tandrel/Brelwick.exe"},
};

class RunProgram : public OmnicheckTest, public ::testing::WithParamInterface<ProgramCase> {
 protected:
  // The endpoint of the started program (the only one of this root).
  std::string program_endpoint() {
    std::string path;
    wait_until([&] {
      for (const auto& e : user::automation::endpoints()) {
        std::string body;
        if (user::automation::request(e.path, "windows", body, 3000) == 0 && body.find("\tvisible") != std::string::npos) {
          path = e.path;
          return true;
        }
      }
      return false;
    });
    return path;
  }
};

TEST_P(RunProgram, TheMainDialogIsHiddenUntilTheProgramEnds) {
  const ProgramCase& c = GetParam();
  fs::path target = root_.path() / c.path;
  fs::create_directories(target.parent_path());
  fs::copy_file(testing_support::build_bin_path("standins/termsim-window"), target);
  run([&] {
    std::vector<std::wstring> before = lines();
    click_main(c.button);
    ASSERT_TRUE(wait_until([&] { return !::IsWindowVisible(main().hwnd); }));
    std::string endpoint = program_endpoint();
    ASSERT_FALSE(endpoint.empty());
    EXPECT_FALSE(::IsWindowVisible(main().hwnd));
    std::string body;
    ASSERT_EQ(user::automation::request(endpoint, "post\t16\t0\t0", body), 0) << body;  // WM_CLOSE
    ASSERT_TRUE(wait_until([&] { return ::IsWindowVisible(main().hwnd) != FALSE; }));
    in_ui([] {});
    EXPECT_EQ(lines(), before);
  });
  EXPECT_EQ(debug_.text(), "");
}

TEST_P(RunProgram, AMissingProgramChangesNothing) {
  const ProgramCase& c = GetParam();
  run([&] {
    std::vector<std::wstring> before = lines();
    click_main(c.button);
    settle();
    EXPECT_TRUE(::IsWindowVisible(main().hwnd));
    EXPECT_EQ(top_window(), main().hwnd.load());
    EXPECT_EQ(lines(), before);
  });
  EXPECT_EQ(debug_.text(), "");
}

INSTANTIATE_TEST_SUITE_P(Programs, RunProgram, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
