/*
 * Holds the suite's settings: bt_pin, ftp_server, ftp_user and ftp_password. Load reads a
 * key=value file at SUITE_SETTINGS_PATH mapped to a host path, used only when it is a regular file
 * of the effective user, closed to group and others and at most 64 KiB; FromText parses given text
 * the same way. Lines with known keys fill m_values, a later line overriding an earlier one. Each
 * accessor takes TERMINAL_<KEY> from the environment first, then the file's value, checks it
 * against its rule and falls back to its default; no message shows a value.
 */
#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "kernel/paths.h"

namespace {

// Read or write bits for group or others make the file unusable; execute bits alone do not.
constexpr mode_t kForeignAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr size_t kMaxFileSize = 64 * 1024;
constexpr size_t kMaxKeySize = 64;

// The keys the suite reads.
constexpr std::string_view kKeys[] = {"bt_pin", "ftp_server", "ftp_user", "ftp_password"};

bool IsKnownKey(std::string_view key) { return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys); }

// A key's form: 1 to 64 ASCII letters, digits and '_'.
bool IsKeyForm(std::string_view key) {
  return !key.empty() && key.size() <= kMaxKeySize && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

void Note(LPCWSTR text) { OutputDebugString(text); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsPin(const std::string& value) { return value.size() == 4 && std::all_of(value.begin(), value.end(), IsDigit); }

// Four decimal numbers 0 to 255 without leading zeros, joined by dots.
bool IsDottedIpv4(std::string_view value) {
  for (int part = 0; part < 4; ++part) {
    size_t dot = value.find('.');
    if ((part < 3) != (dot != std::string_view::npos)) return false;
    std::string_view number = value.substr(0, dot);
    // Leading zeros are refused ("01" but not "0"), and at most three digits reach stoi, so it
    // cannot overflow.
    if (number.empty() || number.size() > 3 || !std::all_of(number.begin(), number.end(), IsDigit) ||
        (number.size() > 1 && number.front() == '0') || std::stoi(std::string(number)) > 255)
      return false;
    if (dot != std::string_view::npos) value.remove_prefix(dot + 1);
  }
  return true;
}

// Labels of 1 to 63 letters, digits and '-', not beginning or ending with '-',
// joined by dots; a name of digits and dots alone must be an IPv4 address.
bool IsServer(const std::string& value) {
  if (value.empty() || value.size() > 253) return false;
  // A name of digits and dots only is never taken as a host name, so "1.2.3" is refused.
  if (std::all_of(value.begin(), value.end(), [](char c) { return IsDigit(c) || c == '.'; }))
    return IsDottedIpv4(value);
  std::string_view rest = value;
  for (;;) {
    size_t dot = rest.find('.');
    std::string_view label = rest.substr(0, dot);
    // An empty label refuses "a..b", a leading dot and a trailing dot alike.
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    for (char c : label)
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
    if (dot == std::string_view::npos) return true;
    rest.remove_prefix(dot + 1);
  }
}

// 1 to 64 printable ASCII characters without a blank or '$'.
bool IsFtpWord(const std::string& value) {
  return !value.empty() && value.size() <= 64 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c > ' ' && c < 0x7F && c != '$'; });
}

}  // namespace

CSuiteSettings CSuiteSettings::Load() {
  CSuiteSettings settings;
  settings.ReadFile();
  return settings;
}

void CSuiteSettings::ReadFile() {
  std::string host;
  if (kernel::map_path(SUITE_SETTINGS_PATH, host) != ERROR_SUCCESS) return;
  // O_NOFOLLOW refuses a symbolic link as the last path part, and O_NONBLOCK keeps open from
  // waiting on a FIFO, which fstat then rejects as not a plain file.
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    // A missing file is normal and silent; any other failure to open is noted.
    if (errno != ENOENT)
      Note(L"Settings: \\Settings\\suite.conf cannot be read; defaults are used\r\n");
    return;
  }
  struct stat st {};
  bool usable = false;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    Note(L"Settings: \\Settings\\suite.conf is not a plain file; defaults are used\r\n");
  else if (st.st_uid != geteuid())
    Note(L"Settings: \\Settings\\suite.conf belongs to another user; defaults are used\r\n");
  else if (st.st_mode & kForeignAccess)
    Note(L"Settings: \\Settings\\suite.conf may be read or changed by group or others; "
         L"it is not used, defaults are used (allow its owner only: chmod 600)\r\n");
  else if (static_cast<size_t>(st.st_size) > kMaxFileSize)
    Note(L"Settings: \\Settings\\suite.conf is too large; defaults are used\r\n");
  else
    usable = true;
  std::string text;
  if (usable) {
    std::vector<char> buffer(kMaxFileSize + 1);
    ssize_t n;
    // Reading stops at end of file or once more than kMaxFileSize bytes are held, so a file that
    // grows after fstat is read only to a bounded size.
    while ((n = read(fd, buffer.data(), buffer.size())) > 0 && text.size() <= kMaxFileSize)
      text.append(buffer.data(), static_cast<size_t>(n));
    if (n < 0) {
      Note(L"Settings: \\Settings\\suite.conf cannot be read; defaults are used\r\n");
      usable = false;
    }
  }
  // The descriptor is closed on every path past open; only a file that passed every check and read
  // without error is parsed.
  close(fd);
  if (usable) ParseText(text);
}

