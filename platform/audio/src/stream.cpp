/*
 * A Stream moves headers' samples between the caller and one PCM on a worker thread. The API
 * methods change the queue under mutex_ and wake the worker through an eventfd. run() loops over
 * step_output or step_input, each moving at most one period, and sleeps in ppoll on the eventfd,
 * the device descriptors and a deadline. Pacing follows a timeline anchored by restart_timeline,
 * where time_of maps a frame count to when it should sound or be recorded, so data moves no faster
 * than real time. moved_ counts frames moved over the stream's life; finished headers get
 * WHDR_DONE and set the event, and a changed card file may swap pcm_ during a step.
 */
#include "stream.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "audio/hooks.h"
#include "kernel/clock.h"

namespace audio {

namespace {

snd_pcm_format_t sample_format(const PcmFormat& format) {
  return format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
}

bool valid_header(LPWAVEHDR header, UINT size) { return header && size >= sizeof(WAVEHDR); }

std::vector<pollfd> poll_descriptors(snd_pcm_t* pcm) {
  std::vector<pollfd> fds;
  const int count = snd_pcm_poll_descriptors_count(pcm);
  if (count > 0) {
    fds.resize(static_cast<size_t>(count));
    const int got = snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count));
    fds.resize(got > 0 ? static_cast<size_t>(got) : 0);
  }
  return fds;
}

}  // namespace

Stream::Stream(Direction direction, const PcmFormat& format, const OpenPcm& opened, HANDLE event)
    : direction_(direction),
      format_(format),
      seconds_per_frame_(kernel::clock::scale() / format.rate),
      pcm_(opened.pcm),
      period_(opened.period_frames),
      card_(opened.card),
      event_(event) {
  // The worker starts last, once every member it reads is set.
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  device_fds_ = poll_descriptors(pcm_);
  worker_ = std::thread([this] { run(); });
}

// Stops the worker without close()'s queue check; close() nulls pcm_ so that it is not closed
// twice.
Stream::~Stream() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake();
  if (worker_.joinable()) worker_.join();
  if (pcm_) snd_pcm_close(pcm_);
  if (wake_fd_ >= 0) ::close(wake_fd_);
}

// Only marks the header: lpData is neither copied nor measured, so it must stay valid while the
// header is queued.
MMRESULT Stream::prepare(LPWAVEHDR header, UINT size) {
  if (!valid_header(header, size) || !header->lpData) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  header->dwFlags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Stream::unprepare(LPWAVEHDR header, UINT size) {
  if (!valid_header(header, size)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header->dwFlags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

// Output entries span absolute frame positions. For example, with queued_end_ at 1000 and a
// 4410-byte header of 16-bit stereo (block_align 4), the entry runs from 1000 to 2102, and a
// trailing partial frame is dropped. An empty output queue re-anchors the timeline at now, so a
// pause between writes is not caught up all at once.
MMRESULT Stream::queue(LPWAVEHDR header, UINT size) {
  if (!valid_header(header, size)) return MMSYSERR_INVALPARAM;
  std::lock_guard lock(mutex_);
  if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  const uint64_t frames = header->dwBufferLength / format_.block_align;
  header->dwFlags = (header->dwFlags | WHDR_INQUEUE) & ~WHDR_DONE;
  if (direction_ == Direction::output) {
    if (queue_.empty()) restart_timeline(moved_, steady::now());
    queue_.push_back({header, queued_end_, queued_end_ + frames});
    queued_end_ += frames;
  } else {
    header->dwBytesRecorded = 0;
    if (queue_.empty() && started_) restart_timeline(moved_, steady::now());
    // Input entries count frames inside the header from 0, with dwBytesRecorded as the fill mark.
    queue_.push_back({header, 0, frames});
  }
  wake();
  return MMSYSERR_NOERROR;
}

// Anchored here, the first input period is due one period after start; the device is started by
// hand since its threshold never starts it.
MMRESULT Stream::start() {
  std::lock_guard lock(mutex_);
  if (started_) return MMSYSERR_NOERROR;
  started_ = true;
  restart_timeline(moved_, steady::now());
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
  wake();
  return MMSYSERR_NOERROR;
}

// Every queued header is finished with its current fill, so inputs keep what they recorded.
// queued_end_ falls back to moved_ so that later output writes continue the frame count.
MMRESULT Stream::reset() {
  std::lock_guard lock(mutex_);
  snd_pcm_drop(pcm_);
  snd_pcm_prepare(pcm_);
  while (!queue_.empty()) finish_front(queue_.front().header->dwBytesRecorded);
  started_ = false;
  queued_end_ = moved_;
  wake();
  return MMSYSERR_NOERROR;
}

// Refuses while headers are queued; after the worker ends, a running output is drained in blocking
// mode so that its buffered frames still play.
MMRESULT Stream::close() {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) return WAVERR_STILLPLAYING;
    quit_ = true;
  }
  wake();
  worker_.join();
  // The worker has ended: the calls below are this thread's alone.
  if (direction_ == Direction::output && snd_pcm_state(pcm_) == SND_PCM_STATE_RUNNING) {
    snd_pcm_nonblock(pcm_, 0);
    snd_pcm_drain(pcm_);
  }
  snd_pcm_close(pcm_);
  pcm_ = nullptr;
  return MMSYSERR_NOERROR;
}

// The lock is held except while an old PCM is retired and while waiting; a plan with again set
// loops at once.
void Stream::run() {
  std::unique_lock lock(mutex_);
  while (!quit_) {
    const steady::time_point now = steady::now();
    const Plan plan = direction_ == Direction::output ? step_output(now) : step_input(now);
    // retire may block while draining the old device, so it runs unlocked and the API calls are
    // not held up.
    if (snd_pcm_t* left = std::exchange(retired_, nullptr)) {
      lock.unlock();
      retire(left);
      lock.lock();
    }
    if (!plan.again) wait(plan, lock);
  }
}

// A changed card file that routes this direction elsewhere takes the stream over:
// the periods from here on go to the new route, the old one is left to the worker
// to end.
void Stream::follow_card() {
  if (card_stamp() == card_.stamp) return;
  OpenPcm opened;
  if (!reopen_changed_card(direction_, format_, card_, opened)) return;
  // A new capture PCM never starts on its own, so a running input starts it here.
  if (direction_ == Direction::input && started_) snd_pcm_start(opened.pcm);
  retired_ = pcm_;
  pcm_ = opened.pcm;
  period_ = opened.period_frames;
  device_fds_ = poll_descriptors(pcm_);
}

// The route left: an output plays out what it was handed, an input stops.
void Stream::retire(snd_pcm_t* pcm) {
  if (direction_ == Direction::output) {
    if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm);
    if (snd_pcm_state(pcm) == SND_PCM_STATE_RUNNING) {
      snd_pcm_nonblock(pcm, 0);
      snd_pcm_drain(pcm);
    }
  } else {
    snd_pcm_drop(pcm);
  }
  snd_pcm_close(pcm);
}

