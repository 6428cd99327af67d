// waveOut* and waveIn*: validation, then the stream of the handle.
#include <cstring>
#include <memory>
#include <new>

#include "audio/hooks.h"
#include "card.h"
#include "kernel/object.h"
#include "mmsystem.h"
#include "stream_table.h"

namespace audio {
namespace {

// Only the first 16 bytes of a PCM format are read: cbSize may lie past the
// caller's record.
constexpr size_t kPcmFormatBytes = 16;

// Copies exactly kPcmFormatBytes from the caller, so cbSize and anything after it stay zero in f.
// Accepts only PCM with 1 or 2 channels of 8 or 16 bits, a nonzero rate, and block and byte-rate
// fields that agree with them. On failure, format keeps what it held.
MMRESULT check_format(LPCWAVEFORMATEX given, PcmFormat& format) {
  WAVEFORMATEX f{};
  std::memcpy(&f, given, kPcmFormatBytes);
  if (f.wFormatTag != WAVE_FORMAT_PCM) return WAVERR_BADFORMAT;
  if (f.nChannels < 1 || f.nChannels > 2) return WAVERR_BADFORMAT;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return WAVERR_BADFORMAT;
  if (f.nSamplesPerSec == 0) return WAVERR_BADFORMAT;
  // Bytes per frame: 2 channels of 16 bits give 2 * 16 / 8 = 4.
  const unsigned block = f.nChannels * f.wBitsPerSample / 8u;
  if (f.nBlockAlign != block) return WAVERR_BADFORMAT;
  // Widened to 64 bits so the product cannot wrap. At 44100 frames a second with a block of 4, the
  // caller must give 176400.
  if (static_cast<uint64_t>(f.nAvgBytesPerSec) != static_cast<uint64_t>(f.nSamplesPerSec) * block)
    return WAVERR_BADFORMAT;
  format = PcmFormat{f.nChannels, f.nSamplesPerSec, f.wBitsPerSample, block};
  return MMSYSERR_NOERROR;
}

MMRESULT open_stream(Direction direction, uintptr_t* handle, UINT device, LPCWAVEFORMATEX given,
                     DWORD_PTR callback, DWORD flags) {
  // Checks run in this order: pointers, device, flags, event, format, card, and the first failure
  // is returned. Once the handle pointer is known good, it holds 0 until success.
  if (!handle || !given) return MMSYSERR_INVALPARAM;
  *handle = 0;
  if (device != 0 && device != WAVE_MAPPER) return MMSYSERR_BADDEVICEID;
  // Only event callbacks are accepted. Any other value, including CALLBACK_EVENT combined with
  // other bits, is refused.
  if (flags != CALLBACK_EVENT) return MMSYSERR_INVALFLAG;
  const HANDLE event = reinterpret_cast<HANDLE>(callback);
  // The callback value is the event handle. It is refused when null or when the kernel reports a
  // negative waiter count for it.
  if (!event || kernel::event_waiter_count(event) < 0) return MMSYSERR_INVALPARAM;
  PcmFormat format{};
  MMRESULT result = check_format(given, format);
  if (result != MMSYSERR_NOERROR) return result;
  OpenPcm opened;
  result = open_card(direction, format, opened);
  if (result != MMSYSERR_NOERROR) return result;
  std::shared_ptr<Stream> stream;
  // If building the stream throws a std::exception, the pcm from open_card is closed here. On
  // success it is left open for the stream, which enters the table only after construction has
  // succeeded.
  try {
    stream = std::make_shared<Stream>(direction, format, opened, event);
  } catch (const std::bad_alloc&) {
    snd_pcm_close(opened.pcm);
    return MMSYSERR_NOMEM;
  } catch (const std::exception&) {
    snd_pcm_close(opened.pcm);
    return MMSYSERR_ERROR;
  }
  *handle = insert_stream(std::move(stream));
  return MMSYSERR_NOERROR;
}

template <class H>
uintptr_t key(H handle) {
  return reinterpret_cast<uintptr_t>(handle);
}

template <class H, class Call>
MMRESULT with_stream(H handle, Direction direction, Call&& call) {
  std::shared_ptr<Stream> stream = find_stream(key(handle), direction);
  if (!stream) return MMSYSERR_INVALHANDLE;
  return call(*stream);
}

// As with_stream, for a call the test hooks may fail.
template <class H, class Call>
MMRESULT with_hooked_stream(H handle, Direction direction, WaveCall hooked, Call&& call) {
  // The handle is checked first, so a bad handle reports MMSYSERR_INVALHANDLE before any hook can
  // refuse. A hook's nonzero result is returned without calling the stream.
  return with_stream(handle, direction, [&](Stream& s) {
    if (CallHooks* hooks = call_hooks())
      if (const MMRESULT refused = hooks->wave_called(hooked); refused != MMSYSERR_NOERROR) return refused;
    return call(s);
  });
}

template <class H>
MMRESULT close_stream(H handle, Direction direction) {
  std::shared_ptr<Stream> stream = find_stream(key(handle), direction);
  if (!stream) return MMSYSERR_INVALHANDLE;
  const MMRESULT result = stream->close();
  if (result == MMSYSERR_NOERROR) erase_stream(key(handle));
  return result;
}

}  // namespace
}  // namespace audio

