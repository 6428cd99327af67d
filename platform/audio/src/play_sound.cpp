// PlaySound of a program's WAVE resource, synchronously, through waveOut*.
#include <string>

#include "audio/riff_wave.h"
#include "kernel/debug.h"
#include "kernel/text.h"
#include "mmsystem.h"

namespace {

// Longer than this past the sound's length, the device counts as stuck.
constexpr DWORD kGraceMs = 2000;

// Logs the reason to the debug channel and yields FALSE, so each failure path both explains itself
// and returns.
BOOL refuse(const std::string& why) {
  kernel::debug_write(kernel::from_utf8("PlaySound: " + why + "\n"));
  return FALSE;
}

// An integer resource id is printed as its number, and a named one is printed quoted.
std::string describe(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) return "resource " + std::to_string(reinterpret_cast<ULONG_PTR>(name));
  return "resource \"" + kernel::to_utf8(name) + "\"";
}

}  // namespace

BOOL PlaySound(LPCWSTR pszSound, HMODULE hmod, DWORD fdwSound) {
  if (!pszSound) return TRUE;  // stop: playback is synchronous, so nothing plays now
  // Only SND_RESOURCE together with SND_SYNC, exactly, is accepted.
  if (fdwSound != (SND_RESOURCE | SND_SYNC)) return refuse("flags not supported");
  HRSRC found = FindResource(hmod, pszSound, L"WAVE");
  if (!found) return refuse(describe(pszSound) + " not found");
  const void* bytes = LockResource(LoadResource(hmod, found));
  audio::WaveView wave;
  if (!audio::parse_riff_wave(bytes, SizeofResource(hmod, found), wave))
    return refuse(describe(pszSound) + " is not a RIFF/WAVE PCM file");

  // An auto-reset event, set when the single header is done.
  HANDLE done = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  if (!done) return refuse("no event");
  HWAVEOUT out = nullptr;
  MMRESULT result =
      waveOutOpen(&out, WAVE_MAPPER, &wave.format, reinterpret_cast<DWORD_PTR>(done), 0, CALLBACK_EVENT);
  if (result != MMSYSERR_NOERROR) {
    CloseHandle(done);
    return refuse(describe(pszSound) + ": waveOutOpen failed, " + std::to_string(result));
  }
  WAVEHDR header{};
  header.lpData = const_cast<LPSTR>(reinterpret_cast<const char*>(wave.data));
  header.dwBufferLength = wave.data_size;
  // The expected play time comes from the byte rate: for example, 88200 bytes at 44100 bytes per
  // second is 2000 ms, and the wait allows that plus kGraceMs.
  const uint64_t length_ms = static_cast<uint64_t>(wave.data_size) * 1000 / wave.format.nAvgBytesPerSec;
  bool played = false;
  if (waveOutPrepareHeader(out, &header, sizeof header) == MMSYSERR_NOERROR) {
    if (waveOutWrite(out, &header, sizeof header) == MMSYSERR_NOERROR)
      played = WaitForSingleObject(done, static_cast<DWORD>(length_ms) + kGraceMs) == WAIT_OBJECT_0;
    // On a timeout or a failed write, the reset takes the header off the device so that the
    // unprepare and close that follow can proceed.
    if (!played) waveOutReset(out);
    waveOutUnprepareHeader(out, &header, sizeof header);
  }
  waveOutClose(out);
  CloseHandle(done);
  return played ? TRUE : refuse(describe(pszSound) + " did not play");
}