Stream::Plan Stream::step_output(steady::time_point now) {
  Plan plan;
  const auto period_time = std::chrono::duration_cast<steady::duration>(
      std::chrono::duration<double>(seconds_per_frame_ * static_cast<double>(period_)));
  // The oldest header is done once its last frame's time has come and the device
  // has played that frame.
  if (!queue_.empty() && moved_ >= queue_.front().end) {
    const uint64_t end = queue_.front().end;
    const steady::time_point due = time_of(end);
    if (now < due) {
      plan.until = due;
    } else {
      snd_pcm_sframes_t delay = 0;
      if (snd_pcm_delay(pcm_, &delay) < 0 || delay < 0) delay = 0;
      const uint64_t held = std::min<uint64_t>(static_cast<uint64_t>(delay), moved_);
      // delay counts frames written but not yet heard. For example, moved_ 4000 with delay 800
      // means frame 3200 is sounding, so a header ending at 3000 is done and one ending at 3500
      // waits another period.
      if (moved_ - held >= end) {
        finish_front(0);
        plan.again = true;
        return plan;
      }
      plan.until = now + period_time;
    }
  }
  // The next period goes to the device no earlier than one period before it sounds.
  if (moved_ < queued_end_) {
    const Entry* entry = nullptr;
    for (const Entry& e : queue_)
      if (e.end > moved_) {
        entry = &e;
        break;
      }
    // Output stays one period ahead: the period starting at frame F is written one period's time
    // before time_of(F).
    const steady::time_point due = time_of(moved_) - period_time;
    CallHooks* hooks = call_hooks();
    if (now < due) {
      plan.until = std::min(plan.until, due);
    } else if (hooks && hooks->output_held(moved_)) {
      plan.until = std::min(plan.until, now + period_time);
    } else {
      follow_card();
      // Writes at most one period and never past this header's end, so each write reads from one
      // buffer.
      const auto frames = static_cast<snd_pcm_uframes_t>(std::min<uint64_t>(period_, entry->end - moved_));
      const char* data = entry->header->lpData + (moved_ - entry->begin) * format_.block_align;
      const snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, frames);
      if (written > 0) {
        moved_ += static_cast<uint64_t>(written);
        plan.again = true;
      } else if (written == 0 || written == -EAGAIN) {
        plan.device_wait = true;
        plan.until = std::min(plan.until, now + period_time);
      } else if (recover(written)) {
        plan.again = true;
      } else {
        moved_ = queued_end_;  // the device is gone: the rest is not played
        plan.again = true;
      }
      return plan;
    }
  }
  // A stream shorter than the start threshold is started by hand.
  if (!queue_.empty() && moved_ == queued_end_ && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
    snd_pcm_start(pcm_);
  return plan;
}

