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

// Lays out dev/, run/, the volumes and the programs. Throws on failure.
void prepare_root(const std::filesystem::path& root, const BuildPaths& build);

}  // namespace termsim
