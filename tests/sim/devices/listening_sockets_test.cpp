// Every listening socket of the simulated terminal is its owner's only whatever
// the umask, and starting one leaves the process umask alone: changing it around
// bind would give the files another thread makes meanwhile the wrong mode.
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "camera_server.h"
#include "control.h"
#include "device_server.h"
#include "temp_root.h"

namespace {

std::atomic<int> g_umask_calls{0};

// The process umask, set and read without counting.
mode_t exchange_umask(mode_t mask) { return static_cast<mode_t>(::syscall(SYS_umask, mask)); }

}  // namespace

// Counts every umask call the servers make; the mask is still set.
extern "C" mode_t umask(mode_t mask) noexcept {
  ++g_umask_calls;
  return exchange_umask(mask);
}

namespace {

struct Server {
  const char* what;
  std::function<std::shared_ptr<void>(const std::string& path)> start;
  mode_t mode;
};

const Server kServers[] = {
    {"device server",
     [](const std::string& path) {
       return std::make_shared<sim::DeviceServer>(path, [](const kernel::DeviceRequest&) { return kernel::DeviceReply{}; });
     },
     0600},
    {"camera server", [](const std::string& path) { return std::make_shared<sim::CameraServer>(path, sim::CameraConfig{}); },
     0600},
    {"control socket", [](const std::string& path) { return std::make_shared<termsim::ControlServer>(path); }, 0700},
};

TEST(ListeningSockets, OwnerOnlyWhateverTheUmaskWhichStaysAsItWas) {
  testing_support::TempRoot root;
  const mode_t saved = exchange_umask(0);
  for (const Server& server : kServers) {
    for (mode_t mask : {mode_t{0}, mode_t{027}}) {
      char trace[64];
      std::snprintf(trace, sizeof trace, "%s, umask %03o", server.what, static_cast<unsigned>(mask));
      SCOPED_TRACE(trace);
      const std::string path = (root.path() / "run" / "test.sock").string();
      exchange_umask(mask);
      g_umask_calls = 0;
      {
        const auto running = server.start(path);
        EXPECT_EQ(g_umask_calls.load(), 0);
        EXPECT_EQ(exchange_umask(mask), mask);
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, server.mode) << std::oct << (st.st_mode & 07777);
      }
    }
  }
  exchange_umask(saved);
}

}  // namespace
