// The answering_server helper (tests/platform/kernel/helpers; a test folder that
// uses it names kernel_answering_server among its TOOLS) as a test's fixture: a
// server on a socket that asks its clients nothing, run as this user or another.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "eventually.h"
#include "other_user.h"
#include "run_program.h"

namespace testing_support {

class AnsweringServer {
 public:
  // Listens at `socket` ("stream" or "seqpacket") and writes `answer` to each
  // client; `log` takes what it prints. Without a user, runs as this one.
  AnsweringServer(const std::optional<OtherUser>& user, const std::filesystem::path& socket,
                  const std::string& type, const std::string& answer, const std::filesystem::path& log)
      : log_(log) {
    const std::string helper = helper_path("kernel_answering_server");
    const std::vector<std::string> args{socket.string(), type, answer};
    pid_ = user ? spawn_as(*user, helper, args, {}, log.string(), false, log.string() + ".err")
                : spawn_program(helper, args, {}, log.string(), false, log.string() + ".err");
  }
  ~AnsweringServer() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  AnsweringServer(const AnsweringServer&) = delete;
  AnsweringServer& operator=(const AnsweringServer&) = delete;

  // Whether it came to listen (waited for).
  bool listening() const {
    return pid_ > 0 && eventually([&] { return read(log_).find("listening") != std::string::npos; });
  }
  // What it wrote on standard error.
  std::string errors() const { return read(log_.string() + ".err"); }

 private:
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
};

}  // namespace testing_support
