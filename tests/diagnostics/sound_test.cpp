// The sound and microphone test through its buttons on the simulated card: the
// reports, the label texts in order, the sounds played and the recordings.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "../platform/audio/card_root.h"
#include "SoundTest.h"
#include "TestResult.h"
#include "dialog_harness.h"
#include "sound_card.h"
#include "support/main_dialog.h"

namespace {

namespace fs = std::filesystem;
using namespace omnicheck_testing;

using SoundProbe = Nested<CSoundTest>;

// Texts set on the four labels, in order, recorded by a subclass of each label.
struct LabelLog {
  // Guards texts and previous: RecordLabel runs on the UI thread while label_texts reads from the
  // test thread.
  std::mutex mutex;
  std::vector<std::pair<int, std::wstring>> texts;
  // The original window procedure of each label, so RecordLabel can pass every message on.
  std::map<HWND, WNDPROC> previous;
};
// Global because a window procedure cannot capture state. The SoundTest constructor empties it for
// each test.
LabelLog g_labels;

LRESULT CALLBACK RecordLabel(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WNDPROC previous;
  {
    // The lock is released before forwarding. A nested message to a label during the original
    // procedure then doesn't lock this non-recursive mutex a second time.
    std::lock_guard lock(g_labels.mutex);
    previous = g_labels.previous[hwnd];
    // WM_SETTEXT's lparam points at the new text. It is copied into a wstring at once, so it does
    // not outlive the call.
    if (message == WM_SETTEXT)
      g_labels.texts.emplace_back(::GetDlgCtrlID(hwnd), reinterpret_cast<const wchar_t*>(lparam));
  }
  return ::CallWindowProc(previous, hwnd, message, wparam, lparam);
}

const int kLabels[] = {IDC_STATIC_SPEAKER, IDC_STATIC_EARJACK, IDC_STATIC_MIC, IDC_STATIC_EXT_MIC};

class SoundTest : public OmnicheckTest {
 protected:
  // The card is written with no options here. Tests rewrite it with .earjack or .ext_mic before
  // pressing the button that needs the jack.
  SoundTest() {
    sim::prepare_audio_folder(root_.path());
    sim::write_sound_card(root_.path(), {});
    std::lock_guard lock(g_labels.mutex);
    g_labels.texts.clear();
    g_labels.previous.clear();
  }

  // The dialog, with its labels recorded.
  HWND open() {
    SoundProbe* p = start_dialog<SoundProbe>();
    EXPECT_NE(p, nullptr);
    if (!p) return nullptr;
    HWND dlg = p->hwnd;
    // The labels are swapped on the UI thread. SetWindowLongPtr returns the old procedure, and
    // that procedure is stored for forwarding.
    in_ui([&] {
      for (int id : kLabels) {
        HWND label = ::GetDlgItem(dlg, id);
        std::lock_guard lock(g_labels.mutex);
        g_labels.previous[label] = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtr(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordLabel)));
      }
    });
    return dlg;
  }
  void press(HWND dlg, const std::vector<int>& ids) {
    for (int id : ids) click(dlg, id);
    // A single settle after all clicks lets every press finish before the caller checks anything.
    settle();
  }
  std::vector<std::pair<int, std::wstring>> label_texts() {
    std::lock_guard lock(g_labels.mutex);
    return g_labels.texts;
  }
  fs::path audio(const std::string& name) const { return sim::audio_folder(root_.path()) / name; }
  // The sample bytes of a registered sound resource.
  static std::vector<uint8_t> resource_samples(int id) {
    HRSRC found = FindResource(nullptr, MAKEINTRESOURCE(id), L"WAVE");
    EXPECT_NE(found, nullptr);
    if (!found) return {};
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(nullptr, found)));
    // Skips the 44-byte canonical WAV header, so only samples are compared with the played data.
    // This assumes the resource is at least that long.
    return {bytes + 44, bytes + SizeofResource(nullptr, found)};
  }
};

