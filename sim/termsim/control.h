// The control socket of a running terminal ($ROOT/run/termsim.sock): a command
// goes as NUL-terminated words, the answer comes back as "<status>\n<text>".
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reply.h"

namespace termsim {

std::filesystem::path control_socket(const std::filesystem::path& root);

// Sends one command; nullopt when no terminal serves the root.
std::optional<Reply> call(const std::filesystem::path& root, const std::vector<std::string>& words);

class ControlServer {
 public:
  explicit ControlServer(std::filesystem::path path);  // throws std::system_error
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  int fd() const { return fd_; }
  // Takes the socket's name away now, so that a new terminal on the root may bind it.
  void retire();
  // Takes one connection, runs the command and answers it.
  void serve_one(const std::function<Reply(const std::vector<std::string>&)>& run);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace termsim
