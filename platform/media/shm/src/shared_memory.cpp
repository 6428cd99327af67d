/*
 * Keeps a process-wide list of memfd regions, each with a base address, size and descriptor.
 * find_shared uses it to turn a pointer and length into the descriptor and offset to lend.
 * create_sealed_memory makes memfds sealed against shrinking, growing and further seals.
 * sealed_for_lending checks a received descriptor for the first two of those seals. SharedRegion
 * ties these together: it creates a sealed memfd rounded up to whole pages, maps it shared
 * read-write, registers it, and undoes all three in reverse in its destructor.
 */
#include "media/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

namespace media {
namespace {

// What keeps a borrower's mapping whole.
constexpr int kLendSeals = F_SEAL_SHRINK | F_SEAL_GROW;

struct Region {
  const unsigned char* base;
  size_t size;
  int fd;
};

struct Registry {
  std::mutex mutex;
  std::vector<Region> regions;
};

Registry& registry() {
  static Registry* r = new Registry;  // used until the last region goes at exit
  return *r;
}

}  // namespace

void register_shared_region(void* base, size_t size, int fd) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.regions.push_back({static_cast<const unsigned char*>(base), size, fd});
}

void unregister_shared_region(void* base) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Removes every entry with that base; an unknown base changes nothing.
  std::erase_if(r.regions, [base](const Region& region) { return region.base == base; });
}

std::optional<SharedLocation> find_shared(const void* pointer, size_t length) {
  const auto* p = static_cast<const unsigned char*>(pointer);
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (const Region& region : r.regions) {
    // The first region that contains the pointer decides the result.
    if (p < region.base || p >= region.base + region.size) continue;
    const size_t offset = static_cast<size_t>(p - region.base);
    // Compared as size minus offset, so the sum of offset and length can't overflow. For example,
    // with a size of 4096, an offset of 4000 and a length of 200, the result is nullopt because
    // 200 > 96.
    if (length > region.size - offset) return std::nullopt;
    return SharedLocation{region.fd, offset};
  }
  return std::nullopt;
}

size_t page_size() {
  static const size_t size = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  return size;
}

int create_sealed_memory(size_t size, const char* name) {
  const int fd = ::memfd_create(name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  // The size is set before sealing because the shrink and grow seals forbid any later ftruncate.
  // F_SEAL_SEAL stops further seals from being added.
  if (::ftruncate(fd, static_cast<off_t>(size)) != 0 || ::fcntl(fd, F_ADD_SEALS, kLendSeals | F_SEAL_SEAL) != 0) {
    // close may change errno, so the original cause is saved and restored.
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
  }
  return fd;
}

bool sealed_for_lending(int fd) {
  const int seals = ::fcntl(fd, F_GET_SEALS);
  // A failed fcntl reads as not sealed. Only the shrink and grow seals are required.
  return seals >= 0 && (seals & kLendSeals) == kLendSeals;
}

SharedRegion::SharedRegion(size_t size, const char* name) {
  const size_t page = page_size();
  // With 4096-byte pages, a size of 5000 becomes 8192. A size of 0 becomes 4096 because of the max
  // with 1.
  const size_t rounded = (std::max<size_t>(size, 1) + page - 1) / page * page;
  const int fd = create_sealed_memory(rounded, name);
  // On any failure the members keep their defaults, so valid() is false and the destructor does
  // nothing.
  if (fd < 0) return;
  void* base = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    ::close(fd);
    return;
  }
  base_ = base;
  size_ = rounded;
  fd_ = fd;
  // The region is registered only once it is fully created and mapped.
  register_shared_region(base_, size_, fd_);
}

SharedRegion::~SharedRegion() {
  if (!base_) return;
  unregister_shared_region(base_);
  ::munmap(base_, size_);
  ::close(fd_);
}

}  // namespace media