struct ReportCase {
  const char* name;
  std::vector<int> presses;
  int close;  // IDOK or IDCANCEL
  LPARAM report;
};

// Bits 0 to 5 are speaker left and right, earjack left and right, internal microphone and external
// microphone. Each start sets both of its side bits, an error clears one, and a later press
// overrides an earlier one. For laterPressOverrides, speaker start sets 0x3, the right error
// leaves 0x1 and the external OK adds 0x20, giving 0x421. Cancel reports 0.
const ReportCase kReportCases[] = {
    {"okAlone", {}, IDOK, 0x400},
    {"allSix",
     {IDC_BTN_SPEAKER_START, IDC_BTN_EARJACK_START, IDC_BTN_MIC_OK, IDC_BTN_EXT_MIC_OK},
     IDOK,
     0x63F},
    {"speakerLeftError",
     {IDC_BTN_SPEAKER_START, IDC_BTN_SPEAKER_LEFT_ERROR, IDC_BTN_EARJACK_START, IDC_BTN_MIC_OK, IDC_BTN_EXT_MIC_OK},
     IDOK,
     0x43E},
    {"startAfterErrorSetsBothAgain",
     {IDC_BTN_EARJACK_START, IDC_BTN_EARJACK_LEFT_ERROR, IDC_BTN_EARJACK_RIGHT_ERROR, IDC_BTN_EARJACK_START},
     IDOK,
     0x40C},
    {"microphoneOkWithoutRecording", {IDC_BTN_EXT_MIC_OK}, IDOK, 0x420},
    {"laterPressOverrides",
     {IDC_BTN_MIC_OK, IDC_BTN_MIC_ERROR, IDC_BTN_EXT_MIC_ERROR, IDC_BTN_EXT_MIC_OK, IDC_BTN_SPEAKER_START,
      IDC_BTN_SPEAKER_RIGHT_ERROR},
     IDOK,
     0x421},
    {"cancel", {IDC_BTN_SPEAKER_START, IDC_BTN_MIC_OK}, IDCANCEL, 0},
};

class SoundReports : public SoundTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(SoundReports, ReportSentToTheMainDialog) {
  const ReportCase& c = GetParam();
  run([&] {
    HWND dlg = open();
    ASSERT_NE(dlg, nullptr);
    press(dlg, c.presses);
    click(dlg, c.close);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // Exactly one report reaches the main dialog, and it carries the sound test's number.
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_SOUND, c.report}}));
    // The main dialog stores the report at index TEST_SOUND - 1.
    EXPECT_EQ(main().test_result(TEST_SOUND - 1), static_cast<DWORD>(c.report));
  });
}

INSTANTIATE_TEST_SUITE_P(Presses, SoundReports, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, SpeakerPlaysLeftThenRightAndEarjackFollowsTheJack) {
  run([&] {
    HWND dlg = open();
    ASSERT_NE(dlg, nullptr);
    press(dlg, {IDC_BTN_SPEAKER_START});
    // The earjack is plugged only after the speaker has played, so the speaker's streams go to
    // speaker.wav.
    sim::write_sound_card(root_.path(), {.earjack = true});
    press(dlg, {IDC_BTN_EARJACK_START});
    // Each start sets only its final text on its label; no intermediate texts appear.
    EXPECT_EQ(label_texts(), (std::vector<std::pair<int, std::wstring>>{
                                 {IDC_STATIC_SPEAKER, L"재생 완료되었습니다.."},
                                 {IDC_STATIC_EARJACK, L"재생 완료되었습니다.."}}));
    const std::vector<uint8_t> left = resource_samples(IDR_WAVE_LEFT);
    const std::vector<uint8_t> right = resource_samples(IDR_WAVE_RIGHT);
    ASSERT_EQ(left.size(), 327168u);
    EXPECT_NE(left, right);
    struct Played {
      const char* file;
      const std::vector<uint8_t>* samples;
    };
    // Both sinks play the left resource first and then the right one, as 2-channel audio at 44100.
    for (const Played& p : {Played{"speaker.wav", &left}, Played{"speaker.wav.0001", &right},
                            Played{"earjack.wav", &left}, Played{"earjack.wav.0001", &right}}) {
      auto sink = testing_support::read_sink(audio(p.file));
      ASSERT_TRUE(sink) << p.file;
      EXPECT_EQ(sink->channels, 2) << p.file;
      EXPECT_EQ(sink->rate, 44100u) << p.file;
      EXPECT_TRUE(sink->data == *p.samples) << p.file;
    }
    // There is no third stream on the speaker.
    EXPECT_FALSE(fs::exists(audio("speaker.wav.0002")));
    click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    const std::vector<std::wstring> listed = lines();
    ASSERT_GE(listed.size(), 5u);
    // Only the two microphones were never judged, so the report ends with their two error lines.
    // The started speaker and earjack count as passed.
    EXPECT_EQ(std::vector<std::wstring>(listed.end() - 5, listed.end()),
              (std::vector<std::wstring>{L">>오류가 발생하였습니다.", L">>오류내용은 아래와 같습니다.",
                                         L"    내부 마이크 오류.", L"    외부 마이크 오류.", L" "}));
  });
}

