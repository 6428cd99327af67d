// The automation endpoint routes only messages whose parameters are plain numbers,
// and only by the verbs post and send; everything else is refused unsent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "pump.h"
#include "support/recorder.h"
#include "temp_root.h"
#include "user/automation.h"
#include "windows.h"

using testing_support::pump_until;
using testing_support::RecorderWindow;

namespace {

TEST(RouteAllowList, OnlyPlainNumberMessagesAreRouted) {
  struct Case {
    const char* verb;
    UINT message;
    int code;  // of the request: 0 routed, 1 refused
  };
  const Case cases[] = {
      {"send", LB_ADDSTRING, 1},  {"send", LB_INSERTSTRING, 1}, {"send", LB_GETTEXT, 1},
      {"post", LB_ADDSTRING, 1},  {"send", WM_SETTEXT, 1},      {"send", WM_GETTEXT, 1},
      {"send", WM_COPYDATA, 1},   {"send", WM_NCDESTROY, 1},      {"frob", WM_USER + 10, 1},
      {"send", WM_USER + 10, 0},  {"post", BM_CLICK, 0},        {"send", LB_GETCOUNT, 0},
  };
  testing_support::TempRoot root;
  ASSERT_TRUE(user::automation::start());
  const std::string endpoint = user::automation::endpoint_path(getpid());
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.verb << " " << std::hex << c.message);
    RecorderWindow window;
    const std::string line = std::string("route\t") + c.verb + "\t" +
                             std::to_string(reinterpret_cast<uintptr_t>(window.hwnd())) + "\t" +
                             std::to_string(c.message) + "\t0\t" + std::to_string(0x4141414141LL) + "\n";
    std::atomic<bool> answered{false};
    std::string body;
    int code = -1;
    std::thread client([&] {
      code = user::automation::request(endpoint, line, body);
      answered = true;
    });
    ASSERT_TRUE(pump_until([&] { return answered.load(); }));
    client.join();
    EXPECT_EQ(code, c.code) << body;
    if (c.code == 0) {
      ASSERT_TRUE(pump_until([&] { return window.count(c.message) == 1; }));
    } else {
      // A marker posted now arrives after anything the request could have posted.
      ASSERT_TRUE(PostMessage(window.hwnd(), WM_USER + 99, 0, 0));
      ASSERT_TRUE(pump_until([&] { return window.count(WM_USER + 99) == 1; }));
      EXPECT_EQ(window.count(c.message), 0);
    }
  }
  user::automation::stop();
}

}  // namespace
