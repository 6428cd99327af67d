// Small helpers around the waveform calls for the tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/clock.h"

#include "mmsystem.h"

namespace testing_support {

inline WAVEFORMATEX pcm_format(WORD channels, DWORD rate, WORD bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = bits;
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

// An auto-reset event, the completion signal of one stream.
class Event {
 public:
  Event() : handle_(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}
  ~Event() { CloseHandle(handle_); }
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  HANDLE get() const { return handle_; }
  DWORD_PTR callback() const { return reinterpret_cast<DWORD_PTR>(handle_); }

 private:
  HANDLE handle_;
};

// A zeroed header over a buffer.
inline WAVEHDR header_over(std::vector<uint8_t>& bytes) {
  WAVEHDR header{};
  header.lpData = reinterpret_cast<LPSTR>(bytes.data());
  header.dwBufferLength = static_cast<DWORD>(bytes.size());
  return header;
}

// Tests that run the terminal clock at another scale, restored afterwards.
class ScaledClockTest : public ::testing::Test {
 protected:
  static void use_scale(const char* scale) {
    setenv("TERMINAL_TIME_SCALE", scale, 1);
    kernel::clock::reset_scale();
  }
  void TearDown() override {
    unsetenv("TERMINAL_TIME_SCALE");
    kernel::clock::reset_scale();
  }
};

// Plays one buffer to its event and closes the device; the open's result.
inline MMRESULT play_buffer(const WAVEFORMATEX& format, std::vector<uint8_t>& bytes) {
  Event done;
  HWAVEOUT out = nullptr;
  MMRESULT result = waveOutOpen(&out, WAVE_MAPPER, &format, done.callback(), 0, CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) return result;
  WAVEHDR header = header_over(bytes);
  waveOutPrepareHeader(out, &header, sizeof header);
  waveOutWrite(out, &header, sizeof header);
  WaitForSingleObject(done.get(), INFINITE);
  waveOutUnprepareHeader(out, &header, sizeof header);
  return waveOutClose(out);
}

}  // namespace testing_support
