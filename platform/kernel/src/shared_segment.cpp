// A file under $ROOT/run mapped MAP_SHARED, headed by a robust process-shared mutex.
#include "kernel/shared.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "kernel/host_error.h"
#include "kernel/paths.h"

namespace kernel {
namespace {

constexpr uint32_t kMagic = 0x54534731;  // "TSG1"
constexpr size_t kHeaderSize = 128;

struct Header {
  std::atomic<uint32_t> magic;
  uint32_t reserved;
  uint64_t data_size;
  pthread_mutex_t mutex;
};
static_assert(sizeof(Header) <= kHeaderSize);

void init_mutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

// Drops the file lock and closes the descriptor on every way out. The unlock must
// be explicit: the mapping keeps the open file, and with it the lock, alive.
class LockedFile {
 public:
  explicit LockedFile(int fd) : fd_(fd) {
    while (flock(fd_, LOCK_EX) == -1 && errno == EINTR) {
    }
  }
  ~LockedFile() {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

SharedSegment::SharedSegment(const std::string& name, size_t size) {
  path_ = run_folder() + "/" + name;
  int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd == -1) {
    error_ = error_from_errno(errno);
    return;
  }
  // The file lock orders the first mappers: exactly one of them initialises.
  LockedFile file(fd);
  size_t total = kHeaderSize + size;
  struct stat st {};
  if (fstat(fd, &st) == -1 || (static_cast<size_t>(st.st_size) < total && ftruncate(fd, static_cast<off_t>(total)) == -1)) {
    error_ = error_from_errno(errno);
    return;
  }
  void* map = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (map == MAP_FAILED) {
    error_ = error_from_errno(errno);
    return;
  }
  auto* header = static_cast<Header*>(map);
  void* data = static_cast<char*>(map) + kHeaderSize;
  // A file left by another layout (or half made) is made afresh.
  if (header->magic.load(std::memory_order_acquire) != kMagic || header->data_size < size) {
    std::memset(data, 0, size);
    header->data_size = size;
    init_mutex(&header->mutex);
    header->magic.store(kMagic, std::memory_order_release);
  }
  map_ = map;
  map_size_ = total;
  mutex_ = &header->mutex;
  size_ = size;
  data_ = data;
}

SharedSegment::~SharedSegment() {
  if (map_) munmap(map_, map_size_);
}

bool SharedSegment::lock() {
  if (!mutex_) return false;
  int r = pthread_mutex_lock(mutex_);
  if (r == EOWNERDEAD) {
    pthread_mutex_consistent(mutex_);
    return true;
  }
  if (r == ENOTRECOVERABLE) {
    // Only if a recovering holder died too: start the lock over.
    init_mutex(mutex_);
    pthread_mutex_lock(mutex_);
    return true;
  }
  return false;
}

void SharedSegment::unlock() {
  if (mutex_) pthread_mutex_unlock(mutex_);
}

}  // namespace kernel
