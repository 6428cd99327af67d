// The suite's settings: `key=value` lines in \Settings\suite.conf of the terminal
// root, '#' starting a comment line. The file counts only while its owner alone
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

  // The environment variable that overrides key ("bt_pin" -> "TERMINAL_BT_PIN").
  static std::string EnvironmentName(std::string_view key);

 private:
  void ReadFile();
  void ParseText(std::string_view text);
  void ParseLine(std::string_view line, int number);

  std::map<std::string, std::string, std::less<>> m_values;
};
