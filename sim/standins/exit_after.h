// How long a stand-in runs: --exit-after SECONDS, else TERMSIM_EXIT_AFTER from the
// environment (for a stand-in that a program starts without arguments), else until
// it is closed or terminated.
#pragma once

#include <optional>

namespace standin {

std::optional<double> exit_after(int argc, char** argv);
// Sleeps until the time is up, or for ever without one; a signal ends the process.
[[noreturn]] void run_until_ended(std::optional<double> seconds);

}  // namespace standin
