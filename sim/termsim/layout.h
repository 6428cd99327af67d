// The terminal's file system on the host: folders, the suite's programs and the
// stand-ins of the programs outside it.
#pragma once

#include <filesystem>
#include <string>

namespace termsim {

// Where the built programs (bin) and the stand-ins (bin/standins) are.
struct BuildPaths {
  std::filesystem::path bin;
  std::filesystem::path standin(const std::string& name) const { return bin / "standins" / name; }
};

BuildPaths build_paths();  // beside the running termsim

// Makes the root and its run/ folder, or takes existing ones that belong to this
// user and that no one else may write. The root is left owner-only (0700) whatever
// the umask, an existing one tightened to it. The folder holding the root is
// resolved once, and must keep others from swapping the root: this user's or the
// system's, and sticky if others may write it. A root that is a link is refused.
// `root` is the root as found; returns an error text, empty when fine.
std::string claim_root(const std::filesystem::path& named, std::filesystem::path& root);

// Lays out dev/, run/, the volumes and the programs, each folder with its own
// mode whatever the umask (dev/ and run/ owner-only); a medium mounted on its
// folder (the real SD card or USB stick) is left as it is. Throws on failure.
void prepare_root(const std::filesystem::path& root, const BuildPaths& build);

}  // namespace termsim
