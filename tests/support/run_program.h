// Runs a program and collects what it printed, and where the built programs are.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

struct ProgramResult {
  int status = -1;  // exit code; 128 + signal when killed; -1 when it could not start
  std::string out;
  std::string err;
};

// Runs path with args (no shell) and waits for it. Standard output and error go
// to files read afterwards, so that a daemon it leaves behind holds no pipe open.
// `env` entries ("NAME=value") replace or add to this process's environment.
ProgramResult run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::vector<std::string>& env = {});

// Starts path with args (no shell) and does not wait; standard output to the
// file `out` ("" keeps this process's), standard error to the file `err` when
// given, else to /dev/null when `quiet`. The process id, or -1.
int spawn_program(const std::string& path, const std::vector<std::string>& args,
                  const std::vector<std::string>& env = {}, const std::string& out = "", bool quiet = false,
                  const std::string& err = "");

// Starts path with args (no shell), this process's environment, standard output
// to a pipe whose reading end goes to `out` (-1 on failure). The process id, or -1.
int spawn_piped(const std::string& path, const std::vector<std::string>& args, int& out);

// Starts path with args in a process group of its own (as a shell runs a job),
// standard output and error both to the file `out`. The process id, or -1.
int spawn_job(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& out);

// This process's environment with `env` entries replacing or adding to it.
std::vector<std::string> environment_with(const std::vector<std::string>& env);

// A helper executable built beside the tests (build/test-bin; TERMINAL_TEST_BIN).
std::string helper_path(const std::string& name);
// A built program or tool (build/bin; TERMINAL_BUILD_BIN).
std::string build_bin_path(const std::string& name);

}  // namespace testing_support
