// The control socket of a running terminal ($ROOT/run/termsim.sock): a command
// goes as NUL-terminated words, the answer comes back as "<status>\n<text>".
#pragma once

#include <poll.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/local_socket.h"
#include "reply.h"

namespace termsim {

std::filesystem::path control_socket(const std::filesystem::path& root);

// A command's words as they go to the control socket, each ended by a NUL, and
// the words of such a request (bytes after the last NUL are no word).
std::string encode_request(const std::vector<std::string>& words);
std::vector<std::string> decode_request(const std::string& bytes);
// The answer as the caller reads it: "<status>\n<text>"; nullopt without the newline.
std::optional<Reply> decode_reply(const std::string& answer);

// Sends one command; nullopt when no terminal serves the root. A server of
// another user is not asked: a refusal.
std::optional<Reply> call(const std::filesystem::path& root, const std::vector<std::string>& words);

class ControlServer {
 public:
  explicit ControlServer(std::filesystem::path path);  // throws std::system_error
  ~ControlServer();
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;

  // Takes the socket's name away now, so that a new terminal on the root may bind it.
  void retire();
  // The descriptors to poll and how long to wait at most (-1: no limit).
  void add_to(std::vector<pollfd>& fds) const { gatherer_->add_to(fds); }
  int timeout_ms() const { return gatherer_->timeout_ms(); }
  // After a poll: runs and answers every command whose request is whole. Requests
  // are gathered side by side, each within a short time.
  void serve_ready(const std::function<Reply(const std::vector<std::string>&)>& run);

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::unique_ptr<kernel::local_socket::RequestGatherer> gatherer_;
};

}  // namespace termsim
