#include "Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "kernel/paths.h"

namespace {

constexpr mode_t kForeignAccess = S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
constexpr size_t kMaxFileSize = 64 * 1024;

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r\n";
  size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

void Note(LPCWSTR text) { OutputDebugString(text); }

bool IsPin(const std::string& value) {
  return value.size() == 4 &&
         std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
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
  int fd = open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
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
    while ((n = read(fd, buffer.data(), buffer.size())) > 0 && text.size() <= kMaxFileSize)
      text.append(buffer.data(), static_cast<size_t>(n));
    if (n < 0) {
      Note(L"Settings: \\Settings\\suite.conf cannot be read; defaults are used\r\n");
      usable = false;
    }
  }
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
  std::string_view key = equals == std::string_view::npos ? std::string_view() : Trim(line.substr(0, equals));
  if (key.empty()) {
    // The line itself is not shown: it may hold a secret.
    NKDbgPrintfW(L"Settings: line %d of \\Settings\\suite.conf is not key=value; it is ignored\r\n", number);
    return;
  }
  m_values[std::string(key)] = std::string(Trim(line.substr(equals + 1)));
}

std::string CSuiteSettings::EnvironmentName(std::string_view key) {
  std::string name = "TERMINAL_";
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

std::optional<std::string> CSuiteSettings::Find(std::string_view key) const {
  if (const char* value = std::getenv(EnvironmentName(key).c_str())) return std::string(value);
  auto it = m_values.find(key);
  if (it == m_values.end()) return std::nullopt;
  return it->second;
}

std::string CSuiteSettings::BtPin() const {
  std::optional<std::string> pin = Find("bt_pin");
  if (!pin) return DEFAULT_BT_PIN;
  if (IsPin(*pin)) return *pin;
  Note(L"Settings: bt_pin must be exactly four decimal digits; the value is refused and the "
       L"default PIN is used\r\n");
  return DEFAULT_BT_PIN;
}
