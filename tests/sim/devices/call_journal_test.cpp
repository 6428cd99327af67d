// The journal of a driver's control calls: one line per call, oldest first, in the
// format `termsim calls` prints, and only the newest calls kept.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "call_journal.h"

namespace {

// Builds a request with a code and input only; every other field keeps its default.
kernel::DeviceRequest request(DWORD code, std::vector<BYTE> input) {
  kernel::DeviceRequest r;
  r.code = code;
  r.input = std::move(input);
  return r;
}

// Splits the formatted journal at newlines, one recorded call per line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// digits is the least number of hex digits the code is printed with: 0x1001 at six digits comes
// out as 0x001001, while 0x220FA8 fills six by itself.
struct LineCase {
  const char* name;
  int digits;
  DWORD code;
  std::vector<BYTE> input;
  DWORD status;
  const char* tail;  // the line after its seconds
};

// Lets googletest show a case by its name when it fails.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

// Each tail holds the padded code, the input length, the input bytes as uppercase hex run together
// or - when there are none, and the status in decimal.
const LineCase kLineCases[] = {
    {"led_without_input", 4, 0x1001, {}, 0, " 0x1001 in=0 - status=0"},
    {"led_with_one_byte", 4, 0x1002, {0x01}, 0, " 0x1002 in=1 01 status=0"},
    {"refused", 4, 0x9999, {}, 87, " 0x9999 in=0 - status=87"},
    {"backlight", 6, 0x220FA8, {0x1E, 0, 0, 0, 0x1F, 0, 0, 0, 0, 0, 0, 0}, 0,
     " 0x220FA8 in=12 1E0000001F00000000000000 status=0"},
    {"short_code_padded", 6, 0x1001, {0xAB, 0xCD}, 0, " 0x001001 in=2 ABCD status=0"},
};

class JournalLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(JournalLine, ShowsTheCallAsTermsimPrintsIt) {
  const LineCase& c = GetParam();
  sim::CallJournal journal;
  kernel::DeviceReply reply;
  reply.status = c.status;
  journal.record(request(c.code, c.input), reply);
  std::vector<std::string> lines = lines_of(journal.format(c.digits));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  // The line must be seconds with exactly three decimals followed by the tail; the regex captures
  // both parts.
  ASSERT_TRUE(std::regex_match(lines[0], m, std::regex(R"(([0-9]+\.[0-9]{3})(.*))"))) << lines[0];
  // The seconds are only bounded, since their exact value depends on when the call was recorded.
  EXPECT_LT(std::stod(m[1]), 60.0);
  EXPECT_EQ(m[2].str(), c.tail);
}

// The last argument names each instance after its case, so a failure reads as, for example,
// Calls/JournalLine.ShowsTheCallAsTermsimPrintsIt/refused.
INSTANTIATE_TEST_SUITE_P(Calls, JournalLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CallJournal, OldestFirstAndOnlyTheNewestKept) {
  sim::CallJournal journal;
  // An empty journal formats to an empty string, with no header.
  EXPECT_EQ(journal.format(4), "");
  // kMaxCalls + 3 calls with codes counting up from 0: the three oldest, codes 0 to 2, must be
  // dropped, leaving codes 3 to kMaxCalls + 2.
  for (DWORD i = 0; i < sim::CallJournal::kMaxCalls + 3; ++i) journal.record(request(i, {}), {});
  std::vector<sim::DriverCall> calls = journal.calls();
  ASSERT_EQ(calls.size(), sim::CallJournal::kMaxCalls);
  EXPECT_EQ(calls.front().code, 3u);
  EXPECT_EQ(calls.back().code, sim::CallJournal::kMaxCalls + 2);
  // Times never decrease from one kept call to the next, which is what oldest first means here.
  for (size_t i = 1; i < calls.size(); ++i) ASSERT_LE(calls[i - 1].at, calls[i].at) << i;
}

}  // namespace
