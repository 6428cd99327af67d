/*
 * Opens the sound card for one direction by reading the card file directly, vetting it, loading
 * its text into a private alsa-lib configuration tree and opening that tree's default PCM. The PCM
 * is non-blocking, with a buffer and period near 0.2 s and 50 ms. Each load also records a stamp
 * of the file and the text of the direction's route. A running stream can then compare the cheap
 * lstat stamp every period and, only when it has changed, reload and reopen if its own route
 * differs.
 */
#include "card.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "alsa_messages.h"
#include "kernel/debug.h"
#include "kernel/paths.h"
#include "kernel/text.h"

namespace audio {
namespace {

constexpr unsigned kBufferMicroseconds = 200000;
constexpr unsigned kPeriodMicroseconds = 50000;
constexpr off_t kLargestCardFile = 1 << 20;

void trace(const std::string& text) { kernel::debug_write(kernel::from_utf8("audio: " + text + "\n")); }

// alsa reports negative errno values, hence -err; a missing device reads as no driver and a busy
// one as already allocated.
MMRESULT from_open_error(int err) {
  switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return MMSYSERR_NODRIVER;
    case EBUSY: return MMSYSERR_ALLOCATED;
    case ENOMEM: return MMSYSERR_NOMEM;
    default: return MMSYSERR_ERROR;
  }
}

// Why the opened card file is not used, or null when it is.
const char* refusal(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != ::geteuid()) return "it is not the user's own";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "group or others may write it";
  if (st.st_size > kLargestCardFile) return "too large";
  return nullptr;
}

// Any differing field (device, inode, size or nanosecond mtime) makes two stamps unequal.
CardStamp stamp_of(const struct stat& st) {
  return CardStamp{true, st.st_dev, st.st_ino, st.st_size,
                   static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The card file's text and stamp, or false when there is no usable card. Opened
// without blocking and without following a link, so that a FIFO or a device there
// is refused rather than waited on.
bool read_card_file(std::string& text, CardStamp& stamp) {
  const std::string path = card_path();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP) trace(path + " is not used: a symbolic link");
    return false;  // no file: no card
  }
  struct stat st{};
  bool usable = ::fstat(fd, &st) == 0;
  if (usable) stamp = stamp_of(st);
  if (const char* why = usable ? refusal(st) : nullptr) {
    trace(path + " is not used: " + why);
    usable = false;
  }
  if (usable) {
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    // A read error leaves usable false, so a partly read text is never loaded.
    usable = n == 0;
  }
  ::close(fd);
  return usable;
}

struct ConfigDeleter {
  void operator()(snd_config_t* c) const { snd_config_delete(c); }
};

struct OutputDeleter {
  void operator()(snd_output_t* o) const { snd_output_close(o); }
};

std::string config_text(snd_config_t* node) {
  snd_output_t* raw = nullptr;
  if (snd_output_buffer_open(&raw) < 0) return {};
  std::unique_ptr<snd_output_t, OutputDeleter> out(raw);
  if (snd_config_save(node, out.get()) < 0) return {};
  char* text = nullptr;
  const size_t size = snd_output_buffer_string(out.get(), &text);
  return text ? std::string(text, size) : std::string();
}

// The configuration behind the direction's default stream: of an asym device only
// its side, so that re-routing the other direction leaves this one where it is. A
// side that names another device by name is compared by that name.
std::string route_of(snd_config_t* top, Direction direction) {
  snd_config_t* device = nullptr;
  // Without pcm.default the whole tree stands as the route, so any change to the file counts as a
  // re-route.
  if (snd_config_search(top, "pcm.default", &device) < 0) return config_text(top);
  snd_config_t* type = nullptr;
  const char* name = nullptr;
  snd_config_t* side = nullptr;
  // Example: with a pcm.default of type asym whose playback names hw:1 and whose capture names
  // hw:0, an output's route is the playback node alone. Editing only the capture side therefore
  // leaves output streams where they are.
  if (snd_config_search(device, "type", &type) >= 0 && snd_config_get_string(type, &name) >= 0 &&
      std::strcmp(name, "asym") == 0 &&
      snd_config_search(device, direction == Direction::output ? "playback" : "capture", &side) >= 0)
    return config_text(side);
  return config_text(device);
}

// The card file read and loaded as a configuration.
struct LoadedCard {
  std::unique_ptr<snd_config_t, ConfigDeleter> top;
  CardRoute card;
};

// LoadedCard owns the tree, which must outlive the open made from it; a missing, refused or
// unparsable file all give MMSYSERR_NODRIVER.
MMRESULT load_card(Direction direction, LoadedCard& loaded) {
  std::string text;
  if (!read_card_file(text, loaded.card.stamp)) return MMSYSERR_NODRIVER;
  snd_config_t* raw = nullptr;
  if (snd_config_top(&raw) < 0) return MMSYSERR_NOMEM;
  loaded.top.reset(raw);
  snd_input_t* input = nullptr;
  if (snd_input_buffer_open(&input, text.data(), static_cast<ssize_t>(text.size())) < 0)
    return MMSYSERR_NOMEM;
  const int err = snd_config_load(loaded.top.get(), input);
  snd_input_close(input);
  if (err < 0) {
    trace(card_path() + " is not a card: " + snd_strerror(err));
    return MMSYSERR_NODRIVER;
  }
  loaded.card.route = route_of(loaded.top.get(), direction);
  return MMSYSERR_NOERROR;
}

