// The USB and SD items of the UART, USB and SD test: the folder search with its
// pauses, the leftover file, create and delete failures, and a port test that
// waits meanwhile.
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/hooks.h"
#include "support/uart_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace uart_testing;

struct StorageCase {
  const char* name;
  int button;
  int label;
  DWORD bit;
  const char* folder;  // below the root
  const char* file;
  const wchar_t* platform_file;
  const char* missed_trace;
  const wchar_t* not_found;
  const char* not_found_trace;
};

void PrintTo(const StorageCase& c, std::ostream* out) { *out << c.name; }

const StorageCase kStorageCases[] = {
    {"USB", IDC_BTN_USB_START, IDC_STATIC_USB, UART_RESULT_USB, "하드 디스크", "USBMemoryTest.dat",
     L"\\하드 디스크\\USBMemoryTest.dat", "Cant find folder\r\n", L"USB 인식 실패", "USB detect failure\r\n"},
    {"SD", IDC_BTN_SD_START, IDC_STATIC_SD, UART_RESULT_SD, "SDMemory", "SDMemoryTest.dat",
     L"\\SDMemory\\SDMemoryTest.dat", "Can not found SDmemory\r\n", L"SD 인식 실패", "SD detect failure\r\n"},
};

const std::wstring kStarting = L"테스트를 시작합니다.";

// The folder search's pauses counted (each may make the folder appear), and a
// hold on the test file while the dialog deletes it.
class StorageHooks : public kernel::CallHooks {
 public:
  void sleep_called(DWORD ms) override {
    if (ms != 500) return;
    int n = ++pauses;
    std::lock_guard lock(mutex);
    if (n == appear_after && !appear.empty()) fs::create_directory(appear);
  }
  void delete_called(LPCWSTR path) override {
    std::lock_guard lock(mutex);
    if (hold_on.empty() || hold_on != path || held != INVALID_HANDLE_VALUE) return;
    held = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  }

  std::atomic<int> pauses{0};
  std::mutex mutex;
  int appear_after = 0;  // the pause after which the folder appears
  fs::path appear;
  std::wstring hold_on;
  HANDLE held = INVALID_HANDLE_VALUE;
};

class StorageTest : public UartTest, public ::testing::WithParamInterface<StorageCase> {
 protected:
  StorageTest() { kernel::set_call_hooks(&hooks_); }
  ~StorageTest() override {
    kernel::set_call_hooks(nullptr);
    if (hooks_.held != INVALID_HANDLE_VALUE) CloseHandle(hooks_.held);
  }
  fs::path folder() const { return root_.path() / GetParam().folder; }
  fs::path file() const { return folder() / GetParam().file; }
  // Presses the item's start on the user-interface thread: the item has ended on return.
  void press() {
    const int button = GetParam().button;
    ASSERT_TRUE(ui_.in_ui([&] { ui_.click(button); }));
  }
  std::vector<std::wstring> labels() const { return texts(GetParam().label); }

  StorageHooks hooks_;
};

TEST_P(StorageTest, VolumePresentPasses) {
  const StorageCase& c = GetParam();
  fs::create_directory(folder());
  run([&] {
    ui_.in_ui([&] { dlg_.m_nResult = UART_RESULT_COM2; });
    press();
  });
  EXPECT_EQ(labels(), (std::vector<std::wstring>{kStarting, L"파일 생성 성공", L"테스트 완료"}));
  EXPECT_EQ(result(), UART_RESULT_COM2 | c.bit);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(debug_.contains("count : 9\r\n"));
  EXPECT_EQ(hooks_.pauses.load(), 0);
}

TEST_P(StorageTest, VolumeAbsentFailsAfterTenTries) {
  const StorageCase& c = GetParam();
  fs::create_directory(folder());
  run([&] {
    press();
    ASSERT_EQ(ui_.text(c.label), L"테스트 완료");
    fs::remove(folder());
    press();
  });
  EXPECT_EQ(labels(), (std::vector<std::wstring>{kStarting, L"파일 생성 성공", L"테스트 완료", kStarting, c.not_found}));
  EXPECT_EQ(result(), 0u) << "the bit of the earlier pass cleared";
  EXPECT_EQ(hooks_.pauses.load(), 10);
  EXPECT_EQ(debug_.count(c.missed_trace), 10u);
  EXPECT_TRUE(debug_.contains("count : -1\r\n"));
  EXPECT_EQ(debug_.count(c.not_found_trace), 1u);
}

// Found at try k: k - 1 pauses, "count : " 10 - k.
TEST_P(StorageTest, VolumeThatAppearsLateIsFound) {
  const StorageCase& c = GetParam();
  run([&] {
    for (int k : {2, 6, 10}) {
      SCOPED_TRACE("found at try " + std::to_string(k));
      fs::remove(folder());
      const int pauses = hooks_.pauses;
      {
        std::lock_guard lock(hooks_.mutex);
        hooks_.appear = folder();
        hooks_.appear_after = pauses + k - 1;
      }
      press();
      EXPECT_EQ(ui_.text(c.label), L"테스트 완료");
      EXPECT_EQ(hooks_.pauses - pauses, k - 1);
      EXPECT_TRUE(debug_.contains("count : " + std::to_string(10 - k) + "\r\n"));
      EXPECT_EQ(result(), c.bit);
    }
  });
}

