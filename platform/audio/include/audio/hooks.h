// Hooks of the waveform calls for tests: a few calls tell the installed hooks
// before they act, and the hooks may make them fail or hold the output device.
// None is installed by default.
#pragma once

#include <cstdint>

#include "mmsystem.h"

namespace audio {

enum class WaveCall { out_prepare, out_write, in_prepare, in_add_buffer, in_start };

class CallHooks {
 public:
  virtual ~CallHooks() = default;
  // A call on an open stream: a result other than MMSYSERR_NOERROR fails it
  // with that result before it acts.
  virtual MMRESULT wave_called(WaveCall) { return MMSYSERR_NOERROR; }
  // Asked by a stream's worker, under the stream's lock, before it hands the
  // device a period or takes one from it, with the frames moved so far: true holds
  // the device (a stalled card), so that nothing moves until it says false or the
  // stream is reset.
  virtual bool output_held(uint64_t /*frames_moved*/) { return false; }
  virtual bool input_held(uint64_t /*frames_moved*/) { return false; }
};

// Installs the hooks (null: none). They must outlive every stream that may see them.
void set_call_hooks(CallHooks* hooks);
CallHooks* call_hooks();

}  // namespace audio
