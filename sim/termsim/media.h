// The terminal's removable media: the SD card is the root's folder SDMemory (with
// the stand-ins on it), the USB stick its folder "하드 디스크". A medium taken out
// waits in run/media/sd or run/media/usb with its content; each move is one
// rename, so a program sees the folder whole or not at all.
#pragma once

#include <filesystem>
#include <string>

#include "reply.h"

namespace termsim {

struct Medium {
  const char* name;    // "sd", "usb"
  const char* folder;  // below the root
  const char* title;   // for messages
};

const Medium* find_medium(const std::string& name);

bool medium_in(const std::filesystem::path& root, const Medium& medium);

// Moves the medium out of the root, or back; an error text (nothing changed)
// when it is out already, in already, or cannot be moved.
std::string remove_medium(const std::filesystem::path& root, const Medium& medium);
std::string insert_medium(const std::filesystem::path& root, const Medium& medium);

// Before the root is laid out: every medium left out is put back. Throws when a
// medium is both in and out.
void restore_media(const std::filesystem::path& root);

// `termsim media sd|usb remove|insert`.
Reply media_command(const std::filesystem::path& root, const std::string& name, const std::string& action);

}  // namespace termsim
