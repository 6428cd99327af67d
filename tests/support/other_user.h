// Programs run as another local user (nobody), for tests of what such a user
// could do to this user's terminal. Only root can act as another user.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "run_program.h"

namespace testing_support {

struct OtherUser {
  uid_t uid;
  gid_t gid;
};

// The other user, or nullopt with the reason in `why`: this process is not
// root, there is no user nobody, or no setpriv to change to it.
std::optional<OtherUser> other_user(std::string& why);

// run_program and spawn_program, the program running as `user` with no
// supplementary groups.
ProgramResult run_as(const OtherUser& user, const std::string& path, const std::vector<std::string>& args,
                     const std::vector<std::string>& env = {});
int spawn_as(const OtherUser& user, const std::string& path, const std::vector<std::string>& args,
             const std::vector<std::string>& env = {}, const std::string& out = "", bool quiet = false,
             const std::string& err = "");

}  // namespace testing_support
