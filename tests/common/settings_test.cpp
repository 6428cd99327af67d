// The suite's settings file, its permissions, the environment and the PIN rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Settings.h"
#include "debug_capture.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DebugCapture;

class SettingsTest : public ::testing::Test {
 protected:
  ~SettingsTest() override { unsetenv("TERMINAL_BT_PIN"); }

  void write_settings(const std::string& text, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write) {
    fs::create_directories(root_.path() / "Settings");
    fs::path file = root_.path() / "Settings" / "suite.conf";
    std::ofstream(file, std::ios::binary) << text;
    fs::permissions(file, perms);
  }

  testing_support::TempRoot root_;
};

TEST_F(SettingsTest, PinFromFileOrEnvironmentElseTheDefault) {
  constexpr auto kOwner = fs::perms::owner_read | fs::perms::owner_write;
  struct Case {
    const char* what;
    const char* file;  // null: no file
    fs::perms perms;
    const char* env;   // null: not set
    std::string pin;
    const char* note;  // a part of the debug output, or null for none
  };
  const Case cases[] = {
      {"nothing", nullptr, kOwner, nullptr, "6917", nullptr},
      {"file", "# the module\nbt_pin=2580\n", kOwner, nullptr, "2580", nullptr},
      {"file with blanks and CR LF", "  bt_pin = 0042 \r\n", kOwner, nullptr, "0042", nullptr},
      {"last line counts", "bt_pin=1111\nbt_pin=2222", kOwner, nullptr, "2222", nullptr},
      {"environment over file", "bt_pin=2580\n", kOwner, "4821", "4821", nullptr},
      {"group may read", "bt_pin=2580\n", kOwner | fs::perms::group_read, nullptr, "6917", "group or others"},
      {"others may read", "bt_pin=2580\n", kOwner | fs::perms::others_read, nullptr, "6917", "group or others"},
      {"group may write", "bt_pin=2580\n", kOwner | fs::perms::group_write, nullptr, "6917", "group or others"},
      {"refused file, environment still counts", "bt_pin=2580\n", kOwner | fs::perms::others_read, "4821",
       "4821", "group or others"},
      {"three digits", "bt_pin=258\n", kOwner, nullptr, "6917", "four decimal digits"},
      {"five digits", nullptr, kOwner, "25801", "6917", "four decimal digits"},
      {"a letter", nullptr, kOwner, "25a0", "6917", "four decimal digits"},
      {"empty", "bt_pin=\n", kOwner, nullptr, "6917", "four decimal digits"},
      {"a sign", nullptr, kOwner, "+258", "6917", "four decimal digits"},
      {"commented out", "#bt_pin=2580\n", kOwner, nullptr, "6917", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(root_.path() / "Settings", ec);
    if (c.file) write_settings(c.file, c.perms);
    if (c.env)
      setenv("TERMINAL_BT_PIN", c.env, 1);
    else
      unsetenv("TERMINAL_BT_PIN");
    DebugCapture debug;
    EXPECT_EQ(CSuiteSettings::Load().BtPin(), c.pin);
    std::string text = debug.text();
    if (c.note)
      EXPECT_NE(text.find(c.note), std::string::npos) << text;
    else
      EXPECT_EQ(text, "");
    // A refused value is never echoed.
    for (const char* secret : {"2580", "258", "25801", "25a0", "4821", "0042"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
}

TEST_F(SettingsTest, OtherKeysAndLinesThatAreNoSetting) {
  write_settings("ftp_server = 10.0.0.7\nftp_password=a=b#c\nnot a setting secret\n=nokey\n");
  DebugCapture debug;
  CSuiteSettings settings = CSuiteSettings::Load();
  EXPECT_EQ(settings.Find("ftp_server"), "10.0.0.7");
  EXPECT_EQ(settings.Find("ftp_password"), "a=b#c");
  EXPECT_EQ(settings.Find("ftp_user"), std::nullopt);
  EXPECT_EQ(settings.Find(""), std::nullopt);
  std::string text = debug.text();
  EXPECT_NE(text.find("line 3 "), std::string::npos) << text;
  EXPECT_NE(text.find("line 4 "), std::string::npos) << text;
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_EQ(text.find("nokey"), std::string::npos) << text;
  EXPECT_EQ(CSuiteSettings::EnvironmentName("ftp_password"), "TERMINAL_FTP_PASSWORD");
}

TEST_F(SettingsTest, ALinkOrAFolderIsNoSettingsFile) {
  fs::create_directories(root_.path() / "Settings");
  std::ofstream(root_.path() / "real.conf") << "bt_pin=2580\n";
  fs::permissions(root_.path() / "real.conf", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(root_.path() / "real.conf", root_.path() / "Settings" / "suite.conf");
  {
    DebugCapture debug;
    EXPECT_EQ(CSuiteSettings::Load().BtPin(), "6917");
    EXPECT_NE(debug.text(), "");
  }
  fs::remove(root_.path() / "Settings" / "suite.conf");
  fs::create_directories(root_.path() / "Settings" / "suite.conf");
  DebugCapture debug;
  EXPECT_EQ(CSuiteSettings::Load().BtPin(), "6917");
  EXPECT_NE(debug.text(), "");
}

}  // namespace
