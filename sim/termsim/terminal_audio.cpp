// The simulated sound card: the earjack and the external microphone, and what
// each microphone picks up.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "terminal.h"

namespace termsim {

namespace fs = std::filesystem;

namespace {

// Returned only after the usage check passes, so bad words still get the usage text.
const Reply kNoCard{1, "termsim: this terminal has no sound card; nothing was changed\n"};

// A missing file is "absent", and an empty or unmeasurable one "silent"; otherwise its size is
// shown, such as "2048 bytes".
std::string microphone_state(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return "absent";
  const auto size = fs::file_size(file, ec);
  if (ec || size == 0) return "silent";
  return std::to_string(size) + " bytes";
}

// A refusal of a file larger than a microphone takes; `size` says how large.
std::runtime_error too_large(const fs::path& file, const std::string& size) {
  return std::runtime_error(file.string() + " is " + size + "; a microphone takes at most " +
                            std::to_string(sim::kMaxMicrophoneFile) + " bytes");
}

// A microphone file's bytes: a regular file's, opened without blocking so that a
// FIFO named there is refused rather than waited on. A larger file than a
// microphone takes is refused before it is read, and no more is read than that.
std::vector<uint8_t> read_microphone_file(const fs::path& from) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; fstat then refuses anything
  // that is not a regular file.
  const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), from.string());
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error(from.string() + " is not a regular file");
  }
  // Refused from its stated size, before a single byte is read.
  if (static_cast<uintmax_t>(st.st_size) > sim::kMaxMicrophoneFile) {
    ::close(fd);
    throw too_large(from, std::to_string(st.st_size) + " bytes");
  }
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(st.st_size));
  uint8_t buffer[65536];
  ssize_t n;
  for (;;) {
    // Reads in 64 KiB chunks and retries on EINTR. The loop stops at end of file, on another
    // error, or once the limit is passed, so at most the limit plus one chunk is ever held.
    n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
      bytes.insert(bytes.end(), buffer, buffer + n);
    else if (n == 0 || errno != EINTR)
      break;
    if (bytes.size() > sim::kMaxMicrophoneFile) break;  // it grew since, or tells no size
  }
  // errno is saved before close, which may change it.
  const int saved = errno;
  ::close(fd);
  if (n < 0) throw std::system_error(saved, std::generic_category(), from.string());
  // This catches a file that grew after fstat, or one that stated a wrong size.
  if (bytes.size() > sim::kMaxMicrophoneFile)
    throw too_large(from, "more than " + std::to_string(sim::kMaxMicrophoneFile) + " bytes");
  return bytes;
}

// Writes the microphone file through a temporary file renamed over it.
void write_microphone_file(const fs::path& to, const std::vector<uint8_t>& bytes) {
  // The bytes go to "FILE.new" beside the target and are renamed over it, so a reader sees either
  // the old file or the whole new one.
  const fs::path temporary = to.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), temporary.string());
  ::fchmod(fd, 0600);  // an older temporary file keeps its mode otherwise
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried. Any other failure, or a write of 0 bytes, deletes the
    // temporary file and throws.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int saved = errno;
      ::close(fd);
      ::unlink(temporary.c_str());
      throw std::system_error(saved, std::generic_category(), temporary.string());
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  // fs::rename throws on failure; mic catches it as a status 1 reply.
  fs::rename(temporary, to);
}

}  // namespace

void Terminal::bring_up_audio(bool served) {
  // Remembered so take_down_audio removes the sound card file only when this terminal wrote it.
  audio_ = served;
  std::error_code ec;
  if (!served) {
    // Without a card, any sound card file already in the root is removed.
    fs::remove(sim::sound_card_file(root_), ec);
    return;
  }
  sim::prepare_audio_folder(root_);
  sim::write_sound_card(root_, sound_);
}

void Terminal::take_down_audio() {
  std::error_code ec;
  if (audio_) fs::remove(sim::sound_card_file(root_), ec);
}

Reply Terminal::plug(const std::vector<std::string>& words) { return jack(words, true); }

Reply Terminal::unplug(const std::vector<std::string>& words) { return jack(words, false); }

// The new state is written before sound_ changes, so a failed write leaves sound_ matching the
// file.
Reply Terminal::jack(const std::vector<std::string>& words, bool plugged) {
  const char* usage_text = plugged ? "usage: termsim plug earjack|ext-mic\n" : "usage: termsim unplug earjack|ext-mic\n";
  if (words.size() != 2 || (words[1] != "earjack" && words[1] != "ext-mic")) return {2, usage_text};
  if (!audio_) return kNoCard;
  sim::SoundCardState next = sound_;
  (words[1] == "earjack" ? next.earjack : next.ext_mic) = plugged;
  try {
    sim::write_sound_card(root_, next);
  } catch (const std::exception& e) {
    return {1, std::string("termsim: ") + e.what() + "\n"};
  }
  sound_ = next;
  return {};
}

Reply Terminal::mic(const std::vector<std::string>& words) {
  if (words.size() != 3 || (words[1] != "internal" && words[1] != "external"))
    return {2, "usage: termsim mic internal|external FILE|silent|absent\n"
               "  FILE: " + sim::microphone_file_kinds() + "\n"};
  if (!audio_) return kNoCard;
  // The internal microphone's file or the external one's, by the second word.
  const fs::path target = sim::microphone_file(root_, words[1] == "external");
  const std::string& what = words[2];
  std::error_code ec;
  try {
    if (what == "absent") {
      // Removing a file that is not there is not an error.
      fs::remove(target, ec);
    } else if (what == "silent") {
      // An empty file is a silent microphone; `state` then reports it as "silent".
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::system_error(errno, std::generic_category(), target.string());
      ::close(fd);
    } else {
      // The caller's file, already made absolute by main, is converted by microphone_samples. A
      // refusal comes back as text with nothing written.
      sim::MicrophoneSamples taken = sim::microphone_samples(read_microphone_file(what), what);
      if (!taken.refused.empty()) return {1, "termsim: " + taken.refused + "\n"};
      write_microphone_file(target, taken.samples);
    }
  } catch (const std::exception& e) {
    return {1, std::string("termsim: ") + e.what() + "\n"};
  }
  return {};
}

void Terminal::add_audio_state(std::vector<std::pair<std::string, std::string>>& lines) const {
  auto plugged = [](bool in) { return std::string(in ? "plugged" : "unplugged"); };
  lines.emplace_back("audio", audio_ ? "served" : "absent");
  lines.emplace_back("earjack", plugged(sound_.earjack));
  lines.emplace_back("ext_mic", plugged(sound_.ext_mic));
  lines.emplace_back("audio_out", sim::output_name(sound_));
  lines.emplace_back("audio_in", sim::input_name(sound_));
  // Without a card, both microphones show as absent, and no file is looked at.
  lines.emplace_back("internal_mic", audio_ ? microphone_state(sim::microphone_file(root_, false)) : "absent");
  lines.emplace_back("external_mic", audio_ ? microphone_state(sim::microphone_file(root_, true)) : "absent");
}

}  // namespace termsim
