// Memory the platform lends: sealed against shrinking and growing, the one check
// every borrower makes of a descriptor lent to it, and the way from a pointer
// back to the region's descriptor and offset.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>

#include "media/shared_memory.h"

namespace {

// Creates an 8192-byte memfd, sealable only with MFD_ALLOW_SEALING in flags, and adds seals unless
// they are 0. The descriptor is returned even if a step failed.
int memfd(unsigned flags, int seals) {
  const int fd = memfd_create("test", MFD_CLOEXEC | flags);
  EXPECT_EQ(ftruncate(fd, 8192), 0);
  if (seals) {
    EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
  }
  return fd;
}

TEST(SharedMemory, ARegionCanBeNeitherShrunkNorGrown) {
  // The 10000 bytes asked for become three pages. The size seals and the seal against further
  // seals are set, while the write seals are left off.
  media::SharedRegion region(10000, "test");
  ASSERT_TRUE(region.valid());
  EXPECT_EQ(region.size(), 3 * media::page_size());
  const int seals = fcntl(region.fd(), F_GET_SEALS);
  EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
  EXPECT_EQ(seals & (F_SEAL_WRITE | F_SEAL_FUTURE_WRITE), 0) << "the camera writes into it";
  const off_t sizes[] = {0, 4096, static_cast<off_t>(region.size() * 2)};
  for (off_t size : sizes) {
    // errno is reset before each attempt so the EPERM check reflects this ftruncate alone. Sizes 0
    // and 4096 shrink the region, and twice its size grows it.
    errno = 0;
    EXPECT_NE(ftruncate(region.fd(), size), 0) << size;
    EXPECT_EQ(errno, EPERM) << size;
  }
  EXPECT_NE(fcntl(region.fd(), F_ADD_SEALS, F_SEAL_WRITE), 0) << "no further seal";
  region.data()[region.size() - 1] = 7;
  EXPECT_EQ(region.data()[region.size() - 1], 7);
  EXPECT_TRUE(media::sealed_for_lending(region.fd()));
}

// Exactly two cases are taken: shrink plus grow seals added by hand, and memory sealed by the
// platform. Files, pipes, unsealable memfds and memfds missing either size seal are refused.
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
    // Closed inside the loop so no case leaks its descriptor.
    close(fd);
  }
  EXPECT_FALSE(media::sealed_for_lending(-1));
}

TEST(SharedMemory, SealedMemoryHasTheSizeAsked) {
  // The size comes back exact, 12345 bytes, with no rounding to pages.
  const int fd = media::create_sealed_memory(12345, "test");
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 12345);
  close(fd);
}

// A two-page region is looked up by pointer and length. A range wholly inside the region yields
// the region's descriptor and the range's offset from the base. A range that starts before the
// region, starts at its end or runs past its last byte yields nothing.
TEST(SharedMemory, APointerIsFoundOnlyWhollyInsideALiveRegion) {
  const unsigned char* base = nullptr;
  size_t size = 0;
  {
    media::SharedRegion region(2 * media::page_size(), "test");
    ASSERT_TRUE(region.valid());
    base = region.data();
    size = region.size();
    struct Case {
      const char* what;
      const unsigned char* pointer;
      size_t length;
      std::optional<size_t> offset;
    };
    // With a region of size bytes, base+size-1 with length 1 is the last byte at offset size-1,
    // but with length 2 it ends one byte past the region and is refused.
    const Case cases[] = {
        {"the whole region", base, size, 0},
        {"inside", base + 100, 50, 100},
        {"its last byte", base + size - 1, 1, size - 1},
        {"running past its end", base + size - 1, 2, std::nullopt},
        {"just past its end", base + size, 1, std::nullopt},
        {"just before it", base - 1, 1, std::nullopt},
    };
    for (const Case& c : cases) {
      const std::optional<media::SharedLocation> where = media::find_shared(c.pointer, c.length);
      // Whether a location is found must match whether an offset is expected; only then are fd and
      // offset compared.
      ASSERT_EQ(where.has_value(), c.offset.has_value()) << c.what;
      if (!where) continue;
      EXPECT_EQ(where->fd, region.fd()) << c.what;
      EXPECT_EQ(where->offset, *c.offset) << c.what;
    }
  }
  // base and size outlive the block, so the lookup can be retried after the region's destructor
  // has removed it from the registry.
  EXPECT_FALSE(media::find_shared(base, 1).has_value()) << "a region gone is unregistered";

  // Memory of the caller's own, registered by hand.
  const int fd = media::create_sealed_memory(size, "test");
  ASSERT_GE(fd, 0);
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  media::register_shared_region(mapped, size, fd);
  const auto* p = static_cast<const unsigned char*>(mapped);
  const std::optional<media::SharedLocation> where = media::find_shared(p + 4096, 10);
  ASSERT_TRUE(where.has_value());
  EXPECT_EQ(where->fd, fd);
  EXPECT_EQ(where->offset, 4096u);
  // Unregistering takes only the mapped address and must remove the entry before munmap.
  media::unregister_shared_region(mapped);
  EXPECT_FALSE(media::find_shared(p, 1).has_value());
  munmap(mapped, size);
  close(fd);
}

}  // namespace
