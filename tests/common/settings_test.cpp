// The suite's settings file, its permissions, the environment and the rules of
// the PIN and of the FTP server, user and password.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Settings.h"
#include "debug_capture.h"
#include "temp_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::DebugCapture;

class SettingsTest : public ::testing::Test {
 protected:
  ~SettingsTest() override {
    for (const char* key : {"TERMINAL_BT_PIN", "TERMINAL_FTP_SERVER", "TERMINAL_FTP_USER", "TERMINAL_FTP_PASSWORD"})
      unsetenv(key);
  }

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

TEST_F(SettingsTest, FtpValuesOfTheirFormElseTheKeysDefault) {
  const std::string label(63, 'h');
  const std::string host_253 = label + "." + label + "." + label + "." + std::string(61, 'h');
  const std::string word_64(64, 'w');
  struct Case {
    const char* what;
    const char* key;  // TERMINAL_FTP_...
    std::string value;
    bool taken;
  };
  const Case cases[] = {
      {"dotted address", "SERVER", "10.0.0.7", true},
      {"address with 255", "SERVER", "255.255.255.0", true},
      {"host name", "SERVER", "ftp-01.line.local", true},
      {"single label", "SERVER", "ftpbox", true},
      {"253 characters", "SERVER", host_253, true},
      {"254 characters", "SERVER", host_253 + "h", false},
      {"label of 64", "SERVER", std::string(64, 'h') + ".lan", false},
      {"octet above 255", "SERVER", "10.0.0.256", false},
      {"three octets", "SERVER", "10.77.0", false},
      {"five octets", "SERVER", "10.1.2.3.4", false},
      {"leading zero", "SERVER", "10.01.2.3", false},
      {"empty", "SERVER", "", false},
      {"blank", "SERVER", "ftp host", false},
      {"dollar", "SERVER", "ftp$evil", false},
      {"underscore", "SERVER", "ftp_box", false},
      {"begins with a dash", "SERVER", "-oProxy", false},
      {"empty label", "SERVER", "ftp..lan", false},
      {"user of one", "USER", "u", true},
      {"user of 64", "USER", word_64, true},
      {"user of 65", "USER", word_64 + "w", false},
      {"user punctuation", "USER", "op.er@tor-1!", true},
      {"user empty", "USER", "", false},
      {"user blank", "USER", "op rator", false},
      {"user dollar", "USER", "op$rator", false},
      {"password punctuation", "PASSWORD", "p@ss:w0rd!#=~", true},
      {"password tab", "PASSWORD", "Tab	Secret", false},
      {"password delete", "PASSWORD", "DelSecret", false},
      {"password not ASCII", "PASSWORD", "비밀번호", false},
      {"password dollar", "PASSWORD", "Pay$Day9", false},
  };
  const std::map<std::string, std::pair<std::string, std::string>> keys{
      {"SERVER", {"ftp_server", "192.168.0.10"}},
      {"USER", {"ftp_user", "ZK805"}},
      {"PASSWORD", {"ftp_password", "8539"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& [name, fallback] = keys.at(c.key);
    setenv((std::string("TERMINAL_FTP_") + c.key).c_str(), c.value.c_str(), 1);
    DebugCapture debug;
    CSuiteSettings settings = CSuiteSettings::Load();
    const std::string got = name == "ftp_server" ? settings.FtpServer()
                            : name == "ftp_user" ? settings.FtpUser()
                                                 : settings.FtpPassword();
    EXPECT_EQ(got, c.taken ? c.value : fallback);
    const std::string text = debug.text();
    if (c.taken) {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find("Settings: " + name + " must be"), std::string::npos) << text;
      if (!c.value.empty()) {
        EXPECT_EQ(text.find(c.value), std::string::npos) << text;
      }
    }
    unsetenv((std::string("TERMINAL_FTP_") + c.key).c_str());
  }
  // Nothing set: the defaults, without a note.
  DebugCapture debug;
  CSuiteSettings settings = CSuiteSettings::Load();
  EXPECT_EQ(settings.FtpServer() + "$" + settings.FtpUser() + "$" + settings.FtpPassword(), "192.168.0.10$ZK805$8539");
  EXPECT_EQ(debug.text(), "");
}

// Lines that set nothing the suite reads are ignored with a note that names the
// line, and a key only when it has a key's form; never a value.
TEST_F(SettingsTest, OtherKeysAndLinesThatAreNoSetting) {
  const std::string kUnknown = ", which is not a key of the suite (bt_pin, ftp_server, ftp_user, ftp_password); "
                               "it is ignored\r\n";
  const std::string kNoKey = "a key that is not shown (not 1 to 64 letters, digits and '_')";
  struct Case {
    const char* what;
    std::string file;
    const char* key;                   // read back with Find
    std::optional<std::string> value;  // what Find gives
    std::string note;                  // the whole debug output
    std::vector<std::string> hidden;   // never in it
  };
  const Case cases[] = {
      {"blanks around", "ftp_server = 10.0.0.7\n", "ftp_server", "10.0.0.7", "", {}},
      {"'=' and '#' in the value", "ftp_password=a=b#c\n", "ftp_password", "a=b#c", "", {}},
      {"no '='", "ftp_server=10.0.0.7\nnot a setting secret\n", "ftp_server", "10.0.0.7",
       "Settings: line 2 of \\Settings\\suite.conf is not key=value; it is ignored\r\n", {"secret"}},
      {"no key", "=nokey\n", "", std::nullopt,
       "Settings: line 1 of \\Settings\\suite.conf is not key=value; it is ignored\r\n", {"nokey"}},
      {"misspelt key", "# the module\nbt_pn = 2580\nbt_pin=1111\n", "bt_pn", std::nullopt,
       "Settings: line 2 of \\Settings\\suite.conf sets bt_pn" + kUnknown, {"2580", "1111"}},
      {"key in upper case", "FTP_PASSWORD=S3cret\n", "FTP_PASSWORD", std::nullopt,
       "Settings: line 1 of \\Settings\\suite.conf sets FTP_PASSWORD" + kUnknown, {"S3cret"}},
      {"unknown key, empty value", "ftp_port=\n", "ftp_port", std::nullopt,
       "Settings: line 1 of \\Settings\\suite.conf sets ftp_port" + kUnknown, {}},
      {"key of 64", std::string(64, 'k') + "=S3cret\n", "", std::nullopt,
       "Settings: line 1 of \\Settings\\suite.conf sets " + std::string(64, 'k') + kUnknown, {"S3cret"}},
      {"key of 65", std::string(65, 'k') + "=S3cret\n", "", std::nullopt,
       "Settings: line 1 of \\Settings\\suite.conf sets " + kNoKey + kUnknown, {"S3cret", std::string(65, 'k')}},
      {"a value before '='", "ftp pass:S3cret=x\n", "ftp pass:S3cret", std::nullopt,
       "Settings: line 1 of \\Settings\\suite.conf sets " + kNoKey + kUnknown, {"S3cret", "pass:"}},
      {"commented out", "#bt_pn=2580\n", "bt_pn", std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_settings(c.file);
    DebugCapture debug;
    CSuiteSettings settings = CSuiteSettings::Load();
    EXPECT_EQ(settings.Find(c.key), c.value);
    EXPECT_EQ(settings.Find(""), std::nullopt);
    const std::string text = debug.text();
    EXPECT_EQ(text, c.note);
    for (const std::string& hidden : c.hidden) EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  }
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
