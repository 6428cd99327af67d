// Unix-domain stream sockets on this machine: the device servers, the UI
// automation endpoints and termsim's control socket. Descriptors are close-on-exec;
// a failed call returns -1 or false with errno set.
#pragma once

#include <cstddef>
#include <string>

namespace kernel::local_socket {

// A socket listening at `path`, replacing a stale socket file there.
int listen_at(const std::string& path, int backlog);

// A socket connected to the one at `path`; a path too long for a socket address
// is reached through a descriptor of its folder.
int connect_to(const std::string& path);

// Writes every byte (no SIGPIPE on a socket; a pipe takes plain writes).
bool write_all(int fd, const void* data, size_t size);
bool write_all(int fd, const std::string& data);

// Reads exactly `size` bytes; false at an early end.
bool read_exact(int fd, void* data, size_t size);

// Appends everything up to the peer's end; false past `limit` bytes or on error
// (a receive time-out included).
bool read_to_end(int fd, std::string& data, size_t limit);

// Whether the connected peer runs as this process's user.
bool peer_is_same_user(int fd);

}  // namespace kernel::local_socket
