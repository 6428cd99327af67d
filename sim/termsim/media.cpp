/*
 * Moves the removable media between their folders under the root and a store under run/media, one
 * rename each way, so whether a medium is in is simply whether its folder exists. find_medium
 * looks a name up in a fixed table. remove_medium and insert_medium check both places before
 * moving, and return an error text with nothing changed. restore_media puts back each medium found
 * in the store, and media_command turns the command-line words into one of these calls and a
 * Reply.
 */
#include "media.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace termsim {

namespace fs = std::filesystem;

namespace {

// `name` is the command-line word and also the entry's name under run/media; `folder` lies
// directly below the root.
constexpr Medium kMedia[] = {
    {"sd", "SDMemory", "the SD card"},
    {"usb", "하드 디스크", "the USB stick"},
};

fs::path store(const fs::path& root) { return root / "run" / "media"; }
fs::path stored(const fs::path& root, const Medium& m) { return store(root) / m.name; }
fs::path mounted(const fs::path& root, const Medium& m) { return root / m.folder; }

// lstat, so that a link in place of a folder counts as there.
bool present(const fs::path& path) {
  // Any existing entry counts, even a dangling link, so a medium is never moved onto something
  // already there.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string move(const fs::path& from, const fs::path& to, const Medium& m, const char* verb) {
  // Fails with text such as "cannot remove the SD card: " followed by the system's reason. A
  // failed rename leaves both places as they were.
  if (std::rename(from.c_str(), to.c_str()) != 0)
    return std::string("cannot ") + verb + " " + m.title + ": " + std::strerror(errno);
  return {};
}

}  // namespace

const Medium* find_medium(const std::string& name) {
  for (const Medium& m : kMedia)
    if (name == m.name) return &m;
  return nullptr;
}

bool medium_in(const fs::path& root, const Medium& medium) { return present(mounted(root, medium)); }

std::string remove_medium(const fs::path& root, const Medium& m) {
  if (!present(mounted(root, m))) return std::string(m.title) + " is out already";
  // A copy left in the store blocks the removal, so rename never replaces it.
  if (present(stored(root, m))) return stored(root, m).string() + " is in the way";
  // An existing store folder is accepted, so the second medium can be removed while the first is
  // out.
  if (::mkdir(store(root).c_str(), 0700) != 0 && errno != EEXIST)
    return "cannot make " + store(root).string() + ": " + std::strerror(errno);
  return move(mounted(root, m), stored(root, m), m, "remove");
}

std::string insert_medium(const fs::path& root, const Medium& m) {
  if (present(mounted(root, m))) return std::string(m.title) + " is in already";
  if (!present(stored(root, m))) return std::string("no ") + m.title + " was taken out";
  return move(stored(root, m), mounted(root, m), m, "insert");
}

void restore_media(const fs::path& root) {
  for (const Medium& m : kMedia) {
    if (!present(stored(root, m))) continue;
    // A medium both in and out is refused outright rather than one copy being chosen.
    if (present(mounted(root, m)))
      throw std::runtime_error(std::string(m.title) + " is both in (" + mounted(root, m).string() +
                               ") and out (" + stored(root, m).string() + ")");
    if (std::string error = insert_medium(root, m); !error.empty()) throw std::runtime_error(error);
  }
}

Reply media_command(const fs::path& root, const std::string& name, const std::string& action) {
  const Medium* m = find_medium(name);
  // Status 2 for bad usage, 1 when the move is refused or fails, and the default Reply (status 0,
  // no text) on success.
  if (!m || (action != "remove" && action != "insert")) return {2, "usage: termsim media sd|usb remove|insert\n"};
  const std::string error = action == "remove" ? remove_medium(root, *m) : insert_medium(root, *m);
  if (!error.empty()) return {1, "termsim: " + error + "\n"};
  return {};
}

}  // namespace termsim
