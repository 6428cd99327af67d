/*
 * Forks a child that builds one camera server per entry, writes one byte to a pipe and sleeps in
 * pause(); the constructor returns after reading that byte, and the destructor sends SIGTERM and
 * reaps the child.
 */
#include "camera_child.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <list>

namespace bench_media {

CameraChild::CameraChild(const std::vector<ChildCamera>& cameras) {
  int ready[2];
  if (pipe(ready) != 0) std::exit(1);
  pid_ = fork();
  if (pid_ < 0) std::exit(1);
  if (pid_ == 0) {
    std::list<sim::CameraServer> servers;
    for (const ChildCamera& c : cameras) servers.emplace_back(c.socket_path, c.config, nullptr, c.observer);
    const char byte = 1;
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte;
  if (read(ready[0], &byte, 1) != 1) std::exit(1);
  close(ready[0]);
}

CameraChild::~CameraChild() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

}  // namespace bench_media
