// One open serial port: a tty descriptor in non-blocking mode, the settings the
// program made, the port's input queue, and the calls that may block (read,
// write, event wait), each of which a close, a purge or a new event mask ends
// from another thread.
//
// The input queue plays the serial driver's: whenever a call looks at the line
// (ReadFile, WaitCommEvent, ClearCommError) the bytes the tty holds move into
// it, up to its size (SetupComm, 4096 by default); what does not fit stays on
// the line. ReadFile takes from it, ClearCommError's cbInQue counts it,
// PurgeComm(PURGE_RXCLEAR) empties it and the tty's own input, EV_RXCHAR is
// reported while it holds bytes, and a port opened again starts with it empty.
#pragma once

#include <termios.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "kernel/clock.h"
#include "kernel/device.h"
#include "input_queue.h"
#include "kernel/object.h"
#include "waiter.h"
#include "wincomm.h"

namespace comm {

class SerialPort final : public kernel::Object {
 public:
  // Takes over the descriptor of a tty; null (descriptor untouched) for anything else.
  static std::shared_ptr<SerialPort> open(kernel::CharDeviceOpen& request);

  SerialPort(int fd, const termios& line);
  ~SerialPort() override;

  void on_close() override;
  BOOL read(LPVOID buffer, DWORD size, LPDWORD done) override;
  BOOL write(LPCVOID buffer, DWORD size, LPDWORD done) override;
  BOOL flush() override;

  BOOL get_state(DCB& dcb);
  BOOL set_state(const DCB& dcb);
  BOOL get_timeouts(COMMTIMEOUTS& timeouts);
  BOOL set_timeouts(const COMMTIMEOUTS& timeouts);
  BOOL set_mask(DWORD mask);
  BOOL get_mask(DWORD& mask);
  BOOL wait_event(DWORD& events);
  BOOL setup(DWORD in_queue, DWORD out_queue);
  BOOL purge(DWORD flags);
  BOOL clear_error(DWORD* errors, COMSTAT* stat);
  BOOL modem_status(DWORD& status);
  BOOL inject_modem_status(DWORD status);
  int blocked_calls();
  long long finished_event_waits();

 private:
  class Call;
  class Transfer;
  class Enlisted;
  enum class Sleep { ready, woken, timeout };

  // Sleeps until the descriptor is ready for `events` (0: not watched), the
  // waiter is woken or the deadline passes. Sets hangup when the line is gone.
  Sleep sleep(Waiter& waiter, short events, bool& hangup,
              kernel::clock::steady::time_point deadline);
  BOOL drain(Waiter& waiter, uint64_t aborts, kernel::clock::steady::time_point deadline);
  void wake_all_locked();
  void refresh_modem_locked();
  void refresh_errors_locked();
  // Takes bytes from the input queue, filling it from the line when it runs short.
  DWORD take_locked(BYTE* out, DWORD size, bool& hangup);
  // Moves what the line holds into the input queue. A line found gone shows
  // again in the poll of a call that waits on it.
  InputQueue::Line fill_locked();
  void wake_others_locked(const Waiter& self);
  void release_descriptor();

  std::mutex mutex_;
  std::condition_variable idle_;
  int fd_;
  bool pseudo_ = false;  // a pty: written bytes are already with the other end
  bool closed_ = false;
  int calls_ = 0;                 // calls in progress; a close waits for them
  std::vector<Waiter*> waiters_;  // blocked calls

  DCB dcb_;
  COMMTIMEOUTS timeouts_{};
  DWORD mask_ = 0;
  DWORD latched_ = 0;             // events seen and not yet reported
  uint64_t mask_generation_ = 0;
  long long finished_waits_ = 0;
  uint64_t read_aborts_ = 0;
  uint64_t write_aborts_ = 0;
  InputQueue input_{4096};  // bytes off the line that the program has not read
  DWORD out_queue_ = 4096;

  DWORD modem_ = 0;               // MS_* lines
  bool modem_from_line_ = false;  // TIOCMGET works and no test has set the lines
  DWORD errors_ = 0;              // CE_* since the last ClearCommError
  bool counters_from_line_ = false;
  std::vector<int> counters_;     // last error counters of the line
};

}  // namespace comm