MMRESULT open_default(Direction direction, const LoadedCard& loaded, snd_pcm_t*& pcm) {
  const snd_pcm_stream_t stream =
      direction == Direction::output ? SND_PCM_STREAM_PLAYBACK : SND_PCM_STREAM_CAPTURE;
  // The PCM is opened from this tree rather than the global alsa configuration. SND_PCM_NONBLOCK
  // makes reads and writes return -EAGAIN instead of blocking, which the stream worker's polling
  // needs.
  const int err = snd_pcm_open_lconf(&pcm, "default", stream, SND_PCM_NONBLOCK, loaded.top.get());
  return err < 0 ? from_open_error(err) : MMSYSERR_NOERROR;
}

// Hardware parameters come first because the software ones depend on the chosen period; an access,
// format, channel count or rate the card refuses gives WAVERR_BADFORMAT.
MMRESULT configure(snd_pcm_t* pcm, Direction direction, const PcmFormat& format, OpenPcm& opened) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_sw_params_t* sw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_sw_params_alloca(&sw);
  if (snd_pcm_hw_params_any(pcm, hw) < 0) return MMSYSERR_ERROR;
  // Any bits value other than 8 is taken as 16-bit signed little-endian.
  const snd_pcm_format_t sample = format.bits == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
  if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_format(pcm, hw, sample) < 0 ||
      snd_pcm_hw_params_set_channels(pcm, hw, format.channels) < 0 ||
      snd_pcm_hw_params_set_rate(pcm, hw, format.rate, 0) < 0)
    return WAVERR_BADFORMAT;
  unsigned buffer_time = kBufferMicroseconds;
  unsigned period_time = kPeriodMicroseconds;
  int dir = 0;
  if (snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &buffer_time, &dir) < 0 ||
      snd_pcm_hw_params_set_period_time_near(pcm, hw, &period_time, &dir) < 0 ||
      snd_pcm_hw_params(pcm, hw) < 0)
    return WAVERR_BADFORMAT;
  // A zero period is refused because the worker moves data a period at a time and would never move
  // any.
  if (snd_pcm_get_params(pcm, &opened.buffer_frames, &opened.period_frames) < 0 ||
      opened.period_frames == 0)
    return MMSYSERR_ERROR;
  // An avail_min of one period makes the poll descriptors signal once per period. Output starts
  // itself once one period is written. Input's threshold of twice the buffer is never reached, so
  // capture starts only through an explicit snd_pcm_start.
  if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
      snd_pcm_sw_params_set_avail_min(pcm, sw, opened.period_frames) < 0 ||
      snd_pcm_sw_params_set_start_threshold(
          pcm, sw, direction == Direction::output ? opened.period_frames : opened.buffer_frames * 2) < 0 ||
      snd_pcm_sw_params(pcm, sw) < 0)
    return MMSYSERR_ERROR;
  return MMSYSERR_NOERROR;
}

// Opens the loaded card's stream and configures it.
MMRESULT open_loaded(Direction direction, const LoadedCard& loaded, const PcmFormat& format, OpenPcm& opened) {
  snd_pcm_t* pcm = nullptr;
  MMRESULT result = open_default(direction, loaded, pcm);
  if (result != MMSYSERR_NOERROR) return result;
  result = configure(pcm, direction, format, opened);
  if (result != MMSYSERR_NOERROR) {
    snd_pcm_close(pcm);
    return result;
  }
  if (snd_pcm_prepare(pcm) < 0) {
    snd_pcm_close(pcm);
    return MMSYSERR_ERROR;
  }
  opened.pcm = pcm;
  opened.card = loaded.card;
  return MMSYSERR_NOERROR;
}

}  // namespace

std::string card_path() { return kernel::terminal_root() + "/dev/audio.conf"; }

// Uses lstat, matching the open's refusal of links; a missing file gives the default stamp with
// present false.
CardStamp card_stamp() {
  struct stat st{};
  if (::lstat(card_path().c_str(), &st) != 0) return {};
  return stamp_of(st);
}

MMRESULT open_card(Direction direction, const PcmFormat& format, OpenPcm& opened) {
  route_alsa_messages();
  LoadedCard loaded;
  const MMRESULT result = load_card(direction, loaded);
  if (result != MMSYSERR_NOERROR) return result;
  return open_loaded(direction, loaded, format, opened);
}

// A failed load stores the lstat stamp, since the load may stop before stamping. A load whose
// route is unchanged stores its new stamp and returns false, so later periods see equal stamps and
// do not reread the file.
bool reopen_changed_card(Direction direction, const PcmFormat& format, CardRoute& card, OpenPcm& opened) {
  LoadedCard loaded;
  if (load_card(direction, loaded) != MMSYSERR_NOERROR) {
    card.stamp = card_stamp();
    return false;
  }
  card.stamp = loaded.card.stamp;
  if (loaded.card.route == card.route) return false;
  if (open_loaded(direction, loaded, format, opened) != MMSYSERR_NOERROR) {
    trace("a changed " + card_path() + " does not open: the stream stays on its card");
    return false;
  }
  card.route = loaded.card.route;
  return true;
}

}  // namespace audio
