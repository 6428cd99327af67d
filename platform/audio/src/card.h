// The sound card: $TERMINAL_ROOT/dev/audio.conf, an alsa-lib configuration read
// alone at every open. The file is used only when it is a regular file (not a link,
// a FIFO or a device), the user's own, and neither group nor others may write it,
// since alsa-lib's file plugin can start a command.
#pragma once

#include <alsa/asoundlib.h>

#include <string>

#include "mmsystem.h"

namespace audio {

enum class Direction { output, input };

// The part of a format the layer plays or records.
struct PcmFormat {
  unsigned channels;
  unsigned rate;
  unsigned bits;
  unsigned block_align;  // bytes of one frame
};

struct OpenPcm {
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t period_frames = 0;
  snd_pcm_uframes_t buffer_frames = 0;
};

std::string card_path();

// Opens the default stream of the card in the given direction, non-blocking, and
// configures it for the format. Returns MMSYSERR_NOERROR or the open's result.
MMRESULT open_card(Direction direction, const PcmFormat& format, OpenPcm& opened);

}  // namespace audio