Stream::Plan Stream::step_input(steady::time_point now) {
  Plan plan;
  if (!started_ || queue_.empty()) return plan;
  const Entry& front = queue_.front();
  LPWAVEHDR header = front.header;
  const uint64_t filled = header->dwBytesRecorded / format_.block_align;
  if (filled >= front.end) {
    finish_front(header->dwBytesRecorded);
    plan.again = true;
    return plan;
  }
  const auto frames = static_cast<snd_pcm_uframes_t>(std::min<uint64_t>(period_, front.end - filled));
  // A period is taken no earlier than the clock says it has been recorded.
  const steady::time_point due = time_of(moved_ + frames);
  if (now < due) {
    plan.until = due;
    return plan;
  }
  if (CallHooks* hooks = call_hooks(); hooks && hooks->input_held(moved_)) {
    plan.until = now + std::chrono::duration_cast<steady::duration>(
                           std::chrono::duration<double>(seconds_per_frame_ * static_cast<double>(period_)));
    return plan;
  }
  follow_card();
  char* data = header->lpData + filled * format_.block_align;
  // Silence is written first so that a failed device leaves a defined period; the silence length
  // counts samples, hence frames times channels.
  snd_pcm_format_set_silence(sample_format(format_), data, static_cast<unsigned>(frames * format_.channels));
  if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm_);
  const snd_pcm_sframes_t got = snd_pcm_readi(pcm_, data, frames);
  snd_pcm_uframes_t taken = 0;
  if (got > 0) {
    taken = static_cast<snd_pcm_uframes_t>(got);
  } else if (got == 0 || got == -EAGAIN) {
    plan.device_wait = true;
    plan.until = now + std::chrono::duration_cast<steady::duration>(
                           std::chrono::duration<double>(seconds_per_frame_ * static_cast<double>(period_)));
    return plan;
  } else if (!recover(got)) {
    taken = frames;  // the device is gone: what it did not deliver is silence
  }
  moved_ += taken;
  header->dwBytesRecorded += static_cast<DWORD>(taken * format_.block_align);
  plan.again = true;
  return plan;
}

// Only -EPIPE (xrun) and -ESTRPIPE (suspend) are recovered, by re-preparing; a started input must
// also be restarted.
bool Stream::recover(snd_pcm_sframes_t err) {
  if (err != -EPIPE && err != -ESTRPIPE) return false;
  if (snd_pcm_prepare(pcm_) < 0) return false;
  if (direction_ == Direction::input && started_) snd_pcm_start(pcm_);
  return true;
}

// The caller holds the lock; the event is set once per finished header, and output headers keep
// their dwBytesRecorded.
void Stream::finish_front(DWORD bytes_recorded) {
  LPWAVEHDR header = queue_.front().header;
  queue_.pop_front();
  if (direction_ == Direction::input) header->dwBytesRecorded = bytes_recorded;
  header->dwFlags = (header->dwFlags | WHDR_DONE) & ~WHDR_INQUEUE;
  SetEvent(event_);
}

void Stream::restart_timeline(uint64_t frame, steady::time_point at) {
  base_frame_ = frame;
  base_time_ = at;
}

Stream::steady::time_point Stream::time_of(uint64_t frame) const {
  const double seconds = seconds_per_frame_ * static_cast<double>(frame - base_frame_);
  return base_time_ + std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(seconds));
}

void Stream::wake() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(wake_fd_, &one, sizeof one);
}

void Stream::wait(const Plan& plan, std::unique_lock<std::mutex>& lock) {
  // A device that woke the last wait without being ready gets one wait on the
  // clock alone, so that a descriptor that stays readable cannot spin the worker.
  std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
  // Device descriptors join the wait only after a step got -EAGAIN.
  if (plan.device_wait && !device_woke_) fds.insert(fds.end(), device_fds_.begin(), device_fds_.end());
  timespec timeout{};
  timespec* timeout_ptr = nullptr;
  if (plan.until != steady::time_point::max()) {
    const auto left = std::max(plan.until - steady::now(), steady::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timeout.tv_sec = static_cast<time_t>(ns / 1000000000);
    timeout.tv_nsec = static_cast<long>(ns % 1000000000);
    timeout_ptr = &timeout;
  }
  lock.unlock();
  ::ppoll(fds.data(), fds.size(), timeout_ptr, nullptr);
  device_woke_ = false;
  for (size_t i = 1; i < fds.size(); ++i) device_woke_ = device_woke_ || fds[i].revents != 0;
  uint64_t count = 0;
  // Reading clears the eventfd counter, so the next ppoll blocks until a new wake and any wakes
  // before it count as one.
  [[maybe_unused]] const ssize_t n = ::read(wake_fd_, &count, sizeof count);
  lock.lock();
}

}  // namespace audio
