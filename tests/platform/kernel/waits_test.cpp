// Waits on one and on several objects.
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <future>
#include <vector>

#include "kernel/object.h"
#include "peer_process.h"
#include "temp_root.h"
#include "winbase.h"

using testing_support::eventually;
using testing_support::TempRoot;

namespace {

// An object that has no wait word and is polled through a descriptor, as a
// process is.
class PolledObject : public kernel::Object, public kernel::Waitable {
 public:
  // A non-blocking eventfd keeps a counter. fire adds 1 and makes the descriptor readable.
  PolledObject() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~PolledObject() override { close(fd_); }
  void fire() {
    uint64_t one = 1;
    ASSERT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  }
  kernel::Waitable* waitable() override { return this; }
  // A read takes the whole counter and resets it to zero. On a zero counter the non-blocking read
  // fails, so the object counts as not signalled.
  bool try_acquire(kernel::WaitTicket&) override {
    uint64_t value = 0;
    return ::read(fd_, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
  }
  // Returning no wait word while giving a descriptor sends waits on this object down the polled
  // path.
  std::atomic<uint32_t>* wait_word() override { return nullptr; }
  int poll_fd() override { return fd_; }

 private:
  int fd_;
};

// Every event made through event() is closed when the fixture is destroyed, including on a failed
// assertion.
class WaitTest : public ::testing::Test {
 protected:
  ~WaitTest() override {
    for (HANDLE h : handles_) CloseHandle(h);
  }
  HANDLE event(BOOL manual = FALSE, const wchar_t* name = nullptr) {
    handles_.push_back(CreateEvent(nullptr, manual, FALSE, name));
    return handles_.back();
  }
  TempRoot root_;
  std::vector<HANDLE> handles_;
};

TEST_F(WaitTest, ReportsTheIndexAndTheEarliestOfSeveralSignalled) {
  HANDLE e[] = {event(), event(), event()};
  SetEvent(e[1]);
  // Only e[1] is signalled, so its index is reported.
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(e[2]);
  SetEvent(e[0]);
  // With e[0] and e[2] both signalled, the lowest index wins. Being auto-reset, only e[0] loses
  // its signal.
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0);
  // Only the reported object's signal was taken.
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(3, e, FALSE, 0), WAIT_TIMEOUT);
}

TEST_F(WaitTest, TimesOutAfterItsTime) {
  HANDLE e[] = {event(), event(TRUE)};
  auto start = std::chrono::steady_clock::now();
  // Neither event is set; the manual-reset one is never signalled either. Two 30 ms timeouts
  // together take at least 60 ms.
  EXPECT_EQ(WaitForMultipleObjects(2, e, FALSE, 30), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(e[0], 30), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

TEST_F(WaitTest, RefusesBadArguments) {
  HANDLE good = event();
  // MAXIMUM_WAIT_OBJECTS + 1 copies of one handle. Only the count in each case decides whether the
  // array is too long.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, good);
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL all;
    DWORD error;
  } cases[] = {
      {"no objects", 0, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"too many objects", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE, ERROR_INVALID_PARAMETER},
      {"wait for all", 1, many.data(), TRUE, ERROR_INVALID_PARAMETER},
      {"no array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.all, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), c.error) << c.what;
  }
  SetEvent(good);
  // Exactly MAXIMUM_WAIT_OBJECTS entries are accepted, even when all of them are one handle, and
  // index 0 is reported.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST_F(WaitTest, BadOrUnwaitableHandleFailsTheWait) {
  // The handle is closed at once, so below it stands for a handle that no longer names anything.
  HANDLE closed = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  struct Plain : kernel::Object {};
  // Plain is an object with no Waitable. Its handle is valid but cannot be waited on.
  HANDLE plain = kernel::insert_handle(std::make_shared<Plain>());
  handles_.push_back(plain);
  HANDLE signalled = event(TRUE);
  SetEvent(signalled);
  // A bad entry fails the whole wait even though the other entry is already signalled.
  for (HANDLE bad : {HANDLE(nullptr), INVALID_HANDLE_VALUE, closed, plain}) {
    HANDLE pair[] = {signalled, bad};
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
  }
}

// A sleeping wait on several objects wakes when any of them is signalled, for
// objects of this process, named events, and both mixed.
TEST_F(WaitTest, SleepingWaitOnSeveralWakesForEachKindOfObject) {
  struct Case {
    const char* what;
    const wchar_t* first;
    const wchar_t* second;
  } cases[] = {{"unnamed", nullptr, nullptr}, {"named", L"WaitA", L"WaitB"}, {"mixed", L"WaitC", nullptr}};
  for (const Case& c : cases) {
    HANDLE e[] = {event(FALSE, c.first), event(FALSE, c.second)};
    // Index 1 and then index 0 are targeted, so the reported index is not always 0.
    for (DWORD target : {1u, 0u}) {
      auto result = std::async(std::launch::async, [&] { return WaitForMultipleObjects(2, e, FALSE, 30000); });
      // SetEvent waits until the async wait has registered on the target. This way the signal
      // wakes a sleeping wait instead of being found at the start.
      ASSERT_TRUE(eventually([&] { return kernel::event_waiter_count(e[target]) == 1; })) << c.what;
      SetEvent(e[target]);
      EXPECT_EQ(result.get(), WAIT_OBJECT_0 + target) << c.what;
    }
  }
}

TEST_F(WaitTest, PolledObjectWakesSingleAndSeveralWaits) {
  auto polled = std::make_shared<PolledObject>();
  HANDLE p = kernel::insert_handle(polled);
  handles_.push_back(p);
  // Nothing has been fired, so a short wait times out.
  EXPECT_EQ(WaitForSingleObject(p, 10), WAIT_TIMEOUT);
  auto single = std::async(std::launch::async, [&] { return WaitForSingleObject(p, 30000); });
  // The fire may come before or after the async wait starts. Either way the counter stays set
  // until a wait reads it.
  polled->fire();
  EXPECT_EQ(single.get(), WAIT_OBJECT_0);

  HANDLE e = event();
  HANDLE both[] = {e, p};
  auto several = std::async(std::launch::async, [&] { return WaitForMultipleObjects(2, both, FALSE, 30000); });
  // A waiter on e shows that the wait on several objects is asleep. Only then is the polled object
  // fired, and its index of 1 must be reported.
  ASSERT_TRUE(eventually([&] { return kernel::event_waiter_count(e) == 1; }));
  polled->fire();
  EXPECT_EQ(several.get(), WAIT_OBJECT_0 + 1);
}

}  // namespace
