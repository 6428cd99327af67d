// A server that asks its clients nothing, as another user's could be.
//   answering_server <socket path> stream|seqpacket <answer>
// listens at the path, prints "listening", then writes the answer to every
// connection and closes it once the client has ended its side (or after 5 s).
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "kernel/local_socket.h"

namespace local_socket = kernel::local_socket;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string type = argv[2];
  const int listener = local_socket::listen_at(argv[1], 8,
      {type == "seqpacket" ? local_socket::Type::seqpacket : local_socket::Type::stream});
  if (listener < 0) {
    std::perror(argv[1]);
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  const std::string answer = argv[3];
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    local_socket::write_all(fd, answer);
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char buffer[4096];
    while (read(fd, buffer, sizeof buffer) > 0) {
    }
    close(fd);
  }
}
