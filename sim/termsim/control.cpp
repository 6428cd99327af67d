/*
 * Both ends of the control socket. call connects, sends the NUL-ended words, shuts its write side
 * and reads the whole answer. ControlServer listens at the path and hands connections to a
 * RequestGatherer, which calls a request whole once the client has shut its side. The owner adds
 * the gatherer's descriptors to its poll with add_to and timeout_ms, then calls serve_ready, which
 * runs each whole request, writes the reply and closes the connection.
 */
#include "control.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include "kernel/local_socket.h"

namespace termsim {

namespace local_socket = kernel::local_socket;

namespace {

// Limits passed to the gatherer; kRequestTime also sets the deadline for writing each reply.
constexpr size_t kMaxRequest = 64 * 1024;
constexpr std::chrono::milliseconds kRequestTime{3000};  // from connect to the whole request
constexpr size_t kMaxWaiting = 16;

}  // namespace

std::filesystem::path control_socket(const std::filesystem::path& root) {
  return root / "run" / "termsim.sock";
}

std::optional<Reply> call(const std::filesystem::path& root, const std::vector<std::string>& words) {
  int fd = local_socket::connect_to(control_socket(root));
  // EPERM is turned into a refusal with status 1 rather than nullopt, which callers read as no
  // terminal on the root.
  if (fd < 0 && errno == EPERM)
    return Reply{1, "termsim: " + control_socket(root).string() + " is served by another user\n"};
  if (fd < 0) return std::nullopt;
  // A terminal that stopped answering must not hold its caller for ever.
  timeval timeout{120, 0};
  // A 120-second receive timeout on the reply; it makes a silent server end read_to_end with a
  // failure.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string answer;
  // shutdown(SHUT_WR) is what makes the server see the request as whole; without it the request
  // would wait until kRequestTime. The answer is read with no size limit.
  bool ok = local_socket::write_all(fd, encode_request(words)) && shutdown(fd, SHUT_WR) == 0 &&
            local_socket::read_to_end(fd, answer, SIZE_MAX);
  close(fd);
  std::optional<Reply> reply = ok ? decode_reply(answer) : std::nullopt;
  // A failed write or read and an answer without a newline all give the same status-1 text.
  if (!reply) return Reply{1, "termsim: the terminal did not answer\n"};
  return reply;
}

std::string encode_request(const std::vector<std::string>& words) {
  std::string request;
  // Empty words survive: {"a", ""} becomes "a\0\0".
  for (const auto& w : words) request += w + '\0';
  return request;
}

std::vector<std::string> decode_request(const std::string& bytes) {
  std::vector<std::string> words;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (bytes[i] == '\0') words.push_back(bytes.substr(start, i - start)), start = i + 1;
  return words;
}

std::optional<Reply> decode_reply(const std::string& answer) {
  const auto newline = answer.find('\n');
  if (newline == std::string::npos) return std::nullopt;
  // "1\nerr\n" gives status 1 and text "err\n".
  return Reply{std::atoi(answer.substr(0, newline).c_str()), answer.substr(newline + 1)};
}

ControlServer::ControlServer(std::filesystem::path path) : path_(std::move(path)) {
  // Only this user may drive the terminal.
  fd_ = local_socket::listen_at(path_, 8, {local_socket::Type::stream, true, 0700});
  if (fd_ < 0) {
    // errno is taken at once, before building the exception can change it.
    const int saved = errno;
    throw std::system_error(saved, std::generic_category(), path_);
  }
  // A request is whole when the client has ended its side.
  gatherer_ = std::make_unique<local_socket::RequestGatherer>(
      fd_, local_socket::RequestGatherer::Limits{kMaxRequest, kRequestTime, kMaxWaiting},
      [](const std::string& bytes, bool ended) { return ended ? bytes.size() : 0; });
}

ControlServer::~ControlServer() {
  // The name is unlinked first, and the gatherer is dropped before the listening descriptor it was
  // given is closed.
  retire();
  gatherer_.reset();
  close(fd_);
}

void ControlServer::retire() {
  // Clearing path_ makes a second retire, such as the destructor's after stop, leave alone a name
  // that a newer terminal may have bound since.
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

void ControlServer::serve_ready(const std::function<Reply(const std::vector<std::string>&)>& run) {
  for (auto& request : gatherer_->collect()) {
    const int fd = request.fd;
    Reply reply;
    // Checked for each connection besides the socket's mode; a refused request is answered without
    // running anything.
    if (!local_socket::peer_is_same_user(fd)) {
      reply = {1, "termsim: not the terminal's user\n"};
    } else {
      reply = run(decode_request(request.bytes));
    }
    // The write's result is ignored; the connection is closed whether or not the reply got
    // through.
    local_socket::write_all(fd, std::to_string(reply.status) + "\n" + reply.text,
                            std::chrono::steady_clock::now() + kRequestTime);
    close(fd);
  }
}

}  // namespace termsim
