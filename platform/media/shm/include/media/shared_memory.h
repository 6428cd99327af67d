// Memory that the platform can share with a device server: memfd regions,
// registered so that a pointer into one gives the descriptor and offset to lend.
#pragma once

#include <cstddef>
#include <optional>

namespace media {

struct SharedLocation {
  int fd = -1;        // the region's descriptor (owned by the region)
  size_t offset = 0;  // of the pointer from the start of the region
};

// Registers [base, base + size) as shared through fd; the caller keeps both alive
// until it unregisters. Regions must not overlap.
void register_shared_region(void* base, size_t size, int fd);
void unregister_shared_region(void* base);

// Where [pointer, pointer + length) lies, when it lies wholly inside one region.
std::optional<SharedLocation> find_shared(const void* pointer, size_t length);

size_t page_size();

// A memfd of size bytes sealed against shrinking and growing (and against further
// seals), as memory is lent to another process; -1 with errno set when refused.
int create_sealed_memory(size_t size, const char* name);
// Whether fd is memory its lender can neither shrink nor grow, so that a mapping
// of it stays whole: what a borrower asks of every descriptor lent to it.
bool sealed_for_lending(int fd);

// A registered memfd region of its own, sealed as create_sealed_memory seals it
// and mapped read-write; size rounded up to pages.
class SharedRegion {
 public:
  // An empty region (valid() false) when the system refuses.
  SharedRegion(size_t size, const char* name = "media");
  ~SharedRegion();
  SharedRegion(const SharedRegion&) = delete;
  SharedRegion& operator=(const SharedRegion&) = delete;

  bool valid() const { return base_ != nullptr; }
  unsigned char* data() const { return static_cast<unsigned char*>(base_); }
  size_t size() const { return size_; }
  int fd() const { return fd_; }

 private:
  void* base_ = nullptr;
  size_t size_ = 0;
  int fd_ = -1;
};

}  // namespace media
