// The settings file's text: the PIN is four digits whatever the file says, and
// the only notes are the fixed ones, naming at most a key of key form (a value,
// maybe a secret, is never shown).
#include <cstdint>
#include <cstdlib>
#include <regex>

#include "Settings.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (const char* key : {"TERMINAL_BT_PIN", "TERMINAL_FTP_SERVER", "TERMINAL_FTP_USER", "TERMINAL_FTP_PASSWORD"})
    unsetenv(key);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::regex kNote(
      "Settings: (line [0-9]+ of \\\\Settings\\\\suite\\.conf (is not key=value"
      "|sets ([A-Za-z0-9_]{1,64}|a key that is not shown \\(not 1 to 64 letters, digits and '_'\\)), which is not "
      "a key of the suite \\(bt_pin, ftp_server, ftp_user, ftp_password\\)); it is ignored"
      "|(bt_pin|ftp_server|ftp_user|ftp_password) must be [^;\r\n]+; the value is refused and the default is used)\r\n");
  fuzzing::DebugWrites debug;
  const CSuiteSettings settings =
      CSuiteSettings::FromText(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string pin = settings.BtPin();
  for (const std::string& value : {settings.FtpServer(), settings.FtpUser(), settings.FtpPassword()})
    fuzzing::check(!value.empty() && value.find_first_of("$ \t\r\n") == std::string::npos,
                   "an FTP setting holds no separator, blank or line break");
  fuzzing::check(pin.size() == 4 && pin.find_first_not_of("0123456789") == std::string::npos,
                 "the PIN is four digits");
  for (const std::string& note : debug.writes())
    fuzzing::check(std::regex_match(note, kNote), "only the fixed notes are written");
  return 0;
}
