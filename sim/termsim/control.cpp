#include "control.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

namespace termsim {

namespace {

constexpr size_t kMaxRequest = 64 * 1024;
constexpr std::chrono::milliseconds kRequestTime{3000};  // from connect to the whole request
constexpr size_t kMaxWaiting = 16;

bool make_address(const std::filesystem::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool read_all(int fd, std::string& data, size_t limit) {
  char buffer[4096];
  for (;;) {
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    data.append(buffer, static_cast<size_t>(n));
    if (data.size() > limit) return false;
  }
}

}  // namespace

std::filesystem::path control_socket(const std::filesystem::path& root) {
  return root / "run" / "termsim.sock";
}

std::optional<Reply> call(const std::filesystem::path& root, const std::vector<std::string>& words) {
  sockaddr_un address;
  if (!make_address(control_socket(root), address)) return std::nullopt;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return std::nullopt;
  }
  // A terminal that stopped answering must not hold its caller for ever.
  timeval timeout{120, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string request;
  for (const auto& w : words) request += w + '\0';
  std::string answer;
  bool ok = write_all(fd, request) && shutdown(fd, SHUT_WR) == 0 && read_all(fd, answer, SIZE_MAX);
  close(fd);
  auto newline = answer.find('\n');
  if (!ok || newline == std::string::npos) return Reply{1, "termsim: the terminal did not answer\n"};
  return Reply{std::atoi(answer.substr(0, newline).c_str()), answer.substr(newline + 1)};
}

ControlServer::ControlServer(std::filesystem::path path) : path_(std::move(path)) {
  sockaddr_un address;
  if (!make_address(path_, address)) throw std::system_error(ENAMETOOLONG, std::generic_category(), path_);
  fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
  unlink(path_.c_str());
  // Only this user may drive the terminal.
  mode_t old = umask(0077);
  int rc = bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(old);
  if (rc != 0 || listen(fd_, 8) != 0) {
    int saved = errno;
    close(fd_);
    throw std::system_error(saved, std::generic_category(), path_);
  }
  // A request is whole when the client has ended its side.
  gatherer_ = std::make_unique<kernel::RequestGatherer>(
      fd_, kernel::RequestGatherer::Limits{kMaxRequest, kRequestTime, kMaxWaiting},
      [](const std::string& bytes, bool ended) { return ended ? bytes.size() : 0; });
}

ControlServer::~ControlServer() {
  retire();
  gatherer_.reset();
  close(fd_);
}

void ControlServer::retire() {
  if (!path_.empty()) unlink(path_.c_str());
  path_.clear();
}

void ControlServer::serve_ready(const std::function<Reply(const std::vector<std::string>&)>& run) {
  for (auto& request : gatherer_->collect()) {
    const int fd = request.fd;
    ucred peer{};
    socklen_t size = sizeof peer;
    Reply reply;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != getuid()) {
      reply = {1, "termsim: not the terminal's user\n"};
    } else {
      std::vector<std::string> words;
      size_t start = 0;
      const std::string& text = request.bytes;
      for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\0') words.push_back(text.substr(start, i - start)), start = i + 1;
      reply = run(words);
    }
    kernel::send_all_within(fd, std::to_string(reply.status) + "\n" + reply.text, kRequestTime);
    close(fd);
  }
}

}  // namespace termsim
