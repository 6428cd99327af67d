// The debug log file holds every meter byte: it is created readable by its owner only.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "temp_root.h"
#include "winbase.h"

namespace {

TEST(DebugLogMode, CreatedOwnerOnlyWhateverTheUmask) {
  testing_support::TempRoot root;
  for (mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
    SCOPED_TRACE(mask);
    const std::string log = (root.path() / ("debug-" + std::to_string(mask) + ".log")).string();
    setenv("TERMINAL_DEBUG_LOG", log.c_str(), 1);
    const mode_t old = umask(mask);
    OutputDebugString(L"glucose 105\r\n");
    umask(old);
    unsetenv("TERMINAL_DEBUG_LOG");
    struct stat st {};
    ASSERT_EQ(stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
}

}  // namespace
