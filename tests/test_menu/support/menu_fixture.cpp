#include "support/menu_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "kernel/clock.h"
#include "kernel/text.h"
#include "eventually.h"
#include "run_program.h"
#include "support/kernel_calls.h"
#include "tlhelp32.h"

namespace menu_testing {

namespace fs = std::filesystem;

namespace {

constexpr auto kBound = std::chrono::seconds(30);

// The test's own pid is left out, so counts cover only started programs; a failed snapshot gives
// an empty list.
std::vector<PROCESSENTRY32> walk() {
  std::vector<PROCESSENTRY32> entries;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return entries;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry))
    if (entry.th32ProcessID != static_cast<DWORD>(getpid())) entries.push_back(entry);
  CloseToolhelp32Snapshot(snapshot);
  return entries;
}

}  // namespace

// Any earlier scale is kept so the destructor can put it back; reset_scale makes the clock read
// the new value.
MenuFixture::MenuFixture() {
  // Every pause of the menu is a second; a thousandth keeps the tests fast.
  if (const char* s = std::getenv("TERMINAL_TIME_SCALE")) saved_scale_ = s, had_scale_ = true;
  setenv("TERMINAL_TIME_SCALE", "0.001", 1);
  kernel::clock::reset_scale();
  reset_calls();
}

MenuFixture::~MenuFixture() {
  // Nothing of this root may outlive the test.
  for (const PROCESSENTRY32& e : walk()) ::kill(static_cast<pid_t>(e.th32ProcessID), SIGKILL);
  reset_calls();
  if (had_scale_)
    setenv("TERMINAL_TIME_SCALE", saved_scale_.c_str(), 1);
  else
    unsetenv("TERMINAL_TIME_SCALE");
  kernel::clock::reset_scale();
}

// Traced example: L"\\Windows\\Dovrane.exe" becomes "/Windows/Dovrane.exe"; substr(1) drops the
// leading slash, since joining an absolute path would replace root() instead of landing at
// root()/Windows/Dovrane.exe.
void MenuFixture::install(const std::wstring& platform_path) {
  std::string relative = kernel::to_utf8(platform_path);
  for (char& c : relative)
    if (c == '\\') c = '/';
  const fs::path target = root() / relative.substr(1);
  fs::create_directories(target.parent_path());
  fs::copy_file(testing_support::helper_path("test_menu_program_standin"), target, fs::copy_options::overwrite_existing);
}

HANDLE MenuFixture::start(const std::wstring& platform_path, DWORD* pid) {
  PROCESS_INFORMATION pi{};
  if (!CreateProcess(platform_path.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &pi))
    return nullptr;
  // The thread handle is closed at once; on failure null is returned.
  CloseHandle(pi.hThread);
  if (pid) *pid = pi.dwProcessId;
  return pi.hProcess;
}

std::vector<std::wstring> MenuFixture::running() {
  std::vector<std::wstring> names;
  for (const PROCESSENTRY32& e : walk()) names.emplace_back(e.szExeFile);
  return names;
}

size_t MenuFixture::count_running(const std::wstring& name) {
  size_t n = 0;
  // Names are compared exactly, with case counting, unlike the menu's own lookups.
  for (const std::wstring& running_name : running()) n += running_name == name;
  return n;
}

bool MenuFixture::wait_running(const std::wstring& name, size_t count) {
  return testing_support::eventually([&] { return count_running(name) == count; }, kBound,
                                     std::chrono::milliseconds(5));
}

bool MenuFixture::ended(HANDLE process) {
  // Polled against the real clock: platform timeouts shrink with the scale.
  return testing_support::eventually([&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, kBound,
                                     std::chrono::milliseconds(5));
}

std::vector<std::string> MenuFixture::starts(const std::string& name) const {
  std::vector<std::string> lines;
  std::ifstream in(root() / "run" / (name + ".starts"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace menu_testing

namespace menu_testing {

// At least count is enough, so starts beyond those expected still satisfy the wait.
bool MenuFixture::wait_starts(const std::string& name, size_t count) const {
  return testing_support::eventually([&] { return starts(name).size() >= count; }, kBound,
                                     std::chrono::milliseconds(5));
}

}  // namespace menu_testing