CSuiteSettings CSuiteSettings::FromText(std::string_view text) {
  CSuiteSettings settings;
  settings.ParseText(text);
  return settings;
}

void CSuiteSettings::ParseText(std::string_view text) {
  int number = 0;
  size_t start = 0;
  // Lines split at '\n' are numbered from 1. A final line without '\n' is still parsed, a trailing
  // '\n' adds no empty line, and Trim drops a '\r' before it.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    ParseLine(text.substr(start, end - start), ++number);
    start = end + 1;
  }
}

void CSuiteSettings::ParseLine(std::string_view line, int number) {
  line = Trim(line);
  if (line.empty() || line.front() == '#') return;
  size_t equals = line.find('=');
  // Without '=', or with nothing before it, the key is empty and the line is refused.
  std::string_view key = equals == std::string_view::npos ? std::string_view() : Trim(line.substr(0, equals));
  if (key.empty()) {
    // The line itself is not shown: it may hold a secret.
    NKDbgPrintfW(L"Settings: line %d of \\Settings\\suite.conf is not key=value; it is ignored\r\n", number);
    return;
  }
  if (!IsKnownKey(key)) {
    // Never the value; the key only when it has a key's form (else it may be a
    // value on the wrong side of '=').
    std::wstring name = IsKeyForm(key) ? std::wstring(key.begin(), key.end())
                                       : L"a key that is not shown (not 1 to 64 letters, digits and '_')";
    std::wstring known;
    for (std::string_view k : kKeys) known += (known.empty() ? L"" : L", ") + std::wstring(k.begin(), k.end());
    NKDbgPrintfW(L"Settings: line %d of \\Settings\\suite.conf sets %s, which is not a key of the suite (%s); "
                 L"it is ignored\r\n",
                 number, name.c_str(), known.c_str());
    return;
  }
  // The value is everything after the first '=', trimmed, so it may hold further '=': "ftp_user =
  // a=b " stores "a=b".
  m_values[std::string(key)] = std::string(Trim(line.substr(equals + 1)));
}

std::string CSuiteSettings::EnvironmentName(std::string_view key) {
  std::string name = "TERMINAL_";
  // "ftp_server" becomes "TERMINAL_FTP_SERVER".
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::optional<std::string> CSuiteSettings::Find(std::string_view key) const {
  // The environment wins over the file even when set to an empty string, which then fails every
  // rule and leads to the default.
  if (const char* value = std::getenv(EnvironmentName(key).c_str())) return std::string(value);
  auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::string CSuiteSettings::Checked(std::string_view key, bool (*valid)(const std::string&), LPCWSTR rule,
                                    const char* fallback) const {
  std::optional<std::string> value = Find(key);
  // An absent key gives the default without a message; the default itself is not checked.
  if (!value) return fallback;
  if (valid(*value)) return *value;
  // The key and its rule only: the value may be a secret.
  std::wstring name(key.begin(), key.end());
  NKDbgPrintfW(L"Settings: %s must be %s; the value is refused and the default is used\r\n", name.c_str(), rule);
  return fallback;
}

std::string CSuiteSettings::BtPin() const {
  return Checked("bt_pin", IsPin, L"exactly four decimal digits", DEFAULT_BT_PIN);
}

std::string CSuiteSettings::FtpServer() const {
  return Checked("ftp_server", IsServer, L"an IPv4 address in dotted form or a host name", DEFAULT_FTP_SERVER);
}

std::string CSuiteSettings::FtpUser() const {
  return Checked("ftp_user", IsFtpWord, L"1 to 64 printable characters without blanks or '$'", DEFAULT_FTP_USER);
}

std::string CSuiteSettings::FtpPassword() const {
  return Checked("ftp_password", IsFtpWord, L"1 to 64 printable characters without blanks or '$'",
                 DEFAULT_FTP_PASSWORD);
}