TEST_F(SoundTest, EachMicrophoneRecordsItsFileAndPlaysItBack) {
  const std::vector<uint8_t> inner = testing_support::pattern_bytes(66150, 4);
  const std::vector<uint8_t> outer = testing_support::pattern_bytes(66150, 5);
  run([&] {
    HWND dlg = open();
    ASSERT_NE(dlg, nullptr);
    // microphone_file(root, false) is the internal microphone's input and true the external one's.
    // Both are filled before any press records.
    std::ofstream(sim::microphone_file(root_.path(), false), std::ios::binary)
        .write(reinterpret_cast<const char*>(inner.data()), static_cast<std::streamsize>(inner.size()));
    std::ofstream(sim::microphone_file(root_.path(), true), std::ios::binary)
        .write(reinterpret_cast<const char*>(outer.data()), static_cast<std::streamsize>(outer.size()));
    press(dlg, {IDC_BTN_MIC_START});
    sim::write_sound_card(root_.path(), {.ext_mic = true});
    press(dlg, {IDC_BTN_EXT_MIC_START});
    const std::vector<std::pair<int, std::wstring>> expected{
        {IDC_STATIC_MIC, L"녹음을 시작합니다."},     {IDC_STATIC_MIC, L"재생을 시작합니다."},
        {IDC_STATIC_MIC, L"재생이 완료되었습니다."}, {IDC_STATIC_EXT_MIC, L"녹음을 시작합니다."},
        {IDC_STATIC_EXT_MIC, L"재생을 시작합니다."}, {IDC_STATIC_EXT_MIC, L"재생이 완료되었습니다."}};
    EXPECT_EQ(label_texts(), expected);
    // Each recording is 46 bytes longer than the 66150 sample bytes given to its microphone.
    EXPECT_EQ(fs::file_size(root_.path() / "MICTest.wav"), 66196u);
    EXPECT_EQ(fs::file_size(root_.path() / "MICTest2.wav"), 66196u);
    auto first = testing_support::read_sink(audio("speaker.wav"));
    auto second = testing_support::read_sink(audio("speaker.wav.0001"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->rate, 11025u);
    EXPECT_TRUE(first->data == inner) << "the internal microphone played back";
    EXPECT_TRUE(second->data == outer) << "the external microphone played back";
    click(dlg, IDOK);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // OK deletes both recording files.
    EXPECT_FALSE(fs::exists(root_.path() / "MICTest.wav"));
    EXPECT_FALSE(fs::exists(root_.path() / "MICTest2.wav"));
  });
}

TEST_F(SoundTest, NoMicrophoneStillEndsItsLabelAndCancelDeletesTheOneRecording) {
  run([&] {
    HWND dlg = open();
    ASSERT_NE(dlg, nullptr);
    press(dlg, {IDC_BTN_MIC_START});
    // With its input file removed and the jack plugged, the external microphone fails to open. Its
    // label still ends, and no second file is made.
    fs::remove(sim::microphone_file(root_.path(), true));
    sim::write_sound_card(root_.path(), {.ext_mic = true});
    press(dlg, {IDC_BTN_EXT_MIC_START});
    EXPECT_EQ(label_texts().back(), (std::pair<int, std::wstring>{IDC_STATIC_EXT_MIC, L"재생이 완료되었습니다."}));
    EXPECT_TRUE(debug_.contains("waveInOpen failed. mr=00000006\r\n")) << debug_.text();
    EXPECT_TRUE(fs::exists(root_.path() / "MICTest.wav"));
    EXPECT_FALSE(fs::exists(root_.path() / "MICTest2.wav"));
    click(dlg, IDCANCEL);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // Cancel deletes the one recording made and reports 0.
    EXPECT_FALSE(fs::exists(root_.path() / "MICTest.wav"));
    EXPECT_EQ(main().reports(), (std::vector<Report>{{TEST_SOUND, 0}}));
  });
}

// The dialog on the shared harness, its microphone label watched.
class MicrophoneAgain : public ::testing::Test {
 protected:
  // Runs on the shared DialogHarness instead of OmnicheckTest. root_ is declared before ui_ and
  // dlg_, so it exists when they are built.
  MicrophoneAgain() {
    sim::prepare_audio_folder(root_.path());
    sim::write_sound_card(root_.path(), {});
    ui_.watch(IDC_STATIC_MIC);
  }
  // The click runs on the UI thread, and the assert fails if in_ui does.
  void press_mic() { ASSERT_TRUE(ui_.in_ui([&] { ui_.click(IDC_BTN_MIC_START); })); }

  testing_support::TempRoot root_;
  testing_support::DebugCapture debug_;
  testing_support::DialogHarness ui_;
  testing_support::Harnessed<CSoundTest> dlg_{ui_};
};

// A press whose recording fails after a good one: its labels advance, nothing plays.
TEST_F(MicrophoneAgain, AFailedRecordingPlaysNotTheEarlierOne) {
  const std::vector<uint8_t> voice = testing_support::pattern_bytes(66150, 7);
  std::ofstream(sim::microphone_file(root_.path(), false), std::ios::binary)
      .write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size()));
  const fs::path audio = sim::audio_folder(root_.path());
  ui_.run(dlg_, [&] {
    press_mic();
    auto first = testing_support::read_sink(audio / "speaker.wav");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->data == voice);
    // Removing the input file makes the second recording fail after the first one succeeded.
    fs::remove(sim::microphone_file(root_.path(), false));
    press_mic();
    // A second stream here would be the first recording played again.
    EXPECT_FALSE(fs::exists(audio / "speaker.wav.0001")) << "the earlier recording played again";
    EXPECT_FALSE(fs::exists(root_.path() / "MICTest.wav"));
  }, "0.1");
  const std::vector<std::wstring> round{L"녹음을 시작합니다.", L"재생을 시작합니다.", L"재생이 완료되었습니다."};
  std::vector<std::wstring> expected = round;
  expected.insert(expected.end(), round.begin(), round.end());
  EXPECT_EQ(ui_.texts(IDC_STATIC_MIC), expected);
  // Each failure is logged exactly once, on the second press only.
  EXPECT_EQ(debug_.count("waveInOpen failed. mr=00000006\r\n"), 1u);
  EXPECT_EQ(debug_.count("ReadWaveFile failed. mr=00000001\r\n"), 1u);
}

