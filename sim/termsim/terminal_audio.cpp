// The simulated sound card: the earjack and the external microphone, and what
// each microphone picks up.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "terminal.h"

namespace termsim {

namespace fs = std::filesystem;

namespace {

const Reply kNoCard{1, "termsim: this terminal has no sound card; nothing was changed\n"};

std::string microphone_state(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return "absent";
  const auto size = fs::file_size(file, ec);
  if (ec || size == 0) return "silent";
  return std::to_string(size) + " bytes";
}

// Copies FILE's bytes over the microphone file through a temporary file.
void copy_bytes(const fs::path& from, const fs::path& to) {
  const fs::path temporary = to.string() + ".new";
  std::error_code ec;
  fs::copy_file(from, temporary, fs::copy_options::overwrite_existing, ec);
  if (ec) throw std::system_error(ec, from.string());
  fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, ec);
  fs::rename(temporary, to);
}

}  // namespace

void Terminal::bring_up_audio(bool served) {
  audio_ = served;
  std::error_code ec;
  if (!served) {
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
    return {2, "usage: termsim mic internal|external FILE|silent|absent\n"};
  if (!audio_) return kNoCard;
  const fs::path target = sim::microphone_file(root_, words[1] == "external");
  const std::string& what = words[2];
  std::error_code ec;
  try {
    if (what == "absent") {
      fs::remove(target, ec);
    } else if (what == "silent") {
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) throw std::system_error(errno, std::generic_category(), target.string());
      ::close(fd);
    } else {
      copy_bytes(what, target);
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
  lines.emplace_back("internal_mic", audio_ ? microphone_state(sim::microphone_file(root_, false)) : "absent");
  lines.emplace_back("external_mic", audio_ ? microphone_state(sim::microphone_file(root_, true)) : "absent");
}

}  // namespace termsim
