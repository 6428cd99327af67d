// The processes the simulator starts (the shell stand-ins) and the orphans it
// adopts as the terminal's reaper; all of them end with the simulator.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace termsim {

// Sends SIGTERM to each, waits a little for them to end and kills the rest.
void end_processes(const std::vector<pid_t>& pids);

class Children {
 public:
  Children() = default;
  ~Children() { stop_all(); }
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // Starts `executable` with argv[0] = name (as the process snapshot shows it) and
  // the simulator's environment. Returns the pid, or -1.
  pid_t start(const std::string& executable, const std::string& name,
              const std::vector<std::string>& arguments = {});
  // Reaps whatever has ended, without waiting.
  void reap();
  // Terminates the started processes and every process that the simulator has
  // adopted, waits for them, and kills what does not end in time.
  void stop_all();

 private:
  std::vector<pid_t> started_;
};

}  // namespace termsim
