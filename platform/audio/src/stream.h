// One open waveform stream and its worker thread. The worker moves samples period
// by period, never ahead of the terminal clock, and makes its alsa-lib calls under
// the stream's lock; another thread holding the lock finds it stopped. Before each
// period it looks whether the card file changed, and moves to the route it names.
#pragma once

#include <alsa/asoundlib.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "card.h"
#include "mmsystem.h"

namespace audio {

class Stream {
 public:
  Stream(Direction direction, const PcmFormat& format, const OpenPcm& opened, HANDLE event);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  Direction direction() const { return direction_; }

  MMRESULT prepare(LPWAVEHDR header, UINT size);
  MMRESULT unprepare(LPWAVEHDR header, UINT size);
  MMRESULT queue(LPWAVEHDR header, UINT size);  // waveOutWrite, waveInAddBuffer
  MMRESULT start();                             // input only
  MMRESULT reset();
  // WAVERR_STILLPLAYING while a header is queued (the stream stays open); else the
  // worker ends and the alsa-lib stream is closed before it returns.
  MMRESULT close();

 private:
  using steady = std::chrono::steady_clock;

  struct Entry {
    LPWAVEHDR header;
    uint64_t begin;  // first frame of the stream's count
    uint64_t end;    // one past its last frame
  };

  // What the worker does next.
  struct Plan {
    bool again = false;        // state changed: plan once more at once
    bool device_wait = false;  // wait for the device's descriptors too
    steady::time_point until = steady::time_point::max();
  };

  void run();
  void follow_card();
  void retire(snd_pcm_t* pcm);
  Plan step_output(steady::time_point now);
  Plan step_input(steady::time_point now);
  bool recover(snd_pcm_sframes_t err);
  void finish_front(DWORD bytes_recorded);
  void restart_timeline(uint64_t frame, steady::time_point at);
  steady::time_point time_of(uint64_t frame) const;
  void wake();
  void wait(const Plan& plan, std::unique_lock<std::mutex>& lock);

  const Direction direction_;
  const PcmFormat format_;
  const double seconds_per_frame_;  // real seconds, the clock's scale included
  snd_pcm_t* pcm_;
  snd_pcm_uframes_t period_;
  CardRoute card_;                // the card file the route came from
  snd_pcm_t* retired_ = nullptr;  // the route left, ended by the worker off the lock
  const HANDLE event_;
  int wake_fd_ = -1;
  std::vector<pollfd> device_fds_;
  bool device_woke_ = false;  // the last wait ended by the device's descriptors

  std::mutex mutex_;
  std::deque<Entry> queue_;
  uint64_t moved_ = 0;        // frames written to or read from the device
  uint64_t queued_end_ = 0;   // output: end of the last queued header
  uint64_t base_frame_ = 0;   // the timeline: base_frame_ sounds at base_time_
  steady::time_point base_time_{};
  bool started_ = false;      // input: waveInStart until waveInReset
  bool quit_ = false;
  std::thread worker_;
};

}  // namespace audio
