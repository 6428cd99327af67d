// The automation endpoint's answer to one request, apart from its socket.
#pragma once

#include <string>

namespace user::automation {

// The reply to the request in the bytes a client sent: its line up to the first
// newline (or all of it), run against this process's target (its windows unless
// another was started).
std::string answer(const std::string& bytes);

}  // namespace user::automation
