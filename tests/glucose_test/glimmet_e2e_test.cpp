// Glimmet under termsim with each meter on COM2: a press of the slot switch brings
// the family's result text, a silent port the failure text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "temp_root.h"
#include "terminal_session.h"

namespace {

struct Case {
  const char* name;
  const char* com2;
  const char* text;
};

const Case kCases[] = {
    {"infopia", "infopia",
     "인포피아 혈당계 테스트가 완료되었습니다.\n(date = 2011-8-12 9:30:00 Gluco = 105)"},
    {"infopia_no_records", "infopia --records 0", "인포피아 혈당계 테스트가 완료되었습니다.\n(측정값이 없습니다)"},
    {"jnj", "jnj", "JNJ 혈당계와 테스트가 완료되었습니다."},
    {"silent", "silent", "혈당계와 연결상태를 확인하신 후 \n재시도하시기 바랍니다.\n테스트 실패"},
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class GlimmetEndToEnd : public ::testing::TestWithParam<Case> {
 protected:
  // The terminal runs at the program's scale, so that the meters keep its pace.
  GlimmetEndToEnd() { setenv("TERMINAL_TIME_SCALE", "0.5", 1); }
  ~GlimmetEndToEnd() override { unsetenv("TERMINAL_TIME_SCALE"); }

  testing_support::TempRoot root_;
  testing_support::TerminalSession terminal_{root_.path()};
};

TEST_P(GlimmetEndToEnd, SwitchPressBringsTheFamilysText) {
  const Case& c = GetParam();
  ASSERT_TRUE(terminal_.up({"--com2", c.com2}));
  ASSERT_TRUE(terminal_.start("Glimmet", "0.5"));
  ASSERT_TRUE(terminal_.wait_window("Glimmet"));
  ASSERT_EQ(terminal_.termsim({"press", "gm-switch"}).status, 0);
  EXPECT_TRUE(terminal_.wait_text("Glimmet", 1000, c.text, std::chrono::seconds(90)))
      << terminal_.text("Glimmet", 1000);
  // X ends the program.
  EXPECT_TRUE(terminal_.click("Glimmet", 1001));
  EXPECT_EQ(terminal_.wait_exit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Peers, GlimmetEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
