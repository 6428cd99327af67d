// Memory the platform lends: sealed against shrinking and growing, and the one
// check every borrower makes of a descriptor lent to it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "media/shared_memory.h"

namespace {

// Makes an 8192-byte memfd, with sealing allowed only when flags ask for it, and adds the given
// seals when there are any. Failures are recorded as expectations, and the descriptor is returned
// either way.
int memfd(unsigned flags, int seals) {
  const int fd = memfd_create("test", MFD_CLOEXEC | flags);
  EXPECT_EQ(ftruncate(fd, 8192), 0);
  if (seals) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

TEST(SharedMemory, ARegionCanBeNeitherShrunkNorGrown) {
  // 10000 bytes are rounded up to whole pages; with 4096-byte pages that is 3 pages, or 12288
  // bytes. Shrink, grow and further-seal seals must be set, but no write seal, so the region stays
  // writable.
  media::SharedRegion region(10000, "test");
  ASSERT_TRUE(region.valid());
  EXPECT_EQ(region.size(), 3 * media::page_size());
  const int seals = fcntl(region.fd(), F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE), 0) << "the camera writes into it";
  const off_t sizes[] = {0, 4096, static_cast<off_t>(region.size() * 2)};
  // Shrinking to 0, shrinking to 4096 and growing to twice the size must each fail with EPERM.
  // errno is cleared first so that a stale value cannot make a case pass.
  for (off_t size : sizes) {
    errno = 0;
    EXPECT_NE(ftruncate(region.fd(), size), 0) << size;
    EXPECT_EQ(errno, EPERM) << size;
  }
  EXPECT_NE(fcntl(region.fd(), F_ADD_SEALS, F_SEAL_WRITE), 0) << "no further seal";
  region.data()[region.size() - 1] = 7;
  EXPECT_EQ(region.data()[region.size() - 1], 7);
  EXPECT_TRUE(media::sealed_for_lending(region.fd()));
}

// A descriptor is taken only when it carries both the shrink and the grow seal. Every other case
// lacks one of them or is not sealable memory, and -1 is refused too.
TEST(SharedMemory, OnlyMemorySealedAgainstShrinkingAndGrowingIsTakenOnLoan) {
  struct Case {
    const char* what;
    std::function<int()> make;
    bool taken;
  };
  const Case cases[] = {
      {"a memfd that cannot be sealed", [] { return memfd(0, 0); }, false},
      {"a sealable memfd, not sealed", [] { return memfd(MFD_ALLOW_SEALING, 0); }, false},
      {"sealed against shrinking only", [] { return memfd(MFD_ALLOW_SEALING, F_SEAL_SHRINK); }, false},
      {"sealed against growing only", [] { return memfd(MFD_ALLOW_SEALING, F_SEAL_GROW); }, false},
      {"sealed against further seals only", [] { return memfd(MFD_ALLOW_SEALING, F_SEAL_SEAL); }, false},
      {"sealed against shrinking and growing", [] { return memfd(MFD_ALLOW_SEALING, F_SEAL_SHRINK | F_SEAL_GROW); },
       true},
      {"as the platform seals it", [] { return media::create_sealed_memory(8192, "test"); }, true},
      {"a file", [] { return open(std::filesystem::temp_directory_path().c_str(), O_TMPFILE | O_RDWR, 0600); }, false},
      {"a pipe",
       [] {
         int p[2];
         EXPECT_EQ(pipe(p), 0);
         close(p[1]);
         return p[0];
       },
       false},
  };
  for (const Case& c : cases) {
    const int fd = c.make();
    ASSERT_GE(fd, 0) << c.what;
    EXPECT_EQ(media::sealed_for_lending(fd), c.taken) << c.what;
    // Each descriptor is closed after its check, whatever the check returned.
    close(fd);
  }
  EXPECT_FALSE(media::sealed_for_lending(-1));
}

TEST(SharedMemory, SealedMemoryHasTheSizeAsked) {
  // Unlike SharedRegion, create_sealed_memory does not round to pages: 12345 bytes stays 12345.
  const int fd = media::create_sealed_memory(12345, "test");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 12345);
  close(fd);
}

}  // namespace
