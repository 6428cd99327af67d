// The suite's settings: `key=value` lines in \Settings\suite.conf of the terminal
// root, '#' starting a comment line. A line that is not key=value, or that sets a
// key the suite does not read, is ignored with a note (naming such a key). The file counts only while its owner alone
// may read or change it; otherwise it is ignored (with a note on the debug
// output) and the defaults hold. The environment variable TERMINAL_<KEY>
// (upper case) overrides each key, e.g. TERMINAL_BT_PIN for bt_pin.
//
// Values may be secrets (the pairing PIN, the FTP password): nothing here ever
// writes a value to the debug output.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "windows.h"

#define SUITE_SETTINGS_PATH L"\\Settings\\suite.conf"
#define DEFAULT_BT_PIN "6917"
#define DEFAULT_FTP_SERVER "192.168.0.10"
#define DEFAULT_FTP_USER "ZK805"
#define DEFAULT_FTP_PASSWORD "8539"

class CSuiteSettings {
 public:
  // Reads the settings file now; a missing file means defaults only.
  static CSuiteSettings Load();
  // The settings a file's text holds (no environment read yet: Find reads it).
  static CSuiteSettings FromText(std::string_view text);

  // The environment's value for key, else the file's.
  std::optional<std::string> Find(std::string_view key) const;

  // The Bluetooth module's pairing PIN: exactly four decimal digits. A value of
  // another form is refused (a note on the debug output) and the default used.
  std::string BtPin() const;

  // What the FTP test program is given. The server is an IPv4 address in dotted
  // form or a host name (letters, digits, '-' and '.', at most 253 characters);
  // user and password are 1 to 64 printable ASCII characters. None may hold '$',
  // a blank or a control character. A refused value gets a note naming its key
  // on the debug output, and that key's default is used.
  std::string FtpServer() const;
  std::string FtpUser() const;
  std::string FtpPassword() const;

  // The environment variable that overrides key ("bt_pin" -> "TERMINAL_BT_PIN").
  static std::string EnvironmentName(std::string_view key);

 private:
  // The key's value when `valid` takes it, else (with a note naming the key and
  // its rule) the default.
  std::string Checked(std::string_view key, bool (*valid)(const std::string&), LPCWSTR rule,
                      const char* fallback) const;
  void ReadFile();
  void ParseText(std::string_view text);
  void ParseLine(std::string_view line, int number);

  std::map<std::string, std::string, std::less<>> m_values;
};
