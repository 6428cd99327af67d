// Which card files are used: a regular file of the user's own that neither group
// nor others may write. Every open runs on a thread of its own with a bounded
// wait, so that an open held by the card file fails the test instead of hanging it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "audio_calls.h"
#include "card_root.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CardRoot;
using testing_support::Event;

const WAVEFORMATEX kMono = testing_support::pcm_format(1, 11025, 16);

enum class Direction { out, in };

void PrintTo(Direction d, std::ostream* out) { *out << (d == Direction::out ? "out" : "in"); }

MMRESULT open_and_close(Direction direction) {
  Event done;
  if (direction == Direction::out) {
    HWAVEOUT out = nullptr;
    const MMRESULT r = waveOutOpen(&out, WAVE_MAPPER, &kMono, done.callback(), 0, CALLBACK_EVENT);
    if (r == MMSYSERR_NOERROR) waveOutClose(out);
    return r;
  }
  HWAVEIN in = nullptr;
  const MMRESULT r = waveInOpen(&in, WAVE_MAPPER, &kMono, done.callback(), 0, CALLBACK_EVENT);
  if (r == MMSYSERR_NOERROR) waveInClose(in);
  return r;
}

// The open's result, or nothing when it has not returned within 10 s. A held open
// is then let go by a writer on the FIFO, so that the thread can be joined.
std::optional<MMRESULT> open_bounded(Direction direction, const fs::path& card) {
  std::packaged_task<MMRESULT()> task([direction] { return open_and_close(direction); });
  std::future<MMRESULT> result = task.get_future();
  std::thread opener(std::move(task));
  const bool returned = result.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!returned) {
    const int writer = ::open(card.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  opener.join();
  if (!returned) return std::nullopt;
  return result.get();
}

// Each case turns the simulated card file into something else.
struct CardCase {
  const char* name;
  void (*make)(const fs::path& card);
  MMRESULT expected;
};

void PrintTo(const CardCase& c, std::ostream* out) { *out << c.name; }

void keep(const fs::path&) {}
void mode_0644(const fs::path& card) { ::chmod(card.c_str(), 0644); }
void mode_0400(const fs::path& card) { ::chmod(card.c_str(), 0400); }
void mode_0620(const fs::path& card) { ::chmod(card.c_str(), 0620); }
void mode_0602(const fs::path& card) { ::chmod(card.c_str(), 0602); }
void fifo(const fs::path& card) {
  fs::remove(card);
  ASSERT_EQ(::mkfifo(card.c_str(), 0600), 0);
}
void link_to_card(const fs::path& card) {
  const fs::path target = card.parent_path() / "real.conf";
  fs::rename(card, target);
  fs::create_symlink(target, card);
}
void folder(const fs::path& card) {
  fs::remove(card);
  fs::create_directory(card);
  ::chmod(card.c_str(), 0700);
}

const CardCase kCases[] = {
    {"simulated0600", keep, MMSYSERR_NOERROR},
    {"mode0644", mode_0644, MMSYSERR_NOERROR},
    {"readOnly0400", mode_0400, MMSYSERR_NOERROR},
    {"groupWritable0620", mode_0620, MMSYSERR_NODRIVER},
    {"othersWritable0602", mode_0602, MMSYSERR_NODRIVER},
    {"fifo", fifo, MMSYSERR_NODRIVER},
    {"linkToACard", link_to_card, MMSYSERR_NODRIVER},
    {"folder", folder, MMSYSERR_NODRIVER},
};

class CardFile : public ::testing::TestWithParam<std::tuple<CardCase, Direction>> {};

TEST_P(CardFile, OpenUsesOrRefusesAtOnce) {
  const auto& [c, direction] = GetParam();
  CardRoot root;
  const fs::path card = sim::sound_card_file(root.path());
  c.make(card);
  const std::optional<MMRESULT> result = open_bounded(direction, card);
  ASSERT_TRUE(result.has_value()) << "the open waited on the card file";
  EXPECT_EQ(*result, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CardFile,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Direction::out, Direction::in)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Direction::out ? "Out" : "In");
                         });

}  // namespace
