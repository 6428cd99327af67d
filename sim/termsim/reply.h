// Result of one command of the running terminal: exit status and text.
#pragma once

#include <string>

namespace termsim {

struct Reply {
  int status = 0;
  std::string text;
};

}  // namespace termsim