TEST_P(StorageTest, LeftoverFileIsDeletedFirst) {
  const StorageCase& c = GetParam();
  fs::create_directory(folder());
  std::ofstream(file()) << "from an earlier run";
  run([&] { press(); });
  EXPECT_EQ(ui_.text(c.label), L"테스트 완료");
  EXPECT_EQ(result(), c.bit);
  EXPECT_FALSE(fs::exists(file()));
}

// A leftover of the test file's name that cannot be deleted stops the create
// and is left as it was.
TEST_P(StorageTest, LeftoverThatCannotBeDeletedFailsTheCreate) {
  const StorageCase& c = GetParam();
  fs::create_directory(folder());
  run([&] {
    fs::create_directory(file());
    press();
    EXPECT_EQ(ui_.text(c.label), L"파일 생성 실패");
    EXPECT_TRUE(fs::is_directory(file()));
    fs::remove(file());

    std::ofstream(file()) << "kept";
    fs::permissions(file(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    press();
    EXPECT_EQ(ui_.text(c.label), L"파일 생성 실패");
    std::string kept;
    std::getline(std::ifstream(file()), kept);
    EXPECT_EQ(kept, "kept");
  });
  EXPECT_EQ(labels(), (std::vector<std::wstring>{kStarting, L"파일 생성 실패", kStarting, L"파일 생성 실패"}));
  EXPECT_EQ(result(), 0u);
}

TEST_P(StorageTest, FileHeldOpenAcrossTheDeleteFails) {
  const StorageCase& c = GetParam();
  fs::create_directory(folder());
  hooks_.hold_on = c.platform_file;
  run([&] { press(); });
  EXPECT_NE(hooks_.held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(labels(), (std::vector<std::wstring>{kStarting, L"파일 생성 성공", L"파일 삭제 실패"}));
  EXPECT_EQ(result(), 0u);
  EXPECT_TRUE(fs::exists(file()));
}

INSTANTIATE_TEST_SUITE_P(Items, StorageTest, ::testing::ValuesIn(kStorageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An SD test pressed while a COM2 port test waits, after `frames` of its frames.
struct BesidePortCase {
  const char* name;
  bool card_in;
  size_t frames;
  const char* count_trace;
  const wchar_t* sd_label;
};

void PrintTo(const BesidePortCase& c, std::ostream* out) { *out << c.name; }

const BesidePortCase kBesidePortCases[] = {
    {"cardOutAfterTheFirstFrame", false, 1, "count : -1\r\n", L"SD 인식 실패"},
    {"cardInBeforeTheFirstFrame", true, 0, "count : 9\r\n", L"테스트 완료"},
    {"cardInAfterThreeFrames", true, 3, "count : 9\r\n", L"테스트 완료"},
};

class StorageBesidePortTest : public UartTest, public ::testing::WithParamInterface<BesidePortCase> {};

// The port test keeps its ten sends and fails at the eleventh tick, whatever the
// storage search found.
TEST_P(StorageBesidePortTest, LeavesTheWaitingPortTestItsTenSends) {
  const BesidePortCase& c = GetParam();
  PtyPair& port = line("COM2");
  if (c.card_in) fs::create_directory(root_.path() / "SDMemory");
  size_t frames = 0;
  run([&] {
    ui_.in_ui([&] { dlg_.m_nResult = UART_RESULT_COM2; });  // an earlier pass
    if (c.frames == 0) {
      ui_.in_ui([&] {
        ui_.click(IDC_BTN_COM2_START);
        ui_.click(IDC_BTN_SD_START);
      });
    } else {
      start_port(IDC_BTN_COM2_START, IDC_STATIC_COM2);
      for (; frames < c.frames; ++frames) ASSERT_EQ(frame(port), kFrame) << frames;
      ui_.in_ui([&] { ui_.click(IDC_BTN_SD_START); });
    }
    EXPECT_EQ(ui_.text(IDC_STATIC_SD), c.sd_label);
    // A port test that would never fail sends on: stop waiting a few ticks later.
    ASSERT_TRUE(ui_.wait([&] { return ui_.text(IDC_STATIC_COM2) == L"테스트 오류" || dlg_.send_ticks > 13; }));
    frames += port.read_pending().size() / kFrame.size();
  });
  EXPECT_EQ(frames, 10u);
  EXPECT_EQ(ui_.text(IDC_STATIC_COM2), L"테스트 오류");
  EXPECT_EQ(result() & UART_RESULT_COM2, 0u) << "the port's bit cleared";
  EXPECT_EQ(result() & UART_RESULT_SD, c.card_in ? UART_RESULT_SD : 0u);
  EXPECT_TRUE(debug_.contains(c.count_trace));
  // The error comes with the eleventh tick, after ten ticks that each sent.
  size_t sends = 0, error_mark = 0;
  for (const auto& change : ui_.changes(IDC_STATIC_COM2)) {
    if (change.text == L"보내기 성공") ++sends;
    if (change.text == L"테스트 오류") error_mark = change.mark;
  }
  EXPECT_EQ(sends, 10u);
  EXPECT_EQ(error_mark, 10u);
}

INSTANTIATE_TEST_SUITE_P(Sd, StorageBesidePortTest, ::testing::ValuesIn(kBesidePortCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