using audio::Direction;
using audio::Stream;
using audio::WaveCall;

MMRESULT waveOutOpen(LPHWAVEOUT phwo, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR, DWORD fdwOpen) {
  uintptr_t handle = 0;
  // A null phwo becomes a null handle pointer, which open_stream refuses with MMSYSERR_INVALPARAM.
  // Otherwise the handle is written back, and it is 0 after any failure.
  const MMRESULT result =
      audio::open_stream(Direction::output, phwo ? &handle : nullptr, uDeviceID, pwfx, dwCallback, fdwOpen);
  if (phwo) *phwo = reinterpret_cast<HWAVEOUT>(handle);
  return result;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  return audio::with_hooked_stream(hwo, Direction::output, WaveCall::out_prepare,
                                   [&](Stream& s) { return s.prepare(pwh, cbwh); });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  return audio::with_hooked_stream(hwo, Direction::output, WaveCall::out_write,
                                   [&](Stream& s) { return s.queue(pwh, cbwh); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, LPWAVEHDR pwh, UINT cbwh) {
  // Unprepare and reset bypass the test hooks, so a hook cannot refuse them.
  return audio::with_stream(hwo, Direction::output, [&](Stream& s) { return s.unprepare(pwh, cbwh); });
}

MMRESULT waveOutReset(HWAVEOUT hwo) {
  return audio::with_stream(hwo, Direction::output, [](Stream& s) { return s.reset(); });
}

MMRESULT waveOutClose(HWAVEOUT hwo) { return audio::close_stream(hwo, Direction::output); }

MMRESULT waveInOpen(LPHWAVEIN phwi, UINT uDeviceID, LPCWAVEFORMATEX pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR, DWORD fdwOpen) {
  uintptr_t handle = 0;
  const MMRESULT result =
      audio::open_stream(Direction::input, phwi ? &handle : nullptr, uDeviceID, pwfx, dwCallback, fdwOpen);
  if (phwi) *phwi = reinterpret_cast<HWAVEIN>(handle);
  return result;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  return audio::with_hooked_stream(hwi, Direction::input, WaveCall::in_prepare,
                                   [&](Stream& s) { return s.prepare(pwh, cbwh); });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  return audio::with_hooked_stream(hwi, Direction::input, WaveCall::in_add_buffer,
                                   [&](Stream& s) { return s.queue(pwh, cbwh); });
}

MMRESULT waveInStart(HWAVEIN hwi) {
  // Start is hooked like the buffer calls; the reset and unprepare calls below are not.
  return audio::with_hooked_stream(hwi, Direction::input, WaveCall::in_start, [](Stream& s) { return s.start(); });
}

MMRESULT waveInReset(HWAVEIN hwi) {
  return audio::with_stream(hwi, Direction::input, [](Stream& s) { return s.reset(); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, LPWAVEHDR pwh, UINT cbwh) {
  return audio::with_stream(hwi, Direction::input, [&](Stream& s) { return s.unprepare(pwh, cbwh); });
}

MMRESULT waveInClose(HWAVEIN hwi) { return audio::close_stream(hwi, Direction::input); }
