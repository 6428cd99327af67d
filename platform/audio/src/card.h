// The sound card: $TERMINAL_ROOT/dev/audio.conf, an alsa-lib configuration read
// alone at every open, and again by a running stream once the file has changed (a
// jack plugged re-routes the stream). The file is used only when it is a regular
// file (not a link, a FIFO or a device), the user's own, and neither group nor
// others may write it, since alsa-lib's file plugin can start a command.
#pragma once

#include <alsa/asoundlib.h>
#include <sys/types.h>

#include <cstdint>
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

// Which version of the card file: a rewrite or a new file changes it.
struct CardStamp {
  bool present = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const CardStamp&) const = default;
};

// The card file as a stream read it: its stamp and the configuration of the
// stream's own direction (of an asym default device, that side alone).
struct CardRoute {
  CardStamp stamp;
  std::string route;
};

struct OpenPcm {
  snd_pcm_t* pcm = nullptr;
  snd_pcm_uframes_t period_frames = 0;
  snd_pcm_uframes_t buffer_frames = 0;
  CardRoute card;
};

std::string card_path();

// The card file's stamp now: one lstat, cheap enough for every period.
CardStamp card_stamp();

// Opens the default stream of the card in the given direction, non-blocking, and
// configures it for the format. Returns MMSYSERR_NOERROR or the open's result.
MMRESULT open_card(Direction direction, const PcmFormat& format, OpenPcm& opened);

// For a stream whose card file's stamp is no longer `card.stamp`: true, with the
// new stream in `opened`, when the file now routes the direction elsewhere and that
// route opens for the format. Otherwise false, and the stream stays where it is;
// either way `card` takes the file's new stamp, so that each change is read once.
bool reopen_changed_card(Direction direction, const PcmFormat& format, CardRoute& card, OpenPcm& opened);

}  // namespace audio
