// The handle table and CloseHandle.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "kernel/object.h"
#include "winbase.h"

namespace {

// Probe appends to the caller's log on each on_close call and on destruction, so a test can read
// their order; log is a reference, so the vector must outlive the Probe.
struct Probe : kernel::Object {
  explicit Probe(std::vector<std::string>& log) : log(log) {}
  ~Probe() override { log.push_back("destroyed"); }
  void on_close() override { log.push_back("on_close"); }
  std::vector<std::string>& log;
};

// Null, INVALID_HANDLE_VALUE, small and near-maximum integers, and the addresses of real stack and
// heap memory must all fail and never resolve to an object.
TEST(HandleTest, CloseOfBogusHandlesFailsWithoutHarm) {
  int local = 0;
  auto random = std::make_unique<int>(5);
  HANDLE bogus[] = {nullptr,
                    INVALID_HANDLE_VALUE,
                    reinterpret_cast<HANDLE>(1),
                    reinterpret_cast<HANDLE>(0x10000),
                    reinterpret_cast<HANDLE>(0x10002),
                    reinterpret_cast<HANDLE>(UINTPTR_MAX - 3),
                    &local,
                    random.get()};
  for (HANDLE h : bogus) {
    // Clearing the error first means the ERROR_INVALID_HANDLE checked below comes from this
    // CloseHandle.
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(h)) << h;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << h;
    EXPECT_EQ(kernel::lookup_handle(h), nullptr);
  }
  // The heap int is unchanged, so CloseHandle did not write through a pointer it was handed.
  EXPECT_EQ(*random, 5);
}

TEST(HandleTest, SecondCloseFails) {
  HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  EXPECT_TRUE(CloseHandle(h));
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

// Each of the 2000 values must be new (insert returns false on a duplicate), even though every
// earlier handle was already closed.
TEST(HandleTest, ValuesAreNeverReused) {
  std::set<HANDLE> seen;
  std::vector<HANDLE> closed;
  for (int i = 0; i < 2000; ++i) {
    HANDLE h = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(seen.insert(h).second);
    CloseHandle(h);
    closed.push_back(h);
  }
  // A stale handle names nothing, not the object that came after it.
  HANDLE live = CreateEvent(nullptr, TRUE, TRUE, nullptr);
  // Had a closed value been handed out again to `live`, SetEvent on it would succeed here.
  for (HANDLE h : closed) ASSERT_FALSE(SetEvent(h));
  CloseHandle(live);
}

TEST(HandleTest, CloseCallsOnCloseThenDropsTheTablesReference) {
  std::vector<std::string> log;
  auto probe = std::make_shared<Probe>(log);
  std::weak_ptr<Probe> watch = probe;
  HANDLE h = kernel::insert_handle(probe);
  EXPECT_EQ(kernel::lookup_as<Probe>(h), probe);
  // From here the table holds the only owning reference.
  probe.reset();
  // A call in progress keeps the object alive past the close.
  std::shared_ptr<kernel::Object> in_use = kernel::lookup_handle(h);
  ASSERT_TRUE(CloseHandle(h));
  // on_close has run, but the object is not yet destroyed because in_use still owns it.
  EXPECT_EQ(log, std::vector<std::string>{"on_close"});
  EXPECT_EQ(kernel::lookup_handle(h), nullptr);
  in_use.reset();
  // Releasing in_use, the last owner, destroys the probe, which shows the table dropped its
  // reference at close.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(log, (std::vector<std::string>{"on_close", "destroyed"}));
}

}  // namespace
