// A thread's wake-up descriptor: a blocked port call polls it beside the port, and
// whoever changes the port's state (close, purge, mask) writes to it.
#pragma once

namespace comm {

class Waiter {
 public:
  // The calling thread's waiter, made on first use and closed when the thread ends.
  static Waiter& current();

  Waiter();
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  int fd() const { return fd_; }  // -1 when no descriptor was left
  void wake();   // any thread
  void drain();  // the owning thread, after its poll returned

 private:
  int fd_ = -1;
};

}  // namespace comm