// Sets or clears the file's immutable flag, which stops root too; false where
// the file system or the user cannot.
bool set_immutable(const fs::path& file, bool on) {
  // Opening read-only is enough for the flag ioctls. A failed open, get or set returns false, and
  // the descriptor is closed in every case after a successful open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // Only the immutable bit changes; every other flag is kept. Setting it usually needs
    // CAP_LINUX_IMMUTABLE, so it can fail for an ordinary user.
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// The recording file can no longer be removed: nothing plays, the labels still advance.
struct Unremovable {
  const char* name;
  bool immutable;  // else read-only, which the platform refuses to delete
};

class UnremovableRecording : public MicrophoneAgain, public ::testing::WithParamInterface<Unremovable> {
 protected:
  // Clears the flag before the base's root_ is destroyed, so the temporary root can delete the
  // file.
  ~UnremovableRecording() override {
    if (GetParam().immutable) set_immutable(root_.path() / "MICTest.wav", false);
  }
};

TEST_P(UnremovableRecording, PlaysNotTheOldOne) {
  const fs::path recording = root_.path() / "MICTest.wav";
  const fs::path audio = sim::audio_folder(root_.path());
  const std::vector<uint8_t> old_voice = testing_support::pattern_bytes(66150, 8);
  const std::vector<uint8_t> new_voice = testing_support::pattern_bytes(66150, 9);
  auto speak = [&](const std::vector<uint8_t>& voice) {
    std::ofstream(sim::microphone_file(root_.path(), false), std::ios::binary)
        .write(reinterpret_cast<const char*>(voice.data()), static_cast<std::streamsize>(voice.size()));
  };
  speak(old_voice);
  // Stays true in the read-only case; only a failed set_immutable turns it false.
  bool pinned = true;
  ui_.run(dlg_, [&] {
    press_mic();
    ASSERT_TRUE(fs::exists(audio / "speaker.wav"));
    if (GetParam().immutable) {
      pinned = set_immutable(recording, true);
      // Leaves the body early; the skip itself comes after the run has returned.
      if (!pinned) return;
    } else {
      // Read access only, for owner, group and others.
      fs::permissions(recording, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    }
    speak(new_voice);
    press_mic();
    // The second press must play nothing: neither the old recording nor the new voice.
    EXPECT_FALSE(fs::exists(audio / "speaker.wav.0001")) << "a recording played that is not the new one";
  }, "0.1");
  // Skips before the label checks, which need a second press that never happened.
  if (!pinned) GTEST_SKIP() << "this file system or user cannot make a file immutable";
  const std::vector<std::wstring> round{L"녹음을 시작합니다.", L"재생을 시작합니다.", L"재생이 완료되었습니다."};
  std::vector<std::wstring> expected = round;
  expected.insert(expected.end(), round.begin(), round.end());
  EXPECT_EQ(ui_.texts(IDC_STATIC_MIC), expected);
  if (GetParam().immutable) {
    // The open failure and the write failure are checked only for the immutable file.
    EXPECT_TRUE(debug_.contains("Error opening \\MICTest.wav. Error code = 0x00000005\n")) << debug_.text();
    EXPECT_TRUE(debug_.contains("WriteWaveFile failed. mr=00000001\r\n")) << debug_.text();
    auto kept = testing_support::read_sink(recording);
    ASSERT_TRUE(kept);
    // The immutable file still holds the first voice.
    EXPECT_TRUE(kept->data == old_voice) << "the old recording stays";
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, UnremovableRecording,
                         ::testing::Values(Unremovable{"immutable", true}, Unremovable{"readOnly", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SoundTest, MainButtonOpensTheTest) {
  run([&] {
    click_main(IDC_BTN_SOUND_TEST);
    // The sound test becomes the foreground window, so any foreground window other than the main
    // dialog is taken as it.
    ASSERT_TRUE(eventually([&] { return ::GetForegroundWindow() != main_hwnd() && ::GetForegroundWindow() != nullptr; }));
    HWND dlg = ::GetForegroundWindow();
    click(dlg, IDCANCEL);
    ASSERT_TRUE(DialogHarness::window_gone(dlg));
    // Opening from the main button adds " " and the section title. Cancel then adds the cancelled
    // line and " ".
    EXPECT_EQ(lines(), (std::vector<std::wstring>{L"테스트 시작", L"===================================================",
                                                  L" ", L"4. Sound Test", L">>검사를 취소하였습니다.", L" "}));
  });
}

}  // namespace
